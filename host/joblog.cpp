// The plug-in's diagnostic log, read back for the print command.
#include "host/joblog.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <string_view>

#include "settings.h"

namespace nk::host {

namespace {

// What the plug-in's failure texts say when something was not printed or was refused.
const char* const kFailureMarkers[] = {
    "failed",          "Failed",          "is NULL",         "returned NULL",     "NOT SUPPORT",
    "is not S_OK",     "refused",         "nothing is printed", "not recorded",   "cannot be loaded",
    "too long",        "does not fit",    "damaged",         "no room",           "invalid",
    "not a barcode font", "NOT ENOUGH",   "not satisfy",     "is full",           "has no family name",
    "no preview for",  "out of range",    "gives no metrics", "has no ANSI text", "no command for the string",
    "no image name",   "not available",   "a block is missing", "is ZERO",        "is Zero",
    "grows too large", "cut to",          "no copies are written",          "no device state", "no whole record",   "FTYPE_UNKNOWN",
};

// Lines with such words that report the normal course of enabling a device: a stored value or a
// configuration key that is absent, and the defaults that take its place.
const char* const kNormalCourse[] = {
    "OEMEnablePDEV : failed to get data from the windows registry.",
    "OEMEnablePDEV : GetPrinterDataEx failed.",
    "OEMEnablePDEV : PREFERENCE[",
};

// A line "hh:mm:ss:mmm: message \r\n" without its time and line end.
std::string MessageOf(std::string line) {
    while (!line.empty() && (line.back() == '\r' || line.back() == '\n' || line.back() == ' ')) line.pop_back();
    const size_t at = line.find(": ");
    return at == 12 ? line.substr(14) : line;
}

std::vector<std::string> SplitLines(const std::string& text) {
    std::vector<std::string> lines;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        lines.push_back(MessageOf(text.substr(start, end - start)));
        start = end + 1;
    }
    return lines;
}

std::string ReadAll(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// A file's bytes from an offset on as text; a UTF-16 log's are turned into UTF-8.
std::string TextFrom(const std::string& bytes, size_t offset, bool bWide) {
    if (!bWide) return bytes.substr(offset);
    NkWString text;
    for (size_t i = offset + offset % 2; i + 1 < bytes.size(); i += 2)
        text.push_back(static_cast<WCHAR>(static_cast<uint8_t>(bytes[i]) | static_cast<uint8_t>(bytes[i + 1]) << 8));
    if (!text.empty() && text.front() == 0xFEFF) text.erase(0, 1);  // the byte order mark of a new file
    return NkToUtf8(text);
}

bool EndsWith(const std::string& s, const char* pszEnd) {
    const size_t n = std::strlen(pszEnd);
    return s.size() >= n && s.compare(s.size() - n, n, pszEnd) == 0;
}

}  // namespace

void SwitchDiagnosticLogOn(JobSpec* pJob) {
    const bool bStoredSettings = pJob->printerData.count(u"MISC") || !pJob->settings.empty();
    if (!bStoredSettings && !pJob->configFile.empty())
        pJob->configFile["PREFERENCE[" + std::to_string(SETTING_DIAGNOSTIC_LOG) + "]"] = "1";
    else  // without stored settings and configuration file the plug-in takes the defaults: the same bytes
        pJob->settings[SETTING_DIAGNOSTIC_LOG] = 1;
}

std::filesystem::path LogFolderOf(const nk::sim::Machine& machine) {
    return machine.HostPath(machine.WindowsDir() + u"\\temp\\NRP-K70");
}

CLogWatch::CLogWatch(std::filesystem::path folder) : m_folder(std::move(folder)) {
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(m_folder, ec))
        if (entry.is_regular_file(ec)) {
            const std::string bytes = ReadAll(entry.path());
            m_before[entry.path().filename().string()] = Contents{bytes.size(), std::hash<std::string_view>{}(bytes)};
        }
}

std::vector<LogFile> CLogWatch::Written() const {
    std::vector<LogFile> files;
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(m_folder, ec)) {
        const std::string name = entry.path().filename().string();
        if (!entry.is_regular_file(ec) || !EndsWith(name, ".LOG")) continue;
        const std::string bytes = ReadAll(entry.path());
        // The lines after what the file held when the watch began; when the file no longer begins
        // with that (it was replaced, cut or rewritten meanwhile), all of it is the job's.
        auto it = m_before.find(name);
        size_t start = 0;
        if (it != m_before.end() && it->second.size <= bytes.size() &&
            std::hash<std::string_view>{}(std::string_view(bytes).substr(0, it->second.size)) == it->second.hash)
            start = it->second.size;
        if (start == bytes.size()) continue;
        files.push_back(LogFile{entry.path(), SplitLines(TextFrom(bytes, start, EndsWith(name, "_W.LOG")))});
    }
    std::sort(files.begin(), files.end(), [](const LogFile& a, const LogFile& b) { return a.path < b.path; });
    return files;
}

namespace {

// The plug-in logs every journal write by its byte counts only, "WritePrintDataToFile :
// dwCount = n, dwWritten = m": a write that took fewer bytes than asked (a full disk) lost part of
// the journal.
bool IsShortJournalWrite(const std::string& message) {
    unsigned nCount = 0, nWritten = 0;
    return std::sscanf(message.c_str(), "WritePrintDataToFile : dwCount = %u, dwWritten = %u", &nCount, &nWritten) ==
               2 &&
           nWritten != nCount;
}

}  // namespace

bool IsFailureLine(const std::string& message) {
    if (IsShortJournalWrite(message)) return true;
    for (const char* pszNormal : kNormalCourse)
        if (message.rfind(pszNormal, 0) == 0) return false;
    return std::any_of(std::begin(kFailureMarkers), std::end(kFailureMarkers),
                       [&](const char* pszMarker) { return message.find(pszMarker) != std::string::npos; });
}

namespace {

// The plug-in's markers of where a line arose.
const char* const kPageStart = "CommandCallback : dwCallbackID = 2";
const char* const kDocumentEnd = "CommandCallback : dwCallbackID = 4";
const char* const kTextOutStart = "OEMTextOut : START";
const char* const kTextOutEnd = "OEMTextOut : END";
// A string's line that only repeats that it was not printed, after its own reason.
const char* const kGenericStringLine = "AddDevFontInfoToBuf : no command for the string; nothing is recorded.";
// The page-end line of a page that appended nothing.
const char* const kPageNotSent = "CommandCallback : VTX_ENDPAGE / AddImageDataPerEachPage is not S_OK";
// Characters of a string shown in a place.
constexpr size_t kShownCharacters = 24;

// The first characters of a string (UTF-8 of the job's text), "..." when it was longer.
std::string Shortened(const std::u16string& text) {
    if (text.size() <= kShownCharacters) return NkToUtf8(text);
    size_t n = kShownCharacters;
    if (n > 0 && text[n - 1] >= 0xD800 && text[n - 1] < 0xDC00) --n;  // not half a surrogate pair
    return NkToUtf8(text.substr(0, n)) + "...";
}

}  // namespace

std::vector<FailureLine> DescribeFailures(const std::vector<std::string>& messages, const JobSpec& job) {
    std::vector<FailureLine> lines;
    size_t nPage = 0;          // 1-based while a page is open
    size_t nString = 0;        // strings of the page drawn so far
    const TextItem* pString = nullptr;  // the string being drawn
    bool bStringReported = false;       // a line of the current string was repeated
    for (const std::string& message : messages) {
        if (message == kPageStart) {
            ++nPage;
            nString = 0;
        } else if (message == kDocumentEnd) {
            nPage = 0;
        } else if (message == kTextOutStart) {
            const PageSpec* pPage = nPage && nPage <= job.pages.size() ? &job.pages[nPage - 1] : nullptr;
            pString = pPage && nString < pPage->text.size() ? &pPage->text[nString] : nullptr;
            ++nString;
            bStringReported = false;
        } else if (message == kTextOutEnd) {
            pString = nullptr;
        }
        if (!IsFailureLine(message)) continue;
        if (pString && bStringReported && message == kGenericStringLine) continue;
        std::string place;
        if (nPage) place = "page " + std::to_string(nPage);
        if (nPage && pString) place += ", string \"" + Shortened(pString->text) + "\" (" + pString->font + ")";
        lines.push_back(FailureLine{place.empty() ? message : place + ": " + message, true});
        bStringReported = bStringReported || pString;
        if (nPage && message == kPageNotSent)
            lines.push_back(FailureLine{"page " + std::to_string(nPage) +
                                            " was not sent to the printer: nothing on it gave printer commands",
                                        false});
    }
    return lines;
}

}  // namespace nk::host
