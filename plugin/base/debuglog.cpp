// debuglog.cpp - the plug-in's diagnostic log: two line writers (ANSI and UTF-16) and the
// clean-up of the log folder. See debuglog.h for the file names and the line format.
//
// Each writer keeps its file open from line to line and gathers its lines in a 64 KiB buffer
// (opening, writing and closing the file for every line made a long log cost many times the job);
// the buffer goes to the file when it is full and whenever the file is closed: when the file name
// changes, at document start and end, at device disable (CloseLogFiles), when the log is switched
// off and before the folder clean-up. The bytes on disk are those of line-by-line writing. The file is opened for
// writing shared with readers only, so a line that meets the file held by another writer (another
// process) is dropped rather than waited for. One lock serialises the lines of devices on several
// threads. The caller's last error is kept across a log call: failure lines are often followed by
// code that still reads it.
#include "debuglog.h"

#include <atomic>
#include <cstdarg>
#include <cstring>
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

// Lines wait in a writer's buffer until it is full or the file is closed.
constexpr DWORD LOG_BUFFER_SIZE = 64 * 1024;

// What a log file's name depends on besides the writer: the job id, the date and, outside a job,
// the hour and minute. Lines with the key of the open file go to it without building its name.
struct LogFileKey {
    DWORD dwJobId = 0;
    WORD wMonth = 0;
    WORD wDay = 0;
    WORD wHour = 0;
    WORD wMinute = 0;
    bool operator==(const LogFileKey&) const = default;
};

LogFileKey LogFileKeyOf(const SYSTEMTIME& st) {
    const DWORD dwJobId = g_dwJobId.load();
    return dwJobId != 0 ? LogFileKey{dwJobId, st.wMonth, st.wDay, 0, 0}
                        : LogFileKey{0, st.wMonth, st.wDay, st.wHour, st.wMinute};
}

// The file a writer keeps open, the key of its name, and the bytes not yet written to it.
struct OpenLog {
    LogFileKey key;
    HANDLE hFile = INVALID_HANDLE_VALUE;
    BYTE byPending[LOG_BUFFER_SIZE] = {};
    DWORD cbPending = 0;
};

std::mutex g_logLock;   // guards both open logs
OpenLog g_openAnsiLog;  // "_OEMUNI.LOG"
OpenLog g_openWideLog;  // "_OEMUNI_W.LOG"

// Writes the buffered bytes to the file (a failed write loses them: the log never fails a caller).
void FlushOpenLog(OpenLog& log) {
    DWORD cbWritten = 0;
    if (log.hFile != INVALID_HANDLE_VALUE && log.cbPending)
        WriteFile(log.hFile, log.byPending, log.cbPending, &cbWritten, nullptr);
    log.cbPending = 0;
}

void CloseOpenLog(OpenLog& log) {
    FlushOpenLog(log);
    if (log.hFile != INVALID_HANDLE_VALUE) CloseHandle(log.hFile);
    log.hFile = INVALID_HANDLE_VALUE;
}

void BufferLogBytes(OpenLog& log, const void* pBytes, DWORD cbBytes) {
    if (log.cbPending + cbBytes > LOG_BUFFER_SIZE) FlushOpenLog(log);
    std::memcpy(log.byPending + log.cbPending, pBytes, cbBytes);  // a line is far shorter than the buffer
    log.cbPending += cbBytes;
}

// Adds a line written at st to its writer's file, opening that file first when the line belongs
// to another one than the open file.
void WriteLogBytes(const SYSTEMTIME& st, const void* pBytes, DWORD cbBytes, bool bWide) {
    std::lock_guard<std::mutex> lock(g_logLock);
    OpenLog& log = bWide ? g_openWideLog : g_openAnsiLog;
    const LogFileKey key = LogFileKeyOf(st);
    if (log.hFile == INVALID_HANDLE_VALUE || !(log.key == key)) {
        CloseOpenLog(log);
        WCHAR szPath[MAX_PATH];
        if (!BuildLogFilePath(st, bWide ? LOG_SUFFIX_WIDE : LOG_SUFFIX_ANSI, szPath, MAX_PATH)) return;
        bool bAtStart = false;
        HANDLE hFile = OpenLogFile(szPath, bAtStart);
        if (hFile == INVALID_HANDLE_VALUE) return;  // another writer holds the file: the line is dropped
        log.hFile = hFile;
        log.key = key;
        if (bWide && bAtStart) BufferLogBytes(log, UTF16LE_BOM, sizeof UTF16LE_BOM);
    }
    BufferLogBytes(log, pBytes, cbBytes);
}

// Cuts an ANSI message to cchMax bytes without splitting a double-byte character.
void CutAnsiMessage(char* pszMessage, size_t cchMax) {
    if (std::strlen(pszMessage) <= cchMax) return;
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

// Writes nDigits decimal digits of uValue (the "%02u" and "%03u" of the time stamp; the values of
// a SYSTEMTIME never need more).
template <class Ch>
Ch* PutDigits(Ch* p, unsigned uValue, int nDigits) {
    for (int i = nDigits - 1; i >= 0; --i, uValue /= 10) p[i] = static_cast<Ch>('0' + uValue % 10);
    return p + nDigits;
}

// Builds "hh:mm:ss:mmm: message \r\n" into pLine (room for LOG_MAX_CHARS + 1 characters; the
// message is at most LOG_MESSAGE_ROOM characters) and answers its length, terminator excluded.
// Built by hand rather than formatted: it is the cost of every line.
template <class Ch>
size_t BuildLogLine(Ch* pLine, const SYSTEMTIME& st, const Ch* pMessage) {
    Ch* p = pLine;
    const unsigned uParts[3] = {st.wHour, st.wMinute, st.wSecond};
    for (unsigned uPart : uParts) {
        p = PutDigits(p, uPart, 2);
        *p++ = ':';
    }
    p = PutDigits(p, st.wMilliseconds, 3);
    *p++ = ':';
    *p++ = ' ';
    while (*pMessage) *p++ = *pMessage++;
    for (char c : {' ', '\r', '\n'}) *p++ = static_cast<Ch>(c);
    *p = 0;
    return static_cast<size_t>(p - pLine);
}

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

    char szMessage[LOG_MAX_CHARS + 1];
    va_list args;
    va_start(args, pszFormat);
    NkFormatAV(szMessage, sizeof szMessage, pszFormat, args);
    va_end(args);
    CutAnsiMessage(szMessage, LOG_MESSAGE_ROOM);

    char szLine[LOG_MAX_CHARS + 1];
    const size_t cch = BuildLogLine(szLine, st, szMessage);
    WriteLogBytes(st, szLine, static_cast<DWORD>(cch), false);
}

void LogMessageW(const WCHAR* pszFormat, ...) {
    if (!g_bLogEnabled.load() || !pszFormat) return;
    CLastErrorKeeper keepError;
    SYSTEMTIME st;
    GetLocalTime(&st);

    WCHAR szMessage[LOG_MAX_CHARS + 1];
    va_list args;
    va_start(args, pszFormat);
    NkFormatWV(szMessage, LOG_MAX_CHARS + 1, pszFormat, args);
    va_end(args);
    CutWideMessage(szMessage, LOG_MESSAGE_ROOM);

    WCHAR szLine[LOG_MAX_CHARS + 1];
    const size_t cch = BuildLogLine(szLine, st, szMessage);
    // UTF-16LE on disk, written unit by unit so the byte order does not depend on the machine.
    BYTE byLine[(LOG_MAX_CHARS + 1) * 2];
    for (size_t i = 0; i < cch; ++i) {
        byLine[2 * i] = static_cast<BYTE>(szLine[i] & 0xFF);
        byLine[2 * i + 1] = static_cast<BYTE>((szLine[i] >> 8) & 0xFF);
    }
    WriteLogBytes(st, byLine, static_cast<DWORD>(cch) * 2, true);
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
