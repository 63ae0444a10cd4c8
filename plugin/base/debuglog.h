// debuglog.h - the plug-in's diagnostic log.
//
// LogMessage (ANSI) and LogMessageW (UTF-16) write one line each to the log folder
// C:\Windows\temp\NRP-K70, printf-style with the Windows runtime's conversions (nk/wstr.h):
//   LogMessage("SendStartDocCmd : dwSize = %d", dwSize);
//   LogMessageW(WSZ("OEMStartDoc : pwszDocName = %s"), pwszDocName);
// A line is "hh:mm:ss:mmm: message \r\n", cut to 259 characters. Files: one per job and day
// ("NRP-K70_MMDD_jjjjj_OEMUNI.LOG") while a job id is set, else one per minute
// ("NRP-K70_MMDD_hhmm_OEMUNI.LOG"); the UTF-16 writer uses "_OEMUNI_W.LOG" and a byte order mark.
// The log never fails a caller: a file that cannot be opened (another writer holds it) drops
// the line. Each writer keeps its file open from line to line and gathers the lines in a 64 KiB
// buffer, written out when full and when the file is closed: when the file name changes (job id,
// minute, day), by SetLogJobId (document start and end), by CloseLogFiles (device disable), when
// the log is switched off and before the folder clean-up, so that the log is complete and free
// on disk once a document or a device ends. The log is on from module load until a device with
// settings byte 46 = 0 switches it off for the life of the module.
//
// LogMessage declares its format to the compiler, so every call's arguments are checked against
// it (DWORD values are passed cast to unsigned, as DWORD is unsigned long on Windows).
// A wide string goes into a line as "%s" with CLogAnsiText, which converts it to the ANSI code
// page the way the runtime's "%ws" would. CLogScope writes "<name> : START" now and
// "<name> : END" when the scope ends.
#pragma once

#include "nkplatform.h"

// printf-style format checking where the compiler offers it; empty elsewhere.
#if defined(__GNUC__) || defined(__clang__)
#define NK_PRINTF_FORMAT(formatIndex, firstArgIndex) __attribute__((format(printf, formatIndex, firstArgIndex)))
#else
#define NK_PRINTF_FORMAT(formatIndex, firstArgIndex)
#endif

void LogMessage(const char* pszFormat, ...) NK_PRINTF_FORMAT(1, 2);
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
// Closes the open log files (the next line opens its file again).
void CloseLogFiles();
DWORD GetLogJobId();

class CLogScope {
public:
    explicit CLogScope(const char* pszName) : m_pszName(pszName) { LogMessage("%s : START", m_pszName); }
    ~CLogScope() { LogMessage("%s : END", m_pszName); }
    CLogScope(const CLogScope&) = delete;
    CLogScope& operator=(const CLogScope&) = delete;

private:
    const char* m_pszName;
};

// The first characters of a wide string (all that fit into a line) in the ANSI code page; a NULL
// string gives "(null)".
class CLogAnsiText {
public:
    explicit CLogAnsiText(const WCHAR* pszText);
    const char* Get() const { return m_szText; }

private:
    char m_szText[4 * 260];  // 259 characters of up to 4 bytes each, and the terminator
};
