// Conformance of the running program's environment: current folder and relative paths, the
// command line and its split, the program file.
#include <gtest/gtest.h>

#include "nk/sim.h"

namespace {

constexpr DWORD kMarker = 0xDEADBEEF;

TEST(EnvironmentTest, RelativePathsStartInTheCurrentFolder) {
    nk::sim::ScopedMachine machine;
    ASSERT_TRUE(CreateDirectoryW(u"C:\\Pkg", nullptr));
    SetLastError(kMarker);
    EXPECT_FALSE(SetCurrentDirectoryW(u"C:\\Missing"));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_PATH_NOT_FOUND));
    ASSERT_TRUE(SetCurrentDirectoryW(u"c:\\pkg\\"));
    WCHAR sz[MAX_PATH];
    EXPECT_EQ(GetCurrentDirectoryW(MAX_PATH, sz), 6u);
    EXPECT_EQ(std::u16string(sz), u"c:\\pkg");
    EXPECT_EQ(GetCurrentDirectoryW(3, sz), 7u);  // too small: the size needed with the zero
    HANDLE h = CreateFileW(u".\\NRPK70.inf", GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, nullptr);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    CloseHandle(h);
    EXPECT_TRUE(std::filesystem::exists(machine->HostPath(u"C:\\Pkg\\NRPK70.inf")));
    // A path from the drive's root stays on the current folder's drive.
    EXPECT_EQ(machine->HostPath(u"\\Temp"), machine->HostPath(u"C:\\Temp"));
    // A long-path prefix names the folder from the drive, as a drive path does: kept as given,
    // and files opened relative to it land in it.
    ASSERT_TRUE(CreateDirectoryW(u"C:\\Pkg\\Sub", nullptr));
    for (const char16_t* pszFolder : {u"\\\\?\\C:\\Pkg\\Sub", u"\\??\\C:\\Pkg\\Sub"}) {
        SCOPED_TRACE(NkToUtf8(pszFolder));
        ASSERT_TRUE(SetCurrentDirectoryW(pszFolder));
        EXPECT_EQ(GetCurrentDirectoryW(MAX_PATH, sz), NkWcsLen(pszFolder));
        EXPECT_EQ(std::u16string(sz), pszFolder);
        EXPECT_EQ(machine->HostPath(u"a.txt"), machine->HostPath(u"C:\\Pkg\\Sub\\a.txt"));
    }
}

TEST(EnvironmentTest, CommandLineAndProgramFile) {
    nk::sim::ScopedMachine machine;
    machine->SetProgram(u"C:\\Pkg\\NRPK70_Installer.exe", u"\"C:\\Pkg\\NRPK70_Installer.exe\" /si  COM3");
    EXPECT_EQ(std::u16string(GetCommandLineW()), u"\"C:\\Pkg\\NRPK70_Installer.exe\" /si  COM3");
    int nArgs = 0;
    LPWSTR* ppArgs = CommandLineToArgvW(GetCommandLineW(), &nArgs);
    ASSERT_NE(ppArgs, nullptr);
    ASSERT_EQ(nArgs, 3);
    EXPECT_EQ(std::u16string(ppArgs[0]), u"C:\\Pkg\\NRPK70_Installer.exe");
    EXPECT_EQ(std::u16string(ppArgs[1]), u"/si");
    EXPECT_EQ(std::u16string(ppArgs[2]), u"COM3");
    EXPECT_EQ(ppArgs[3], nullptr);
    LocalFree(ppArgs);
    WCHAR sz[MAX_PATH];
    EXPECT_EQ(GetModuleFileNameW(nullptr, sz, MAX_PATH), 27u);  // "C:\\" + "Pkg\\" + 20 characters
    EXPECT_EQ(std::u16string(sz), u"C:\\Pkg\\NRPK70_Installer.exe");
    SetLastError(kMarker);
    EXPECT_EQ(GetModuleFileNameW(nullptr, sz, 8), 8u);  // cut, as Windows
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
    EXPECT_EQ(std::u16string(sz), u"C:\\Pkg\\");
}

}  // namespace
