// Folders, registry keys, devices and driver-store traces (see cleanup.h).
#include "common/cleanup.h"

#include <iterator>
#include <vector>

#include "common/setuplog.h"
#include "common/setupprogram.h"
#include "common/systemcheck.h"

namespace {

// The caller's id is copied into this many characters, so a longer id is cut. Only the first
// kComparedChars characters are compared anyway.
constexpr size_t kHardwareIdChars = 50;       // the copy of the id looked for
// The property buffer is given in bytes, which is 128 WCHARs.
constexpr DWORD kHardwareIdBytes = 256;       // the property buffer
constexpr size_t kComparedChars = 21;         // "USB\VID_xxxx&PID_xxxx"
constexpr DWORD kDriverDirBytes = 512;
// The pause given to ShowProgressStep before each cleanup step, shown only when the running
// program is not the installer.
constexpr DWORD kPauseMs = 500;

// The SIDs and the access list of a package folder, freed at the end of the scope.
class CFolderSecurity {
public:
    explicit CFolderSecurity(FolderAccess access) {
        struct Rule {
            const WCHAR* pszGroup;
            SID_IDENTIFIER_AUTHORITY authority;
            BYTE nSubAuthorities;
            DWORD dwSub0, dwSub1;
            DWORD dwAccess;
            ACCESS_MODE mode;
            DWORD dwInheritance;
        };
        const Rule rules[] = {
            {WSZ("Administrators"), SECURITY_NT_AUTHORITY, 2, SECURITY_BUILTIN_DOMAIN_RID, DOMAIN_ALIAS_RID_ADMINS,
             GENERIC_ALL, SET_ACCESS, SUB_CONTAINERS_AND_OBJECTS_INHERIT},
            {WSZ("SYSTEM"), SECURITY_NT_AUTHORITY, 1, SECURITY_LOCAL_SYSTEM_RID, 0, GENERIC_ALL, SET_ACCESS,
             SUB_CONTAINERS_AND_OBJECTS_INHERIT},
            {WSZ("Users"), SECURITY_NT_AUTHORITY, 2, SECURITY_BUILTIN_DOMAIN_RID, DOMAIN_ALIAS_RID_USERS,
             GENERIC_READ | GENERIC_EXECUTE, SET_ACCESS, SUB_CONTAINERS_AND_OBJECTS_INHERIT},
            // The journal folder: users add files to it (not folders), and the creator of a file
            // directly in it may write and delete it; nobody but Administrators and SYSTEM gets
            // WRITE_DAC or WRITE_OWNER.
            {WSZ("Users"), SECURITY_NT_AUTHORITY, 2, SECURITY_BUILTIN_DOMAIN_RID, DOMAIN_ALIAS_RID_USERS,
             FILE_ADD_FILE, GRANT_ACCESS, NO_INHERITANCE},
            {WSZ("CREATOR OWNER"), SECURITY_CREATOR_SID_AUTHORITY, 1, SECURITY_CREATOR_OWNER_RID, 0,
             FILE_GENERIC_WRITE | DELETE, GRANT_ACCESS,
             OBJECT_INHERIT_ACE | INHERIT_ONLY_ACE | NO_PROPAGATE_INHERIT_ACE},
        };
        // The first three rules form the read-only set. FolderAccess::UsersAddFiles also applies
        // the two journal-folder rules after them.
        constexpr size_t kReadRules = 3;
        const size_t nRules = access == FolderAccess::UsersAddFiles ? std::size(rules) : kReadRules;
        // Sized for all rules. nEntries counts only the rules whose SID could be allocated.
        EXPLICIT_ACCESS_W entries[std::size(rules)] = {};
        ULONG nEntries = 0;
        bool bAllSids = true;
        for (size_t i = 0; i < nRules; ++i) {
            const Rule& rule = rules[i];
            SID_IDENTIFIER_AUTHORITY authority = rule.authority;
            PSID pSid = nullptr;
            // Sub-authority slots beyond nSubAuthorities are passed as 0. For example, SYSTEM uses
            // one slot and the two builtin groups use two.
            if (!AllocateAndInitializeSid(&authority, rule.nSubAuthorities, rule.dwSub0, rule.dwSub1, 0, 0, 0, 0, 0, 0,
                                          &pSid)) {
                WriteSetupFailure(WSZ("Fail to get %s SID. (%d)"), rule.pszGroup, static_cast<int>(GetLastError()));
                bAllSids = false;
                continue;
            }
            // Each SID is kept until the destructor runs, because the entry built below points at
            // it instead of holding a copy.
            m_sids.push_back(pSid);
            EXPLICIT_ACCESS_W& ea = entries[nEntries++];
            ea.grfAccessPermissions = rule.dwAccess;
            ea.grfAccessMode = rule.mode;
            ea.grfInheritance = rule.dwInheritance;
            ea.Trustee.TrusteeForm = TRUSTEE_IS_SID;
            ea.Trustee.TrusteeType = TRUSTEE_IS_WELL_KNOWN_GROUP;
            // With TRUSTEE_IS_SID, ptstrName carries the SID pointer rather than a name.
            ea.Trustee.ptstrName = static_cast<LPWSTR>(pSid);
        }
        // Without every rule the folder keeps the rules it inherits: an incomplete list could
        // lock out the system, and no list at all would open the folder to everyone.
        if (!bAllSids) return;
        // With no old ACL given, this builds a new ACL from the entries alone. The system
        // allocates it, and the destructor frees it with LocalFree.
        DWORD dwError = SetEntriesInAclW(nEntries, entries, nullptr, &m_pAcl);
        if (dwError != ERROR_SUCCESS) {
            WriteSetupFailure(WSZ("SetEntriesInAcl failed. (%d)"), static_cast<int>(dwError));
            // Reset so that the destructor does not free a pointer the failed call may have left.
            m_pAcl = nullptr;
            return;
        }
        if (!InitializeSecurityDescriptor(&m_sd, SECURITY_DESCRIPTOR_REVISION) ||
            !SetSecurityDescriptorDacl(&m_sd, TRUE, m_pAcl, FALSE)) {
            WriteSetupFailure(WSZ("SetSecurityDescriptorDacl failed. (%d)"), static_cast<int>(GetLastError()));
            // m_bReady stays false, so Attributes() returns null and the caller creates the folder
            // with inherited rules. The ACL is still freed by the destructor.
            return;
        }
        m_sa.nLength = sizeof m_sa;
        m_sa.lpSecurityDescriptor = &m_sd;
        m_sa.bInheritHandle = TRUE;
        // Set only after the SIDs, the ACL and the descriptor all succeeded.
        m_bReady = true;
    }
    // m_sa points at m_sd, which points at m_pAcl, so the pointer from Attributes() must not be
    // used after this object is gone. Copying is deleted because a copy would free the same SIDs
    // and ACL twice.
    ~CFolderSecurity() {
        for (PSID pSid : m_sids) FreeSid(pSid);
        if (m_pAcl) LocalFree(m_pAcl);
    }
    CFolderSecurity(const CFolderSecurity&) = delete;
    CFolderSecurity& operator=(const CFolderSecurity&) = delete;
    // The attributes to create with, or NULL when they could not be built.
    LPSECURITY_ATTRIBUTES Attributes() { return m_bReady ? &m_sa : nullptr; }

private:
    std::vector<PSID> m_sids;
    PACL m_pAcl = nullptr;
    SECURITY_DESCRIPTOR m_sd = {};
    SECURITY_ATTRIBUTES m_sa = {};
    bool m_bReady = false;
};

}  // namespace

// Logs its begin and end only in the installer. The folder rules are built once and reused for
// every creation attempt below.
bool CreateDirectoryWithSA(const WCHAR* pszPath, FolderAccess access) {
    const bool bInstaller = IsInstallerProgram();
    if (bInstaller) WriteSetupLog(WSZ("CreateDirectoryWithSA BEGIN"));
    CFolderSecurity security(access);
    LPSECURITY_ATTRIBUTES pSa = security.Attributes();
    BOOL bResult = CreateDirectoryW(pszPath, pSa);
    // An existing folder is emptied and removed together with everything in it, then created
    // again, so the new rules apply and the folder starts empty.
    if (!bResult && GetLastError() == ERROR_ALREADY_EXISTS) {
        DeletePath(pszPath);
        bResult = CreateDirectoryW(pszPath, pSa);
    }
    // One more attempt with the same rules, then one with no attributes at all (inherited rules).
    // This way the folder still gets created when its own rules cannot be set.
    if (!bResult) bResult = CreateDirectoryW(pszPath, pSa);
    if (!bResult) bResult = CreateDirectoryW(pszPath, nullptr);
    // GetLastError reports the failure of the last attempt, the one without attributes.
    if (!bResult) WriteSetupFailure(WSZ("CreateDirectoryWithSA : %s (%d)"), pszPath, static_cast<int>(GetLastError()));
    if (bInstaller) WriteSetupLog(WSZ("CreateDirectoryWithSA END"));
    return bResult != FALSE;
}

bool CreateDirectoryWithSA(const WCHAR* pszPath) { return CreateDirectoryWithSA(pszPath, FolderAccess::UsersRead); }

// Deleting something that is already gone is logged as a plain line, not as a failed step.
SetupLogWriter RemovalLog(DWORD dwError) {
    return dwError == ERROR_FILE_NOT_FOUND || dwError == ERROR_PATH_NOT_FOUND ? &WriteSetupLog : &WriteSetupFailure;
}

bool IsRunningProgramFile(const NkWString& strPath) {
    WCHAR szProgram[MAX_PATH] = {};
    // A path of MAX_PATH characters or more comes back cut with cch equal to MAX_PATH. That case
    // is treated as no match.
    const DWORD cch = GetModuleFileNameW(nullptr, szProgram, MAX_PATH);
    return cch > 0 && cch < MAX_PATH && NkWcsICmp(szProgram, strPath.c_str()) == 0;
}

namespace {

// Schedules the file or (then empty) folder for deletion at the next restart.
void DeleteAtRestart(const NkWString& strPath, bool bLog) {
    if (MoveFileExW(strPath.c_str(), nullptr, MOVEFILE_DELAY_UNTIL_REBOOT)) {
        if (bLog) WriteSetupLog(WSZ("DeletePath : MoveFileEx (%s) : deleted at the next restart"), strPath.c_str());
    } else if (bLog) {
        WriteSetupFailure(WSZ("DeletePath : MoveFileEx (%s) Error (%d)"), strPath.c_str(), static_cast<int>(GetLastError()));
    }
}

// DeletePath's walk; answers true when something in the folder was left for the next restart.
bool DeleteTree(const WCHAR* pszPath, bool bLog) {
    // Clears read-only and other attributes first, so that the folder itself can be removed at the
    // end.
    SetFileAttributesW(pszPath, FILE_ATTRIBUTE_NORMAL);
    bool bScheduled = false;
    NkWString strFolder(pszPath);
    // Needs a non-empty path, because back() on an empty string is undefined; DeletePath checks
    // this. "C:\A" and "C:\A\" both become "C:\A\" before names are appended.
    if (strFolder.back() != WSZ('\\')) strFolder += WSZ('\\');
    const NkWString strPattern = strFolder + WSZ("*.*");
    WIN32_FIND_DATAW fd;
    HANDLE hFind = FindFirstFileW(strPattern.c_str(), &fd);
    if (hFind != INVALID_HANDLE_VALUE) {
        do {
            // Skipping "." and ".." keeps the walk from recursing into the folder itself or its
            // parent.
            if (NkWcsCmp(fd.cFileName, WSZ(".")) == 0 || NkWcsCmp(fd.cFileName, WSZ("..")) == 0) continue;
            const NkWString strEntry = strFolder + fd.cFileName;
            if (fd.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
                if (bLog) WriteSetupLog(WSZ("DeletePath : START"));
                // The recursive call is on the left of ||, so it still runs after bScheduled has
                // become true.
                bScheduled = DeleteTree(strEntry.c_str(), bLog) || bScheduled;
                if (bLog) WriteSetupLog(WSZ("DeletePath : END"));
            } else {
                SetFileAttributesW(strEntry.c_str(), FILE_ATTRIBUTE_NORMAL);
                // A file that cannot be deleted, other than the program's own, is logged and
                // skipped, and the walk goes on.
                if (!DeleteFileW(strEntry.c_str())) {
                    // The running program's own file cannot go while it runs: not a failed step;
                    // it goes at the next restart.
                    const bool bOwnFile = IsRunningProgramFile(strEntry);
                    if (bLog)
                        (bOwnFile ? &WriteSetupLog : &WriteSetupFailure)(WSZ("DeletePath : DeleteFile (%s) Error (%d)"),
                                                                        strEntry.c_str(), static_cast<int>(GetLastError()));
                    if (bOwnFile) {
                        DeleteAtRestart(strEntry, bLog);
                        bScheduled = true;
                    }
                    // Skips the SRC line, so only entries that were removed, or folders that were
                    // walked, are logged as SRC.
                    continue;
                }
            }
            if (bLog) WriteSetupLog(WSZ("DeletePath : SRC = %s"), strEntry.c_str());
        } while (FindNextFileW(hFind, &fd));
        FindClose(hFind);
    }
    // The pattern cut at its last backslash: the folder itself.
    const NkWString strSelf = strPattern.substr(0, strPattern.rfind(WSZ('\\')));
    // The folder is scheduled for removal at restart only when the program's own file is keeping
    // it. Its request is recorded after the file's, and after those of its subfolders. Other
    // removal failures leave the folder in place without any note.
    if (!RemoveDirectoryW(strSelf.c_str()) && bScheduled) DeleteAtRestart(strSelf, bLog);
    return bScheduled;
}

}  // namespace

// A null or empty path does nothing, which also protects DeleteTree's back() call. Logging is off
// in the installer, which uses DeletePath from CreateDirectoryWithSA.
void DeletePath(const WCHAR* pszPath) {
    if (!pszPath || !*pszPath) return;
    const bool bLog = !IsInstallerProgram();
    if (bLog) WriteSetupLog(WSZ("DeletePath : START"));
    DeleteTree(pszPath, bLog);
    if (bLog) WriteSetupLog(WSZ("DeletePath : END"));
}

// GetModuleHandleW only finds Advapi32 if it is already loaded; it does not load it. The cast
// through void(*)() converts the FARPROC to the typed pointer.
LONG MyRegDeleteKeyEx(HKEY hKey, const WCHAR* pszSubKey, REGSAM samDesired, DWORD dwReserved) {
    typedef LONG(WINAPI * PFN_RegDeleteKeyExW)(HKEY, LPCWSTR, REGSAM, DWORD);
    HMODULE hAdvapi = GetModuleHandleW(WSZ("Advapi32"));
    auto pfn = hAdvapi ? reinterpret_cast<PFN_RegDeleteKeyExW>(
                             reinterpret_cast<void (*)()>(GetProcAddress(hAdvapi, "RegDeleteKeyExW")))
                       : nullptr;
    if (!pfn) return ERROR_PROC_NOT_FOUND;
    return pfn(hKey, pszSubKey, samDesired, dwReserved);
}

void DeleteMachineKey(const WCHAR* pszSubKey, bool bWow64) {
    if (bWow64) {
        // KEY_WOW64_64KEY makes a 32-bit program delete the key in the 64-bit registry view rather
        // than its redirected 32-bit copy.
        LONG lResult = MyRegDeleteKeyEx(HKEY_LOCAL_MACHINE, pszSubKey, KEY_WOW64_64KEY, 0);
        if (lResult != ERROR_SUCCESS)
            RemovalLog(static_cast<DWORD>(lResult))(WSZ("MyRegDeleteKeyEx failed : %s (%d)"), pszSubKey,
                                                    static_cast<int>(lResult));
    } else {
        LONG lResult = SHDeleteKeyW(HKEY_LOCAL_MACHINE, pszSubKey);
        if (lResult != ERROR_SUCCESS)
            RemovalLog(static_cast<DWORD>(lResult))(WSZ("SHDeleteKey failed : %s (%d)"), pszSubKey,
                                                    static_cast<int>(lResult));
    }
}

bool RemoveDevicesByHardwareId(const WCHAR* pszId) {
    // The copy holds at most 49 characters plus the terminator. A null id becomes an empty string.
    WCHAR szId[kHardwareIdChars] = {};
    NkWcsCopy(szId, kHardwareIdChars, pszId ? pszId : WSZ(""));
    // Without DIGCF_PRESENT, the list includes USB device nodes that are not connected, so
    // leftover nodes of an unplugged printer are removed too.
    HDEVINFO hDevices = SetupDiGetClassDevsW(nullptr, WSZ("USB"), nullptr, DIGCF_ALLCLASSES);
    if (hDevices == INVALID_HANDLE_VALUE) {
        WriteSetupFailure(WSZ("RemoveDevicesByHardwareId : SetupDiGetClassDevs failed (%d)"), static_cast<int>(GetLastError()));
        return false;
    }
    bool bResult = false;
    SP_DEVINFO_DATA devInfo = {};
    devInfo.cbSize = sizeof devInfo;
    for (DWORD i = 0;; ++i) {
        if (!SetupDiEnumDeviceInfo(hDevices, i, &devInfo)) {
            // Only a normal end of the list gives true. A removal failure breaks out below with
            // false.
            bResult = GetLastError() == ERROR_NO_MORE_ITEMS;
            if (!bResult)
                WriteSetupFailure(WSZ("RemoveDevicesByHardwareId : SetupDiEnumDeviceInfo failed (%d)"),
                                  static_cast<int>(GetLastError()));
            break;
        }
        // One character more than offered to the call, so the text always ends.
        WCHAR szHardwareId[kHardwareIdBytes / sizeof(WCHAR) + 1] = {};
        if (!SetupDiGetDeviceRegistryPropertyW(hDevices, &devInfo, SPDRP_HARDWAREID, nullptr,
                                               reinterpret_cast<PBYTE>(szHardwareId), kHardwareIdBytes, nullptr)) {
            // A device without hardware ids is not the printer; any other error leaves it unchecked.
            if (GetLastError() != ERROR_INVALID_DATA)
                WriteSetupFailure(WSZ("RemoveDevicesByHardwareId : SetupDiGetDeviceRegistryProperty failed (%d)"),
                                  static_cast<int>(GetLastError()));
            continue;
        }
        // Only the first 21 characters are compared, so "USB\VID_xxxx&PID_xxxx&REV_yyyy" matches
        // "USB\VID_xxxx&PID_xxxx".
        if (NkWcsNICmp(szHardwareId, szId, kComparedChars) != 0) continue;
        if (!SetupDiRemoveDevice(hDevices, &devInfo)) {
            WriteSetupFailure(WSZ("SetupDiRemoveDevice failed : devicename = %s (%d)"), szHardwareId,
                          static_cast<int>(GetLastError()));
            // The walk stops at the first failed removal, and the function returns false.
            break;
        }
        WriteSetupLog(WSZ("SetupDiRemoveDevice : devicename = %s"), szHardwareId);
    }
    SetupDiDestroyDeviceInfoList(hDevices);
    return bResult;
}

void DeleteVidPid() {
    if (!IsInstallerProgram()) ShowProgressStep(WSZ("Deleting Vid & Pid info..."), kPauseMs);
    // Prefixing "USB\" to the package's vendor/product text forms the hardware-id prefix that
    // RemoveDevicesByHardwareId compares against.
    const NkWString strId = WSZ("USB\\") + LoadPackageName(CurrentSetupProgram().uUsbVidPid);
    RemoveDevicesByHardwareId(strId.c_str());
    WriteSetupLog(WSZ("VID&PID : %s"), strId.c_str());
}

void Delete_USB_Info(bool bWow64) {
    if (!IsInstallerProgram()) ShowProgressStep(WSZ("Deleting information of USB..."), kPauseMs);
    const NkWString strKey = LoadPackageName(CurrentSetupProgram().uUsbEnumKey);
    // An empty package name means no key is configured, so nothing is deleted.
    if (strKey.empty()) return;
    DeleteMachineKey(strKey.c_str(), bWow64);
}

void DeletePrnDrvPnPDirectory() {
    if (!IsInstallerProgram()) ShowProgressStep(WSZ("Deleting PNP directories..."), kPauseMs);
    // The extra zeroed WCHAR past the size offered to the call guarantees that the path always
    // ends.
    BYTE directory[kDriverDirBytes + sizeof(WCHAR)] = {};
    DWORD cbNeeded = 0;
    // Without the driver directory there is nothing to clean: a bare staging name would point
    // at the root of the current drive.
    if (!GetPrinterDriverDirectoryW(nullptr, NativeSpoolerEnvironment(), 1, directory, kDriverDirBytes, &cbNeeded)) {
        WriteSetupFailure(WSZ("DeletePrnDrvPnPDirectory : GetPrinterDriverDirectory failed (%d)"),
                      static_cast<int>(GetLastError()));
        return;
    }
    const NkWString strDirectory = NkWString(reinterpret_cast<const WCHAR*>(directory)) + WSZ("\\");
    const SetupProgramTraits traits = CurrentSetupProgram();
    const UINT ids[2] = {traits.uPnpDir1, traits.uPnpDir2};
    for (int i = 0; i < 2; ++i) {
        NkWString strName = LoadPackageName(ids[i]);
        if (strName.empty()) continue;
        // Lowers ASCII capitals only; other characters are left unchanged.
        for (auto& c : strName)
            if (c >= WSZ('A') && c <= WSZ('Z')) c = static_cast<WCHAR>(c - WSZ('A') + WSZ('a'));
        const NkWString strPath = strDirectory + strName;
        DeletePath(strPath.c_str());
        // DeletePath logs its own steps only in the uninstaller, but this path line is written in
        // both programs.
        WriteSetupLog(i == 0 ? WSZ("DIR PATH-1 : %s") : WSZ("DIR PATH-2 : %s"), strPath.c_str());
    }
}

bool ScanForHardwareChanges() {
    DEVINST devRoot = 0;
    // A null device id locates the root of the device tree.
    CONFIGRET cr = CM_Locate_DevNodeW(&devRoot, nullptr, CM_LOCATE_DEVNODE_NORMAL);
    if (cr != CR_SUCCESS) {
        WriteSetupFailure(WSZ("ScanForHardwareChanges : CM_Locate_DevNode failed with %d"), static_cast<int>(cr));
        return false;
    }
    // Re-enumerating from the root makes Plug and Play detect devices again, after the device
    // nodes and keys above have been removed.
    cr = CM_Reenumerate_DevNode(devRoot, 0);
    if (cr != CR_SUCCESS) {
        WriteSetupFailure(WSZ("ScanForHardwareChanges : CM_Reenumerate_DevNode failed with %d"), static_cast<int>(cr));
        return false;
    }
    return true;
}
