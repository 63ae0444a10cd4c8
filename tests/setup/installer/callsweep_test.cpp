// Every failable call of the installer's silent flows failing in turn, on a fresh machine each
// time: its first call only, and every call from the first on. A flow that makes the call must
// not crash, must log a failure and must end with an exit code that says a step failed (or one
// of the codes that tell why nothing was done); a call the flow does not make is left out (the
// failure plan tells: the planned failure did not happen).
#include <algorithm>

#include "common/setuplog.h"
#include "installer_fixture.h"

namespace {

constexpr DWORD kInjectedError = 1234;  // ERROR_PORT_UNREACHABLE: met nowhere else in these flows

// A call whose one failure the flow makes good by design: CreateDirectoryWithSA creates the
// folder again (the first folder is the log's own, before there is a log to write to).
bool IsRetriedOnce(const std::string& call, uint32_t nTimes) { return nTimes == 1 && call == "CreateDirectoryW"; }

struct SweepFlow {
    const char* pszName;
    std::vector<std::u16string> args;
    const char* pszCallMadeFirst;  // a call the flow surely makes: the sweep reached it
};

class CallSweepTest : public ::testing::TestWithParam<SweepFlow> {};

TEST_P(CallSweepTest, EachCallFailingIsLoggedAndToldByTheExitCode) {
    const SweepFlow& flow = GetParam();
    std::vector<std::string> made;
    for (const std::string& call : nk::sim::FailurePlan::FailableCalls()) {
        for (const uint32_t nTimes : {1u, 0xFFFFFFFFu}) {
            SCOPED_TRACE(call + (nTimes == 1 ? ", its first call" : ", every call"));
            nk::sim::ScopedMachine machine;
            PreparePackageMachine(*machine);
            machine->failures.FailCall(call, kInjectedError, nTimes);
            std::unique_ptr<CConsoleInstallerView> pView;
            const int nExit = RunInstallerOn(*machine, flow.args, {}, nullptr, pView);
            if (!machine->failures.TakeMisses().empty()) continue;  // the flow does not make this call
            made.push_back(call);
            EXPECT_TRUE(pView->HasEnded());
            if (IsRetriedOnce(call, nTimes)) {
                EXPECT_EQ(nExit, SETUP_EXIT_DONE);
                continue;
            }
            EXPECT_TRUE(SetupStepFailed());
            EXPECT_NE(nExit, SETUP_EXIT_DONE);
        }
    }
    EXPECT_NE(std::find(made.begin(), made.end(), flow.pszCallMadeFirst), made.end());
}

INSTANTIATE_TEST_SUITE_P(
    Flows, CallSweepTest,
    ::testing::Values(SweepFlow{"SilentCom3", {u"/si", u"COM3"}, "CreateProcessW"},
                      SweepFlow{"SilentNetwork", {u"/si", u"WLAN", u"192.168.0.50", u"9100"}, "XcvDataW"},
                      SweepFlow{"SilentUninstallHandOff", {u"/su"}, "ShellExecuteW"}),
    [](const ::testing::TestParamInfo<SweepFlow>& param) { return std::string(param.param.pszName); });

}  // namespace
