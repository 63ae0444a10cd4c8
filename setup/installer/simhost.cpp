// NRPK70_Installer on this machine: the program runs on the simulated Windows kept in the
// folder named by NRPK70_MACHINE (a fresh default machine when the folder is empty), which is
// saved again when the program ends, so that runs of the setup programs follow one another.
// Without NRPK70_MACHINE it runs on a fresh machine that is thrown away afterwards.
// The package folder beside the program is the real folder named by NRPK70_PACKAGE (default:
// the current folder); it is copied into the machine as C:\Package, which becomes the
// program's folder and current folder.
// On Windows the program starts through its application object; this file is then empty.
#ifndef _WIN32
#include <cstdlib>
#include <filesystem>
#include <iostream>

#include "consoleview.h"
#include "nk/resources.h"
#include "nk/sim.h"

int main(int argc, char** argv) {
    nk::sim::ProgramMachine machine("NRPK70_Installer");
    if (!machine.Open()) return SETUP_EXIT_NO_MACHINE;
    const char* pszPackage = std::getenv("NRPK70_PACKAGE");
    const std::filesystem::path package = pszPackage && *pszPackage ? pszPackage : std::filesystem::current_path();
    const std::u16string strFolder = u"C:\\Package";
    if (!nk::sim::ImportHostFolder(*machine, package, strFolder)) {
        std::cerr << "NRPK70_Installer: cannot read the package folder " << package << std::endl;
        return SETUP_EXIT_NO_MACHINE;
    }
    std::u16string strCommandLine = u"\"" + strFolder + u"\\NRPK70_Installer.exe\"";
    std::vector<NkWString> args{strFolder + u"\\NRPK70_Installer.exe"};
    for (int i = 1; i < argc; ++i) {
        args.push_back(NkFromUtf8(argv[i]));
        strCommandLine += u" " + args.back();
    }
    machine->SetProgram(args[0], strCommandLine);
    machine->SetProcess32Bit(true);  // the setup programs are 32-bit (WOW64 on a 64-bit machine)
    machine->SetCurrentDirectory(strFolder);
    nk::res::SelectProgram("NRPK70_Installer");
    return machine.Close(InstallerMain(args));
}
#endif
