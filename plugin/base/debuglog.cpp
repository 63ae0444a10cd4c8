// debuglog.cpp - the plug-in's diagnostic log: two line writers (ANSI and UTF-16) and the
// clean-up of the log folder. See debuglog.h for the file names and the line format.
//
// Each writer keeps its file open from line to line (opening and closing it for every line made
// a long log cost many times the job) and closes it when the file name changes, at document end
// and device disable (CloseLogFiles), and before the folder clean-up. The file is opened for
// writing shared with readers only, so a line that meets the file held by another writer (another
// process) is dropped rather than waited for. One lock serialises the lines of devices on several
// threads. The caller's last error is kept across a log call: failure lines are often followed by
// code that still reads it.
#include "debuglog.h"

#include <atomic>
#include <cstdarg>
#include <mutex>

namespace {

std::atomic<bool> g_bLogEnabled{true};
std::atomic<DWORD> g_dwJobId{0};

// A message and a whole line are at most this many characters.
constexpr size_t LOG_MAX_CHARS = 259;
// Folder clean-up: everything goes when the folder holds more than this many bytes.
constexpr ULONGLONG LOG_FOLDER_SIZE_LIMIT = 104857600;  // 100 MiB
// Date clean-up: a file from this month survives while its day lies at most this far from today.
constexpr int LOG_KEEP_DAYS = 3;
// Byte order mark that begins every UTF-16LE log file.
constexpr BYTE UTF16LE_BOM[2] = {0xFF, 0xFE};

const WCHAR* const LOG_TEMP_SUBFOLDER = WSZ("\\temp");
const WCHAR* const LOG_SUBFOLDER = WSZ("\\NRP-K70");
const WCHAR* const LOG_FILE_PREFIX = WSZ("NRP-K70");
const WCHAR* const LOG_SUFFIX_ANSI = WSZ("_OEMUNI.LOG");
const WCHAR* const LOG_SUFFIX_WIDE = WSZ("_OEMUNI_W.LOG");

// Keeps the thread's last error across a log call.
class CLastErrorKeeper {
public:
    CLastErrorKeeper() : m_dwError(GetLastError()) {}
    ~CLastErrorKeeper() { SetLastError(m_dwError); }
    CLastErrorKeeper(const CLastErrorKeeper&) = delete;
    CLastErrorKeeper& operator=(const CLastErrorKeeper&) = delete;

private:
    DWORD m_dwError;
};

// "C:\Windows\temp" into pszTemp and "C:\Windows\temp\NRP-K70" into pszLog (MAX_PATH each).
// False when the Windows directory is longer than 259 characters or the result does not fit.
bool BuildLogFolderPaths(WCHAR* pszTemp, WCHAR* pszLog) {
    UINT cch = GetWindowsDirectoryW(pszTemp, MAX_PATH);
    if (cch == 0 || cch >= MAX_PATH) return false;
    if (NkWcsCat(pszTemp, MAX_PATH, LOG_TEMP_SUBFOLDER) != cch + NkWcsLen(LOG_TEMP_SUBFOLDER)) return false;
    NkWcsCopy(pszLog, MAX_PATH, pszTemp);
    return NkWcsCat(pszLog, MAX_PATH, LOG_SUBFOLDER) == NkWcsLen(pszTemp) + NkWcsLen(LOG_SUBFOLDER);
}

void CreateFolderIfMissing(const WCHAR* pszFolder) {
    DWORD dwAttributes = GetFileAttributesW(pszFolder);
    if (dwAttributes == INVALID_FILE_ATTRIBUTES || !(dwAttributes & FILE_ATTRIBUTE_DIRECTORY))
        CreateDirectoryW(pszFolder, nullptr);
}

// Full path of the log file for this moment: the folder, "NRP-K70", the date part (MMDD while
// a job id is set, else MMDD_hhmm), "_jjjjj" while a job id is set, and the suffix.
bool BuildLogFilePath(const SYSTEMTIME& st, const WCHAR* pszSuffix, WCHAR* pszPath, size_t cchPath) {
    WCHAR szTemp[MAX_PATH];
    WCHAR szFolder[MAX_PATH];
    if (!BuildLogFolderPaths(szTemp, szFolder)) return false;
    DWORD dwJobId = g_dwJobId.load();
    int cch = dwJobId != 0 ? NkFormatW(pszPath, cchPath, WSZ("%s\\%s_%02u%02u_%05u%s"), szFolder, LOG_FILE_PREFIX,
                                       unsigned{st.wMonth}, unsigned{st.wDay}, unsigned{dwJobId}, pszSuffix)
                           : NkFormatW(pszPath, cchPath, WSZ("%s\\%s_%02u%02u_%02u%02u%s"), szFolder, LOG_FILE_PREFIX,
                                       unsigned{st.wMonth}, unsigned{st.wDay}, unsigned{st.wHour}, unsigned{st.wMinute},
                                       pszSuffix);
    return cch > 0 && static_cast<size_t>(cch) < cchPath - 1;
}

// Opens the log file for appending (creating it and its folders when missing), shared with
// readers only; bAtStart tells whether it was empty.
HANDLE OpenLogFile(const WCHAR* pszPath, bool& bAtStart) {
    WCHAR szTemp[MAX_PATH];
    WCHAR szFolder[MAX_PATH];
    if (!BuildLogFolderPaths(szTemp, szFolder)) return INVALID_HANDLE_VALUE;
    CreateFolderIfMissing(szTemp);
    CreateFolderIfMissing(szFolder);
    HANDLE hFile =
        CreateFileW(pszPath, GENERIC_WRITE, FILE_SHARE_READ, nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (hFile == INVALID_HANDLE_VALUE) return hFile;
    DWORD dwEnd = SetFilePointer(hFile, 0, nullptr, FILE_END);
    bAtStart = dwEnd == 0;
    return hFile;
}

// The file a writer keeps open, and its path.
struct OpenLog {
    WCHAR szPath[MAX_PATH] = {};
    HANDLE hFile = INVALID_HANDLE_VALUE;
};

std::mutex g_logLock;   // guards both open logs
OpenLog g_openAnsiLog;  // "_OEMUNI.LOG"
OpenLog g_openWideLog;  // "_OEMUNI_W.LOG"

void CloseOpenLog(OpenLog& log) {
    if (log.hFile != INVALID_HANDLE_VALUE) CloseHandle(log.hFile);
    log.hFile = INVALID_HANDLE_VALUE;
    log.szPath[0] = 0;
}

void WriteLogBytes(const WCHAR* pszPath, const void* pBytes, DWORD cbBytes, bool bWide) {
    std::lock_guard<std::mutex> lock(g_logLock);
    OpenLog& log = bWide ? g_openWideLog : g_openAnsiLog;
    DWORD cbWritten = 0;
    if (log.hFile == INVALID_HANDLE_VALUE || NkWcsCmp(log.szPath, pszPath) != 0) {
        CloseOpenLog(log);
        bool bAtStart = false;
        HANDLE hFile = OpenLogFile(pszPath, bAtStart);
        if (hFile == INVALID_HANDLE_VALUE) return;  // another writer holds the file: the line is dropped
        if (bWide && bAtStart) WriteFile(hFile, UTF16LE_BOM, sizeof UTF16LE_BOM, &cbWritten, nullptr);
        log.hFile = hFile;
        NkWcsCopy(log.szPath, MAX_PATH, pszPath);
    }
    WriteFile(log.hFile, pBytes, cbBytes, &cbWritten, nullptr);
}

// Cuts an ANSI message to cchMax bytes without splitting a double-byte character.
void CutAnsiMessage(char* pszMessage, size_t cchMax) {
    size_t i = 0;
    while (pszMessage[i] != '\0') {
        size_t cch = IsDBCSLeadByteEx(CP_ACP, static_cast<BYTE>(pszMessage[i])) && pszMessage[i + 1] != '\0' ? 2 : 1;
        if (i + cch > cchMax) break;
        i += cch;
    }
    pszMessage[i] = '\0';
}

// Cuts a UTF-16 message to cchMax code units without splitting a surrogate pair.
void CutWideMessage(WCHAR* pszMessage, size_t cchMax) {
    size_t cch = NkWcsLen(pszMessage);
    if (cch <= cchMax) return;
    if (cchMax > 0 && pszMessage[cchMax - 1] >= 0xD800 && pszMessage[cchMax - 1] <= 0xDBFF) --cchMax;
    pszMessage[cchMax] = 0;
}

// The time stamp "hh:mm:ss:mmm: " and the line end " \r\n" around the message.
constexpr size_t LOG_STAMP_CHARS = 14;
constexpr size_t LOG_LINE_END_CHARS = 3;
// The line is cut to LOG_MAX_CHARS by shortening the message, so the line end is never lost.
constexpr size_t LOG_MESSAGE_ROOM = LOG_MAX_CHARS - LOG_STAMP_CHARS - LOG_LINE_END_CHARS;

bool IsLogOrDumpName(const WCHAR* pszName) {
    return NkWcsStr(pszName, WSZ(".BIN")) != nullptr || NkWcsStr(pszName, WSZ(".LOG")) != nullptr;
}

// Builds "folder\name" into pszPath (MAX_PATH).
bool JoinPath(const WCHAR* pszFolder, const WCHAR* pszName, WCHAR* pszPath) {
    int cch = NkFormatW(pszPath, MAX_PATH, WSZ("%s\\%s"), pszFolder, pszName);
    return cch > 0 && static_cast<size_t>(cch) == NkWcsLen(pszFolder) + 1 + NkWcsLen(pszName);
}

}  // namespace

void SetLogEnabled(bool bEnabled) {
    g_bLogEnabled.store(bEnabled);
    if (!bEnabled) CloseLogFiles();
}
bool IsLogEnabled() { return g_bLogEnabled.load(); }
void SetLogJobId(DWORD dwJobId) {
    g_dwJobId.store(dwJobId);
    CloseLogFiles();  // a new job, or its end: the lines go to another file
}
void CloseLogFiles() {
    CLastErrorKeeper keepError;
    std::lock_guard<std::mutex> lock(g_logLock);
    CloseOpenLog(g_openAnsiLog);
    CloseOpenLog(g_openWideLog);
}
DWORD GetLogJobId() { return g_dwJobId.load(); }

CLogAnsiText::CLogAnsiText(const WCHAR* pszText) {
    CLastErrorKeeper keepError;
    m_szText[0] = '\0';
    if (!pszText) pszText = WSZ("(null)");
    // Characters beyond the line's length never reach the file.
    size_t cch = 0;
    while (cch < LOG_MAX_CHARS && pszText[cch]) ++cch;
    if (cch == 0) return;
    int cb = WideCharToMultiByte(CP_ACP, 0, pszText, static_cast<int>(cch), m_szText,
                                 static_cast<int>(sizeof m_szText - 1), nullptr, nullptr);
    m_szText[cb > 0 ? cb : 0] = '\0';
}

void LogMessage(const char* pszFormat, ...) {
    if (!g_bLogEnabled.load() || !pszFormat) return;
    CLastErrorKeeper keepError;
    SYSTEMTIME st;
    GetLocalTime(&st);
    WCHAR szPath[MAX_PATH];
    if (!BuildLogFilePath(st, LOG_SUFFIX_ANSI, szPath, MAX_PATH)) return;

    char szMessage[LOG_MAX_CHARS + 1];
    va_list args;
    va_start(args, pszFormat);
    NkFormatAV(szMessage, sizeof szMessage, pszFormat, args);
    va_end(args);
    CutAnsiMessage(szMessage, LOG_MESSAGE_ROOM);

    char szLine[LOG_MAX_CHARS + 1];
    int cch = NkFormatA(szLine, sizeof szLine, "%02u:%02u:%02u:%03u: %s \r\n", unsigned{st.wHour}, unsigned{st.wMinute},
                        unsigned{st.wSecond}, unsigned{st.wMilliseconds}, szMessage);
    if (cch > 0) WriteLogBytes(szPath, szLine, static_cast<DWORD>(cch), false);
}

void LogMessageW(const WCHAR* pszFormat, ...) {
    if (!g_bLogEnabled.load() || !pszFormat) return;
    CLastErrorKeeper keepError;
    SYSTEMTIME st;
    GetLocalTime(&st);
    WCHAR szPath[MAX_PATH];
    if (!BuildLogFilePath(st, LOG_SUFFIX_WIDE, szPath, MAX_PATH)) return;

    WCHAR szMessage[LOG_MAX_CHARS + 1];
    va_list args;
    va_start(args, pszFormat);
    NkFormatWV(szMessage, LOG_MAX_CHARS + 1, pszFormat, args);
    va_end(args);
    CutWideMessage(szMessage, LOG_MESSAGE_ROOM);

    WCHAR szLine[LOG_MAX_CHARS + 1];
    int cch = NkFormatW(szLine, LOG_MAX_CHARS + 1, WSZ("%02u:%02u:%02u:%03u: %s \r\n"), unsigned{st.wHour},
                        unsigned{st.wMinute}, unsigned{st.wSecond}, unsigned{st.wMilliseconds}, szMessage);
    if (cch <= 0) return;
    // UTF-16LE on disk, written unit by unit so the byte order does not depend on the machine.
    BYTE byLine[(LOG_MAX_CHARS + 1) * 2];
    for (int i = 0; i < cch; ++i) {
        byLine[2 * i] = static_cast<BYTE>(szLine[i] & 0xFF);
        byLine[2 * i + 1] = static_cast<BYTE>((szLine[i] >> 8) & 0xFF);
    }
    WriteLogBytes(szPath, byLine, static_cast<DWORD>(cch) * 2, true);
}

void DebugDeleteAllLogFiles() {
    CLastErrorKeeper keepError;
    CloseLogFiles();  // an open log file could not be deleted
    WCHAR szTemp[MAX_PATH];
    WCHAR szFolder[MAX_PATH];
    WCHAR szPattern[MAX_PATH];
    if (!BuildLogFolderPaths(szTemp, szFolder) || !JoinPath(szFolder, WSZ("*.*"), szPattern)) return;
    WIN32_FIND_DATAW fd;
    HANDLE hFind = FindFirstFileW(szPattern, &fd);
    if (hFind == INVALID_HANDLE_VALUE) return;
    do {
        if (fd.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) continue;
        WCHAR szPath[MAX_PATH];
        if (IsLogOrDumpName(fd.cFileName) && JoinPath(szFolder, fd.cFileName, szPath))
            DeleteFileW(szPath);  // a file that cannot be deleted is left
    } while (FindNextFileW(hFind, &fd));
    FindClose(hFind);
}

void DebugDeleteFilesbySize() {
    CLastErrorKeeper keepError;
    WCHAR szTemp[MAX_PATH];
    WCHAR szFolder[MAX_PATH];
    WCHAR szPattern[MAX_PATH];
    if (!BuildLogFolderPaths(szTemp, szFolder) || !JoinPath(szFolder, WSZ("*.*"), szPattern)) return;
    CreateFolderIfMissing(szTemp);
    CreateFolderIfMissing(szFolder);

    // Every entry counts, whatever its name. Full 64-bit sizes: a 32-bit sum would wrap past
    // 4 GiB and let an overfull folder look small.
    ULONGLONG ullTotal = 0;
    WIN32_FIND_DATAW fd;
    HANDLE hFind = FindFirstFileW(szPattern, &fd);
    if (hFind == INVALID_HANDLE_VALUE) return;
    do {
        ullTotal += (ULONGLONG{fd.nFileSizeHigh} << 32) | fd.nFileSizeLow;
    } while (FindNextFileW(hFind, &fd));
    FindClose(hFind);

    if (ullTotal > LOG_FOLDER_SIZE_LIMIT) DebugDeleteAllLogFiles();
}

void DebugDeleteFilesbyDate() {
    CLastErrorKeeper keepError;
    CloseLogFiles();  // an open log file could not be deleted
    WCHAR szTemp[MAX_PATH];
    WCHAR szFolder[MAX_PATH];
    WCHAR szPattern[MAX_PATH];
    if (!BuildLogFolderPaths(szTemp, szFolder) || !JoinPath(szFolder, WSZ("*.*"), szPattern)) return;
    SYSTEMTIME stToday;
    GetLocalTime(&stToday);

    WIN32_FIND_DATAW fd;
    HANDLE hFind = FindFirstFileW(szPattern, &fd);
    if (hFind == INVALID_HANDLE_VALUE) return;
    do {
        if (fd.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) continue;
        LogMessage("DebugDeleteFilesbyDate : szFileName = %s", CLogAnsiText(fd.cFileName).Get());
        // The last-write time as stored (UTC), compared as a date with today's local date.
        SYSTEMTIME stWritten;
        if (!FileTimeToSystemTime(&fd.ftLastWriteTime, &stWritten)) continue;
        int nDayDistance = static_cast<int>(stWritten.wDay) - static_cast<int>(stToday.wDay);
        if (nDayDistance < 0) nDayDistance = -nDayDistance;
        bool bOld =
            stWritten.wYear != stToday.wYear || stWritten.wMonth != stToday.wMonth || nDayDistance > LOG_KEEP_DAYS;
        WCHAR szPath[MAX_PATH];
        if (bOld && IsLogOrDumpName(fd.cFileName) && JoinPath(szFolder, fd.cFileName, szPath)) DeleteFileW(szPath);
    } while (FindNextFileW(hFind, &fd));
    FindClose(hFind);
}
