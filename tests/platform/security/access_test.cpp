// Access checks of the simulated machine: the running program's token against Windows' default
// rules of the system folders and the registry hives, rules a program gives a folder, and
// read-only files; the file and registry calls refuse with ERROR_ACCESS_DENIED where Windows does.
#include <gtest/gtest.h>

#include "nk/sim.h"

namespace {

using nk::sim::Token;
constexpr DWORD kMarker = 0xDEADBEEF;

class AccessTest : public ::testing::Test {
protected:
    nk::sim::ScopedMachine machine;
    void RunAs(Token token) { machine->token = token; }
    void Write(const char16_t* pszWinPath) { nk::sim::WriteHostFile(machine->HostPath(pszWinPath), {'x'}); }
    bool Exists(const char16_t* pszWinPath) { return std::filesystem::exists(machine->HostPath(pszWinPath)); }
};

// Expected rights follow Windows' default lists: C:\Windows gives administrators, SYSTEM and
// TrustedInstaller full control and users read and execute, passed down to System32; C:\Windows\Temp
// lets users add files and folders (no listing), the creator of each (CREATOR OWNER) changes it;
// the drive lets authenticated users add folders (not files) and change what is below them.
TEST_F(AccessTest, DefaultRulesOfTheSystemFolders) {
    struct Case {
        const char* name;
        Token token;
        const char16_t* path;
        bool bFolder;
        DWORD dwRights;
        bool bAllowed;
    };
    const Case cases[] = {
        {"admin adds to System32", Token::ElevatedAdministrator, u"C:\\Windows\\System32", true, FILE_ADD_FILE, true},
        {"system adds to System32", Token::System, u"C:\\Windows\\System32", true, FILE_ADD_FILE, true},
        {"user adds to System32", Token::StandardUser, u"C:\\Windows\\System32", true, FILE_ADD_FILE, false},
        {"user reads a system file", Token::StandardUser, u"C:\\Windows\\System32\\a.dll", false,
         FILE_GENERIC_READ | FILE_GENERIC_EXECUTE, true},
        {"user writes a system file", Token::StandardUser, u"C:\\Windows\\System32\\a.dll", false, FILE_WRITE_DATA,
         false},
        {"user deletes a system file", Token::StandardUser, u"C:\\Windows\\System32\\a.dll", false, DELETE, false},
        {"user adds to the Windows folder", Token::StandardUser, u"C:\\Windows", true, FILE_ADD_SUBDIRECTORY, false},
        {"user adds a file to Temp", Token::StandardUser, u"C:\\Windows\\Temp", true, FILE_ADD_FILE, true},
        {"user adds a folder to Temp", Token::StandardUser, u"C:\\Windows\\Temp", true, FILE_ADD_SUBDIRECTORY, true},
        {"user lists Temp", Token::StandardUser, u"C:\\Windows\\Temp", true, FILE_LIST_DIRECTORY, false},
        {"user writes a file in Temp made by nobody", Token::StandardUser, u"C:\\Windows\\Temp\\x\\log.txt", false,
         FILE_WRITE_DATA, false},
        {"user adds a folder to the drive", Token::StandardUser, u"C:\\", true, FILE_ADD_SUBDIRECTORY, true},
        {"user adds a file to the drive", Token::StandardUser, u"C:\\", true, FILE_ADD_FILE, false},
        {"user writes below a folder of the drive", Token::StandardUser, u"C:\\Data\\a.txt", false,
         FILE_GENERIC_WRITE | DELETE, true},
        {"user changes the rules of Temp", Token::StandardUser, u"C:\\Windows\\Temp", true, WRITE_DAC, false},
        {"admin changes the rules of System32", Token::ElevatedAdministrator, u"C:\\Windows\\System32", true,
         WRITE_DAC, true},
        {"user writes on another drive", Token::StandardUser, u"D:\\x.txt", false, FILE_ALL_ACCESS, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RunAs(c.token);
        const DWORD dwGranted = machine->GrantedAccess(c.path, c.bFolder);
        EXPECT_EQ((dwGranted & c.dwRights) == c.dwRights, c.bAllowed) << std::hex << dwGranted;
    }
}

// A folder created with an access list keeps what it inherits from the folders above it (no
// protection asked): Windows merges the inheritable entries into the list given.
TEST_F(AccessTest, GivenRulesAddToTheInheritedOnes) {
    SID_IDENTIFIER_AUTHORITY nt = SECURITY_NT_AUTHORITY;
    PSID pUsers = nullptr;
    ASSERT_TRUE(AllocateAndInitializeSid(&nt, 2, SECURITY_BUILTIN_DOMAIN_RID, DOMAIN_ALIAS_RID_USERS, 0, 0, 0, 0, 0, 0,
                                         &pUsers));
    EXPLICIT_ACCESS_W ea = {};
    ea.grfAccessPermissions = FILE_ADD_FILE;
    ea.grfAccessMode = GRANT_ACCESS;
    ea.grfInheritance = NO_INHERITANCE;
    ea.Trustee.TrusteeForm = TRUSTEE_IS_SID;
    ea.Trustee.ptstrName = static_cast<LPWSTR>(pUsers);
    PACL pAcl = nullptr;
    ASSERT_EQ(SetEntriesInAclW(1, &ea, nullptr, &pAcl), static_cast<DWORD>(ERROR_SUCCESS));
    SECURITY_DESCRIPTOR sd;
    ASSERT_TRUE(InitializeSecurityDescriptor(&sd, SECURITY_DESCRIPTOR_REVISION));
    ASSERT_TRUE(SetSecurityDescriptorDacl(&sd, TRUE, pAcl, FALSE));
    SECURITY_ATTRIBUTES sa{sizeof sa, &sd, FALSE};
    ASSERT_TRUE(CreateDirectoryW(u"C:\\Windows\\Drop", &sa));
    FreeSid(pUsers);
    LocalFree(pAcl);

    Write(u"C:\\Windows\\Drop\\admin.txt");

    RunAs(Token::StandardUser);
    // Its own entry (this folder only) and the users' read and execute from C:\Windows.
    EXPECT_EQ(machine->GrantedAccess(u"C:\\Windows\\Drop", true), static_cast<DWORD>(FILE_ADD_FILE | FILE_GENERIC_READ |
                                                                                    FILE_GENERIC_EXECUTE));
    EXPECT_EQ(machine->GrantedAccess(u"C:\\Windows\\Drop\\admin.txt", false),
              static_cast<DWORD>(FILE_GENERIC_READ | FILE_GENERIC_EXECUTE));
    // A file the user adds is the user's: C:\Windows passes CREATOR OWNER full control down.
    HANDLE h = CreateFileW(u"C:\\Windows\\Drop\\mine.txt", GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, nullptr);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    CloseHandle(h);
    EXPECT_EQ(machine->GrantedAccess(u"C:\\Windows\\Drop\\mine.txt", false), static_cast<DWORD>(FILE_ALL_ACCESS));
    // The administrator's file is not to be written nor deleted by users.
    SetLastError(kMarker);
    EXPECT_EQ(CreateFileW(u"C:\\Windows\\Drop\\admin.txt", GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr),
              INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
    SetLastError(kMarker);
    EXPECT_FALSE(DeleteFileW(u"C:\\Windows\\Drop\\admin.txt"));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
    EXPECT_TRUE(Exists(u"C:\\Windows\\Drop\\admin.txt"));
    EXPECT_TRUE(DeleteFileW(u"C:\\Windows\\Drop\\mine.txt"));
}

// The file calls under a standard user's token in the system folder: each refused with
// ERROR_ACCESS_DENIED and nothing changed; the same calls as administrator succeed.
TEST_F(AccessTest, FileCallsOfAStandardUserInTheSystemFolder) {
    Write(u"C:\\Windows\\System32\\old.dll");
    Write(u"C:\\Windows\\Temp\\source.txt");
    struct Case {
        const char* name;
        BOOL (*pfnCall)();
        const char16_t* pszUntouched;  // a path whose existence must not change
        bool bExisted;
    };
    const Case cases[] = {
        {"CreateFileW new",
         [] {
             HANDLE h = CreateFileW(u"C:\\Windows\\System32\\new.dll", GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0,
                                    nullptr);
             if (h == INVALID_HANDLE_VALUE) return FALSE;
             CloseHandle(h);
             return TRUE;
         },
         u"C:\\Windows\\System32\\new.dll", false},
        {"CreateFileW existing for writing",
         [] {
             HANDLE h = CreateFileW(u"C:\\Windows\\System32\\old.dll", GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                                    OPEN_EXISTING, 0, nullptr);
             if (h == INVALID_HANDLE_VALUE) return FALSE;
             CloseHandle(h);
             return TRUE;
         },
         u"C:\\Windows\\System32\\old.dll", true},
        {"CopyFileW", [] { return CopyFileW(u"C:\\Windows\\Temp\\source.txt", u"C:\\Windows\\System32\\c.dll", FALSE); },
         u"C:\\Windows\\System32\\c.dll", false},
        {"DeleteFileW", [] { return DeleteFileW(u"C:\\Windows\\System32\\old.dll"); }, u"C:\\Windows\\System32\\old.dll",
         true},
        {"MoveFileW", [] { return MoveFileW(u"C:\\Windows\\System32\\old.dll", u"C:\\Windows\\Temp\\moved.dll"); },
         u"C:\\Windows\\System32\\old.dll", true},
        {"CreateDirectoryW", [] { return CreateDirectoryW(u"C:\\Windows\\NRP-K70", nullptr); },
         u"C:\\Windows\\NRP-K70", false},
        {"RemoveDirectoryW", [] { return RemoveDirectoryW(u"C:\\Windows\\System32\\spool\\prtprocs\\x64"); },
         u"C:\\Windows\\System32\\spool\\prtprocs\\x64", true},
        {"SetFileAttributesW",
         [] { return SetFileAttributesW(u"C:\\Windows\\System32\\old.dll", FILE_ATTRIBUTE_READONLY); }, nullptr, true},
        {"MoveFileExW at restart",
         [] { return MoveFileExW(u"C:\\Windows\\System32\\old.dll", nullptr, MOVEFILE_DELAY_UNTIL_REBOOT); }, nullptr,
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RunAs(Token::StandardUser);
        SetLastError(kMarker);
        EXPECT_FALSE(c.pfnCall());
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
        if (c.pszUntouched) {
            EXPECT_EQ(Exists(c.pszUntouched), c.bExisted);
        }
    }
    EXPECT_EQ(GetFileAttributesW(u"C:\\Windows\\System32\\old.dll") & FILE_ATTRIBUTE_READONLY, 0u);
    EXPECT_TRUE(machine->PendingRenames().empty());
    // The administrator may do each.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RunAs(Token::ElevatedAdministrator);
        Write(u"C:\\Windows\\System32\\old.dll");
        EXPECT_TRUE(c.pfnCall());
    }
}

// A read-only file refuses to be opened for writing, replaced by CopyFileW or deleted (error 5
// each), and keeps its content; its attributes can still be changed.
TEST_F(AccessTest, ReadOnlyFileRefusesWritesAsAdministrator) {
    nk::sim::WriteHostFile(machine->HostPath(u"C:\\Windows\\NRP-K70\\kept.txt"), {'o', 'l', 'd'});
    Write(u"C:\\Windows\\Temp\\new.txt");
    ASSERT_TRUE(SetFileAttributesW(u"C:\\Windows\\NRP-K70\\kept.txt", FILE_ATTRIBUTE_READONLY));
    SetLastError(kMarker);
    EXPECT_FALSE(CopyFileW(u"C:\\Windows\\Temp\\new.txt", u"C:\\Windows\\NRP-K70\\kept.txt", FALSE));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
    SetLastError(kMarker);
    EXPECT_EQ(CreateFileW(u"C:\\Windows\\NRP-K70\\kept.txt", GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr),
              INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
    SetLastError(kMarker);
    EXPECT_FALSE(DeleteFileW(u"C:\\Windows\\NRP-K70\\kept.txt"));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
    EXPECT_EQ(nk::sim::ReadHostFile(machine->HostPath(u"C:\\Windows\\NRP-K70\\kept.txt")),
              (std::vector<BYTE>{'o', 'l', 'd'}));
    // Reading stays possible; clearing the attribute lets the copy through.
    HANDLE h = CreateFileW(u"C:\\Windows\\NRP-K70\\kept.txt", GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0,
                           nullptr);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    CloseHandle(h);
    ASSERT_TRUE(SetFileAttributesW(u"C:\\Windows\\NRP-K70\\kept.txt", FILE_ATTRIBUTE_NORMAL));
    EXPECT_TRUE(CopyFileW(u"C:\\Windows\\Temp\\new.txt", u"C:\\Windows\\NRP-K70\\kept.txt", FALSE));
    EXPECT_EQ(nk::sim::ReadHostFile(machine->HostPath(u"C:\\Windows\\NRP-K70\\kept.txt")), (std::vector<BYTE>{'x'}));
}

// HKEY_LOCAL_MACHINE is changed by administrators and SYSTEM only; a user reads it and changes
// HKEY_CURRENT_USER. A handle opened for reading sets no value, whoever holds it.
TEST_F(AccessTest, RegistryHivesAndHandleRights) {
    struct Case {
        const char* name;
        Token token;
        HKEY hRoot;
        REGSAM sam;
        LSTATUS expected;
    };
    const Case cases[] = {
        {"user creates below HKLM", Token::StandardUser, HKEY_LOCAL_MACHINE, KEY_ALL_ACCESS, ERROR_ACCESS_DENIED},
        {"user opens HKLM for writing", Token::StandardUser, HKEY_LOCAL_MACHINE, KEY_SET_VALUE, ERROR_ACCESS_DENIED},
        {"user creates below HKCU", Token::StandardUser, HKEY_CURRENT_USER, KEY_ALL_ACCESS, ERROR_SUCCESS},
        {"admin creates below HKLM", Token::ElevatedAdministrator, HKEY_LOCAL_MACHINE, KEY_ALL_ACCESS, ERROR_SUCCESS},
        {"system creates below HKLM", Token::System, HKEY_LOCAL_MACHINE, KEY_WRITE, ERROR_SUCCESS},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RunAs(c.token);
        HKEY hKey = nullptr;
        EXPECT_EQ(RegCreateKeyExW(c.hRoot, u"SOFTWARE\\VORTELA\\Test", 0, nullptr, 0, c.sam, nullptr, &hKey, nullptr),
                  c.expected);
        if (hKey) {
            EXPECT_EQ(RegSetValueExW(hKey, u"v", 0, REG_DWORD, reinterpret_cast<const BYTE*>("\1\0\0\0"), 4),
                      ERROR_SUCCESS);
            RegCloseKey(hKey);
        }
    }
    // The key made by the administrator: the user reads it, and neither changes it through a
    // reading handle nor deletes it.
    RunAs(Token::StandardUser);
    HKEY hKey = nullptr;
    ASSERT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"SOFTWARE\\VORTELA\\Test", 0, KEY_READ, &hKey), ERROR_SUCCESS);
    EXPECT_EQ(RegSetValueExW(hKey, u"v", 0, REG_DWORD, reinterpret_cast<const BYTE*>("\2\0\0\0"), 4),
              ERROR_ACCESS_DENIED);
    EXPECT_EQ(RegDeleteValueW(hKey, u"v"), ERROR_ACCESS_DENIED);
    RegCloseKey(hKey);
    EXPECT_EQ(RegDeleteKeyW(HKEY_LOCAL_MACHINE, u"SOFTWARE\\VORTELA\\Test"), ERROR_ACCESS_DENIED);
    RunAs(Token::ElevatedAdministrator);
    ASSERT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"SOFTWARE\\VORTELA\\Test", 0, KEY_READ, &hKey), ERROR_SUCCESS);
    EXPECT_EQ(RegSetValueExW(hKey, u"v", 0, REG_DWORD, reinterpret_cast<const BYTE*>("\2\0\0\0"), 4),
              ERROR_ACCESS_DENIED);
    RegCloseKey(hKey);
    EXPECT_EQ(RegDeleteKeyW(HKEY_LOCAL_MACHINE, u"SOFTWARE\\VORTELA\\Test"), ERROR_SUCCESS);
}

}  // namespace
