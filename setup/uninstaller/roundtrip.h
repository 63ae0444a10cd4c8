// roundtrip.h - install then uninstall on a simulated machine, and what that leaves behind.
//
// On a fresh machine of a chosen Windows, with the package folder as C:\Package, the installer
// runs with "/si" and a port, then the uninstaller with "/su", and the machine restarts (the
// uninstaller's own file and folder are deleted then); the machine is compared with the same
// fresh machine (nk::sim::DiffMachines). Every difference is explained by a reason
// when the removal leaves it by design; what has no reason is left behind by mistake.
//
//   nk::sim::ScopedMachine before, after;
//   roundtrip::PrepareMachine(*before, windows, packageDir);   // and the same for *after
//   roundtrip::RunInstaller(*after, port.args);
//   roundtrip::RunUninstaller(*after, {u"/su"}, {});
//   after->Restart();
//   for (auto& d : roundtrip::Explain(nk::sim::DiffMachines(*before, *after), windows, port)) ...
//
// Simulated-machine code: used by the tests and the command NRPK70_RoundTrip on this machine,
// not part of the programs (empty in a Windows build).
#pragma once
#ifndef _WIN32

#include <filesystem>
#include <string>
#include <vector>

#include "nk/sim.h"

namespace roundtrip {

struct WindowsVersion {
    const char* pszId;  // "xp32", "xp64", "10x32", "10x64"
    const char* pszName;
    DWORD dwMajor, dwMinor;
    WORD wServicePack;
    bool b64Bit;  // the setup programs run under WOW64
    int nOSVersion;
};
// An old and a current Windows, each 32-bit and 64-bit.
const std::vector<WindowsVersion>& WindowsVersions();

struct PortKind {
    const char* pszId;  // "serial", "usb", "network"
    std::vector<std::u16string> installerArgs;  // with "/si"
};
const std::vector<PortKind>& PortKinds();

struct Difference {
    std::string line;    // as DiffMachines words it
    std::string reason;  // empty: left behind by mistake
};

// A fresh machine of that Windows with the package folder copied in as C:\Package.
bool PrepareMachine(nk::sim::Machine& machine, const WindowsVersion& windows, const std::filesystem::path& packageDir);
// The programs, run on the machine (current while they run) as their commands run them: the
// installer from C:\Package, the uninstaller from the uninstall registration's program in the
// utilities folder, whose file is in use while it runs. The script answers their dialogs and
// message boxes (the console views' script); each answers the program's exit code.
int RunInstaller(nk::sim::Machine& machine, const std::vector<std::u16string>& args,
                 std::vector<std::string> script = {});
int RunUninstaller(nk::sim::Machine& machine, const std::vector<std::u16string>& args,
                   std::vector<std::string> script);
// The differences between the fresh machine and the machine after the round trip, with the
// reason of each that the round trip leaves by design (machine: the one after, restarted, asked
// what the platform layer offers). The running uninstaller's own file and its folder go at the
// restart after the removal, so nothing of them has a reason to stay.
std::vector<Difference> Explain(const std::vector<std::string>& diff, const WindowsVersion& windows,
                                const PortKind& port, nk::sim::Machine& machine);

}  // namespace roundtrip

#endif
