// File operations wait for the restart where Windows keeps them and are carried out by it; each
// Windows version reports its own build and its spooler serves its own environment.
#include <gtest/gtest.h>

#include <filesystem>

#include "nk/sim.h"

namespace {

TEST(RestartTest, DelayedDeletionsWaitInTheRegistryAndHappenAtTheRestart) {
    nk::sim::ScopedMachine machine;
    const std::u16string folder = u"C:\\Windows\\NRP-K70";
    // Created through the simulated API, so the folder exists under the machine's host root.
    ASSERT_TRUE(CreateDirectoryW(folder.c_str(), nullptr));
    const std::u16string file = folder + u"\\NRPK70_Uninstaller.exe";
    // Written straight to the host path, with no file API call: two bytes.
    nk::sim::WriteHostFile(machine->HostPath(file), {'M', 'Z'});
    // A null target with MOVEFILE_DELAY_UNTIL_REBOOT schedules a deletion. The file is scheduled
    // before its folder, and the restart works through the entries in the order they were added.
    ASSERT_TRUE(MoveFileExW(file.c_str(), nullptr, MOVEFILE_DELAY_UNTIL_REBOOT));
    ASSERT_TRUE(MoveFileExW(folder.c_str(), nullptr, MOVEFILE_DELAY_UNTIL_REBOOT));
    // Nothing moved yet; the value holds "\??\" + path and an empty target for each, then the
    // list's end.
    EXPECT_TRUE(std::filesystem::exists(machine->HostPath(file)));
    const nk::sim::RegValue* pValue =
        machine->registry.FindValue(nk::sim::Machine::kPendingRenamesKey, nk::sim::Machine::kPendingRenamesValue);
    ASSERT_NE(pValue, nullptr);
    EXPECT_EQ(pValue->dwType, static_cast<DWORD>(REG_MULTI_SZ));
    std::vector<BYTE> expected;
    for (const std::u16string& text : {u"\\??\\" + file, std::u16string(), u"\\??\\" + folder, std::u16string()})
        for (const BYTE b : nk::sim::Utf16Bytes(text)) expected.push_back(b);
    expected.push_back(0);
    expected.push_back(0);
    EXPECT_EQ(pValue->data, expected);
    // A file that is not there cannot be scheduled.
    EXPECT_FALSE(MoveFileExW(u"C:\\nothing.txt", nullptr, MOVEFILE_DELAY_UNTIL_REBOOT));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));

    // The spooler is stopped before the restart and runs again after it.
    machine->SetSpoolerService(false);
    // The restart returns one line for each scheduled entry, in the order it was scheduled. The
    // pending value is gone afterwards.
    EXPECT_EQ(machine->Restart(),
              (std::vector<std::string>{"deleted C:\\Windows\\NRP-K70\\NRPK70_Uninstaller.exe", "deleted C:\\Windows\\NRP-K70"}));
    EXPECT_FALSE(std::filesystem::exists(machine->HostPath(folder)));
    EXPECT_EQ(machine->registry.FindValue(nk::sim::Machine::kPendingRenamesKey, nk::sim::Machine::kPendingRenamesValue),
              nullptr);
    EXPECT_TRUE(machine->spooler.IsRunning());
    // A folder that is not empty at the restart stays, told; a rename happens.
    ASSERT_TRUE(CreateDirectoryW(folder.c_str(), nullptr));
    nk::sim::WriteHostFile(machine->HostPath(file), {'M', 'Z'});
    ASSERT_TRUE(MoveFileExW(folder.c_str(), nullptr, MOVEFILE_DELAY_UNTIL_REBOOT));
    ASSERT_TRUE(MoveFileExW(file.c_str(), u"C:\\Windows\\old.exe", MOVEFILE_DELAY_UNTIL_REBOOT));
    EXPECT_EQ(machine->Restart(), (std::vector<std::string>{"not done: C:\\Windows\\NRP-K70",
                                                            "renamed C:\\Windows\\NRP-K70\\NRPK70_Uninstaller.exe -> C:\\Windows\\old.exe"}));
    EXPECT_TRUE(std::filesystem::exists(machine->HostPath(u"C:\\Windows\\old.exe")));
}

TEST(WindowsVersionTest, EachVersionReportsItsBuildAndItsSpoolerEnvironment) {
    struct Case {
        DWORD dwMajor, dwMinor;
        WORD wServicePack;
        bool b64Bit;
        DWORD dwBuild;
        const char16_t* pszDriverDir;
    };
    // Each row gives a version, a service pack and whether the machine is 64-bit, with the build
    // and default driver folder that version must report; for example, 6.1 reports build 7601.
    const Case cases[] = {
        {5, 0, 4, false, 2195, u"C:\\Windows\\System32\\spool\\drivers\\w32x86"},
        {5, 1, 3, false, 2600, u"C:\\Windows\\System32\\spool\\drivers\\w32x86"},
        {5, 2, 2, true, 3790, u"C:\\Windows\\System32\\spool\\drivers\\x64"},
        {6, 0, 2, false, 6002, u"C:\\Windows\\System32\\spool\\drivers\\w32x86"},
        {6, 1, 1, true, 7601, u"C:\\Windows\\System32\\spool\\drivers\\x64"},
        {10, 0, 0, false, 19045, u"C:\\Windows\\System32\\spool\\drivers\\w32x86"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.dwMajor) + "." + std::to_string(c.dwMinor));
        nk::sim::ScopedMachine machine;
        nk::sim::SetWindowsVersion(machine->os, c.dwMajor, c.dwMinor, c.wServicePack, c.b64Bit);
        OSVERSIONINFOEXW info = {};
        info.dwOSVersionInfoSize = sizeof info;
        // The EX record begins with the fields of OSVERSIONINFOW, and dwOSVersionInfoSize tells
        // the call which record it was given.
        ASSERT_TRUE(GetVersionExW(reinterpret_cast<LPOSVERSIONINFOW>(&info)));
        EXPECT_EQ(info.dwBuildNumber, c.dwBuild);
        EXPECT_EQ(info.wServicePackMajor, c.wServicePack);
        // The default environment's driver folder, and the 32-bit one asked for by name.
        WCHAR szFolder[MAX_PATH] = {};
        DWORD cbNeeded = 0;
        // A null environment means the machine's default: x64 on a 64-bit machine and w32x86
        // otherwise.
        ASSERT_TRUE(GetPrinterDriverDirectoryW(nullptr, nullptr, 1, reinterpret_cast<LPBYTE>(szFolder), sizeof szFolder,
                                               &cbNeeded));
        EXPECT_EQ(std::u16string(szFolder), c.pszDriverDir);
        // The array is not const because the API takes a non-const string pointer.
        WCHAR szX86[] = u"Windows NT x86";
        ASSERT_TRUE(GetPrinterDriverDirectoryW(nullptr, szX86, 1, reinterpret_cast<LPBYTE>(szFolder), sizeof szFolder,
                                               &cbNeeded));
        EXPECT_EQ(std::u16string(szFolder), u"C:\\Windows\\System32\\spool\\drivers\\w32x86");
        // "Windows x64" only on a 64-bit machine.
        WCHAR szX64[] = u"Windows x64";
        // On a 32-bit machine the call returns FALSE.
        EXPECT_EQ(GetPrinterDriverDirectoryW(nullptr, szX64, 1, reinterpret_cast<LPBYTE>(szFolder), sizeof szFolder,
                                             &cbNeeded) != FALSE,
                  c.b64Bit);
    }
}

}  // namespace
