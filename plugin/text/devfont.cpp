// devfont.cpp - printer-font, font-control and INI-mapped control commands. See devfont.h.
#include "devfont.h"

#include <cstring>
#include <utility>

#include "debuglog.h"
#include "devstate.h"
#include "memblock.h"
#include "textrecord.h"

namespace {

// ---- printer-resident fonts ----------------------------------------------------------------
constexpr BYTE FS = 0x1C, GS = 0x1D, ESC = 0x1B;
constexpr BYTE CMD_DBCS_ON[] = {FS, 0x26};              // FS & : double-byte character mode on
constexpr BYTE CMD_DBCS_OFF[] = {FS, 0x2E};             // FS . : double-byte character mode off
constexpr BYTE CMD_DBCS_SYSTEM_1[] = {FS, 0x43, 0x01};  // FS C 1 : double-byte code system 1
constexpr BYTE CMD_CHAR_SIZE = 0x21;                    // GS ! S : character size
constexpr BYTE CMD_ABS_POSITION = 0x24;                 // ESC $ XL XH : absolute print position
constexpr BYTE CMD_CODE_TABLE = 0x74;                   // ESC t T : character code table
constexpr BYTE CMD_FONT_SELECT[] = {0x08, 0x4D, 0x00};  // 08 4D 00 F : the printer's font F
constexpr BYTE CMD_FEED_DOTS = 0x4A;                    // ESC J H : print and feed H dots

constexpr BYTE CODE_TABLE_EXT = 0;    // names containing "Ext"
constexpr BYTE CODE_TABLE_255 = 255;  // names containing "255"
constexpr BYTE CODE_TABLE_DEFAULT = 16;
constexpr int FEED_DOTS_MAX = 255;

enum class DevFontKind { KOREAN, CHINESE, JAPANESE, STANDARD };

struct DevFontGrammar {
    DevFontKind kind;
    size_t nWidthPos;
    size_t nHeightPos;
};

DevFontGrammar GetDevFontGrammar(const char* szFontName) {
    if (StrStrNoCase(szFontName, "Korean")) return {DevFontKind::KOREAN, 6, 8};
    if (StrStrNoCase(szFontName, "Chinese2312") || StrStrNoCase(szFontName, "ChineseBIG5"))
        return {DevFontKind::CHINESE, 12, 14};
    if (StrStrNoCase(szFontName, "Japanese")) return {DevFontKind::JAPANESE, 8, 10};
    return {DevFontKind::STANDARD, 5, 6};
}

BYTE CharAt(const char* sz, size_t nLength, size_t nPos) { return nPos < nLength ? static_cast<BYTE>(sz[nPos]) : 0; }

// Appends bytes to a command block.
class CCommandWriter {
public:
    explicit CCommandWriter(BYTE* p) : m_p(p) {}
    template <size_t N>
    void Put(const BYTE (&bytes)[N]) {
        memcpy(m_p + m_n, bytes, N);
        m_n += N;
    }
    void Put(BYTE by) { m_p[m_n++] = by; }
    DWORD Size() const { return m_n; }

private:
    BYTE* m_p;
    DWORD m_n = 0;
};

// ---- font-control font -------------------------------------------------------------------
struct FontControlEntry {
    char ch;
    BYTE byLength;
    BYTE byCommand[11];
};

// Each character of the font-control font stands for one fixed printer command.
constexpr FontControlEntry FONT_CONTROL_TABLE[] = {
    {'(', 3, {0x1B, 0x45, 0x00}},              // ESC E 0: emphasis off
    {')', 3, {0x1B, 0x45, 0x01}},              // ESC E 1: emphasis on
    {'+', 3, {0x1B, 0x2D, 0x00}},              // ESC - 0: underline off
    {'-', 3, {0x1B, 0x2D, 0x01}},              // ESC - 1: underline on
    {'5', 1, {0x09}},                          // HT: horizontal tab
    {'6', 1, {0x0A}},                          // LF: line feed
    {'7', 1, {0x0D}},                          // CR: carriage return
    {'A', 5, {0x1B, 0x70, 0x00, 0x19, 0xFF}},  // ESC p: drawer pulse, output 0, on-time 19
    {'B', 5, {0x1B, 0x70, 0x00, 0x32, 0xFF}},  //   on-time 32
    {'C', 5, {0x1B, 0x70, 0x00, 0x4B, 0xFF}},  //   on-time 4B
    {'D', 5, {0x1B, 0x70, 0x00, 0x64, 0xFF}},  //   on-time 64
    {'E', 5, {0x1B, 0x70, 0x00, 0x7D, 0xFF}},  //   on-time 7D
    {'a', 5, {0x1B, 0x70, 0x01, 0x19, 0xFF}},  // ESC p: drawer pulse, output 1, on-time 19
    {'b', 5, {0x1B, 0x70, 0x01, 0x32, 0xFF}},  //   on-time 32
    {'c', 5, {0x1B, 0x70, 0x01, 0x4B, 0xFF}},  //   on-time 4B
    {'d', 5, {0x1B, 0x70, 0x01, 0x64, 0xFF}},  //   on-time 64
    {'e', 5, {0x1B, 0x70, 0x01, 0x7D, 0xFF}},  //   on-time 7D
    {'G', 4, {0x1C, 0x70, 0x01, 0x00}},        // FS p: stored bit image 1, normal size
    {'H', 4, {0x1C, 0x70, 0x02, 0x00}},        //   image 2
    {'I', 4, {0x1C, 0x70, 0x03, 0x00}},        //   image 3
    {'J', 4, {0x1C, 0x70, 0x04, 0x00}},        //   image 4
    {'K', 4, {0x1C, 0x70, 0x05, 0x00}},        //   image 5
    {'[', 4, {0x1C, 0x70, 0x01, 0x03}},        // FS p: stored bit image 1, quadruple size
    {']', 4, {0x1C, 0x70, 0x02, 0x03}},        //   image 2
    {'^', 4, {0x1C, 0x70, 0x03, 0x03}},        //   image 3
    {'_', 4, {0x1C, 0x70, 0x04, 0x03}},        //   image 4
    {'`', 4, {0x1C, 0x70, 0x05, 0x03}},        //   image 5
    {'P', 5, {0x0A, 0x1D, 0x56, 0x42, 0x00}},  // LF, GS V B 0: feed and cut
    {'g', 3, {0x1D, 0x56, 0x01}},              // GS V 1: cut
    {'R',
     11,
     {0x1D, 0x28, 0x4C, 0x06, 0x00, 0x30, 0x25, 0x30, 0x30, 0x01, 0x01}},  // GS ( L: stored graphic 30 30, scale 1
    {'S', 11, {0x1D, 0x28, 0x4C, 0x06, 0x00, 0x30, 0x25, 0x30, 0x31, 0x01, 0x01}},  //   key 30 31
    {'T', 11, {0x1D, 0x28, 0x4C, 0x06, 0x00, 0x30, 0x25, 0x30, 0x32, 0x01, 0x01}},  //   key 30 32
    {'U', 11, {0x1D, 0x28, 0x4C, 0x06, 0x00, 0x30, 0x25, 0x30, 0x33, 0x01, 0x01}},  //   key 30 33
    {'V', 11, {0x1D, 0x28, 0x4C, 0x06, 0x00, 0x30, 0x25, 0x30, 0x34, 0x01, 0x01}},  //   key 30 34
    {'i',
     11,
     {0x1D, 0x28, 0x4C, 0x06, 0x00, 0x30, 0x25, 0x30, 0x30, 0x02, 0x02}},  // GS ( L: stored graphic 30 30, scale 2
    {'j', 11, {0x1D, 0x28, 0x4C, 0x06, 0x00, 0x30, 0x25, 0x30, 0x31, 0x02, 0x02}},  //   key 30 31
    {'k', 11, {0x1D, 0x28, 0x4C, 0x06, 0x00, 0x30, 0x25, 0x30, 0x32, 0x02, 0x02}},  //   key 30 32
    {'l', 11, {0x1D, 0x28, 0x4C, 0x06, 0x00, 0x30, 0x25, 0x30, 0x33, 0x02, 0x02}},  //   key 30 33
    {'m', 11, {0x1D, 0x28, 0x4C, 0x06, 0x00, 0x30, 0x25, 0x30, 0x34, 0x02, 0x02}},  //   key 30 34
    {'p', 3, {0x1D, 0x48, 0x00}},                    // GS H 0: no human-readable barcode text
    {'q', 6, {0x1D, 0x48, 0x01, 0x1D, 0x66, 0x00}},  // GS H 1, GS f 0: text above, font A
    {'r', 6, {0x1D, 0x48, 0x02, 0x1D, 0x66, 0x00}},  // GS H 2, GS f 0: text below, font A
    {'s', 6, {0x1D, 0x48, 0x01, 0x1D, 0x66, 0x01}},  // GS H 1, GS f 1: text above, font B
    {'t', 6, {0x1D, 0x48, 0x02, 0x1D, 0x66, 0x01}},  // GS H 2, GS f 1: text below, font B
    {'u', 3, {0x1D, 0x42, 0x01}},                    // GS B 1: reverse printing on
    {'v', 3, {0x1D, 0x42, 0x00}},                    // GS B 0: reverse printing off
    {'w', 3, {0x1B, 0x61, 0x00}},                    // ESC a 0: align left
    {'x', 3, {0x1B, 0x61, 0x01}},                    // ESC a 1: align centre
    {'y', 3, {0x1B, 0x61, 0x02}},                    // ESC a 2: align right
};
constexpr DWORD FONT_CONTROL_MAX_COMMAND = 11;

const FontControlEntry* FindFontControlEntry(BYTE ch) {
    if (ch < 0x21 || ch > 0x7E) return nullptr;
    for (const FontControlEntry& entry : FONT_CONTROL_TABLE)
        if (static_cast<BYTE>(entry.ch) == ch) return &entry;
    return nullptr;
}

// ---- INI-mapped control font ---------------------------------------------------------------
constexpr char INI_FILE_NAME[] = "NRPK70.INI";
constexpr char INI_SECTION[] = "FontControlA";
constexpr DWORD INI_VALUE_BUFFER = 2048;
constexpr DWORD INI_PATH_MAX = 255;
constexpr DWORD PRTPROC_DIR_BUFFER = 256;

int HexDigitValue(char ch) {
    if (ch >= '0' && ch <= '9') return ch - '0';
    if (ch >= 'A' && ch <= 'F') return ch - 'A' + 10;
    return -1;
}

}  // namespace

DWORD GetDevFontCommand(PBYTE* ppbyCommand, const char* szFontName, PSTR pszAnsiText, DWORD* pdwAnsiTextLength,
                        DWORD dwPositionX, FONTOBJ* pfo) {
    CLogScope scope("GetDevFontCommand");
    if (!ppbyCommand || !pdwAnsiTextLength) return 0;
    *ppbyCommand = nullptr;
    if (!pszAnsiText) {
        LogMessage("GetDevFontCommand : szAnsiText is NULL.");
        return 0;
    }
    if (!szFontName) {
        LogMessage("GetDevFontCommand : szFontName is NULL.");
        return 0;
    }
    int nHeight = pfo ? GetFontHeight(pfo) : 0;
    BYTE byFeed = static_cast<BYTE>(nHeight > FEED_DOTS_MAX ? FEED_DOTS_MAX : (nHeight < 0 ? 0 : nHeight));

    CLocalBlock<BYTE> command;
    if (!command.Allocate(DEVFONT_COMMAND_BLOCK_SIZE)) {
        LogMessage("GetDevFontCommand : Failed to allocate the buffer. (pbyBuffer)");
        return 0;
    }

    const size_t nNameLength = strlen(szFontName);
    const DevFontGrammar grammar = GetDevFontGrammar(szFontName);
    size_t nHeightPos = grammar.nHeightPos;
    if (grammar.kind == DevFontKind::STANDARD) {
        BYTE bySep = CharAt(szFontName, nNameLength, nHeightPos);
        if (bySep == 'x' || bySep == 'X') ++nHeightPos;
    }
    const BYTE byWidth = CharAt(szFontName, nNameLength, grammar.nWidthPos);
    const BYTE byHeight = CharAt(szFontName, nNameLength, nHeightPos);
    const BYTE bySize = static_cast<BYTE>(((byWidth - 0x31) * 16 + (byHeight - 0x31)) & 0xFF);

    CCommandWriter w(command.Get());
    switch (grammar.kind) {
    case DevFontKind::KOREAN:
    case DevFontKind::CHINESE: w.Put(CMD_DBCS_ON); break;
    case DevFontKind::JAPANESE:
        w.Put(CMD_DBCS_ON);
        w.Put(CMD_DBCS_SYSTEM_1);
        break;
    case DevFontKind::STANDARD: {
        BYTE byTable = StrStrNoCase(szFontName, "Ext")   ? CODE_TABLE_EXT
                       : StrStrNoCase(szFontName, "255") ? CODE_TABLE_255
                                                         : CODE_TABLE_DEFAULT;
        w.Put(ESC);
        w.Put(CMD_CODE_TABLE);
        w.Put(byTable);
        w.Put(CMD_FONT_SELECT);
        w.Put(CharAt(szFontName, nNameLength, 4));
        break;
    }
    }
    w.Put(GS);
    w.Put(CMD_CHAR_SIZE);
    w.Put(bySize);
    w.Put(ESC);
    w.Put(CMD_ABS_POSITION);
    w.Put(static_cast<BYTE>(dwPositionX & 0xFF));
    w.Put(static_cast<BYTE>((dwPositionX >> 8) & 0xFF));

    // Behind the text: double-byte mode off for the double-byte fonts, then the line feed.
    BYTE* pText = reinterpret_cast<BYTE*>(pszAnsiText);
    DWORD dwLength = *pdwAnsiTextLength;
    if (grammar.kind != DevFontKind::STANDARD) {
        memcpy(pText + dwLength, CMD_DBCS_OFF, sizeof CMD_DBCS_OFF);
        dwLength += sizeof CMD_DBCS_OFF;
    }
    pText[dwLength++] = ESC;
    pText[dwLength++] = CMD_FEED_DOTS;
    pText[dwLength++] = byFeed;
    *pdwAnsiTextLength = dwLength;
    LogMessage("GetDevFontCommand : FEED COMMANDS ADDED : 1B 4A %x", unsigned{byFeed});
    LogMessage("GetDevFontCommand : szFontName = %s, size = %02x, positionX = %u, command length = %u", szFontName,
               unsigned{bySize}, static_cast<unsigned>(dwPositionX), static_cast<unsigned>(w.Size()));

    *ppbyCommand = command.Release();
    return w.Size();
}

DWORD GetFontControlCommand(PBYTE* ppbyCommand, const char* pszAnsiText, DWORD dwAnsiTextLength) {
    CLogScope scope("GetFontControlCommand");
    if (!ppbyCommand) return 0;
    *ppbyCommand = nullptr;
    if (!pszAnsiText || dwAnsiTextLength == 0) {
        LogMessage("GetFontControlCommand : dwAnsiTextLength is Zero.");
        return 0;
    }
    CLocalBlock<BYTE> command;
    if (dwAnsiTextLength > (0xFFFFFFFFu - 1) / FONT_CONTROL_MAX_COMMAND ||
        !command.Allocate(static_cast<SIZE_T>(dwAnsiTextLength) * FONT_CONTROL_MAX_COMMAND + 1)) {
        LogMessage("GetFontControlCommand : Failed to allocate the buffer. (pbyBuffer)");
        return 0;
    }
    DWORD dwSize = 0;
    for (DWORD i = 0; i < dwAnsiTextLength; ++i) {
        const FontControlEntry* pEntry = FindFontControlEntry(static_cast<BYTE>(pszAnsiText[i]));
        if (!pEntry) continue;
        memcpy(command.Get() + dwSize, pEntry->byCommand, pEntry->byLength);
        dwSize += pEntry->byLength;
    }
    LogMessage("GetFontControlCommand : dwAnsiTextLength = %u, command length = %u",
               static_cast<unsigned>(dwAnsiTextLength), static_cast<unsigned>(dwSize));
    if (dwSize) *ppbyCommand = command.Release();
    return dwSize;
}

DWORD GetCommandFromFile(POEMPDEV pOemPDEV, PBYTE* ppbyCommand, const char* pszAnsiText, DWORD dwAnsiTextLength) {
    CLogScope scope("GetCommandFromFile");
    if (!ppbyCommand) return 0;
    *ppbyCommand = nullptr;
    if (!pOemPDEV) {
        LogMessage("GetCommandFromFile : pOemPDEV is NULL.");
        return 0;
    }
    if (!pszAnsiText) {
        LogMessage("GetCommandFromFile : szAnsiText is NULL.");
        return 0;
    }
    if (dwAnsiTextLength == 0) {
        LogMessage("GetCommandFromFile : dwAnsiTextLength is Zero.");
        return 0;
    }

    char szDir[PRTPROC_DIR_BUFFER] = {};
    DWORD dwNeeded = 0;
    if (!GetPrintProcessorDirectoryA(nullptr, nullptr, 1, reinterpret_cast<LPBYTE>(szDir), sizeof szDir, &dwNeeded)) {
        LogMessage("GetCommandFromFile : GetPrintProcessorDirectory failed with (%d)",
                   static_cast<int>(GetLastError()));
        return 0;
    }
    szDir[sizeof szDir - 1] = '\0';
    char szPath[INI_PATH_MAX + 1];
    NkFormatA(szPath, sizeof szPath, "%s\\%s", szDir, INI_FILE_NAME);  // cut at 255 characters
    LogMessage("GetCommandFromFile : %s", szPath);

    CLocalBlock<BYTE> command;
    DWORD dwBlockSize = 0;
    DWORD dwSize = 0;
    for (DWORD i = 0; i < dwAnsiTextLength; ++i) {
        const BYTE ch = static_cast<BYTE>(pszAnsiText[i]);
        if (ch < 0x20 || ch > 0x7F) continue;
        char szKey[3];
        NkFormatA(szKey, sizeof szKey, "%02x", unsigned{ch});
        char szValue[INI_VALUE_BUFFER] = {};
        DWORD cchValue = GetPrivateProfileStringA(INI_SECTION, szKey, "", szValue, INI_VALUE_BUFFER, szPath);
        if (cchValue == 0 || cchValue % 2 != 0) continue;

        // Grow the block by one byte per pair, keeping what was gathered.
        CLocalBlock<BYTE> grown;
        if (!grown.Allocate(static_cast<SIZE_T>(dwBlockSize) + cchValue / 2)) {
            LogMessage("GetCommandFromFile : failed to allocate the buffer. (pbyBuffer)");
            return 0;
        }
        if (dwSize) memcpy(grown.Get(), command.Get(), dwSize);
        command = std::move(grown);
        dwBlockSize += cchValue / 2;
        for (DWORD k = 0; k + 1 < cchValue; k += 2) {
            int nHigh = HexDigitValue(szValue[k]);
            int nLow = HexDigitValue(szValue[k + 1]);
            if (nHigh < 0 || nLow < 0) continue;
            command.Get()[dwSize++] = static_cast<BYTE>(nHigh * 16 + nLow);
        }
    }
    LogMessage("GetCommandFromFile : dwAnsiTextLength = %u, command length = %u",
               static_cast<unsigned>(dwAnsiTextLength), static_cast<unsigned>(dwSize));
    if (dwSize) *ppbyCommand = command.Release();
    return dwSize;
}
