// winmain.h - the setup programs' start on Windows.
//
//   int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) { return InstallerMain(ProgramArguments()); }
//
// The arguments after the program name, split by the system's own command-line rules. On
// Windows the programs run on the real Win32 with the headless dialog backend of setup/dialog;
// on this machine their mains (simhost.cpp) start them on the simulated machine instead.
#pragma once

#include <vector>

#include "nkplatform.h"

#ifdef _WIN32
std::vector<NkWString> ProgramArguments();
#endif
