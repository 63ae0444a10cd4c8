// The installer's flow from its command line on the simulated machine: modes and switch
// spellings, PORTDLG, the system and version checks, the port dialog, the questions.
#include <filesystem>
#include <stdexcept>

#include "installer_fixture.h"

namespace {

bool HasPrinter(nk::sim::Machine& m) { return m.spooler.FindPrinter(u"VORTELA NRP-K70") != nullptr; }

TEST_F(InstallerTest, SilentSerialInstallOnAFreshMachine) {
    EXPECT_EQ(Run({u"/si", u"COM3"}), SETUP_EXIT_DONE);
    EXPECT_EQ(pView->Result(), kDialogOk);
    EXPECT_FALSE(pView->IsShown());
    EXPECT_FALSE(pView->WasPortDialogShown());
    EXPECT_TRUE(pView->Messages().empty());
    ASSERT_TRUE(HasPrinter(*machine));
    EXPECT_EQ(machine->spooler.FindPrinter(u"VORTELA NRP-K70")->portName, u"COM3:");
    EXPECT_NE(machine->printSystem.FindDriver(u"VORTELA NRP-K70"), nullptr);
    for (const char16_t* pszFile : {u"C:\\Windows\\NRP-K70\\NRPK70_Uninstaller.exe", u"C:\\Windows\\NRP-K70\\icon.ico",
                                    u"C:\\Windows\\NRP-K70\\PreviewBin\\Logo.bmp",
                                    // the 32-bit installer's System32 is SysWOW64 on the default 64-bit machine
                                    u"C:\\Windows\\SysWOW64\\NRPK70_Config.VTX", u"C:\\Windows\\inf\\oem0.inf"})
        EXPECT_TRUE(Exists(pszFile)) << NkToUtf8(pszFile);
    // The six values of the registration, in the 64-bit view (the default machine is WOW64).
    ASSERT_NE(Registration(u"DisplayVersion"), nullptr);
    EXPECT_NE(Registration(u"DisplayName"), nullptr);
    EXPECT_NE(Registration(u"DisplayIcon"), nullptr);
    EXPECT_NE(Registration(u"Publisher"), nullptr);
    EXPECT_NE(Registration(u"UninstallString"), nullptr);
    EXPECT_NE(Registration(u"InfFile"), nullptr);
    EXPECT_TRUE(LogHas("DisplayName : VORTELA NRP-K70 Windows Driver"));
    EXPECT_TRUE(LogHas("INF FILE NAME : C:\\Windows\\inf\\oem0.inf"));
    EXPECT_TRUE(machine->spooler.IsRunning());
    EXPECT_EQ(pView->StepText(), u"Completed.");
    EXPECT_EQ(pView->ProgressPosition(), 100);
    EXPECT_FALSE(pView->IsBusyLook());
    // Without messages shown nothing is asked and no restart happens.
    for (const auto& l : machine->Launches()) EXPECT_NE(l.kind, "ExitWindowsEx");
}

TEST_F(InstallerTest, SilentUninstallationHandsOverWhateverTheSpelling) {
    for (const char16_t* pszSwitch : {u"/SU", u"/su", u"/Super"}) {
        SCOPED_TRACE(NkToUtf8(pszSwitch));
        Run({pszSwitch});
        auto launches = machine->Launches();
        ASSERT_FALSE(launches.empty());
        EXPECT_EQ(launches.back().kind, "ShellExecute");
        EXPECT_EQ(launches.back().file, u"C:\\Package\\NRPK70_Uninstaller.exe");
        // The first argument in lower case.
        std::u16string lower(pszSwitch);
        for (auto& c : lower)
            if (c >= u'A' && c <= u'Z') c = static_cast<char16_t>(c - u'A' + u'a');
        EXPECT_EQ(launches.back().parameters, lower);
        EXPECT_EQ(launches.back().nShowCmd, SW_HIDE);
        EXPECT_FALSE(pView->IsShown());
        EXPECT_FALSE(HasPrinter(*machine));
    }
}

TEST_F(InstallerTest, PortDialogFalseInstallsHiddenOnTheFilesPort) {
    WriteConfig("[NRPK70]\r\nPORTDLG=FALSE\r\nPORT=COM4\r\n");
    Run({}, {"yes"});  // a question would take this answer
    EXPECT_FALSE(pView->WasPortDialogShown());
    EXPECT_FALSE(pView->IsShown());
    EXPECT_TRUE(pView->Messages().empty());
    ASSERT_TRUE(HasPrinter(*machine));
    EXPECT_EQ(machine->spooler.FindPrinter(u"VORTELA NRP-K70")->portName, u"COM4:");
    EXPECT_TRUE(LogHas("Installprinter : installation with the file"));
    EXPECT_TRUE(LogHas("Installprinter : chPortSelection = FALSE"));
}

TEST_F(InstallerTest, PortDialogShownForTrueTrueFalseAndMissing) {
    for (const char* pszConfig : {"[NRPK70]\r\nPORTDLG=TRUE\r\n", "[NRPK70]\r\nPORTDLG=TRUEFALSE\r\n", "[NRPK70]\r\n"}) {
        SCOPED_TRACE(pszConfig);
        WriteConfig(pszConfig);
        Run({}, {"close"});
        EXPECT_TRUE(pView->WasPortDialogShown());
        EXPECT_TRUE(pView->IsShown());
        ASSERT_EQ(pView->Messages().size(), 1u);
        EXPECT_EQ(NkToUtf8(pView->Messages()[0].strText), "The driver installation canceled.");
        EXPECT_TRUE(LogHas("Installprinter : The driver installation canceled."));
        EXPECT_FALSE(HasPrinter(*machine));
    }
}

TEST_F(InstallerTest, InteractiveInstallAsksAboutTheRestart) {
    Run({u"/x"}, {"select COM2", "next", "yes"});
    ASSERT_TRUE(HasPrinter(*machine));
    EXPECT_EQ(machine->spooler.FindPrinter(u"VORTELA NRP-K70")->portName, u"COM2:");
    auto messages = pView->Messages();
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].icon, MessageIcon::Question);
    EXPECT_EQ(NkToUtf8(messages[0].strText),
              "Restarting your computer can take effect.\nPlease restart your computer.\n\n[Yes] I want to restart my "
              "computer now.\n[No] I will restart my computer later.");
    bool bRestarted = false;
    for (const auto& l : machine->Launches()) bRestarted = bRestarted || l.kind == "ExitWindowsEx";
    EXPECT_TRUE(bRestarted);
    EXPECT_TRUE(LogHas("InstallUsingWin32APIs END"));
}

TEST_F(InstallerTest, DefaultInstallationShowsTheWindowButAsksNothing) {
    Run({u"/DI", u"USB"});
    EXPECT_TRUE(pView->IsShown());
    EXPECT_FALSE(pView->WasPortDialogShown());
    EXPECT_TRUE(pView->Messages().empty());
    // USB: the driver only, and the hardware rescanned even without messages.
    EXPECT_NE(machine->printSystem.FindDriver(u"VORTELA NRP-K70"), nullptr);
    EXPECT_FALSE(HasPrinter(*machine));
    EXPECT_EQ(machine->devices.nReenumerations, 1u);
}

TEST_F(InstallerTest, UsbWithMessagesAsksToTurnThePrinterOffAndOn) {
    Run({u"/x", u"USB"}, {"next", "ok"});
    auto messages = pView->Messages();
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(NkToUtf8(messages[0].strText), "Please turn-off the printer and then turn-on again.");
    EXPECT_EQ(machine->devices.nReenumerations, 1u);
}

TEST_F(InstallerTest, WindowsNt4IsRefusedAndWindows2000Accepted) {
    machine->os.dwMajor = 4;
    machine->os.dwMinor = 0;
    Run({u"/si", u"COM3"});
    ASSERT_EQ(pView->Messages().size(), 1u);
    EXPECT_EQ(NkToUtf8(pView->Messages()[0].strText), "THE DRIVER CAN NOT BE INSTALLED ON THIS OS.");
    EXPECT_FALSE(HasPrinter(*machine));
    // Only the dialog's start of the spooler (below XP always the command) ran.
    EXPECT_EQ(Commands(), std::vector<std::u16string>{u"net start spooler"});
    machine->os.dwMajor = 5;  // Windows 2000: the service manager is not used (below XP)
    machine->os.bWow64 = false;
    Run({u"/si", u"COM3"});
    EXPECT_TRUE(pView->Messages().empty());
    EXPECT_TRUE(HasPrinter(*machine));
    EXPECT_FALSE(LogHas("StopSpoolerService : START"));
}

struct VersionCase {
    const char* name;
    std::vector<DWORD> version;  // the printer's data; fewer than four: the rest missing
    bool bGoesOn;
};

TEST_F(InstallerTest, VersionOfTheInstalledDriver) {
    const VersionCase cases[] = {
        {"equal", {1, 0, 8, 0}, true},
        {"older", {1, 0, 7, 9}, false},
        {"newer", {1, 1, 0, 0}, false},
        {"ExtraVersion missing", {1, 0, 8}, false},
    };
    for (const VersionCase& c : cases) {
        SCOPED_TRACE(c.name);
        machine->printSystem.drivers.clear();
        for (const auto& name : machine->spooler.PrinterNames()) machine->spooler.RemovePrinter(name);
        InstallDriverAndPrinter(u"Kitchen", u"COM1:", c.version);
        const size_t nBefore = machine->Launches().size();
        Run({u"/si", u"COM3"});
        const auto launches = machine->Launches();
        const bool bConflict = !pView->Messages().empty();
        EXPECT_EQ(bConflict, !c.bGoesOn);
        if (bConflict) {
            EXPECT_EQ(NkToUtf8(pView->Messages()[0].strText),
                      "There is a different version driver in this system.\r\n\r\nThe installed driver have to be removed.");
            ASSERT_EQ(launches.size(), nBefore + 1);
            EXPECT_EQ(launches.back().file, u".\\NRPK70_Uninstaller.exe /u");
            EXPECT_EQ(launches.back().nShowCmd, SW_SHOW);
        } else {
            EXPECT_TRUE(LogHas("CheckDriverVersion : EQUAL_DRIVER"));
        }
    }
}

TEST_F(InstallerTest, DriverWithoutPrinterOrLeftoverProcessorIsAConflict) {
    InstallDriverAndPrinter(nullptr, nullptr, {});
    Run({u"/si", u"COM3"});
    EXPECT_EQ(pView->Messages().size(), 1u);
    machine->printSystem.drivers.clear();
    machine->printSystem.processors.push_back({u"VTX PRINT PROCESSOR NRP-K70", u"NKPRO70.dll"});
    Run({u"/si", u"COM3"});
    EXPECT_EQ(pView->Messages().size(), 1u);
    EXPECT_FALSE(HasPrinter(*machine));
}

TEST_F(InstallerTest, ChecksComeBeforeTheSilentUninstallHandOff) {
    InstallDriverAndPrinter(u"Kitchen", u"COM1:", {1, 0, 7, 0});
    Run({u"/su"});
    EXPECT_EQ(pView->Messages().size(), 1u);
    EXPECT_EQ(machine->Launches().back().kind, "WinExec");
    EXPECT_EQ(machine->Launches().back().file, u".\\NRPK70_Uninstaller.exe /u");
}

TEST_F(InstallerTest, PortDialogKeepsAPortNumberAboveTheCheck) {
    Run({u"/x", u"WLAN", u"10.0.0.9"}, {"portnumber 20000", "next", "ok", "portnumber 9100", "next"});
    auto messages = pView->Messages();
    ASSERT_GE(messages.size(), 1u);
    EXPECT_EQ(NkToUtf8(messages[0].strText), "Please enter an integer between 0 and 10000.");
    ASSERT_TRUE(HasPrinter(*machine));
    EXPECT_EQ(machine->spooler.FindPrinter(u"VORTELA NRP-K70")->portName, u"IP_10.0.0.9");
}

TEST_F(InstallerTest, SecondCopyBringsTheFirstForward) {
    class SecondHost : public IInstallerAppHost {
    public:
        std::vector<std::u16string> asked;
        LONG IncrementInstanceCounter() override { return 2; }
        bool ActivateWindow(const WCHAR* pszTitle) override {
            asked.push_back(pszTitle);
            return asked.size() == 2;  // "Installation Progress" is found
        }
        IInstallerView& View() override { throw std::logic_error("no dialog in a second copy"); }
        int RunModal(CVTXPOS_InstallerDlg&) override { throw std::logic_error("no dialog in a second copy"); }
    } host;
    CVTXPOS_InstallerApp app(host);
    EXPECT_FALSE(app.InitInstance({u"NRPK70_Installer.exe"}));
    EXPECT_EQ(host.asked, (std::vector<std::u16string>{u"Port Type", u"Installation Progress"}));
    EXPECT_EQ(app.ExitInstance(), SETUP_EXIT_ALREADY_RUNNING);
}

// Every way a run ends has its own exit code; the flow is the one the other tests check.
enum class Before { FreshMachine, WindowsNt4, OtherDriverVersion, SetupToolWillNotStart };

struct ExitCase {
    const char* pszName;
    Before before;
    std::vector<std::u16string> args;
    std::vector<std::string> script;
    int nExitCode;
};

class InstallerExitCodeTest : public InstallerTest, public ::testing::WithParamInterface<ExitCase> {};

TEST_P(InstallerExitCodeTest, SaysHowTheRunEnded) {
    switch (GetParam().before) {
        case Before::FreshMachine: break;
        case Before::WindowsNt4: machine->os.dwMajor = 4; break;
        case Before::OtherDriverVersion: InstallDriverAndPrinter(u"Kitchen", u"COM1:", {1, 0, 7, 0}); break;
        // The printer set-up tool cannot be started: the printer is never made.
        case Before::SetupToolWillNotStart:
            machine->failures.FailCall("CreateProcessW", ERROR_ACCESS_DENIED, 0xFFFFFFFF);
            break;
    }
    EXPECT_EQ(Run(GetParam().args, GetParam().script), GetParam().nExitCode);
}

INSTANTIATE_TEST_SUITE_P(
    Runs, InstallerExitCodeTest,
    ::testing::Values(
        ExitCase{"SilentSerial", Before::FreshMachine, {u"/si", u"COM3"}, {}, SETUP_EXIT_DONE},
        ExitCase{"Interactive", Before::FreshMachine, {u"/x"}, {"select USB", "next", "ok", "no"}, SETUP_EXIT_DONE},
        ExitCase{"WindowsNt4", Before::WindowsNt4, {u"/si", u"COM3"}, {"ok"}, SETUP_EXIT_REFUSED_SYSTEM},
        ExitCase{"PortDialogClosed", Before::FreshMachine, {u"/x"}, {"close", "ok"}, SETUP_EXIT_CANCELLED},
        ExitCase{"OtherDriverVersion", Before::OtherDriverVersion, {u"/si", u"COM3"}, {"ok"},
                 SETUP_EXIT_VERSION_CONFLICT},
        ExitCase{"SetupToolWillNotStart", Before::SetupToolWillNotStart, {u"/si", u"COM3"}, {}, SETUP_EXIT_STEP_FAILED},
        ExitCase{"NetworkPortRefused", Before::FreshMachine, {u"/si", u"WLAN", u"10.0.0.256", u"9100"}, {},
                 SETUP_EXIT_BAD_COMMAND_LINE}),
    [](const ::testing::TestParamInfo<ExitCase>& param) { return std::string(param.param.pszName); });

// Silent mode refuses what the port dialog refuses, with the dialog's own message, and installs
// nothing; values the dialog takes are installed as given.
struct PortArgsCase {
    const char* pszName;
    std::u16string ip, number;
    const char* pszRefusal;  // the framework's message; nullptr: installed
};

class SilentPortArgsTest : public InstallerTest, public ::testing::WithParamInterface<PortArgsCase> {};

TEST_P(SilentPortArgsTest, CheckedLikeThePortDialog) {
    const PortArgsCase& c = GetParam();
    const int nExit = Run({u"/si", u"WLAN", c.ip, c.number});
    if (c.pszRefusal) {
        EXPECT_EQ(nExit, SETUP_EXIT_BAD_COMMAND_LINE);
        EXPECT_TRUE(LogHas("Installprinter : the command line is refused : " + std::string(c.pszRefusal) +
                           " (IP address \"" + NkToUtf8(c.ip) + "\", port number \"" + NkToUtf8(c.number) + "\")"));
        EXPECT_FALSE(HasPrinter(*machine));
        EXPECT_FALSE(LogContains("AddEthernetPort"));
        for (const auto& port : machine->printSystem.ports) EXPECT_NE(NkToUtf8(port.name).rfind("IP_", 0), 0u);
        EXPECT_TRUE(pView->Messages().empty());
    } else {
        EXPECT_EQ(nExit, SETUP_EXIT_DONE);
        ASSERT_TRUE(HasPrinter(*machine));
        EXPECT_EQ(machine->spooler.FindPrinter(u"VORTELA NRP-K70")->portName, u"IP_" + c.ip);
        EXPECT_TRUE(LogHas("PORT NUMBER : " + NkToUtf8(c.number)));
    }
}

INSTANTIATE_TEST_SUITE_P(
    Args, SilentPortArgsTest,
    ::testing::Values(
        PortArgsCase{"BothOutOfRange", u"999.999.999.999", u"99999999999999", "Please enter an integer between 0 and 255."},
        PortArgsCase{"FieldAbove255", u"10.0.0.256", u"9100", "Please enter an integer between 0 and 255."},
        PortArgsCase{"FieldNotANumber", u"10.0.0.x", u"9100", "Please enter an integer between 0 and 255."},
        PortArgsCase{"FiveFields", u"10.0.0.1.5", u"9100", "Please enter an integer between 0 and 255."},
        PortArgsCase{"NumberBeyondInt", u"10.0.0.5", u"99999999999999", "Please enter an integer."},
        PortArgsCase{"NumberAbove10000", u"10.0.0.5", u"10001", "Please enter an integer between 0 and 10000."},
        PortArgsCase{"NumberNotAnInteger", u"10.0.0.5", u"91x", "Please enter an integer."},
        // What the dialog's address control cannot hold, whatever the start-up would make of it.
        PortArgsCase{"EmptyField", u"1..2.3", u"9100", "Please enter an integer between 0 and 255."},
        PortArgsCase{"EmptyAddress", u"", u"", "Please enter an integer between 0 and 255."},
        PortArgsCase{"BlankAddress", u"  ", u"9100", "Please enter an integer between 0 and 255."},
        PortArgsCase{"ThreeFields", u"192.168.1", u"9100", "Please enter an integer between 0 and 255."},
        PortArgsCase{"TrailingDot", u"10.0.0.5.", u"9100", "Please enter an integer between 0 and 255."},
        PortArgsCase{"FirstFieldAbove255", u"300.1.1.1", u"9100", "Please enter an integer between 0 and 255."},
        PortArgsCase{"FourDigitField", u"0010.0.0.5", u"9100", "Please enter an integer between 0 and 255."},
        PortArgsCase{"SignedField", u"+1.2.3.4", u"9100", "Please enter an integer between 0 and 255."},
        PortArgsCase{"Number10000", u"10.0.0.5", u"10000", nullptr},
        PortArgsCase{"Address255", u"255.255.255.255", u"9100", nullptr}),
    [](const ::testing::TestParamInfo<PortArgsCase>& param) { return std::string(param.param.pszName); });

// Without an address on the command line the configuration file's IP_ADDRESS is the network
// port's address: it passes the same check.
TEST_F(InstallerTest, SilentNetworkPortChecksTheConfiguredAddress) {
    struct Case {
        const char* pszName;
        const char* pszAddress;
        int nExit;
    };
    const Case cases[] = {
        {"five fields", "1.2.3.4.5", SETUP_EXIT_BAD_COMMAND_LINE},
        {"empty field", "1..2.3", SETUP_EXIT_BAD_COMMAND_LINE},
        {"taken", "10.0.0.9", SETUP_EXIT_DONE},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pszName);
        WriteConfig(std::string("[NRPK70]\r\nIP_ADDRESS=") + c.pszAddress + "\r\nPORT_NUMBER=9100\r\n");
        EXPECT_EQ(Run({u"/si", u"WLAN"}), c.nExit);
        EXPECT_EQ(HasPrinter(*machine), c.nExit == SETUP_EXIT_DONE);
        if (c.nExit == SETUP_EXIT_DONE)
            EXPECT_EQ(machine->spooler.FindPrinter(u"VORTELA NRP-K70")->portName, u"IP_10.0.0.9");
        else
            EXPECT_TRUE(LogContains("Installprinter : the command line is refused : Please enter an integer between 0 and 255."));
    }
}

}  // namespace

namespace {

// After the printer set-up tool the installer checks that its work exists; a port the machine
// does not have (the default machine has COM1 to COM4) leaves no printer, which is a failed step,
// not a success. The expected line is the installer's own text with the printer (the driver's
// name), the port and OpenPrinter's error for an unknown printer (1801). (A present port:
// SilentSerialInstallOnAFreshMachine.)
TEST_F(InstallerTest, MissingPortIsAFailedStepNotASuccess) {
    EXPECT_EQ(Run({u"/si", u"COM18"}), SETUP_EXIT_STEP_FAILED);
    EXPECT_FALSE(HasPrinter(*machine));
    EXPECT_FALSE(LogHas("The driver has been successfully installed."));
    EXPECT_TRUE(LogHas("InstallUsingCmdPrompt : the printer VORTELA NRP-K70 on the port COM18 was not created (1801)"));
    // What was installed stays registered for the uninstaller.
    EXPECT_NE(machine->printSystem.FindDriver(u"VORTELA NRP-K70"), nullptr);
    EXPECT_NE(Registration(u"UninstallString"), nullptr);
}

// While the "Spooler" service is stopped and cannot start, the printer set-up tool makes
// nothing and ends with 6 (passed on by "cmd /c"). The installer says so in one line, does not
// report success and ends with the failed-step code, on every kind of port (for USB the tool
// only installs the driver). The line is the installer's own text with the tool's code.
struct StoppedSpoolerCase {
    const char* pszName;
    std::vector<std::u16string> args;
};

class StoppedSpoolerTest : public InstallerTest, public ::testing::WithParamInterface<StoppedSpoolerCase> {};

TEST_P(StoppedSpoolerTest, SetupToolsExitCodeFailsTheStep) {
    machine->SetSpoolerService(false);
    machine->services.Find(u"Spooler")->bStartFails = true;
    EXPECT_EQ(Run(GetParam().args), SETUP_EXIT_STEP_FAILED);
    EXPECT_TRUE(LogHas("InstallUsingCmdPrompt : the printer set-up tool ended with exit code 6, the \"Spooler\" "
                       "service is not running"));
    EXPECT_FALSE(LogHas("The driver has been successfully installed."));
    // The one line says why: no second line about the missing printer or driver.
    EXPECT_FALSE(LogContains("was not created"));
    EXPECT_FALSE(LogContains("was not installed"));
    EXPECT_FALSE(HasPrinter(*machine));
    EXPECT_EQ(machine->printSystem.FindDriver(u"VORTELA NRP-K70"), nullptr);
}

INSTANTIATE_TEST_SUITE_P(Ports, StoppedSpoolerTest,
                         ::testing::Values(StoppedSpoolerCase{"Serial", {u"/si", u"COM3"}},
                                           StoppedSpoolerCase{"Usb", {u"/si", u"USB"}},
                                           StoppedSpoolerCase{"Network", {u"/si", u"WLAN", u"10.0.0.9", u"9100"}}),
                         [](const ::testing::TestParamInfo<StoppedSpoolerCase>& param) {
                             return std::string(param.param.pszName);
                         });

}  // namespace
