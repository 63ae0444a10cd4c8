// nrpk70-machine: the simulated Windows machines that the setup programs run on (NRPK70_MACHINE),
// as folders a person can make and compare.
//
//   nrpk70-machine new DIR [--windows MAJOR.MINOR] [--service-pack N] [--32-bit]
//       lays out a fresh machine in DIR (new or empty): by default a 64-bit Windows 10, where the
//       setup programs run as 32-bit programs under WOW64; prints the views they get there.
//   nrpk70-machine diff DIR_A DIR_B
//       prints what differs from machine A to machine B, one line each ("+ " only in B, "- " only
//       in A, "~ " changed, then the area and the item, " = " and the values): registry, files and
//       folders of the drives, spooler (printers, drivers, ports, monitors, forms, jobs),
//       services, devices, INF store, folder access rules. Launch records and the clock are not
//       compared. An empty folder is a fresh default machine, as for the setup programs.
//   nrpk70-machine show DIR
//       what is on the machine, as an administrator looks at it: the Windows and the views of its
//       32-bit programs (the files they put in SysWOW64), printers with their driver and port,
//       drivers and print processors by environment, ports, the package's uninstall registration,
//       services, programs started, a pending restart and the files it will delete or rename.
//   nrpk70-machine restart DIR
//       restarts the machine: the file operations waiting for the restart (MoveFileEx with
//       MOVEFILE_DELAY_UNTIL_REBOOT) are carried out, one line each, and the spooler runs.
//
// Exit status: 0 done (diff: the machines are equal); 1 diff: they differ; 2 a bad command line,
// a folder that cannot be used or a machine that cannot be read, with one line saying which.
#include <algorithm>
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
                 "       nrpk70-machine diff DIR_A DIR_B\n"
                 "       nrpk70-machine show DIR\n"
                 "       nrpk70-machine restart DIR\n";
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

// What the 32-bit setup programs see of the machine, against its own 64-bit programs.
void PrintViews(const nk::sim::OsInfo& os) {
    std::cout << "Views of a 32-bit program:\n";
    if (!os.bWow64) {
        std::cout << "  the machine's own (a 32-bit machine has one view)\n";
        return;
    }
    std::cout << "  spooler environment without a name: \"Windows NT x86\" (64-bit programs: \"Windows x64\")\n"
                 "  C:\\Windows\\System32 -> C:\\Windows\\SysWOW64, but for System32\\spool, catroot, catroot2, "
                 "drivers\\etc, logfiles, driverstore\n";
    if (os.dwMajor >= 6) std::cout << "  C:\\Windows\\Sysnative -> C:\\Windows\\System32\n";
    std::cout << "  HKEY_LOCAL_MACHINE\\SOFTWARE -> HKEY_LOCAL_MACHINE\\SOFTWARE\\WOW6432Node, but for the shared keys "
                 "(KEY_WOW64_64KEY: the key itself); HKEY_LOCAL_MACHINE\\SYSTEM is not redirected\n";
}

int NewMachine(const std::vector<std::string>& args) {
    if (args.empty()) return Usage();
    const fs::path dir = args[0];
    nk::sim::OsInfo os;
    long nPack = 0;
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
            nPack = Number(args[++i], 9);
            if (nPack < 0) return Fail("--service-pack " + args[i] + ": expected a number from 0 to 9");
        } else {
            return Usage();
        }
    }
    nk::sim::SetWindowsVersion(os, os.dwMajor, os.dwMinor, static_cast<WORD>(nPack), os.bWow64);
    std::error_code ec;
    if (fs::exists(dir, ec) && (!fs::is_directory(dir, ec) || !fs::is_empty(dir, ec)))
        return Fail(dir.string() + ": not an empty folder (a machine is laid out only in a new or empty one)");
    nk::sim::Machine machine(dir);
    machine.os = os;
    std::string strError;
    if (!machine.Save(&strError)) return Fail(strError);
    std::cout << "Windows " << os.dwMajor << "." << os.dwMinor << " build " << os.dwBuild;
    if (os.wServicePackMajor) std::cout << " Service Pack " << os.wServicePackMajor;
    std::cout << (os.bWow64 ? ", 64-bit" : ", 32-bit") << ", in " << dir.string() << std::endl;
    PrintViews(os);
    return kExitDone;
}

// The machine kept in dir, read as the setup programs read it.
std::unique_ptr<nk::sim::Machine> LoadMachine(const fs::path& dir, std::string& strError) {
    std::error_code ec;
    if (!fs::is_directory(dir, ec)) {
        strError = dir.string() + ": no such folder";
        return nullptr;
    }
    if (!nk::sim::IsMachineFolder(dir, &strError)) return nullptr;
    auto pMachine = std::make_unique<nk::sim::Machine>(dir);
    if (!pMachine->Load(&strError)) {
        strError = "cannot load the machine: " + strError;
        return nullptr;
    }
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

std::string U8(const std::u16string& text) { return NkToUtf8(text); }

const char* ShowState(int nShowCmd) {
    switch (nShowCmd) {
        case SW_HIDE: return "hidden";
        case SW_SHOW: return "shown";
        case SW_SHOWNORMAL: return "shown normal";
        default: return "other window state";
    }
}

const char* ServiceState(DWORD dwState) {
    switch (dwState) {
        case SERVICE_STOPPED: return "stopped";
        case SERVICE_START_PENDING: return "start pending";
        case SERVICE_STOP_PENDING: return "stop pending";
        case SERVICE_RUNNING: return "running";
        default: return "other state";
    }
}

// The package's uninstall registration, in the 64-bit and the 32-bit registry view.
void ShowRegistration(nk::sim::Machine& machine) {
    std::cout << "Uninstall registration:\n";
    bool bAny = false;
    for (const char16_t* pszKey :
         {u"HKEY_LOCAL_MACHINE\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\VORTELA_NRP-K70",
          u"HKEY_LOCAL_MACHINE\\SOFTWARE\\WOW6432Node\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\VORTELA_NRP-K70"}) {
        std::lock_guard lock(machine.registry.Mutex());
        const nk::sim::RegKey* pKey = machine.registry.Find(pszKey);
        if (!pKey) continue;
        bAny = true;
        std::cout << "  " << U8(pszKey) << "\n";
        for (const auto& [folded, value] : pKey->values) {
            std::u16string text;
            for (size_t i = 0; i + 1 < value.data.size(); i += 2)
                if (char16_t c = static_cast<char16_t>(value.data[i] | (value.data[i + 1] << 8))) text.push_back(c);
            std::cout << "    " << U8(value.name) << " = " << (value.dwType == REG_SZ ? U8(text) : "(not text)") << "\n";
        }
    }
    if (!bAny) std::cout << "  none\n";
}

int ShowMachine(const std::vector<std::string>& args) {
    if (args.size() != 1) return Usage();
    std::string strError;
    auto pMachine = LoadMachine(args[0], strError);
    if (!pMachine) return Fail(strError);
    nk::sim::Machine& m = *pMachine;
    std::cout << "Windows " << m.os.dwMajor << "." << m.os.dwMinor << " build " << m.os.dwBuild;
    if (m.os.wServicePackMajor) std::cout << " Service Pack " << m.os.wServicePackMajor;
    std::cout << (m.os.bWow64 ? ", 64-bit" : ", 32-bit") << " (spooler environment \"" << U8(m.Environment())
              << "\")\n";
    PrintViews(m.os);
    if (m.os.bWow64) {
        // What the 32-bit programs put in their System32.
        std::cout << "Files in C:\\Windows\\SysWOW64:\n";
        std::error_code ec;
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(m.HostPath(m.WindowsDir() + u"\\SysWOW64"), ec))
            names.push_back(entry.path().filename().string() + (entry.is_directory(ec) ? "\\" : ""));
        std::sort(names.begin(), names.end());
        for (const auto& name : names) std::cout << "  " << name << "\n";
        if (names.empty()) std::cout << "  none\n";
    }
    {
        std::lock_guard lock(m.spooler.Mutex());
        std::cout << "Printers:\n";
        for (const auto& name : m.spooler.PrinterNames()) {
            const nk::sim::Printer* p = m.spooler.FindPrinter(name);
            std::cout << "  " << U8(name) << ": driver \"" << U8(p->driverName) << "\", port " << U8(p->portName) << "\n";
        }
        if (m.spooler.PrinterNames().empty()) std::cout << "  none\n";
        std::cout << "Drivers:\n";
        for (const auto& d : m.printSystem.drivers)
            std::cout << "  " << U8(d.environment) << ", version " << d.dwVersion << ": " << U8(d.name) << "\n";
        if (m.printSystem.drivers.empty()) std::cout << "  none\n";
        std::cout << "Print processors:\n";
        for (const auto& p : m.printSystem.processors)
            std::cout << "  " << U8(p.environment) << ": " << U8(p.name) << " (" << U8(p.dll) << ")\n";
        std::cout << "Ports:\n";
        for (const auto& port : m.printSystem.ports) {
            std::cout << "  " << U8(port.name) << " (" << U8(port.monitor) << ")";
            if (!port.hostAddress.empty()) std::cout << " " << U8(port.hostAddress) << ":" << port.dwPortNumber;
            std::cout << "\n";
        }
    }
    ShowRegistration(m);
    std::cout << "Services:\n";
    m.SettleServices();
    {
        std::lock_guard lock(m.services.Mutex());
        for (const auto& s : m.services.All()) std::cout << "  " << U8(s->name) << ": " << ServiceState(s->dwState) << "\n";
    }
    std::cout << "Programs started:\n";
    const auto launches = m.Launches();
    for (const auto& l : launches) {
        std::cout << "  " << l.kind << ":";
        if (!l.file.empty()) std::cout << " " << U8(l.file);
        if (!l.parameters.empty()) std::cout << " " << U8(l.parameters);
        if (!l.directory.empty()) std::cout << " (in " << U8(l.directory) << ")";
        if (l.kind != "ExitWindowsEx") std::cout << ", " << ShowState(l.nShowCmd);
        std::cout << "\n";
    }
    if (launches.empty()) std::cout << "  none\n";
    const auto pending = m.PendingRenames();
    std::cout << "Pending restart: " << (pending.empty() ? "no" : "yes") << "\n";
    for (const auto& rename : pending)
        std::cout << "  at the restart: " << (rename.target.empty() ? "delete " + U8(rename.source)
                                                                    : "rename " + U8(rename.source) + " -> " + U8(rename.target))
                  << "\n";
    std::cout << std::flush;
    return kExitDone;
}

int RestartMachine(const std::vector<std::string>& args) {
    if (args.size() != 1) return Usage();
    std::string strError;
    auto pMachine = LoadMachine(args[0], strError);
    if (!pMachine) return Fail(strError);
    for (const auto& line : pMachine->Restart()) std::cout << line << "\n";
    std::cout << "restarted" << std::endl;
    if (!pMachine->Save(&strError)) return Fail(strError);
    return kExitDone;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) return Usage();
    const std::string command = argv[1];
    const std::vector<std::string> args(argv + 2, argv + argc);
    if (command == "new") return NewMachine(args);
    if (command == "diff") return DiffMachines(args);
    if (command == "show") return ShowMachine(args);
    if (command == "restart") return RestartMachine(args);
    return Usage();
}
