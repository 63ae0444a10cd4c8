// The installed package on a simulated machine (see package_fixture.h).
#include "package_fixture.h"

#include <algorithm>
#include <filesystem>

namespace uninstalltest {

// Fields: name, major, minor, service pack, WOW64, then the nOSVersion copied into the removal
// context.
const WindowsVersion kWindowsXp32{"Windows XP 32-bit", 5, 1, 3, false, 2005};
const WindowsVersion kWindowsXp64{"Windows XP 64-bit", 5, 2, 2, true, 2006};
const WindowsVersion kWindows10x32{"Windows 10 32-bit", 10, 0, 0, false, 2016};
const WindowsVersion kWindows10x64{"Windows 10 64-bit", 10, 0, 0, true, 2016};
const WindowsVersion kWindowsVista32{"Windows Vista 32-bit", 6, 0, 2, false, 2008};

const char16_t* const kDriverName = u"VORTELA NRP-K70";
const char16_t* const kMonitorName = u"VTX Language Monitor NRP-K70";
const char16_t* const kProcessorName = u"VTX PRINT PROCESSOR NRP-K70";
const char16_t* const kUninstallKey =
    u"HKEY_LOCAL_MACHINE\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\VORTELA_NRP-K70";
const char16_t* const kPrintKey = u"HKEY_LOCAL_MACHINE\\SYSTEM\\CurrentControlSet\\Control\\Print";

// Every test starts as the uninstaller on Windows 10 x64; a test that wants another system calls
// UseWindows before InstallPackage, since the layout depends on it.
void PackageTest::SetUp() {
    Start(SetupProgramKind::Uninstaller);
    UseWindows(kWindows10x64);
}

// Sets the simulated OS version and copies the WOW64 flag and nOSVersion into the context the
// steps read, so the machine and the context describe the same Windows.
void PackageTest::UseWindows(const WindowsVersion& version) {
    m_pWindows = &version;
    nk::sim::SetWindowsVersion(machine->os, version.dwMajor, version.dwMinor, version.wServicePack, version.bWow64);
    machine->os.byProductType = 1;
    m_context.m_bWow64 = version.bWow64;
    m_context.m_nOSVersion = version.nOSVersion;
}

// The file gets a single byte 'x' at the host path mapped from the Windows path.
void PackageTest::Touch(const std::u16string& winPath) { nk::sim::WriteHostFile(machine->HostPath(winPath), {'x'}); }

bool PackageTest::Exists(const std::u16string& winPath) { return std::filesystem::exists(machine->HostPath(winPath)); }

void PackageTest::AddPrinterOnDriver(const std::u16string& name, const std::u16string& port) {
    nk::sim::Printer& printer = machine->spooler.AddPrinter(name);
    printer.portName = port;
    printer.driverName = kDriverName;
    printer.printProcessor = kProcessorName;
    // The spooler's PrinterDriverData key is created with each printer, so key removal by the
    // printer steps can be checked.
    machine->registry.Create(std::u16string(kPrintKey) + u"\\Printers\\" + name + u"\\PrinterDriverData");
}

void PackageTest::AddJob(const std::u16string& printer, DWORD dwJobId) {
    machine->printSystem.jobs.push_back({dwJobId, printer, u"Receipt"});
}

void PackageTest::PutInf(const std::u16string& name, const std::string& text) {
    // The text is written byte for byte, so ModelInf's CRLF line ends reach the INF parser
    // unchanged.
    nk::sim::WriteHostFile(machine->HostPath(u"C:\\Windows\\inf\\" + name), std::vector<BYTE>(text.begin(), text.end()));
}

// The manufacturer line declares the NTamd64 decoration, so the model is listed both in the plain
// section and in the decorated one that 64-bit systems search.
std::string PackageTest::ModelInf() {
    return "[Version]\r\n"
           "Signature=\"$Windows NT$\"\r\n"
           "Class=Printer\r\n"
           "[Manufacturer]\r\n"
           "\"VORTELA\"=VORTELA,NTamd64\r\n"
           "[VORTELA]\r\n"
           "\"VORTELA NRP-K70\" = NRPK70.GPD, USBPRINT\\VORTELA_NRP-K70\r\n"
           "[VORTELA.NTamd64]\r\n"
           "\"VORTELA NRP-K70\" = NRPK70.GPD, USBPRINT\\VORTELA_NRP-K70\r\n";
}

void PackageTest::InstallPackage() {
    // Every path comes from the machine as set by the last UseWindows, so switching Windows
    // afterwards leaves a layout for the old system.
    const std::u16string windows = machine->WindowsDir();
    const std::u16string drivers3 = machine->DriverDir() + u"\\3\\";
    // The spooler's own environment: "Windows x64" on 64-bit Windows, "Windows NT x86" on 32-bit.
    const std::u16string environment = std::u16string(kPrintKey) + u"\\Environments\\" + machine->Environment();

    AddPrinterOnDriver(kDriverName);

    nk::sim::PrinterDriver driver;
    driver.name = kDriverName;
    driver.environment = machine->Environment();
    driver.driverPath = u"NRPK70.dll";
    driver.dataFile = u"NRPK70.GPD";
    driver.configFile = u"NKUI70.dll";
    driver.dependentFiles = {u"NKUNI70.dll"};
    driver.monitorName = kMonitorName;
    driver.defaultDataType = u"RAW";
    machine->printSystem.drivers.push_back(driver);
    machine->registry.Create(environment + u"\\Drivers\\Version-3\\" + kDriverName);
    // NRPK70.BUD sits in the version-3 folder though the driver record does not list it.
    for (const char16_t* file : {u"NRPK70.dll", u"NRPK70.GPD", u"NRPK70.BUD", u"NKUI70.dll", u"NKUNI70.dll"})
        Touch(drivers3 + file);
    for (const char16_t* file : {u"NRPK70.dll", u"NRPK70.GPD", u"NKUI70.dll", u"NKUNI70.dll", u"NKUI70.INI"})
        Touch(windows + u"\\" + file);

    machine->printSystem.monitors.push_back({kMonitorName, u"NKMON70.dll"});
    machine->registry.Create(std::u16string(kPrintKey) + u"\\Monitors\\" + kMonitorName);
    Touch(machine->SystemDir() + u"\\NKMON70.dll");
    // Under WOW64 the monitor DLL also goes to SysWOW64 and to the Windows folder itself.
    if (Windows().bWow64) {
        Touch(windows + u"\\SysWOW64\\NKMON70.dll");
        Touch(windows + u"\\NKMON70.dll");
    }

    machine->printSystem.processors.push_back({kProcessorName, u"NKPRO70.dll", machine->Environment()});
    machine->registry.Create(environment + u"\\Print Processors\\" + kProcessorName);
    Touch(machine->PrintProcessorDir() + u"\\NKPRO70.dll");

    // Two forms carry the [K70] tag and the user's form does not; FormsTest expects exactly two
    // tagged forms.
    machine->printSystem.forms.push_back({u"Receipt [K70]", FORM_PRINTER, 80000, 297000});
    machine->printSystem.forms.push_back({u"Ticket 80mm [K70]", FORM_PRINTER, 80000, 150000});
    machine->printSystem.forms.push_back({u"Label 4x6", FORM_USER, 101600, 152400});

    // oem3.inf holds the model, while oem1.inf names only another maker, so an INF walk must skip
    // it.
    PutInf(u"oem3.inf", ModelInf());
    PutInf(u"oem1.inf",
           "[Version]\r\nSignature=\"$Windows NT$\"\r\n[Manufacturer]\r\n\"Other\"=Other\r\n[Other]\r\n\"Other P1\"=p1.gpd\r\n");

    // The six values are written at the physical key path, which is the 64-bit view under WOW64.
    machine->registry.SetString(kUninstallKey, u"DisplayVersion", u"1.0.8.0");
    machine->registry.SetString(kUninstallKey, u"DisplayName", u"VORTELA NRP-K70 Windows Driver");
    machine->registry.SetString(kUninstallKey, u"DisplayIcon", windows + u"\\NRP-K70\\icon.ico");
    machine->registry.SetString(kUninstallKey, u"Publisher", u"VORTELA Co., Ltd.");
    machine->registry.SetString(kUninstallKey, u"UninstallString", windows + u"\\NRP-K70\\NRPK70_Uninstaller.exe");
    machine->registry.SetString(kUninstallKey, u"InfFile", u"NRPK70.inf");

    for (const char16_t* file : {u"NRPK70_Uninstaller.exe", u"icon.ico", u"NRPK70_Config.VTX", u"VTXPreview.exe"})
        Touch(windows + u"\\NRP-K70\\" + file);
    // A file in a subfolder makes the utilities removal walk a tree.
    Touch(windows + u"\\NRP-K70\\PreviewBin\\barcode.bmp");
    Touch(machine->SystemDir() + u"\\NRPK70_Config.VTX");

    // A USB device node with its hardware IDs, plus the USBPRINT enumeration key and a PnP staging
    // copy of the GPD.
    machine->devices.nodes.push_back({u"USB\\VID_7C12&PID_0A3E\\5&1A2B3C&0&1", u"USB", u"USB",
                                      {u"USB\\VID_7C12&PID_0A3E&REV_0100", u"USB\\VID_7C12&PID_0A3E"}, u"NRP-K70", u""});
    machine->registry.Create(u"HKEY_LOCAL_MACHINE\\SYSTEM\\CurrentControlSet\\Enum\\USBPRINT\\VORTELA_NRP-K70");
    Touch(machine->DriverDir() + u"\\vortela_nrp_k70dfa5\\NRPK70.GPD");
}

// The search starts after nFrom, so the default -1 scans from the first message, and passing an
// earlier index finds a later match.
int PackageTest::LogIndex(const std::string& text, int nFrom) {
    const auto messages = LogMessages();
    for (size_t i = static_cast<size_t>(nFrom + 1); i < messages.size(); ++i)
        if (messages[i] == text) return static_cast<int>(i);
    return -1;
}

// Only WinExec launches are kept, converted to UTF-8, in launch order.
std::vector<std::string> PackageTest::LaunchedWinExec() {
    std::vector<std::string> commands;
    for (const auto& launch : machine->Launches())
        if (launch.kind == "WinExec") commands.push_back(NkToUtf8(launch.file));
    return commands;
}

}  // namespace uninstalltest
