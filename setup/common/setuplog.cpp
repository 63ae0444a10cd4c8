// The setup log (see setuplog.h).
#include "common/setuplog.h"

#include <atomic>
#include <cstdarg>
#include <mutex>

namespace {

// Holds a whole path with its terminating zero, so the longest log path accepted is 127
// characters.
constexpr size_t kLogPathMax = 128;    // the module-wide path buffer, in characters
constexpr size_t kMessageMax = 1023;   // 1022 characters and the zero
constexpr size_t kLineMax = 1024;      // 1023 characters and the zero
const BYTE kByteOrderMark[2] = {0xFF, 0xFE};

// Guards g_szLogPath and each line's open-append-close, so the path never changes in the middle of
// a write.
std::mutex g_logMutex;
// Atomic because WriteSetupFailure may set it on a worker thread while the dialog thread reads it
// for the exit code.
std::atomic<bool> g_bStepFailed{false};
WCHAR g_szLogPath[kLogPathMax] = {};  // empty: no log

}  // namespace

NkWString SetupLogFolder(const WCHAR* pszWindowsDir) {
    const NkWString strWindows(pszWindowsDir ? pszWindowsDir : WSZ(""));
    const size_t nSlash = strWindows.find(WSZ('\\'));
    // Everything before the first backslash is kept: "D:\WINNT" gives "D:" and then "D:\Temp"; an
    // empty or null directory has no backslash and gives just "\Temp".
    return (nSlash == NkWString::npos ? NkWString() : strWindows.substr(0, nSlash)) + WSZ("\\Temp");
}

void InitSetupLog(const WCHAR* pszFileName, SetupFolderMaker pfnMakeFolder) {
    // The failure mark and the old path are cleared first, so after a failed start nothing goes to
    // the previous run's file and no earlier failure decides this run's exit code.
    g_bStepFailed = false;
    {
        std::lock_guard lock(g_logMutex);
        g_szLogPath[0] = 0;
    }
    WCHAR szWindows[MAX_PATH] = {};
    UINT cch = GetWindowsDirectoryW(szWindows, MAX_PATH);
    // A zero answer, or one of MAX_PATH or more (the size the buffer would need), leaves the
    // directory empty, which makes the folder "\Temp".
    if (cch == 0 || cch >= MAX_PATH) szWindows[0] = 0;
    const NkWString strFolder = SetupLogFolder(szWindows);

    DWORD dwAttributes = GetFileAttributesW(strFolder.c_str());
    // A missing folder, or a file in its place, goes to the folder maker; without a maker, or when
    // it fails, no log is kept.
    if (dwAttributes == INVALID_FILE_ATTRIBUTES || !(dwAttributes & FILE_ATTRIBUTE_DIRECTORY)) {
        if (!pfnMakeFolder || !pfnMakeFolder(strFolder.c_str())) return;
    }
    if (!pszFileName || !pszFileName[0]) return;
    NkWString strPath = strFolder + WSZ("\\") + pszFileName;
    // A path that does not fit the buffer is not cut (a cut name could be another file).
    if (strPath.size() >= kLogPathMax) return;

    DeleteFileW(strPath.c_str());
    // Created empty even when an old file could not be deleted, so the log holds this run only.
    HANDLE hFile = CreateFileW(strPath.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                               nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (hFile == INVALID_HANDLE_VALUE) return;
    DWORD dwWritten = 0;
    // The mark is written before the path is published below, so every line WriteSetupLogV appends
    // comes after it.
    WriteFile(hFile, kByteOrderMark, sizeof kByteOrderMark, &dwWritten, nullptr);
    CloseHandle(hFile);
    std::lock_guard lock(g_logMutex);
    NkWcsCopy(g_szLogPath, kLogPathMax, strPath.c_str());
}

namespace {

void WriteSetupLogV(const WCHAR* pszFormat, va_list args) {
    if (!pszFormat) return;
    std::lock_guard lock(g_logMutex);
    // Read under the lock: an empty path means no log, and the write is dropped.
    if (!g_szLogPath[0]) return;
    WCHAR szMessage[kMessageMax];
    NkFormatWV(szMessage, kMessageMax, pszFormat, args);
    SYSTEMTIME st;
    GetLocalTime(&st);
    WCHAR szLine[kLineMax];
    int cch = NkFormatW(szLine, kLineMax, WSZ("%02u:%02u:%02u: %s \r\n"), unsigned{st.wHour}, unsigned{st.wMinute},
                        unsigned{st.wSecond}, szMessage);

    // The file is opened and closed for each line, so nothing stays open between writes;
    // OPEN_ALWAYS recreates it when it was deleted meanwhile, and the pointer is moved to the end
    // so the line is appended.
    HANDLE hFile = CreateFileW(g_szLogPath, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                               OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (hFile == INVALID_HANDLE_VALUE) return;
    SetFilePointer(hFile, 0, nullptr, FILE_END);
    DWORD dwWritten = 0;
    WriteFile(hFile, szLine, static_cast<DWORD>(cch) * sizeof(WCHAR), &dwWritten, nullptr);
    CloseHandle(hFile);
}

}  // namespace

void WriteSetupLog(const WCHAR* pszFormat, ...) {
    va_list args;
    va_start(args, pszFormat);
    WriteSetupLogV(pszFormat, args);
    va_end(args);
}

void WriteSetupFailure(const WCHAR* pszFormat, ...) {
    // Set before writing, so the failure counts for the exit code even when no log is open or the
    // line is lost.
    g_bStepFailed = true;
    va_list args;
    va_start(args, pszFormat);
    WriteSetupLogV(pszFormat, args);
    va_end(args);
}

bool SetupStepFailed() { return g_bStepFailed; }
