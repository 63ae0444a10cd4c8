// INF files and the system INF store of the simulated platform (see the INF section of
// nk/setupapi.h).
#include <memory>
#include <string>
#include <vector>

#include "base/handles.h"
#include "devices/infread.h"
#include "nk/setupapi.h"
#include "system/calls.h"

namespace {

// One non-empty line of a section after the comment is stripped and the ends are trimmed. A line
// with an '=' outside quotes is split at the first such '='; any other line keeps an empty key and
// the whole line as text.
struct InfLine {
    std::u16string key;  // empty for a line without a key
    // For a keyed line this is the trimmed text after the '=', with its quotes kept. For a keyless
    // line it is the entire line.
    std::u16string text;
};

// Sections are kept in file order. A repeated header makes a second entry of the same name, and
// FindSection only ever returns the first of them.
struct InfSection {
    std::u16string name;
    std::vector<InfLine> lines;
};

// The object behind an HINF from SetupOpenInfFileW. It holds the sections parsed at open time, so
// SetupFindFirstLineW works on them without reading the file again.
struct InfFile : nk::plat::HandleObject {
    std::vector<InfSection> sections;
};

// Only spaces and tabs count as blanks, and only at the two ends; a string of nothing but blanks
// gives an empty string. For example, u"  a b\t" gives u"a b".
std::u16string Trim(const std::u16string& s) {
    const size_t first = s.find_first_not_of(u" \t");
    if (first == std::u16string::npos) return std::u16string();
    const size_t last = s.find_last_not_of(u" \t");
    return s.substr(first, last - first + 1);
}

// Trims, then removes one pair of enclosing double quotes. u" \"Sig\" " gives u"Sig". A lone u"\""
// is returned as it is, because it needs at least two characters to count as quoted.
std::u16string Unquote(const std::u16string& s) {
    std::u16string t = Trim(s);
    if (t.size() >= 2 && t.front() == u'"' && t.back() == u'"') return t.substr(1, t.size() - 2);
    return t;
}

// The line up to a comment (';' outside double quotes).
std::u16string StripComment(const std::u16string& line) {
    // Each double quote flips the state. A line with an odd number of quotes therefore treats
    // everything after the last one as quoted, and any ';' there is kept.
    bool bQuoted = false;
    for (size_t i = 0; i < line.size(); ++i) {
        if (line[i] == u'"') bQuoted = !bQuoted;
        if (line[i] == u';' && !bQuoted) return line.substr(0, i);
    }
    return line;
}

// '=' outside double quotes, or npos.
size_t FindEquals(const std::u16string& line) {
    // Uses the same quote toggling as StripComment, so u"\"a=b\"=c" splits at the second '=' and
    // not inside the quotes.
    bool bQuoted = false;
    for (size_t i = 0; i < line.size(); ++i) {
        if (line[i] == u'"') bQuoted = !bQuoted;
        if (line[i] == u'=' && !bQuoted) return i;
    }
    return std::u16string::npos;
}

// Lines are split on '\n' and a trailing '\r' is dropped, so CRLF and LF files parse the same way.
// Each line is comment-stripped before it is trimmed, so u"  ; note" becomes empty and is skipped.
std::vector<InfSection> Parse(const std::u16string& text) {
    std::vector<InfSection> sections;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find(u'\n', start);
        if (end == std::u16string::npos) end = text.size();
        std::u16string line = text.substr(start, end - start);
        // When the last line has no newline, end equals text.size(), so start moves past the end
        // and the loop stops.
        start = end + 1;
        if (!line.empty() && line.back() == u'\r') line.pop_back();
        line = Trim(StripComment(line));
        if (line.empty()) continue;
        // A header's name is the trimmed text between '[' and the first ']', and anything after
        // ']' is ignored. Without a ']' the rest of the line is the name. For example, u"[ Version
        // ] x" gives u"Version".
        if (line.front() == u'[') {
            const size_t close = line.find(u']');
            sections.push_back(InfSection{Trim(line.substr(1, close == std::u16string::npos ? std::u16string::npos
                                                                                             : close - 1)),
                                          {}});
            continue;
        }
        if (sections.empty()) continue;  // text before the first section is not part of the INF
        // Keys are unquoted and trimmed, and values are only trimmed. u"\"Signature\" = \"$x$\""
        // gives the key Signature and the text "\"$x$\"", with its quotes.
        const size_t eq = FindEquals(line);
        // A keyless line gets an empty key. Only a caller asking for an empty key string, or no
        // key at all, reaches it through SetupFindFirstLineW.
        if (eq == std::u16string::npos)
            sections.back().lines.push_back(InfLine{std::u16string(), line});
        else
            sections.back().lines.push_back(InfLine{Unquote(line.substr(0, eq)), Trim(line.substr(eq + 1))});
    }
    return sections;
}

// Section and key names are compared through their nk::sim::FoldName forms, so the matching is
// exactly as loose as that folding.
bool SameName(const std::u16string& a, const std::u16string& b) {
    return nk::sim::FoldName(a) == nk::sim::FoldName(b);
}

// A linear search that returns the first section of that name. When pIndex is given it receives
// the section's position, which SetupFindFirstLineW stores in the INFCONTEXT.
const InfSection* FindSection(const std::vector<InfSection>& sections, const std::u16string& name, size_t* pIndex) {
    for (size_t i = 0; i < sections.size(); ++i)
        if (SameName(sections[i].name, name)) {
            if (pIndex) *pIndex = i;
            return &sections[i];
        }
    return nullptr;
}

// Windows-4 style: a [Version] section with a Signature line.
DWORD StyleOf(const std::vector<InfSection>& sections) {
    if (const InfSection* pVersion = FindSection(sections, u"Version", nullptr))
        for (const auto& line : pVersion->lines)
            if (SameName(line.key, u"Signature")) return INF_STYLE_WIN4;
    return INF_STYLE_OLDNT;
}

// The system INF store is the inf folder under the machine's Windows folder. It is used for
// relative names in SetupOpenInfFileW, as the default folder of SetupGetInfFileListW, and by the
// OEM copy and uninstall calls.
std::u16string StoreFolder(const nk::sim::Machine& machine) { return machine.WindowsDir() + u"\\inf"; }

// Reads a file through the layer (share modes and locks apply) as text. False with the last
// error set.
bool ReadInfText(const std::u16string& path, std::u16string& text) {
    // Opens for reading and shares only reading. Under the share rules of this layer's
    // CreateFileW, a handle elsewhere that holds write access makes this open fail with a sharing
    // violation.
    HANDLE hFile = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    if (hFile == INVALID_HANDLE_VALUE) return false;
    // Only the low 32 bits of the size are used.
    std::vector<BYTE> bytes(GetFileSize(hFile, nullptr));
    DWORD cbRead = 0;
    // An empty file skips ReadFile and counts as read successfully.
    const BOOL bRead = bytes.empty() || ReadFile(hFile, bytes.data(), static_cast<DWORD>(bytes.size()), &cbRead, nullptr);
    // The error is saved before CloseHandle, which may replace it, and is put back when the read
    // failed.
    const DWORD dwError = GetLastError();
    CloseHandle(hFile);
    if (!bRead) {
        SetLastError(dwError);
        return false;
    }
    // Shrinks the buffer to the bytes that were actually read.
    bytes.resize(cbRead);
    text.clear();
    // A leading FF FE marks UTF-16LE text: the bytes after it are paired low byte first, and an
    // odd last byte is dropped. For example, FF FE 41 00 42 gives u"A". Any other text is
    // converted from the ANSI code page.
    if (bytes.size() >= 2 && bytes[0] == 0xFF && bytes[1] == 0xFE) {
        for (size_t i = 2; i + 1 < bytes.size(); i += 2)
            text.push_back(static_cast<char16_t>(bytes[i] | (bytes[i + 1] << 8)));
        return true;
    }
    if (bytes.empty()) return true;
    const int cch = MultiByteToWideChar(CP_ACP, 0, reinterpret_cast<LPCSTR>(bytes.data()),
                                        static_cast<int>(bytes.size()), nullptr, 0);
    // If the conversion reports no characters, the text stays empty but the read still counts as
    // successful.
    text.resize(static_cast<size_t>(cch > 0 ? cch : 0));
    if (cch > 0)
        MultiByteToWideChar(CP_ACP, 0, reinterpret_cast<LPCSTR>(bytes.data()), static_cast<int>(bytes.size()),
                            text.data(), cch);
    return true;
}

// A backslash, slash or colon anywhere makes the name a path. Anything else is a bare file name,
// which the callers look for inside the store.
bool HasFolder(const std::u16string& name) { return name.find_first_of(u"\\/:") != std::u16string::npos; }

// Uses the same name folding, so u"A.INF" ends with u".inf".
bool EndsWithNoCase(const std::u16string& s, const std::u16string& tail) {
    return s.size() >= tail.size() && SameName(s.substr(s.size() - tail.size()), tail);
}

}  // namespace

// Collects the bare names of .inf files in DirectoryPath, or in the store when that is null or
// empty, whose style overlaps InfStyle. Folders, unreadable files and other extensions are
// skipped. The result is a list of zero-terminated names with an extra terminator at the end.
// RequiredSize counts characters, terminators included.
BOOL SetupGetInfFileListW(PCWSTR DirectoryPath, DWORD InfStyle, PWSTR ReturnBuffer, DWORD ReturnBufferSize,
                          PDWORD RequiredSize) {
    nk::sim::Machine* pMachine = nk::sim::CurrentMachine();
    if (!pMachine) {
        SetLastError(ERROR_NOT_SUPPORTED);
        return FALSE;
    }
    if (nk::plat::InjectedFailureSetsLastError("SetupGetInfFileListW")) return FALSE;
    const std::u16string folder = DirectoryPath && *DirectoryPath ? nk::plat::Wide(DirectoryPath) : StoreFolder(*pMachine);
    std::u16string list;
    WIN32_FIND_DATAW fd;
    // A folder that cannot be searched yields an empty list, not an error.
    HANDLE hFind = FindFirstFileW((folder + u"\\*").c_str(), &fd);
    if (hFind != INVALID_HANDLE_VALUE) {
        do {
            const std::u16string name = nk::plat::Wide(fd.cFileName);
            if ((fd.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) || !EndsWithNoCase(name, u".inf")) continue;
            std::u16string text;
            if (!ReadInfText(folder + u"\\" + name, text)) continue;
            if (StyleOf(Parse(text)) & InfStyle) list += name + u'\0';
        } while (FindNextFileW(hFind, &fd));
        FindClose(hFind);
    }
    // Two matches, a.inf and b.inf, give u"a.inf\0b.inf\0\0", which is 13 characters.
    list += u'\0';
    if (list.size() == 1) list += u'\0';  // an empty list is still two zeros
    if (RequiredSize) *RequiredSize = static_cast<DWORD>(list.size());
    // With no buffer the call only reports the size and succeeds.
    if (!ReturnBuffer) return TRUE;
    // RequiredSize is already set at this point, so a caller can size the buffer and call again.
    if (ReturnBufferSize < list.size()) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return FALSE;
    }
    std::copy(list.begin(), list.end(), ReturnBuffer);
    return TRUE;
}

// The second and fourth parameters are ignored. A bare name is looked up in the store; a path is
// used as given. The whole file is parsed here, and the returned handle owns the result until
// SetupCloseInfFile.
HINF SetupOpenInfFileW(PCWSTR FileName, PCWSTR, DWORD InfStyle, PUINT) {
    nk::sim::Machine* pMachine = nk::sim::CurrentMachine();
    if (!pMachine || !FileName || !*FileName) {
        SetLastError(pMachine ? ERROR_INVALID_PARAMETER : ERROR_NOT_SUPPORTED);
        return INVALID_HANDLE_VALUE;
    }
    if (nk::plat::InjectedFailureSetsLastError("SetupOpenInfFileW")) return INVALID_HANDLE_VALUE;
    std::u16string path = nk::plat::Wide(FileName);
    if (!HasFolder(path)) path = StoreFolder(*pMachine) + u"\\" + path;
    std::u16string text;
    // ReadInfText has already set the last error, for example a sharing violation or file not
    // found.
    if (!ReadInfText(path, text)) return INVALID_HANDLE_VALUE;
    auto pInf = std::make_unique<InfFile>();
    pInf->sections = Parse(text);
    // A file whose style does not overlap InfStyle is rejected after parsing. The parsed data is
    // freed along with pInf, and no handle is made.
    if (!(StyleOf(pInf->sections) & InfStyle)) {
        SetLastError(ERROR_WRONG_INF_STYLE);
        return INVALID_HANDLE_VALUE;
    }
    return nk::plat::RegisterHandle(std::move(pInf));
}

// Finds the first section of that name, then its first line whose key matches Key, or simply its
// first line when Key is null. Context receives the handle twice, the section index and the line
// index. Success sets ERROR_SUCCESS explicitly.
BOOL SetupFindFirstLineW(HINF InfHandle, PCWSTR Section, PCWSTR Key, PINFCONTEXT Context) {
    auto* pInf = nk::plat::LookupHandleAs<InfFile>(InfHandle);
    if (!pInf) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    if (!Section || !Context) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    size_t nSection = 0;
    const InfSection* pSection = FindSection(pInf->sections, nk::plat::Wide(Section), &nSection);
    if (!pSection) {
        SetLastError(ERROR_SECTION_NOT_FOUND);
        return FALSE;
    }
    for (size_t i = 0; i < pSection->lines.size(); ++i) {
        // An empty Key string matches only keyless lines, because two empty names compare equal.
        if (Key && !SameName(pSection->lines[i].key, nk::plat::Wide(Key))) continue;
        *Context = INFCONTEXT{InfHandle, InfHandle, static_cast<UINT>(nSection), static_cast<UINT>(i)};
        SetLastError(ERROR_SUCCESS);
        return TRUE;
    }
    SetLastError(ERROR_LINE_NOT_FOUND);
    return FALSE;
}

// Only handles that refer to an InfFile are closed. Any other handle, or one that is already
// closed, is left untouched.
void SetupCloseInfFile(HINF InfHandle) {
    if (nk::plat::LookupHandleAs<InfFile>(InfHandle)) nk::plat::CloseRegisteredHandle(InfHandle);
}

BOOL SetupUninstallOEMInfW(PCWSTR InfFileName, DWORD, PVOID) {
    nk::sim::Machine* pMachine = nk::sim::CurrentMachine();
    if (!pMachine) {
        SetLastError(ERROR_NOT_SUPPORTED);
        return FALSE;
    }
    const std::u16string name = nk::plat::Wide(InfFileName);
    // u"OEM12.INF" passes. u"C:\\x\\oem1.inf" (it has a folder) and u"oem1.txt" fail with
    // ERROR_INVALID_PARAMETER.
    if (name.empty() || HasFolder(name) || !SameName(name.substr(0, std::min<size_t>(3, name.size())), u"oem") ||
        !EndsWithNoCase(name, u".inf")) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    if (nk::plat::InjectedFailureSetsLastError("SetupUninstallOEMInfW")) return FALSE;
    const std::u16string path = StoreFolder(*pMachine) + u"\\" + name;
    if (!DeleteFileW(path.c_str())) return FALSE;  // DeleteFileW set the error
    // The last four characters are replaced: …\\oem3.inf becomes …\\oem3.pnf.
    const std::u16string pnf = path.substr(0, path.size() - 4) + u".pnf";
    DeleteFileW(pnf.c_str());
    SetLastError(ERROR_SUCCESS);
    return TRUE;
}

// ---- copying into the store, and the INF as data for the layer's own set-up tool ----------------
BOOL SetupCopyOEMInfW(PCWSTR SourceInfFileName, PCWSTR, DWORD OEMSourceMediaType, DWORD CopyStyle,
                      PWSTR DestinationInfFileName, DWORD DestinationInfFileNameSize, PDWORD RequiredSize,
                      PWSTR* DestinationInfFileNameComponent) {
    // The source text is read and compared with every oem*.inf in the store. An identical file
    // keeps its name; otherwise the lowest unused number is taken. SP_COPY_NOOVERWRITE with a
    // match fails with ERROR_FILE_EXISTS but still reports the existing name. SP_COPY_REPLACEONLY
    // without a match fails with ERROR_FILE_NOT_FOUND.
    nk::sim::Machine* pMachine = nk::sim::CurrentMachine();
    // Media types above SPOST_URL are rejected. The media type is not used beyond this check.
    if (!pMachine || !SourceInfFileName || !*SourceInfFileName || OEMSourceMediaType > SPOST_URL) {
        SetLastError(pMachine ? ERROR_INVALID_PARAMETER : ERROR_NOT_SUPPORTED);
        return FALSE;
    }
    if (nk::plat::InjectedFailureSetsLastError("SetupCopyOEMInfW")) return FALSE;
    std::u16string source;
    if (!ReadInfText(nk::plat::Wide(SourceInfFileName), source)) return FALSE;  // the error is set
    const std::u16string folder = StoreFolder(*pMachine);
    {
        // The store folder is created inside a nk::plat::LayerWork scope. When the folder already
        // exists, the failure of CreateDirectoryW is ignored.
        const nk::plat::LayerWork work;
        CreateDirectoryW(folder.c_str(), nullptr);
    }
    // The same INF already in the store (same text) keeps its name.
    std::u16string existing;
    std::vector<bool> used;
    WIN32_FIND_DATAW fd;
    HANDLE hFind = FindFirstFileW((folder + u"\\oem*.inf").c_str(), &fd);
    if (hFind != INVALID_HANDLE_VALUE) {
        do {
            const std::u16string name = nk::plat::Wide(fd.cFileName);
            // The digits sit between "oem" and ".inf": u"oem12.inf" gives u"12". Names like
            // u"oemx.inf", or numbers of six or more digits, are not marked as used, though their
            // text is still compared.
            const std::u16string digits = name.substr(3, name.size() - 7);
            if (!digits.empty() && digits.size() < 6 &&
                digits.find_first_not_of(u"0123456789") == std::u16string::npos) {
                size_t n = std::stoul(NkToUtf8(digits));
                if (used.size() <= n) used.resize(n + 1);
                used[n] = true;
            }
            std::u16string text;
            // The comparison is of decoded text, so a UTF-16 file and an ANSI file with the same
            // characters count as the same INF. Only the first match found is kept.
            if (existing.empty() && ReadInfText(folder + u"\\" + name, text) && text == source)
                existing = folder + u"\\" + name;
        } while (FindNextFileW(hFind, &fd));
        FindClose(hFind);
    }
    DWORD dwError = ERROR_SUCCESS;
    std::u16string destination = existing;
    if (!existing.empty() && (CopyStyle & SP_COPY_NOOVERWRITE)) {
        dwError = ERROR_FILE_EXISTS;
    } else if (existing.empty() && (CopyStyle & SP_COPY_REPLACEONLY)) {
        dwError = ERROR_FILE_NOT_FOUND;
    } else {
        if (destination.empty()) {
            size_t n = 0;
            while (n < used.size() && used[n]) ++n;
            destination = folder + u"\\oem" + NkFromUtf8(std::to_string(n)) + u".inf";
        }
        // The source bytes are copied even over an identical existing file. CopyFileW's error is
        // left as the last error.
        if (!CopyFileW(nk::plat::Wide(SourceInfFileName).c_str(), destination.c_str(), FALSE)) return FALSE;
    }
    // The size counts the full store path plus its terminator. It is 1 when ERROR_FILE_NOT_FOUND
    // left no destination.
    if (RequiredSize) *RequiredSize = static_cast<DWORD>(destination.size() + 1);
    if (DestinationInfFileName && !destination.empty()) {
        // A buffer that is too small fails with ERROR_INSUFFICIENT_BUFFER. This overrides an
        // ERROR_FILE_EXISTS result, and the copy may already have happened.
        if (DestinationInfFileNameSize < destination.size() + 1) {
            SetLastError(ERROR_INSUFFICIENT_BUFFER);
            return FALSE;
        }
        NkWcsCopy(DestinationInfFileName, DestinationInfFileNameSize, destination.c_str());
        // The component pointer points into the caller's buffer, just past the last backslash,
        // which is the start of u"oemN.inf".
        if (DestinationInfFileNameComponent)
            *DestinationInfFileNameComponent = DestinationInfFileName + destination.rfind(u'\\') + 1;
    }
    // A non-success code makes the call return FALSE, even though the name outputs were filled.
    SetLastError(dwError);
    return dwError == ERROR_SUCCESS;
}

namespace nk::plat {

// Uses the same parser as SetupOpenInfFileW and turns each line into a pair of key and text.
bool ReadInfSections(const std::u16string& path, std::vector<InfSectionData>& sections) {
    std::u16string text;
    if (!ReadInfText(path, text)) return false;
    // Cleared only after a successful read, so a failed read leaves the caller's vector as it was.
    sections.clear();
    for (const InfSection& s : Parse(text)) {
        InfSectionData data{s.name, {}};
        for (const InfLine& line : s.lines) data.lines.emplace_back(line.key, line.text);
        sections.push_back(std::move(data));
    }
    return true;
}

}  // namespace nk::plat
