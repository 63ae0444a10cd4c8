// The installation steps through the installer's flow: ports, repeated installations, the INF
// in the store, 64-bit files before Vista, and the failures that do not stop it.
#include "installer_fixture.h"

namespace {

// Looks the printer up by name in the simulated spooler; the default is the driver's name, which
// the first printer of a run also gets.
bool HasPrinter(nk::sim::Machine& m, const char16_t* pszName = u"VORTELA NRP-K70") {
    return m.spooler.FindPrinter(pszName) != nullptr;
}

// A printer on the driver with the package's version in its data, as the driver package's
// other components leave it (nothing in the setup programs writes these values).
void AddVersionedPrinter(nk::sim::Machine& m, const char16_t* pszName, const char16_t* pszPort) {
    nk::sim::Printer& p = m.spooler.AddPrinter(pszName);
    p.portName = pszPort;
    // The four values are each stored as a little-endian REG_DWORD, 1, 0, 8 and 0, so only the low
    // byte is set; the second-run tests rely on a printer carrying them.
    const char16_t* const names[] = {u"MajorVersion", u"MinorVersion", u"BuildVersion", u"ExtraVersion"};
    const BYTE version[] = {1, 0, 8, 0};
    for (int i = 0; i < 4; ++i) p.SetData(u"PrinterDriverData\\Properties", names[i], REG_DWORD, {version[i], 0, 0, 0});
}

TEST_F(InstallerTest, SerialPortWithoutItsPortRestartsTheSpoolerFirst) {
    Run({u"/si", u"COM5"});
    EXPECT_TRUE(LogHas("InstallUsingCmdPrompt : strPort = COM5"));
    EXPECT_TRUE(LogHas("RestartSpooler : START (nOSVersion = 2016)"));
    const auto commands = Commands();
    ASSERT_FALSE(commands.empty());
    // The serial port goes to printui as "COM5:", with a colon added to the name from the
    // arguments.
    EXPECT_EQ(commands[0],
              u"cmd /c RUNDLL32 printui.dll,PrintUIEntry /if /b \"VORTELA NRP-K70\" /f .\\NRPK70.inf /r \"COM5:\" /m "
              u"\"VORTELA NRP-K70\"");
    // The tool finds no COM5 port and makes no printer; the installation still completes.
    EXPECT_FALSE(HasPrinter(*machine));
    EXPECT_NE(Registration(u"UninstallString"), nullptr);
}

TEST_F(InstallerTest, NetworkInstallNamesThePortAfterTheAddress) {
    Run({u"/si", u"WLAN", u"192.168.0.50", u"9100"});
    ASSERT_TRUE(HasPrinter(*machine));
    // The network port is named "IP_" plus the address; the port number 9100 is not part of the
    // name.
    EXPECT_EQ(machine->spooler.FindPrinter(u"VORTELA NRP-K70")->portName, u"IP_192.168.0.50");
    EXPECT_TRUE(LogHas("COMMAND LINE : cmd /c RUNDLL32 printui.dll,PrintUIEntry /if /b \"VORTELA NRP-K70\" /f "
                       ".\\NRPK70.inf /r \"IP_192.168.0.50\" /m \"VORTELA NRP-K70\"\r\n"));
}

TEST_F(InstallerTest, SecondRunOnUsbStartsNothingAndRegistersNothing) {
    Run({u"/si", u"USB"});
    ASSERT_NE(machine->printSystem.FindDriver(u"VORTELA NRP-K70"), nullptr);
    // The registration is removed after this so that its absence after the second run shows that
    // run wrote nothing.
    AddVersionedPrinter(*machine, u"VORTELA NRP-K70", u"USB001");  // the printer plugged in
    machine->registry.Delete(u"HKEY_LOCAL_MACHINE\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\VORTELA_NRP-K70",
                             true);
    const size_t nCommands = Commands().size();
    Run({u"/si", u"USB"});
    const auto commands = Commands();
    // Exactly one command is added, so the second run starts no printui call.
    ASSERT_EQ(commands.size(), nCommands + 1);  // only the final "net start spooler"
    EXPECT_EQ(commands.back(), u"net start spooler");
    EXPECT_EQ(Registration(u"DisplayName"), nullptr);
    EXPECT_EQ(pView->StepText(), u"Completed.");
}

TEST_F(InstallerTest, SecondRunOnASerialPortUsesTheExistingDriver) {
    Run({u"/si", u"COM3"});
    AddVersionedPrinter(*machine, u"VORTELA NRP-K70", u"COM3:");
    Run({u"/si", u"COM4"});
    const auto commands = Commands();
    bool bUse = false;
    // A printui command ending in /u installs the printer with the driver already present instead
    // of loading it from the INF.
    for (const auto& c : commands) bUse = bUse || c.ends_with(u"/m \"VORTELA NRP-K70\" /u");
    EXPECT_TRUE(bUse);
    EXPECT_FALSE(LogContains("DIR PATH TO CREATE"));  // the log of the second run
    // The driver's name is already taken by the first printer, so the new one gets the " (Copy 1)"
    // suffix on port COM4.
    EXPECT_TRUE(HasPrinter(*machine, u"VORTELA NRP-K70 (Copy 1)"));
    EXPECT_EQ(machine->spooler.FindPrinter(u"VORTELA NRP-K70 (Copy 1)")->portName, u"COM4:");
}

TEST_F(InstallerTest, InfAlreadyInTheStoreIsNotCopied) {
    // Copies the package INF into the store as oem7.inf, so the run finds that name and never
    // creates oem0.inf.
    nk::sim::WriteHostFile(machine->HostPath(u"C:\\Windows\\inf\\oem7.inf"),
                           nk::sim::ReadHostFile(machine->HostPath(u"C:\\Package\\NRPK70.inf")));
    Run({u"/si", u"COM3"});
    EXPECT_TRUE(LogHas("OEM FILE NAME : oem7.inf"));
    EXPECT_FALSE(Exists(u"C:\\Windows\\inf\\oem0.inf"));
    ASSERT_NE(Registration(u"InfFile"), nullptr);
    EXPECT_TRUE(LogHas("INF FILE NAME : NRPK70.inf"));
}

TEST_F(InstallerTest, SixtyFourBitXpGetsTheSixtyFourBitFiles) {
    // Windows 5.2 running under WOW64 stands for 64-bit XP; the log must show the Driver64 folder
    // as the source.
    machine->os.dwMajor = 5;
    machine->os.dwMinor = 2;
    machine->os.bWow64 = true;
    Run({u"/si", u"COM3"});
    EXPECT_EQ(nk::sim::ReadHostFile(machine->HostPath(u"C:\\Package\\Driver32\\NRPK70.dll")),
              nk::sim::ReadHostFile(machine->HostPath(u"C:\\Package\\Driver64\\NRPK70.dll")));
    EXPECT_TRUE(LogHas("FILE SRC : C:\\Package\\Driver64\\NRPK70.dll"));
}

TEST_F(InstallerTest, FailedProcessStartStillCompletes) {
    // ERROR_FILE_NOT_FOUND appears as "(2)" in the log line; in silent mode the failure shows no
    // box, registration still happens and the result stays OK.
    machine->failures.FailCall("CreateProcessW", ERROR_FILE_NOT_FOUND);
    Run({u"/si", u"COM3"});
    EXPECT_TRUE(LogHas("CreateProcess failed. (2)"));
    EXPECT_TRUE(pView->Messages().empty());  // silent: no box
    EXPECT_NE(Registration(u"DisplayVersion"), nullptr);
    EXPECT_EQ(pView->Result(), kDialogOk);
}

TEST_F(InstallerTest, InfCopyErrorIsShownInEveryMode) {
    // Unlike a failed process start, an INF copy failure shows one error box even under /si, with
    // code 5 and the system's message text.
    machine->failures.FailCall("SetupCopyOEMInfW", ERROR_ACCESS_DENIED);
    Run({u"/si", u"COM3"});
    ASSERT_EQ(pView->Messages().size(), 1u);
    EXPECT_EQ(NkToUtf8(pView->Messages()[0].strText), "AddPrinterDriver Error,  ERR CODE: 5\r\nAccess is denied.\r\n");
    EXPECT_EQ(pView->Messages()[0].icon, MessageIcon::Error);
    EXPECT_TRUE(LogHas("INF FILE NAME : NRPK70.inf"));
}

}  // namespace
