// programs_fixture.h - runs NRPK70_Installer and NRPK70_Uninstaller as processes on one machine
// folder (NRPK70_MACHINE), with the sample package (NRPK70_PACKAGE) and a script (NRPK70_SCRIPT).
//
//   ProgramsTest: machineDir (a fresh, empty machine folder), Run(program, args, script) waits for
//   the program and answers its exit code; Start(...) leaves it running with its standard input
//   as a pipe (Send, Finish). Output() is what a run printed.
//   Join() makes this test process a program of the same machine (a Machine on machineDir,
//   current), so that it sees the programs' windows; Load() reads the saved machine.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "nk/sim.h"

namespace programstest {

extern const char* const kInstaller;
extern const char* const kUninstaller;

class ProgramsTest : public ::testing::Test {
protected:
    ProgramsTest();
    ~ProgramsTest() override;

    // The command line that runs the program on the machine folder, its output to outputName.
    std::string Command(const char* pszProgram, const std::vector<std::string>& args,
                        const std::vector<std::string>& script, const std::string& outputName);
    int Run(const char* pszProgram, const std::vector<std::string>& args,
            const std::vector<std::string>& script = {}, const std::string& outputName = "run");
    void Start(const char* pszProgram, const std::vector<std::string>& args, const std::string& outputName,
               const std::vector<std::string>& script = {});
    void Send(const std::string& line);
    // Closes the running program's input and waits for it; answers its exit code.
    int Finish();
    std::string Output(const std::string& outputName);

    nk::sim::Machine& Join();
    // The machine as the programs saved it (a new object each call).
    std::unique_ptr<nk::sim::Machine> Load();

    std::filesystem::path workDir;     // outputs and scripts
    std::filesystem::path machineDir;  // NRPK70_MACHINE
    std::filesystem::path packageDir = NK_SETUP_PACKAGE_DIR;  // NRPK70_PACKAGE

private:
    FILE* m_pRunning = nullptr;
    std::unique_ptr<nk::sim::Machine> m_pJoined;
    int m_nScripts = 0;
};

}  // namespace programstest
