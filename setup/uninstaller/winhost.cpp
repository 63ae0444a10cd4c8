// NRPK70_Uninstaller on Windows: the program's main on the real Win32 (on this machine
// simhost.cpp starts it on the simulated machine instead).
#ifdef _WIN32
#include "common/winmain.h"
#include "uninstallermain.h"

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) { return UninstallerMain(ProgramArguments()); }
#endif
