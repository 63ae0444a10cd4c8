// Conformance of the simulated modules and system information: entries found by version,
// missing entries, the version record, the R2 metric, WOW64.
#include <gtest/gtest.h>

#include "nk/sim.h"

namespace {

// Set before a call, so that a later GetLastError shows whether the call replaced it.
constexpr DWORD kMarker = 0xDEADBEEF;

// Writes only these five fields and leaves the build and every other field as they were.
void SetVersion(nk::sim::Machine& m, DWORD dwPlatform, DWORD dwMajor, DWORD dwMinor, WORD wSp, bool bWow64) {
    m.os.dwPlatformId = dwPlatform;
    m.os.dwMajor = dwMajor;
    m.os.dwMinor = dwMinor;
    m.os.wServicePackMajor = wSp;
    m.os.bWow64 = bWow64;
}

TEST(ModuleTest, EntriesExistFromTheirWindowsVersionOn) {
    nk::sim::ScopedMachine machine;
    struct Case {
        const char* name;
        DWORD dwPlatform, dwMajor, dwMinor;
        WORD wSp;
        bool bWow64;
        bool bIsWow64Process, bRegDeleteKeyEx, bWow64Dir;
    };
    // The flags say which entries a version offers. For example, XP SP1 has
    // GetSystemWow64DirectoryW but not IsWow64Process, which first appears with SP2.
    // RegDeleteKeyExW needs XP x64 or a version from 6.0 on.
    const Case cases[] = {
        {"Windows 98", 1, 4, 10, 0, false, false, false, false},
        {"Windows 2000", 2, 5, 0, 4, false, false, false, false},
        {"XP SP1", 2, 5, 1, 1, false, false, false, true},
        {"XP SP2", 2, 5, 1, 2, false, true, false, true},
        {"Server 2003 32-bit", 2, 5, 2, 0, false, true, false, true},
        {"XP x64", 2, 5, 2, 0, true, true, true, true},
        {"Vista", 2, 6, 0, 0, false, true, true, true},
        {"Windows 10", 2, 10, 0, 0, true, true, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // One machine serves every case, and each case overwrites the same version fields.
        SetVersion(*machine, c.dwPlatform, c.dwMajor, c.dwMinor, c.wSp, c.bWow64);
        // Both lookups are written in different cases and with and without ".DLL"; both must find
        // their module.
        HMODULE hKernel = GetModuleHandleW(u"kernel32");
        HMODULE hAdvapi = GetModuleHandleW(u"Advapi32.DLL");
        ASSERT_NE(hKernel, nullptr);
        ASSERT_NE(hAdvapi, nullptr);
        SetLastError(kMarker);
        EXPECT_EQ(GetProcAddress(hKernel, "IsWow64Process") != nullptr, c.bIsWow64Process);
        EXPECT_EQ(GetProcAddress(hAdvapi, "RegDeleteKeyExW") != nullptr, c.bRegDeleteKeyEx);
        EXPECT_EQ(GetProcAddress(hKernel, "GetSystemWow64DirectoryW") != nullptr, c.bWow64Dir);
        if (!c.bRegDeleteKeyEx) {
            // Read after all three lookups, and checked only where RegDeleteKeyExW must be absent.
            EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_PROC_NOT_FOUND));
        }
    }
}

TEST(ModuleTest, MissingEntriesAndUnknownModules) {
    nk::sim::ScopedMachine machine;
    // Removes the entry whatever the version would offer.
    machine->os.missingEntries.insert("RegDeleteKeyExW");
    EXPECT_EQ(GetProcAddress(GetModuleHandleW(u"advapi32"), "RegDeleteKeyExW"), nullptr);
    // An entry of another module is not found in this one.
    EXPECT_EQ(GetProcAddress(GetModuleHandleW(u"advapi32"), "IsWow64Process"), nullptr);
    SetLastError(kMarker);
    EXPECT_EQ(GetModuleHandleW(u"nosuch.dll"), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_MOD_NOT_FOUND));
    // A module known to the machine can be loaded and freed by name.
    HMODULE hSetup = LoadLibraryW(u"setupapi");
    EXPECT_NE(hSetup, nullptr);
    EXPECT_TRUE(FreeLibrary(hSetup));
    // A null name gives the running program's own module.
    EXPECT_NE(GetModuleHandleW(nullptr), nullptr);
}

TEST(ModuleTest, LookedUpEntryWorks) {
    nk::sim::ScopedMachine machine;
    machine->os.bWow64 = true;
    machine->SetProcess32Bit(true);
    using PfnIsWow64 = BOOL (*)(HANDLE, PBOOL);
    // GetProcAddress returns a FARPROC, which is cast through a plain function pointer type to the
    // entry's signature.
    auto pfn = reinterpret_cast<PfnIsWow64>(
        reinterpret_cast<void (*)()>(GetProcAddress(GetModuleHandleW(u"kernel32"), "IsWow64Process")));
    ASSERT_NE(pfn, nullptr);
    BOOL bWow64 = FALSE;
    EXPECT_TRUE(pfn(GetCurrentProcess(), &bWow64));
    EXPECT_TRUE(bWow64);
    // The same pointer answers from os.bWow64 as it is when called, not as it was when looked up.
    machine->os.bWow64 = false;
    EXPECT_TRUE(pfn(GetCurrentProcess(), &bWow64));
    EXPECT_FALSE(bWow64);
}

TEST(ModuleTest, VersionRecordAndMetrics) {
    nk::sim::ScopedMachine machine;
    // Resets every OS field, so only the values set here shape the answers.
    machine->os = nk::sim::OsInfo{};
    machine->os.dwMajor = 5;
    machine->os.dwMinor = 2;
    machine->os.dwBuild = 3790;
    machine->os.byProductType = VER_NT_SERVER;
    machine->os.wServicePackMajor = 2;
    machine->os.nServerR2 = 1;
    // One failure is planned: the first GetVersionExW fails with ERROR_INVALID_FUNCTION and the
    // second succeeds.
    machine->os.nVersionQueryFailures = 1;
    OSVERSIONINFOEXW osvi{};
    osvi.dwOSVersionInfoSize = sizeof osvi;
    SetLastError(kMarker);
    EXPECT_FALSE(GetVersionExW(reinterpret_cast<LPOSVERSIONINFOW>(&osvi)));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_FUNCTION));
    ASSERT_TRUE(GetVersionExW(reinterpret_cast<LPOSVERSIONINFOW>(&osvi)));
    EXPECT_EQ(osvi.dwPlatformId, static_cast<DWORD>(VER_PLATFORM_WIN32_NT));
    EXPECT_EQ(osvi.dwMajorVersion, 5u);
    EXPECT_EQ(osvi.dwMinorVersion, 2u);
    EXPECT_EQ(osvi.dwBuildNumber, 3790u);
    EXPECT_EQ(osvi.wProductType, VER_NT_SERVER);
    EXPECT_EQ(osvi.wServicePackMajor, 2);
    // The text comes from the service pack number: 2 gives "Service Pack 2".
    EXPECT_EQ(std::u16string(osvi.szCSDVersion), u"Service Pack 2");
    EXPECT_EQ(GetSystemMetrics(SM_SERVERR2), 1);
    // 12 is smaller than the size of OSVERSIONINFOW, so the record is refused.
    osvi.dwOSVersionInfoSize = 12;
    SetLastError(kMarker);
    EXPECT_FALSE(GetVersionExW(reinterpret_cast<LPOSVERSIONINFOW>(&osvi)));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
}

TEST(ModuleTest, Wow64SystemFolder) {
    nk::sim::ScopedMachine machine;
    machine->os.bWow64 = true;
    WCHAR sz[MAX_PATH];
    // The return is the length without its zero: "C:\" 3 + "Windows" 7 + "\" 1 + "SysWOW64" 8 =
    // 19.
    EXPECT_EQ(GetSystemWow64DirectoryW(sz, MAX_PATH), 19u);
    EXPECT_EQ(std::u16string(sz), u"C:\\Windows\\SysWOW64");
    machine->os.bWow64 = false;
    SetLastError(kMarker);
    // Without WOW64 the call returns 0 and sets ERROR_CALL_NOT_IMPLEMENTED.
    EXPECT_EQ(GetSystemWow64DirectoryW(sz, MAX_PATH), 0u);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_CALL_NOT_IMPLEMENTED));
}

}  // namespace
