// nrpk70-machine: the simulated Windows machines that the setup programs run on (NRPK70_MACHINE),
// as folders a person can make and compare.
//
//   nrpk70-machine new DIR [--windows MAJOR.MINOR] [--service-pack N] [--32-bit]
//       lays out a fresh machine in DIR (new or empty): by default a 64-bit Windows 10, where the
//       setup programs run as 32-bit programs under WOW64.
//   nrpk70-machine diff DIR_A DIR_B
//       prints what differs from machine A to machine B, one line each ("+ " only in B, "- " only
//       in A, "~ " changed, then the area and the item, " = " and the values): registry, files and
//       folders of the drives, spooler (printers, drivers, ports, monitors, forms, jobs),
//       services, devices, INF store, folder access rules. Launch records and the clock are not
//       compared. An empty folder is a fresh default machine, as for the setup programs.
//
// Exit status: 0 done (diff: the machines are equal); 1 diff: they differ; 2 a bad command line,
// a folder that cannot be used or a machine that cannot be read, with one line saying which.
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "nk/sim.h"

namespace fs = std::filesystem;

namespace {

constexpr int kExitDone = 0;
constexpr int kExitDifferent = 1;
constexpr int kExitBad = 2;

int Usage() {
    std::cerr << "usage: nrpk70-machine new DIR [--windows MAJOR.MINOR] [--service-pack N] [--32-bit]\n"
                 "       nrpk70-machine diff DIR_A DIR_B\n";
    return kExitBad;
}

int Fail(const std::string& message) {
    std::cerr << "nrpk70-machine: " << message << std::endl;
    return kExitBad;
}

// A whole number from 0 to nMax, or -1.
long Number(const std::string& text, long nMax) {
    if (text.empty() || text.size() > 9 || text.find_first_not_of("0123456789") != std::string::npos) return -1;
    const long n = std::stol(text);
    return n <= nMax ? n : -1;
}

int NewMachine(const std::vector<std::string>& args) {
    if (args.empty()) return Usage();
    const fs::path dir = args[0];
    nk::sim::OsInfo os;
    for (size_t i = 1; i < args.size(); ++i) {
        if (args[i] == "--32-bit") {
            os.bWow64 = false;
        } else if (args[i] == "--windows" && i + 1 < args.size()) {
            const std::string version = args[++i];
            const size_t nDot = version.find('.');
            const long nMajor = Number(version.substr(0, nDot), 99);
            const long nMinor = nDot == std::string::npos ? -1 : Number(version.substr(nDot + 1), 99);
            if (nMajor < 0 || nMinor < 0) return Fail("--windows " + version + ": expected MAJOR.MINOR, such as 5.1 or 10.0");
            os.dwMajor = static_cast<DWORD>(nMajor);
            os.dwMinor = static_cast<DWORD>(nMinor);
        } else if (args[i] == "--service-pack" && i + 1 < args.size()) {
            const long nPack = Number(args[++i], 9);
            if (nPack < 0) return Fail("--service-pack " + args[i] + ": expected a number from 0 to 9");
            os.wServicePackMajor = static_cast<WORD>(nPack);
        } else {
            return Usage();
        }
    }
    std::error_code ec;
    if (fs::exists(dir, ec) && (!fs::is_directory(dir, ec) || !fs::is_empty(dir, ec)))
        return Fail(dir.string() + ": not an empty folder (a machine is laid out only in a new or empty one)");
    nk::sim::Machine machine(dir);
    machine.os = os;
    std::string strError;
    if (!machine.Save(&strError)) return Fail(strError);
    std::cout << "Windows " << os.dwMajor << "." << os.dwMinor;
    if (os.wServicePackMajor) std::cout << " Service Pack " << os.wServicePackMajor;
    std::cout << (os.bWow64 ? ", 64-bit" : ", 32-bit") << ", in " << dir.string() << std::endl;
    return kExitDone;
}

// The machine kept in dir, read as the setup programs read it.
std::unique_ptr<nk::sim::Machine> LoadMachine(const fs::path& dir, std::string& strError) {
    std::error_code ec;
    if (!fs::is_directory(dir, ec)) {
        strError = dir.string() + ": no such folder";
        return nullptr;
    }
    auto pMachine = std::make_unique<nk::sim::Machine>(dir);
    if (!pMachine->Load(&strError)) return nullptr;
    return pMachine;
}

int DiffMachines(const std::vector<std::string>& args) {
    if (args.size() != 2) return Usage();
    std::string strError;
    auto pA = LoadMachine(args[0], strError);
    if (!pA) return Fail(strError);
    auto pB = LoadMachine(args[1], strError);
    if (!pB) return Fail(strError);
    const std::vector<std::string> lines = nk::sim::DiffMachines(*pA, *pB);
    for (const auto& line : lines) std::cout << line << "\n";
    std::cout << std::flush;
    return lines.empty() ? kExitDone : kExitDifferent;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) return Usage();
    const std::string command = argv[1];
    const std::vector<std::string> args(argv + 2, argv + argc);
    if (command == "new") return NewMachine(args);
    if (command == "diff") return DiffMachines(args);
    return Usage();
}
