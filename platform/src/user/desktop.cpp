// The top-level windows shared by the programs of one simulated machine (see desktop.h).
#include "desktop.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <map>
#include <mutex>

#include "nk/sim.h"

namespace nk::plat {

namespace {

// A file whose first eight bytes differ from these is taken as uninitialised and reset by Open.
constexpr char kMagic[8] = {'N', 'K', 'D', 'E', 'S', 'K', '0', '1'};
constexpr const char* kFileName = "desktop.shared";
constexpr size_t kMaxWindows = 256;
constexpr DWORD kMaxProcesses = 64;
constexpr size_t kClassChars = 64;
// Both lengths include the terminating null, so at most 63 class and 127 title characters are
// kept.
constexpr size_t kTitleChars = 128;
// Lock bytes, beyond the end of the table: the gate, then one byte per process slot.
constexpr off_t kGateByte = off_t{1} << 20;

// A record with dwId 0 is free; dwSlot ties the record to the process slot whose lock decides
// whether the record is live.
struct WindowRecord {
    DWORD dwId;
    DWORD dwSlot;
    DWORD dwOwnerId;
    DWORD dwFlags;
    DWORD dwSequence;
    char16_t szClass[kClassChars];
    char16_t szTitle[kTitleChars];
};

// Longer text is cut to cch - 1 characters. The rest is zero-filled, so the stored name is always
// terminated and holds no old bytes.
void CopyName(char16_t* pDest, size_t cch, const std::u16string& text) {
    const size_t n = std::min(text.size(), cch - 1);
    std::memcpy(pDest, text.data(), n * sizeof(char16_t));
    std::fill(pDest + n, pDest + cch, u'\0');
}

// Stops at the first null or at cch characters, so a record with no terminator cannot be read
// past.
std::u16string ReadName(const char16_t* pSource, size_t cch) {
    size_t n = 0;
    while (n < cch && pSource[n]) ++n;
    return std::u16string(pSource, n);
}

// Byte-range lock of an open file description: dropped by the system with the last descriptor of
// the description, which the end of the process closes.
bool LockByte(int fd, off_t byte, short nType, bool bWait) {
    struct flock lock = {};
    lock.l_type = nType;
    lock.l_whence = SEEK_SET;
    lock.l_start = byte;
    lock.l_len = 1;
    // F_OFD_SETLKW blocks until the byte is free, while F_OFD_SETLK fails at once when another
    // description holds it.
    return fcntl(fd, bWait ? F_OFD_SETLKW : F_OFD_SETLK, &lock) == 0;
}

bool IsByteLockedByOthers(int fd, off_t byte) {
    struct flock lock = {};
    lock.l_type = F_WRLCK;
    lock.l_whence = SEEK_SET;
    lock.l_start = byte;
    lock.l_len = 1;
    // F_OFD_GETLK reports only locks that conflict with this description, so the process's own
    // slot lock reads as unlocked; IsLive handles the own slot before calling this.
    return fcntl(fd, F_OFD_GETLK, &lock) == 0 && lock.l_type != F_UNLCK;
}

// A cached table whose file was deleted or replaced has a different device or inode, so it is not
// reused for the new file.
bool SameFile(int fd, const std::filesystem::path& path) {
    struct stat open = {}, named = {};
    return fstat(fd, &open) == 0 && stat(path.c_str(), &named) == 0 && open.st_dev == named.st_dev &&
           open.st_ino == named.st_ino;
}

std::mutex g_openMutex;
std::map<std::string, std::weak_ptr<Desktop>>& OpenDesktops() {
    // The map is allocated and never freed, so it outlives static destruction; weak_ptr lets a
    // Desktop close its file when its last user lets go.
    static auto* p = new std::map<std::string, std::weak_ptr<Desktop>>();
    return *p;
}

}  // namespace

// Mapped straight onto the file, so its size and layout must be the same in every process that
// maps it. Its 256 records of 404 bytes stay far below kGateByte at 1 MiB.
struct Desktop::Block {
    char szMagic[8];
    DWORD dwNextId;
    DWORD dwForegroundId;
    DWORD dwSequence;
    DWORD dwReserved;
    WindowRecord records[kMaxWindows];
};

// Holds the table for one change or look-up: the process's threads through the mutex, the other
// processes through the gate byte.
class Desktop::CGate {
public:
    // m_lock is built before the body runs, so the process-wide mutex is taken before the gate
    // byte. The mutex is what separates this process's threads, since they share one file
    // description and its lock.
    explicit CGate(Desktop& desktop) : m_desktop(desktop), m_lock(Mutex()) {
        if (m_desktop.m_fd >= 0) LockByte(m_desktop.m_fd, kGateByte, F_WRLCK, true);
    }
    // The gate byte is released here, before m_lock is destroyed and frees the mutex.
    ~CGate() {
        if (m_desktop.m_fd >= 0) LockByte(m_desktop.m_fd, kGateByte, F_UNLCK, false);
    }
    CGate(const CGate&) = delete;
    CGate& operator=(const CGate&) = delete;
    static std::recursive_mutex& Mutex() {
        // One recursive mutex for every Desktop object, so a thread that already holds it can take
        // it again.
        static auto* p = new std::recursive_mutex();
        return *p;
    }

private:
    Desktop& m_desktop;
    std::lock_guard<std::recursive_mutex> m_lock;
};

std::shared_ptr<Desktop> Desktop::Open(const std::filesystem::path& machineDir) {
    std::lock_guard lock(g_openMutex);
    // The process's own table has no file (m_fd -1) and uses slot 0, so IsLive treats every record
    // in it as live.
    if (machineDir.empty()) {
        // The process's own table lives as long as the process.
        static auto* s_pOwn = new std::shared_ptr<Desktop>([] {
            std::shared_ptr<Desktop> p(new Desktop());
            p->m_pBlock = new Block();
            std::memcpy(p->m_pBlock->szMagic, kMagic, sizeof kMagic);
            p->m_pBlock->dwNextId = 1;
            p->m_dwSlot = 0;
            return p;
        }());
        return *s_pOwn;
    }
    const std::filesystem::path path = machineDir / kFileName;
    const std::string key = path.lexically_normal().string();
    // The normalised path is the cache key; an open table is reused only when it still refers to
    // the same file.
    if (auto pOpen = OpenDesktops()[key].lock(); pOpen && SameFile(pOpen->m_fd, path)) return pOpen;

    std::shared_ptr<Desktop> p(new Desktop());
    p->m_path = path;
    p->m_fd = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    // Failure answers NULL, and OfCurrentMachine then falls back to the process's own table.
    if (p->m_fd < 0) return nullptr;
    {
        // The gate is held while the file is sized and checked, so two processes cannot both reset
        // a new table.
        CGate gate(*p);
        struct stat st = {};
        if (fstat(p->m_fd, &st) != 0) return nullptr;
        // A new or short file is grown to one Block; a longer file is left as it is.
        if (static_cast<size_t>(st.st_size) < sizeof(Block) && ftruncate(p->m_fd, sizeof(Block)) != 0) return nullptr;
        void* pMap = mmap(nullptr, sizeof(Block), PROT_READ | PROT_WRITE, MAP_SHARED, p->m_fd, 0);
        if (pMap == MAP_FAILED) return nullptr;
        p->m_pBlock = static_cast<Block*>(pMap);
        // A bad magic zeroes the whole table, dropping every record, before the magic is written.
        if (std::memcmp(p->m_pBlock->szMagic, kMagic, sizeof kMagic) != 0) {
            std::memset(p->m_pBlock, 0, sizeof(Block));
            std::memcpy(p->m_pBlock->szMagic, kMagic, sizeof kMagic);
            p->m_pBlock->dwNextId = 1;
        }
    }
    OpenDesktops()[key] = p;
    return p;
}

std::shared_ptr<Desktop> Desktop::OfCurrentMachine() {
    nk::sim::Machine* pMachine = nk::sim::CurrentMachine();
    std::shared_ptr<Desktop> p = pMachine ? Open(pMachine->RootDir()) : nullptr;
    // Any failure to open the machine's table ends in the process's own table, so the answer is
    // never NULL.
    return p ? p : Open({});
}

Desktop::~Desktop() {
    if (m_fd >= 0) {
        if (m_pBlock) munmap(m_pBlock, sizeof(Block));
        // Closing the last descriptor of the description drops its slot lock, so the other
        // processes then treat this process's windows as gone.
        close(m_fd);  // gives the process slot back
    } else {
        delete m_pBlock;
    }
}

bool Desktop::IsLive(const Block&, DWORD dwSlot) const {
    // Records of this process's own slot are live without checking the lock.
    if (m_fd < 0 || dwSlot == m_dwSlot) return true;
    // Any other slot is live only while some other description holds its byte; slots out of range
    // never are.
    return dwSlot < kMaxProcesses && IsByteLockedByOthers(m_fd, kGateByte + 1 + dwSlot);
}

bool Desktop::TakeSlot(Block& block) {
    // A slot is taken once, on the first window published, and kept until the Desktop closes.
    if (m_dwSlot != 0xFFFFFFFF) return true;
    for (DWORD dwSlot = 0; dwSlot < kMaxProcesses; ++dwSlot) {
        // Each slot byte is tried without waiting, and the first one free is taken; with all 64
        // held, AddWindow answers 0.
        if (!LockByte(m_fd, kGateByte + 1 + dwSlot, F_WRLCK, false)) continue;
        m_dwSlot = dwSlot;
        // Windows left by an earlier holder of the slot that ended without removing them.
        for (WindowRecord& r : block.records)
            if (r.dwId && r.dwSlot == dwSlot) r = WindowRecord{};
        return true;
    }
    return false;
}

int Desktop::FindRecord(Block& block, DWORD dwId) {
    if (!dwId) return -1;
    for (size_t i = 0; i < kMaxWindows; ++i)
        if (block.records[i].dwId == dwId) return IsLive(block, block.records[i].dwSlot) ? static_cast<int>(i) : -1;
    return -1;
}

DWORD Desktop::AddWindow(const std::u16string& className, const std::u16string& title, DWORD dwOwnerId,
                         DWORD dwFlags) {
    CGate gate(*this);
    Block& block = *m_pBlock;
    if (!TakeSlot(block)) return 0;
    for (WindowRecord& r : block.records) {
        // Free records and records of processes that ended are both reused.
        if (r.dwId && IsLive(block, r.dwSlot)) continue;
        r = WindowRecord{};
        r.dwId = block.dwNextId++;
        // Ids wrap before passing 0x3FFFFFFF: when the record takes 0x3FFFFFFF, the next id
        // becomes 1, and 0 is never handed out.
        if (block.dwNextId == 0 || block.dwNextId > 0x3FFFFFFF) block.dwNextId = 1;  // ids fit a window handle
        r.dwSlot = m_dwSlot;
        r.dwOwnerId = dwOwnerId;
        r.dwFlags = dwFlags;
        // A new window gets the newest sequence, so it ranks as the top of the z-order until
        // another window is added or activated.
        r.dwSequence = ++block.dwSequence;
        CopyName(r.szClass, kClassChars, className);
        CopyName(r.szTitle, kTitleChars, title);
        return r.dwId;
    }
    return 0;
}

void Desktop::RemoveWindow(DWORD dwId) {
    CGate gate(*this);
    Block& block = *m_pBlock;
    const int i = FindRecord(block, dwId);
    if (i < 0) return;
    if (block.dwForegroundId == dwId) {
        // The owner, when there is one, comes forward in its place.
        const DWORD dwOwner = block.records[i].dwOwnerId;
        // If the removed window was in front, its owner comes forward only while the owner is
        // still live; otherwise nothing is in front.
        block.dwForegroundId = FindRecord(block, dwOwner) >= 0 ? dwOwner : 0;
    }
    block.records[i] = WindowRecord{};
}

std::optional<SharedWindow> Desktop::Window(DWORD dwId) {
    CGate gate(*this);
    const int i = FindRecord(*m_pBlock, dwId);
    if (i < 0) return std::nullopt;
    const WindowRecord& r = m_pBlock->records[i];
    // bThisProcess compares slots, so on the process's own table, where every window has slot 0,
    // it is always true.
    return SharedWindow{r.dwId, r.dwOwnerId, r.dwFlags, r.dwSlot == m_dwSlot, ReadName(r.szClass, kClassChars),
                        ReadName(r.szTitle, kTitleChars)};
}

void Desktop::SetTitle(DWORD dwId, const std::u16string& title) {
    CGate gate(*this);
    const int i = FindRecord(*m_pBlock, dwId);
    if (i >= 0) CopyName(m_pBlock->records[i].szTitle, kTitleChars, title);
}

std::optional<DWORD> Desktop::ChangeFlags(DWORD dwId, DWORD dwMask, DWORD dwValue) {
    CGate gate(*this);
    const int i = FindRecord(*m_pBlock, dwId);
    if (i < 0) return std::nullopt;
    const DWORD dwOld = m_pBlock->records[i].dwFlags;
    // Only the bits in the mask change. Old flags 0x3 with mask 0x2 and value 0 become 0x1, and
    // 0x3 is returned.
    m_pBlock->records[i].dwFlags = (dwOld & ~dwMask) | (dwValue & dwMask);
    return dwOld;
}

DWORD Desktop::FindWindow(const std::u16string* pClassName, const std::u16string* pTitle) {
    CGate gate(*this);
    Block& block = *m_pBlock;
    auto matches = [](const std::u16string* pWanted, const char16_t* pName, size_t cch) {
        // A NULL or empty criterion matches every window.
        return !pWanted || pWanted->empty() ||
               nk::sim::FoldName(*pWanted) == nk::sim::FoldName(ReadName(pName, cch));
    };
    // The window activated or made last comes first, as the top of the z-order would.
    const WindowRecord* pFound = nullptr;
    for (const WindowRecord& r : block.records) {
        if (!r.dwId || !IsLive(block, r.dwSlot)) continue;
        if (!matches(pClassName, r.szClass, kClassChars) || !matches(pTitle, r.szTitle, kTitleChars)) continue;
        // The highest sequence wins, so among matches the window added or activated last is found.
        if (!pFound || r.dwSequence > pFound->dwSequence) pFound = &r;
    }
    return pFound ? pFound->dwId : 0;
}

DWORD Desktop::LastActivePopup(DWORD dwId) {
    CGate gate(*this);
    Block& block = *m_pBlock;
    if (FindRecord(block, dwId) < 0) return 0;
    const WindowRecord* pLast = nullptr;
    for (const WindowRecord& r : block.records)
        if (r.dwId && r.dwOwnerId == dwId && IsLive(block, r.dwSlot) && (!pLast || r.dwSequence > pLast->dwSequence))
            pLast = &r;
    // A window that is not live answers 0; a live one with no live pop-up answers itself.
    return pLast ? pLast->dwId : dwId;
}

bool Desktop::SetForeground(DWORD dwId) {
    CGate gate(*this);
    const int i = FindRecord(*m_pBlock, dwId);
    if (i < 0) return false;
    m_pBlock->dwForegroundId = dwId;
    // Activation raises the window's sequence, so FindWindow and LastActivePopup prefer it.
    m_pBlock->records[i].dwSequence = ++m_pBlock->dwSequence;
    return true;
}

DWORD Desktop::Foreground() {
    CGate gate(*this);
    // A foreground window whose process ended reads as no foreground window.
    return FindRecord(*m_pBlock, m_pBlock->dwForegroundId) >= 0 ? m_pBlock->dwForegroundId : 0;
}

}  // namespace nk::plat
