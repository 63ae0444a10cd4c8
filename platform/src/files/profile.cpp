// Profile (INI) files of the simulated platform, with the Windows semantics the system relies on.
#include <string>
#include <vector>

#include "nk/sim.h"

namespace {

// Uppercases only ASCII a–z, so section and key names compare case-insensitively for ASCII letters
// while any other character must match exactly.
std::u16string Fold(const std::u16string& s) {
    std::u16string r(s);
    for (auto& c : r)
        if (c >= u'a' && c <= u'z') c = static_cast<char16_t>(c - 32);
    return r;
}

// Leading spaces and tabs are dropped, and trailing ones along with a carriage return, so lines
// from CRLF files lose their '\r' here.
std::u16string Trim(const std::u16string& s) {
    size_t b = 0, e = s.size();
    while (b < e && (s[b] == u' ' || s[b] == u'\t')) ++b;
    while (e > b && (s[e - 1] == u' ' || s[e - 1] == u'\t' || s[e - 1] == u'\r')) --e;
    return s.substr(b, e - b);
}

// Reads the whole file as text: UTF-16LE with a BOM, else the ANSI code page.
bool ReadProfileText(LPCWSTR lpFileName, std::u16string& text) {
    // Write sharing is allowed so a file another handle is writing can still be read; a missing
    // file makes the caller fall back to defaults.
    HANDLE h = CreateFileW(lpFileName, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) return false;
    std::vector<BYTE> bytes;
    BYTE buf[4096];
    DWORD n = 0;
    while (ReadFile(h, buf, sizeof buf, &n, nullptr) && n > 0) bytes.insert(bytes.end(), buf, buf + n);
    CloseHandle(h);
    text.clear();
    // A UTF-16LE byte-order mark selects two-byte decoding; an odd trailing byte is dropped
    // because the loop needs a full pair.
    if (bytes.size() >= 2 && bytes[0] == 0xFF && bytes[1] == 0xFE) {
        for (size_t i = 2; i + 1 < bytes.size(); i += 2)
            text.push_back(static_cast<char16_t>(bytes[i] | (bytes[i + 1] << 8)));
    } else if (!bytes.empty()) {
        // Without a mark, the bytes are taken as ANSI text: the first call sizes the output, the
        // second fills it. An empty file leaves the text empty but still returns true.
        int cch = MultiByteToWideChar(CP_ACP, 0, reinterpret_cast<LPCSTR>(bytes.data()),
                                      static_cast<int>(bytes.size()), nullptr, 0);
        text.resize(cch > 0 ? static_cast<size_t>(cch) : 0);
        if (cch > 0)
            MultiByteToWideChar(CP_ACP, 0, reinterpret_cast<LPCSTR>(bytes.data()), static_cast<int>(bytes.size()),
                                text.data(), cch);
    }
    return true;
}

// One key line with its owning section, trimmed, and with surrounding quotes removed from the
// value.
struct Entry {
    std::u16string section, key, value;
};

std::vector<Entry> Parse(const std::u16string& text) {
    std::vector<Entry> entries;
    // Keys that come before any header are stored under an empty section name.
    std::u16string section;
    size_t pos = 0;
    while (pos < text.size()) {
        size_t end = text.find(u'\n', pos);
        if (end == std::u16string::npos) end = text.size();
        std::u16string line = Trim(text.substr(pos, end - pos));
        pos = end + 1;
        // Blank lines and lines starting with ';' are comments and are skipped.
        if (line.empty() || line[0] == u';') continue;
        if (line[0] == u'[') {
            size_t close = line.find(u']');
            // Without a closing ']' the rest of the line becomes the section name.
            section = Trim(line.substr(1, close == std::u16string::npos ? std::u16string::npos : close - 1));
            continue;
        }
        size_t eq = line.find(u'=');
        // Lines inside a section that have no '=' are ignored.
        if (eq == std::u16string::npos) continue;
        std::u16string value = Trim(line.substr(eq + 1));
        // Quotes are stripped only as a matched pair: "\"a b\"" yields "a b", but "\"ab'" is kept
        // as it is.
        if (value.size() >= 2 && ((value.front() == u'"' && value.back() == u'"') ||
                                  (value.front() == u'\'' && value.back() == u'\'')))
            value = value.substr(1, value.size() - 2);
        // Duplicate keys are all kept in file order; lookups take the first one.
        entries.push_back({section, Trim(line.substr(0, eq)), value});
    }
    return entries;
}

// Copies at most nSize-1 characters and always terminates; for "HELLO" with nSize 4 it writes
// "HEL" and returns 3. A null or zero-size buffer returns 0 and writes nothing.
DWORD CopyOut(const std::u16string& value, LPWSTR lpOut, DWORD nSize) {
    if (!lpOut || nSize == 0) return 0;
    size_t n = value.size() < nSize ? value.size() : nSize - 1;
    for (size_t i = 0; i < n; ++i) lpOut[i] = value[i];
    lpOut[n] = 0;
    return static_cast<DWORD>(n);
}

}  // namespace

DWORD GetPrivateProfileStringW(LPCWSTR lpAppName, LPCWSTR lpKeyName, LPCWSTR lpDefault, LPWSTR lpReturnedString,
                               DWORD nSize, LPCWSTR lpFileName) {
    // The default is trimmed before it is returned.
    std::u16string def = lpDefault ? Trim(std::u16string(lpDefault, NkWcsLen(lpDefault))) : u"";
    std::u16string text;
    // A file that cannot be read returns the default with ERROR_FILE_NOT_FOUND.
    if (!lpFileName || !ReadProfileText(lpFileName, text)) {
        DWORD n = CopyOut(def, lpReturnedString, nSize);
        SetLastError(ERROR_FILE_NOT_FOUND);
        return n;
    }
    std::vector<Entry> entries = Parse(text);
    if (!lpAppName || !lpKeyName) {
        // Section or key listing: names separated by zeros, ending with two zeros.
        std::u16string list;
        std::vector<std::u16string> seen;
        for (const auto& e : entries) {
            // A null section lists section names, and a null key lists the keys of the named
            // section; sections are found only through their entries, so a header with no keys is
            // not listed.
            std::u16string name = !lpAppName ? e.section : e.key;
            if (lpAppName && Fold(e.section) != Fold(lpAppName)) continue;
            bool bDup = false;
            for (auto& s : seen) bDup = bDup || Fold(s) == Fold(name);
            if (bDup) continue;
            seen.push_back(name);
            list += name;
            list.push_back(u'\0');
        }
        // A buffer shorter than two characters cannot hold the double-zero ending, so it gets
        // nothing.
        if (!lpReturnedString || nSize < 2) return 0;
        // On overflow the list is cut to nSize-2 characters plus a zero, which fills the buffer
        // exactly with the terminator. With nSize 5 and "AB\0CD\0", it writes "AB\0\0\0" and
        // returns 3.
        if (list.size() + 1 > nSize) {
            list.resize(nSize - 2);
            list.push_back(u'\0');
        }
        for (size_t i = 0; i < list.size(); ++i) lpReturnedString[i] = list[i];
        lpReturnedString[list.size()] = 0;
        SetLastError(ERROR_SUCCESS);
        // The count leaves out the final zero.
        return static_cast<DWORD>(list.size() ? list.size() - 1 : 0);
    }
    // The first entry that matches both folded names wins; a missing key returns the default with
    // ERROR_FILE_NOT_FOUND.
    std::u16string section = Fold(lpAppName), key = Fold(lpKeyName);
    for (const auto& e : entries)
        if (Fold(e.section) == section && Fold(e.key) == key) {
            SetLastError(ERROR_SUCCESS);
            return CopyOut(e.value, lpReturnedString, nSize);
        }
    DWORD n = CopyOut(def, lpReturnedString, nSize);
    SetLastError(ERROR_FILE_NOT_FOUND);
    return n;
}

DWORD GetPrivateProfileStringA(LPCSTR lpAppName, LPCSTR lpKeyName, LPCSTR lpDefault, LPSTR lpReturnedString,
                               DWORD nSize, LPCSTR lpFileName) {
    auto widen = [](LPCSTR psz) {
        std::u16string s;
        if (!psz) return s;
        int cch = MultiByteToWideChar(CP_ACP, 0, psz, -1, nullptr, 0);
        // When conversion fails, one character is allocated so the pop_back below still leaves a
        // valid empty string.
        s.resize(cch > 0 ? static_cast<size_t>(cch) : 1);
        if (cch > 0) MultiByteToWideChar(CP_ACP, 0, psz, -1, s.data(), cch);
        s.pop_back();
        return s;
    };
    std::u16string app = widen(lpAppName), key = widen(lpKeyName), def = widen(lpDefault), file = widen(lpFileName);
    // At least one element is allocated so the buffer pointer is valid even when nSize is 0.
    std::vector<WCHAR> wide(nSize ? nSize : 1);
    // Null arguments stay null, so listing mode and default handling behave as in the wide call.
    DWORD n = GetPrivateProfileStringW(lpAppName ? app.c_str() : nullptr, lpKeyName ? key.c_str() : nullptr,
                                       lpDefault ? def.c_str() : nullptr, wide.data(), nSize,
                                       lpFileName ? file.c_str() : nullptr);
    // The error code is saved before conversion and restored at the end, so the caller sees the
    // wide call's status.
    DWORD dwError = GetLastError();
    if (!lpReturnedString || nSize == 0) return 0;
    // Convert, then cut to the caller's byte count as the ANSI call does.
    std::string out;
    if (n) {
        int cb = WideCharToMultiByte(CP_ACP, 0, wide.data(), static_cast<int>(n), nullptr, 0, nullptr, nullptr);
        out.resize(cb > 0 ? static_cast<size_t>(cb) : 0);
        if (cb > 0) WideCharToMultiByte(CP_ACP, 0, wide.data(), static_cast<int>(n), out.data(), cb, nullptr, nullptr);
    }
    // The cut is by bytes, not characters, to fit the caller's ANSI buffer.
    if (out.size() > nSize - 1) out.resize(nSize - 1);
    for (size_t i = 0; i < out.size(); ++i) lpReturnedString[i] = out[i];
    lpReturnedString[out.size()] = 0;
    SetLastError(dwError);
    return static_cast<DWORD>(out.size());
}

UINT GetPrivateProfileIntW(LPCWSTR lpAppName, LPCWSTR lpKeyName, INT nDefault, LPCWSTR lpFileName) {
    WCHAR sz[64];
    // An empty default means a missing key or an empty value gives n 0 and returns nDefault.
    // Values longer than 63 characters are cut.
    DWORD n = GetPrivateProfileStringW(lpAppName, lpKeyName, WSZ(""), sz, 64, lpFileName);
    if (n == 0) return static_cast<UINT>(nDefault);
    long long v = 0;
    bool bNeg = false;
    size_t i = 0;
    if (sz[0] == u'-') {
        bNeg = true;
        i = 1;
    }
    // Parsing stops at the first non-digit, so "12ab" gives 12 and "abc" gives 0, not the default.
    for (; i < n && sz[i] >= u'0' && sz[i] <= u'9'; ++i) v = v * 10 + (sz[i] - u'0');
    // A negative result wraps in the unsigned cast: "-5" becomes 0xFFFFFFFB.
    return static_cast<UINT>(bNeg ? -v : v);
}

BOOL WritePrivateProfileStringW(LPCWSTR lpAppName, LPCWSTR lpKeyName, LPCWSTR lpString, LPCWSTR lpFileName) {
    if (!lpAppName || !lpFileName) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    std::u16string text;
    // A file that cannot be read is treated as empty, so the write creates it.
    ReadProfileText(lpFileName, text);
    // Rewrite the file line by line, replacing, deleting or adding the key.
    std::u16string out, section;
    // bInSection marks whether the current section is the target; bDone records that the
    // replacement, insertion or deletion has already been applied.
    bool bDone = false, bInSection = false;
    std::u16string app = Fold(lpAppName);
    std::u16string newLine = lpKeyName && lpString ? std::u16string(lpKeyName) + u"=" + std::u16string(lpString) : u"";
    size_t pos = 0;
    while (pos < text.size()) {
        size_t end = text.find(u'\n', pos);
        if (end == std::u16string::npos) end = text.size();
        std::u16string raw = text.substr(pos, end - pos);
        if (!raw.empty() && raw.back() == u'\r') raw.pop_back();
        pos = end + 1;
        std::u16string line = Trim(raw);
        if (!line.empty() && line[0] == u'[') {
            // Reaching the next header while still in the target section without a match appends
            // the new key at the end of that section.
            if (bInSection && !bDone && !newLine.empty()) {
                out += newLine + u"\r\n";
                bDone = true;
            }
            size_t close = line.find(u']');
            section = Trim(line.substr(1, close == std::u16string::npos ? std::u16string::npos : close - 1));
            bInSection = Fold(section) == app;
            // A null key deletes the whole section: its header here and its lines below are
            // skipped.
            if (bInSection && !lpKeyName) {
                bDone = true;  // whole section deleted
                continue;
            }
        } else if (bInSection) {
            if (!lpKeyName) continue;
            size_t eq = line.find(u'=');
            // The first matching key is replaced, or removed when lpString is null; later
            // duplicates are dropped because bDone is already set.
            if (eq != std::u16string::npos && Fold(Trim(line.substr(0, eq))) == Fold(lpKeyName)) {
                if (!newLine.empty() && !bDone) out += newLine + u"\r\n";
                bDone = true;
                continue;
            }
        }
        // All other lines are kept with their original spacing, but always end in CRLF.
        out += raw + u"\r\n";
    }
    if (!bDone && !newLine.empty()) {
        // If the target section was last in the file, the key is appended to it; otherwise a new
        // header is added first.
        if (!bInSection) out += u"[" + std::u16string(lpAppName) + u"]\r\n";
        out += newLine + u"\r\n";
    }
    // Output is always ANSI with no byte-order mark, so a UTF-16 file is rewritten as ANSI.
    int cb = WideCharToMultiByte(CP_ACP, 0, out.data(), static_cast<int>(out.size()), nullptr, 0, nullptr, nullptr);
    std::string bytes(cb > 0 ? static_cast<size_t>(cb) : 0, '\0');
    if (cb > 0) WideCharToMultiByte(CP_ACP, 0, out.data(), static_cast<int>(out.size()), bytes.data(), cb, nullptr, nullptr);
    HANDLE h = CreateFileW(lpFileName, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) return FALSE;
    DWORD dwWritten = 0;
    BOOL bOk = WriteFile(h, bytes.data(), static_cast<DWORD>(bytes.size()), &dwWritten, nullptr);
    CloseHandle(h);
    return bOk;
}
