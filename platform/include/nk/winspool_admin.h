// winspool_admin.h - the spooler's administration calls of the simulated platform: printer
// drivers and the driver directory.
//
// The drivers live in the current machine's print system (nk::sim::PrintSystem), guarded by
// the spooler's mutex. As the other spooler calls, these fail with RPC_S_SERVER_UNAVAILABLE
// while the "Spooler" service is not running, and are failable by name
// (FailurePlan::FailCall, e.g. "EnumPrinterDriversW" with RPC_S_CALL_FAILED).
// Only the local machine (pName NULL or empty) and the machine's environment ("Windows x64",
// also when pEnvironment is NULL, or "all") are known; another server name fails with
// RPC_S_SERVER_UNAVAILABLE, another environment with ERROR_INVALID_ENVIRONMENT.
#pragma once

#include "nk/winspool.h"

#define ERROR_INVALID_ENVIRONMENT 1805L
#define ERROR_INVALID_LEVEL 124L

typedef struct _DRIVER_INFO_3W {
    DWORD cVersion;
    LPWSTR pName;
    LPWSTR pEnvironment;
    LPWSTR pDriverPath;
    LPWSTR pDataFile;
    LPWSTR pConfigFile;
    LPWSTR pHelpFile;
    LPWSTR pDependentFiles;  // zero-separated, ends with two zeros
    LPWSTR pMonitorName;
    LPWSTR pDefaultDataType;
} DRIVER_INFO_3W, *PDRIVER_INFO_3W, *LPDRIVER_INFO_3W;

typedef struct _DRIVER_INFO_4W {
    DWORD cVersion;
    LPWSTR pName;
    LPWSTR pEnvironment;
    LPWSTR pDriverPath;
    LPWSTR pDataFile;
    LPWSTR pConfigFile;
    LPWSTR pHelpFile;
    LPWSTR pDependentFiles;
    LPWSTR pMonitorName;
    LPWSTR pDefaultDataType;
    LPWSTR pszzPreviousNames;
} DRIVER_INFO_4W, *PDRIVER_INFO_4W, *LPDRIVER_INFO_4W;

// Levels 3 and 4 (else ERROR_INVALID_LEVEL). The records and their strings are packed into
// pDriverInfo; with a NULL or too small buffer: FALSE, ERROR_INSUFFICIENT_BUFFER and *pcbNeeded.
// No driver: TRUE with *pcReturned 0.
BOOL EnumPrinterDriversW(LPWSTR pName, LPWSTR pEnvironment, DWORD Level, LPBYTE pDriverInfo, DWORD cbBuf,
                         LPDWORD pcbNeeded, LPDWORD pcReturned);
// Level 1: the machine's driver directory (C:\Windows\System32\spool\drivers\x64), as
// GetPrintProcessorDirectoryW answers its folder.
BOOL GetPrinterDriverDirectoryW(LPWSTR pName, LPWSTR pEnvironment, DWORD Level, LPBYTE pDriverDirectory,
                                DWORD cbBuf, LPDWORD pcbNeeded);
