// Printer drivers of the simulated spooler (see nk/winspool_admin.h).
#include <cstring>

#include "nk/winspool_admin.h"
#include "spooladmin/spooladmin.h"
#include "system/calls.h"

namespace nk::plat {

// This is the shared gate for the admin calls. It returns the machine only when the call targets
// the local spooler, no planned failure fires, the spooler runs and the environment is known.
// Otherwise it sets the last error and returns null. The resolved environment is written only when
// pCallEnvironment is given.
nk::sim::Machine* AnsweringSpooler(const char* pszCall, LPCWSTR pName, LPCWSTR pEnvironment,
                                   std::u16string* pCallEnvironment) {
    nk::sim::Machine* pMachine = nk::sim::CurrentMachine();
    if (!pMachine) {
        SetLastError(RPC_S_SERVER_UNAVAILABLE);
        return nullptr;
    }
    // Settling happens before any check, so a just-started spooler service counts as running.
    pMachine->SettleServices();
    // Any non-empty server name is treated as unreachable, even one that could name this machine.
    if (pName && *pName) {  // another server
        SetLastError(RPC_S_SERVER_UNAVAILABLE);
        return nullptr;
    }
    // A planned failure hits the call also while the spooler is stopped (a call it fails anyway).
    if (InjectedFailureSetsLastError(pszCall)) return nullptr;
    if (!pMachine->spooler.IsRunning()) {
        SetLastError(RPC_S_SERVER_UNAVAILABLE);
        return nullptr;
    }
    std::u16string environment;
    if (!CallEnvironment(*pMachine, pEnvironment, environment)) {
        SetLastError(ERROR_INVALID_ENVIRONMENT);
        return nullptr;
    }
    if (pCallEnvironment) *pCallEnvironment = environment;
    return pMachine;
}

// The environment is always written, and on false it still holds the caller's environment. A given
// name is compared after FoldName against upper-case spellings and replaced by the canonical
// spelling, or by the sentinel "all". Callers either reject "all" or read it as every environment.
bool CallEnvironment(const nk::sim::Machine& machine, LPCWSTR pEnvironment, std::u16string& environment) {
    // No environment is the caller's: "Windows NT x86" for a 32-bit process under WOW64.
    environment = machine.CallerEnvironment();
    if (!pEnvironment || !*pEnvironment) return true;
    // A 64-bit spooler serves its own environment and answers for the 32-bit one too; a 32-bit
    // spooler serves "Windows NT x86" only.
    const std::u16string folded = nk::sim::FoldName(Wide(pEnvironment));
    if (folded == u"WINDOWS NT X86")
        environment = u"Windows NT x86";
    else if (folded == u"WINDOWS X64" && machine.os.bWow64)
        environment = u"Windows x64";
    else if (folded == u"ALL")
        environment = u"all";
    else
        return false;
    return true;
}

}  // namespace nk::plat

namespace {

// Writes the strings of packed records one after the other, from pText on.
class Packer {
public:
    explicit Packer(LPBYTE pText) : m_pText(pText) {}
    // Copies s with its terminator, returns where the copy landed and moves past it. The caller
    // must have sized the buffer with TextBytes for every string put.
    LPWSTR Put(const std::u16string& s) {
        auto* p = reinterpret_cast<LPWSTR>(m_pText);
        std::memcpy(m_pText, s.c_str(), (s.size() + 1) * sizeof(WCHAR));
        m_pText += (s.size() + 1) * sizeof(WCHAR);
        return p;
    }
    // A zero-separated list ending in two zeros (NULL when empty).
    LPWSTR PutList(const std::vector<std::u16string>& v) {
        // An empty list gives a null pointer and takes no bytes, which matches ListBytes returning
        // 0.
        if (v.empty()) return nullptr;
        std::u16string joined;
        // Each string gets its own zero and Put adds the last one. So {"a", "bc"} becomes
        // "a\0bc\0\0": 6 characters or 12 bytes, which is what ListBytes counts (1 + 2 + 3).
        for (const auto& s : v) joined += s + u'\0';
        return Put(joined);
    }

private:
    LPBYTE m_pText;
};

size_t TextBytes(const std::u16string& s) { return (s.size() + 1) * sizeof(WCHAR); }
size_t ListBytes(const std::vector<std::u16string>& v) {
    if (v.empty()) return 0;
    size_t cch = 1;
    for (const auto& s : v) cch += s.size() + 1;
    return cch * sizeof(WCHAR);
}

// An empty file name stays empty, with no folder prefix. Otherwise folder "D" and file "x.dll"
// give "D\3\x.dll".
std::u16string DriverFolderFile(const std::u16string& folder, const std::u16string& file) {
    return file.empty() ? file : folder + u"\\3\\" + file;
}

}  // namespace

BOOL EnumPrinterDriversW(LPWSTR pName, LPWSTR pEnvironment, DWORD Level, LPBYTE pDriverInfo, DWORD cbBuf,
                         LPDWORD pcbNeeded, LPDWORD pcReturned) {
    std::u16string environment;
    nk::sim::Machine* pMachine = nk::plat::AnsweringSpooler("EnumPrinterDriversW", pName, pEnvironment, &environment);
    if (!pMachine) return FALSE;
    if (Level != 3 && Level != 4) {
        SetLastError(ERROR_INVALID_LEVEL);
        return FALSE;
    }
    if (!pcbNeeded || !pcReturned) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    *pcReturned = 0;
    std::lock_guard lock(pMachine->spooler.Mutex());
    // The drivers of the environment asked for ("all": of every environment), each with the
    // files in its own environment's folder.
    std::vector<nk::sim::PrinterDriver> drivers;
    for (const auto& d : pMachine->printSystem.drivers)
        if (environment == u"all" || nk::sim::FoldName(d.environment) == nk::sim::FoldName(environment))
            drivers.push_back(d);
    // Paths come from each driver's own environment, so under "all" the drivers of different
    // environments each get their own folder.
    const auto folderOf = [pMachine](const nk::sim::PrinterDriver& d) { return pMachine->DriverDirOf(d.environment); };
    // Level 3 records are copied from the first bytes of a DRIVER_INFO_4W, which begins with the
    // DRIVER_INFO_3W fields. Only the stride and the byte count differ by level.
    const size_t cbRecord = Level == 3 ? sizeof(DRIVER_INFO_3W) : sizeof(DRIVER_INFO_4W);
    // This sizing pass must add exactly the bytes the packing pass below writes, string for
    // string, because the buffer is checked only against this total.
    size_t cb = drivers.size() * cbRecord;
    for (const auto& d : drivers) {
        const std::u16string folder = folderOf(d);
        for (const auto* s : {&d.name, &d.environment, &d.monitorName, &d.defaultDataType}) cb += TextBytes(*s);
        for (const auto* s : {&d.driverPath, &d.dataFile, &d.configFile, &d.helpFile})
            cb += TextBytes(DriverFolderFile(folder, *s));
        std::vector<std::u16string> dependents;
        for (const auto& f : d.dependentFiles) dependents.push_back(DriverFolderFile(folder, f));
        cb += ListBytes(dependents);
        if (Level == 4) cb += ListBytes(d.previousNames);
    }
    *pcbNeeded = static_cast<DWORD>(cb);
    // An empty result needs 0 bytes, so it succeeds with a null buffer and *pcReturned 0.
    if ((!pDriverInfo && cb > 0) || cbBuf < cb) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return FALSE;
    }
    if (cb) std::memset(pDriverInfo, 0, cb);
    // Records fill the front of the buffer, and the text follows the last record.
    Packer packer(pDriverInfo + drivers.size() * cbRecord);
    for (size_t i = 0; i < drivers.size(); ++i) {
        const auto& d = drivers[i];
        const std::u16string folder = folderOf(d);
        DRIVER_INFO_4W info{};
        info.cVersion = d.dwVersion;
        info.pName = packer.Put(d.name);
        info.pEnvironment = packer.Put(d.environment);
        info.pDriverPath = packer.Put(DriverFolderFile(folder, d.driverPath));
        info.pDataFile = packer.Put(DriverFolderFile(folder, d.dataFile));
        info.pConfigFile = packer.Put(DriverFolderFile(folder, d.configFile));
        info.pHelpFile = packer.Put(DriverFolderFile(folder, d.helpFile));
        std::vector<std::u16string> dependents;
        for (const auto& f : d.dependentFiles) dependents.push_back(DriverFolderFile(folder, f));
        info.pDependentFiles = packer.PutList(dependents);
        info.pMonitorName = packer.Put(d.monitorName);
        info.pDefaultDataType = packer.Put(d.defaultDataType);
        if (Level == 4) info.pszzPreviousNames = packer.PutList(d.previousNames);
        // At level 3 only sizeof(DRIVER_INFO_3W) bytes are copied, so pszzPreviousNames is
        // dropped.
        std::memcpy(pDriverInfo + i * cbRecord, &info, cbRecord);
    }
    *pcReturned = static_cast<DWORD>(drivers.size());
    return TRUE;
}

BOOL GetPrinterDriverDirectoryW(LPWSTR pName, LPWSTR pEnvironment, DWORD Level, LPBYTE pDriverDirectory,
                                DWORD cbBuf, LPDWORD pcbNeeded) {
    std::u16string environment;
    nk::sim::Machine* pMachine =
        nk::plat::AnsweringSpooler("GetPrinterDriverDirectoryW", pName, pEnvironment, &environment);
    if (!pMachine) return FALSE;
    // "all" names no single folder. It is checked before the level.
    if (environment == u"all") {
        SetLastError(ERROR_INVALID_ENVIRONMENT);
        return FALSE;
    }
    if (Level != 1) {
        SetLastError(ERROR_INVALID_LEVEL);
        return FALSE;
    }
    if (!pcbNeeded) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    const std::u16string folder = pMachine->DriverDirOf(environment);
    *pcbNeeded = static_cast<DWORD>(TextBytes(folder));
    if (!pDriverDirectory || cbBuf < *pcbNeeded) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return FALSE;
    }
    std::memcpy(pDriverDirectory, folder.c_str(), *pcbNeeded);
    return TRUE;
}
