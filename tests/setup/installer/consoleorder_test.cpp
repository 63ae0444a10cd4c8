// What the installer's console view prints: every step once and in the order the steps were
// made, messages after the steps made before them, nothing while the window is hidden. The
// worker's pauses cost no real time here, so its steps come faster than the dialog thread
// handles their refreshes; each run is repeated on a fresh machine to meet the interleavings
// of the two threads (a refresh that read the step current when it was handled printed the
// last step several times and skipped earlier ones).
#include "installer_fixture.h"

namespace {

constexpr int kRuns = 40;

// A step line: the step text as the worker gives it, indented.
std::string Step(const std::string& text) { return "  " + text + "\n"; }

// The steps of a new installation on a serial port, up to the success notice.
std::string NewSerialInstallSteps() {
    return Step("Checking existing drivers...\r\n") + Step("Preparing for installation...\r\n") +
           Step("Installing printer...\r\n") + Step("Creates a new process \r\n") +
           Step("The new process is running...\r\n") +
           Step("Waiting until the process has finished processing ...\r\n") +
           Step("The driver has been successfully installed.");
}

struct OrderCase {
    const char* pszName;
    std::vector<std::u16string> args;
    std::vector<std::string> script;
    std::string expected;
};

class ConsoleOrderTest : public ::testing::TestWithParam<OrderCase> {};

TEST_P(ConsoleOrderTest, EveryStepOnceInOrderInEveryRun) {
    const OrderCase& c = GetParam();
    for (int nRun = 0; nRun < kRuns; ++nRun) {
        nk::sim::ScopedMachine machine;
        PreparePackageMachine(*machine);
        std::ostringstream printed;
        std::unique_ptr<CConsoleInstallerView> pView;
        EXPECT_EQ(RunInstallerOn(*machine, c.args, c.script, &printed, pView), SETUP_EXIT_DONE);
        ASSERT_EQ(printed.str(), c.expected) << "run " << nRun + 1;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Runs, ConsoleOrderTest,
    ::testing::Values(
        // Hidden: nothing is printed.
        OrderCase{"SilentCom3", {u"/si", u"COM3"}, {}, ""},
        // Shown without questions: the steps, then "Completed.".
        OrderCase{"DefaultCom3", {u"/di", u"COM3"}, {}, NewSerialInstallSteps() + Step("Completed.")},
        // Shown with questions: the port dialog, the steps, the restart question after the success
        // notice, then "Completed.".
        OrderCase{"InteractiveCom3",
                  {u"/x"},
                  {"select COM3", "next", "no"},
                  "Port Type\n" + NewSerialInstallSteps() +
                      "[message] Restarting your computer can take effect.\nPlease restart your computer.\n\n"
                      "[Yes] I want to restart my computer now.\n[No] I will restart my computer later.\n" +
                      Step("Completed.")}),
    [](const ::testing::TestParamInfo<OrderCase>& param) { return std::string(param.param.pszName); });

}  // namespace
