// The round trip as a person runs it on this machine: two fresh machine folders laid out with
// nrpk70-machine, NRPK70_Installer "/si" and then NRPK70_Uninstaller "/su" run as processes on
// one of them, "nrpk70-machine show" and "restart" on it, and "nrpk70-machine diff" between the
// two. On a 64-bit Windows 10 (the default
// machine) for a USB and a network port, every difference it prints has its reason: the ones the
// removal steps leave by design (roundtrip::Explain names each) and the package folder that the
// installer runs from here.
#include <sstream>
#include <stdexcept>

#include "programs_fixture.h"
#include "roundtrip.h"

namespace {

using programstest::kInstaller;
using programstest::kUninstaller;
using programstest::ProgramsTest;

const char* const kMachineTool = NK_MACHINE_TOOL;

const roundtrip::WindowsVersion& Windows10x64() {
    for (const auto& windows : roundtrip::WindowsVersions())
        if (std::string(windows.pszId) == "10x64") return windows;
    throw std::logic_error("no 64-bit Windows 10 in the round trip's list");
}

std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        if (!line.empty()) lines.push_back(line);
    return lines;
}

class RoundTripProgramsTest : public ProgramsTest, public ::testing::WithParamInterface<const char*> {};

TEST_P(RoundTripProgramsTest, InstallThenSilentUninstallLeavesOnlyWhatIsMeantToStay) {
    const roundtrip::PortKind* pPort = nullptr;
    for (const auto& port : roundtrip::PortKinds())
        if (std::string(port.pszId) == GetParam()) pPort = &port;
    ASSERT_NE(pPort, nullptr);
    const std::string before = (workDir / "before").string();
    ASSERT_EQ(Run(kMachineTool, {"new", before}, {}, "new-before"), 0) << Output("new-before");
    ASSERT_EQ(Run(kMachineTool, {"new", machineDir.string()}, {}, "new-after"), 0) << Output("new-after");
    EXPECT_EQ(Run(kMachineTool, {"diff", before, machineDir.string()}, {}, "diff-fresh"), 0) << Output("diff-fresh");

    std::vector<std::string> args;
    for (const auto& arg : pPort->installerArgs) args.push_back(NkToUtf8(arg));
    ASSERT_EQ(Run(kInstaller, args, {}, "install"), 0) << Output("install");
    {
        auto pInstalled = Load();
        ASSERT_NE(pInstalled->printSystem.FindDriver(u"VORTELA NRP-K70"), nullptr) << Output("install");
        ASSERT_TRUE(pInstalled->registry.Find(
            u"HKEY_LOCAL_MACHINE\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\VORTELA_NRP-K70"));
    }
    ASSERT_EQ(Run(kUninstaller, {"/su"}, {}, "uninstall"), 0) << Output("uninstall");
    EXPECT_EQ(Load()->printSystem.FindDriver(u"VORTELA NRP-K70"), nullptr) << Output("uninstall");
    // The running uninstaller's file and its folder wait for the restart; the administrator sees
    // them, and the restart deletes them.
    ASSERT_EQ(Run(kMachineTool, {"show", machineDir.string()}, {}, "show"), 0) << Output("show");
    const std::string shown = Output("show");
    EXPECT_NE(shown.find("Pending restart: yes\n"
                         "  at the restart: delete C:\\Windows\\NRP-K70\\NRPK70_Uninstaller.exe\n"
                         "  at the restart: delete C:\\Windows\\NRP-K70\n"),
              std::string::npos)
        << shown;
    EXPECT_NE(shown.find("Printers:\n  none\nDrivers:\n  none\n"), std::string::npos) << shown;
    ASSERT_EQ(Run(kMachineTool, {"restart", machineDir.string()}, {}, "restart"), 0) << Output("restart");
    EXPECT_EQ(Output("restart"),
              "deleted C:\\Windows\\NRP-K70\\NRPK70_Uninstaller.exe\ndeleted C:\\Windows\\NRP-K70\nrestarted\n");
    ASSERT_EQ(Run(kMachineTool, {"show", machineDir.string()}, {}, "shown-after"), 0);
    EXPECT_NE(Output("shown-after").find("Pending restart: no\n"), std::string::npos) << Output("shown-after");

    EXPECT_EQ(Run(kMachineTool, {"diff", before, machineDir.string()}, {}, "diff"), 1) << Output("diff");
    // The package folder: NRPK70_Installer on this machine copies NRPK70_PACKAGE into the machine
    // as C:\Package, the folder it runs from; no step of the programs makes or removes it.
    std::vector<std::string> rest;
    bool bInstallerLog = false;
    for (const auto& line : Lines(Output("diff"))) {
        if (line.rfind("+ file C:\\Package\\", 0) == 0 || line.rfind("+ folder C:\\Package", 0) == 0) continue;
        bInstallerLog = bInstallerLog || line.rfind("+ file C:\\Temp\\NRP-K70_Installer.txt", 0) == 0;
        rest.push_back(line);
    }
    EXPECT_TRUE(bInstallerLog) << Output("diff");
    const roundtrip::WindowsVersion& windows = Windows10x64();
    auto pAfter = Load();
    for (const auto& d : roundtrip::Explain(rest, windows, *pPort, *pAfter))
        EXPECT_FALSE(d.reason.empty()) << "left behind: " << d.line;
}

INSTANTIATE_TEST_SUITE_P(Ports, RoundTripProgramsTest, ::testing::Values("usb", "network"),
                         [](const ::testing::TestParamInfo<const char*>& param) { return std::string(param.param); });

}  // namespace
