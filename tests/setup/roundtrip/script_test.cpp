// The programs' answer scripts (NRPK70_SCRIPT): CRLF line ends read like LF ones, and a script
// path that cannot be read as a file (a folder, a missing file) is refused with exit code 2 and
// nothing is installed.
#include <sys/wait.h>

#include <cstdlib>
#include <fstream>

#include "programs_fixture.h"

namespace {

using programstest::ProgramsTest;

TEST_F(ProgramsTest, ScriptWithCrLfLineEndsReadsLikeOneWithLf) {
    // The fixture ends each line with "\n"; a "\r" before it makes the file's line ends CRLF.
    const std::vector<std::string> script = {"select WLAN\r", "ip 10.0.0.7\r", "portnumber 9101\r", "next\r"};
    ASSERT_EQ(Run(programstest::kInstaller, {"/x"}, script, "crlf"), 0) << Output("crlf");
    const auto pMachine = Load();
    const nk::sim::Printer* pPrinter = pMachine->spooler.FindPrinter(u"VORTELA NRP-K70");
    ASSERT_NE(pPrinter, nullptr) << Output("crlf");
    EXPECT_EQ(pPrinter->portName, u"IP_10.0.0.7");
}

TEST_F(ProgramsTest, ScriptThatIsNoFileIsRefused) {
    const std::filesystem::path folder = workDir / "scripts";
    std::filesystem::create_directories(folder);
    struct Case {
        const char* pszName;
        const char* pszProgram;
        std::vector<std::string> args;
        std::filesystem::path script;
        std::string line;
    };
    const Case cases[] = {
        {"installer, folder", programstest::kInstaller, {"/x"}, folder,
         "NRPK70_Installer: cannot read the script " + folder.string()},
        {"uninstaller, folder", programstest::kUninstaller, {"/u"}, folder,
         "NRPK70_Uninstaller: cannot read the script " + folder.string()},
        {"installer, missing", programstest::kInstaller, {"/x"}, workDir / "missing.txt",
         "NRPK70_Installer: cannot read the script " + (workDir / "missing.txt").string()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pszName);
        std::string command = Command(c.pszProgram, c.args, {}, "refused");
        const std::string empty = "NRPK70_SCRIPT= ";
        command.replace(command.find(empty), empty.size(), "NRPK70_SCRIPT=" + c.script.string() + " ");
        const int nStatus = std::system((command + " < /dev/null").c_str());
        ASSERT_TRUE(WIFEXITED(nStatus));
        EXPECT_EQ(WEXITSTATUS(nStatus), 2);
        EXPECT_NE(Output("refused").find(c.line + "\n"), std::string::npos) << Output("refused");
        EXPECT_EQ(Load()->spooler.FindPrinter(u"VORTELA NRP-K70"), nullptr);
    }
}

}  // namespace
