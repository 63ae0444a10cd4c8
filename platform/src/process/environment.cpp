// The running program's environment: current folder, command line, program file (see
// nk/winproc.h).
#include <cstring>
#include <mutex>

#include "nk/winproc.h"
#include "process/commands.h"
#include "system/calls.h"

namespace {

// Follows the Windows buffer convention: the length without terminator when the text fits,
// otherwise the size needed with the terminator. For "C:\" with nSize 3, the result is 4 and
// nothing is written.
DWORD CopyOut(const std::u16string& text, LPWSTR lpBuffer, DWORD nSize) {
    if (!lpBuffer || nSize < text.size() + 1) return static_cast<DWORD>(text.size() + 1);
    NkWcsCopy(lpBuffer, nSize, text.c_str());
    return static_cast<DWORD>(text.size());
}

}  // namespace

DWORD GetCurrentDirectoryW(DWORD nBufferLength, LPWSTR lpBuffer) {
    nk::sim::Machine* pMachine = nk::sim::CurrentMachine();
    // With no current machine, the folder reported is "C:\".
    return CopyOut(pMachine ? pMachine->CurrentDirectory() : u"C:\\", lpBuffer, nBufferLength);
}

BOOL SetCurrentDirectoryW(LPCWSTR lpPathName) {
    nk::sim::Machine* pMachine = nk::sim::CurrentMachine();
    if (!pMachine || !lpPathName || !*lpPathName) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    // The target must exist and be a directory. Otherwise the call fails with ERROR_PATH_NOT_FOUND
    // and the current folder stays unchanged.
    DWORD dwAttributes = GetFileAttributesW(lpPathName);
    if (dwAttributes == INVALID_FILE_ATTRIBUTES || !(dwAttributes & FILE_ATTRIBUTE_DIRECTORY)) {
        SetLastError(ERROR_PATH_NOT_FOUND);
        return FALSE;
    }
    std::u16string path = nk::plat::Wide(lpPathName);
    for (auto& c : path)
        if (c == u'/') c = u'\\';
    // From a drive ("C:\x") or with a long-path or NT prefix before one ("\\?\C:\x",
    // "\??\C:\x"): kept as given; the mapping drops the prefix. Otherwise from the current folder.
    const bool bFromDrive = (path.size() >= 2 && path[1] == u':') || path.rfind(u"\\\\", 0) == 0 ||
                            path.rfind(u"\\??\\", 0) == 0;
    // Relative paths build on the current folder. With "D:\Work" as the current folder, "\x"
    // becomes "D:\x" (drive only) and "sub" becomes "D:\Work\sub".
    if (!bFromDrive) {
        const std::u16string current = pMachine->CurrentDirectory();
        path = (path[0] == u'\\' ? current.substr(0, 2) : current + u"\\") + path;
    }
    while (path.size() > 3 && path.back() == u'\\') path.pop_back();
    // Trailing backslashes were trimmed just above, except on a bare root. "C:\" keeps its
    // backslash because its size is 3.
    pMachine->SetCurrentDirectory(path);
    return TRUE;
}

LPWSTR GetCommandLineW() {
    // One buffer per thread, as the answer must stay valid for the caller.
    thread_local std::u16string t_commandLine;
    nk::sim::Machine* pMachine = nk::sim::CurrentMachine();
    // Each call rewrites this thread's buffer, so a pointer from an earlier call on the same
    // thread sees the new contents.
    t_commandLine = pMachine ? pMachine->CommandLine() : std::u16string();
    return t_commandLine.data();
}

DWORD GetModuleFileNameW(HMODULE hModule, LPWSTR lpFilename, DWORD nSize) {
    nk::sim::Machine* pMachine = nk::sim::CurrentMachine();
    // Only null or the program's own handle is accepted. Handles of the other table modules get
    // ERROR_MOD_NOT_FOUND.
    if (hModule && hModule != GetModuleHandleW(nullptr)) {
        SetLastError(ERROR_MOD_NOT_FOUND);
        return 0;
    }
    const std::u16string path = pMachine ? pMachine->ProgramPath() : std::u16string();
    if (!lpFilename || nSize == 0) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return 0;
    }
    NkWcsCopy(lpFilename, nSize, path.c_str());
    // When the buffer is too short, the result is nSize itself with ERROR_INSUFFICIENT_BUFFER. For
    // example, a 20-character path with nSize 10 returns 10.
    if (path.size() + 1 > nSize) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return nSize;
    }
    return static_cast<DWORD>(path.size());
}

LPWSTR* CommandLineToArgvW(LPCWSTR lpCmdLine, int* pNumArgs) {
    if (!pNumArgs) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    const std::vector<std::u16string> args = nk::plat::SplitCommandLine(nk::plat::Wide(lpCmdLine));
    // Everything goes into one LocalAlloc block: the pointer array with one extra slot, then the
    // strings. For args "a" and "bc", that is 3 pointers plus 5 WCHARs. LPTR zero-fills the block,
    // so the extra slot is a null terminator, and a single LocalFree releases it all.
    size_t cb = (args.size() + 1) * sizeof(LPWSTR);
    for (const auto& a : args) cb += (a.size() + 1) * sizeof(WCHAR);
    auto* pBlock = static_cast<BYTE*>(LocalAlloc(LPTR, cb));
    if (!pBlock) return nullptr;
    auto** ppArgs = reinterpret_cast<LPWSTR*>(pBlock);
    auto* pText = reinterpret_cast<WCHAR*>(pBlock + (args.size() + 1) * sizeof(LPWSTR));
    for (size_t i = 0; i < args.size(); ++i) {
        ppArgs[i] = pText;
        std::memcpy(pText, args[i].c_str(), (args[i].size() + 1) * sizeof(WCHAR));
        pText += args[i].size() + 1;
    }
    *pNumArgs = static_cast<int>(args.size());
    return ppArgs;
}
