// commands.h - the command lines that act on the simulated machine (internal to platform/src).
#pragma once

#include <string>
#include <vector>

#include "nk/sim.h"

namespace nk::plat {

// Splits a command line at blanks outside double quotes; the quotes are removed.
std::vector<std::u16string> SplitCommandLine(const std::u16string& cmd);

// Runs a started command line against the machine when it is one the machine knows ("net
// start/stop NAME", also behind "cmd /c"); any other command only stays recorded.
void RunCommand(nk::sim::Machine& machine, const std::u16string& commandLine);

}  // namespace nk::plat
