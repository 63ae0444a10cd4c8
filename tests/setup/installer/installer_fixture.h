// installer_fixture.h - a simulated machine with the sample package in C:\Package as the
// installer's folder and current folder, the installer selected, the clock frozen; the
// installer run through its application object on the console view with a script.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "consoleview.h"
#include "nk/sim.h"

// The sample package in C:\Package as the program's folder and current folder, the installer
// selected, the clock frozen.
void PreparePackageMachine(nk::sim::Machine& machine);
// Runs NRPK70_Installer on the machine with the arguments (after the program) and the script,
// on a new console view printing to pOut; answers the program's exit code.
int RunInstallerOn(nk::sim::Machine& machine, const std::vector<std::u16string>& args, std::vector<std::string> script,
                   std::ostream* pOut, std::unique_ptr<CConsoleInstallerView>& pView);

class InstallerTest : public ::testing::Test {
protected:
    nk::sim::ScopedMachine machine;
    std::unique_ptr<CConsoleInstallerView> pView;
    std::ostringstream printed;  // what the last run's console view printed

    void SetUp() override;
    // Runs NRPK70_Installer with the arguments (after the program) and the script; answers the
    // program's exit code.
    int Run(const std::vector<std::u16string>& args, std::vector<std::string> script = {});
    // The installer's log, messages without the time.
    std::vector<std::string> LogMessages();
    bool LogHas(const std::string& message);
    bool LogContains(const std::string& part);
    bool Exists(const char16_t* pszWinPath);
    void WriteConfig(const std::string& text);  // C:\Package\NRPK70_Config.VTX
    std::vector<std::u16string> Commands();      // WinExec and CreateProcess command lines
    const nk::sim::RegValue* Registration(const char16_t* pszValue);  // 64-bit view under WOW64
    void InstallDriverAndPrinter(const char16_t* pszPrinter, const char16_t* pszPort, const std::vector<DWORD>& version);
};
