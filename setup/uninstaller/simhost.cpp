// NRPK70_Uninstaller on this machine: the program runs on the simulated Windows kept in the
// folder named by NRPK70_MACHINE (a fresh default machine when the folder is empty), which
// is saved again when the program ends, so that runs of the setup programs follow one another.
// Without NRPK70_MACHINE it runs on a fresh machine that is thrown away afterwards.
// The program is the one the uninstall registration names, C:\Windows\NRP-K70\NRPK70_Uninstaller.exe,
// or the Windows file that NRPK70_PROGRAM names (a program handed over to this one, with its
// current folder in NRPK70_DIRECTORY); its file is in use (cannot be deleted) while it runs.
// On Windows the program starts through its application object; this file is then empty.
#ifndef _WIN32
#include <cstdlib>

#include "nk/resources.h"
#include "nk/sim.h"
#include "uninstallermain.h"

int main(int argc, char** argv) {
    nk::sim::ProgramMachine machine("NRPK70_Uninstaller");
    if (!machine.Open()) return SETUP_EXIT_NO_MACHINE;
    nk::res::SelectProgram("NRPK70_Uninstaller");
    const char* pszProgram = std::getenv("NRPK70_PROGRAM");
    const char* pszDirectory = std::getenv("NRPK70_DIRECTORY");
    const std::u16string program = pszProgram && *pszProgram
                                       ? NkFromUtf8(pszProgram)
                                       : machine->WindowsDir() + u"\\NRP-K70\\NRPK70_Uninstaller.exe";
    if (pszDirectory && *pszDirectory) machine->SetCurrentDirectory(NkFromUtf8(pszDirectory));
    std::u16string commandLine = u"\"" + program + u"\"";
    std::vector<NkWString> args;
    for (int i = 1; i < argc; ++i) {
        args.push_back(NkFromUtf8(argv[i]));
        commandLine += u" " + args.back();
    }
    machine->SetProgram(program, commandLine);
    machine->SetProcess32Bit(true);  // the setup programs are 32-bit (WOW64 on a 64-bit machine)
    machine->failures.LockFile(program);
    const int nResult = UninstallerMain(args);
    machine->failures.UnlockFile(program);
    return machine.Close(nResult);
}
#endif
