// The uninstaller's silent removal ("/su") of an installed package (with a job waiting in the
// printer's queue) with each failable call failing in turn: its first call only, and every call
// from the first on. Every call the removal makes must not crash it, must be logged as a failure
// and must end with the exit code of a failed step. The calls the removal never makes are listed
// below, reviewed, each with why: the case of a listed call fails when the removal makes it, and
// the case of an unlisted call fails when it does not (the failure plan reports the miss).
#include <gtest/gtest.h>

#include <map>

#include "consoleview.h"
#include "package_fixture.h"
#include "planmiss.h"

namespace {

using namespace uninstalltest;

constexpr DWORD kInjectedError = 1234;  // ERROR_PORT_UNREACHABLE: met nowhere else in the removal
constexpr uint32_t kFromNowOn = 0xFFFFFFFF;

// The failable calls the silent removal of the fixture's package on 64-bit Windows 10 never makes.
const std::map<std::string, std::string> kNotCalled = {
    {"AdjustTokenPrivileges", "a silent removal never restarts Windows"},
    {"AllocateAndInitializeSid", "the log folder is there from the installation: not made again"},
    {"CreateDirectoryW", "the log folder is there from the installation: not made again"},
    {"CreateProcessW", "the installer's (printer set-up tool)"},
    {"EnumPortsW", "the installer's (port dialog)"},
    {"EnumPrintProcessorsW", "the installer's"},
    {"EnumPrinterDriversW", "asked only when no printer is left (driver-only removal)"},
    {"ExitWindowsEx", "a silent removal never restarts Windows"},
    {"LoadLibraryW", "no setup program loads a library"},
    {"MoveFileExW", "no file is in use: nothing waits for the restart"},
    {"OpenProcessToken", "a silent removal never restarts Windows"},
    {"QueryServiceStatus", "the programs ask QueryServiceStatusEx"},
    {"RegCreateKeyExW", "the installer's"},
    {"RegDeleteKeyW", "keys go with RegDeleteKeyExW (64-bit view) or SHDeleteKeyW"},
    {"RegDeleteValueW", "the installer's"},
    {"RegEnumKeyExW", "no setup program enumerates keys"},
    {"RegQueryValueExW", "the installer's"},
    {"RegSetValueExW", "the installer's"},
    {"SHDeleteKeyW", "32-bit Windows only: under WOW64 keys go with RegDeleteKeyExW"},
    {"SetEntriesInAclW", "the log folder is there from the installation: not made again"},
    {"SetupCopyOEMInfW", "the installer's"},
    {"SetupDiBuildDriverInfoList", "the installer's (port dialog)"},
    {"SetupDiOpenDevRegKey", "the installer's (port dialog)"},
    {"ShellExecuteW", "the installer's (hand-off to the uninstaller)"},
    {"WinExec", "'net' runs only when the spooler's service calls fail"},
    {"XcvDataW", "the installer's (network port)"},
};

struct SweepCase {
    std::string call;
    uint32_t nTimes;
    const WindowsVersion* pWindows = &kWindows10x64;
};

void PrintTo(const SweepCase& sweep, std::ostream* pOut) {
    *pOut << sweep.call << (sweep.nTimes == 1 ? ", its first call" : ", every call") << " on "
          << sweep.pWindows->pszName;
}

std::vector<SweepCase> AllCases() {
    std::vector<SweepCase> cases;
    for (const std::string& call : nk::sim::FailurePlan::FailableCalls())
        for (const uint32_t nTimes : {1u, kFromNowOn}) cases.push_back({call, nTimes});
    // The call 32-bit Windows' removal makes in place of the 64-bit one's (keys deleted with
    // everything below them).
    for (const uint32_t nTimes : {1u, kFromNowOn}) cases.push_back({"SHDeleteKeyW", nTimes, &kWindows10x32});
    return cases;
}

class RemovalCallSweepTest : public PackageTest, public ::testing::WithParamInterface<SweepCase> {};

TEST_P(RemovalCallSweepTest, FailingCallIsLoggedAndToldByTheExitCode) {
    const SweepCase& sweep = GetParam();
    UseWindows(*sweep.pWindows);
    InstallPackage();
    AddJob(kDriverName, 7);  // the removal cancels it (SetJobW)
    machine->failures.FailCall(sweep.call, kInjectedError, sweep.nTimes);
    CConsoleUninstallerView view({}, nullptr, false);
    CConsoleUninstallerHost host(view);
    CVTXPOS_UninstallerApp app(host);
    app.InitInstance({u"/su"});
    const int nExit = app.ExitInstance();
    if (const auto it = kNotCalled.find(sweep.call); it != kNotCalled.end() && sweep.pWindows == &kWindows10x64) {
        EXPECT_EQ(machine->failures.TakeMisses(),
                  std::vector<std::string>{plantest::NeverMadeMiss(sweep.call, sweep.nTimes)})
            << sweep.call << " is listed as never made (" << it->second << ")";
        return;
    }
    // A call not listed must be made: the plan's miss fails the test when the machine ends.
    EXPECT_TRUE(view.HasEnded());
    EXPECT_TRUE(SetupStepFailed());
    EXPECT_EQ(nExit, SETUP_EXIT_STEP_FAILED);
}

INSTANTIATE_TEST_SUITE_P(Calls, RemovalCallSweepTest, ::testing::ValuesIn(AllCases()),
                         [](const ::testing::TestParamInfo<SweepCase>& param) {
                             return param.param.call + (param.param.nTimes == 1 ? "_Once" : "_Always") +
                                    (param.param.pWindows == &kWindows10x64 ? "" : "_32bit");
                         });

// The sweep's ground: without a planned failure the same removal succeeds, so each failed step
// above is the planned failure's.
class RemovalWithoutFailuresTest : public PackageTest, public ::testing::WithParamInterface<const WindowsVersion*> {};

TEST_P(RemovalWithoutFailuresTest, Succeeds) {
    UseWindows(*GetParam());
    InstallPackage();
    AddJob(kDriverName, 7);
    CConsoleUninstallerView view({}, nullptr, false);
    CConsoleUninstallerHost host(view);
    CVTXPOS_UninstallerApp app(host);
    app.InitInstance({u"/su"});
    EXPECT_EQ(app.ExitInstance(), SETUP_EXIT_DONE);
    EXPECT_TRUE(view.HasEnded());
    EXPECT_FALSE(SetupStepFailed());
    EXPECT_TRUE(machine->printSystem.jobs.empty());
}

INSTANTIATE_TEST_SUITE_P(Windows, RemovalWithoutFailuresTest, ::testing::Values(&kWindows10x64, &kWindows10x32),
                         [](const ::testing::TestParamInfo<const WindowsVersion*>& param) {
                             return std::string(param.param->bWow64 ? "Windows10x64" : "Windows10x32");
                         });

TEST(RemovalCallSweepListTest, ListsFailableCallsOnly) {
    EXPECT_EQ(plantest::NotFailable(kNotCalled), std::vector<std::string>());
}

}  // namespace
