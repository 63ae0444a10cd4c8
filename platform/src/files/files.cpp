// Files, folders and time of the simulated platform. Windows paths map into the current
// machine's root folder; share modes are honoured across every open handle; writes stamp the
// file with the machine clock's time.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <vector>

#include "base/handles.h"
#include "files/redirect.h"
#include "nk/sim.h"
#include "system/calls.h"

namespace fs = std::filesystem;
using nk::sim::CurrentMachine;

namespace {

// ---- path helpers ------------------------------------------------------------------------
std::u16string Wide(LPCWSTR psz) { return psz ? std::u16string(psz, NkWcsLen(psz)) : std::u16string(); }

// Converts including the terminator (length -1), then pops it. A null pointer or a failed
// conversion gives an empty string.
std::u16string FromAnsi(LPCSTR psz) {
    if (!psz) return {};
    int cch = MultiByteToWideChar(CP_ACP, 0, psz, -1, nullptr, 0);
    std::u16string s(cch > 0 ? static_cast<size_t>(cch) : 0, u'\0');
    if (cch > 0) MultiByteToWideChar(CP_ACP, 0, psz, -1, s.data(), cch);
    if (!s.empty()) s.pop_back();
    return s;
}

// Maps a Windows path through the process's view of the path and then the machine's MapPath. The
// error codes it sets are shared by almost every call here: ERROR_NOT_SUPPORTED with no machine,
// ERROR_PATH_NOT_FOUND for a null or empty path, and ERROR_INVALID_NAME when the path does not
// map.
bool ResolveHost(LPCWSTR pszWinPath, fs::path& out) {
    nk::sim::Machine* pMachine = CurrentMachine();
    if (!pMachine) {
        SetLastError(ERROR_NOT_SUPPORTED);
        return false;
    }
    if (!pszWinPath || !*pszWinPath) {
        SetLastError(ERROR_PATH_NOT_FOUND);
        return false;
    }
    std::optional<fs::path> host = pMachine->MapPath(nk::plat::ProcessViewPath(*pMachine, Wide(pszWinPath)));
    if (!host) {
        SetLastError(ERROR_INVALID_NAME);
        return false;
    }
    out = std::move(*host);
    return true;
}

// With no current machine this is FILETIME 0.
uint64_t NowFileTime() {
    nk::sim::Machine* pMachine = CurrentMachine();
    return pMachine ? pMachine->clock.UtcFileTime() : 0;
}

// FILETIME counts 100 ns from 1601-01-01 UTC, the disk nanoseconds from 1970-01-01 in whole
// seconds and the rest. Converting through seconds and the rest is exact for every FILETIME
// (nanoseconds in 64 bits would end in 1677 and 2262).
constexpr int64_t kUnixEpochFileTime = 116444736000000000;  // 1970-01-01 as a FILETIME
constexpr int64_t kTicksPerSecond = 10000000;

// Splits the ticks since 1970 into whole seconds and 100 ns units. A negative remainder borrows a
// second so tv_nsec stays within 0 to 999999999.
struct timespec TimespecOf(uint64_t ft) {
    const int64_t ticks = static_cast<int64_t>(ft) - kUnixEpochFileTime;
    int64_t sec = ticks / kTicksPerSecond, rest = ticks % kTicksPerSecond;
    // For one tick before 1970, ticks=-1 gives sec=-1 and rest=9999999, so tv_nsec=999999900.
    if (rest < 0) {
        rest += kTicksPerSecond;
        sec -= 1;
    }
    struct timespec ts{};
    ts.tv_sec = static_cast<time_t>(sec);
    ts.tv_nsec = static_cast<long>(rest * 100);
    return ts;
}

// The inverse of TimespecOf. Nanoseconds below 100 are dropped, so 1970-01-01 plus 150 ns gives
// kUnixEpochFileTime+1.
uint64_t FileTimeOf(const struct timespec& ts) {
    return static_cast<uint64_t>(static_cast<int64_t>(ts.tv_sec) * kTicksPerSecond + ts.tv_nsec / 100 +
                                 kUnixEpochFileTime);
}

// A disk keeps file times in a range of its own (ext4: 1901 to 2446). A time it cannot keep is
// held in this extended attribute together with the time the disk kept instead; it counts while
// the disk's time is still that one (any later write changes it).
constexpr char kFileTimeAttribute[] = "user.nk.filetime";
// Written and read as raw bytes. The disk fields record the disk's time at stamping, so a later
// change of that time makes the held value stale.
struct HeldFileTime {
    uint64_t ft;
    int64_t diskSec;
    int64_t diskNsec;
};

// Sets both access and modification time to ft. Only when the disk kept a different time is ft
// saved in the attribute, together with what the disk kept. Failures of utimensat, stat or
// setxattr are silently ignored.
void StampWriteTime(const fs::path& host, uint64_t ft) {
    struct timespec times[2];
    times[0] = TimespecOf(ft);
    times[1] = times[0];
    if (utimensat(AT_FDCWD, host.c_str(), times, 0) != 0) return;
    // 1902 to 2037 fits every disk; outside it, look at what the disk kept.
    constexpr int64_t kFitsEveryDiskFrom = -2145916800, kFitsEveryDiskTo = 2145916800;
    // Inside this range the disk is taken to keep the time exactly, so neither stat nor the
    // attribute is needed.
    if (times[0].tv_sec >= kFitsEveryDiskFrom && times[0].tv_sec < kFitsEveryDiskTo) return;
    struct stat st{};
    if (stat(host.c_str(), &st) != 0) return;
    // The disk kept exactly what was asked. Any attribute already present stays, but DiskWriteTime
    // will ignore it because its disk time no longer matches.
    if (st.st_mtim.tv_sec == times[0].tv_sec && st.st_mtim.tv_nsec == times[0].tv_nsec) return;
    const HeldFileTime held{ft, static_cast<int64_t>(st.st_mtim.tv_sec), static_cast<int64_t>(st.st_mtim.tv_nsec)};
    setxattr(host.c_str(), kFileTimeAttribute, &held, sizeof held, 0);
}

FILETIME ToFileTime(uint64_t ft) {
    return FILETIME{static_cast<DWORD>(ft & 0xFFFFFFFF), static_cast<DWORD>(ft >> 32)};
}

// Uses the held FILETIME only when the attribute has exactly the struct's size and its disk
// seconds and nanoseconds equal the current modification time. Otherwise it converts the disk's
// own time.
uint64_t DiskWriteTime(const fs::path& host, const struct stat& st) {
    HeldFileTime held{};
    if (getxattr(host.c_str(), kFileTimeAttribute, &held, sizeof held) == static_cast<ssize_t>(sizeof held) &&
        held.diskSec == static_cast<int64_t>(st.st_mtim.tv_sec) && held.diskNsec == static_cast<int64_t>(st.st_mtim.tv_nsec))
        return held.ft;
    return FileTimeOf(st.st_mtim);
}

// ---- open files and sharing -------------------------------------------------------------------
struct OpenFile : nk::plat::HandleObject {
    // The host descriptor. It stays -1 until the open succeeds, and the destructor closes it.
    int fd = -1;
    std::string key;  // host path, the key of the share table
    fs::path host;
    // The access requested at open. ReadFile, WriteFile and Conflicts test it against kReadAccess
    // and kWriteAccess.
    DWORD dwAccess = 0;
    // The share mode given at open, checked by Conflicts against later opens and copies.
    DWORD dwShare = 0;
    bool bWritten = false;
    bool bDiskFull = false;  // FailurePlan::FillDiskOf
    ~OpenFile() override;
};

// Held across the share check, the open and the table insert in CreateFileW, so two opens of one
// file cannot both pass the check before either is recorded.
std::mutex g_shareMutex;
// A multimap from host path to every OpenFile open on it. It is allocated once and never deleted,
// so an OpenFile destroyed late in shutdown can still find it.
std::multimap<std::string, OpenFile*>& ShareTable() {
    static auto* p = new std::multimap<std::string, OpenFile*>();
    return *p;
}

// Generic read, generic all and FILE_READ_DATA all count as reading. An access mask with neither
// set opens read-only but takes part in sharing only through the last rule of Conflicts.
constexpr DWORD kReadAccess = GENERIC_READ | GENERIC_ALL | 0x0001;  // FILE_READ_DATA
constexpr DWORD kWriteAccess = GENERIC_WRITE | GENERIC_ALL | 0x0002 | 0x0004;

// Each side's data access must be allowed by the other side's share mode. For example, a handle
// holding GENERIC_WRITE with FILE_SHARE_READ blocks a new GENERIC_READ open sharing only reading,
// because the existing handle writes while the new one does not share writing.
bool Conflicts(DWORD dwAccess, DWORD dwShare, const OpenFile& other) {
    bool bRead = dwAccess & kReadAccess, bWrite = dwAccess & kWriteAccess;
    bool bOtherRead = other.dwAccess & kReadAccess, bOtherWrite = other.dwAccess & kWriteAccess;
    if (bRead && !(other.dwShare & FILE_SHARE_READ)) return true;
    if (bWrite && !(other.dwShare & FILE_SHARE_WRITE)) return true;
    if (bOtherRead && !(dwShare & FILE_SHARE_READ)) return true;
    if (bOtherWrite && !(dwShare & FILE_SHARE_WRITE)) return true;
    // An open without data access still cannot join a handle that shares nothing.
    if (!(bRead || bWrite) && (other.dwShare & (FILE_SHARE_READ | FILE_SHARE_WRITE)) == 0) return true;
    return false;
}

// Removes only this handle's entry, so other handles on the same path keep their entries. The
// entry is removed before the descriptor is closed.
OpenFile::~OpenFile() {
    {
        std::lock_guard lock(g_shareMutex);
        auto range = ShareTable().equal_range(key);
        for (auto it = range.first; it != range.second; ++it)
            if (it->second == this) {
                ShareTable().erase(it);
                break;
            }
    }
    if (fd >= 0) close(fd);
}

// True while any handle from this layer has the host path open. DeleteFileW and MoveFileW refuse
// such files.
bool IsOpenBySomeone(const std::string& key) {
    std::lock_guard lock(g_shareMutex);
    return ShareTable().count(key) != 0;
}

// Any errno not listed maps to dwDefault.
DWORD ErrnoToWin32(int err, DWORD dwDefault = ERROR_ACCESS_DENIED) {
    switch (err) {
        case ENOENT: return ERROR_FILE_NOT_FOUND;
        case ENOTDIR: return ERROR_PATH_NOT_FOUND;
        case EEXIST: return ERROR_FILE_EXISTS;
        case EACCES:
        case EPERM: return ERROR_ACCESS_DENIED;
        case ENOSPC: return ERROR_DISK_FULL;
        default: return dwDefault;
    }
}

// Also rejects handles of other kinds, such as find or INF handles, with ERROR_INVALID_HANDLE.
OpenFile* FileFromHandle(HANDLE h) {
    auto* p = nk::plat::LookupHandleAs<OpenFile>(h);
    if (!p) SetLastError(ERROR_INVALID_HANDLE);
    return p;
}

}  // namespace

// The checks run in a fixed order: resolve the path, the injected lock, the parent folder, a
// folder at the path, the disposition, the permission check, the share table, then open().
// Security attributes, flags and template are ignored.
HANDLE CreateFileW(LPCWSTR lpFileName, DWORD dwDesiredAccess, DWORD dwShareMode, LPSECURITY_ATTRIBUTES,
                   DWORD dwCreationDisposition, DWORD, HANDLE) {
    fs::path host;
    if (!ResolveHost(lpFileName, host)) return INVALID_HANDLE_VALUE;
    nk::sim::Machine* pMachine = CurrentMachine();
    // A path locked by the failure plan is refused before anything on disk is looked at.
    if (pMachine->failures.IsLocked(Wide(lpFileName))) {
        SetLastError(ERROR_SHARING_VIOLATION);
        return INVALID_HANDLE_VALUE;
    }
    std::error_code ec;
    if (!fs::is_directory(host.parent_path(), ec)) {
        SetLastError(ERROR_PATH_NOT_FOUND);
        return INVALID_HANDLE_VALUE;
    }
    if (fs::is_directory(host, ec)) {
        SetLastError(ERROR_ACCESS_DENIED);
        return INVALID_HANDLE_VALUE;
    }
    bool bExists = fs::exists(host, ec);
    int flags = O_CLOEXEC;
    bool bRead = dwDesiredAccess & kReadAccess, bWrite = dwDesiredAccess & kWriteAccess;
    // Access with neither read nor write bits still opens the descriptor read-only.
    flags |= bWrite ? (bRead ? O_RDWR : O_WRONLY) : O_RDONLY;
    switch (dwCreationDisposition) {
        case CREATE_NEW:
            if (bExists) {
                SetLastError(ERROR_FILE_EXISTS);
                return INVALID_HANDLE_VALUE;
            }
            flags |= O_CREAT;
            break;
        case CREATE_ALWAYS: flags |= O_CREAT; break;
        case OPEN_EXISTING:
        case TRUNCATE_EXISTING:
            if (!bExists) {
                SetLastError(ERROR_FILE_NOT_FOUND);
                return INVALID_HANDLE_VALUE;
            }
            break;
        case OPEN_ALWAYS: flags |= O_CREAT; break;
        default: SetLastError(ERROR_INVALID_PARAMETER); return INVALID_HANDLE_VALUE;
    }
    // An existing file needs MayOpen with the requested access; a new one needs MayAddTo on its
    // folder. Both calls set their own error.
    if (bExists ? !nk::plat::MayOpen(host, false, dwDesiredAccess) : !nk::plat::MayAddTo(host, false))
        return INVALID_HANDLE_VALUE;
    auto pFile = std::make_unique<OpenFile>();
    pFile->key = host.string();
    pFile->host = host;
    pFile->dwAccess = dwDesiredAccess;
    pFile->dwShare = dwShareMode;
    // Decided once at open time. Every later WriteFile of one or more bytes on this handle fails
    // with ERROR_DISK_FULL.
    pFile->bDiskFull = pMachine->failures.IsOnFullDisk(Wide(lpFileName));
    {
        std::lock_guard lock(g_shareMutex);
        // Compared against every handle already open on the same host path. Any single conflict
        // refuses the open.
        auto range = ShareTable().equal_range(pFile->key);
        for (auto it = range.first; it != range.second; ++it)
            if (Conflicts(dwDesiredAccess, dwShareMode, *it->second)) {
                SetLastError(ERROR_SHARING_VIOLATION);
                return INVALID_HANDLE_VALUE;
            }
        // Truncation only after the share check, so a refused open changes nothing.
        if ((dwCreationDisposition == CREATE_ALWAYS || dwCreationDisposition == TRUNCATE_EXISTING) && bWrite)
            flags |= O_TRUNC;
        // Mode 0644 applies only when the file is created here.
        pFile->fd = open(host.c_str(), flags, 0644);
        if (pFile->fd < 0) {
            SetLastError(ErrnoToWin32(errno));
            return INVALID_HANDLE_VALUE;
        }
        // Recorded while the lock is still held, so the next open's check sees this handle.
        ShareTable().emplace(pFile->key, pFile.get());
    }
    // A new file records its owner, and both new and truncated files are stamped with the machine
    // clock's time rather than host time.
    if (!bExists) nk::plat::RecordOwner(host);
    if (!bExists || (flags & O_TRUNC)) StampWriteTime(host, NowFileTime());
    // CREATE_ALWAYS and OPEN_ALWAYS report an existing file through the last error.
    SetLastError((bExists && (dwCreationDisposition == CREATE_ALWAYS || dwCreationDisposition == OPEN_ALWAYS))
                     ? ERROR_ALREADY_EXISTS
                     : ERROR_SUCCESS);
    return nk::plat::RegisterHandle(std::move(pFile));
}

HANDLE CreateFileA(LPCSTR lpFileName, DWORD dwDesiredAccess, DWORD dwShareMode, LPSECURITY_ATTRIBUTES lpSa,
                   DWORD dwCreationDisposition, DWORD dwFlags, HANDLE hTemplate) {
    std::u16string w = FromAnsi(lpFileName);
    return CreateFileW(w.c_str(), dwDesiredAccess, dwShareMode, lpSa, dwCreationDisposition, dwFlags, hTemplate);
}

// Reads until the count is met or end of file, retrying on EINTR. A short read at end of file
// succeeds with the smaller count, and reading at end of file succeeds with 0.
BOOL ReadFile(HANDLE hFile, LPVOID lpBuffer, DWORD nNumberOfBytesToRead, LPDWORD lpNumberOfBytesRead,
              LPOVERLAPPED) {
    if (lpNumberOfBytesRead) *lpNumberOfBytesRead = 0;
    OpenFile* pFile = FileFromHandle(hFile);
    if (!pFile) return FALSE;
    // A null buffer is allowed only with a count of zero.
    if (!(pFile->dwAccess & kReadAccess) || (!lpBuffer && nNumberOfBytesToRead)) {
        SetLastError(ERROR_ACCESS_DENIED);
        return FALSE;
    }
    size_t total = 0;
    while (total < nNumberOfBytesToRead) {
        ssize_t n = read(pFile->fd, static_cast<char*>(lpBuffer) + total, nNumberOfBytesToRead - total);
        if (n < 0) {
            if (errno == EINTR) continue;
            SetLastError(ERROR_READ_FAULT);
            return FALSE;
        }
        if (n == 0) break;
        total += static_cast<size_t>(n);
    }
    if (lpNumberOfBytesRead) *lpNumberOfBytesRead = static_cast<DWORD>(total);
    return TRUE;
}

// Writes in a loop until every byte is out, retrying on EINTR. The write time is stamped after
// each successful call, including a call that writes zero bytes.
BOOL WriteFile(HANDLE hFile, LPCVOID lpBuffer, DWORD nNumberOfBytesToWrite, LPDWORD lpNumberOfBytesWritten,
               LPOVERLAPPED) {
    if (lpNumberOfBytesWritten) *lpNumberOfBytesWritten = 0;
    OpenFile* pFile = FileFromHandle(hFile);
    if (!pFile) return FALSE;
    if (!(pFile->dwAccess & kWriteAccess) || (!lpBuffer && nNumberOfBytesToWrite)) {
        SetLastError(ERROR_ACCESS_DENIED);
        return FALSE;
    }
    // The injected full disk refuses a write before any byte reaches the file. A zero-byte write
    // still succeeds.
    if (pFile->bDiskFull && nNumberOfBytesToWrite) {
        SetLastError(ERROR_DISK_FULL);
        return FALSE;
    }
    size_t total = 0;
    while (total < nNumberOfBytesToWrite) {
        ssize_t n = write(pFile->fd, static_cast<const char*>(lpBuffer) + total, nNumberOfBytesToWrite - total);
        if (n < 0) {
            if (errno == EINTR) continue;
            SetLastError(ErrnoToWin32(errno, ERROR_WRITE_FAULT));
            // On failure the count reports the bytes already written by earlier loop rounds.
            if (lpNumberOfBytesWritten) *lpNumberOfBytesWritten = static_cast<DWORD>(total);
            return FALSE;
        }
        total += static_cast<size_t>(n);
    }
    if (lpNumberOfBytesWritten) *lpNumberOfBytesWritten = static_cast<DWORD>(total);
    StampWriteTime(pFile->host, NowFileTime());
    return TRUE;
}

// Figures come from statvfs in fragment-size units. A path on an injected full disk reports 0 free
// bytes and 0 available bytes but the real total.
BOOL GetDiskFreeSpaceExW(LPCWSTR lpDirectoryName, PULARGE_INTEGER lpFreeBytesAvailableToCaller,
                         PULARGE_INTEGER lpTotalNumberOfBytes, PULARGE_INTEGER lpTotalNumberOfFreeBytes) {
    fs::path host;
    if (!lpDirectoryName || !ResolveHost(lpDirectoryName, host)) return FALSE;
    struct statvfs disk {};
    if (statvfs(host.c_str(), &disk) != 0) {
        SetLastError(ErrnoToWin32(errno, ERROR_PATH_NOT_FOUND));
        return FALSE;
    }
    const bool bFull = CurrentMachine()->failures.IsOnFullDisk(Wide(lpDirectoryName));
    const ULONGLONG ullUnit = disk.f_frsize;
    if (lpFreeBytesAvailableToCaller) lpFreeBytesAvailableToCaller->QuadPart = bFull ? 0 : disk.f_bavail * ullUnit;
    if (lpTotalNumberOfBytes) lpTotalNumberOfBytes->QuadPart = disk.f_blocks * ullUnit;
    if (lpTotalNumberOfFreeBytes) lpTotalNumberOfFreeBytes->QuadPart = bFull ? 0 : disk.f_bfree * ullUnit;
    return TRUE;
}

// Computes the target offset itself, so a refused negative seek leaves the pointer unchanged.
// Looking up the end moves the pointer, which is why it is put back first. For example, at
// position 10 with FILE_CURRENT and -20, the target is -10, which fails with 131. Positions past
// the end are allowed.
BOOL SetFilePointerEx(HANDLE hFile, LARGE_INTEGER liDistanceToMove, PLARGE_INTEGER lpNewFilePointer,
                      DWORD dwMoveMethod) {
    OpenFile* pFile = FileFromHandle(hFile);
    if (!pFile) return FALSE;
    int whence = dwMoveMethod == FILE_BEGIN ? SEEK_SET : dwMoveMethod == FILE_CURRENT ? SEEK_CUR : SEEK_END;
    if (dwMoveMethod > FILE_END) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    off_t cur = lseek(pFile->fd, 0, SEEK_CUR);
    off_t base = whence == SEEK_SET ? 0 : whence == SEEK_CUR ? cur : lseek(pFile->fd, 0, SEEK_END);
    lseek(pFile->fd, cur, SEEK_SET);
    // The sum is checked before any move, so a refused seek leaves the position as it was.
    if (base + liDistanceToMove.QuadPart < 0) {
        SetLastError(131);  // ERROR_NEGATIVE_SEEK
        return FALSE;
    }
    off_t pos = lseek(pFile->fd, base + liDistanceToMove.QuadPart, SEEK_SET);
    if (lpNewFilePointer) lpNewFilePointer->QuadPart = pos;
    return TRUE;
}

// Without a high part, lDistanceToMove is sign-extended, so -1 moves back one byte. With a high
// part, the two halves are joined with the low half unsigned: high 1 and low 0 give 0x100000000.
DWORD SetFilePointer(HANDLE hFile, LONG lDistanceToMove, PLONG lpDistanceToMoveHigh, DWORD dwMoveMethod) {
    LARGE_INTEGER li;
    li.QuadPart = lpDistanceToMoveHigh ? (static_cast<LONGLONG>(*lpDistanceToMoveHigh) << 32) |
                                             static_cast<DWORD>(lDistanceToMove)
                                       : lDistanceToMove;
    LARGE_INTEGER out;
    if (!SetFilePointerEx(hFile, li, &out, dwMoveMethod)) return INVALID_SET_FILE_POINTER;
    if (lpDistanceToMoveHigh) *lpDistanceToMoveHigh = static_cast<LONG>(out.QuadPart >> 32);
    // ERROR_SUCCESS lets a caller tell a real low part of 0xFFFFFFFF from
    // INVALID_SET_FILE_POINTER.
    SetLastError(ERROR_SUCCESS);
    return static_cast<DWORD>(out.QuadPart & 0xFFFFFFFF);
}

BOOL GetFileSizeEx(HANDLE hFile, PLARGE_INTEGER lpFileSize) {
    OpenFile* pFile = FileFromHandle(hFile);
    if (!pFile) return FALSE;
    struct stat st;
    if (fstat(pFile->fd, &st) != 0) {
        SetLastError(ERROR_READ_FAULT);
        return FALSE;
    }
    if (lpFileSize) lpFileSize->QuadPart = st.st_size;
    return TRUE;
}

// As with SetFilePointer, ERROR_SUCCESS separates a real size whose low part is 0xFFFFFFFF from
// INVALID_FILE_SIZE.
DWORD GetFileSize(HANDLE hFile, LPDWORD lpFileSizeHigh) {
    LARGE_INTEGER li;
    if (!GetFileSizeEx(hFile, &li)) return INVALID_FILE_SIZE;
    if (lpFileSizeHigh) *lpFileSizeHigh = static_cast<DWORD>(li.QuadPart >> 32);
    SetLastError(ERROR_SUCCESS);
    return static_cast<DWORD>(li.QuadPart & 0xFFFFFFFF);
}

// Cuts or extends the file at the current position. The access mask is not checked here; a failing
// ftruncate reports ERROR_ACCESS_DENIED.
BOOL SetEndOfFile(HANDLE hFile) {
    OpenFile* pFile = FileFromHandle(hFile);
    if (!pFile) return FALSE;
    off_t cur = lseek(pFile->fd, 0, SEEK_CUR);
    if (ftruncate(pFile->fd, cur) != 0) {
        SetLastError(ERROR_ACCESS_DENIED);
        return FALSE;
    }
    return TRUE;
}

// Only validates the handle; write() has already handed the data to the host.
BOOL FlushFileBuffers(HANDLE hFile) { return FileFromHandle(hFile) ? TRUE : FALSE; }

// ---- whole files and folders ------------------------------------------------------------------------
BOOL CopyFileW(LPCWSTR lpExistingFileName, LPCWSTR lpNewFileName, BOOL bFailIfExists) {
    // The source must be a regular file and the target's folder must exist. The permission checks
    // come next, then the injected locks and the share table. The source must accept a reader
    // sharing reads; the target must have no open handle at all.
    fs::path from, to;
    if (!ResolveHost(lpExistingFileName, from) || !ResolveHost(lpNewFileName, to)) return FALSE;
    std::error_code ec;
    if (!fs::is_regular_file(from, ec)) {
        SetLastError(ERROR_FILE_NOT_FOUND);
        return FALSE;
    }
    if (!fs::is_directory(to.parent_path(), ec)) {
        SetLastError(ERROR_PATH_NOT_FOUND);
        return FALSE;
    }
    bool bExists = fs::exists(to, ec);
    if (bExists && bFailIfExists) {
        SetLastError(ERROR_FILE_EXISTS);
        return FALSE;
    }
    // A read-only target refuses to be replaced (ERROR_ACCESS_DENIED), as on Windows.
    if (!nk::plat::MayOpen(from, false, GENERIC_READ) ||
        (bExists ? !nk::plat::MayOpen(to, false, GENERIC_WRITE) : !nk::plat::MayAddTo(to, false)))
        return FALSE;
    nk::sim::Machine* pMachine = CurrentMachine();
    // The source must be readable by a sharing reader, the target replaceable.
    if (pMachine->failures.IsLocked(Wide(lpExistingFileName)) || pMachine->failures.IsLocked(Wide(lpNewFileName))) {
        SetLastError(ERROR_SHARING_VIOLATION);
        return FALSE;
    }
    {
        std::lock_guard lock(g_shareMutex);
        auto range = ShareTable().equal_range(from.string());
        for (auto it = range.first; it != range.second; ++it)
            if (Conflicts(GENERIC_READ, FILE_SHARE_READ, *it->second)) {
                SetLastError(ERROR_SHARING_VIOLATION);
                return FALSE;
            }
        // Any open handle on the target blocks the copy, whatever its share mode.
        if (ShareTable().count(to.string())) {
            SetLastError(ERROR_SHARING_VIOLATION);
            return FALSE;
        }
    }
    // overwrite_existing is safe here because bFailIfExists was already handled. Any copy failure
    // is reported as ERROR_ACCESS_DENIED.
    fs::copy_file(from, to, fs::copy_options::overwrite_existing, ec);
    if (ec) {
        SetLastError(ERROR_ACCESS_DENIED);
        return FALSE;
    }
    if (!bExists) nk::plat::RecordOwner(to);
    // A copy keeps the source's last-write time, as on Windows.
    fs::last_write_time(to, fs::last_write_time(from, ec), ec);
    return TRUE;
}

BOOL CopyFileA(LPCSTR lpExistingFileName, LPCSTR lpNewFileName, BOOL bFailIfExists) {
    std::u16string a = FromAnsi(lpExistingFileName), b = FromAnsi(lpNewFileName);
    return CopyFileW(a.c_str(), b.c_str(), bFailIfExists);
}

// Refuses a missing file, a folder, a read-only file and a file locked or open anywhere in this
// layer, in that order. A MayDelete refusal sets its own error.
BOOL DeleteFileW(LPCWSTR lpFileName) {
    fs::path host;
    if (!ResolveHost(lpFileName, host)) return FALSE;
    std::error_code ec;
    if (!fs::exists(host, ec)) {
        SetLastError(ERROR_FILE_NOT_FOUND);
        return FALSE;
    }
    // The read-only test goes through GetFileAttributesW, which reports it when the owner-write
    // bit is clear.
    if (fs::is_directory(host, ec) || (GetFileAttributesW(lpFileName) & FILE_ATTRIBUTE_READONLY)) {
        // A read-only file is not deleted, as on Windows.
        SetLastError(ERROR_ACCESS_DENIED);
        return FALSE;
    }
    if (!nk::plat::MayDelete(host, false)) return FALSE;
    if (CurrentMachine()->failures.IsLocked(Wide(lpFileName)) || IsOpenBySomeone(host.string())) {
        // Open handles here never share delete access.
        SetLastError(ERROR_SHARING_VIOLATION);
        return FALSE;
    }
    if (!fs::remove(host, ec)) {
        SetLastError(ERROR_ACCESS_DENIED);
        return FALSE;
    }
    return TRUE;
}

BOOL DeleteFileA(LPCSTR lpFileName) {
    std::u16string w = FromAnsi(lpFileName);
    return DeleteFileW(w.c_str());
}

// Works for files and folders. It fails with ERROR_ALREADY_EXISTS when the target exists; only
// open handles on the source block it.
BOOL MoveFileW(LPCWSTR lpExistingFileName, LPCWSTR lpNewFileName) {
    fs::path from, to;
    if (!ResolveHost(lpExistingFileName, from) || !ResolveHost(lpNewFileName, to)) return FALSE;
    std::error_code ec;
    if (!fs::exists(from, ec)) {
        SetLastError(ERROR_FILE_NOT_FOUND);
        return FALSE;
    }
    if (fs::exists(to, ec)) {
        SetLastError(ERROR_ALREADY_EXISTS);
        return FALSE;
    }
    const bool bFolder = fs::is_directory(from, ec);
    // A move counts as deleting from the source folder and adding to the target folder, so both
    // permissions are needed.
    if (!nk::plat::MayDelete(from, bFolder) || !nk::plat::MayAddTo(to, bFolder)) return FALSE;
    if (IsOpenBySomeone(from.string())) {
        SetLastError(ERROR_SHARING_VIOLATION);
        return FALSE;
    }
    fs::rename(from, to, ec);
    if (ec) {
        SetLastError(ERROR_ACCESS_DENIED);
        return FALSE;
    }
    return TRUE;
}

// With MOVEFILE_DELAY_UNTIL_REBOOT the pair is only recorded for restart, and a null new name is
// recorded as an empty string. Otherwise MOVEFILE_REPLACE_EXISTING first deletes an existing
// regular target through DeleteFileW, so read-only or open targets still fail, and then MoveFileW
// does the move.
BOOL MoveFileExW(LPCWSTR lpExistingFileName, LPCWSTR lpNewFileName, DWORD dwFlags) {
    fs::path from;
    if (!ResolveHost(lpExistingFileName, from)) return FALSE;
    if (nk::plat::InjectedFailureSetsLastError("MoveFileExW")) return FALSE;
    std::error_code ec;
    if (dwFlags & MOVEFILE_DELAY_UNTIL_REBOOT) {
        if (!fs::exists(from, ec)) {
            SetLastError(ERROR_FILE_NOT_FOUND);
            return FALSE;
        }
        // The operations are kept in a value of HKEY_LOCAL_MACHINE: administrators only.
        if (!CurrentMachine()->MayChangeKey(nk::sim::Machine::kPendingRenamesKey)) {
            SetLastError(ERROR_ACCESS_DENIED);
            return FALSE;
        }
        const nk::sim::Machine& machine = *CurrentMachine();
        // Both paths are stored as the process sees them, not as host paths.
        CurrentMachine()->ScheduleAtRestart(
            nk::plat::ProcessViewPath(machine, Wide(lpExistingFileName)),
            lpNewFileName ? nk::plat::ProcessViewPath(machine, Wide(lpNewFileName)) : u"");
        return TRUE;
    }
    if (!lpNewFileName) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    fs::path to;
    // A folder at the target is not deleted here, so MoveFileW then fails with
    // ERROR_ALREADY_EXISTS.
    if ((dwFlags & MOVEFILE_REPLACE_EXISTING) && ResolveHost(lpNewFileName, to) && fs::is_regular_file(to, ec) &&
        !DeleteFileW(lpNewFileName))
        return FALSE;
    return MoveFileW(lpExistingFileName, lpNewFileName);
}

// Creates a single level only: the parent must already exist, and an existing path fails with
// ERROR_ALREADY_EXISTS.
BOOL CreateDirectoryW(LPCWSTR lpPathName, LPSECURITY_ATTRIBUTES lpSecurityAttributes) {
    fs::path host;
    if (!ResolveHost(lpPathName, host)) return FALSE;
    if (nk::plat::InjectedFailureSetsLastError("CreateDirectoryW")) return FALSE;
    std::error_code ec;
    if (fs::exists(host, ec)) {
        SetLastError(ERROR_ALREADY_EXISTS);
        return FALSE;
    }
    if (!fs::is_directory(host.parent_path(), ec)) {
        SetLastError(ERROR_PATH_NOT_FOUND);
        return FALSE;
    }
    // MayAddTo sets its own error when the folder may not be created.
    if (!nk::plat::MayAddTo(host, true)) return FALSE;
    if (!fs::create_directory(host, ec)) {
        SetLastError(ERROR_ACCESS_DENIED);
        return FALSE;
    }
    // Security attributes and owner are recorded only after the folder exists.
    nk::plat::RecordFolderSecurity(lpPathName, lpSecurityAttributes);
    nk::plat::RecordOwner(host);
    return TRUE;
}

BOOL CreateDirectoryA(LPCSTR lpPathName, LPSECURITY_ATTRIBUTES lpSa) {
    std::u16string w = FromAnsi(lpPathName);
    return CreateDirectoryW(w.c_str(), lpSa);
}

// Refuses a path that is not a folder, a folder the caller may not delete, and a folder that is
// not empty.
BOOL RemoveDirectoryW(LPCWSTR lpPathName) {
    fs::path host;
    if (!ResolveHost(lpPathName, host)) return FALSE;
    std::error_code ec;
    if (!fs::is_directory(host, ec)) {
        // An existing non-folder gets 267, and a missing path gets ERROR_FILE_NOT_FOUND.
        SetLastError(fs::exists(host, ec) ? 267 /* ERROR_DIRECTORY */ : ERROR_FILE_NOT_FOUND);
        return FALSE;
    }
    if (!nk::plat::MayDelete(host, true)) return FALSE;
    if (!fs::is_empty(host, ec)) {
        SetLastError(145);  // ERROR_DIR_NOT_EMPTY
        return FALSE;
    }
    fs::remove(host, ec);
    if (!ec) nk::plat::ForgetFolderSecurity(lpPathName);
    return ec ? FALSE : TRUE;
}

// Reports only DIRECTORY or ARCHIVE, plus READONLY. A file with mode 0444 gives ARCHIVE|READONLY.
DWORD GetFileAttributesW(LPCWSTR lpFileName) {
    fs::path host;
    if (!ResolveHost(lpFileName, host)) return INVALID_FILE_ATTRIBUTES;
    struct stat st;
    if (stat(host.c_str(), &st) != 0) {
        SetLastError(ErrnoToWin32(errno));
        return INVALID_FILE_ATTRIBUTES;
    }
    DWORD dw = S_ISDIR(st.st_mode) ? FILE_ATTRIBUTE_DIRECTORY : FILE_ATTRIBUTE_ARCHIVE;
    // Only the owner-write bit decides read-only.
    if (!(st.st_mode & S_IWUSR)) dw |= FILE_ATTRIBUTE_READONLY;
    return dw;
}

DWORD GetFileAttributesA(LPCSTR lpFileName) {
    std::u16string w = FromAnsi(lpFileName);
    return GetFileAttributesW(w.c_str());
}

// Only FILE_ATTRIBUTE_READONLY has an effect; the other attribute bits are ignored. The result of
// chmod is not checked.
BOOL SetFileAttributesW(LPCWSTR lpFileName, DWORD dwFileAttributes) {
    fs::path host;
    if (!ResolveHost(lpFileName, host)) return FALSE;
    struct stat st;
    if (stat(host.c_str(), &st) != 0) {
        SetLastError(ErrnoToWin32(errno));
        return FALSE;
    }
    if (!nk::plat::MayOpen(host, S_ISDIR(st.st_mode), FILE_WRITE_ATTRIBUTES)) return FALSE;
    mode_t mode = st.st_mode & 07777;
    // Setting read-only clears every write bit, and clearing it adds only owner write: 0664 goes
    // to 0444, then back to 0644.
    mode = (dwFileAttributes & FILE_ATTRIBUTE_READONLY) ? (mode & ~0222) : (mode | 0200);
    chmod(host.c_str(), mode);
    return TRUE;
}

// ---- find --------------------------------------------------------------------------------------
namespace {

// The listing is taken once by FindFirstFileW. Later changes to the folder do not show up in
// FindNextFileW.
struct FindState : nk::plat::HandleObject {
    std::vector<WIN32_FIND_DATAW> entries;
    // The index of the next entry to hand out. The first entry goes out with FindFirstFileW, so
    // this starts at 1.
    size_t next = 0;
};

// Matches '?' to exactly one character and '*' to any run, backtracking to the last '*' on a
// mismatch. Only ASCII letters fold case. For example, u"a*.inf" matches u"ABC.INF".
bool MatchPattern(const std::u16string& pattern, const std::u16string& name) {
    // Windows' "*.*" matches every name, with or without a dot.
    if (pattern == u"*.*" || pattern == u"*") return true;
    // Only a to z are folded to upper case; other characters compare as they are.
    auto fold = [](char16_t c) { return (c >= u'a' && c <= u'z') ? static_cast<char16_t>(c - 32) : c; };
    size_t p = 0, n = 0, starP = std::u16string::npos, starN = 0;
    while (n < name.size()) {
        if (p < pattern.size() && (pattern[p] == u'?' || fold(pattern[p]) == fold(name[n]))) {
            ++p;
            ++n;
        } else if (p < pattern.size() && pattern[p] == u'*') {
            // Remembers where the star is and lets it match nothing at first.
            starP = p++;
            starN = n;
        } else if (starP != std::u16string::npos) {
            // Lets the star take one more name character and retries the rest of the pattern from
            // just after it.
            p = starP + 1;
            n = ++starN;
        } else {
            return false;
        }
    }
    while (p < pattern.size() && pattern[p] == u'*') ++p;
    // Trailing stars may match nothing, so u"a*" matches u"a".
    return p == pattern.size();
}

// All three times are set to the write time from DiskWriteTime, so a time held in the attribute is
// reported. The name is cut to MAX_PATH.
WIN32_FIND_DATAW MakeFindData(const std::u16string& name, const fs::path& host) {
    WIN32_FIND_DATAW fd{};
    struct stat st{};
    // If stat fails, st stays zeroed and the entry reads as an ARCHIVE file of size 0.
    stat(host.c_str(), &st);
    fd.dwFileAttributes = S_ISDIR(st.st_mode) ? FILE_ATTRIBUTE_DIRECTORY : FILE_ATTRIBUTE_ARCHIVE;
    uint64_t size = S_ISDIR(st.st_mode) ? 0 : static_cast<uint64_t>(st.st_size);
    fd.nFileSizeHigh = static_cast<DWORD>(size >> 32);
    fd.nFileSizeLow = static_cast<DWORD>(size & 0xFFFFFFFF);
    fd.ftLastWriteTime = ToFileTime(DiskWriteTime(host, st));
    fd.ftCreationTime = fd.ftLastWriteTime;
    fd.ftLastAccessTime = fd.ftLastWriteTime;
    NkWcsCopy(fd.cFileName, MAX_PATH, name.c_str());
    return fd;
}

}  // namespace

// Splits at the last separator, with '/' treated like '\\'. "." and ".." come first when the
// pattern matches them, then the other matches sorted by code unit, so uppercase sorts before
// lowercase. No match fails with ERROR_FILE_NOT_FOUND.
HANDLE FindFirstFileW(LPCWSTR lpFileName, LPWIN32_FIND_DATAW lpFindFileData) {
    std::u16string path = Wide(lpFileName);
    std::replace(path.begin(), path.end(), u'/', u'\\');
    size_t slash = path.rfind(u'\\');
    std::u16string folder = slash == std::u16string::npos ? u"" : path.substr(0, slash);
    std::u16string pattern = slash == std::u16string::npos ? path : path.substr(slash + 1);
    fs::path host;
    // A pattern with no folder part searches u"C:\\".
    if (!ResolveHost(folder.empty() ? u"C:\\" : folder.c_str(), host)) return INVALID_HANDLE_VALUE;
    std::error_code ec;
    if (!fs::is_directory(host, ec)) {
        SetLastError(ERROR_PATH_NOT_FOUND);
        return INVALID_HANDLE_VALUE;
    }
    auto pState = std::make_unique<FindState>();
    for (const char16_t* dot : {u".", u".."})
        if (MatchPattern(pattern, dot)) pState->entries.push_back(MakeFindData(dot, host));
    std::vector<std::pair<std::u16string, fs::path>> names;
    // Because the error_code overload is used, an iteration error ends the listing instead of
    // throwing.
    for (const auto& entry : fs::directory_iterator(host, ec)) {
        std::u16string name = NkFromUtf8(entry.path().filename().string());
        if (MatchPattern(pattern, name)) names.emplace_back(name, entry.path());
    }
    std::sort(names.begin(), names.end());
    for (auto& [name, p] : names) pState->entries.push_back(MakeFindData(name, p));
    if (pState->entries.empty()) {
        SetLastError(ERROR_FILE_NOT_FOUND);
        return INVALID_HANDLE_VALUE;
    }
    if (lpFindFileData) *lpFindFileData = pState->entries[0];
    pState->next = 1;
    return nk::plat::RegisterHandle(std::move(pState));
}

// Returns the stored entries one by one. Past the end it fails with ERROR_NO_MORE_FILES, and the
// handle stays valid.
BOOL FindNextFileW(HANDLE hFindFile, LPWIN32_FIND_DATAW lpFindFileData) {
    auto* pState = nk::plat::LookupHandleAs<FindState>(hFindFile);
    if (!pState) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    if (pState->next >= pState->entries.size()) {
        SetLastError(ERROR_NO_MORE_FILES);
        return FALSE;
    }
    if (lpFindFileData) *lpFindFileData = pState->entries[pState->next];
    ++pState->next;
    return TRUE;
}

// Zeroes the whole narrow struct, so fields that are not copied read as zero.
static void NarrowFindData(const WIN32_FIND_DATAW& w, LPWIN32_FIND_DATAA a) {
    if (!a) return;
    std::memset(a, 0, sizeof *a);
    a->dwFileAttributes = w.dwFileAttributes;
    a->ftCreationTime = w.ftCreationTime;
    a->ftLastAccessTime = w.ftLastAccessTime;
    a->ftLastWriteTime = w.ftLastWriteTime;
    a->nFileSizeHigh = w.nFileSizeHigh;
    a->nFileSizeLow = w.nFileSizeLow;
    // At most MAX_PATH-1 bytes are written, so the last byte of cFileName stays zero from the
    // memset.
    WideCharToMultiByte(CP_ACP, 0, w.cFileName, -1, a->cFileName, MAX_PATH - 1, nullptr, nullptr);
}

// The narrow data is filled only when the search succeeded.
HANDLE FindFirstFileA(LPCSTR lpFileName, LPWIN32_FIND_DATAA lpFindFileData) {
    std::u16string w = FromAnsi(lpFileName);
    WIN32_FIND_DATAW fd;
    HANDLE h = FindFirstFileW(w.c_str(), &fd);
    if (h != INVALID_HANDLE_VALUE) NarrowFindData(fd, lpFindFileData);
    return h;
}

BOOL FindNextFileA(HANDLE hFindFile, LPWIN32_FIND_DATAA lpFindFileData) {
    WIN32_FIND_DATAW fd;
    if (!FindNextFileW(hFindFile, &fd)) return FALSE;
    NarrowFindData(fd, lpFindFileData);
    return TRUE;
}

// Only find handles are closed. Any other kind fails with ERROR_INVALID_HANDLE and stays open.
BOOL FindClose(HANDLE hFindFile) {
    if (!nk::plat::LookupHandleAs<FindState>(hFindFile)) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    return CloseHandle(hFindFile);
}

// ---- machine folders ------------------------------------------------------------------------------
namespace {
// Returns the length plus terminator when the buffer is null or too small, and the length without
// terminator after copying. For u"C:\\Windows" (10 characters), uSize 10 returns 11, and uSize 11
// copies and returns 10.
UINT CopyFolderW(const std::u16string& folder, LPWSTR lpBuffer, UINT uSize) {
    if (!lpBuffer || uSize < folder.size() + 1) return static_cast<UINT>(folder.size() + 1);
    NkWcsCopy(lpBuffer, uSize, folder.c_str());
    return static_cast<UINT>(folder.size());
}
// With no current machine, every kind of folder falls back to u"C:\\Windows".
std::u16string MachineFolder(std::u16string (nk::sim::Machine::*pfn)() const) {
    nk::sim::Machine* pMachine = CurrentMachine();
    return pMachine ? (pMachine->*pfn)() : u"C:\\Windows";
}
}  // namespace

UINT GetWindowsDirectoryW(LPWSTR lpBuffer, UINT uSize) {
    return CopyFolderW(MachineFolder(&nk::sim::Machine::WindowsDir), lpBuffer, uSize);
}
// Same as GetWindowsDirectoryW.
UINT GetSystemWindowsDirectoryW(LPWSTR lpBuffer, UINT uSize) { return GetWindowsDirectoryW(lpBuffer, uSize); }
UINT GetSystemDirectoryW(LPWSTR lpBuffer, UINT uSize) {
    return CopyFolderW(MachineFolder(&nk::sim::Machine::SystemDir), lpBuffer, uSize);
}
// The temp path always ends in a backslash, which is included in the returned size.
DWORD GetTempPathW(DWORD nBufferLength, LPWSTR lpBuffer) {
    return CopyFolderW(MachineFolder(&nk::sim::Machine::TempDir) + u"\\", lpBuffer, nBufferLength);
}

// cb counts the ANSI bytes including the terminator. The copied result returns one less than cb.
UINT GetWindowsDirectoryA(LPSTR lpBuffer, UINT uSize) {
    std::u16string folder = MachineFolder(&nk::sim::Machine::WindowsDir);
    int cb = WideCharToMultiByte(CP_ACP, 0, folder.c_str(), -1, nullptr, 0, nullptr, nullptr);
    if (!lpBuffer || uSize < static_cast<UINT>(cb)) return static_cast<UINT>(cb);
    WideCharToMultiByte(CP_ACP, 0, folder.c_str(), -1, lpBuffer, static_cast<int>(uSize), nullptr, nullptr);
    return static_cast<UINT>(cb - 1);
}

// ---- time --------------------------------------------------------------------------------------
void GetLocalTime(LPSYSTEMTIME lpSystemTime) {
    // Without a machine, a default-constructed clock is used. It is created once and kept as a
    // static.
    nk::sim::Machine* pMachine = CurrentMachine();
    static const nk::sim::Clock s_wallClock;
    if (lpSystemTime) *lpSystemTime = pMachine ? pMachine->clock.Local() : s_wallClock.Local();
}

void GetSystemTime(LPSYSTEMTIME lpSystemTime) {
    nk::sim::Machine* pMachine = CurrentMachine();
    static const nk::sim::Clock s_wallClock;
    if (lpSystemTime) *lpSystemTime = pMachine ? pMachine->clock.Utc() : s_wallClock.Utc();
}

// FILETIME ticks divided by 10000 give milliseconds. GetTickCount and Sleep use the same machine
// clock.
ULONGLONG GetTickCount64() {
    nk::sim::Machine* pMachine = CurrentMachine();
    static const nk::sim::Clock s_wallClock;
    // Milliseconds of the machine clock; the origin does not matter to callers.
    return (pMachine ? pMachine->clock.UtcFileTime() : s_wallClock.UtcFileTime()) / 10000;
}

// Truncated to 32 bits, so the value wraps every 2^32 ms.
DWORD GetTickCount() { return static_cast<DWORD>(GetTickCount64()); }

// Advances the machine clock instead of waiting. Without a machine it returns at once.
void Sleep(DWORD dwMilliseconds) {
    if (nk::sim::Machine* pMachine = CurrentMachine()) pMachine->clock.Advance(dwMilliseconds);
}

BOOL FileTimeToSystemTime(const FILETIME* lpFileTime, LPSYSTEMTIME lpSystemTime) {
    if (!lpFileTime || !lpSystemTime) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    uint64_t ft = (static_cast<uint64_t>(lpFileTime->dwHighDateTime) << 32) | lpFileTime->dwLowDateTime;
    // Values with the top bit set are rejected. Below that limit, ticks under a millisecond are
    // dropped by the division.
    if (ft >> 63) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    *lpSystemTime = nk::sim::MsToSystemTime(static_cast<int64_t>(ft / 10000));
    return TRUE;
}

BOOL SystemTimeToFileTime(const SYSTEMTIME* lpSystemTime, LPFILETIME lpFileTime) {
    // Only the month range and days 1 to 31 are checked here, so a date like February 31 is not
    // refused at this step.
    if (!lpSystemTime || !lpFileTime || lpSystemTime->wMonth < 1 || lpSystemTime->wMonth > 12 ||
        lpSystemTime->wDay < 1 || lpSystemTime->wDay > 31) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    *lpFileTime = ToFileTime(static_cast<uint64_t>(nk::sim::SystemTimeToMs(*lpSystemTime)) * 10000);
    return TRUE;
}

BOOL FileTimeToLocalFileTime(const FILETIME* lpFileTime, LPFILETIME lpLocalFileTime) {
    if (!lpFileTime || !lpLocalFileTime) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    nk::sim::Machine* pMachine = CurrentMachine();
    // 600000000 is the number of 100 ns units in a minute, and local time is UTC minus the bias. A
    // bias of -60 therefore adds one hour, 36000000000 units.
    int64_t bias100ns = int64_t{pMachine ? pMachine->clock.BiasMinutes() : 0} * 600000000;
    uint64_t ft = (static_cast<uint64_t>(lpFileTime->dwHighDateTime) << 32) | lpFileTime->dwLowDateTime;
    *lpLocalFileTime = ToFileTime(static_cast<uint64_t>(static_cast<int64_t>(ft) - bias100ns));
    return TRUE;
}
