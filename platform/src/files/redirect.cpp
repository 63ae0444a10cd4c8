// File-system redirection of a 32-bit process under WOW64 (see files/redirect.h).
#include "files/redirect.h"

#include <array>

#include "nk/winproc.h"

namespace nk::plat {

namespace {

// Off while the calling thread has disabled the redirection.
thread_local bool t_bRedirectionDisabled = false;

// Sub-folders of System32 that a 32-bit process shares with 64-bit ones (folded; a pair names
// a folder two levels down).
const std::array<std::array<const char16_t*, 2>, 6> kSharedFolders{{
    {u"CATROOT", nullptr},
    {u"CATROOT2", nullptr},
    {u"DRIVERS", u"ETC"},
    {u"DRIVERSTORE", nullptr},
    {u"LOGFILES", nullptr},
    {u"SPOOL", nullptr},
}};

// A one-name entry matches on the part at first alone; a pair also needs the next part, so
// System32\drivers\etc\hosts is shared but System32\drivers\x.sys is not.
bool IsSharedFolder(const std::vector<std::u16string>& folded, size_t first) {
    for (const auto& [pszFolder, pszSub] : kSharedFolders) {
        if (folded.size() <= first || folded[first] != pszFolder) continue;
        if (!pszSub || (folded.size() > first + 1 && folded[first + 1] == pszSub)) return true;
    }
    return false;
}

}  // namespace

std::u16string ProcessViewPath(const nk::sim::Machine& machine, const std::u16string& winPath) {
    if (!machine.UnderWow64()) return winPath;
    std::u16string path(winPath);
    for (auto& c : path)
        if (c == u'/') c = u'\\';
    if (path.rfind(u"\\\\?\\", 0) == 0) path.erase(0, 4);
    // Only a full path on the Windows folder's drive can name System32 ("C:\Windows\System32").
    const std::vector<std::u16string> windows = nk::sim::SplitRegPath(machine.WindowsDir());
    std::vector<std::u16string> parts;
    for (const auto& part : nk::sim::SplitRegPath(path)) {
        if (part == u"..") {
            // The first part is never popped, so ".." can't climb past it.
            if (parts.size() > 1) parts.pop_back();
        } else if (part != u".") {
            parts.push_back(part);
        }
    }
    std::vector<std::u16string> folded;
    for (const auto& part : parts) folded.push_back(nk::sim::FoldName(part));
    // A candidate needs at least one part beyond the Windows folder's parts, and those parts must
    // match after folding.
    if (folded.size() < windows.size() + 1) return winPath;
    for (size_t i = 0; i < windows.size(); ++i)
        if (folded[i] != nk::sim::FoldName(windows[i])) return winPath;
    const size_t nFolder = windows.size();
    // Sysnative maps back to System32 only at major version 6 or more. System32 maps to SysWOW64
    // unless this thread has disabled redirection or the rest of the path lies in a shared folder.
    if (folded[nFolder] == u"SYSNATIVE" && machine.os.dwMajor >= 6) {
        parts[nFolder] = u"System32";
    } else if (folded[nFolder] == u"SYSTEM32" && !t_bRedirectionDisabled && !IsSharedFolder(folded, nFolder + 1)) {
        parts[nFolder] = u"SysWOW64";
    } else {
        return winPath;
    }
    std::u16string result;
    // The result is rebuilt from the unfolded parts joined with backslashes, so the caller's
    // letter case survives outside the replaced name.
    for (const auto& part : parts) result += (result.empty() ? u"" : u"\\") + part;
    return result;
}

}  // namespace nk::plat

BOOL Wow64DisableWow64FsRedirection(PVOID* OldValue) {
    nk::sim::Machine* pMachine = nk::sim::CurrentMachine();
    // A null OldValue fails with ERROR_INVALID_PARAMETER; otherwise a missing or non-WOW64 machine
    // fails with ERROR_INVALID_FUNCTION.
    if (!OldValue || !pMachine || !pMachine->UnderWow64()) {
        SetLastError(OldValue ? ERROR_INVALID_FUNCTION : ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    *OldValue = reinterpret_cast<PVOID>(static_cast<uintptr_t>(nk::plat::t_bRedirectionDisabled ? 1 : 0));
    // OldValue got 1 if redirection was already off, so a nested revert keeps it off. Only the
    // outermost revert, passing 0, turns it back on.
    nk::plat::t_bRedirectionDisabled = true;
    return TRUE;
}

BOOL Wow64RevertWow64FsRedirection(PVOID OlValue) {
    nk::sim::Machine* pMachine = nk::sim::CurrentMachine();
    if (!pMachine || !pMachine->UnderWow64()) {
        SetLastError(ERROR_INVALID_FUNCTION);
        return FALSE;
    }
    nk::plat::t_bRedirectionDisabled = reinterpret_cast<uintptr_t>(OlValue) != 0;
    return TRUE;
}
