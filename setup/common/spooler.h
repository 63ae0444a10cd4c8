// spooler.h - control of the Windows print spooler service and the installed-driver test.
//
//   EnsureSpoolerRunning(nOSVersion);        // before a spooler call, and as its retry step
//   RestartSpooler(nOSVersion);              // stop, then start
//   if (PrinterDrvExist(WSZ("VORTELA NRP-K70"), nOSVersion)) ...
//
// The service helpers wait in the service's own rhythm: while a state is pending they sleep a
// tenth of its wait hint (1000 to 10000 ms) and give up when the check point stops growing for
// longer than the wait hint; stopping has a budget of 30000 ms. Every failure is logged and
// turns into false; RestartSpooler and EnsureSpoolerRunning then fall back to the hidden
// commands "net stop spooler" / "net start spooler" with a 2000 ms pause, whose result is not
// checked. Below Windows XP (nOSVersion < 2005) only the commands are used.
#pragma once

#include "nkplatform.h"

// True when the service "Spooler" is running at the end.
bool StartSpoolerService();
// True when the service is stopped at the end.
bool StopSpoolerService();
// Stops the active services that depend on hService; true when all stopped in time.
bool StopActiveDependents(SC_HANDLE hService, SC_HANDLE hSCManager);
void RestartSpooler(int nOSVersion);
// Starts the command line (WinExec, ANSI code page) with the window state, logged; a start that
// fails is logged as a failure and answers false.
bool StartCommandLine(const char* pszCommand, UINT uCmdShow);
void EnsureSpoolerRunning(int nOSVersion);

// True when an installed printer driver of the local machine is named exactly pszName
// (case-sensitive). A spooler that cannot be reached is started once and asked again: the
// installer treats RPC_S_SERVER_UNAVAILABLE (1722) so, the uninstaller also RPC_S_CALL_FAILED
// (1726). The installer first shows the step "Checking existing drivers...".
bool PrinterDrvExist(const WCHAR* pszName, int nOSVersion);
// The same test once, without starting the spooler and without logging (a spooler that cannot
// be asked answers false).
bool PrinterDriverInstalled(const WCHAR* pszName);
