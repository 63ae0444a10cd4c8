// NRPK70_Uninstaller on Windows: the program's main on the real Win32, the dialog program of
// win32view.h (on this machine simhost.cpp starts it on the simulated machine instead).
#ifdef _WIN32
#include "common/winmain.h"
#include "win32view.h"

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
    const std::vector<NkWString> argv = CommandLineArguments();  // [0] the program
    return UninstallerWinMain(std::vector<NkWString>(argv.begin() + (argv.empty() ? 0 : 1), argv.end()));
}
#endif
