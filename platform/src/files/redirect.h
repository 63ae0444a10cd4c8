// redirect.h - the file-system view of the running process (internal to platform/src).
//
// A 32-bit process on a 64-bit machine (Machine::UnderWow64) names C:\Windows\System32 and
// reaches C:\Windows\SysWOW64, except for the folders Windows keeps shared (spool, catroot,
// catroot2, drivers\etc, logfiles, driverstore); C:\Windows\Sysnative (Vista and later) reaches
// the real System32. Wow64DisableWow64FsRedirection turns the System32 rewrite off for the
// calling thread until Wow64RevertWow64FsRedirection. Every file call rewrites its Windows path
// with ProcessViewPath first and only then maps it to the host (Machine::HostPath).
#pragma once

#include <string>

#include "nk/sim.h"

namespace nk::plat {

// The Windows path the running process's file call really names; the path unchanged where no
// redirection applies (a native process, a 32-bit machine, a path outside System32/Sysnative).
std::u16string ProcessViewPath(const nk::sim::Machine& machine, const std::u16string& winPath);

}  // namespace nk::plat
