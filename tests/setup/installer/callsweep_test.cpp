// Every failable call of the installer's silent flows failing in turn, on a fresh machine each
// time: its first call only, and every call from the first on. A call the flow makes must not
// crash it, must be logged as a failure and must end with an exit code that says a step failed
// (or one of the codes that tell why nothing was done). The calls each flow never makes are
// listed with the flow, reviewed, each with why: a listed call that the flow makes fails the
// sweep, and so does an unlisted one that it does not make (the failure plan reports the miss).
#include <map>

#include "common/setuplog.h"
#include "installer_fixture.h"
#include "planmiss.h"

namespace {

constexpr DWORD kInjectedError = 1234;  // ERROR_PORT_UNREACHABLE: met nowhere else in these flows
constexpr uint32_t kFromNowOn = 0xFFFFFFFF;

// A call whose one failure the flow makes good by design: CreateDirectoryWithSA creates the
// folder again (the first folder is the log's own, before there is a log to write to).
bool IsRetriedOnce(const std::string& call, uint32_t nTimes) { return nTimes == 1 && call == "CreateDirectoryW"; }

using NotCalled = std::map<std::string, std::string>;  // call -> why the flow never makes it

// Calls none of the silent flows makes: the uninstaller's, and the installer's own that a fresh
// 64-bit Windows 10 machine without an earlier installation does not ask for.
const NotCalled kNeverCalled = {
    {"AdjustTokenPrivileges", "a silent installation never restarts Windows"},
    {"CM_Locate_DevNodeW", "the uninstaller's"},
    {"CM_Reenumerate_DevNode", "the uninstaller's"},
    {"DeleteFormW", "the uninstaller's"},
    {"DeleteMonitorW", "the uninstaller's"},
    {"DeletePrintProcessorW", "the uninstaller's"},
    {"DeletePrinter", "the uninstaller's"},
    {"DeletePrinterDriverExW", "the uninstaller's"},
    {"EnumFormsW", "the uninstaller's"},
    {"EnumJobsW", "the uninstaller's"},
    {"ExitWindowsEx", "a silent installation never restarts Windows"},
    {"LoadLibraryW", "no setup program loads a library"},
    {"MoveFileExW", "no file of an earlier installation is in use"},
    {"OpenProcessToken", "a silent installation never restarts Windows"},
    {"QueryServiceStatus", "the programs ask QueryServiceStatusEx"},
    {"RegDeleteKeyExW", "no registration of an earlier installation to replace"},
    {"RegDeleteKeyW", "no setup program deletes keys with it"},
    {"RegDeleteValueW", "no deletion of the package's files waits for a restart"},
    {"RegEnumKeyExW", "no setup program enumerates keys"},
    {"SHDeleteKeyW", "no registration of an earlier installation to replace (and 32-bit Windows only)"},
    {"SetJobW", "the uninstaller's"},
    {"SetupDiBuildDriverInfoList", "the port dialog's (interactive)"},
    {"SetupDiOpenDevRegKey", "the port dialog's (interactive)"},
    {"SetupDiRemoveDevice", "the uninstaller's"},
    {"SetupOpenInfFileW", "the uninstaller's"},
    {"SetupUninstallOEMInfW", "the uninstaller's"},
};

NotCalled With(NotCalled calls, const NotCalled& more) {
    calls.insert(more.begin(), more.end());
    return calls;
}

// The hand-off installs nothing: it starts the uninstaller, which runs after the installer ended.
const char* const kHandedOver = "the uninstaller's work, after the hand-off";

struct SweepFlow {
    const char* pszName;
    std::vector<std::u16string> args;
    NotCalled notCalled;
};

class CallSweepTest : public ::testing::TestWithParam<SweepFlow> {};

TEST_P(CallSweepTest, EachCallFailingIsLoggedAndToldByTheExitCode) {
    const SweepFlow& flow = GetParam();
    {
        // The sweep's ground: without a planned failure the flow succeeds, so each failed step
        // below is the planned failure's.
        nk::sim::ScopedMachine machine;
        PreparePackageMachine(*machine);
        std::unique_ptr<CConsoleInstallerView> pView;
        EXPECT_EQ(RunInstallerOn(*machine, flow.args, {}, nullptr, pView), SETUP_EXIT_DONE);
        EXPECT_FALSE(SetupStepFailed());
    }
    for (const std::string& call : nk::sim::FailurePlan::FailableCalls()) {
        const auto listed = flow.notCalled.find(call);
        for (const uint32_t nTimes : {1u, kFromNowOn}) {
            SCOPED_TRACE(call + (nTimes == 1 ? ", its first call" : ", every call"));
            nk::sim::ScopedMachine machine;
            PreparePackageMachine(*machine);
            machine->failures.FailCall(call, kInjectedError, nTimes);
            std::unique_ptr<CConsoleInstallerView> pView;
            const int nExit = RunInstallerOn(*machine, flow.args, {}, nullptr, pView);
            if (listed != flow.notCalled.end()) {
                EXPECT_EQ(machine->failures.TakeMisses(),
                          std::vector<std::string>{plantest::NeverMadeMiss(call, nTimes)})
                    << call << " is listed as never made (" << listed->second << ")";
                continue;
            }
            // A call not listed must be made: the plan's miss fails the test when the machine ends.
            EXPECT_TRUE(pView->HasEnded());
            if (IsRetriedOnce(call, nTimes)) {
                EXPECT_EQ(nExit, SETUP_EXIT_DONE);
                continue;
            }
            EXPECT_TRUE(SetupStepFailed());
            EXPECT_NE(nExit, SETUP_EXIT_DONE);
        }
    }
    EXPECT_EQ(plantest::NotFailable(flow.notCalled), std::vector<std::string>());
}

INSTANTIATE_TEST_SUITE_P(
    Flows, CallSweepTest,
    ::testing::Values(SweepFlow{"SilentCom3",
                                {u"/si", u"COM3"},
                                With(kNeverCalled, {{"ShellExecuteW", "the hand-off to the uninstaller (/su) only"},
                                                    {"XcvDataW", "a network port only"}})},
                      SweepFlow{"SilentNetwork",
                                {u"/si", u"WLAN", u"192.168.0.50", u"9100"},
                                With(kNeverCalled, {{"EnumPortsW", "a network port is added, not looked up"},
                                                    {"ShellExecuteW", "the hand-off to the uninstaller (/su) only"}})},
                      SweepFlow{"SilentUninstallHandOff",
                                {u"/su"},
                                With(kNeverCalled, {{"ControlService", kHandedOver},
                                                    {"CreateProcessW", kHandedOver},
                                                    {"EnumDependentServicesW", kHandedOver},
                                                    {"EnumPortsW", kHandedOver},
                                                    {"GetPrinterDriverDirectoryW", kHandedOver},
                                                    {"OpenPrinterW", kHandedOver},
                                                    {"RegCreateKeyExW", kHandedOver},
                                                    {"RegOpenKeyExW", kHandedOver},
                                                    {"RegQueryValueExW", kHandedOver},
                                                    {"RegSetValueExW", kHandedOver},
                                                    {"SetupCopyOEMInfW", kHandedOver},
                                                    {"SetupDiEnumDeviceInfo", kHandedOver},
                                                    {"SetupDiGetClassDevsW", kHandedOver},
                                                    {"SetupDiGetDeviceRegistryPropertyW", kHandedOver},
                                                    {"SetupGetInfFileListW", kHandedOver},
                                                    {"StartServiceW", kHandedOver},
                                                    {"WinExec", kHandedOver},
                                                    {"XcvDataW", kHandedOver}})}),
    [](const ::testing::TestParamInfo<SweepFlow>& param) { return std::string(param.param.pszName); });

}  // namespace
