// winreg.h - the registry calls of the simulated platform (advapi32 and SHDeleteKeyW).
//
// Keys live in the current machine's registry (nk::sim::Registry), one tree of physical keys.
// Views: for a process running under WOW64 (nk::sim::Machine::UnderWow64), a path below
// HKEY_LOCAL_MACHINE\SOFTWARE opened without KEY_WOW64_64KEY goes to the 32-bit view, the
// subtree HKEY_LOCAL_MACHINE\SOFTWARE\WOW6432Node; with KEY_WOW64_64KEY (or in a 64-bit process,
// or on a 32-bit machine) it goes to the key itself; KEY_WOW64_32KEY asks for the 32-bit view
// from any process of a 64-bit machine. The keys Windows shares between the views (Policies,
// Windows NT\CurrentVersion\Print, Fonts, ...) are not redirected, nor is anything outside
// HKEY_LOCAL_MACHINE\SOFTWARE (HKEY_LOCAL_MACHINE\SYSTEM among them). A handle keeps the view it
// was opened in; subkeys opened from it stay in that view.
//
// Access: keys outside HKEY_CURRENT_USER are created, deleted or opened for a change only under a
// token of an administrator or SYSTEM (nk::sim::Machine::MayChangeKey), else ERROR_ACCESS_DENIED;
// values are set or deleted only through a handle opened with KEY_SET_VALUE (ERROR_ACCESS_DENIED).
//
// All calls answer a Win32 error code (ERROR_SUCCESS on success) and leave the last error
// alone, as Windows does. Failable by name through FailurePlan::FailCall.
// A key deleted while a handle to it is open: calls on the handle answer ERROR_KEY_DELETED.
#pragma once

#include "nk/winbase.h"

#define HKEY_CLASSES_ROOT ((HKEY)(ULONG_PTR)((LONG)0x80000000))
#define HKEY_CURRENT_USER ((HKEY)(ULONG_PTR)((LONG)0x80000001))
#define HKEY_LOCAL_MACHINE ((HKEY)(ULONG_PTR)((LONG)0x80000002))
#define HKEY_USERS ((HKEY)(ULONG_PTR)((LONG)0x80000003))

#define KEY_QUERY_VALUE 0x0001
#define KEY_SET_VALUE 0x0002
#define KEY_CREATE_SUB_KEY 0x0004
#define KEY_ENUMERATE_SUB_KEYS 0x0008
#define KEY_NOTIFY 0x0010
#define KEY_CREATE_LINK 0x0020
#define KEY_WOW64_64KEY 0x0100
#define KEY_WOW64_32KEY 0x0200
#define DELETE 0x00010000L
#define READ_CONTROL 0x00020000L
#define KEY_READ 0x00020019L
#define KEY_WRITE 0x00020006L
#define KEY_ALL_ACCESS 0x000F003FL

#define REG_OPTION_NON_VOLATILE 0x00000000L
#define REG_OPTION_VOLATILE 0x00000001L
#define REG_CREATED_NEW_KEY 0x00000001L
#define REG_OPENED_EXISTING_KEY 0x00000002L

#define ERROR_BADKEY 1010L
#define ERROR_KEY_DELETED 1018L

typedef DWORD REGSAM;
typedef LONG LSTATUS;

// Opens an existing key. ERROR_FILE_NOT_FOUND when it is missing, ERROR_INVALID_HANDLE for a
// bad hKey, ERROR_INVALID_PARAMETER without phkResult. An empty or NULL subkey opens hKey's
// key again.
LSTATUS RegOpenKeyExW(HKEY hKey, LPCWSTR lpSubKey, DWORD ulOptions, REGSAM samDesired, PHKEY phkResult);
// Opens or creates the key and every missing key on the way; lpdwDisposition tells which.
// lpClass and lpSecurityAttributes are ignored.
LSTATUS RegCreateKeyExW(HKEY hKey, LPCWSTR lpSubKey, DWORD Reserved, LPWSTR lpClass, DWORD dwOptions,
                        REGSAM samDesired, LPSECURITY_ATTRIBUTES lpSecurityAttributes, PHKEY phkResult,
                        LPDWORD lpdwDisposition);
// The old form: RegCreateKeyExW with KEY_ALL_ACCESS, non-volatile.
LSTATUS RegCreateKeyW(HKEY hKey, LPCWSTR lpSubKey, PHKEY phkResult);
LSTATUS RegSetValueExW(HKEY hKey, LPCWSTR lpValueName, DWORD Reserved, DWORD dwType, const BYTE* lpData,
                       DWORD cbData);
// ERROR_MORE_DATA with *lpcbData set when the buffer is too small; a NULL lpData asks the size.
LSTATUS RegQueryValueExW(HKEY hKey, LPCWSTR lpValueName, LPDWORD lpReserved, LPDWORD lpType, LPBYTE lpData,
                         LPDWORD lpcbData);
LSTATUS RegDeleteValueW(HKEY hKey, LPCWSTR lpValueName);
// Deletes a key that has no subkeys (ERROR_ACCESS_DENIED when it has some, as Windows).
LSTATUS RegDeleteKeyW(HKEY hKey, LPCWSTR lpSubKey);
// As RegDeleteKeyW in the view given by samDesired (KEY_WOW64_64KEY or KEY_WOW64_32KEY).
// Programs look it up by name (GetProcAddress of advapi32): it is missing on Windows before
// Vista (and the 64-bit XP / Server 2003), see nk/winproc.h.
LSTATUS RegDeleteKeyExW(HKEY hKey, LPCWSTR lpSubKey, REGSAM samDesired, DWORD Reserved);
// Subkey names in name order; ERROR_NO_MORE_ITEMS past the last one; ERROR_MORE_DATA when the
// name does not fit (*lpcchName is the buffer size in characters, set to the name's length).
LSTATUS RegEnumKeyExW(HKEY hKey, DWORD dwIndex, LPWSTR lpName, LPDWORD lpcchName, LPDWORD lpReserved,
                      LPWSTR lpClass, LPDWORD lpcchClass, PFILETIME lpftLastWriteTime);
LSTATUS RegCloseKey(HKEY hKey);

// shlwapi: deletes the key and everything below it.
LSTATUS SHDeleteKeyW(HKEY hKey, LPCWSTR pszSubKey);
