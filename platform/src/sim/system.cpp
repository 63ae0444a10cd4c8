// The setup side of the simulated machine: registry tree, services and their states, devices,
// the spooler's administration lists, folder security, call failures.
#include <algorithm>
#include <optional>

#include "nk/sim.h"
#include "nk/winsvc.h"

namespace nk::sim {

// Upper-cases only the ASCII letters a to z and leaves every other character as it is, so
// "Spooler" becomes "SPOOLER". The result is the key for the case-insensitive lookups of registry
// keys and values, services, ports and folder security.
std::u16string FoldName(const std::u16string& s) {
    std::u16string r(s);
    for (auto& c : r)
        if (c >= u'a' && c <= u'z') c = static_cast<char16_t>(c - u'a' + u'A');
    return r;
}

// Splits a registry path at each backslash and drops empty pieces, so leading, trailing or doubled
// backslashes are ignored. For example, "HKEY_CURRENT_USER\\\\Software\\" yields two parts, and an
// empty path yields none.
std::vector<std::u16string> SplitRegPath(const std::u16string& path) {
    std::vector<std::u16string> parts;
    size_t start = 0;
    // The loop runs while start <= size so that the last piece, which has no backslash after it,
    // is still cut off. Once end reaches size, start becomes size + 1 and the loop stops.
    while (start <= path.size()) {
        size_t end = path.find(u'\\', start);
        if (end == std::u16string::npos) end = path.size();
        if (end > start) parts.push_back(path.substr(start, end - start));
        start = end + 1;
    }
    return parts;
}

// ---- call failures ---------------------------------------------------------------------------
namespace {
// As nTimes, this means the failures have no cap: every ask after the skipped ones fails, and the
// plan counts as met after one failure.
constexpr uint32_t kFromNowOn = 0xFFFFFFFF;

bool IsFailable(const std::string& call) {
    const auto& calls = FailurePlan::FailableCalls();
    return std::find(calls.begin(), calls.end(), call) != calls.end();
}
}  // namespace

// The list is a function-local static, so it is built once on the first call. The language makes
// that first initialization safe across threads.
const std::vector<std::string>& FailurePlan::FailableCalls() {
    // Every name the layer asks NextCallFails about (platform/src: the calls that begin with the
    // failure plan).
    static const std::vector<std::string> s_calls = {
        "AdjustTokenPrivileges", "AllocateAndInitializeSid", "CM_Locate_DevNodeW", "CM_Reenumerate_DevNode",
        "ControlService", "CreateDirectoryW", "CreateProcessW", "DeleteFormW", "DeleteMonitorW",
        "DeletePrintProcessorW", "DeletePrinter", "DeletePrinterDriverExW", "EnumDependentServicesW", "EnumFormsW",
        "EnumJobsW", "EnumPortsW", "EnumPrintProcessorsW", "EnumPrinterDriversW", "EnumPrintersW", "ExitWindowsEx",
        "GetPrinterDriverDirectoryW", "LoadLibraryW", "MoveFileExW", "OpenPrinterW", "OpenProcessToken",
        "OpenSCManagerW", "OpenServiceW", "QueryServiceStatus", "QueryServiceStatusEx", "RegCreateKeyExW",
        "RegDeleteKeyExW", "RegDeleteKeyW", "RegDeleteValueW", "RegEnumKeyExW", "RegOpenKeyExW", "RegQueryValueExW",
        "RegSetValueExW", "SHDeleteKeyW", "SetEntriesInAclW", "SetJobW", "SetupCopyOEMInfW",
        "SetupDiBuildDriverInfoList", "SetupDiEnumDeviceInfo", "SetupDiGetClassDevsW",
        "SetupDiGetDeviceRegistryPropertyW", "SetupDiOpenDevRegKey", "SetupDiRemoveDevice", "SetupGetInfFileListW",
        "SetupOpenInfFileW", "SetupUninstallOEMInfW", "ShellExecuteW", "StartServiceW", "WinExec", "XcvDataW"};
    return s_calls;
}

// Installs or replaces the plan for one call. Any previous plan for the same name is dropped, and
// if it had not been met, its miss is reported.
void FailurePlan::FailCall(const std::string& call, DWORD dwError, uint32_t nTimes, uint32_t nSkip) {
    std::vector<std::string> misses;
    {
        std::lock_guard lock(m_mutex);
        // An unlisted name is only recorded for the miss report. Its plan is still installed
        // below.
        if (!IsFailable(call)) m_unknownNames.push_back(call + ": not a failable call");
        auto it = m_calls.find(call);
        if (it != m_calls.end()) {
            if (std::optional<std::string> miss = CallMiss(it->first, it->second)) misses.push_back(*miss);
            m_calls.erase(it);
        }
        // With nTimes of 0, the call only clears the earlier plan. Every new plan starts with a
        // failure count of 0.
        if (nTimes != 0) m_calls[call] = CallFailure{dwError, nTimes, nSkip, 0};
    }
    // Misses are gathered under m_mutex and reported only after the lock is released.
    ReportMisses(misses);
}

// The first nSkip asks pass, the next nTimes asks fail, and later asks pass again. For example,
// with nSkip 1 and nTimes 2, asks 1 to 4 give pass, fail, fail, pass.
bool FailurePlan::NextCallFails(const std::string& call, DWORD* pdwError) {
    std::lock_guard lock(m_mutex);
    auto it = m_calls.find(call);
    if (it == m_calls.end()) {
        // Unknown names are noted only while some plan exists. Each such ask adds another entry,
        // so repeated asks add duplicates.
        if (!m_calls.empty() && !IsFailable(call)) m_unknownNames.push_back(call + ": asked but not listed as failable");
        return false;
    }
    CallFailure& f = it->second;
    if (f.nSkip > 0) {
        --f.nSkip;
        return false;
    }
    // Once nFailed reaches nTimes the plan stays in the map but no longer fails.
    // TakeCallMissesLocked then counts it as met and keeps it.
    if (f.nTimes != kFromNowOn && f.nFailed >= f.nTimes) return false;  // its failures happened
    // pdwError may be null. The failure is still counted.
    if (pdwError) *pdwError = f.dwError;
    ++f.nFailed;
    return true;
}

std::optional<std::string> FailurePlan::CallMiss(const std::string& call, const CallFailure& f) {
    // A from-now-on plan is met after at least one failure. A counted plan is met only when it has
    // failed all its times. For example, with nTimes 3 and nFailed 1, the message reads "planned
    // to fail 3 time(s), failed 1 time(s)".
    const bool bMet = f.nTimes == kFromNowOn ? f.nFailed > 0 : f.nFailed >= f.nTimes;
    if (bMet) return std::nullopt;
    return call + ": planned to fail " +
           (f.nTimes == kFromNowOn ? std::string("from now on") : std::to_string(f.nTimes) + " time(s)") + ", failed " +
           std::to_string(f.nFailed) + " time(s)";
}

// Takes no lock itself. It hands over the unknown-name notes, then removes and reports each unmet
// plan, so that plan is reported only once. Met plans stay in force.
std::vector<std::string> FailurePlan::TakeCallMissesLocked() {
    std::vector<std::string> misses = std::move(m_unknownNames);
    // A moved-from vector is valid but unspecified, so clear() makes sure it is empty before new
    // notes arrive.
    m_unknownNames.clear();
    for (auto it = m_calls.begin(); it != m_calls.end();) {
        if (std::optional<std::string> miss = CallMiss(it->first, it->second)) {
            misses.push_back(*miss);
            it = m_calls.erase(it);
        } else {
            ++it;
        }
    }
    return misses;
}

void SetWindowsVersion(OsInfo& os, DWORD dwMajor, DWORD dwMinor, WORD wServicePack, bool b64Bit) {
    struct Build {
        DWORD dwMajor, dwMinor, dwBuild;
        bool bPlusServicePack;  // Vista and 7 count their service pack into the build number
    };
    static const Build kBuilds[] = {{4, 0, 1381, false}, {5, 0, 2195, false}, {5, 1, 2600, false},
                                    {5, 2, 3790, false}, {6, 0, 6000, true},  {6, 1, 7600, true},
                                    {6, 2, 9200, false}, {6, 3, 9600, false}, {10, 0, 19045, false}};
    // The major, minor, service pack and 64-bit fields are set whatever the version. dwBuild is
    // set only when the table below has the pair.
    os.dwPlatformId = 2;
    os.dwMajor = dwMajor;
    os.dwMinor = dwMinor;
    os.wServicePackMajor = wServicePack;
    os.bWow64 = b64Bit;
    // A major/minor pair that is not in the table leaves dwBuild as it was. For 6.1 with service
    // pack 1 the build is 7600 + 1 = 7601, and for 6.2 the service pack is not added.
    for (const Build& b : kBuilds)
        if (b.dwMajor == dwMajor && b.dwMinor == dwMinor) os.dwBuild = b.dwBuild + (b.bPlusServicePack ? wServicePack : 0);
}

// ---- registry ----------------------------------------------------------------------------------
Registry::Registry() {
    // The four hives are created through the same Create as any other path. After this, only
    // Delete's two-part rule keeps them in place.
    for (const char16_t* hive : {u"HKEY_LOCAL_MACHINE", u"HKEY_CURRENT_USER", u"HKEY_CLASSES_ROOT", u"HKEY_USERS"})
        Create(hive);
    // Create also makes every missing ancestor, so each key on these paths exists after
    // construction.
    const char16_t* const kDefaultKeys[] = {
        u"HKEY_LOCAL_MACHINE\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall",
        u"HKEY_LOCAL_MACHINE\\SOFTWARE\\WOW6432Node\\Microsoft\\Windows\\CurrentVersion\\Uninstall",
        u"HKEY_LOCAL_MACHINE\\SYSTEM\\CurrentControlSet\\Control\\Print\\Environments\\Windows x64\\Drivers\\Version-3",
        u"HKEY_LOCAL_MACHINE\\SYSTEM\\CurrentControlSet\\Control\\Print\\Environments\\Windows x64\\Print Processors\\winprint",
        u"HKEY_LOCAL_MACHINE\\SYSTEM\\CurrentControlSet\\Control\\Print\\Environments\\Windows NT x86\\Drivers\\Version-3",
        u"HKEY_LOCAL_MACHINE\\SYSTEM\\CurrentControlSet\\Control\\Print\\Environments\\Windows NT x86\\Print Processors\\winprint",
        u"HKEY_LOCAL_MACHINE\\SYSTEM\\CurrentControlSet\\Control\\Session Manager",
        u"HKEY_LOCAL_MACHINE\\SYSTEM\\CurrentControlSet\\Control\\Print\\Monitors\\Local Port",
        u"HKEY_LOCAL_MACHINE\\SYSTEM\\CurrentControlSet\\Control\\Print\\Monitors\\Standard TCP/IP Port",
        u"HKEY_LOCAL_MACHINE\\SYSTEM\\CurrentControlSet\\Control\\Print\\Printers",
        u"HKEY_LOCAL_MACHINE\\SYSTEM\\CurrentControlSet\\Enum\\USB",
        u"HKEY_LOCAL_MACHINE\\SYSTEM\\CurrentControlSet\\Services\\Spooler",
        u"HKEY_CURRENT_USER\\Software",
    };
    for (const char16_t* key : kDefaultKeys) Create(key);
}

// Walks down by folded part names and answers null at the first missing part. An empty path
// answers the root itself. Keys are owned by unique_ptr, so the returned pointer stays valid until
// that key or an ancestor is deleted.
RegKey* Registry::Find(const std::u16string& path) {
    std::lock_guard lock(m_mutex);
    RegKey* pKey = &m_root;
    for (const auto& part : SplitRegPath(path)) {
        auto it = pKey->subkeys.find(FoldName(part));
        if (it == pKey->subkeys.end()) return nullptr;
        pKey = it->second.get();
    }
    return pKey;
}

// Creates any missing part and returns the existing key otherwise. An empty path returns the root.
RegKey& Registry::Create(const std::u16string& path) {
    std::lock_guard lock(m_mutex);
    RegKey* pKey = &m_root;
    for (const auto& part : SplitRegPath(path)) {
        auto& pSub = pKey->subkeys[FoldName(part)];
        if (!pSub) {
            pSub = std::make_unique<RegKey>();
            // The spelling of the first creation is kept. A later Create of "...\\software", made
            // after "...\\Software" exists, reaches the same key and keeps the spelling
            // "Software".
            pSub->name = part;
        }
        pKey = pSub.get();
    }
    return *pKey;
}

bool Registry::Delete(const std::u16string& path, bool bRecursive) {
    std::lock_guard lock(m_mutex);
    auto parts = SplitRegPath(path);
    // An empty path or a bare hive has fewer than two parts, so it is refused.
    if (parts.size() < 2) return false;  // hives stay
    RegKey* pParent = &m_root;
    for (size_t i = 0; i + 1 < parts.size(); ++i) {
        auto it = pParent->subkeys.find(FoldName(parts[i]));
        if (it == pParent->subkeys.end()) return false;
        pParent = it->second.get();
    }
    auto it = pParent->subkeys.find(FoldName(parts.back()));
    if (it == pParent->subkeys.end()) return false;
    // Without bRecursive, only a key with no subkeys may go. Its values do not count.
    if (!bRecursive && !it->second->subkeys.empty()) return false;
    // Erasing the unique_ptr destroys the whole subtree. Any RegKey* or RegValue* still held into
    // it then dangles.
    pParent->subkeys.erase(it);
    return true;
}

void Registry::SetValue(const std::u16string& path, const std::u16string& name, DWORD dwType,
                        std::vector<BYTE> data) {
    std::lock_guard lock(m_mutex);
    // This runs while m_mutex is held and calls Create, which locks it again on the same thread,
    // as FindValue does with Find and ServiceManager::Add does with Find. That nesting needs a
    // mutex the same thread may relock. Overwriting a value also replaces its stored spelling and
    // type.
    Create(path).values[FoldName(name)] = RegValue{name, dwType, std::move(data)};
}

// Goes through SetValue, so the same key creation and case folding apply.
void Registry::SetString(const std::u16string& path, const std::u16string& name, const std::u16string& text) {
    SetValue(path, name, REG_SZ, Utf16Bytes(text));
}

const RegValue* Registry::FindValue(const std::u16string& path, const std::u16string& name) {
    std::lock_guard lock(m_mutex);
    RegKey* pKey = Find(path);
    if (!pKey) return nullptr;
    auto it = pKey->values.find(FoldName(name));
    // The pointer points into the key's value map. A later SetValue with the same name changes
    // what it points at, and deleting the key invalidates it.
    return it == pKey->values.end() ? nullptr : &it->second;
}

// ---- services ----------------------------------------------------------------------------------
ServiceManager::ServiceManager() {
    // Sets up the dependency graph: Spooler depends on RPCSS and http, and Fax depends on Spooler
    // and TapiSrv. Only Fax and TapiSrv are set to stopped here.
    Service& spooler = Add(u"Spooler");
    spooler.displayName = u"Print Spooler";
    spooler.dependsOn = {u"RPCSS", u"http"};
    Add(u"RPCSS").displayName = u"Remote Procedure Call (RPC)";
    Add(u"http").displayName = u"HTTP Service";
    Service& fax = Add(u"Fax");
    fax.displayName = u"Fax";
    fax.dwState = SERVICE_STOPPED;
    fax.dependsOn = {u"Spooler", u"TapiSrv"};
    Service& tapi = Add(u"TapiSrv");
    tapi.displayName = u"Telephony";
    tapi.dwState = SERVICE_STOPPED;
}

Service& ServiceManager::Add(const std::u16string& name) {
    std::lock_guard lock(m_mutex);
    // A name that is already present, in any case, returns the existing service unchanged,
    // including its name and display name.
    if (Service* p = Find(name)) return *p;
    // Services are held through unique_ptr, so references from earlier Add or Find calls survive
    // vector growth.
    m_services.push_back(std::make_unique<Service>());
    m_services.back()->name = name;
    m_services.back()->displayName = name;
    return *m_services.back();
}

Service* ServiceManager::Find(const std::u16string& name) {
    std::lock_guard lock(m_mutex);
    for (auto& p : m_services)
        if (FoldName(p->name) == FoldName(name)) return p.get();
    return nullptr;
}

std::vector<std::u16string> ServiceManager::Names() const {
    std::lock_guard lock(m_mutex);
    std::vector<std::u16string> names;
    for (auto& p : m_services) names.push_back(p->name);
    return names;
}

std::vector<Service*> ServiceManager::ActiveDependents(const std::u16string& name) {
    std::lock_guard lock(m_mutex);
    std::vector<Service*> result;
    for (auto& p : m_services) {
        // Any state other than stopped counts as active, pending ones included. The break adds
        // each dependent only once.
        if (p->dwState == SERVICE_STOPPED) continue;
        for (const auto& dep : p->dependsOn)
            if (FoldName(dep) == FoldName(name)) {
                result.push_back(p.get());
                break;
            }
    }
    return result;
}

// ---- devices and the spooler's lists -------------------------------------------------------------
DeviceTree::DeviceTree() {
    // Seeds one USB hub and two serial ports. The two port nodes share their hardware id list and
    // differ only in instance id and last field.
    nodes.push_back(DeviceNode{u"USB\\ROOT_HUB30\\4&2A3B1C&0&0", u"USB", u"USB",
                               {u"USB\\ROOT_HUB30&VID8086&PID9D2F", u"USB\\ROOT_HUB30"}, u"USB Root Hub", u""});
    nodes.push_back(DeviceNode{u"ACPI\\PNP0501\\1", u"ACPI", u"Ports", {u"ACPI\\PNP0501", u"*PNP0501"},
                               u"Communications Port", u"COM1"});
    nodes.push_back(DeviceNode{u"ACPI\\PNP0501\\2", u"ACPI", u"Ports", {u"ACPI\\PNP0501", u"*PNP0501"},
                               u"Communications Port", u"COM2"});
}

// Seeds six local ports with the same monitor, plus four monitors, the winprint processor for both
// environments, and two forms.
PrintSystem::PrintSystem() {
    for (const char16_t* com : {u"COM1:", u"COM2:", u"COM3:", u"COM4:", u"LPT1:", u"FILE:"})
        ports.push_back(PortEntry{com, u"Local Port", u"Local Port", 3, u"", 0, 0});
    monitors = {{u"Local Port", u"localspl.dll"},
                {u"Standard TCP/IP Port", u"tcpmon.dll"},
                {u"USB Monitor", u"usbmon.dll"},
                {u"WSD Port", u"WSDMon.dll"}};
    processors = {{u"winprint", u"winprint.dll", u"Windows x64"}, {u"winprint", u"winprint.dll", u"Windows NT x86"}};
    forms = {{u"Letter", 1, 215900, 279400}, {u"A4", 1, 210000, 297000}};
}

// Matches the name exactly, with case, unlike FindPort, which folds. Both return a pointer into a
// vector, which any later push_back may invalidate.
const PrinterDriver* PrintSystem::FindDriver(const std::u16string& name) const {
    for (const auto& d : drivers)
        if (d.name == name) return &d;
    return nullptr;
}

// Matches without regard to case, so "com1:" finds "COM1:". The first match wins.
const PortEntry* PrintSystem::FindPort(const std::u16string& name) const {
    for (const auto& p : ports)
        if (FoldName(p.name) == FoldName(name)) return &p;
    return nullptr;
}

// ---- folder security -------------------------------------------------------------------------------
std::map<std::u16string, std::vector<AccessRule>> Machine::FolderSecurity() const {
    // Returns a copy taken under the lock, so the caller can walk it without holding
    // m_securityMutex.
    std::lock_guard lock(m_securityMutex);
    return m_folderSecurity;
}

void Machine::SetFolderSecurity(const std::u16string& winPath, std::vector<AccessRule> rules) {
    std::lock_guard lock(m_securityMutex);
    // Paths differing only in ASCII case share one entry. The whole rule list is replaced, not
    // merged.
    m_folderSecurity[FoldName(winPath)] = std::move(rules);
}

void Machine::ForgetFolderSecurity(const std::u16string& winPath) {
    std::lock_guard lock(m_securityMutex);
    // Erasing a path with no entry does nothing.
    m_folderSecurity.erase(FoldName(winPath));
}

// ---- the running program -----------------------------------------------------------------------
void Machine::SetProgram(const std::u16string& programPath, const std::u16string& commandLine) {
    // All process fields share m_processMutex, and the getters below return copies, so a reader
    // never sees a half-written string.
    std::lock_guard lock(m_processMutex);
    m_programPath = programPath;
    m_commandLine = commandLine;
}

std::u16string Machine::ProgramPath() const {
    std::lock_guard lock(m_processMutex);
    return m_programPath;
}

std::u16string Machine::CommandLine() const {
    std::lock_guard lock(m_processMutex);
    return m_commandLine;
}

std::u16string Machine::CurrentDirectory() const {
    std::lock_guard lock(m_processMutex);
    return m_currentDirectory;
}

void Machine::SetCurrentDirectory(const std::u16string& winPath) {
    std::lock_guard lock(m_processMutex);
    m_currentDirectory = winPath;
}

// ---- service states ----------------------------------------------------------------------------------
namespace {
// Turns the clock's 100-nanosecond FILETIME ticks into milliseconds. For example, 25,000,000 ticks
// give 2500 ms.
int64_t ClockMs(const Clock& clock) { return static_cast<int64_t>(clock.UtcFileTime() / 10000); }
}  // namespace

// Holds services.Mutex(), which its callers below already hold, so it is relocked on the same
// thread.
void Machine::SettleServices() {
    std::lock_guard lock(services.Mutex());
    const int64_t now = ClockMs(clock);
    for (auto& p : services.All()) {
        Service& s = *p;
        const DWORD dwBefore = s.dwState;
        // Moves each pending service to its final state once its pending time has passed since
        // llPendingSinceMs. For example, with dwStartPendingMs 3000 and a start at 10000, the
        // state stays pending at 12999 and becomes running at 13000.
        const int64_t elapsed = now - s.llPendingSinceMs;
        // A pending time of 0xFFFFFFFF keeps that service pending for good.
        if (s.dwState == SERVICE_START_PENDING && s.dwStartPendingMs != 0xFFFFFFFF && elapsed >= s.dwStartPendingMs)
            s.dwState = SERVICE_RUNNING;
        else if (s.dwState == SERVICE_STOP_PENDING && s.dwStopPendingMs != 0xFFFFFFFF && elapsed >= s.dwStopPendingMs)
            s.dwState = SERVICE_STOPPED;
        // Only an actual state change of the service named Spooler, in any case, is mirrored into
        // the spooler. It is marked running on reaching running and not running otherwise.
        if (s.dwState != dwBefore && FoldName(s.name) == u"SPOOLER") spooler.SetRunning(s.dwState == SERVICE_RUNNING);
    }
}

DWORD Machine::RequestServiceStart(const std::u16string& name) {
    std::lock_guard lock(services.Mutex());
    // Settling first means a start that should have finished by now is no longer seen as pending.
    SettleServices();
    Service* pService = services.Find(name);
    if (!pService) return ERROR_SERVICE_DOES_NOT_EXIST;
    // A pending service is refused as already running too, because only a stopped service may
    // start.
    if (pService->dwState != SERVICE_STOPPED) return ERROR_SERVICE_ALREADY_RUNNING;
    // The attempt is counted before the forced failure, so failed starts show up in nStarts.
    ++pService->nStarts;
    if (pService->bStartFails) return ERROR_SERVICE_REQUEST_TIMEOUT;
    // Stopped dependencies are started first, in order. Missing ones are skipped, and their own
    // errors do not stop this start. Starting Fax with Spooler and TapiSrv stopped therefore
    // starts both of them first.
    for (const auto& dep : pService->dependsOn) {
        Service* pDep = services.Find(dep);
        if (pDep && pDep->dwState == SERVICE_STOPPED) RequestServiceStart(dep);
    }
    pService->dwState = SERVICE_START_PENDING;
    pService->llPendingSinceMs = ClockMs(clock);
    // With a pending time of 0, this settle already makes the service running before the call
    // returns.
    SettleServices();
    return ERROR_SUCCESS;
}

DWORD Machine::RequestServiceStop(const std::u16string& name) {
    std::lock_guard lock(services.Mutex());
    SettleServices();
    Service* pService = services.Find(name);
    if (!pService) return ERROR_SERVICE_DOES_NOT_EXIST;
    if (pService->dwState == SERVICE_STOPPED) return ERROR_SERVICE_NOT_ACTIVE;
    // A service that is still start or stop pending cannot take the stop.
    if (pService->dwState != SERVICE_RUNNING) return ERROR_SERVICE_CANNOT_ACCEPT_CTRL;
    // Any dependent that is not stopped blocks the stop, pending ones included. For example, a
    // running Fax blocks stopping Spooler.
    if (!services.ActiveDependents(name).empty()) return ERROR_DEPENDENT_SERVICES_RUNNING;
    if (!pService->bAcceptsStop) return ERROR_INVALID_SERVICE_CONTROL;
    ++pService->nStops;
    pService->dwState = SERVICE_STOP_PENDING;
    pService->llPendingSinceMs = ClockMs(clock);
    // The spooler is marked not running at the request itself, while a start marks it running only
    // once settled.
    if (FoldName(pService->name) == u"SPOOLER") spooler.SetRunning(false);
    SettleServices();
    return ERROR_SUCCESS;
}

// Sets the state directly, with no pending phase, no counters and no dependency checks. The
// spooler is told even when no Spooler service exists.
void Machine::SetSpoolerService(bool bRunning) {
    std::lock_guard lock(services.Mutex());
    if (Service* pService = services.Find(u"Spooler")) pService->dwState = bRunning ? SERVICE_RUNNING : SERVICE_STOPPED;
    spooler.SetRunning(bRunning);
}

bool ImportHostFolder(Machine& machine, const std::filesystem::path& hostDir, const std::u16string& winPath) {
    std::error_code ec;
    if (!std::filesystem::is_directory(hostDir, ec)) return false;
    const std::optional<std::filesystem::path> target = machine.MapPath(winPath);
    if (!target) return false;
    // Errors from making the target folders are not checked here.
    std::filesystem::create_directories(*target, ec);
    // The result reflects this copy. Same-named files are overwritten, and files in the target
    // that are missing from hostDir stay.
    std::filesystem::copy(hostDir, *target,
                          std::filesystem::copy_options::recursive | std::filesystem::copy_options::overwrite_existing, ec);
    return !ec;
}

}  // namespace nk::sim
