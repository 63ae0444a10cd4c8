// NRPK70_Installer on Windows: the program's main on the real Win32 (on this machine
// simhost.cpp starts it on the simulated machine instead).
#ifdef _WIN32
#include "common/winmain.h"
#include "consoleview.h"

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) { return InstallerMain(ProgramArguments()); }
#endif
