// Named sections shared by the running programs of the machine (see "shared sections" in
// nk/winuser.h).
//
// A section is the file "sections/<name>" in the machine folder, mapped by every process that
// opens it. It exists while a handle or a view holds it, as a Windows section object does: each
// holder keeps a shared open-file-description lock on the section's life byte (beyond the data),
// which the system drops when the holder's process ends, crashed or not. The creator that finds
// nobody holding that byte (an exclusive lock succeeds) starts the section anew, zero-filled;
// creations run one at a time under the exclusive lock of the gate byte.
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <map>
#include <memory>
#include <mutex>

#include "base/handles.h"
#include "nk/sim.h"
#include "nk/winuser.h"

namespace {

constexpr DWORD kMaxSectionBytes = 1u << 20;
constexpr off_t kGateByte = off_t{1} << 24;
constexpr off_t kLifeByte = kGateByte + 1;

bool LockByte(int fd, off_t byte, short nType, bool bWait) {
    struct flock lock = {};
    lock.l_type = nType;
    lock.l_whence = SEEK_SET;
    lock.l_start = byte;
    lock.l_len = 1;
    return fcntl(fd, bWait ? F_OFD_SETLKW : F_OFD_SETLK, &lock) == 0;
}

// The open section: its file, kept open (and so its life lock held) by the handle and the views.
struct Section {
    int fd = -1;
    size_t cb = 0;
    ~Section() {
        if (fd >= 0) close(fd);
    }
};

class SectionHandle : public nk::plat::HandleObject {
public:
    explicit SectionHandle(std::shared_ptr<Section> pSection) : m_pSection(std::move(pSection)) {}
    std::shared_ptr<Section> m_pSection;
};

struct View {
    std::shared_ptr<Section> pSection;
    size_t cb = 0;
};
std::mutex g_viewsMutex;
std::map<const void*, View>& Views() {
    static auto* p = new std::map<const void*, View>();
    return *p;
}

// The file name of a section name: "Local\" and "Global\" name the one namespace of the machine;
// letters, digits, '.', '_' and '-' stand as they are, every other code unit as "%XXXX".
bool SectionFileName(const std::u16string& name, std::string& fileName) {
    std::u16string rest = name;
    for (const std::u16string prefix : {u"Local\\", u"Global\\"})
        if (rest.compare(0, prefix.size(), prefix) == 0) rest = rest.substr(prefix.size());
    if (rest.empty() || rest.find(u'\\') != std::u16string::npos) return false;
    fileName.clear();
    for (char16_t ch : rest) {
        const bool bPlain = (ch >= u'a' && ch <= u'z') || (ch >= u'A' && ch <= u'Z') || (ch >= u'0' && ch <= u'9') ||
                            ch == u'.' || ch == u'_' || ch == u'-';
        if (bPlain) {
            fileName += static_cast<char>(ch);
        } else {
            char sz[8];
            std::snprintf(sz, sizeof sz, "%%%04X", static_cast<unsigned>(ch));
            fileName += sz;
        }
    }
    return true;
}

}  // namespace

HANDLE CreateFileMappingW(HANDLE hFile, LPSECURITY_ATTRIBUTES, DWORD flProtect, DWORD dwMaximumSizeHigh,
                          DWORD dwMaximumSizeLow, LPCWSTR lpName) {
    std::string fileName;
    if (hFile != INVALID_HANDLE_VALUE || flProtect != PAGE_READWRITE || dwMaximumSizeHigh != 0 ||
        dwMaximumSizeLow == 0 || dwMaximumSizeLow > kMaxSectionBytes || !lpName) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    if (!SectionFileName(lpName, fileName)) {
        SetLastError(ERROR_INVALID_NAME);
        return nullptr;
    }
    nk::sim::Machine* pMachine = nk::sim::CurrentMachine();
    if (!pMachine) {
        SetLastError(ERROR_NOT_SUPPORTED);
        return nullptr;
    }
    const std::filesystem::path folder = pMachine->RootDir() / "sections";
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    auto pSection = std::make_shared<Section>();
    pSection->fd = open((folder / fileName).c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    if (pSection->fd < 0 || !LockByte(pSection->fd, kGateByte, F_WRLCK, true)) {
        SetLastError(ERROR_ACCESS_DENIED);
        return nullptr;
    }
    // Nobody holds the section: it starts anew. Else it is joined as it stands.
    const bool bNew = LockByte(pSection->fd, kLifeByte, F_WRLCK, false);
    bool bOk = bNew ? ftruncate(pSection->fd, 0) == 0 && ftruncate(pSection->fd, dwMaximumSizeLow) == 0 : true;
    bOk = bOk && LockByte(pSection->fd, kLifeByte, F_RDLCK, false);
    struct stat st = {};
    bOk = bOk && fstat(pSection->fd, &st) == 0;
    LockByte(pSection->fd, kGateByte, F_UNLCK, false);
    if (!bOk) {
        SetLastError(ERROR_ACCESS_DENIED);
        return nullptr;
    }
    pSection->cb = static_cast<size_t>(st.st_size);
    HANDLE h = nk::plat::RegisterHandle(std::make_unique<SectionHandle>(std::move(pSection)));
    SetLastError(bNew ? ERROR_SUCCESS : ERROR_ALREADY_EXISTS);
    return h;
}

LPVOID MapViewOfFile(HANDLE hFileMappingObject, DWORD dwDesiredAccess, DWORD dwFileOffsetHigh,
                     DWORD dwFileOffsetLow, SIZE_T dwNumberOfBytesToMap) {
    auto* pHandle = nk::plat::LookupHandleAs<SectionHandle>(hFileMappingObject);
    if (!pHandle) {
        SetLastError(ERROR_INVALID_HANDLE);
        return nullptr;
    }
    const std::shared_ptr<Section>& pSection = pHandle->m_pSection;
    const size_t cb = dwNumberOfBytesToMap ? dwNumberOfBytesToMap : pSection->cb;
    if (dwFileOffsetHigh || dwFileOffsetLow || cb > pSection->cb || !(dwDesiredAccess & FILE_MAP_ALL_ACCESS)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    const int nProt = (dwDesiredAccess & FILE_MAP_WRITE) ? PROT_READ | PROT_WRITE : PROT_READ;
    void* p = mmap(nullptr, cb, nProt, MAP_SHARED, pSection->fd, 0);
    if (p == MAP_FAILED) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    std::lock_guard lock(g_viewsMutex);
    Views()[p] = View{pSection, cb};
    return p;
}

BOOL UnmapViewOfFile(LPCVOID lpBaseAddress) {
    View view;
    {
        std::lock_guard lock(g_viewsMutex);
        auto it = Views().find(lpBaseAddress);
        if (it == Views().end()) {
            SetLastError(ERROR_INVALID_ADDRESS);
            return FALSE;
        }
        view = std::move(it->second);
        Views().erase(it);
    }
    munmap(const_cast<void*>(lpBaseAddress), view.cb);
    return TRUE;
}
