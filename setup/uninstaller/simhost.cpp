// NRPK70_Uninstaller on this machine: the program runs on the simulated Windows kept in the
// folder named by NRPK70_MACHINE (a fresh default machine when the folder is empty), which
// is saved again when the program ends, so that runs of the setup programs follow one another.
// Without NRPK70_MACHINE it runs on a fresh machine that is thrown away afterwards.
// The program is the one the uninstall registration names, C:\Windows\NRP-K70\NRPK70_Uninstaller.exe;
// its file is in use (cannot be deleted) while it runs.
// On Windows the program starts through its application object; this file is then empty.
#ifndef _WIN32
#include <cstdlib>
#include <iostream>
#include <memory>

#include "nk/resources.h"
#include "nk/sim.h"
#include "uninstallermain.h"

int main(int argc, char** argv) {
    const char* pszMachine = std::getenv("NRPK70_MACHINE");
    const bool bKept = pszMachine && *pszMachine;
    std::unique_ptr<nk::sim::ScopedMachine> pMachine =
        bKept ? std::make_unique<nk::sim::ScopedMachine>(pszMachine) : std::make_unique<nk::sim::ScopedMachine>();
    if (!bKept) std::cerr << "NRPK70_MACHINE is not set: a fresh machine is used and thrown away." << std::endl;
    std::string strError;
    if (bKept && !(*pMachine)->Load(&strError)) {
        std::cerr << "NRPK70_Uninstaller: cannot load the machine: " << strError << std::endl;
        return 2;
    }
    nk::res::SelectProgram("NRPK70_Uninstaller");
    const std::u16string program = (*pMachine)->WindowsDir() + u"\\NRP-K70\\NRPK70_Uninstaller.exe";
    std::u16string commandLine = u"\"" + program + u"\"";
    std::vector<NkWString> args;
    for (int i = 1; i < argc; ++i) {
        args.push_back(NkFromUtf8(argv[i]));
        commandLine += u" " + args.back();
    }
    (*pMachine)->SetProgram(program, commandLine);
    (*pMachine)->failures.LockFile(program);
    const int nResult = UninstallerMain(args);
    (*pMachine)->failures.UnlockFile(program);
    if (bKept && !(*pMachine)->Save(&strError)) {
        std::cerr << "NRPK70_Uninstaller: cannot save the machine: " << strError << std::endl;
        return 2;
    }
    return nResult;
}
#endif
