// The simulated printer set-up tool: driver installation from the package INF, printers on
// ports, the existing driver reused, failures as exit codes.
#include <gtest/gtest.h>

#include <filesystem>

#include "nk/sim.h"

namespace {

namespace fs = std::filesystem;

class PrintUiTest : public ::testing::Test {
protected:
    nk::sim::ScopedMachine machine;
    void SetUp() override {
        fs::copy(NK_SETUP_PACKAGE_DIR, machine->HostPath(u"C:\\Pkg"), fs::copy_options::recursive);
        machine->SetCurrentDirectory(u"C:\\Pkg");
    }
    // Runs a command line as the installer does and answers the process's exit code.
    DWORD Run(const std::u16string& command) {
        STARTUPINFOW si{};
        si.cb = sizeof si;
        PROCESS_INFORMATION pi{};
        std::u16string cmd = command;
        EXPECT_TRUE(CreateProcessW(nullptr, cmd.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi));
        EXPECT_EQ(WaitForSingleObject(pi.hProcess, 120000), static_cast<DWORD>(WAIT_OBJECT_0));
        DWORD dwCode = 99;
        GetExitCodeProcess(pi.hProcess, &dwCode);
        CloseHandle(pi.hProcess);
        CloseHandle(pi.hThread);
        return dwCode;
    }
    bool Exists(const char16_t* pszWinPath) { return fs::exists(machine->HostPath(pszWinPath)); }
};

TEST_F(PrintUiTest, DriverOnlyFromTheInf) {
    EXPECT_EQ(Run(u"cmd /c RUNDLL32 printui.dll,PrintUIEntry /ia /m \"VORTELA NRP-K70\" /f .\\NRPK70.inf"), 0u);
    const nk::sim::PrinterDriver* pDriver = machine->printSystem.FindDriver(u"VORTELA NRP-K70");
    ASSERT_NE(pDriver, nullptr);
    EXPECT_EQ(pDriver->dataFile, u"NRPK70.GPD");
    EXPECT_EQ(pDriver->dependentFiles, std::vector<std::u16string>{u"NKUNI70.dll"});
    EXPECT_EQ(pDriver->monitorName, u"VTX Language Monitor NRP-K70");
    EXPECT_TRUE(Exists(u"C:\\Windows\\System32\\spool\\drivers\\x64\\3\\NKUNI70.dll"));
    EXPECT_TRUE(Exists(u"C:\\Windows\\System32\\NKMON70.dll"));
    EXPECT_TRUE(Exists(u"C:\\Windows\\System32\\spool\\prtprocs\\x64\\NKPRO70.dll"));
    EXPECT_NE(machine->registry.Find(u"HKEY_LOCAL_MACHINE\\SYSTEM\\CurrentControlSet\\Control\\Print\\Environments\\"
                                     u"Windows x64\\Drivers\\Version-3\\VORTELA NRP-K70"),
              nullptr);
    EXPECT_NE(machine->registry.Find(u"HKEY_LOCAL_MACHINE\\SYSTEM\\CurrentControlSet\\Control\\Print\\Monitors\\"
                                     u"VTX Language Monitor NRP-K70"),
              nullptr);
    EXPECT_TRUE(machine->spooler.PrinterNames().empty());
}

TEST_F(PrintUiTest, PrinterOnASerialPortAndASecondOneWithTheExistingDriver) {
    EXPECT_EQ(Run(u"cmd /c RUNDLL32 printui.dll,PrintUIEntry /if /b \"VORTELA NRP-K70\" /f .\\NRPK70.inf /r \"COM3:\" "
                  u"/m \"VORTELA NRP-K70\""),
              0u);
    nk::sim::Printer* pPrinter = machine->spooler.FindPrinter(u"VORTELA NRP-K70");
    ASSERT_NE(pPrinter, nullptr);
    EXPECT_EQ(pPrinter->portName, u"COM3:");
    EXPECT_EQ(pPrinter->driverName, u"VORTELA NRP-K70");
    EXPECT_EQ(pPrinter->printProcessor, u"VTX PRINT PROCESSOR NRP-K70");
    // The driver's files are gone from the package folder: with /u the tool does not need them.
    fs::remove(machine->HostPath(u"C:\\Pkg\\NRPK70.GPD"));
    EXPECT_EQ(Run(u"cmd /c RUNDLL32 printui.dll,PrintUIEntry /if /b \"VORTELA NRP-K70\" /f .\\NRPK70.inf /r \"COM4:\" "
                  u"/m \"VORTELA NRP-K70\" /u"),
              0u);
    ASSERT_NE(machine->spooler.FindPrinter(u"VORTELA NRP-K70 (Copy 1)"), nullptr);
    EXPECT_EQ(machine->spooler.FindPrinter(u"VORTELA NRP-K70 (Copy 1)")->portName, u"COM4:");
}

TEST_F(PrintUiTest, FailuresAreExitCodesAndChangeNothing) {
    // Unknown port: the driver is installed, no printer.
    EXPECT_EQ(Run(u"cmd /c RUNDLL32 printui.dll,PrintUIEntry /if /b \"P\" /f .\\NRPK70.inf /r \"COM9:\" "
                  u"/m \"VORTELA NRP-K70\""),
              4u);
    EXPECT_TRUE(machine->spooler.PrinterNames().empty());
    EXPECT_EQ(Run(u"cmd /c RUNDLL32 printui.dll,PrintUIEntry /ia /m \"OTHER MODEL\" /f .\\NRPK70.inf"), 2u);
    EXPECT_EQ(Run(u"cmd /c RUNDLL32 printui.dll,PrintUIEntry /ia /m \"VORTELA NRP-K70\" /f .\\Missing.inf"), 2u);
    EXPECT_EQ(Run(u"cmd /c RUNDLL32 printui.dll,PrintUIEntry /ia"), 1u);
    machine->printSystem.drivers.clear();
    fs::remove(machine->HostPath(u"C:\\Pkg\\NKUNI70.dll"));
    EXPECT_EQ(Run(u"cmd /c RUNDLL32 printui.dll,PrintUIEntry /ia /m \"VORTELA NRP-K70\" /f .\\NRPK70.inf"), 3u);
    EXPECT_EQ(machine->printSystem.FindDriver(u"VORTELA NRP-K70"), nullptr);
}

// While the "Spooler" service is stopped and cannot start, neither command installs a file, a
// driver or a printer; the tool leaves the service stopped. It once installed both.
TEST_F(PrintUiTest, StoppedSpoolerThatCannotStartGetsNothing) {
    machine->SetSpoolerService(false);
    machine->services.Find(u"Spooler")->bStartFails = true;
    struct Case {
        const char* name;
        const char16_t* command;
    };
    const Case cases[] = {
        {"driver only", u"cmd /c RUNDLL32 printui.dll,PrintUIEntry /ia /m \"VORTELA NRP-K70\" /f .\\NRPK70.inf"},
        {"printer", u"cmd /c RUNDLL32 printui.dll,PrintUIEntry /if /b \"VORTELA NRP-K70\" /f .\\NRPK70.inf /r \"COM3:\" "
                    u"/m \"VORTELA NRP-K70\""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Run(c.command), 6u);
        EXPECT_EQ(machine->printSystem.FindDriver(u"VORTELA NRP-K70"), nullptr);
        EXPECT_TRUE(machine->spooler.PrinterNames().empty());
        EXPECT_FALSE(Exists(u"C:\\Windows\\System32\\spool\\drivers\\x64\\3\\NKUNI70.dll"));
        EXPECT_FALSE(Exists(u"C:\\Windows\\System32\\NKMON70.dll"));
        EXPECT_FALSE(Exists(u"C:\\Windows\\System32\\spool\\prtprocs\\x64\\NKPRO70.dll"));
        EXPECT_FALSE(machine->spooler.IsRunning());
    }
}

// The tool runs as a program of its own: its folders are not the starting program's calls, so a
// folder failure the starting program planned is not used up by the tool.
TEST_F(PrintUiTest, TheToolDoesNotUseUpTheStartersPlan) {
    machine->failures.FailCall("CreateDirectoryW", ERROR_ACCESS_DENIED);
    EXPECT_EQ(Run(u"cmd /c RUNDLL32 printui.dll,PrintUIEntry /ia /m \"VORTELA NRP-K70\" /f .\\NRPK70.inf"), 0u);
    EXPECT_NE(machine->printSystem.FindDriver(u"VORTELA NRP-K70"), nullptr);
    SetLastError(0);
    EXPECT_FALSE(CreateDirectoryW(u"C:\\Package", nullptr));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
}

}  // namespace
