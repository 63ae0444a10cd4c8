// The printer set-up tool ("rundll32 printui.dll,PrintUIEntry ...") acting on the simulated
// spooler. Switches understood:
//   /ia /m MODEL /f INF                 installs the driver MODEL from the INF
//   /if /b NAME /f INF /r PORT /m MODEL  installs the driver and creates the printer NAME on PORT
//   /u                                   with /if: uses the driver when it is installed already
// The INF (relative to the process's folder) names its manufacturers in [Manufacturer]
// ("VORTELA=VORTELA,NTamd64"); the model is looked up in the machine's own decoration
// ("<maker>.NTamd64" on a 64-bit machine, "<maker>.NTx86" on a 32-bit one), then "<maker>"; the
// driver is installed for the machine's environment ("Windows x64" or "Windows NT x86"): the tool
// runs as a native process, also when a 32-bit program starts it. The model's line names its install section
// ("VORTELA NRP-K70 = NRPK70_INSTALL, USBPRINT\..."), whose keys this tool reads: DriverFile,
// DataFile, ConfigFile, HelpFile, DependentFiles (comma list), DefaultDataType, LanguageMonitor
// ("name,file"), PrintProcessor ("name,file"). The files lie beside the INF; the driver files go
// to the driver directory's "3" folder, the monitor file to the system folder, the print
// processor file to the print processor folder, with the spooler's registry keys for each.
// A printer NAME that exists already gets "NAME (Copy n)". Exit codes: 0 done, 1 bad command
// line, 2 INF or model not found, 3 a file missing, 4 unknown port, 5 driver missing, 6 the
// "Spooler" service not running (nothing done).
#include "devices/infread.h"
#include "nk/sim.h"
#include "process/commands.h"
#include "spooladmin/spooladmin.h"

namespace nk::plat {

namespace {

using nk::sim::FoldName;

const InfSectionData* FindSection(const std::vector<InfSectionData>& sections, const std::u16string& name) {
    for (const auto& s : sections)
        if (FoldName(s.name) == FoldName(name)) return &s;
    return nullptr;
}

std::u16string Value(const InfSectionData& section, const std::u16string& key) {
    for (const auto& [k, v] : section.lines)
        if (FoldName(k) == FoldName(key)) return v;
    return std::u16string();
}

std::vector<std::u16string> Fields(const std::u16string& text) {
    std::vector<std::u16string> fields;
    size_t start = 0;
    while (start <= text.size()) {
        size_t end = text.find(u',', start);
        if (end == std::u16string::npos) end = text.size();
        std::u16string f = text.substr(start, end - start);
        const size_t a = f.find_first_not_of(u" \t\""), b = f.find_last_not_of(u" \t\"");
        fields.push_back(a == std::u16string::npos ? std::u16string() : f.substr(a, b - a + 1));
        start = end + 1;
    }
    return fields;
}

std::u16string FolderOf(const std::u16string& path) {
    const size_t slash = path.find_last_of(u"\\/");
    return slash == std::u16string::npos ? std::u16string(u".") : path.substr(0, slash);
}

bool CopyInto(const std::u16string& from, const std::u16string& folder, const std::u16string& file) {
    CreateDirectoryW(folder.c_str(), nullptr);
    return CopyFileW((from + u"\\" + file).c_str(), (folder + u"\\" + file).c_str(), FALSE) != FALSE;
}

DWORD InstallDriver(nk::sim::Machine& machine, const std::u16string& inf, const std::u16string& model) {
    std::vector<InfSectionData> sections;
    if (!ReadInfSections(inf, sections)) return 2;
    const InfSectionData* pInstall = nullptr;
    if (const InfSectionData* pMakers = FindSection(sections, u"Manufacturer"))
        for (const auto& [maker, value] : pMakers->lines) {
            const std::u16string base = Fields(value)[0].empty() ? maker : Fields(value)[0];
            for (const std::u16string& name : {base + (machine.os.bWow64 ? u".NTamd64" : u".NTx86"), base}) {
                const InfSectionData* pModels = FindSection(sections, name);
                if (!pInstall && pModels && !Value(*pModels, model).empty())
                    pInstall = FindSection(sections, Fields(Value(*pModels, model))[0]);
            }
        }
    if (!pInstall) return 2;
    const std::u16string source = FolderOf(inf);
    nk::sim::PrinterDriver driver;
    driver.name = model;
    driver.environment = machine.Environment();
    driver.driverPath = Value(*pInstall, u"DriverFile");
    driver.dataFile = Value(*pInstall, u"DataFile");
    driver.configFile = Value(*pInstall, u"ConfigFile");
    driver.helpFile = Value(*pInstall, u"HelpFile");
    driver.defaultDataType = Value(*pInstall, u"DefaultDataType");
    for (const auto& f : Fields(Value(*pInstall, u"DependentFiles")))
        if (!f.empty()) driver.dependentFiles.push_back(f);
    const std::vector<std::u16string> monitor = Fields(Value(*pInstall, u"LanguageMonitor"));
    const std::vector<std::u16string> processor = Fields(Value(*pInstall, u"PrintProcessor"));
    driver.monitorName = monitor[0];
    driver.printProcessor = processor[0];

    const std::u16string driverFolder = machine.DriverDir() + u"\\3";
    std::vector<std::u16string> files = driver.dependentFiles;
    for (const auto* p : {&driver.driverPath, &driver.dataFile, &driver.configFile, &driver.helpFile})
        if (!p->empty()) files.push_back(*p);
    for (const auto& f : files)
        if (!CopyInto(source, driverFolder, f)) return 3;
    if (monitor.size() >= 2 && !CopyInto(source, machine.SystemDir(), monitor[1])) return 3;
    if (processor.size() >= 2 && !CopyInto(source, machine.PrintProcessorDir(), processor[1])) return 3;

    std::lock_guard lock(machine.spooler.Mutex());
    auto& ps = machine.printSystem;
    std::erase_if(ps.drivers, [&](const auto& d) {
        return FoldName(d.name) == FoldName(model) && FoldName(d.environment) == FoldName(driver.environment);
    });
    ps.drivers.push_back(driver);
    const std::u16string driverKey = kSpoolerKey + u"\\Environments\\" + machine.Environment() + u"\\Drivers\\Version-3\\" + model;
    machine.registry.SetString(driverKey, u"Driver", driver.driverPath);
    machine.registry.SetString(driverKey, u"Data File", driver.dataFile);
    machine.registry.SetString(driverKey, u"Configuration File", driver.configFile);
    machine.registry.SetString(driverKey, u"Monitor", driver.monitorName);
    if (monitor.size() >= 2 && !monitor[0].empty()) {
        std::erase_if(ps.monitors, [&](const auto& m) { return FoldName(m.name) == FoldName(monitor[0]); });
        ps.monitors.push_back({monitor[0], monitor[1]});
        machine.registry.SetString(kSpoolerKey + u"\\Monitors\\" + monitor[0], u"Driver", monitor[1]);
    }
    if (processor.size() >= 2 && !processor[0].empty()) {
        std::erase_if(ps.processors, [&](const auto& p) {
            return FoldName(p.name) == FoldName(processor[0]) && FoldName(p.environment) == FoldName(driver.environment);
        });
        ps.processors.push_back({processor[0], processor[1], driver.environment});
        machine.registry.SetString(kSpoolerKey + u"\\Environments\\" + machine.Environment() + u"\\Print Processors\\" + processor[0],
                                   u"Driver", processor[1]);
    }
    return 0;
}

DWORD CreatePrinter(nk::sim::Machine& machine, const std::u16string& name, const std::u16string& port,
                    const std::u16string& model) {
    std::lock_guard lock(machine.spooler.Mutex());
    if (!machine.printSystem.FindPort(port)) return 4;
    const nk::sim::PrinterDriver* pDriver = machine.printSystem.FindDriver(model);
    if (!pDriver) return 5;
    std::u16string printerName = name;
    for (int n = 1; machine.spooler.FindPrinter(printerName); ++n)
        printerName = name + u" (Copy " + NkFromUtf8(std::to_string(n)) + u")";
    nk::sim::Printer& printer = machine.spooler.AddPrinter(printerName);
    printer.portName = machine.printSystem.FindPort(port)->name;
    printer.driverName = pDriver->name;
    printer.printProcessor = pDriver->printProcessor.empty() ? u"winprint" : pDriver->printProcessor;
    printer.datatype = u"RAW";
    const std::u16string key = kSpoolerKey + u"\\Printers\\" + printerName;
    machine.registry.SetString(key, u"Port", printer.portName);
    machine.registry.SetString(key, u"Printer Driver", printer.driverName);
    return 0;
}

}  // namespace

DWORD RunPrinterSetupTool(nk::sim::Machine& machine, const std::vector<std::u16string>& args,
                          const std::u16string& directory) {
    if (args.size() < 2 || FoldName(args[1]) != u"PRINTUI.DLL,PRINTUIENTRY") return 1;
    // The tool is a process of the machine's own bitness: it sees the native folders and views.
    struct NativeProcess {
        nk::sim::Machine& machine;
        const bool b32Bit = machine.Process32Bit();
        ~NativeProcess() { machine.SetProcess32Bit(b32Bit); }
    } native{machine};
    machine.SetProcess32Bit(false);
    bool bDriverOnly = false, bPrinter = false, bUseExisting = false;
    std::u16string name, inf, port, model;
    for (size_t i = 2; i < args.size(); ++i) {
        const std::u16string sw = FoldName(args[i]);
        std::u16string* pValue = sw == u"/B" ? &name : sw == u"/F" ? &inf : sw == u"/R" ? &port : sw == u"/M" ? &model : nullptr;
        if (pValue && i + 1 < args.size())
            *pValue = args[++i];
        else if (sw == u"/IA")
            bDriverOnly = true;
        else if (sw == u"/IF")
            bPrinter = true;
        else if (sw == u"/U")
            bUseExisting = true;
    }
    if (model.empty() || (!bDriverOnly && !bPrinter) || (bPrinter && (name.empty() || port.empty()))) return 1;
    // The tool works through the spooler: while the "Spooler" service is not running it copies,
    // installs and creates nothing (it does not start the service).
    machine.SettleServices();
    if (!machine.spooler.IsRunning()) return 6;
    if (!inf.empty() && !(inf.size() >= 2 && inf[1] == u':') && inf[0] != u'\\' && !directory.empty())
        inf = directory + u"\\" + inf;
    bool bHaveDriver = false;
    {
        std::lock_guard lock(machine.spooler.Mutex());
        bHaveDriver = machine.printSystem.FindDriver(model) != nullptr;
    }
    if (bDriverOnly || !bUseExisting || !bHaveDriver) {
        if (inf.empty()) return 1;
        if (DWORD dwCode = InstallDriver(machine, inf, model)) return dwCode;
    }
    return bPrinter ? CreatePrinter(machine, name, port, model) : 0;
}

}  // namespace nk::plat
