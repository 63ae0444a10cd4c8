// commands.h - the command lines that act on the simulated machine (internal to platform/src).
#pragma once

#include <string>
#include <vector>

#include "nk/sim.h"

namespace nk::plat {

// Splits a command line at blanks outside double quotes; the quotes are removed.
std::vector<std::u16string> SplitCommandLine(const std::u16string& cmd);

// Runs a started command line against the machine when it is one the machine knows ("net
// start/stop NAME", the printer set-up tool, also behind "cmd /c"); any other command only
// stays recorded. Relative paths of the command start in directory (the machine's current
// folder when empty). Answers the process's exit code (0 for a recorded command).
DWORD RunCommand(nk::sim::Machine& machine, const std::u16string& commandLine, const std::u16string& directory);

// "rundll32 printui.dll,PrintUIEntry ..." (args without "cmd /c"); see process/printui.cpp.
DWORD RunPrinterSetupTool(nk::sim::Machine& machine, const std::vector<std::u16string>& args,
                          const std::u16string& directory);

}  // namespace nk::plat
