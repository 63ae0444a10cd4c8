// winproc.h - processes, modules and system information of the simulated platform.
//
// Processes: nothing is run on the real system. Every start is recorded in the machine
// (nk::sim::Launch, kind "WinExec" or "CreateProcess"); some command lines act on the machine:
//   "net start NAME", "net stop NAME" (also "net.exe", behind "cmd /c", any letter case): the
//   service starts or stops at once, as the net command waits for it ("net stop" stops the
//   active dependents first, as with its /y switch); a service that hangs pending stays so;
//   "rundll32 printui.dll,PrintUIEntry ..." (the printer set-up tool): installs a driver from
//   an INF and creates a printer on a port (platform/src/process/printui.cpp documents the
//   switches, the INF it reads and its exit codes, which GetExitCodeProcess answers).
// The command acts when it starts (deviation: not when the process would have got to it).
// A started process "runs" for Machine::processRunMs of machine time: WaitForSingleObject on
// its handle answers WAIT_OBJECT_0 when that fits in the time-out (advancing the clock by the
// run time), else WAIT_TIMEOUT (advancing it by the time-out).
//
// Modules: the system modules kernel32, advapi32, setupapi, shell32, user32 are always loaded;
// GetProcAddress finds an entry only when the simulated Windows has it (by version and
// nk::sim::OsInfo::missingEntries): RegDeleteKeyExW from Vista (and 64-bit 5.2),
// IsWow64Process from XP SP2, GetSystemWow64DirectoryW from XP, SetupUninstallOEMInfW from XP.
//
// System information: GetVersionExW answers nk::sim::OsInfo; GetSystemMetrics(SM_SERVERR2) its
// R2 value; IsWow64Process its WOW64 flag.
#pragma once

#include "nk/winbase.h"

// ---- processes -----------------------------------------------------------------------------
#define STARTF_USESHOWWINDOW 0x00000001
#define STARTF_FORCEONFEEDBACK 0x00000040
#define NORMAL_PRIORITY_CLASS 0x00000020
#define CREATE_NO_WINDOW 0x08000000
#define INFINITE 0xFFFFFFFF
#define WAIT_OBJECT_0 0x00000000L
#define WAIT_TIMEOUT 0x00000102L
#define WAIT_FAILED ((DWORD)0xFFFFFFFF)
#define STILL_ACTIVE 259

typedef struct _STARTUPINFOW {
    DWORD cb;
    LPWSTR lpReserved;
    LPWSTR lpDesktop;
    LPWSTR lpTitle;
    DWORD dwX;
    DWORD dwY;
    DWORD dwXSize;
    DWORD dwYSize;
    DWORD dwXCountChars;
    DWORD dwYCountChars;
    DWORD dwFillAttribute;
    DWORD dwFlags;
    WORD wShowWindow;
    WORD cbReserved2;
    LPBYTE lpReserved2;
    HANDLE hStdInput;
    HANDLE hStdOutput;
    HANDLE hStdError;
} STARTUPINFOW, *LPSTARTUPINFOW;

typedef struct _PROCESS_INFORMATION {
    HANDLE hProcess;
    HANDLE hThread;
    DWORD dwProcessId;
    DWORD dwThreadId;
} PROCESS_INFORMATION, *PPROCESS_INFORMATION, *LPPROCESS_INFORMATION;

// Records the start and acts on the machine for the commands above. Answers a value above 31
// (started), or ERROR_FILE_NOT_FOUND (2) when the command line is empty or the failure plan
// fails "WinExec".
UINT WinExec(LPCSTR lpCmdLine, UINT uCmdShow);
// The command is lpCommandLine, or lpApplicationName when that is NULL. Fails (FALSE, last
// error ERROR_FILE_NOT_FOUND) for an empty command or when the failure plan fails
// "CreateProcessW". The handles in lpProcessInformation are closed with CloseHandle.
BOOL CreateProcessW(LPCWSTR lpApplicationName, LPWSTR lpCommandLine, LPSECURITY_ATTRIBUTES lpProcessAttributes,
                    LPSECURITY_ATTRIBUTES lpThreadAttributes, BOOL bInheritHandles, DWORD dwCreationFlags,
                    LPVOID lpEnvironment, LPCWSTR lpCurrentDirectory, LPSTARTUPINFOW lpStartupInfo,
                    LPPROCESS_INFORMATION lpProcessInformation);
// Process and thread handles of CreateProcessW; WAIT_FAILED (ERROR_INVALID_HANDLE) otherwise.
DWORD WaitForSingleObject(HANDLE hHandle, DWORD dwMilliseconds);
BOOL GetExitCodeProcess(HANDLE hProcess, LPDWORD lpExitCode);
// The pseudo handle (HANDLE)-1 of the calling process.
HANDLE GetCurrentProcess();

// ---- the process's environment ---------------------------------------------------------------
// The machine's running program (nk::sim::Machine::SetProgram): its current folder, command
// line and file. Lengths and sizes as Win32: the length copied, or the size needed with the
// terminator when the buffer is too small.
DWORD GetCurrentDirectoryW(DWORD nBufferLength, LPWSTR lpBuffer);
// The folder must exist (ERROR_PATH_NOT_FOUND); a relative path is taken from the current one.
BOOL SetCurrentDirectoryW(LPCWSTR lpPathName);
LPWSTR GetCommandLineW();
// NULL or the program's own module: the program file. A longer path is cut to nSize - 1
// characters with ERROR_INSUFFICIENT_BUFFER, as Win32.
DWORD GetModuleFileNameW(HMODULE hModule, LPWSTR lpFilename, DWORD nSize);
// shell32: splits a command line as the C runtime does (blanks outside double quotes separate,
// quotes are removed); the array and its strings are one LocalAlloc block (free with LocalFree).
LPWSTR* CommandLineToArgvW(LPCWSTR lpCmdLine, int* pNumArgs);

// ---- modules -------------------------------------------------------------------------------
typedef INT_PTR (*FARPROC)();
// NULL: the program's own module. A system module by name, with or without ".dll", any case.
// Other names: NULL with ERROR_MOD_NOT_FOUND.
HMODULE GetModuleHandleW(LPCWSTR lpModuleName);
HMODULE LoadLibraryW(LPCWSTR lpLibFileName);
BOOL FreeLibrary(HMODULE hLibModule);
// NULL with ERROR_PROC_NOT_FOUND when the simulated Windows does not offer the entry.
FARPROC GetProcAddress(HMODULE hModule, LPCSTR lpProcName);

// ---- system information --------------------------------------------------------------------
#define VER_PLATFORM_WIN32s 0
#define VER_PLATFORM_WIN32_WINDOWS 1
#define VER_PLATFORM_WIN32_NT 2
#define VER_NT_WORKSTATION 0x0000001
#define VER_NT_DOMAIN_CONTROLLER 0x0000002
#define VER_NT_SERVER 0x0000003
#define SM_SERVERR2 89

typedef struct _OSVERSIONINFOEXW {
    DWORD dwOSVersionInfoSize;
    DWORD dwMajorVersion;
    DWORD dwMinorVersion;
    DWORD dwBuildNumber;
    DWORD dwPlatformId;
    WCHAR szCSDVersion[128];
    WORD wServicePackMajor;
    WORD wServicePackMinor;
    WORD wSuiteMask;
    BYTE wProductType;
    BYTE wReserved;
} OSVERSIONINFOEXW, *POSVERSIONINFOEXW, *LPOSVERSIONINFOEXW;
typedef struct _OSVERSIONINFOW {
    DWORD dwOSVersionInfoSize;
    DWORD dwMajorVersion;
    DWORD dwMinorVersion;
    DWORD dwBuildNumber;
    DWORD dwPlatformId;
    WCHAR szCSDVersion[128];
} OSVERSIONINFOW, *POSVERSIONINFOW, *LPOSVERSIONINFOW;

// dwOSVersionInfoSize must be the size of one of the two records (else ERROR_INVALID_PARAMETER);
// the extended record also gets the service pack and product type. Fails with
// ERROR_INVALID_FUNCTION while OsInfo::nVersionQueryFailures counts down. Deviation: answers
// the machine's true version (no compatibility shims).
BOOL GetVersionExW(LPOSVERSIONINFOW lpVersionInformation);
int GetSystemMetrics(int nIndex);
// Whether the process runs under WOW64 (a 32-bit process on a 64-bit machine,
// Machine::UnderWow64). Looked up with GetProcAddress by programs that must start on systems
// without it.
BOOL IsWow64Process(HANDLE hProcess, PBOOL Wow64Process);
// C:\Windows\SysWOW64 on a 64-bit machine; 0 with ERROR_CALL_NOT_IMPLEMENTED on a 32-bit one.
UINT GetSystemWow64DirectoryW(LPWSTR lpBuffer, UINT uSize);
// Turn the System32 -> SysWOW64 redirection of a WOW64 process off for the calling thread (the
// old state goes to *OldValue) and back to the state saved. Only a process under WOW64 has a
// redirection: in a 64-bit process and on a 32-bit machine both fail with ERROR_INVALID_FUNCTION
// (as wine answers a 64-bit process, tests/platform/wow64/conformance_test.cpp).
BOOL Wow64DisableWow64FsRedirection(PVOID* OldValue);
BOOL Wow64RevertWow64FsRedirection(PVOID OlValue);
#define ERROR_CALL_NOT_IMPLEMENTED 120L
