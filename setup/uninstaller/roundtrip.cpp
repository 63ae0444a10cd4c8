// Install then uninstall on a simulated machine (see roundtrip.h).
#ifndef _WIN32
#include "roundtrip.h"

#include "../installer/consoleview.h"
#include "consoleview.h"
#include "nk/resources.h"

namespace roundtrip {

namespace {

// Makes the machine current for a scope.
class CCurrentMachine {
public:
    explicit CCurrentMachine(nk::sim::Machine& machine) : m_pPrevious(nk::sim::CurrentMachine()) {
        nk::sim::SetCurrentMachine(&machine);
    }
    ~CCurrentMachine() { nk::sim::SetCurrentMachine(m_pPrevious); }
    CCurrentMachine(const CCurrentMachine&) = delete;
    CCurrentMachine& operator=(const CCurrentMachine&) = delete;

private:
    nk::sim::Machine* m_pPrevious;
};

// The simulated path that PrepareMachine imports the host package folder to and that RunInstaller
// starts the installer from and makes current, so both must name the same folder.
const std::u16string kPackageFolder = u"C:\\Package";

}  // namespace

// Built once on the first call and answered by reference, so the pszId pointers that main compares
// stay valid for the whole run. Explain reads only b64Bit and nOSVersion: for example, xp64
// (64-bit, 2006) takes the Driver32 rule, because 2006 < 2008, and the Setup API check, because it
// is 64-bit.
const std::vector<WindowsVersion>& WindowsVersions() {
    static const std::vector<WindowsVersion> s_versions = {
        {"xp32", "Windows XP 32-bit", 5, 1, 3, false, 2005},
        {"xp64", "Windows XP 64-bit", 5, 2, 2, true, 2006},
        {"7x64", "Windows 7 64-bit", 6, 1, 1, true, 2011},
        {"81x64", "Windows 8.1 64-bit", 6, 3, 0, true, 2013},
        {"10x32", "Windows 10 32-bit", 10, 0, 0, false, 2016},
        {"10x64", "Windows 10 64-bit", 10, 0, 0, true, 2016},
    };
    return s_versions;
}

const std::vector<PortKind>& PortKinds() {
    // Every entry begins with "/si", so the installer runs silently whatever the port; main passes
    // installerArgs unchanged.
    static const std::vector<PortKind> s_ports = {
        {"serial", {u"/si", u"COM3"}},
        {"usb", {u"/si", u"USB"}},
        {"network", {u"/si", u"WLAN", u"192.168.0.50", u"9100"}},
    };
    return s_ports;
}

// main prepares the before and the after machine through this same call, so the diff shows only
// what the two programs and the restart changed. The answer is false only when the import of the
// host folder fails.
bool PrepareMachine(nk::sim::Machine& machine, const WindowsVersion& windows, const std::filesystem::path& packageDir) {
    nk::sim::SetWindowsVersion(machine.os, windows.dwMajor, windows.dwMinor, windows.wServicePack, windows.b64Bit);
    machine.os.byProductType = 1;
    return nk::sim::ImportHostFolder(machine, packageDir, kPackageFolder);
}

// argv starts with the program path and then the caller's arguments; the command line quotes only
// the path and joins each argument after a single space.
int RunInstaller(nk::sim::Machine& machine, const std::vector<std::u16string>& args, std::vector<std::string> script) {
    CCurrentMachine current(machine);
    std::vector<NkWString> argv{kPackageFolder + u"\\NRPK70_Installer.exe"};
    std::u16string commandLine = u"\"" + argv[0] + u"\"";
    for (const auto& a : args) {
        argv.push_back(a);
        commandLine += u" " + a;
    }
    machine.SetProgram(argv[0], commandLine);
    machine.SetProcess32Bit(true);  // the setup programs are 32-bit (WOW64 on a 64-bit machine)
    machine.SetCurrentDirectory(kPackageFolder);
    nk::res::SelectProgram("NRPK70_Installer");
    // The script is moved into the view, which uses it to answer the installer's dialogs and
    // message boxes.
    CConsoleInstallerView view(std::move(script), nullptr, false);
    CConsoleInstallerHost host(view);
    CVTXPOS_InstallerApp app(host);
    app.InitInstance(argv);
    return app.ExitInstance();
}

int RunUninstaller(nk::sim::Machine& machine, const std::vector<std::u16string>& args,
                   std::vector<std::string> script) {
    // The guard makes this machine current for the whole run and restores the previous one even
    // when the run leaves by an exception.
    CCurrentMachine current(machine);
    // Started from the uninstall registration: the program in the utilities folder.
    const std::u16string program = machine.WindowsDir() + u"\\NRP-K70\\NRPK70_Uninstaller.exe";
    std::u16string commandLine = u"\"" + program + u"\"";
    for (const auto& a : args) commandLine += u" " + a;
    machine.SetProgram(program, commandLine);
    machine.SetProcess32Bit(true);
    machine.SetCurrentDirectory(u"C:\\");
    nk::res::SelectProgram("NRPK70_Uninstaller");
    // A running program's file cannot be deleted.
    machine.failures.LockFile(program);
    int nExitCode = 0;
    {
        CConsoleUninstallerView view(std::move(script), nullptr, false);
        CConsoleUninstallerHost host(view);
        CVTXPOS_UninstallerApp app(host);
        // The application receives only the caller's arguments; the program path goes only into
        // SetProgram's command line.
        app.InitInstance(std::vector<NkWString>(args.begin(), args.end()));
        nExitCode = app.ExitInstance();
    }
    machine.failures.UnlockFile(program);
    return nExitCode;
}

std::vector<Difference> Explain(const std::vector<std::string>& diff, const WindowsVersion& windows,
                                const PortKind& port, nk::sim::Machine& machine) {
    const bool bUsb = std::string(port.pszId) == "usb";
    const bool bNetwork = std::string(port.pszId) == "network";
    // Gap of the platform layer: SetupUninstallOEMInfW not offered to GetProcAddress, so the
    // Setup API way (64-bit Windows, Vista on) cannot remove the OEM INF.
    bool bInfRemovable = true;
    // Other Windows remove the INF as a file of <Windows>\inf, so bInfRemovable stays true there
    // and the oem rule never applies.
    if (windows.b64Bit || windows.nOSVersion >= 2008) {
        // GetModuleHandleW and GetProcAddress answer for the current simulated machine, so the
        // after machine is made current for this query only.
        CCurrentMachine current(machine);
        HMODULE hSetupApi = GetModuleHandleW(u"setupapi");
        bInfRemovable = hSetupApi && GetProcAddress(hSetupApi, "SetupUninstallOEMInfW");
    }
    const std::string driverFolder = "+ folder " + NkToUtf8(machine.DriverDir()) + "\\3";
    // The installer is a 32-bit program: on 64-bit Windows its System32 is SysWOW64.
    const std::string configFile =
        std::string("+ file C:\\Windows\\") + (windows.b64Bit ? "SysWOW64" : "System32") + "\\NRPK70_Config.VTX";
    struct Rule {
        bool bApplies;
        const char* pszItem;  // the item, or its beginning when it ends in '*'
        const char* pszReason;
    };
    // configFile and driverFolder outlive the loop below, so the c_str pointers stored in the
    // rules stay valid while they are matched.
    const Rule rules[] = {
        {true, "+ file C:\\Temp\\NRP-K70_Installer.txt", "the installer's setup log"},
        {true, "+ file C:\\Temp\\NRP-K70_UnInstaller.txt", "the uninstaller's setup log"},
        {true, "+ folder C:\\Temp", "the folder of the setup logs"},
        {true, "+ security C:\\TEMP", "the setup logs' folder is made with the library's access rules"},
        {true, configFile.c_str(), "the configuration file in the system folder: no removal step deletes it"},
        {true, "+ folder C:\\Windows\\inf", "the system INF store, made by the first INF copied into it"},
        {true, driverFolder.c_str(), "the spooler's driver folder, made by the first driver: it stays, empty"},
        {bUsb || windows.nOSVersion >= 2012, "~ device re-enumerations",
         "the hardware rescan: the installer's after a USB installation, the uninstaller's from Windows 8 on"},
        {windows.b64Bit && windows.nOSVersion < 2008, "~ file C:\\Package\\Driver32\\*",
         "the installer copies the 64-bit driver files over the package's 32-bit ones before Vista"},
        {bNetwork, "+ port IP_*", "the network port: no removal step deletes it"},
        {bNetwork, "+ registry HKEY_LOCAL_MACHINE\\SYSTEM\\CurrentControlSet\\Control\\Print\\Monitors\\Standard TCP/IP Port\\Ports*",
         "the network port's keys: no removal step deletes them"},
        {!bInfRemovable, "+ file C:\\Windows\\inf\\oem*",
         "platform layer: SetupUninstallOEMInfW is not offered to GetProcAddress"},
    };
    std::vector<Difference> result;
    for (const auto& line : diff) {
        // When " = " is absent, find answers npos and substr keeps the whole line as the item.
        const std::string item = line.substr(0, line.find(" = "));
        std::string reason;
        for (const Rule& rule : rules) {
            const std::string pattern = rule.pszItem;
            const bool bPrefix = pattern.back() == '*';
            // A pattern ending in '*' compares only the characters before the star: "+ file
            // C:\Windows\inf\oem*" matches "+ file C:\Windows\inf\oem0.inf", but a shorter item
            // never matches.
            const bool bMatches = bPrefix ? item.compare(0, pattern.size() - 1, pattern, 0, pattern.size() - 1) == 0
                                          : item == pattern;
            // The rules are tried in table order and the first one that applies and matches wins;
            // a rule whose bApplies is false is passed over, so a later rule can still explain
            // that item.
            if (rule.bApplies && bMatches) {
                reason = rule.pszReason;
                break;
            }
        }
        // Every diff line is answered, in diff order, with an empty reason when no rule matched.
        result.push_back({line, reason});
    }
    return result;
}

}  // namespace roundtrip
#endif
