// Runs platform_user_peer, another process on the same simulated machine (see peer_main.cpp).
#pragma once

#include <sys/wait.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "nk/sim.h"

namespace usertest {

// The peer's exit code, or -signal when a signal ended it.
inline int RunPeer(nk::sim::Machine& machine, const std::vector<std::string>& args) {
    std::string command = std::string("exec '") + NK_USER_PEER + "' '" + machine.RootDir().string() + "'";
    for (const auto& arg : args) command += " '" + arg + "'";
    const int nStatus = std::system(command.c_str());
    if (nStatus != -1 && WIFEXITED(nStatus)) return WEXITSTATUS(nStatus);
    if (nStatus != -1 && WIFSIGNALED(nStatus)) return -WTERMSIG(nStatus);
    return -1000;
}

}  // namespace usertest
