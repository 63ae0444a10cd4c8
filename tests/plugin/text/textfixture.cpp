// textfixture.cpp - see textfixture.h.
#include "textfixture.h"

#include <cstddef>
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>

#include "debuglog.h"

namespace nktext {

// Builds a font object whose family name lives inside m_metrics, so the name offset stays valid
// for as long as this object lives.
CTestFont::CTestFont(const std::u16string& family, FLONG flFontType, int nHeight) {
    // Copies at most the buffer length minus one character, leaving the last slot for the
    // terminator; longer names are cut short.
    size_t n = std::min(family.size(), sizeof m_metrics.szFamily / sizeof(WCHAR) - 1);
    for (size_t i = 0; i < n; ++i) m_metrics.szFamily[i] = family[i];
    m_metrics.ifi.cjThis = sizeof m_metrics;
    // The family name is found by its offset from the start of Metrics, not by a pointer.
    m_metrics.ifi.dpwszFamilyName = static_cast<PTRDIFF>(offsetof(Metrics, szFamily));
    m_metrics.ifi.fwdUnitsPerEm = 1000;
    m_metrics.ifi.usWinWeight = 400;
    m_font.fo.flFontType = flFontType;
    m_font.pifi = &m_metrics.ifi;
    // The vertical scale is nHeight over 1000, which matches fwdUnitsPerEm: 1000 em units times
    // 24/1000 gives a height of 24.
    m_font.xform = XFORML{1.0f, 0.0f, 0.0f, static_cast<FLOAT>(nHeight) / 1000.0f, 0.0f, 0.0f};
}

// The text is held in m_text so that pwszOrg points into storage this object owns; the STROBJ from
// Get must not outlive it.
CTestString::CTestString(const std::u16string& text, LONG lLeft, LONG lTop) : m_text(text) {
    m_str.cGlyphs = static_cast<ULONG>(m_text.size());
    m_str.pwszOrg = reinterpret_cast<LPWSTR>(m_text.data());
    // X and Y of a record come from this rectangle's left and top; the 100×20 size is fixed.
    m_str.rclBkGround = RECTL{lLeft, lTop, lLeft + 100, lTop + 20};
}

// Splits a text buffer into records, each a 21-byte header with two block lengths at bytes 17 and
// 19, followed by the two blocks.
std::vector<Record> ParseRecords(const BYTE* p, DWORD cb) {
    std::vector<Record> records;
    DWORD pos = 0;
    auto le16 = [&](DWORD at) { return static_cast<WORD>(p[at] | (p[at + 1] << 8)); };
    while (pos < cb) {
        // A tail shorter than one header is reported as a test failure and parsing stops, keeping
        // the records read so far.
        if (cb - pos < 21) {
            ADD_FAILURE() << "partial record header at " << pos;
            break;
        }
        Record r{};
        r.type = p[pos];
        r.height = le16(pos + 1);
        r.width = p[pos + 3];
        r.escapement = p[pos + 4];
        r.orientation = p[pos + 5];
        r.weight = le16(pos + 6);
        r.italic = p[pos + 8];
        r.underline = p[pos + 9];
        r.strikeOut = p[pos + 10];
        r.charSet = p[pos + 11];
        r.pitchAndFamily = p[pos + 12];
        r.x = le16(pos + 13);
        r.y = le16(pos + 15);
        DWORD n1 = le16(pos + 17), n2 = le16(pos + 19);
        // Example: at pos 0 with n1 = 3 and n2 = 2, the record spans 26 bytes, so cb must be at
        // least 26; the next record starts at 26.
        if (cb - pos < 21 + n1 + n2) {
            ADD_FAILURE() << "record at " << pos << " runs past the buffer";
            break;
        }
        r.block1.assign(p + pos + 21, p + pos + 21 + n1);
        r.block2.assign(p + pos + 21 + n1, p + pos + 21 + n1 + n2);
        records.push_back(r);
        pos += 21 + n1 + n2;
    }
    return records;
}

// Builds a record in the same 21-byte layout that ParseRecords reads. Only type, height, position
// and the blocks are set; every other header field is 0.
Bytes MakeRecord(BYTE type, WORD height, WORD x, WORD y, const Bytes& block1, const Bytes& block2) {
    auto le = [](Bytes& b, size_t v) {
        b.push_back(static_cast<BYTE>(v & 0xFF));
        b.push_back(static_cast<BYTE>((v >> 8) & 0xFF));
    };
    Bytes r{type};
    le(r, height);
    r.insert(r.end(), {0, 0, 0});   // width, escapement, orientation
    le(r, 0);                       // weight
    // italic, underline, strikeOut, charSet, pitchAndFamily.
    r.insert(r.end(), {0, 0, 0, 0, 0});
    le(r, x);
    le(r, y);
    // Only the low 16 bits of each block size are written, so blocks must stay under 65536 bytes.
    le(r, block1.size());
    le(r, block2.size());
    r.insert(r.end(), block1.begin(), block1.end());
    r.insert(r.end(), block2.begin(), block2.end());
    return r;
}

// Adds no terminator; callers append zero bytes themselves where one is needed.
Bytes Utf16Le(const std::u16string& s) {
    Bytes b;
    for (char16_t ch : s) {
        b.push_back(static_cast<BYTE>(ch & 0xFF));
        b.push_back(static_cast<BYTE>(ch >> 8));
    }
    return b;
}

Bytes Ascii(const std::string& s) { return Bytes(s.begin(), s.end()); }

void TextTest::SetUp() {
    machine->clock.Freeze(true);  // frozen first, so the time set is exact
    machine->clock.SetLocal({2024, 3, 0, 14, 15, 30, 12, 0});
    SetLogEnabled(true);
    SetLogJobId(0);
    // Opening the printer by the same name it was registered under supplies the handle the device
    // object carries.
    printer = &machine->spooler.AddPrinter(u"VORTELA NRP-K70");
    std::u16string name = u"VORTELA NRP-K70";
    HANDLE hPrinter = nullptr;
    ASSERT_TRUE(OpenPrinterW(reinterpret_cast<LPWSTR>(name.data()), &hPrinter, nullptr));
    state = std::make_unique<OemPDEV>();
    // byteValue aliases the state's UI settings array, so tests that write byteValue[i] change
    // what the code under test reads.
    byteValue = state->m_UIInfo.byteValue;
    devobj.dwSize = sizeof devobj;
    devobj.pdevOEM = state.get();
    devobj.hPrinter = hPrinter;
    // The surface reaches the state through devobj.pdevOEM, so surface, devobj and state must stay
    // in step for the whole test.
    surface.dhpdev = reinterpret_cast<DHPDEV>(&devobj);
}

// Frees the buffers the code under test may have left in the state; each may still be null.
void TextTest::TearDown() {
    if (state) {
        LocalFree(state->pTxtBufStart);
        LocalFree(state->pDevTxtBufStart);
        LocalFree(state->szCouponImgName);
    }
    if (devobj.hPrinter) ClosePrinter(devobj.hPrinter);
}

// Concatenates every *_OEMUNI.LOG file in the log folder. With the error_code overload, a missing
// folder gives an empty string instead of an exception.
std::string TextTest::Log() const {
    CloseLogFiles();  // the buffered lines reach the disk
    std::string text;
    std::filesystem::path folder = machine->HostPath(u"C:\\Windows\\temp\\NRP-K70");
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(folder, ec)) {
        std::string name = entry.path().filename().string();
        // 11 is the length of "_OEMUNI.LOG"; shorter names are skipped before substr so it cannot
        // throw.
        if (name.size() < 11 || name.substr(name.size() - 11) != "_OEMUNI.LOG") continue;
        Bytes bytes = nk::sim::ReadHostFile(entry.path());
        text.append(bytes.begin(), bytes.end());
    }
    return text;
}

::testing::AssertionResult TextTest::LogHas(const std::string& line) const {
    // Each line is "hh:mm:ss:mmm: <message> \r\n".
    std::string log = Log();
    // Anchoring on ": " before the message and " \r\n" after it makes a line match only as a whole
    // message, not as a prefix or a suffix.
    if (log.find(": " + line + " \r\n") != std::string::npos) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "log line not found: \"" << line << "\"";
}

// The stored length includes the trailing NUL, which is checked and then left out of the returned
// string.
std::string TextTest::CouponList() const {
    if (!state->szCouponImgName) return {};
    EXPECT_GT(state->dwCouponImgNameLength, 0u);
    EXPECT_EQ(state->szCouponImgName[state->dwCouponImgNameLength - 1], '\0');
    return std::string(state->szCouponImgName, state->dwCouponImgNameLength - 1);
}

// Replaces the text buffer with a copy of bytes, as if the code under test had already stored
// those records.
void TextTest::SetTextBuffer(const Bytes& bytes) {
    LocalFree(state->pTxtBufStart);
    state->pTxtBufStart = static_cast<PBYTE>(LocalAlloc(LPTR, bytes.size()));
    std::copy(bytes.begin(), bytes.end(), state->pTxtBufStart);
    state->dwTxtBufSize = static_cast<DWORD>(bytes.size());
}

// Stores the entry count as a single byte, then one REG_SZ value per entry named TextKey00,
// TextKey01 and so on; the index wraps at 100.
void TextTest::SetTextKeys(const std::vector<std::u16string>& entries) {
    printer->SetData(u"TextKeyFunction", u"NumTextKey", REG_BINARY, {static_cast<BYTE>(entries.size())});
    for (size_t i = 0; i < entries.size(); ++i) {
        char szName[32];
        snprintf(szName, sizeof szName, "TextKey%02u", static_cast<unsigned>(i % 100));
        std::u16string name(szName, szName + strlen(szName));
        Bytes value = Utf16Le(entries[i]);
        // Two zero bytes add the UTF-16 terminator that Utf16Le leaves off.
        value.push_back(0);
        value.push_back(0);
        printer->SetData(u"TextKeyFunction", name, REG_SZ, value);
    }
}

// Creates any missing parent folders first, so tests can write files into paths that do not exist
// yet.
void TextTest::WriteWindowsFile(const std::u16string& winPath, const Bytes& bytes) {
    std::filesystem::path path = machine->HostPath(winPath);
    std::filesystem::create_directories(path.parent_path());
    nk::sim::WriteHostFile(path, bytes);
}

}  // namespace nktext
