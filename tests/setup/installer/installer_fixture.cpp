// The installer's test fixture (see installer_fixture.h).
#include "installer_fixture.h"

#include <algorithm>
#include <filesystem>

#include "nk/resources.h"

// Freezes the clock at one local time so every run logs the same times, then imports the package
// folder and selects the installer's resources; an ASSERT that fails here returns from this helper
// only, and the calling test goes on.
void PreparePackageMachine(nk::sim::Machine& machine) {
    machine.clock.Freeze(true);
    machine.clock.SetLocal(SYSTEMTIME{2024, 3, 2, 12, 14, 15, 30, 0});
    ASSERT_TRUE(nk::sim::ImportHostFolder(machine, NK_SETUP_PACKAGE_DIR, u"C:\\Package"));
    machine.SetCurrentDirectory(u"C:\\Package");
    ASSERT_TRUE(nk::res::SelectProgram("NRPK70_Installer"));
}

int RunInstallerOn(nk::sim::Machine& machine, const std::vector<std::u16string>& args, std::vector<std::string> script,
                   std::ostream* pOut, std::unique_ptr<CConsoleInstallerView>& pView) {
    // The program path is argv[0] and starts the command line, and each argument is joined with
    // one space, so {u"/si", u"COM3"} gives "C:\Package\NRPK70_Installer.exe /si COM3".
    std::vector<NkWString> argv{u"C:\\Package\\NRPK70_Installer.exe"};
    std::u16string commandLine = argv[0];
    for (const auto& a : args) {
        argv.push_back(a);
        commandLine += u" " + a;
    }
    machine.SetProgram(argv[0], commandLine);
    machine.SetProcess32Bit(true);  // the setup programs are 32-bit processes
    // The view goes to the caller's pView so it can still be inspected after the run, while host
    // and app last only for this call.
    pView = std::make_unique<CConsoleInstallerView>(std::move(script), pOut, false);
    CConsoleInstallerHost host(*pView);
    CVTXPOS_InstallerApp app(host);
    // InitInstance's result is not checked; the exit code always comes from ExitInstance.
    app.InitInstance(argv);
    return app.ExitInstance();
}

void InstallerTest::SetUp() { PreparePackageMachine(*machine); }

int InstallerTest::Run(const std::vector<std::u16string>& args, std::vector<std::string> script) {
    // Empties the stream so it holds only this run's output.
    printed.str(std::string());
    return RunInstallerOn(*machine, args, std::move(script), &printed, pView);
}

std::vector<std::string> InstallerTest::LogMessages() {
    const auto bytes = nk::sim::ReadHostFile(machine->HostPath(u"C:\\Temp\\NRP-K70_Installer.txt"));
    std::u16string text;
    // The log is read as UTF-16 little-endian: i starts at 2 to skip the two-byte byte-order mark,
    // and an odd last byte is dropped.
    for (size_t i = 2; i + 1 < bytes.size(); i += 2) text.push_back(static_cast<char16_t>(bytes[i] | (bytes[i + 1] << 8)));
    std::vector<std::string> messages;
    size_t start = 0;
    for (size_t end = text.find(u" \r\n"); end != std::u16string::npos; end = text.find(u" \r\n", end + 1)) {
        // A line ends where the next one's "hh:mm:ss: " starts, or at the end.
        if (end + 3 != text.size() && !(end + 13 <= text.size() && text[end + 5] == u':' && text[end + 8] == u':' &&
                                         text[end + 11] == u':'))
            continue;
        // The 10 characters "hh:mm:ss: " are cut from the front and the 3-character " \r\n" from
        // the end.
        messages.push_back(NkToUtf8(text.substr(start + 10, end - start - 10)));
        start = end + 3;
    }
    return messages;
}

bool InstallerTest::LogHas(const std::string& message) {
    auto m = LogMessages();
    return std::find(m.begin(), m.end(), message) != m.end();
}

bool InstallerTest::LogContains(const std::string& part) {
    for (const auto& m : LogMessages())
        if (m.find(part) != std::string::npos) return true;
    return false;
}

bool InstallerTest::Exists(const char16_t* pszWinPath) { return std::filesystem::exists(machine->HostPath(pszWinPath)); }

void InstallerTest::WriteConfig(const std::string& text) {
    nk::sim::WriteHostFile(machine->HostPath(u"C:\\Package\\NRPK70_Config.VTX"), std::vector<BYTE>(text.begin(), text.end()));
}

std::vector<std::u16string> InstallerTest::Commands() {
    std::vector<std::u16string> commands;
    for (const auto& l : machine->Launches())
        if (l.kind == "WinExec" || l.kind == "CreateProcess") commands.push_back(l.kind == "WinExec" ? l.file : l.parameters);
    return commands;
}

const nk::sim::RegValue* InstallerTest::Registration(const char16_t* pszValue) {
    return machine->registry.FindValue(
        u"HKEY_LOCAL_MACHINE\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\VORTELA_NRP-K70", pszValue);
}

void InstallerTest::InstallDriverAndPrinter(const char16_t* pszPrinter, const char16_t* pszPort,
                                            const std::vector<DWORD>& version) {
    nk::sim::PrinterDriver driver;
    driver.name = u"VORTELA NRP-K70";
    machine->printSystem.drivers.push_back(driver);
    // With a null printer only the driver is added, which gives a driver without a printer.
    if (!pszPrinter) return;
    nk::sim::Printer& printer = machine->spooler.AddPrinter(pszPrinter);
    printer.portName = pszPort;
    const char16_t* const names[] = {u"MajorVersion", u"MinorVersion", u"BuildVersion", u"ExtraVersion"};
    // Each value is stored as REG_DWORD bytes, low byte first, so 8 becomes {8,0,0,0}; a shorter
    // list leaves the later names unset and a longer one is cut at four.
    for (size_t i = 0; i < version.size() && i < 4; ++i) {
        const DWORD v = version[i];
        printer.SetData(u"PrinterDriverData\\Properties", names[i], REG_DWORD,
                        {static_cast<BYTE>(v), static_cast<BYTE>(v >> 8), static_cast<BYTE>(v >> 16),
                         static_cast<BYTE>(v >> 24)});
    }
}
