// The machine of a program started from the command line (see ProgramMachine in nk/sim.h).
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <iostream>
#include <string>
#include <vector>

#include "nk/sim.h"
#include "process/commands.h"

extern char** environ;

namespace nk::sim {

namespace {

namespace fs = std::filesystem;

// This host's uninstaller: beside the running program, or in the build tree's folder of it.
fs::path HostUninstaller() {
    std::error_code ec;
    const fs::path self = fs::read_symlink("/proc/self/exe", ec).parent_path();
    const fs::path candidates[] = {self / "NRPK70_Uninstaller", self.parent_path() / "uninstaller/NRPK70_Uninstaller"};
    for (const auto& candidate : candidates)
        if (fs::is_regular_file(candidate, ec)) return candidate;
    return fs::path();
}

// Runs the handed-over program as a process on the machine folder and waits for it; answers its
// exit code, or 2 when it cannot be run.
int RunHandOff(const char* pszStarter, const fs::path& machineDir, const nk::plat::HandOff& handOff) {
    const fs::path program = HostUninstaller();
    if (program.empty()) {
        std::cerr << pszStarter << ": cannot run " << NkToUtf8(handOff.program) << ": no such program beside "
                  << pszStarter << std::endl;
        return 2;
    }
    std::vector<std::string> args{program.string()};
    for (const auto& arg : nk::plat::SplitCommandLine(handOff.arguments)) args.push_back(NkToUtf8(arg));
    // The same machine and terminal; its own program file and folder; no script of the starter.
    std::vector<std::string> env;
    for (char** p = environ; *p; ++p) {
        const std::string entry = *p;
        if (entry.rfind("NRPK70_MACHINE=", 0) && entry.rfind("NRPK70_SCRIPT=", 0) && entry.rfind("NRPK70_PROGRAM=", 0) &&
            entry.rfind("NRPK70_DIRECTORY=", 0))
            env.push_back(entry);
    }
    env.push_back("NRPK70_MACHINE=" + machineDir.string());
    env.push_back("NRPK70_PROGRAM=" + NkToUtf8(handOff.program));
    env.push_back("NRPK70_DIRECTORY=" + NkToUtf8(handOff.directory));
    std::vector<char*> argv, envp;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    for (auto& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    pid_t pid = 0;
    if (posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), envp.data()) != 0) {
        std::cerr << pszStarter << ": cannot start " << program << std::endl;
        return 2;
    }
    int nStatus = 0;
    while (waitpid(pid, &nStatus, 0) < 0) {
    }
    return WIFEXITED(nStatus) ? WEXITSTATUS(nStatus) : 2;
}

}  // namespace

ProgramMachine::ProgramMachine(const char* pszProgram) : m_pszProgram(pszProgram) {
    const char* pszFolder = std::getenv("NRPK70_MACHINE");
    m_bKept = pszFolder && *pszFolder;
    // A folder that is no machine folder is not touched (Open refuses it).
    if (m_bKept && !IsMachineFolder(pszFolder, &m_strRefusal)) return;
    m_pMachine = m_bKept ? std::make_unique<ScopedMachine>(pszFolder) : std::make_unique<ScopedMachine>();
}

bool ProgramMachine::Open() {
    if (!m_pMachine) {
        std::cerr << m_pszProgram << ": NRPK70_MACHINE=" << m_strRefusal << std::endl;
        return false;
    }
    if (!m_bKept) {
        std::cerr << "NRPK70_MACHINE is not set: a fresh machine is used and thrown away." << std::endl;
        return true;
    }
    std::string error;
    if ((*m_pMachine)->ShareWithOtherPrograms(&error)) {
        m_nLaunchesAtOpen = (*m_pMachine)->Launches().size();
        return true;
    }
    std::cerr << m_pszProgram << ": cannot load the machine: " << error << std::endl;
    return false;
}

int ProgramMachine::Close(int nResult) {
    Machine& machine = **m_pMachine;
    std::vector<nk::plat::HandOff> handOffs;
    const auto launches = machine.Launches();
    for (size_t i = m_nLaunchesAtOpen; i < launches.size(); ++i) {
        nk::plat::HandOff handOff;
        if (nk::plat::HandOffOf(launches[i], machine.CurrentDirectory(), &handOff)) handOffs.push_back(handOff);
    }
    // A machine thrown away afterwards is saved too when a program is handed over, for that one.
    std::string error;
    // A kept machine has its last changes written (and another program's kept).
    if (m_bKept ? !machine.Synchronize(&error, true) : !handOffs.empty() && !machine.Save(&error)) {
        std::cerr << m_pszProgram << ": cannot save the machine: " << error << std::endl;
        return 2;
    }
    for (const auto& handOff : handOffs) {
        const int nHandedOver = RunHandOff(m_pszProgram, machine.RootDir(), handOff);
        if (nResult == 0) nResult = nHandedOver;
    }
    return nResult;
}

}  // namespace nk::sim
