// cleanup.h - folders, registry keys, devices and driver-store traces: creating the package's
// folders and removing what an installation of the printer left behind.
//
//   CreateDirectoryWithSA(WSZ("C:\\Windows\\NRP-K70"));   // an empty folder, standard access
//   DeletePath(WSZ("C:\\Windows\\NRP-K70"));              // the folder and all it holds
//   DeleteMachineKey(strKey.c_str(), bWow64);               // HKLM key in the right view
//   DeleteVidPid(); Delete_USB_Info(bWow64); DeletePrnDrvPnPDirectory();
//   ScanForHardwareChanges();
//
// Failure behaviour: failures are logged and never stop the program; the results say what
// the callers need to know. Access rules of created folders: full control for Administrators
// and SYSTEM, read and execute for Users, inherited by sub-folders and files (the folders hold
// programs the spooler starts and configuration the plug-in reads, so nobody else may change
// them). The journal folder also lets Users add files, and the creator of a file there change
// and delete it (the plug-in writes the journal, its copies and the preview file under the
// printing user's token); the package's own files stay unchangeable for users, and only
// Administrators and SYSTEM may change the folder's rules.
#pragma once

#include "common/setuplog.h"

// The log write for a removal that failed with dwError: WriteSetupLog when the file, folder or
// key was not there (nothing to remove), WriteSetupFailure otherwise.
SetupLogWriter RemovalLog(DWORD dwError);
// True when strPath names the running program's own file (GetModuleFileName, any letter case).
bool IsRunningProgramFile(const NkWString& strPath);

// Who may write in a folder made by CreateDirectoryWithSA (see the rules above).
enum class FolderAccess { UsersRead, UsersAddFiles };

// Creates the folder (emptied first when it exists) with the access rules above. Answers the
// result of the last creation attempt.
bool CreateDirectoryWithSA(const WCHAR* pszPath, FolderAccess access);
// The same with FolderAccess::UsersRead (also the setup log's folder maker, setuplog.h).
bool CreateDirectoryWithSA(const WCHAR* pszPath);

// Removes the folder, everything in it (read-only files and nested folders too) and the folder
// itself. Failures are skipped (the uninstaller logs them). The running program's own file
// cannot be deleted while it runs: it is scheduled for deletion at the next restart
// (MoveFileExW with MOVEFILE_DELAY_UNTIL_REBOOT), and so is every folder that it keeps from
// being removed, after it, so that the restart leaves nothing of the folder.
void DeletePath(const WCHAR* pszPath);

// RegDeleteKeyExW of "Advapi32", looked up by name at each use (it is missing before Vista).
// Answers its result, or ERROR_PROC_NOT_FOUND when the system does not offer it.
LONG MyRegDeleteKeyEx(HKEY hKey, const WCHAR* pszSubKey, REGSAM samDesired, DWORD dwReserved);

// Deletes an HKEY_LOCAL_MACHINE key: under WOW64 in the 64-bit view with MyRegDeleteKeyEx (a key
// that still has subkeys stays), otherwise with everything below it (SHDeleteKeyW).
void DeleteMachineKey(const WCHAR* pszSubKey, bool bWow64);

// Removes every device node of the enumerator "USB" whose first hardware id begins, ignoring
// case, with the first 21 characters of pszId ("USB\VID_xxxx&PID_xxxx"). True when the walk
// over the devices ended normally.
bool RemoveDevicesByHardwareId(const WCHAR* pszId);
// The printer's USB device nodes (PackageNames' vendor and product id).
void DeleteVidPid();
// The printer's USB print enumeration key (PackageNames).
void Delete_USB_Info(bool bWow64);
// The two PnP staging folders (PackageNames) in the printer-driver directory.
void DeletePrnDrvPnPDirectory();
// Re-enumerates the root device node; true on success.
bool ScanForHardwareChanges();
