// Conformance of the simulated security calls: SIDs, access lists, descriptors on created
// folders (recorded rules), the shutdown privilege and the recorded restart.
#include <gtest/gtest.h>

#include "nk/sim.h"

namespace {

// Written into the last error before a call, so each check can tell whether the call itself set
// the last error.
constexpr DWORD kMarker = 0xDEADBEEF;

class SecurityTest : public ::testing::Test {
protected:
    // gtest builds a new fixture object for each test, so each test constructs its own simulated
    // machine.
    nk::sim::ScopedMachine machine;
};

TEST_F(SecurityTest, FolderCreatedWithADescriptorRecordsItsRules) {
    SID_IDENTIFIER_AUTHORITY nt = SECURITY_NT_AUTHORITY;
    SID_IDENTIFIER_AUTHORITY world = SECURITY_WORLD_SID_AUTHORITY;
    PSID pAdmins = nullptr, pEveryone = nullptr;
    // Builds the Administrators SID from the NT authority and sub-authorities 32 and 544, which
    // the machine later records as S-1-5-32-544.
    ASSERT_TRUE(AllocateAndInitializeSid(&nt, 2, SECURITY_BUILTIN_DOMAIN_RID, DOMAIN_ALIAS_RID_ADMINS, 0, 0, 0, 0, 0,
                                         0, &pAdmins));
    // One sub-authority, 0, under the world authority gives S-1-1-0.
    ASSERT_TRUE(AllocateAndInitializeSid(&world, 1, SECURITY_WORLD_RID, 0, 0, 0, 0, 0, 0, 0, &pEveryone));
    EXPLICIT_ACCESS_W ea[2] = {};
    ea[0].grfAccessPermissions = GENERIC_ALL;
    ea[0].grfAccessMode = SET_ACCESS;
    ea[0].grfInheritance = SUB_CONTAINERS_AND_OBJECTS_INHERIT;
    ea[0].Trustee.TrusteeForm = TRUSTEE_IS_SID;
    ea[0].Trustee.TrusteeType = TRUSTEE_IS_GROUP;
    // With TRUSTEE_IS_SID the name field carries the SID pointer, hence the cast.
    ea[0].Trustee.ptstrName = static_cast<LPWSTR>(pAdmins);
    // Copies mode, form and type from the first entry, then changes only the rights, the
    // inheritance and the trustee.
    ea[1] = ea[0];
    ea[1].grfAccessPermissions = GENERIC_READ;
    ea[1].grfInheritance = NO_INHERITANCE;
    ea[1].Trustee.ptstrName = static_cast<LPWSTR>(pEveryone);
    PACL pAcl = nullptr;
    ASSERT_EQ(SetEntriesInAclW(2, ea, nullptr, &pAcl), static_cast<DWORD>(ERROR_SUCCESS));
    // Header 8 bytes; each entry: 8 bytes of header and mask, then the SID (8 + 4 per
    // sub-authority): 8 + (8 + 16) + (8 + 12) = 52.
    EXPECT_EQ(pAcl->AceCount, 2);
    EXPECT_EQ(pAcl->AclSize, 52);
    SECURITY_DESCRIPTOR sd;
    ASSERT_TRUE(InitializeSecurityDescriptor(&sd, SECURITY_DESCRIPTOR_REVISION));
    ASSERT_TRUE(SetSecurityDescriptorDacl(&sd, TRUE, pAcl, FALSE));
    SECURITY_ATTRIBUTES sa{sizeof sa, &sd, TRUE};
    ASSERT_TRUE(CreateDirectoryW(u"C:\\Windows\\NRP-K70", &sa));
    // The SIDs and the list are freed before the machine's record is read, so the checks below can
    // only pass if the machine kept the rules itself when the folder was created.
    FreeSid(pAdmins);
    FreeSid(pEveryone);
    LocalFree(pAcl);

    auto security = machine->FolderSecurity();
    // The record is keyed by the upper-cased path, so C:\WINDOWS finds the folder that was made as
    // C:\Windows.
    ASSERT_EQ(security.count(u"C:\\WINDOWS\\NRP-K70"), 1u);
    const auto& rules = security[u"C:\\WINDOWS\\NRP-K70"];
    ASSERT_EQ(rules.size(), 2u);
    EXPECT_EQ(rules[0].sid, u"S-1-5-32-544");
    EXPECT_EQ(rules[0].dwMask, static_cast<DWORD>(GENERIC_ALL));
    // SUB_CONTAINERS_AND_OBJECTS_INHERIT is stored as the object and container inherit flags of an
    // access entry; NO_INHERITANCE below is stored as 0.
    EXPECT_EQ(rules[0].dwInheritance, static_cast<DWORD>(OBJECT_INHERIT_ACE | CONTAINER_INHERIT_ACE));
    EXPECT_EQ(rules[1].sid, u"S-1-1-0");
    EXPECT_EQ(rules[1].dwInheritance, 0u);

    // Removing the folder forgets its rules; a folder made without a descriptor has none.
    ASSERT_TRUE(RemoveDirectoryW(u"C:\\Windows\\NRP-K70"));
    ASSERT_TRUE(CreateDirectoryW(u"C:\\Windows\\NRP-K70", nullptr));
    // The map is empty, not holding an empty entry: the removal dropped the old rules and the
    // plain creation added none.
    EXPECT_TRUE(machine->FolderSecurity().empty());
}

TEST_F(SecurityTest, BadArgumentsAndInjectedFailures) {
    SID_IDENTIFIER_AUTHORITY world = SECURITY_WORLD_SID_AUTHORITY;
    // Starts non-null so the test can see that the failing call writes null.
    PSID pSid = reinterpret_cast<PSID>(1);
    SetLastError(kMarker);
    // Nine sub-authorities are more than the eight the call takes as arguments.
    EXPECT_FALSE(AllocateAndInitializeSid(&world, 9, 0, 0, 0, 0, 0, 0, 0, 0, &pSid));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
    EXPECT_EQ(pSid, nullptr);
    machine->failures.FailCall("AllocateAndInitializeSid", ERROR_NOT_ENOUGH_MEMORY);
    // The count is valid here, so this failure comes only from the plan.
    EXPECT_FALSE(AllocateAndInitializeSid(&world, 1, 0, 0, 0, 0, 0, 0, 0, 0, &pSid));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NOT_ENOUGH_MEMORY));
    EXPLICIT_ACCESS_W ea{};
    ea.grfAccessMode = SET_ACCESS;
    // Asks for a trustee given by name while ptstrName stays null from the zero initialization.
    ea.Trustee.TrusteeForm = TRUSTEE_IS_NAME;
    PACL pAcl = nullptr;
    EXPECT_EQ(SetEntriesInAclW(1, &ea, nullptr, &pAcl), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
    EXPECT_EQ(pAcl, nullptr);
    machine->failures.FailCall("CreateDirectoryW", ERROR_ACCESS_DENIED);
    SetLastError(kMarker);
    EXPECT_FALSE(CreateDirectoryW(u"C:\\Windows\\X", nullptr));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
    // The plan covered one call only, so the retry succeeds.
    EXPECT_TRUE(CreateDirectoryW(u"C:\\Windows\\X", nullptr));
}

TEST_F(SecurityTest, RestartNeedsTheEnabledShutdownPrivilege) {
    SetLastError(kMarker);
    // The token starts with the shutdown privilege not enabled.
    EXPECT_FALSE(ExitWindowsEx(EWX_REBOOT | EWX_FORCE, 0));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_PRIVILEGE_NOT_HELD));

    HANDLE hToken = nullptr;
    ASSERT_TRUE(OpenProcessToken(GetCurrentProcess(), TOKEN_ADJUST_PRIVILEGES | TOKEN_QUERY, &hToken));
    TOKEN_PRIVILEGES tp{};
    ASSERT_TRUE(LookupPrivilegeValueW(nullptr, SE_SHUTDOWN_NAME, &tp.Privileges[0].Luid));
    tp.PrivilegeCount = 1;
    tp.Privileges[0].Attributes = SE_PRIVILEGE_ENABLED;
    // The marker shows that a successful adjustment writes ERROR_SUCCESS into the last error
    // instead of leaving it untouched.
    SetLastError(kMarker);
    EXPECT_TRUE(AdjustTokenPrivileges(hToken, FALSE, &tp, 0, nullptr, nullptr));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SUCCESS));
    EXPECT_TRUE(ExitWindowsEx(EWX_REBOOT | EWX_FORCE, 0));
    // The restart is not carried out; it is recorded as one launch.
    ASSERT_EQ(machine->Launches().size(), 1u);
    EXPECT_EQ(machine->Launches()[0].kind, "ExitWindowsEx");
    // 0x6 is EWX_REBOOT (0x2) or-ed with EWX_FORCE (0x4), and the reason passed was 0.
    EXPECT_EQ(machine->Launches()[0].parameters, u"flags=0x6 reason=0x0");
    CloseHandle(hToken);
}

TEST_F(SecurityTest, TokenWithoutThePrivilegeReportsNotAllAssigned) {
    // The token then lacks the privilege altogether, so enabling it cannot take effect.
    machine->os.bShutdownPrivilegeHeld = false;
    HANDLE hToken = nullptr;
    ASSERT_TRUE(OpenProcessToken(GetCurrentProcess(), TOKEN_ADJUST_PRIVILEGES | TOKEN_QUERY, &hToken));
    TOKEN_PRIVILEGES tp{};
    ASSERT_TRUE(LookupPrivilegeValueW(nullptr, SE_SHUTDOWN_NAME, &tp.Privileges[0].Luid));
    tp.PrivilegeCount = 1;
    tp.Privileges[0].Attributes = SE_PRIVILEGE_ENABLED;
    // As Windows: the call succeeds and the last error tells that nothing was enabled.
    EXPECT_TRUE(AdjustTokenPrivileges(hToken, FALSE, &tp, 0, nullptr, nullptr));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NOT_ALL_ASSIGNED));
    // Nothing was enabled, so the restart is still refused.
    EXPECT_FALSE(ExitWindowsEx(EWX_REBOOT | EWX_FORCE, 0));
    CloseHandle(hToken);
    HANDLE hQueryOnly = nullptr;
    ASSERT_TRUE(OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &hQueryOnly));
    // This handle was opened without TOKEN_ADJUST_PRIVILEGES.
    EXPECT_FALSE(AdjustTokenPrivileges(hQueryOnly, FALSE, &tp, 0, nullptr, nullptr));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
    CloseHandle(hQueryOnly);
    LUID luid;
    // This name is not one the lookup resolves, unlike SE_SHUTDOWN_NAME above.
    EXPECT_FALSE(LookupPrivilegeValueW(nullptr, u"SeDebugPrivilege", &luid));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NO_SUCH_PRIVILEGE));
}

}  // namespace
