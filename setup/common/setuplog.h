// setuplog.h - the plain-text setup log of both setup programs.
//
// A UTF-16LE file that begins with the byte order mark FF FE, in the folder "\Temp" of the
// Windows drive (the Windows directory cut before its first backslash, normally "C:\Temp"),
// named by the program ("NRP-K70_Installer.txt", "NRP-K70_UnInstaller.txt"). InitSetupLog
// recreates it empty at every start, so it holds the last run; a missing log folder is made
// by the folder maker the program hands over (the package's folder rules, cleanup.h).
// Each line is "hh:mm:ss: message \r\n" in local time; a message is cut to 1022 characters
// and the whole line to 1023.
//
//   InitSetupLog(WSZ("NRP-K70_Installer.txt"), CreateDirectoryWithSA);  // once, at dialog start
//   WriteSetupLog(WSZ("COMMAND LINE : %s\r\n"), szCmd);    // printf-style, wide (%s = wide)
//
// WriteSetupFailure writes the same line for a step that failed and remembers that one did
// (SetupStepFailed, read for the exit code, exitcode.h); InitSetupLog forgets it.
//
// The log is the bottom of the library: it uses none of its other modules; they log through it.
//
// Failure behaviour: until InitSetupLog succeeds (or when it failed) writes are dropped; a
// line that cannot be written is lost silently. Writes from the dialog thread and the worker
// are serialised, so no line is torn or overwritten by another.
#pragma once

#include "nkplatform.h"

// Makes a folder; true when it was made.
using SetupFolderMaker = bool (*)(const WCHAR* pszPath);
void InitSetupLog(const WCHAR* pszFileName, SetupFolderMaker pfnMakeFolder);
// The log folder for a Windows directory: its part before the first backslash and "\Temp"
// ("C:\Windows" -> "C:\Temp"; no backslash -> "\Temp").
NkWString SetupLogFolder(const WCHAR* pszWindowsDir);
void WriteSetupLog(const WCHAR* pszFormat, ...);
void WriteSetupFailure(const WCHAR* pszFormat, ...);
bool SetupStepFailed();
using SetupLogWriter = void (*)(const WCHAR* pszFormat, ...);
