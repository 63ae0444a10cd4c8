// systemcheck.h - the running Windows as the setup programs see it: the nOSVersion code, the
// WOW64 test, and the forced restart.
//
// nOSVersion is a signed code: 2000 Windows 95, 2001 98, 2002 Me, 2003 NT 4, 2004 2000,
// 2005 XP, 2006 Server 2003 (and XP x64), 2007 Server 2003 R2, 2008 Vista, 2009 Server 2008,
// 2010 Server 2008 R2, 2011 Windows 7 (and every version not named here), 2012 Windows 8,
// 2013 8.1, 2014 Server 2012, 2015 Server 2012 R2, 2016 Windows 10 and later, 2017 Server 2016
// and later. The programs test the thresholds named below.
//
//   int nOSVersion = CheckOS();          // logs the version values and the code
//   bool bWow64 = IsWow64();             // a 32-bit process on 64-bit Windows
//   EnumPrinterDriversW(nullptr, NativeSpoolerEnvironment(), ...);  // the machine's drivers
#pragma once

#include "nkplatform.h"

enum : int {
    OS_WIN95 = 2000,
    OS_WIN98 = 2001,
    OS_WINME = 2002,
    OS_WINNT4 = 2003,
    OS_WIN2000 = 2004,          // installation refused below
    OS_WINXP = 2005,            // service control through the manager from here on
    OS_WIN2003 = 2006,
    OS_WIN2003R2 = 2007,
    OS_VISTA = 2008,            // USB key cleaned and 64-bit files copied below; INF via Setup API from here
    OS_WIN2008 = 2009,
    OS_WIN2008R2 = 2010,
    OS_WIN7 = 2011,             // also every unknown version
    OS_WIN8 = 2012,             // hardware rescan after uninstallation from here on
    OS_WIN81 = 2013,
    OS_WIN2012 = 2014,
    OS_WIN2012R2 = 2015,
    OS_WIN10 = 2016,
    OS_WIN2016 = 2017,
};

// The nOSVersion table: platform id (1 Windows 9x, 2 NT), version, product type (1 workstation,
// anything else a server) and the SM_SERVERR2 metric. Pure; CheckOS feeds it.
int MapOSVersion(DWORD dwPlatformId, DWORD dwMajor, DWORD dwMinor, BYTE byProductType, int nServerR2);

// Reads the version (repeating a failed query once), logs the five values and the code.
int CheckOS();

// Whether the process runs under WOW64, through IsWow64Process of "kernel32" looked up at run
// time; false when the entry is missing or the call fails. IsWow64 logs the answer.
bool ProcessUnderWow64();
bool IsWow64();

// The spooler environment to name on the spooler calls about the package's driver and print
// processor: under WOW64 "Windows x64", the machine's own (a NULL environment would mean the
// 32-bit process's "Windows NT x86" and miss the 64-bit driver); NULL, the process's own,
// otherwise. Logs nothing.
LPWSTR NativeSpoolerEnvironment();

// Enables the shutdown privilege and restarts the machine at once (EWX_REBOOT | EWX_FORCE).
// False when the privilege could not be enabled or the restart was refused. Asks nothing.
bool RebootSystem();
