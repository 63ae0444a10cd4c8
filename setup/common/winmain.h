// winmain.h - the setup programs' start on Windows.
//
//   int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) { return InstallerWinMain(CommandLineArguments()); }
//
// The program's command line split by the system's own rules: [0] the program as it was
// started (its path), then its arguments. The installer takes the whole list (its flow reads
// the switch at [1]); the uninstaller the arguments after the program. On Windows both run
// their Win32 views (installer/win32view.h, uninstaller/win32view.h); on this machine their
// mains (simhost.cpp) start them on the simulated machine instead.
#pragma once

#include <vector>

#include "nkplatform.h"

#ifdef _WIN32
std::vector<NkWString> CommandLineArguments();
#endif
