// The uninstaller's silent removal ("/su") of an installed package with each failable call
// failing in turn: its first call only, and every call from the first on. When the removal makes
// the call, it must not crash, must log a failure and must end with the exit code of a failed
// step; a call the removal does not make is skipped (the failure plan tells: the planned failure
// did not happen).
#include <gtest/gtest.h>

#include "consoleview.h"
#include "package_fixture.h"

namespace {

using namespace uninstalltest;

constexpr DWORD kInjectedError = 1234;  // ERROR_PORT_UNREACHABLE: met nowhere else in the removal

struct SweepCase {
    std::string call;
    uint32_t nTimes;
};

std::vector<SweepCase> AllCases() {
    std::vector<SweepCase> cases;
    for (const std::string& call : nk::sim::FailurePlan::FailableCalls())
        for (const uint32_t nTimes : {1u, 0xFFFFFFFFu}) cases.push_back({call, nTimes});
    return cases;
}

class RemovalCallSweepTest : public PackageTest, public ::testing::WithParamInterface<SweepCase> {};

TEST_P(RemovalCallSweepTest, FailingCallIsLoggedAndToldByTheExitCode) {
    InstallPackage();
    machine->failures.FailCall(GetParam().call, kInjectedError, GetParam().nTimes);
    CConsoleUninstallerView view({}, nullptr, false);
    CConsoleUninstallerHost host(view);
    CVTXPOS_UninstallerApp app(host);
    app.InitInstance({u"/su"});
    if (!machine->failures.TakeMisses().empty()) {  // the plan's miss is this case's finding
        GTEST_SKIP() << "the removal does not call " << GetParam().call;
    }
    EXPECT_TRUE(view.HasEnded());
    EXPECT_TRUE(SetupStepFailed());
    EXPECT_EQ(app.ExitInstance(), SETUP_EXIT_STEP_FAILED);
}

INSTANTIATE_TEST_SUITE_P(Calls, RemovalCallSweepTest, ::testing::ValuesIn(AllCases()),
                         [](const ::testing::TestParamInfo<SweepCase>& param) {
                             return param.param.call + (param.param.nTimes == 1 ? "_Once" : "_Always");
                         });

}  // namespace
