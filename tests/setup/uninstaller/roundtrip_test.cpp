// The round trip: on a fresh machine of each Windows (old and current, 32- and 64-bit) and for
// each port kind, the installer with "/si" and then the uninstaller with "/su" leave the machine
// as it was, except the differences the round trip leaves by design (roundtrip.cpp names each
// with its reason). The other flows on each of those machines: the port dialog, a repeated
// installation, the uninstaller's window. And a driver with a printer the user keeps stays with
// its package.
#include <gtest/gtest.h>

#include <filesystem>

#include "common/exitcode.h"
#include "nk/sim.h"
#include "roundtrip.h"

namespace {

const char16_t* const kRegistration =
    u"HKEY_LOCAL_MACHINE\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\VORTELA_NRP-K70";
// Where the 32-bit view would have put it on a 64-bit machine.
const char16_t* const kRegistrationIn32BitView =
    u"HKEY_LOCAL_MACHINE\\SOFTWARE\\WOW6432Node\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\VORTELA_NRP-K70";

// The package version 1.0.8.0 in the printer's data, as the driver's user-interface plug-in
// writes it; a later installation compares it with its own.
void WritePackageVersion(nk::sim::Printer& printer) {
    const std::pair<const char16_t*, BYTE> versions[] = {
        {u"MajorVersion", 1}, {u"MinorVersion", 0}, {u"BuildVersion", 8}, {u"ExtraVersion", 0}};
    for (const auto& [pszName, byValue] : versions)
        printer.SetData(u"PrinterDriverData\\Properties", pszName, REG_DWORD, {byValue, 0, 0, 0});
}

std::string Name(const roundtrip::WindowsVersion& windows) {
    std::string name = windows.pszId;
    for (char& ch : name)
        if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
    return name;
}

struct Case {
    const roundtrip::WindowsVersion* pWindows;
    const roundtrip::PortKind* pPort;
};

std::vector<Case> AllCases() {
    std::vector<Case> cases;
    for (const auto& windows : roundtrip::WindowsVersions())
        for (const auto& port : roundtrip::PortKinds()) cases.push_back({&windows, &port});
    return cases;
}

class RoundTripTest : public ::testing::TestWithParam<Case> {
protected:
    void SetUp() override {
        for (nk::sim::Machine* p : {&*before, &*after}) {
            p->clock.Freeze(true);
            p->clock.SetLocal(SYSTEMTIME{2024, 3, 2, 12, 14, 15, 30, 0});
        }
    }
    nk::sim::ScopedMachine before;
    nk::sim::ScopedMachine after;  // current from here on
};

TEST_P(RoundTripTest, InstallThenSilentUninstallLeavesOnlyWhatIsMeantToStay) {
    const Case& c = GetParam();
    ASSERT_TRUE(roundtrip::PrepareMachine(*before, *c.pWindows, NK_SETUP_PACKAGE_DIR));
    ASSERT_TRUE(roundtrip::PrepareMachine(*after, *c.pWindows, NK_SETUP_PACKAGE_DIR));

    ASSERT_EQ(roundtrip::RunInstaller(*after, c.pPort->installerArgs), SETUP_EXIT_DONE);
    // The installation took place: the driver, its registration (in the 64-bit view, the one
    // the programs reach every machine key in) and the utilities.
    ASSERT_NE(after->printSystem.FindDriver(u"VORTELA NRP-K70"), nullptr);
    ASSERT_TRUE(after->registry.Find(kRegistration));
    EXPECT_FALSE(after->registry.Find(kRegistrationIn32BitView));
    ASSERT_FALSE(nk::sim::DiffMachines(*before, *after).empty());

    EXPECT_EQ(roundtrip::RunUninstaller(*after, {u"/su"}, {}), SETUP_EXIT_DONE);
    // The running uninstaller's file, and then its folder, wait for the restart.
    const auto pending = after->PendingRenames();
    ASSERT_EQ(pending.size(), 2u);
    EXPECT_EQ(pending[0].source, u"C:\\Windows\\NRP-K70\\NRPK70_Uninstaller.exe");
    EXPECT_EQ(pending[1].source, u"C:\\Windows\\NRP-K70");
    for (const auto& rename : pending) EXPECT_EQ(rename.target, u"");
    const std::vector<std::string> restarted = after->Restart();
    EXPECT_EQ(restarted, (std::vector<std::string>{"deleted C:\\Windows\\NRP-K70\\NRPK70_Uninstaller.exe",
                                                   "deleted C:\\Windows\\NRP-K70"}));
    EXPECT_TRUE(after->PendingRenames().empty());
    for (const auto& d : roundtrip::Explain(nk::sim::DiffMachines(*before, *after), *c.pWindows, *c.pPort, *after))
        EXPECT_FALSE(d.reason.empty()) << "left behind: " << d.line;
}

INSTANTIATE_TEST_SUITE_P(Combinations, RoundTripTest, ::testing::ValuesIn(AllCases()),
                         [](const ::testing::TestParamInfo<Case>& param) {
                             return Name(*param.param.pWindows) + "_" + param.param.pPort->pszId;
                         });

// On a fresh machine of each Windows: the installer through its port dialog (COM2, no restart);
// a repeated installation of a network printer, which finds the installed driver (the set-up
// tool with " /u", the utilities folder kept) and adds its printer; a repeated USB installation,
// which has nothing to install; then the uninstaller's window removing both printers and the
// driver. Every run ends with 0.
class EveryWindowsTest : public ::testing::TestWithParam<roundtrip::WindowsVersion> {
protected:
    nk::sim::ScopedMachine machine;
    // The command lines of the processes the programs started.
    std::vector<std::u16string> CreatedProcesses() {
        std::vector<std::u16string> commands;
        for (const auto& l : machine->Launches())
            if (l.kind == "CreateProcess") commands.push_back(l.parameters);
        return commands;
    }
};

TEST_P(EveryWindowsTest, PortDialogRepeatedInstallationsAndTheUninstallersWindow) {
    machine->clock.Freeze(true);
    ASSERT_TRUE(roundtrip::PrepareMachine(*machine, GetParam(), NK_SETUP_PACKAGE_DIR));
    ASSERT_EQ(roundtrip::RunInstaller(*machine, {u"/x"}, {"select COM2", "next", "no"}), SETUP_EXIT_DONE);
    nk::sim::Printer* pFirst = machine->spooler.FindPrinter(u"VORTELA NRP-K70");
    ASSERT_NE(pFirst, nullptr);
    EXPECT_EQ(pFirst->portName, u"COM2:");
    ASSERT_NE(machine->printSystem.FindDriver(u"VORTELA NRP-K70"), nullptr);
    EXPECT_TRUE(machine->registry.Find(kRegistration));
    EXPECT_FALSE(machine->registry.Find(kRegistrationIn32BitView));
    WritePackageVersion(*pFirst);

    const size_t nToolRuns = CreatedProcesses().size();
    ASSERT_EQ(roundtrip::RunInstaller(*machine, {u"/si", u"WLAN", u"192.168.0.50", u"9100"}), SETUP_EXIT_DONE);
    const auto commands = CreatedProcesses();
    ASSERT_EQ(commands.size(), nToolRuns + 1);
    EXPECT_TRUE(commands.back().size() > 3 && commands.back().compare(commands.back().size() - 3, 3, u" /u") == 0)
        << NkToUtf8(commands.back());
    EXPECT_TRUE(std::filesystem::is_regular_file(machine->HostPath(u"C:\\Windows\\NRP-K70\\NRPK70_Uninstaller.exe")));
    ASSERT_EQ(machine->spooler.PrinterNames().size(), 2u);
    EXPECT_EQ(machine->spooler.FindPrinter(machine->spooler.PrinterNames().back())->portName, u"IP_192.168.0.50");

    ASSERT_EQ(roundtrip::RunInstaller(*machine, {u"/si", u"USB"}), SETUP_EXIT_DONE);
    EXPECT_EQ(CreatedProcesses().size(), nToolRuns + 1);
    EXPECT_EQ(machine->spooler.PrinterNames().size(), 2u);

    EXPECT_EQ(roundtrip::RunUninstaller(*machine, {}, {"uninstall", "no"}), SETUP_EXIT_DONE);
    EXPECT_TRUE(machine->spooler.PrinterNames().empty());
    EXPECT_EQ(machine->printSystem.FindDriver(u"VORTELA NRP-K70"), nullptr);
    EXPECT_FALSE(machine->registry.Find(kRegistration));
}

INSTANTIATE_TEST_SUITE_P(Windows, EveryWindowsTest, ::testing::ValuesIn(roundtrip::WindowsVersions()),
                         [](const ::testing::TestParamInfo<roundtrip::WindowsVersion>& param) {
                             return Name(param.param);
                         });

TEST(RoundTripPartialTest, UncheckedSecondPrinterKeepsDriverPackageAndRegistration) {
    for (const auto& windows : {roundtrip::WindowsVersions().front(), roundtrip::WindowsVersions().back()}) {
        SCOPED_TRACE(windows.pszName);
        nk::sim::ScopedMachine machine;
        machine->clock.Freeze(true);
        ASSERT_TRUE(roundtrip::PrepareMachine(*machine, windows, NK_SETUP_PACKAGE_DIR));
        roundtrip::RunInstaller(*machine, {u"/si", u"COM3"});
        nk::sim::Printer* pFirst = machine->spooler.FindPrinter(u"VORTELA NRP-K70");
        ASSERT_NE(pFirst, nullptr);
        WritePackageVersion(*pFirst);
        roundtrip::RunInstaller(*machine, {u"/si", u"WLAN", u"192.168.0.50", u"9100"});
        ASSERT_EQ(machine->spooler.PrinterNames().size(), 2u);
        const std::u16string kept = machine->spooler.PrinterNames().back();

        roundtrip::RunUninstaller(*machine, {}, {"uncheck " + NkToUtf8(kept), "uninstall"});
        EXPECT_EQ(machine->spooler.PrinterNames(), std::vector<std::u16string>{kept});
        EXPECT_NE(machine->printSystem.FindDriver(u"VORTELA NRP-K70"), nullptr);
        EXPECT_TRUE(machine->registry.Find(kRegistration));
        EXPECT_NE(GetFileAttributesW(u"C:\\Windows\\NRP-K70\\NRPK70_Uninstaller.exe"), INVALID_FILE_ATTRIBUTES);
        // The monitor's file in the real system folder (the set-up tool is a native process).
        EXPECT_TRUE(std::filesystem::exists(machine->HostPath(u"C:\\Windows\\System32\\NKMON70.dll")));
    }
}

// Install, uninstall (its own file and the utilities folder wait for the restart), install again,
// restart: the second installation cancels the waiting deletions of what it puts in the folder,
// so the new uninstaller survives and the registration names a program that is there.
TEST(RoundTripReinstallTest, InstallingBeforeTheRestartKeepsTheNewUninstaller) {
    for (const auto& windows : roundtrip::WindowsVersions()) {
        SCOPED_TRACE(windows.pszName);
        nk::sim::ScopedMachine machine;
        machine->clock.Freeze(true);
        ASSERT_TRUE(roundtrip::PrepareMachine(*machine, windows, NK_SETUP_PACKAGE_DIR));
        roundtrip::RunInstaller(*machine, {u"/si", u"COM3"});
        roundtrip::RunUninstaller(*machine, {u"/su"}, {});
        ASSERT_EQ(machine->PendingRenames().size(), 2u);
        roundtrip::RunInstaller(*machine, {u"/si", u"COM3"});
        EXPECT_TRUE(machine->PendingRenames().empty());
        EXPECT_TRUE(machine->Restart().empty());
        const std::u16string uninstaller = u"C:\\Windows\\NRP-K70\\NRPK70_Uninstaller.exe";
        EXPECT_TRUE(std::filesystem::is_regular_file(machine->HostPath(uninstaller)));
        const nk::sim::RegValue* pCommand = machine->registry.FindValue(kRegistration, u"UninstallString");
        ASSERT_NE(pCommand, nullptr);
        std::u16string command;
        for (size_t i = 0; i + 1 < pCommand->data.size(); i += 2)
            if (char16_t c = static_cast<char16_t>(pCommand->data[i] | (pCommand->data[i + 1] << 8))) command.push_back(c);
        EXPECT_EQ(command, uninstaller);
    }
}

}  // namespace
