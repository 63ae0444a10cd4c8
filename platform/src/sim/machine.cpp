// The simulated machine: clock, failure plan, spooler, program starts, path mapping.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <random>
#include <stdexcept>

#include "nk/sim.h"

namespace nk::sim {

namespace fs = std::filesystem;

// ---- helpers -------------------------------------------------------------------------------
namespace {

// Folds only ASCII a-z to upper case; other letters stay as they are, so "ä" and "Ä" differ. Every
// case-insensitive comparison in this file goes through it.
std::u16string FoldCase(const std::u16string& s) {
    std::u16string r(s);
    for (auto& c : r)
        if (c >= u'a' && c <= u'z') c = static_cast<char16_t>(c - u'a' + u'A');
    return r;
}

// A steady clock, so changes to the host's wall clock do not move the simulated clock.
int64_t SteadyMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// Days from 1601-01-01 to the civil date (proleptic Gregorian).
int64_t DaysFromCivil(int64_t y, unsigned m, unsigned d) {
    // Counts the year from March so the leap day falls last: 2024-02-10 is handled as month 11 of
    // 2023.
    y -= m <= 2;
    // Eras of 400 years, 146097 days each; subtracting 399 makes the division floor for negative
    // years.
    const int64_t era = (y >= 0 ? y : y - 399) / 400;
    const unsigned yoe = static_cast<unsigned>(y - era * 400);
    const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    const int64_t daysSince1970 = era * 146097 + static_cast<int64_t>(doe) - 719468;
    return daysSince1970 + 134774;  // 1601-01-01 .. 1970-01-01
}

// Inverse of DaysFromCivil: 0 gives 1601-01-01, and a date passed through both comes back
// unchanged.
void CivilFromDays(int64_t days1601, int& y, unsigned& m, unsigned& d) {
    int64_t z = days1601 - 134774 + 719468;
    const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const unsigned doe = static_cast<unsigned>(z - era * 146097);
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const int64_t yy = static_cast<int64_t>(yoe) + era * 400;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const unsigned mp = (5 * doy + 2) / 153;
    d = doy - (153 * mp + 2) / 5 + 1;
    m = mp < 10 ? mp + 3 : mp - 9;
    y = static_cast<int>(yy + (m <= 2));
}

}  // namespace

int64_t SystemTimeToMs(const SYSTEMTIME& st) {
    int64_t days = DaysFromCivil(st.wYear, st.wMonth, st.wDay);
    // wDayOfWeek is ignored and fields are not range-checked, so 25:00 simply rolls into the next
    // day.
    return ((days * 24 + st.wHour) * 60 + st.wMinute) * 60000 + st.wSecond * 1000 + st.wMilliseconds;
}

SYSTEMTIME MsToSystemTime(int64_t ms) {
    SYSTEMTIME st{};
    // ms counts from the start of 1601-01-01, so days 0 is that date.
    int64_t days = ms / 86400000;
    int64_t rest = ms % 86400000;
    int y;
    unsigned m, d;
    CivilFromDays(days, y, m, d);
    st.wYear = static_cast<WORD>(y);
    st.wMonth = static_cast<WORD>(m);
    st.wDay = static_cast<WORD>(d);
    // Maps Monday to 1 in the numbering where Sunday is 0.
    st.wDayOfWeek = static_cast<WORD>((days + 1) % 7);  // 1601-01-01 was a Monday
    st.wHour = static_cast<WORD>(rest / 3600000);
    st.wMinute = static_cast<WORD>(rest / 60000 % 60);
    st.wSecond = static_cast<WORD>(rest / 1000 % 60);
    st.wMilliseconds = static_cast<WORD>(rest % 1000);
    return st;
}

// ---- Clock -----------------------------------------------------------------------------------
Clock::Clock() {
    // Starts at the wall clock's UTC time.
    auto now = std::chrono::system_clock::now();
    int64_t msUnix = std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count();
    // Rebases Unix milliseconds onto the 1601-based count that SystemTimeToMs produces.
    m_llLocalMsAtSet = msUnix + 11644473600000LL;
    m_llSteadyAtSet = SteadyMs();
}

int64_t Clock::NowLocalMs() const {
    // Callers hold m_mutex. Frozen, the stored value is returned as is; running, the steady time
    // since the last set is added.
    return m_bFrozen ? m_llLocalMsAtSet : m_llLocalMsAtSet + (SteadyMs() - m_llSteadyAtSet);
}

void Clock::SetLocal(const SYSTEMTIME& stLocal) {
    std::lock_guard lock(m_mutex);
    m_llLocalMsAtSet = SystemTimeToMs(stLocal);
    m_llSteadyAtSet = SteadyMs();
}

SYSTEMTIME Clock::Local() const {
    std::lock_guard lock(m_mutex);
    return MsToSystemTime(NowLocalMs());
}

SYSTEMTIME Clock::Utc() const {
    std::lock_guard lock(m_mutex);
    // UTC is local plus the bias: with bias 60, local 12:00 reads as 13:00 UTC.
    return MsToSystemTime(NowLocalMs() + int64_t{m_nBias} * 60000);
}

uint64_t Clock::UtcFileTime() const {
    std::lock_guard lock(m_mutex);
    // Milliseconds times 10000 gives 100-ns units counted from 1601, the FILETIME scale.
    return static_cast<uint64_t>(NowLocalMs() + int64_t{m_nBias} * 60000) * 10000;
}

void Clock::Freeze(bool bFrozen) {
    std::lock_guard lock(m_mutex);
    if (bFrozen == m_bFrozen) return;
    // Rebases at the switch so the reading stays continuous: freezing holds the current time, and
    // unfreezing resumes from it without jumping over the frozen span.
    m_llLocalMsAtSet = NowLocalMs();
    m_llSteadyAtSet = SteadyMs();
    m_bFrozen = bFrozen;
}

void Clock::Advance(uint64_t ms) {
    std::lock_guard lock(m_mutex);
    // Works in both modes; on a running clock the step adds to the steady progress.
    m_llLocalMsAtSet += static_cast<int64_t>(ms);
}

void Clock::SetBiasMinutes(int32_t nBias) {
    std::lock_guard lock(m_mutex);
    m_nBias = nBias;
}

int32_t Clock::BiasMinutes() const {
    std::lock_guard lock(m_mutex);
    return m_nBias;
}

// ---- FailurePlan -------------------------------------------------------------------------------
namespace {

void PrintMissAndAbort(const std::string& miss) {
    std::fprintf(stderr, "failure plan: %s\n", miss.c_str());
    std::abort();
}

// Read atomically at each report, so a handler swapped on another thread takes effect for the next
// miss.
std::atomic<PlanMissHandler> g_pfnPlanMissHandler{PrintMissAndAbort};

}  // namespace

PlanMissHandler SetPlanMissHandler(PlanMissHandler pfnHandler) {
    // Null restores the default; the previous handler is returned so a caller can put it back.
    return g_pfnPlanMissHandler.exchange(pfnHandler ? pfnHandler : PrintMissAndAbort);
}

void FailurePlan::ReportMisses(const std::vector<std::string>& misses) {
    for (const std::string& miss : misses) g_pfnPlanMissHandler.load()(miss);
}

// Unreached plans are reported at destruction; with the default handler that aborts.
FailurePlan::~FailurePlan() { ReportMisses(TakeMisses()); }

std::vector<std::string> FailurePlan::TakeMisses() {
    // The allocation miss is gathered before locking, as it touches only atomic fields;
    // TakeCallMissesLocked needs m_mutex held.
    std::vector<std::string> misses = TakeAllocationMiss();
    std::lock_guard lock(m_mutex);
    for (std::string& miss : TakeCallMissesLocked()) misses.push_back(std::move(miss));
    return misses;
}

std::vector<std::string> FailurePlan::TakeAllocationMiss() {
    // exchange(0) disarms the countdown as it reads it, so one unreached plan is reported once.
    const uint64_t ullLeft = m_ullAllocCountdown.exchange(0);
    if (ullLeft == 0) return {};
    return {"allocation " + std::to_string(m_ullPlannedAllocation) + " was planned to fail and never reached (" +
            std::to_string(m_ullAllocations.load() - m_ullAllocationsAtPlan) + " allocations made after the plan)"};
}

void FailurePlan::FailAllocation(uint64_t n) {
    // A plan still pending is reported as a miss before being replaced.
    ReportMisses(TakeAllocationMiss());
    m_bFailFromCountdown = false;
    m_bFailingAll = false;
    m_ullPlannedAllocation = n;
    m_ullAllocationsAtPlan = m_ullAllocations.load();
    // FailAllocation(3): allocations 1 and 2 succeed, the third fails, later ones succeed; 0 plans
    // nothing.
    m_ullAllocCountdown = n;
}

void FailurePlan::FailAllocationsFrom(uint64_t n) {
    ReportMisses(TakeAllocationMiss());
    m_bFailingAll = false;
    m_ullPlannedAllocation = n;
    m_ullAllocationsAtPlan = m_ullAllocations.load();
    m_ullAllocCountdown = n;
    // FailAllocationsFrom(3): the third and every later allocation fail until a new plan or Reset;
    // 0 plans nothing.
    m_bFailFromCountdown = n != 0;
}

bool FailurePlan::NextAllocationFails() {
    // Counted even while failing, for the figure in the miss message.
    ++m_ullAllocations;
    if (m_bFailingAll) return true;
    uint64_t n = m_ullAllocCountdown.load();
    while (n != 0) {
        // compare_exchange_weak reloads n on contention, so exactly one caller takes the countdown
        // from 1 to 0 and fails.
        if (m_ullAllocCountdown.compare_exchange_weak(n, n - 1)) {
            if (n == 1) {
                // Latches failing for all later allocations when the plan was FailAllocationsFrom.
                if (m_bFailFromCountdown) m_bFailingAll = true;
                return true;
            }
            return false;
        }
    }
    return false;
}

void FailurePlan::LockFile(const std::u16string& winPath) {
    std::lock_guard lock(m_mutex);
    // Locking twice stores two entries; UnlockFile's std::erase removes all of them.
    m_lockedFiles.push_back(FoldCase(winPath));
}

void FailurePlan::UnlockFile(const std::u16string& winPath) {
    std::lock_guard lock(m_mutex);
    std::erase(m_lockedFiles, FoldCase(winPath));
}

bool FailurePlan::IsLocked(const std::u16string& winPath) const {
    std::lock_guard lock(m_mutex);
    return std::find(m_lockedFiles.begin(), m_lockedFiles.end(), FoldCase(winPath)) != m_lockedFiles.end();
}

void FailurePlan::FillDiskOf(const std::u16string& winFolder) {
    std::lock_guard lock(m_mutex);
    m_fullFolders.push_back(FoldCase(winFolder));
}

bool FailurePlan::IsOnFullDisk(const std::u16string& winPath) const {
    const std::u16string path = FoldCase(winPath);
    std::lock_guard lock(m_mutex);
    return std::any_of(m_fullFolders.begin(), m_fullFolders.end(), [&](const std::u16string& folder) {
        // Matches on a component boundary: folder "C:\DATA" covers "c:\data" and "C:\DATA\x" but
        // not "C:\DATABASE".
        return path.compare(0, folder.size(), folder) == 0 &&
               (path.size() == folder.size() || path[folder.size()] == u'\\');
    });
}

void FailurePlan::Reset() {
    // Misses are taken before clearing and reported after the lock is released. TakeMisses has
    // already zeroed the countdown; the allocation count is kept.
    const std::vector<std::string> misses = TakeMisses();
    {
        std::lock_guard lock(m_mutex);
        m_bFailFromCountdown = false;
        m_bFailingAll = false;
        m_lockedFiles.clear();
        m_fullFolders.clear();
        m_calls.clear();
        m_unknownNames.clear();
    }
    ReportMisses(misses);
}

// ---- Printer and Spooler ----------------------------------------------------------------------
void Printer::SetData(const std::u16string& key, const std::u16string& value, DWORD dwType, std::vector<BYTE> bytes) {
    // Key and value names are folded, so a differently cased name replaces the same entry.
    data[FoldCase(key)][FoldCase(value)] = PrinterValue{dwType, std::move(bytes)};
}

const PrinterValue* Printer::FindData(const std::u16string& key, const std::u16string& value) const {
    auto k = data.find(FoldCase(key));
    if (k == data.end()) return nullptr;
    auto v = k->second.find(FoldCase(value));
    return v == k->second.end() ? nullptr : &v->second;
}

void Printer::DeleteData(const std::u16string& key, const std::u16string& value) {
    auto k = data.find(FoldCase(key));
    if (k != data.end()) k->second.erase(FoldCase(value));
}

Printer& Spooler::AddPrinter(const std::u16string& name) {
    std::lock_guard lock(m_mutex);
    // A name differing only in ASCII case returns the existing printer, which keeps its first
    // spelling.
    if (Printer* p = FindPrinter(name)) return *p;
    m_printers.push_back(std::make_unique<Printer>());
    m_printers.back()->name = name;
    m_byFoldedName[FoldCase(name)] = m_printers.back().get();
    return *m_printers.back();
}

Printer* Spooler::FindPrinter(const std::u16string& name) {
    std::lock_guard lock(m_mutex);
    const auto it = m_byFoldedName.find(FoldCase(name));
    return it == m_byFoldedName.end() ? nullptr : it->second;
}

void Spooler::RemovePrinter(const std::u16string& name) {
    std::lock_guard lock(m_mutex);
    const auto it = m_byFoldedName.find(FoldCase(name));
    if (it == m_byFoldedName.end()) return;
    // m_printers owns the printers, so erasing destroys it; references from AddPrinter or
    // FindPrinter must not be used afterwards.
    std::erase_if(m_printers, [&](const auto& p) { return p.get() == it->second; });
    m_byFoldedName.erase(it);
}

std::vector<std::u16string> Spooler::PrinterNames() const {
    std::lock_guard lock(m_mutex);
    std::vector<std::u16string> names;
    // Names come back in the order the printers were added.
    for (auto& p : m_printers) names.push_back(p->name);
    return names;
}

// ---- Machine ---------------------------------------------------------------------------------------
Machine::Machine(fs::path rootDir) : m_rootDir(std::move(rootDir)) {
    // The spooler's folders of both environments: the machine is 64-bit or 32-bit only once its
    // os is set, after this.
    // SysWOW64 is the System32 of 32-bit processes on a 64-bit machine (files/redirect.h).
    std::vector<std::u16string> folders{WindowsDir(), SystemDir(), WindowsDir() + u"\\SysWOW64", TempDir()};
    // Both environments' spooler folders are made whatever the machine's os turns out to be.
    for (const char16_t* pszEnvironment : {u"x64", u"w32x86"})
        for (const char16_t* pszFolder : {u"prtprocs", u"drivers"})
            folders.push_back(SystemDir() + u"\\spool\\" + pszFolder + u"\\" + pszEnvironment);
    std::error_code ec;
    fs::create_directories(m_rootDir, ec);
    for (const std::u16string& folder : folders) {
        const std::optional<fs::path> host = MapPath(folder);
        // The result of create_directories is ignored and is_directory decides. The first failure
        // records m_layoutError and returns, leaving later folders unmade.
        if (!host || (fs::create_directories(*host, ec), !fs::is_directory(*host, ec))) {
            m_layoutError = (host ? host->string() : m_rootDir.string()) + ": the machine's folder " + NkToUtf8(folder) +
                            " cannot be made there";
            return;
        }
    }
}

std::u16string Machine::EnvironmentFolderOf(const std::u16string& environment) {
    // Only "Windows x64", ignoring ASCII case, maps to x64; anything else, empty included, maps to
    // w32x86.
    return FoldCase(environment) == FoldCase(u"Windows x64") ? u"x64" : u"w32x86";
}

namespace {

bool IsDriveLetter(char16_t c) { return (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z'); }

// CON, PRN, AUX, NUL, COM0-9 and LPT0-9 (also with ¹²³) name devices on Windows, whatever
// extension follows and with trailing spaces.
bool IsDeviceName(const std::u16string& component) {
    // The name before the first dot, folded, without trailing spaces: "nul .txt" gives "NUL";
    // "COM10" and "CONSOLE" are no devices.
    std::u16string base = FoldCase(component.substr(0, component.find(u'.')));
    while (!base.empty() && base.back() == u' ') base.pop_back();
    if (base == u"CON" || base == u"PRN" || base == u"AUX" || base == u"NUL") return true;
    if (base.size() != 4 || (base.compare(0, 3, u"COM") != 0 && base.compare(0, 3, u"LPT") != 0)) return false;
    const char16_t digit = base[3];
    return (digit >= u'0' && digit <= u'9') || digit == u'\u00B9' || digit == u'\u00B2' || digit == u'\u00B3';
}

// Drops a "\\?\", "\??\" or "\\.\" prefix, which only a drive path may follow ("\\?\UNC\server",
// "\\.\COM1" are no files of the machine): false for those.
bool DropPathPrefix(std::u16string* pPath) {
    for (const char16_t* pszPrefix : {u"\\\\?\\", u"\\??\\", u"\\\\.\\"}) {
        const std::u16string prefix(pszPrefix);
        // Only the first matching prefix is dropped: "\\?\C:\x" becomes "C:\x" and passes,
        // "\\.\COM1" becomes "COM1" and fails with the prefix already gone.
        if (pPath->rfind(prefix, 0) == 0) {
            pPath->erase(0, prefix.size());
            return pPath->size() >= 2 && (*pPath)[1] == u':';
        }
    }
    // A path without any prefix passes unchanged.
    return true;
}

}  // namespace

std::optional<WindowsPathParts> ParseWindowsPath(const std::u16string& winPath, const std::u16string& currentDirectory) {
    std::u16string p(winPath);
    // Forward slashes count as backslashes before any prefix check.
    std::replace(p.begin(), p.end(), u'/', u'\\');
    if (!DropPathPrefix(&p)) return std::nullopt;
    if (p.rfind(u"\\\\", 0) == 0) return std::nullopt;  // \\server\share
    // Without a drive a path starts in the current folder ("\x": on its drive), which may carry a
    // prefix of its own.
    if (!(p.size() >= 2 && p[1] == u':')) {
        std::u16string current(currentDirectory);
        if (!DropPathPrefix(&current) || !(current.size() >= 2 && current[1] == u':')) return std::nullopt;
        // With current folder "C:\work", "a\b" becomes "C:\work\a\b" and "\x" becomes "C:\x".
        p = (!p.empty() && p[0] == u'\\' ? current.substr(0, 2) : current + u"\\") + p;
    }
    if (!IsDriveLetter(p[0])) return std::nullopt;
    WindowsPathParts parts;
    parts.drive = p[0] >= u'a' ? static_cast<char16_t>(p[0] - u'a' + u'A') : p[0];
    for (size_t i = 2; i < p.size(); ++i)
        if (p[i] < 0x20 || p[i] == u':') return std::nullopt;
    size_t start = 2;
    // <= lets the final component be handled; a trailing backslash gives an empty one, which is
    // skipped.
    while (start <= p.size()) {
        size_t end = p.find(u'\\', start);
        if (end == std::u16string::npos) end = p.size();
        std::u16string component = p.substr(start, end - start);
        if (component == u"..") {
            // ".." at the root stays at the root: "C:\..\x" gives drive C and components [x].
            if (!parts.components.empty()) parts.components.pop_back();
        } else if (IsDeviceName(component)) {
            return std::nullopt;
        } else if (!component.empty() && component != u".") {
            parts.components.push_back(std::move(component));
        }
        start = end + 1;
    }
    return parts;
}

std::optional<fs::path> Machine::MapPath(const std::u16string& winPath) const {
    const std::optional<WindowsPathParts> parts = ParseWindowsPath(winPath, CurrentDirectory());
    if (!parts) return std::nullopt;
    // Each drive is a lower-case folder under the root: "D:\Temp" maps to root/d/Temp.
    fs::path host = m_rootDir / std::string(1, static_cast<char>(parts->drive - u'A' + 'a'));
    std::error_code ec;
    if (fs::is_symlink(host, ec)) return std::nullopt;
    for (const auto& component : parts->components) {
        fs::path candidate = host / NkToUtf8(component);
        fs::file_status status = fs::symlink_status(candidate, ec);
        // The exact spelling is tried first; if absent, the parent is scanned for a case-folded
        // match and the first one wins. With no match the caller's spelling is kept, so a new file
        // gets that name.
        if (!fs::exists(status) && fs::is_directory(host, ec)) {
            const std::u16string folded = FoldCase(component);
            for (const auto& entry : fs::directory_iterator(host, ec)) {
                if (FoldCase(NkFromUtf8(entry.path().filename().string())) == folded) {
                    candidate = entry.path();
                    status = entry.symlink_status(ec);
                    break;
                }
            }
        }
        // A link on the disk could lead anywhere; the machine never makes one.
        if (fs::is_symlink(status)) return std::nullopt;
        host = candidate;
    }
    return host;
}

fs::path Machine::HostPath(const std::u16string& winPath) const {
    std::optional<fs::path> host = MapPath(winPath);
    // Unlike MapPath, an unmappable path throws rather than returning empty.
    if (!host) throw std::invalid_argument("cannot map \"" + NkToUtf8(winPath) + "\" inside the machine folder");
    return *host;
}

namespace {
const std::u16string kNtPrefix = u"\\??\\";

std::u16string WithoutNtPrefix(const std::u16string& path) {
    return path.rfind(kNtPrefix, 0) == 0 ? path.substr(kNtPrefix.size()) : path;
}
}  // namespace

void Machine::ScheduleAtRestart(const std::u16string& source, const std::u16string& target) {
    std::lock_guard lock(registry.Mutex());
    std::vector<BYTE> data;
    if (const RegValue* pValue = registry.FindValue(kPendingRenamesKey, kPendingRenamesValue)) {
        data = pValue->data;
        // Without the list's final terminator, to append.
        if (data.size() >= 2 && data[data.size() - 1] == 0 && data[data.size() - 2] == 0) data.resize(data.size() - 2);
    }
    // An empty target, a delete request, stays empty: only its terminator is written.
    for (const std::u16string& text : {kNtPrefix + source, target.empty() ? target : kNtPrefix + target}) {
        const std::vector<BYTE> bytes = Utf16Bytes(text);
        data.insert(data.end(), bytes.begin(), bytes.end());
    }
    data.push_back(0);
    data.push_back(0);
    registry.SetValue(kPendingRenamesKey, kPendingRenamesValue, REG_MULTI_SZ, std::move(data));
}

std::vector<Machine::PendingRename> Machine::PendingRenames() {
    std::lock_guard lock(registry.Mutex());
    std::vector<std::u16string> strings;
    if (const RegValue* pValue = registry.FindValue(kPendingRenamesKey, kPendingRenamesValue)) {
        std::u16string current;
        for (size_t i = 0; i + 1 < pValue->data.size(); i += 2) {
            // Bytes are read as little-endian UTF-16; characters after the last NUL are dropped.
            const char16_t c = static_cast<char16_t>(pValue->data[i] | (pValue->data[i + 1] << 8));
            if (c) {
                current.push_back(c);
            } else {
                strings.push_back(current);
                current.clear();
            }
        }
    }
    std::vector<PendingRename> renames;
    // Strings pair up two at a time; the empty string from the list terminator is left unpaired,
    // so [a, "", ""] gives the single delete of a.
    for (size_t i = 0; i + 1 < strings.size(); i += 2)
        renames.push_back({WithoutNtPrefix(strings[i]), WithoutNtPrefix(strings[i + 1])});
    return renames;
}

std::vector<std::string> Machine::Restart() {
    std::vector<std::string> lines;
    for (const PendingRename& rename : PendingRenames()) {
        // A name that cannot be mapped inside the machine folder is never touched.
        const std::optional<fs::path> source = MapPath(rename.source);
        const std::optional<fs::path> target = rename.target.empty() ? std::nullopt : MapPath(rename.target);
        std::error_code ec;
        bool bDone = false;
        if (!source) {
        } else if (rename.target.empty()) {
            // A folder is deleted only when empty; a file is simply removed.
            bDone = fs::is_directory(*source, ec) ? fs::is_empty(*source, ec) && fs::remove(*source, ec)
                                                   : fs::remove(*source, ec);
            if (bDone) ForgetFolderSecurity(rename.source);
        } else if (target && fs::exists(*source, ec) && !fs::exists(*target, ec)) {
            fs::rename(*source, *target, ec);
            bDone = !ec;
        }
        lines.push_back(std::string(bDone ? (rename.target.empty() ? "deleted " : "renamed ") : "not done: ") +
                        NkToUtf8(rename.source) + (rename.target.empty() ? "" : " -> " + NkToUtf8(rename.target)));
    }
    {
        std::lock_guard lock(registry.Mutex());
        // The value is removed after the pass whatever the outcomes, so "not done" entries are
        // dropped as well.
        if (RegKey* pKey = registry.Find(kPendingRenamesKey)) pKey->values.erase(FoldName(kPendingRenamesValue));
    }
    SetSpoolerService(true);
    return lines;
}

void Machine::RecordLaunch(Launch launch) {
    std::lock_guard lock(m_launchMutex);
    m_launches.push_back(std::move(launch));
}

std::vector<Launch> Machine::Launches() const {
    std::lock_guard lock(m_launchMutex);
    return m_launches;
}

namespace {
// Read and written atomically; null means no machine, and the platform calls then fail with
// ERROR_NOT_SUPPORTED.
std::atomic<Machine*> g_pCurrentMachine{nullptr};
}

void SetCurrentMachine(Machine* pMachine) { g_pCurrentMachine = pMachine; }
Machine* CurrentMachine() { return g_pCurrentMachine.load(); }

// ---- ScopedMachine and host helpers ---------------------------------------------------------------
fs::path MakeTempDir(const std::string& prefix) {
    std::random_device rd;
    for (int i = 0; i < 100; ++i) {
        // Up to 100 random names are tried; a name that already exists fails create_directory and
        // is skipped.
        fs::path dir = fs::temp_directory_path() / (prefix + std::to_string(rd()));
        std::error_code ec;
        if (fs::create_directory(dir, ec)) return dir;
    }
    // The fallback path is returned without being created.
    return fs::temp_directory_path() / prefix;
}

ScopedMachine::ScopedMachine() : m_dir(MakeTempDir("nkmachine-")) {
    m_pMachine = std::make_unique<Machine>(m_dir);
    // The previous machine is restored by the destructor, so nested scopes must end in reverse
    // order.
    m_pPrevious = CurrentMachine();
    SetCurrentMachine(m_pMachine.get());
}

// A folder supplied by the caller is left on disk at destruction.
ScopedMachine::ScopedMachine(const fs::path& dir) : m_dir(dir), m_bRemove(false) {
    m_pMachine = std::make_unique<Machine>(m_dir);
    m_pPrevious = CurrentMachine();
    SetCurrentMachine(m_pMachine.get());
}

ScopedMachine::~ScopedMachine() {
    // Restored before the machine is destroyed, so CurrentMachine never hands out the machine
    // being torn down.
    SetCurrentMachine(m_pPrevious);
    m_pMachine.reset();
    if (m_bRemove) {
        std::error_code ec;
        fs::remove_all(m_dir, ec);
    }
}

std::vector<BYTE> Utf16Bytes(const std::u16string& text) {
    // Little-endian with a terminating NUL: "AB" gives the 6 bytes 41 00 42 00 00 00.
    std::vector<BYTE> bytes((text.size() + 1) * 2, 0);
    for (size_t i = 0; i < text.size(); ++i) {
        bytes[2 * i] = static_cast<BYTE>(text[i] & 0xFF);
        bytes[2 * i + 1] = static_cast<BYTE>(text[i] >> 8);
    }
    return bytes;
}

std::vector<BYTE> ReadHostFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    // A missing or unreadable file gives an empty vector.
    return std::vector<BYTE>(std::istreambuf_iterator<char>(in), {});
}

void WriteHostFile(const fs::path& path, const std::vector<BYTE>& bytes) {
    // Parent folders are created first, and the throwing overload reports a failure as an
    // exception.
    fs::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

}  // namespace nk::sim
