// NRPK70_Installer on Windows: the program's main on the real Win32, the dialog program of
// win32view.h (on this machine simhost.cpp starts it on the simulated machine instead).
#ifdef _WIN32
#include "common/winmain.h"
#include "win32view.h"

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) { return InstallerWinMain(CommandLineArguments()); }
#endif
