// debuglog.h - the plug-in's diagnostic log.
//
// LogMessage (ANSI) and LogMessageW (UTF-16) write one line each to the log folder
// C:\Windows\temp\NRP-K70, printf-style with the Windows runtime's conversions (nk/wstr.h):
//   LogMessage("SendStartDocCmd : dwSize = %d", dwSize);
//   LogMessageW(WSZ("OEMStartDoc : pwszDocName = %s"), pwszDocName);
// A line is "hh:mm:ss:mmm: message \r\n", cut to 259 characters. Files: one per job and day
// ("NRP-K70_MMDD_jjjjj_OEMUNI.LOG") while a job id is set, else one per minute
// ("NRP-K70_MMDD_hhmm_OEMUNI.LOG"); the UTF-16 writer uses "_OEMUNI_W.LOG" and a byte order mark.
// The log never fails a caller: a file that cannot be opened (another thread holds it) drops
// the line. The log is on from module load until a device with settings byte 46 = 0 switches it
// off for the life of the module.
#pragma once

#include "nkplatform.h"

void LogMessage(const char* pszFormat, ...);
void LogMessageW(const WCHAR* pszFormat, ...);

// Folder clean-up, run at the start of every EnablePDEV: all log and dump files when the folder
// holds more than 100 MiB, then files not written in the last days of this month.
void DebugDeleteFilesbySize();
void DebugDeleteFilesbyDate();
// Deletes the folder's log and dump files (names containing ".LOG" or ".BIN").
void DebugDeleteAllLogFiles();

// Module-wide switch and job id.
void SetLogEnabled(bool bEnabled);
bool IsLogEnabled();
void SetLogJobId(DWORD dwJobId);
DWORD GetLogJobId();
