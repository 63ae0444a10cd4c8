// Removal calls of the simulated spooler: printers, jobs, forms, drivers, monitors and print
// processors (see the removal section of nk/winspool_admin.h).
#include <algorithm>
#include <cstring>

#include "base/handles.h"
#include "nk/winreg.h"
#include "nk/winspool_admin.h"
#include "spooladmin/spooladmin.h"
#include "system/calls.h"

namespace {

// The spooler's configuration keys (physical registry paths).
const std::u16string kPrintKey = u"HKEY_LOCAL_MACHINE\\SYSTEM\\CurrentControlSet\\Control\\Print";

// Names match when nk::sim::FoldName turns both into the same string, so every look-up below by
// printer, form, driver, monitor, processor or environment name goes through this one rule.
bool SameName(const std::u16string& a, const std::u16string& b) {
    return nk::sim::FoldName(a) == nk::sim::FoldName(b);
}

// Bytes a string takes in packed output, with its terminating null: "abc" takes (3 + 1) * 2 = 8
// bytes.
size_t TextBytes(const std::u16string& s) { return (s.size() + 1) * sizeof(WCHAR); }

// Copies a string into packed output and answers its place.
LPWSTR PutText(LPBYTE& pText, const std::u16string& s) {
    // pText must have room for TextBytes(s); the callers guarantee that by summing TextBytes of
    // every string into the size they check against cbBuf before packing.
    auto* p = reinterpret_cast<LPWSTR>(pText);
    std::memcpy(pText, s.c_str(), TextBytes(s));
    pText += TextBytes(s);
    return p;
}

// The machine when its spooler answers, with the name of the printer behind hPrinter (read
// through GetPrinterW, which checks the handle and the spooler). NULL with the last error set.
nk::sim::Machine* PrinterOfHandle(const char* pszCall, HANDLE hPrinter, std::u16string& name) {
    // Only the spooler check is done here, with no server name and no environment, so the failure
    // plan is consulted under pszCall before the handle is looked at.
    nk::sim::Machine* pMachine = nk::plat::AnsweringSpooler(pszCall, nullptr, nullptr);
    if (!pMachine) return nullptr;
    DWORD cbNeeded = 0;
    // The first call only sizes the buffer; a handle GetPrinterW accepts always yields a nonzero
    // size, so zero means it refused the handle.
    GetPrinterW(hPrinter, 2, nullptr, 0, &cbNeeded);
    if (cbNeeded == 0) return nullptr;  // bad handle: GetPrinterW set the error
    std::vector<BYTE> info(cbNeeded);
    if (!GetPrinterW(hPrinter, 2, info.data(), cbNeeded, &cbNeeded)) return nullptr;
    // The name is copied out of the packed buffer, because info is freed on return.
    name = nk::plat::Wide(reinterpret_cast<PRINTER_INFO_2W*>(info.data())->pPrinterName);
    return pMachine;
}

// Deletes a configuration key of the spooler with everything below it, when it is there.
void ForgetSpoolerKey(nk::sim::Machine& machine, const std::u16string& relativePath) {
    // The path is relative to the Print key, e.g. "Printers\\P1"; the true argument deletes the
    // subkeys too.
    machine.registry.Delete(kPrintKey + u"\\" + relativePath, true);
}

// Answers copies in the order of printSystem.jobs; callers hold the spooler mutex while calling.
std::vector<nk::sim::JobEntry> JobsOf(const nk::sim::Machine& machine, const std::u16string& printer) {
    std::vector<nk::sim::JobEntry> jobs;
    for (const auto& job : machine.printSystem.jobs)
        if (SameName(job.printer, printer)) jobs.push_back(job);
    return jobs;
}

// Lets each failure path set the error and return FALSE in one statement.
bool SetError(DWORD dwError) {
    SetLastError(dwError);
    return false;
}

}  // namespace

BOOL EnumPrintersW(DWORD Flags, LPWSTR Name, DWORD Level, LPBYTE pPrinterEnum, DWORD cbBuf, LPDWORD pcbNeeded,
                   LPDWORD pcReturned) {
    // The spooler check comes first, so a stopped spooler or a planned failure wins over a bad
    // level or null counters.
    nk::sim::Machine* pMachine = nk::plat::AnsweringSpooler("EnumPrintersW", Name, nullptr);
    if (!pMachine) return FALSE;
    if (Level != 2) return SetError(ERROR_INVALID_LEVEL);
    if (!pcbNeeded || !pcReturned) return SetError(ERROR_INVALID_PARAMETER);
    *pcReturned = 0;
    *pcbNeeded = 0;
    // Without PRINTER_ENUM_LOCAL the call succeeds with zero printers and zero bytes needed.
    if (!(Flags & PRINTER_ENUM_LOCAL)) return TRUE;  // no connections to other servers here
    std::lock_guard lock(pMachine->spooler.Mutex());
    std::vector<const nk::sim::Printer*> printers;
    // Names come from the spooler's own list, so FindPrinter is expected to find each one while
    // the mutex is held.
    for (const auto& name : pMachine->spooler.PrinterNames()) printers.push_back(pMachine->spooler.FindPrinter(name));
    // Packed layout: every PRINTER_INFO_2W first, then all five strings of each printer. For two
    // printers the structures take 2 * sizeof(PRINTER_INFO_2W), and the text starts right after
    // them.
    size_t cb = printers.size() * sizeof(PRINTER_INFO_2W);
    for (const auto* p : printers)
        for (const auto* s : {&p->name, &p->portName, &p->driverName, &p->printProcessor, &p->datatype})
            cb += TextBytes(*s);
    *pcbNeeded = static_cast<DWORD>(cb);
    if (printers.empty()) return TRUE;
    // pcbNeeded is already set, so a caller can size its buffer from a first call that fails here.
    if (!pPrinterEnum || cbBuf < cb) return SetError(ERROR_INSUFFICIENT_BUFFER);
    // Zeroing leaves every field that is not filled below at 0 or NULL.
    std::memset(pPrinterEnum, 0, cb);
    LPBYTE pText = pPrinterEnum + printers.size() * sizeof(PRINTER_INFO_2W);
    for (size_t i = 0; i < printers.size(); ++i) {
        const nk::sim::Printer& p = *printers[i];
        PRINTER_INFO_2W info{};
        info.pPrinterName = PutText(pText, p.name);
        info.pPortName = PutText(pText, p.portName);
        info.pDriverName = PutText(pText, p.driverName);
        info.pPrintProcessor = PutText(pText, p.printProcessor);
        info.pDatatype = PutText(pText, p.datatype);
        info.Attributes = PRINTER_ATTRIBUTE_LOCAL;
        // The job count is taken under the same lock as the printer list, so it matches the queue
        // at this moment.
        info.cJobs = static_cast<DWORD>(JobsOf(*pMachine, p.name).size());
        // The structure is built on the stack and copied in, so the caller's buffer needs no
        // alignment for PRINTER_INFO_2W.
        std::memcpy(pPrinterEnum + i * sizeof(PRINTER_INFO_2W), &info, sizeof info);
    }
    *pcReturned = static_cast<DWORD>(printers.size());
    return TRUE;
}

BOOL DeletePrinter(HANDLE hPrinter) {
    std::u16string name;
    nk::sim::Machine* pMachine = PrinterOfHandle("DeletePrinter", hPrinter, name);
    if (!pMachine) return FALSE;
    std::lock_guard lock(pMachine->spooler.Mutex());
    // A printer with any job still queued is refused, with the printer, its jobs and its key all
    // left as they were.
    if (!JobsOf(*pMachine, name).empty()) return SetError(ERROR_INVALID_PRINTER_STATE);
    pMachine->spooler.RemovePrinter(name);
    // The in-memory printer and its configuration key are both removed, so the printer does not
    // come back from the registry.
    ForgetSpoolerKey(*pMachine, u"Printers\\" + name);
    return TRUE;
}

BOOL EnumJobsW(HANDLE hPrinter, DWORD FirstJob, DWORD NoJobs, DWORD Level, LPBYTE pJob, DWORD cbBuf,
               LPDWORD pcbNeeded, LPDWORD pcReturned) {
    std::u16string name;
    nk::sim::Machine* pMachine = PrinterOfHandle("EnumJobsW", hPrinter, name);
    if (!pMachine) return FALSE;
    // The handle is checked by PrinterOfHandle before the level, so a bad handle reports its own
    // error first.
    if (Level != 3) return SetError(ERROR_INVALID_LEVEL);
    if (!pcbNeeded || !pcReturned) return SetError(ERROR_INVALID_PARAMETER);
    *pcReturned = 0;
    std::lock_guard lock(pMachine->spooler.Mutex());
    const auto jobs = JobsOf(*pMachine, name);
    // Clamping FirstJob keeps jobs.size() - nFirst from wrapping. With 3 jobs, FirstJob 1 and
    // NoJobs 5: nFirst 1, nCount min(5, 2) = 2.
    const size_t nFirst = std::min<size_t>(FirstJob, jobs.size());
    const size_t nCount = std::min<size_t>(NoJobs, jobs.size() - nFirst);
    *pcbNeeded = static_cast<DWORD>(nCount * sizeof(JOB_INFO_3));
    // A start past the end, or NoJobs 0, succeeds with nothing returned and zero bytes needed.
    if (nCount == 0) return TRUE;
    if (!pJob || cbBuf < *pcbNeeded) return SetError(ERROR_INSUFFICIENT_BUFFER);
    for (size_t i = 0; i < nCount; ++i) {
        const size_t n = nFirst + i;
        // NextJobId is the id of the following job in the whole queue, not only in the returned
        // range. In the example above jobs[1] gets jobs[2]'s id and jobs[2] gets 0.
        JOB_INFO_3 info{jobs[n].dwJobId, n + 1 < jobs.size() ? jobs[n + 1].dwJobId : 0, 0};
        std::memcpy(pJob + i * sizeof(JOB_INFO_3), &info, sizeof info);
    }
    *pcReturned = static_cast<DWORD>(nCount);
    return TRUE;
}

BOOL SetJobW(HANDLE hPrinter, DWORD JobId, DWORD Level, LPBYTE, DWORD Command) {
    std::u16string name;
    nk::sim::Machine* pMachine = PrinterOfHandle("SetJobW", hPrinter, name);
    if (!pMachine) return FALSE;
    // Only level 0 is accepted, and the command must lie in the numeric range from
    // JOB_CONTROL_PAUSE to JOB_CONTROL_DELETE.
    if (Level != 0 || Command < JOB_CONTROL_PAUSE || Command > JOB_CONTROL_DELETE)
        return SetError(ERROR_INVALID_PARAMETER);
    std::lock_guard lock(pMachine->spooler.Mutex());
    auto& jobs = pMachine->printSystem.jobs;
    auto it = std::find_if(jobs.begin(), jobs.end(),
                           [&](const nk::sim::JobEntry& job) { return job.dwJobId == JobId && SameName(job.printer, name); });
    if (it == jobs.end()) return SetError(ERROR_INVALID_PARAMETER);
    // Only cancel and delete change the queue; the other commands in range succeed with no effect.
    if (Command == JOB_CONTROL_CANCEL || Command == JOB_CONTROL_DELETE) jobs.erase(it);
    return TRUE;
}

BOOL EnumFormsW(HANDLE hPrinter, DWORD Level, LPBYTE pForm, DWORD cbBuf, LPDWORD pcbNeeded, LPDWORD pcReturned) {
    nk::sim::Machine* pMachine = nk::plat::AnsweringSpooler("EnumFormsW", nullptr, nullptr);
    if (!pMachine) return FALSE;
    // The handle is only checked to exist: forms belong to the machine, not to a printer.
    if (!nk::plat::LookupHandle(hPrinter)) return SetError(ERROR_INVALID_HANDLE);
    if (Level != 1) return SetError(ERROR_INVALID_LEVEL);
    if (!pcbNeeded || !pcReturned) return SetError(ERROR_INVALID_PARAMETER);
    *pcReturned = 0;
    std::lock_guard lock(pMachine->spooler.Mutex());
    const auto& forms = pMachine->printSystem.forms;
    // Same packed layout as EnumPrintersW: all FORM_INFO_1W first, then the names.
    size_t cb = forms.size() * sizeof(FORM_INFO_1W);
    for (const auto& f : forms) cb += TextBytes(f.name);
    *pcbNeeded = static_cast<DWORD>(cb);
    if (forms.empty()) return TRUE;
    if (!pForm || cbBuf < cb) return SetError(ERROR_INSUFFICIENT_BUFFER);
    std::memset(pForm, 0, cb);
    LPBYTE pText = pForm + forms.size() * sizeof(FORM_INFO_1W);
    for (size_t i = 0; i < forms.size(); ++i) {
        FORM_INFO_1W info{};
        info.Flags = forms[i].dwFlags;
        info.pName = PutText(pText, forms[i].name);
        info.Size.cx = forms[i].cx;
        info.Size.cy = forms[i].cy;
        // The imageable area is the whole form, from the origin to its size.
        info.ImageableArea = RECTL{0, 0, forms[i].cx, forms[i].cy};
        std::memcpy(pForm + i * sizeof(FORM_INFO_1W), &info, sizeof info);
    }
    *pcReturned = static_cast<DWORD>(forms.size());
    return TRUE;
}

BOOL DeleteFormW(HANDLE hPrinter, LPWSTR pFormName) {
    nk::sim::Machine* pMachine = nk::plat::AnsweringSpooler("DeleteFormW", nullptr, nullptr);
    if (!pMachine) return FALSE;
    if (!nk::plat::LookupHandle(hPrinter)) return SetError(ERROR_INVALID_HANDLE);
    if (!pFormName) return SetError(ERROR_INVALID_PARAMETER);
    std::lock_guard lock(pMachine->spooler.Mutex());
    auto& forms = pMachine->printSystem.forms;
    auto it = std::find_if(forms.begin(), forms.end(),
                           [&](const nk::sim::FormEntry& f) { return SameName(f.name, nk::plat::Wide(pFormName)); });
    if (it == forms.end()) return SetError(ERROR_INVALID_FORM_NAME);
    // Only a form whose flags equal FORM_BUILTIN exactly is protected here.
    if (it->dwFlags == FORM_BUILTIN) return SetError(ERROR_INVALID_PARAMETER);
    forms.erase(it);
    return TRUE;
}

BOOL DeletePrinterDriverExW(LPWSTR pName, LPWSTR pEnvironment, LPWSTR pDriverName, DWORD dwDeleteFlag,
                            DWORD dwVersionFlag) {
    std::u16string environment;
    // environment receives the environment the call acts on: the named one, or the caller's when
    // pEnvironment is NULL.
    nk::sim::Machine* pMachine = nk::plat::AnsweringSpooler("DeletePrinterDriverExW", pName, pEnvironment, &environment);
    if (!pMachine) return FALSE;
    // "all" is accepted by AnsweringSpooler but cannot pick a driver, so it is refused here.
    if (environment == u"all") return SetError(ERROR_INVALID_ENVIRONMENT);
    if (!pDriverName) return SetError(ERROR_INVALID_PARAMETER);
    const std::u16string name = nk::plat::Wide(pDriverName);
    std::lock_guard lock(pMachine->spooler.Mutex());
    auto& drivers = pMachine->printSystem.drivers;
    auto it = std::find_if(drivers.begin(), drivers.end(), [&](const nk::sim::PrinterDriver& d) {
        // Without DPD_DELETE_SPECIFIC_VERSION the first driver of that name and environment is
        // removed, whatever its version.
        return SameName(d.name, name) && SameName(d.environment, environment) &&
               (!(dwDeleteFlag & DPD_DELETE_SPECIFIC_VERSION) || d.dwVersion == dwVersionFlag);
    });
    if (it == drivers.end()) return SetError(ERROR_UNKNOWN_PRINTER_DRIVER);
    // Printers use the driver of the machine's own environment.
    for (const auto& printerName : pMachine->spooler.PrinterNames())
        if (SameName(pMachine->spooler.FindPrinter(printerName)->driverName, it->name) &&
            SameName(it->environment, pMachine->Environment()))
            return SetError(ERROR_PRINTER_DRIVER_IN_USE);
    // The driver is copied before erase, because erasing invalidates it and its fields are needed
    // for the key and the files below.
    const nk::sim::PrinterDriver driver = *it;
    // Erasing before the file scan keeps the scan from finding the removed driver's own files as
    // shared.
    drivers.erase(it);
    // With version 3 the key is Environments\\<environment>\\Drivers\\Version-3\\<name>.
    ForgetSpoolerKey(*pMachine, u"Environments\\" + driver.environment + u"\\Drivers\\Version-" +
                                    NkFromUtf8(std::to_string(driver.dwVersion)) + u"\\" + driver.name);
    // Without either file flag only the driver entry and its key are removed; its files stay on
    // disk.
    if (!(dwDeleteFlag & (DPD_DELETE_UNUSED_FILES | DPD_DELETE_ALL_FILES))) return TRUE;
    // A file stays while another driver of the same environment (the same folder) uses it.
    std::vector<std::u16string> files = driver.dependentFiles;
    for (const auto* s : {&driver.driverPath, &driver.dataFile, &driver.configFile, &driver.helpFile}) files.push_back(*s);
    for (const auto& file : files) {
        // Empty file fields are skipped, so no path ends in the folder itself.
        if (file.empty()) continue;
        const bool bShared = std::any_of(drivers.begin(), drivers.end(), [&](const nk::sim::PrinterDriver& d) {
            if (!SameName(d.environment, driver.environment)) return false;
            for (const auto* s : {&d.driverPath, &d.dataFile, &d.configFile, &d.helpFile})
                if (SameName(*s, file)) return true;
            return std::any_of(d.dependentFiles.begin(), d.dependentFiles.end(),
                               [&](const std::u16string& f) { return SameName(f, file); });
        });
        if (bShared) continue;
        // Files are deleted from the "3" subfolder of the environment's driver directory.
        const std::u16string path = pMachine->DriverDirOf(driver.environment) + u"\\3\\" + file;
        DeleteFileW(path.c_str());  // a file in use stays until the next restart
    }
    // DeleteFileW failures do not fail the call, so any error they left behind is cleared before
    // reporting success.
    SetLastError(ERROR_SUCCESS);
    return TRUE;
}

BOOL DeleteMonitorW(LPWSTR pName, LPWSTR pEnvironment, LPWSTR pMonitorName) {
    nk::sim::Machine* pMachine = nk::plat::AnsweringSpooler("DeleteMonitorW", pName, pEnvironment);
    if (!pMachine) return FALSE;
    if (!pMonitorName) return SetError(ERROR_INVALID_PARAMETER);
    const std::u16string name = nk::plat::Wide(pMonitorName);
    std::lock_guard lock(pMachine->spooler.Mutex());
    auto& monitors = pMachine->printSystem.monitors;
    auto it = std::find_if(monitors.begin(), monitors.end(),
                           [&](const nk::sim::MonitorEntry& m) { return SameName(m.name, name); });
    if (it == monitors.end()) return SetError(ERROR_UNKNOWN_PRINT_MONITOR);
    // The key is removed before erase, because it->name is read through the iterator that erase
    // invalidates.
    ForgetSpoolerKey(*pMachine, u"Monitors\\" + it->name);
    monitors.erase(it);
    return TRUE;
}

BOOL DeletePrintProcessorW(LPWSTR pName, LPWSTR pEnvironment, LPWSTR pPrintProcessorName) {
    std::u16string environment;
    nk::sim::Machine* pMachine = nk::plat::AnsweringSpooler("DeletePrintProcessorW", pName, pEnvironment, &environment);
    if (!pMachine) return FALSE;
    if (!pPrintProcessorName) return SetError(ERROR_INVALID_PARAMETER);
    const std::u16string name = nk::plat::Wide(pPrintProcessorName);
    std::lock_guard lock(pMachine->spooler.Mutex());
    auto& processors = pMachine->printSystem.processors;
    auto it = std::find_if(processors.begin(), processors.end(),
                           [&](const nk::sim::ProcessorEntry& p) {
                               // The processor must match both the name and the environment the
                               // call resolved, so the same name in another environment stays.
                               return SameName(p.name, name) && SameName(p.environment, environment);
                           });
    if (it == processors.end()) return SetError(ERROR_UNKNOWN_PRINTPROCESSOR);
    // As with monitors, the key path is built from the entry before it is erased.
    ForgetSpoolerKey(*pMachine, u"Environments\\" + it->environment + u"\\Print Processors\\" + it->name);
    processors.erase(it);
    return TRUE;
}
