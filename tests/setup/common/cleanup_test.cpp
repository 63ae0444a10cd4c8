// Folders, registry keys, device nodes, PnP staging folders and the hardware rescan.
#include <filesystem>

#include "common/cleanup.h"
#include "setup_fixture.h"

namespace {

using setuptest::SetupTest;
namespace fs = std::filesystem;

// Helpers that read and seed the simulated machine directly (host files, registry, device list),
// so each test checks the outcome without going through the functions under test.
class CleanupTest : public SetupTest {
protected:
    // Checks the host-side file, so the answer does not depend on the simulated file calls that
    // the code under test also uses.
    bool Exists(const char16_t* pszWinPath) { return fs::exists(machine->HostPath(pszWinPath)); }
    // Writes a one-byte file straight on the host. The tests call it for sub-folders they never
    // created, such as PreviewBin\Deep, so it must make the missing parents.
    void Write(const char16_t* pszWinPath) { nk::sim::WriteHostFile(machine->HostPath(pszWinPath), {'x'}); }
    // Goes through the simulated Win32 call, so DeletePath meets the same read-only flag. A
    // failing ASSERT here returns only from this helper; the calling test goes on.
    void MakeReadOnly(const char16_t* pszWinPath) {
        ASSERT_TRUE(SetFileAttributesW(pszWinPath, FILE_ATTRIBUTE_READONLY));
    }
    // Adds a USB node with exactly one hardware id; the remaining fields stay empty because the
    // device walk reads only the hardware ids.
    void AddUsbDevice(const char16_t* pszInstance, const char16_t* pszHardwareId) {
        machine->devices.nodes.push_back({pszInstance, u"USB", u"USB", {pszHardwareId}, u"", u""});
    }
    // Takes the full physical path with WOW6432Node written out, so each registry view can be
    // checked on its own.
    bool KeyExists(const char16_t* pszPhysical) { return machine->registry.Find(pszPhysical) != nullptr; }
};

// ---- CreateDirectoryWithSA ---------------------------------------------------------------------
TEST_F(CleanupTest, NewFolderGetsTheStandardRules) {
    EXPECT_TRUE(CreateDirectoryWithSA(WSZ("C:\\Windows\\NRP-K70")));
    auto security = machine->FolderSecurity();
    // FolderSecurity keys are upper-case paths, so the lookup uses C:\WINDOWS\NRP-K70 whatever
    // case was passed in.
    ASSERT_EQ(security.count(u"C:\\WINDOWS\\NRP-K70"), 1u);
    const auto& rules = security[u"C:\\WINDOWS\\NRP-K70"];
    ASSERT_EQ(rules.size(), 3u);
    // Administrators and SYSTEM full control, Users read and execute; all inherited by
    // sub-folders (CONTAINER_INHERIT_ACE 2) and files (OBJECT_INHERIT_ACE 1). No rule for Everyone.
    EXPECT_EQ(rules[0].sid, u"S-1-5-32-544");
    EXPECT_EQ(rules[0].dwMask, static_cast<DWORD>(GENERIC_ALL));
    EXPECT_EQ(rules[1].sid, u"S-1-5-18");
    EXPECT_EQ(rules[1].dwMask, static_cast<DWORD>(GENERIC_ALL));
    EXPECT_EQ(rules[2].sid, u"S-1-5-32-545");
    EXPECT_EQ(rules[2].dwMask, static_cast<DWORD>(GENERIC_READ | GENERIC_EXECUTE));
    // The value 3 is checked on every rule, so a standard rule without file or sub-folder
    // inheritance fails here.
    for (const auto& rule : rules) EXPECT_EQ(rule.dwInheritance, 3u);
    // LogHas compares whole messages without the time prefix, so these strings must match the log
    // text exactly.
    EXPECT_TRUE(LogHas("CreateDirectoryWithSA BEGIN"));
    EXPECT_TRUE(LogHas("CreateDirectoryWithSA END"));
}

// The journal folder: users add files and change and delete the files they added, nothing else;
// a folder with the standard rules refuses a user's new file (the journal was lost that way).
TEST_F(CleanupTest, JournalFolderLetsUsersWriteTheirOwnFilesOnly) {
    // UsersAddFiles puts two rules after the three standard ones. The nested PreviewBin uses the
    // default and gets only the three.
    ASSERT_TRUE(CreateDirectoryWithSA(WSZ("C:\\Windows\\NRP-K70"), FolderAccess::UsersAddFiles));
    ASSERT_TRUE(CreateDirectoryWithSA(WSZ("C:\\Windows\\NRP-K70\\PreviewBin")));
    auto security = machine->FolderSecurity();
    const auto& rules = security[u"C:\\WINDOWS\\NRP-K70"];
    // Indexes 0 to 2 hold the standard rules checked in the previous test; only the two extra
    // rules are checked here.
    ASSERT_EQ(rules.size(), 5u);
    // Users add files to this folder only (no inheritance flags); CREATOR OWNER writes and deletes
    // the files directly in it: OBJECT_INHERIT_ACE 1 | NO_PROPAGATE_INHERIT_ACE 4 | INHERIT_ONLY_ACE 8.
    EXPECT_EQ(rules[3].sid, u"S-1-5-32-545");
    EXPECT_EQ(rules[3].dwMask, static_cast<DWORD>(FILE_ADD_FILE));
    EXPECT_EQ(rules[3].dwInheritance, 0u);
    EXPECT_EQ(rules[4].sid, u"S-1-3-0");
    EXPECT_EQ(rules[4].dwMask, static_cast<DWORD>(FILE_GENERIC_WRITE | DELETE));
    // 1 + 4 + 8 = 13: the rule skips the folder itself and sub-folders and reaches only files
    // placed directly in it.
    EXPECT_EQ(rules[4].dwInheritance, 13u);
    // PreviewBin has none of the user rules, which is why the preview copy into it below must be
    // refused.
    EXPECT_EQ(security[u"C:\\WINDOWS\\NRP-K70\\PREVIEWBIN"].size(), 3u);
    // A package file, copied in by the installer.
    HANDLE h = CreateFileW(u"C:\\Windows\\NRP-K70\\NRPK70_Uninstaller.exe", GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0,
                           nullptr);
    // Created before the switch to a standard user, so that user does not own it and the CREATOR
    // OWNER rule gives no right to overwrite or delete it.
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    CloseHandle(h);

    // From here the simulated calls run with a standard user's rights.
    machine->token = nk::sim::Token::StandardUser;
    const char16_t* pszJournal = u"C:\\Windows\\NRP-K70\\20240314_153012.jnl";
    // OPEN_ALWAYS creates the journal, which FILE_ADD_FILE on the folder allows. The user becomes
    // its owner, so the CREATOR OWNER rule applies to it.
    h = CreateFileW(pszJournal, GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_ALWAYS, 0, nullptr);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    CloseHandle(h);
    EXPECT_TRUE(CopyFileW(pszJournal, u"C:\\Windows\\NRP-K70\\VTXPreview.prn", FALSE));
    // The second copy overwrites the file the first one made. That needs write access, which the
    // user holds only as that file's owner.
    EXPECT_TRUE(CopyFileW(pszJournal, u"C:\\Windows\\NRP-K70\\VTXPreview.prn", FALSE));
    // Deleting the user's own file uses the DELETE right that comes from the CREATOR OWNER rule.
    EXPECT_TRUE(DeleteFileW(pszJournal));
    struct Case {
        const char* name;
        bool bRefused;
    };
    // The elements run in order while the array is built, and only their results are kept. The
    // loop then names any attempt that was not refused.
    const Case refusals[] = {
        {"overwrite the uninstaller",
         CopyFileW(u"C:\\Windows\\NRP-K70\\VTXPreview.prn", u"C:\\Windows\\NRP-K70\\NRPK70_Uninstaller.exe", FALSE) ==
             FALSE},
        {"delete the uninstaller", DeleteFileW(u"C:\\Windows\\NRP-K70\\NRPK70_Uninstaller.exe") == FALSE},
        {"add a folder", CreateDirectoryW(u"C:\\Windows\\NRP-K70\\Mine", nullptr) == FALSE},
        {"add a preview picture",
         CopyFileW(u"C:\\Windows\\NRP-K70\\VTXPreview.prn", u"C:\\Windows\\NRP-K70\\PreviewBin\\1D_CODE.bin", FALSE) ==
             FALSE},
        {"change the folder's rules",
         (machine->GrantedAccess(u"C:\\Windows\\NRP-K70", true) & (WRITE_DAC | WRITE_OWNER)) == 0},
    };
    for (const Case& c : refusals) {
        SCOPED_TRACE(c.name);
        EXPECT_TRUE(c.bRefused);
    }
    // Administrators and SYSTEM keep full control of the folder.
    for (nk::sim::Token token : {nk::sim::Token::ElevatedAdministrator, nk::sim::Token::System}) {
        machine->token = token;
        // Exactly FILE_ALL_ACCESS: the added user rules take nothing away from the two
        // full-control rules.
        EXPECT_EQ(machine->GrantedAccess(u"C:\\Windows\\NRP-K70", true), static_cast<DWORD>(FILE_ALL_ACCESS));
    }

    // With the standard rules, a user's journal cannot be created.
    machine->token = nk::sim::Token::ElevatedAdministrator;
    // Recreating with the default access replaces the five rules with the standard three.
    ASSERT_TRUE(CreateDirectoryWithSA(WSZ("C:\\Windows\\NRP-K70")));
    machine->token = nk::sim::Token::StandardUser;
    // Cleared first so the check below sees the error from the refused CreateFileW, not an older
    // one.
    SetLastError(0);
    EXPECT_EQ(CreateFileW(pszJournal, GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_ALWAYS, 0, nullptr),
              INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
}

TEST_F(CleanupTest, ExistingFolderEndsUpEmpty) {
    ASSERT_TRUE(CreateDirectoryW(u"C:\\Windows\\NRP-K70", nullptr));
    Write(u"C:\\Windows\\NRP-K70\\old.dll");
    Write(u"C:\\Windows\\NRP-K70\\PreviewBin\\a.bmp");
    // The existing folder is not reused with its content: afterwards it exists, is empty, and has
    // its rules.
    EXPECT_TRUE(CreateDirectoryWithSA(WSZ("C:\\Windows\\NRP-K70")));
    EXPECT_TRUE(Exists(u"C:\\Windows\\NRP-K70"));
    EXPECT_TRUE(fs::is_empty(machine->HostPath(u"C:\\Windows\\NRP-K70")));
    EXPECT_EQ(machine->FolderSecurity().count(u"C:\\WINDOWS\\NRP-K70"), 1u);
}

TEST_F(CleanupTest, CreationIsTriedAgainAndLastWithoutRules) {
    // Two failures: the second try with the rules succeeds.
    machine->failures.FailCall("CreateDirectoryW", ERROR_ACCESS_DENIED, 1);
    EXPECT_TRUE(CreateDirectoryWithSA(WSZ("C:\\Windows\\A")));
    EXPECT_EQ(machine->FolderSecurity().count(u"C:\\WINDOWS\\A"), 1u);
    // Two failures with the rules: the last try without them.
    machine->failures.FailCall("CreateDirectoryW", ERROR_ACCESS_DENIED, 2);
    EXPECT_TRUE(CreateDirectoryWithSA(WSZ("C:\\Windows\\B")));
    EXPECT_TRUE(Exists(u"C:\\Windows\\B"));
    // The folder was made by the try that passes no rules, so FolderSecurity has no entry for it.
    EXPECT_EQ(machine->FolderSecurity().count(u"C:\\WINDOWS\\B"), 0u);
    // Every try fails: the result is false.
    machine->failures.FailCall("CreateDirectoryW", ERROR_ACCESS_DENIED, 3);
    EXPECT_FALSE(CreateDirectoryWithSA(WSZ("C:\\Windows\\C")));
    EXPECT_FALSE(Exists(u"C:\\Windows\\C"));
    // The failed path is logged with the last error in brackets; 5 is ERROR_ACCESS_DENIED.
    EXPECT_TRUE(LogHas("CreateDirectoryWithSA : C:\\Windows\\C (5)"));
}

TEST_F(CleanupTest, WithoutAllRulesTheFolderKeepsItsInheritedRules) {
    machine->failures.FailCall("AllocateAndInitializeSid", ERROR_NOT_ENOUGH_MEMORY, 1, 2);  // the Users SID
    // A SID that cannot be built still gives a created folder and a true result, but no rules are
    // set, so it keeps what it inherits.
    EXPECT_TRUE(CreateDirectoryWithSA(WSZ("C:\\Windows\\NRP-K70")));
    EXPECT_TRUE(LogHas("Fail to get Users SID. (8)"));
    EXPECT_TRUE(Exists(u"C:\\Windows\\NRP-K70"));
    EXPECT_EQ(machine->FolderSecurity().count(u"C:\\WINDOWS\\NRP-K70"), 0u);
    // A failing SetEntriesInAclW takes the same path: folder created, error 8 logged, no rules.
    machine->failures.FailCall("SetEntriesInAclW", ERROR_NOT_ENOUGH_MEMORY);
    EXPECT_TRUE(CreateDirectoryWithSA(WSZ("C:\\Windows\\Other")));
    EXPECT_TRUE(LogHas("SetEntriesInAcl failed. (8)"));
    EXPECT_EQ(machine->FolderSecurity().count(u"C:\\WINDOWS\\OTHER"), 0u);
}

// ---- DeletePath -------------------------------------------------------------------------------
TEST_F(CleanupTest, DeletePathRemovesNestedReadOnlyContent) {
    // DeletePath writes its START and SRC lines here, under the uninstaller; under the installer
    // it writes no START line, as the next test shows.
    Start(SetupProgramKind::Uninstaller);
    Write(u"C:\\Windows\\NRP-K70\\a.dll");
    Write(u"C:\\Windows\\NRP-K70\\PreviewBin\\b.bmp");
    Write(u"C:\\Windows\\NRP-K70\\PreviewBin\\Deep\\c.txt");
    // Read-only files, one of them two levels down, must still be removed by DeletePath.
    MakeReadOnly(u"C:\\Windows\\NRP-K70\\a.dll");
    MakeReadOnly(u"C:\\Windows\\NRP-K70\\PreviewBin\\Deep\\c.txt");
    DeletePath(WSZ("C:\\Windows\\NRP-K70"));
    EXPECT_FALSE(Exists(u"C:\\Windows\\NRP-K70"));
    // Only the named folder goes; its parent stays.
    EXPECT_TRUE(Exists(u"C:\\Windows"));
    EXPECT_TRUE(LogHas("DeletePath : START"));
    EXPECT_TRUE(LogHas("DeletePath : SRC = C:\\Windows\\NRP-K70\\a.dll"));
    EXPECT_TRUE(LogHas("DeletePath : SRC = C:\\Windows\\NRP-K70\\PreviewBin\\Deep\\c.txt"));
    EXPECT_TRUE(LogHas("DeletePath : SRC = C:\\Windows\\NRP-K70\\PreviewBin"));
}

TEST_F(CleanupTest, DeletePathWithTrailingBackslashAndInstallerWithoutLog) {
    Write(u"C:\\Windows\\NRP-K70\\a.dll");
    // A trailing backslash names the same folder and still removes it.
    DeletePath(WSZ("C:\\Windows\\NRP-K70\\"));
    EXPECT_FALSE(Exists(u"C:\\Windows\\NRP-K70"));
    EXPECT_FALSE(LogHas("DeletePath : START"));
}

TEST_F(CleanupTest, FileInUseStaysAndIsLogged) {
    Start(SetupProgramKind::Uninstaller);
    Write(u"C:\\Windows\\NRP-K70\\NRPK70_Uninstaller.exe");
    Write(u"C:\\Windows\\NRP-K70\\icon.ico");
    // The locked file fails with 32 (ERROR_SHARING_VIOLATION), which is logged. The walk goes on
    // and still removes icon.ico.
    machine->failures.LockFile(u"C:\\Windows\\NRP-K70\\NRPK70_Uninstaller.exe");
    DeletePath(WSZ("C:\\Windows\\NRP-K70"));
    EXPECT_TRUE(Exists(u"C:\\Windows\\NRP-K70\\NRPK70_Uninstaller.exe"));
    EXPECT_FALSE(Exists(u"C:\\Windows\\NRP-K70\\icon.ico"));
    EXPECT_TRUE(LogHas("DeletePath : DeleteFile (C:\\Windows\\NRP-K70\\NRPK70_Uninstaller.exe) Error (32)"));
}

// ---- registry ---------------------------------------------------------------------------------
TEST_F(CleanupTest, Wow64DeletesInTheSixtyFourBitViewOnlyKeysWithoutSubkeys) {
    machine->os.bWow64 = true;
    machine->registry.Create(u"HKEY_LOCAL_MACHINE\\SOFTWARE\\Vendor\\Leaf");
    machine->registry.Create(u"HKEY_LOCAL_MACHINE\\SOFTWARE\\WOW6432Node\\Vendor\\Leaf");
    // Under WOW64 the key is deleted in the 64-bit view only, so the WOW6432Node copy stays.
    DeleteMachineKey(WSZ("SOFTWARE\\Vendor\\Leaf"), true);
    EXPECT_FALSE(KeyExists(u"HKEY_LOCAL_MACHINE\\SOFTWARE\\Vendor\\Leaf"));
    EXPECT_TRUE(KeyExists(u"HKEY_LOCAL_MACHINE\\SOFTWARE\\WOW6432Node\\Vendor\\Leaf"));
    machine->registry.Create(u"HKEY_LOCAL_MACHINE\\SOFTWARE\\Vendor\\Tree\\Sub");
    // A key with a subkey is refused with 5 and stays, because this delete removes no tree.
    DeleteMachineKey(WSZ("SOFTWARE\\Vendor\\Tree"), true);
    EXPECT_TRUE(KeyExists(u"HKEY_LOCAL_MACHINE\\SOFTWARE\\Vendor\\Tree"));
    EXPECT_TRUE(LogHas("MyRegDeleteKeyEx failed : SOFTWARE\\Vendor\\Tree (5)"));
}

TEST_F(CleanupTest, MissingRegDeleteKeyExIsLogged) {
    // 32-bit Server 2003 under a WOW64 flag: advapi32 has no RegDeleteKeyExW.
    machine->os.dwMajor = 5;
    machine->os.dwMinor = 2;
    machine->os.missingEntries.insert("RegDeleteKeyExW");
    // With the entry point missing the result is ERROR_PROC_NOT_FOUND (127); DeleteMachineKey logs
    // that code instead of failing silently.
    EXPECT_EQ(MyRegDeleteKeyEx(HKEY_LOCAL_MACHINE, WSZ("SOFTWARE\\X"), KEY_WOW64_64KEY, 0), ERROR_PROC_NOT_FOUND);
    DeleteMachineKey(WSZ("SOFTWARE\\X"), true);
    EXPECT_TRUE(LogHas("MyRegDeleteKeyEx failed : SOFTWARE\\X (127)"));
}

TEST_F(CleanupTest, WithoutWow64TheWholeTreeGoes) {
    machine->os.bWow64 = false;
    machine->registry.Create(u"HKEY_LOCAL_MACHINE\\SOFTWARE\\Vendor\\Tree\\Sub");
    // Without WOW64 the delete goes through SHDeleteKey, as its failure log names, and removes the
    // whole tree.
    DeleteMachineKey(WSZ("SOFTWARE\\Vendor\\Tree"), false);
    EXPECT_FALSE(KeyExists(u"HKEY_LOCAL_MACHINE\\SOFTWARE\\Vendor\\Tree"));
    // A second delete of the gone key fails with 2 (ERROR_FILE_NOT_FOUND), which is only logged.
    DeleteMachineKey(WSZ("SOFTWARE\\Vendor\\Tree"), false);
    EXPECT_TRUE(LogHas("SHDeleteKey failed : SOFTWARE\\Vendor\\Tree (2)"));
}

TEST_F(CleanupTest, UsbEnumerationKeyOfThePackage) {
    // The same path as the package's USB enumeration key string, with the root written out;
    // Delete_USB_Info deletes that key.
    const char16_t* pszKey = u"HKEY_LOCAL_MACHINE\\SYSTEM\\CurrentControlSet\\Enum\\USBPRINT\\VORTELA_NRP-K70";
    machine->registry.Create(std::u16string(pszKey) + u"\\6&2F1A&0&USB001");
    machine->os.bWow64 = false;
    Delete_USB_Info(false);
    EXPECT_FALSE(KeyExists(pszKey));
    // Under WOW64 the key with its instance subkeys stays (the 64-bit delete removes no tree).
    machine->registry.Create(std::u16string(pszKey) + u"\\6&2F1A&0&USB001");
    machine->os.bWow64 = true;
    // The argument matches the WOW64 flag, so this delete runs in the 64-bit view and meets the
    // instance subkey.
    Delete_USB_Info(true);
    EXPECT_TRUE(KeyExists(pszKey));
    EXPECT_TRUE(LogHas("MyRegDeleteKeyEx failed : SYSTEM\\CurrentControlSet\\Enum\\USBPRINT\\VORTELA_NRP-K70 (5)"));
}

// ---- devices --------------------------------------------------------------------------------------
TEST_F(CleanupTest, DevicesOfTheUsbIdGoWhateverCaseAndSuffix) {
    // Two nodes match the package id, one in lower case and with an interface suffix. The third
    // differs only in the last PID digit and must stay.
    AddUsbDevice(u"USB\\VID_7C12&PID_0A3E\\1", u"USB\\VID_7C12&PID_0A3E&REV_0100");
    AddUsbDevice(u"USB\\VID_7C12&PID_0A3E&MI_00\\2", u"usb\\vid_7c12&pid_0a3e&mi_00");
    AddUsbDevice(u"USB\\VID_7C12&PID_0A3F\\3", u"USB\\VID_7C12&PID_0A3F&REV_0100");
    // The search id is mixed case and has no REV or MI part, so matching ignores case and the
    // suffixes that follow.
    EXPECT_TRUE(RemoveDevicesByHardwareId(WSZ("USB\\Vid_7C12&Pid_0A3E")));
    // Removal follows the order of the device list.
    EXPECT_EQ(machine->devices.removed,
              (std::vector<std::u16string>{u"USB\\VID_7C12&PID_0A3E\\1", u"USB\\VID_7C12&PID_0A3E&MI_00\\2"}));
    // The log shows the matching hardware id as stored, not the instance id.
    EXPECT_TRUE(LogHas("SetupDiRemoveDevice : devicename = USB\\VID_7C12&PID_0A3E&REV_0100"));
    EXPECT_TRUE(LogHas("SetupDiRemoveDevice : devicename = usb\\vid_7c12&pid_0a3e&mi_00"));
}

TEST_F(CleanupTest, DeleteVidPidUsesThePackageId) {
    Start(SetupProgramKind::Uninstaller);
    AddUsbDevice(u"USB\\VID_7C12&PID_0A3E\\1", u"USB\\VID_7C12&PID_0A3E&REV_0100");
    const int64_t llStart = NowMs();
    DeleteVidPid();
    EXPECT_EQ(machine->devices.removed.size(), 1u);
    EXPECT_TRUE(LogHas("VID&PID : USB\\Vid_7C12&Pid_0A3E"));
    // The clock is frozen and moves only by the progress pause, so the elapsed time is exactly the
    // uninstaller's 500 ms.
    EXPECT_EQ(NowMs() - llStart, 500);  // the uninstaller's progress step
}

TEST_F(CleanupTest, DeviceWalkFailures) {
    AddUsbDevice(u"USB\\VID_7C12&PID_0A3E\\1", u"USB\\VID_7C12&PID_0A3E&REV_0100");
    // If the device list cannot be opened, the result is false.
    machine->failures.FailCall("SetupDiGetClassDevsW", ERROR_INVALID_PARAMETER);
    EXPECT_FALSE(RemoveDevicesByHardwareId(WSZ("USB\\Vid_7C12&Pid_0A3E")));
    // A device whose ids cannot be read is skipped.
    machine->failures.FailCall("SetupDiGetDeviceRegistryPropertyW", ERROR_INVALID_DATA, 0xFFFFFFFF);
    // A device whose ids cannot be read is neither removed nor counted as a failure, so the result
    // stays true.
    EXPECT_TRUE(RemoveDevicesByHardwareId(WSZ("USB\\Vid_7C12&Pid_0A3E")));
    EXPECT_TRUE(machine->devices.removed.empty());
    machine->failures.FailCall("SetupDiGetDeviceRegistryPropertyW", 0, 0);
    // A refused removal makes the result false.
    machine->failures.FailCall("SetupDiRemoveDevice", ERROR_ACCESS_DENIED);
    EXPECT_FALSE(RemoveDevicesByHardwareId(WSZ("USB\\Vid_7C12&Pid_0A3E")));
    machine->failures.FailCall("SetupDiEnumDeviceInfo", ERROR_INVALID_PARAMETER, 1, 1);
    // A failing enumeration also gives false, and no device was removed in any of these cases.
    EXPECT_FALSE(RemoveDevicesByHardwareId(WSZ("USB\\Vid_7C12&Pid_0A3E")));
    EXPECT_TRUE(machine->devices.removed.empty());
}

// ---- PnP staging folders and rescan -----------------------------------------------------------------
TEST_F(CleanupTest, PnpStagingFolderInTheDriverDirectory) {
    // A folder named by the package's PnP staging entry under the driver directory is removed; the
    // numbered folder 3 stays.
    Write(u"C:\\Windows\\System32\\spool\\drivers\\x64\\vortela_nrp_k70dfa5\\NRPK70.GPD");
    Write(u"C:\\Windows\\System32\\spool\\drivers\\x64\\3\\NRPK70.GPD");
    DeletePrnDrvPnPDirectory();
    EXPECT_FALSE(Exists(u"C:\\Windows\\System32\\spool\\drivers\\x64\\vortela_nrp_k70dfa5"));
    EXPECT_TRUE(Exists(u"C:\\Windows\\System32\\spool\\drivers\\x64\\3\\NRPK70.GPD"));
    // Both PnP staging entries name the same folder here, and each is logged under its own label.
    EXPECT_TRUE(LogHas("DIR PATH-1 : C:\\Windows\\System32\\spool\\drivers\\x64\\vortela_nrp_k70dfa5"));
    EXPECT_TRUE(LogHas("DIR PATH-2 : C:\\Windows\\System32\\spool\\drivers\\x64\\vortela_nrp_k70dfa5"));
}

TEST_F(CleanupTest, PnpStagingNeedsTheDriverDirectory) {
    Write(u"C:\\vortela_nrp_k70dfa5\\keep.txt");
    // With the spooler stopped, GetPrinterDriverDirectory fails with 1722, and nothing is deleted,
    // not even a matching folder at the drive root.
    machine->SetSpoolerService(false);
    DeletePrnDrvPnPDirectory();
    EXPECT_TRUE(Exists(u"C:\\vortela_nrp_k70dfa5\\keep.txt"));
    EXPECT_TRUE(LogHas("DeletePrnDrvPnPDirectory : GetPrinterDriverDirectory failed (1722)"));
}

TEST_F(CleanupTest, HardwareRescan) {
    EXPECT_TRUE(ScanForHardwareChanges());
    EXPECT_EQ(machine->devices.nReenumerations, 1u);
    machine->failures.FailCall("CM_Locate_DevNodeW", CR_FAILURE);
    EXPECT_FALSE(ScanForHardwareChanges());
    // CR_FAILURE shows as 19 in the log.
    EXPECT_TRUE(LogHas("ScanForHardwareChanges : CM_Locate_DevNode failed with 19"));
    machine->failures.FailCall("CM_Reenumerate_DevNode", CR_FAILURE);
    EXPECT_FALSE(ScanForHardwareChanges());
    EXPECT_TRUE(LogHas("ScanForHardwareChanges : CM_Reenumerate_DevNode failed with 19"));
    // Neither failed call added a reenumeration, so the count stays at the one from the first
    // call.
    EXPECT_EQ(machine->devices.nReenumerations, 1u);
}

}  // namespace
