// uninstallermain.h - the program's body, after the system has started it: the application
// object on the console view with the script of NRPK70_SCRIPT. Answers the exit code (2 when
// the script cannot be read).
#pragma once

#include <vector>

#include "consoleview.h"

int UninstallerMain(const std::vector<NkWString>& args);
