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

// ==== Removal of printers, jobs, forms, drivers, monitors and print processors ==============
// (platform/src/spooladmin/removal.cpp) What the uninstaller takes off the spooler. Each call
// answers as the spooler does: RPC_S_SERVER_UNAVAILABLE while the "Spooler" service is not
// running, and is failable by its name (FailurePlan::FailCall, e.g. "DeletePrinterDriverExW"
// with RPC_S_CALL_FAILED). The spooler keeps its configuration in the registry below
// HKEY_LOCAL_MACHINE\SYSTEM\CurrentControlSet\Control\Print; a removal also deletes the
// object's key there when it exists: Printers\<name>, Monitors\<name>,
// Environments\<env>\Drivers\Version-<n>\<name>, Environments\Windows x64\Print Processors\<name>.

#define PRINTER_ENUM_LOCAL 0x00000002
#define PRINTER_ENUM_CONNECTIONS 0x00000004
#define PRINTER_ATTRIBUTE_LOCAL 0x00000040
#define JOB_CONTROL_PAUSE 1
#define JOB_CONTROL_RESUME 2
#define JOB_CONTROL_CANCEL 3
#define JOB_CONTROL_RESTART 4
#define JOB_CONTROL_DELETE 5
#define DPD_DELETE_UNUSED_FILES 0x00000001
#define DPD_DELETE_SPECIFIC_VERSION 0x00000002
#define DPD_DELETE_ALL_FILES 0x00000004
#define FORM_USER 0x00000000
#define FORM_BUILTIN 0x00000001
#define FORM_PRINTER 0x00000002
#define ERROR_UNKNOWN_PRINTPROCESSOR 1798L
#define ERROR_INVALID_FORM_NAME 1902L
#define ERROR_UNKNOWN_PRINT_MONITOR 3000L
#define ERROR_PRINTER_DRIVER_IN_USE 3001L

typedef struct _JOB_INFO_3 {
    DWORD JobId;
    DWORD NextJobId;  // 0 for the last job of the printer
    DWORD Reserved;
} JOB_INFO_3, *PJOB_INFO_3, *LPJOB_INFO_3;

typedef struct _FORM_INFO_1W {
    DWORD Flags;  // FORM_USER, FORM_BUILTIN, FORM_PRINTER
    LPWSTR pName;
    SIZEL Size;  // thousandths of a millimetre
    RECTL ImageableArea;
} FORM_INFO_1W, *PFORM_INFO_1W, *LPFORM_INFO_1W;

// The local printers (Flags with PRINTER_ENUM_LOCAL; Name NULL or empty) at level 2, in the
// order the spooler holds them, packed into pPrinterEnum with their strings. cJobs counts the
// printer's queued jobs. NULL or too small a buffer: FALSE, ERROR_INSUFFICIENT_BUFFER and
// *pcbNeeded. No printer: TRUE with *pcReturned 0.
BOOL EnumPrintersW(DWORD Flags, LPWSTR Name, DWORD Level, LPBYTE pPrinterEnum, DWORD cbBuf, LPDWORD pcbNeeded,
                   LPDWORD pcReturned);
// Deletes the printer of a handle from OpenPrinterW. Deviation: Windows marks a printer that
// still has queued jobs "pending deletion" and removes it after its last job; here the
// deletion is refused with ERROR_INVALID_PRINTER_STATE, so that a caller that leaves the jobs
// behind is seen at once.
BOOL DeletePrinter(HANDLE hPrinter);
// The printer's jobs at level 3, from index FirstJob, at most NoJobs, in queue order.
BOOL EnumJobsW(HANDLE hPrinter, DWORD FirstJob, DWORD NoJobs, DWORD Level, LPBYTE pJob, DWORD cbBuf,
               LPDWORD pcbNeeded, LPDWORD pcReturned);
// Level 0 with a command: JOB_CONTROL_CANCEL and JOB_CONTROL_DELETE take the job out of the
// queue; pause, resume and restart are accepted and change nothing. An unknown job id:
// ERROR_INVALID_PARAMETER.
BOOL SetJobW(HANDLE hPrinter, DWORD JobId, DWORD Level, LPBYTE pJob, DWORD Command);
// The spooler's forms at level 1 (any open spooler handle: the forms belong to the server).
BOOL EnumFormsW(HANDLE hPrinter, DWORD Level, LPBYTE pForm, DWORD cbBuf, LPDWORD pcbNeeded, LPDWORD pcReturned);
// Deletes a form by name (case-insensitive): ERROR_INVALID_FORM_NAME when there is none, and
// ERROR_INVALID_PARAMETER for a built-in form.
BOOL DeleteFormW(HANDLE hPrinter, LPWSTR pFormName);
// Deletes the driver of that name (case-insensitive); with DPD_DELETE_SPECIFIC_VERSION only of
// version dwVersionFlag. ERROR_UNKNOWN_PRINTER_DRIVER when there is none,
// ERROR_PRINTER_DRIVER_IN_USE while a printer uses it. With DPD_DELETE_UNUSED_FILES or
// DPD_DELETE_ALL_FILES its files are deleted from the driver directory's "3" folder, except
// those another driver still lists (a file that cannot be deleted stays, as Windows leaves it
// for the next restart).
BOOL DeletePrinterDriverExW(LPWSTR pName, LPWSTR pEnvironment, LPWSTR pDriverName, DWORD dwDeleteFlag,
                            DWORD dwVersionFlag);
// Deletes a monitor by name (case-insensitive); ERROR_UNKNOWN_PRINT_MONITOR when there is none.
// Its file stays (the spooler never deletes monitor files).
BOOL DeleteMonitorW(LPWSTR pName, LPWSTR pEnvironment, LPWSTR pMonitorName);
// Deletes a print processor by name (case-insensitive); ERROR_UNKNOWN_PRINTPROCESSOR when
// there is none. Its file stays.
BOOL DeletePrintProcessorW(LPWSTR pName, LPWSTR pEnvironment, LPWSTR pPrintProcessorName);

// ==== Installation: ports, print processors, plain printer data, the port monitor's
// transceiver (platform/src/spooladmin/install.cpp) =========================================
// As the other spooler calls: RPC_S_SERVER_UNAVAILABLE while the "Spooler" service is not
// running, failable by name (FailurePlan::FailCall).

typedef struct _PORT_INFO_2W {
    LPWSTR pPortName;
    LPWSTR pMonitorName;
    LPWSTR pDescription;
    DWORD fPortType;
    DWORD Reserved;
} PORT_INFO_2W, *PPORT_INFO_2W, *LPPORT_INFO_2W;

typedef struct _PRINTPROCESSOR_INFO_1W {
    LPWSTR pName;
} PRINTPROCESSOR_INFO_1W, *PPRINTPROCESSOR_INFO_1W, *LPPRINTPROCESSOR_INFO_1W;

// The ports of the local machine at level 2 (names as the spooler keeps them: "COM1:",
// "IP_10.0.0.7"). NULL or too small a buffer: FALSE, ERROR_INSUFFICIENT_BUFFER, *pcbNeeded.
BOOL EnumPortsW(LPWSTR pName, DWORD Level, LPBYTE pPort, DWORD cbBuf, LPDWORD pcbNeeded, LPDWORD pcReturned);
// The installed print processors at level 1, as EnumPortsW.
BOOL EnumPrintProcessorsW(LPWSTR pName, LPWSTR pEnvironment, DWORD Level, LPBYTE pPrintProcessorInfo,
                          DWORD cbBuf, LPDWORD pcbNeeded, LPDWORD pcReturned);
// The printer data value of the key "PrinterDriverData" (GetPrinterDataExW with that key).
DWORD GetPrinterDataW(HANDLE hPrinter, LPWSTR pValueName, LPDWORD pType, LPBYTE pData, DWORD nSize,
                      LPDWORD pcbNeeded);
// A handle from OpenPrinterW(",XcvMonitor Standard TCP/IP Port") (the standard TCP/IP port
// monitor; ",XcvPort NAME" is not offered). Command "AddPort" with a PORT_DATA_1 (nk/tcpxcv.h,
// cbInputData 964, dwVersion 1): creates the port named sztPortName, a raw TCP port for
// sztHostAddress and dwPortNumber, with its key below the monitor's "Ports" key. Answers TRUE
// when the monitor took the call; its own result is *pdwStatus: ERROR_SUCCESS,
// ERROR_ALREADY_EXISTS for a port of that name, ERROR_INVALID_PARAMETER for malformed data,
// ERROR_ACCESS_DENIED for a handle opened without SERVER_ACCESS_ADMINISTER, ERROR_NOT_SUPPORTED
// for another command. FALSE (ERROR_INVALID_HANDLE) for another handle.
BOOL XcvDataW(HANDLE hXcv, PCWSTR pszDataName, PBYTE pInputData, DWORD cbInputData, PBYTE pOutputData,
              DWORD cbOutputData, PDWORD pcbOutputNeeded, PDWORD pdwStatus);
