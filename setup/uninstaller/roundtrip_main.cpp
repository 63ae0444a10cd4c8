// NRPK70_RoundTrip: installs and uninstalls the package on fresh simulated machines and prints
// what the round trip leaves behind (roundtrip.h).
//
//   NRPK70_RoundTrip [--package DIR] [--windows xp32|xp64|7x64|81x64|10x32|10x64] [--port serial|usb|network]
//
// --package: the driver package folder the installer runs from (default: the package bundled
// with the sources, setup/package); a folder without NRPK70.inf is refused. Without --windows
// or --port every combination runs. Each run installs with "/si", removes with "/su" and
// restarts the machine; each difference from the fresh machine is printed with its reason.
// Exit code 0 when both programs ended with 0 and every difference has a reason, 1 otherwise, 2 for
// a bad command line or package.
#ifndef _WIN32
#include <iostream>

#include "roundtrip.h"

int main(int argc, char** argv) {
    std::filesystem::path package = NK_BUNDLED_PACKAGE;
    std::string strWindows, strPort;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (i + 1 < argc && arg == "--package") package = argv[++i];
        else if (i + 1 < argc && arg == "--windows") strWindows = argv[++i];
        else if (i + 1 < argc && arg == "--port") strPort = argv[++i];
        else {
            std::cerr << "usage: NRPK70_RoundTrip [--package DIR] [--windows xp32|xp64|7x64|81x64|10x32|10x64] "
                         "[--port serial|usb|network]"
                      << std::endl;
            return 2;
        }
    }
    std::error_code ec;
    if (!std::filesystem::is_regular_file(package / "NRPK70.inf", ec)) {
        std::cerr << "NRPK70_RoundTrip: " << package.string()
                  << " is not a driver package folder (no NRPK70.inf in it); name one with --package DIR" << std::endl;
        return 2;
    }
    bool bAllExplained = true;
    int nRuns = 0;
    for (const auto& windows : roundtrip::WindowsVersions()) {
        if (!strWindows.empty() && strWindows != windows.pszId) continue;
        for (const auto& port : roundtrip::PortKinds()) {
            if (!strPort.empty() && strPort != port.pszId) continue;
            ++nRuns;
            nk::sim::ScopedMachine before, after;
            if (!roundtrip::PrepareMachine(*before, windows, package) ||
                !roundtrip::PrepareMachine(*after, windows, package)) {
                std::cerr << "cannot read the package folder " << package << std::endl;
                return 2;
            }
            const int nInstalled = roundtrip::RunInstaller(*after, port.installerArgs);
            const int nRemoved = roundtrip::RunUninstaller(*after, {u"/su"}, {});
            after->Restart();
            std::cout << windows.pszName << ", " << port.pszId << " port:" << std::endl;
            if (nInstalled != 0 || nRemoved != 0) {
                std::cout << "  FAILED: the installer ended with exit code " << nInstalled
                          << ", the uninstaller with " << nRemoved << std::endl;
                bAllExplained = false;
            }
            for (const auto& d : roundtrip::Explain(nk::sim::DiffMachines(*before, *after), windows, port, *after)) {
                std::cout << "  " << d.line << std::endl
                          << "      " << (d.reason.empty() ? "LEFT BEHIND" : d.reason) << std::endl;
                bAllExplained = bAllExplained && !d.reason.empty();
            }
        }
    }
    if (nRuns == 0) {
        std::cerr << "no Windows or port of that name" << std::endl;
        return 2;
    }
    return bAllExplained ? 0 : 1;
}
#endif
