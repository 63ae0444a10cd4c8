// Printer-font commands, the font-control character table and the INI-mapped control font.
#include <cstring>

#include "devfont.h"
#include "textfixture.h"

namespace nktext {
namespace {

using nktest::BytesEqual;
using nktest::Cat;
using nktest::Hex;

// Fixture for the printer-font command builders; each helper below wraps one builder, copies its
// output into a Bytes value and frees the buffer the builder handed back with LocalFree.
class DevFontTest : public TextTest {
protected:
    // Captures everything one GetDevFontCommand call produces: its return value, the command bytes
    // it allocated and the text after it has appended its own bytes.
    struct Result {
        DWORD dwCommand = 0;
        Bytes command;
        Bytes text;
    };
    // Calls GetDevFontCommand on a writable copy of text, since the call appends bytes to the text
    // in place and raises the length it is given.
    Result DevFont(const char* szFontName, const std::string& text, DWORD x, FONTOBJ* pfo) {
        // The buffer is zero-filled and has room for the "AB" the tests pass plus the bytes
        // appended after it, so text must stay well under 64 bytes.
        char szText[64] = {};
        memcpy(szText, text.data(), text.size());
        // Goes in as the length of the text and is read back as the length after appending; a
        // failing call leaves it as it was.
        DWORD dwLength = static_cast<DWORD>(text.size());
        PBYTE pCommand = nullptr;
        Result r;
        r.dwCommand = GetDevFontCommand(&pCommand, szFontName, szText, &dwLength, x, pfo);
        // The returned count is the command length, so a null buffer on failure leaves command
        // empty instead of reading through it.
        if (pCommand) r.command.assign(pCommand, pCommand + r.dwCommand);
        r.text.assign(szText, szText + dwLength);
        // The builder allocates the command buffer, so the caller frees it, including on the null
        // path.
        LocalFree(pCommand);
        return r;
    }
    // Runs GetFontControlCommand on text without a terminator; the optional pdwResult exposes the
    // raw return value so tests can see the 0 on failure.
    Bytes FontControl(const std::string& text, DWORD* pdwResult = nullptr) {
        PBYTE pCommand = nullptr;
        DWORD n = GetFontControlCommand(&pCommand, text.data(), static_cast<DWORD>(text.size()));
        if (pdwResult) *pdwResult = n;
        Bytes b = pCommand ? Bytes(pCommand, pCommand + n) : Bytes{};
        LocalFree(pCommand);
        return b;
    }
    // Runs GetCommandFromFile with the fixture's state, which is the only place the INI-mapped
    // control font reads its table from.
    Bytes FromFile(const std::string& text, DWORD* pdwResult = nullptr) {
        PBYTE pCommand = nullptr;
        DWORD n = GetCommandFromFile(state.get(), &pCommand, text.data(), static_cast<DWORD>(text.size()));
        if (pdwResult) *pdwResult = n;
        Bytes b = pCommand ? Bytes(pCommand, pCommand + n) : Bytes{};
        LocalFree(pCommand);
        return b;
    }
    // Replaces the whole INI file on each call, always under the [FontControlA] section, so every
    // case sees only its own keys.
    void WriteIni(const std::string& body) {
        WriteWindowsFile(machine->PrintProcessorDir() + u"\\NRPK70.INI", Ascii("[FontControlA]\r\n" + body));
    }
};

// Each case feeds "AB" and checks the command prefix, which depends on the family name, the X
// position and the height, plus the bytes appended to the text.
TEST_F(DevFontTest, PrefixAndAppendedBytesByFamilyName) {
    struct Case {
        const char* name;
        DWORD x;
        int height;  // character height, -1 = no font object
        Bytes command;
        Bytes text;  // "AB" with what was appended
    };
    // X goes into the command as two bytes, low byte first: 0x1234 gives 34 12 and 300 gives 2C
    // 01.
    const Case cases[] = {
        // Korean: w at 6 = '1', h at 8 = '2' -> S = 0*16 + 1 = 01; X 300 = 2C 01; FS . and ESC J 24.
        {"Korean1x2", 300, 24, Hex("1C 26 1D 21 01 1B 24 2C 01"), Hex("41 42 1C 2E 1B 4A 18")},
        // Standard: F = 'B' at 4, w = '2' at 5, 'x' at 6 so h = '1' at 7 -> S = 10; table 16 = 10.
        {"FontB2x1", 5, 24, Hex("1B 74 10 08 4D 00 42 1D 21 10 1B 24 05 00"), Hex("41 42 1B 4A 18")},
        // "Ext" -> table 00; w '1', h '2' -> S = 01.
        {"FontA12Ext", 0x1234, 24, Hex("1B 74 00 08 4D 00 41 1D 21 01 1B 24 34 12"), Hex("41 42 1B 4A 18")},
        // "255" -> table FF; S = 00.
        {"FontA11_255", 0, 24, Hex("1B 74 FF 08 4D 00 41 1D 21 00 1B 24 00 00"), Hex("41 42 1B 4A 18")},
        // Upper-case X also moves the height digit: w '2', h '3' -> S = 12.
        {"FontA2X3", 0, 24, Hex("1B 74 10 08 4D 00 41 1D 21 12 1B 24 00 00"), Hex("41 42 1B 4A 18")},
        // Japanese: w at 8, h at 10 -> S = 11; FS C 1.
        {"Japanese2x2", 1, 24, Hex("1C 26 1C 43 01 1D 21 11 1B 24 01 00"), Hex("41 42 1C 2E 1B 4A 18")},
        // Big5: w at 12 = '2', h at 14 = '1' -> S = 10.
        {"ChineseBIG5_2x1", 1, 24, Hex("1C 26 1D 21 10 1B 24 01 00"), Hex("41 42 1C 2E 1B 4A 18")},
        {"chinese2312_1x1", 1, 24, Hex("1C 26 1D 21 00 1B 24 01 00"), Hex("41 42 1C 2E 1B 4A 18")},
        // Positions past the name read as 0: S = ((0 - 31) * 16 + (0 - 31)) mod 256 = BF.
        {"Korean", 0, 24, Hex("1C 26 1D 21 BF 1B 24 00 00"), Hex("41 42 1C 2E 1B 4A 18")},
        // A height of 300 feeds at most 255 = FF; no font object feeds 0.
        {"FontA11", 0, 300, Hex("1B 74 10 08 4D 00 41 1D 21 00 1B 24 00 00"), Hex("41 42 1B 4A FF")},
        {"FontA11", 0, -1, Hex("1B 74 10 08 4D 00 41 1D 21 00 1B 24 00 00"), Hex("41 42 1B 4A 00")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.name) + " height " + std::to_string(c.height));
        // A height of -1 still builds a font with height 0, but a null font object is passed so
        // the no-font path is the one under test.
        CTestFont font(u"x", FO_TYPE_DEVICE, c.height < 0 ? 0 : c.height);
        Result r = DevFont(c.name, "AB", c.x, c.height < 0 ? nullptr : font.Get());
        EXPECT_EQ(r.dwCommand, c.command.size());
        EXPECT_TRUE(BytesEqual(r.command, c.command));
        EXPECT_TRUE(BytesEqual(r.text, c.text));
    }
    // Only the height-300 case can write this line, since its feed byte is clamped to FF.
    EXPECT_TRUE(LogHas("GetDevFontCommand : FEED COMMANDS ADDED : 1B 4A ff"));
}

// Null text, a null family name and a failed allocation all return 0; the last also shows that a
// failure does not touch the caller's text or length.
TEST_F(DevFontTest, DevFontCommandFailures) {
    PBYTE pCommand = nullptr;
    char szText[16] = "AB";
    DWORD dwLength = 2;
    EXPECT_EQ(GetDevFontCommand(&pCommand, "FontA11", nullptr, &dwLength, 0, nullptr), 0u);
    EXPECT_TRUE(LogHas("GetDevFontCommand : szAnsiText is NULL."));
    EXPECT_EQ(GetDevFontCommand(&pCommand, nullptr, szText, &dwLength, 0, nullptr), 0u);
    EXPECT_TRUE(LogHas("GetDevFontCommand : szFontName is NULL."));
    // The next allocation fails, which is the command buffer here because the two calls above fail
    // before allocating.
    machine->failures.FailAllocation(1);
    EXPECT_EQ(GetDevFontCommand(&pCommand, "FontA11", szText, &dwLength, 0, nullptr), 0u);
    EXPECT_TRUE(LogHas("GetDevFontCommand : Failed to allocate the buffer. (pbyBuffer)"));
    EXPECT_EQ(pCommand, nullptr);
    EXPECT_EQ(dwLength, 2u);  // the text is untouched
    EXPECT_STREQ(szText, "AB");
}

// Checks each table character on its own, then that no other byte produces output, then that one
// string made of all of them yields the concatenation.
TEST_F(DevFontTest, EveryFontControlCharacter) {
    struct Case {
        char ch;
        const char* bytes;
    };
    // The printer commands of the font-control font, character by character.
    const Case cases[] = {
        {'(', "1B 45 00"}, {')', "1B 45 01"}, {'+', "1B 2D 00"}, {'-', "1B 2D 01"},
        {'5', "09"},       {'6', "0A"},       {'7', "0D"},
        {'A', "1B 70 00 19 FF"}, {'B', "1B 70 00 32 FF"}, {'C', "1B 70 00 4B FF"},
        {'D', "1B 70 00 64 FF"}, {'E', "1B 70 00 7D FF"},
        {'a', "1B 70 01 19 FF"}, {'b', "1B 70 01 32 FF"}, {'c', "1B 70 01 4B FF"},
        {'d', "1B 70 01 64 FF"}, {'e', "1B 70 01 7D FF"},
        {'G', "1C 70 01 00"}, {'H', "1C 70 02 00"}, {'I', "1C 70 03 00"}, {'J', "1C 70 04 00"}, {'K', "1C 70 05 00"},
        {'[', "1C 70 01 03"}, {']', "1C 70 02 03"}, {'^', "1C 70 03 03"}, {'_', "1C 70 04 03"}, {'`', "1C 70 05 03"},
        {'P', "0A 1D 56 42 00"}, {'g', "1D 56 01"},
        {'R', "1D 28 4C 06 00 30 25 30 30 01 01"}, {'S', "1D 28 4C 06 00 30 25 30 31 01 01"},
        {'T', "1D 28 4C 06 00 30 25 30 32 01 01"}, {'U', "1D 28 4C 06 00 30 25 30 33 01 01"},
        {'V', "1D 28 4C 06 00 30 25 30 34 01 01"},
        {'i', "1D 28 4C 06 00 30 25 30 30 02 02"}, {'j', "1D 28 4C 06 00 30 25 30 31 02 02"},
        {'k', "1D 28 4C 06 00 30 25 30 32 02 02"}, {'l', "1D 28 4C 06 00 30 25 30 33 02 02"},
        {'m', "1D 28 4C 06 00 30 25 30 34 02 02"},
        {'p', "1D 48 00"}, {'q', "1D 48 01 1D 66 00"}, {'r', "1D 48 02 1D 66 00"},
        {'s', "1D 48 01 1D 66 01"}, {'t', "1D 48 02 1D 66 01"},
        {'u', "1D 42 01"}, {'v', "1D 42 00"}, {'w', "1B 61 00"}, {'x', "1B 61 01"}, {'y', "1B 61 02"},
    };
    // all collects the table characters so the loop below can skip them; expectedAll grows in the
    // same order.
    std::string all;
    Bytes expectedAll;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(1, c.ch));
        EXPECT_TRUE(BytesEqual(FontControl(std::string(1, c.ch)), Hex(c.bytes)));
        all += c.ch;
        expectedAll = Cat({expectedAll, Hex(c.bytes)});
    }
    // Every other character of 0x01..0xFF adds nothing.
    for (int ch = 1; ch < 256; ++ch) {
        // Byte 0 is left out, so the scan covers only 0x01..0xFF.
        if (all.find(static_cast<char>(ch)) != std::string::npos) continue;
        // Preset to a nonzero value, so the check below proves the call wrote 0 and did not just
        // leave it alone.
        DWORD n = 1;
        EXPECT_TRUE(FontControl(std::string(1, static_cast<char>(ch)), &n).empty()) << ch;
        EXPECT_EQ(n, 0u) << ch;
    }
    // One string walks the characters in order.
    EXPECT_TRUE(BytesEqual(FontControl(all), expectedAll));
}

// Characters outside the table are passed over without ending the walk: in "z (z" only the '('
// emits bytes.
TEST_F(DevFontTest, FontControlStringsAndFailures) {
    EXPECT_TRUE(BytesEqual(FontControl("(A)"), Hex("1B 45 00 1B 70 00 19 FF 1B 45 01")));
    EXPECT_TRUE(BytesEqual(FontControl("z (z"), Hex("1B 45 00")));
    // Preset to 1 for the same reason as in the table scan.
    DWORD n = 1;
    // Empty input returns 0 with no buffer and logs the zero length.
    EXPECT_TRUE(FontControl("", &n).empty());
    EXPECT_EQ(n, 0u);
    EXPECT_TRUE(LogHas("GetFontControlCommand : dwAnsiTextLength is Zero."));
    // The single allocation of the output buffer fails, so "(A)" yields nothing at all.
    machine->failures.FailAllocation(1);
    EXPECT_TRUE(FontControl("(A)", &n).empty());
    EXPECT_EQ(n, 0u);
    EXPECT_TRUE(LogHas("GetFontControlCommand : Failed to allocate the buffer. (pbyBuffer)"));
}

// Each case rewrites the INI, then converts one string; values are read as pairs of upper-case hex
// digits keyed by the character's code in hex.
TEST_F(DevFontTest, CommandFileValues) {
    struct Case {
        const char* name;
        std::string ini;
        std::string text;
        Bytes expected;
    };
    const Case cases[] = {
        {"uppercase pairs", "41=1B4501\r\n", "AA", Hex("1B 45 01 1B 45 01")},
        {"a lowercase pair is skipped", "41=1b4501\r\n", "AA", Hex("45 01 45 01")},
        {"odd length adds nothing", "41=1B450\r\n", "A", {}},
        {"empty value adds nothing", "41=\r\n", "A", {}},
        {"pair with another character is skipped", "41=1BG145\r\n", "A", Hex("1B 45")},
        {"lowercase a reads key 61", "41=1B4501\r\n", "a", {}},
        {"key 61", "41=1B4501\r\n61=0A\r\n", "aA", Hex("0A 1B 45 01")},
        {"space and DEL are looked up", "20=09\r\n7f=0D\r\n", " \x7F", Hex("09 0D")},
        {"control characters are not looked up", "1f=09\r\n", "\x1F", {}},
        {"characters above 7F are not looked up", "80=09\r\n", "\x80", {}},
        {"characters without a key add nothing", "41=1B\r\n", "ZAZ", Hex("1B")},
    };
    // The cases share one file path, so WriteIni must run before each conversion to drop the
    // previous case's keys.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WriteIni(c.ini);
        // Starts at 99 so the check below proves the return value matches the collected bytes,
        // including 0.
        DWORD n = 99;
        Bytes got = FromFile(c.text, &n);
        EXPECT_TRUE(BytesEqual(got, c.expected));
        EXPECT_EQ(n, c.expected.size());
    }
}

// Covers a missing file, each rejected argument, and an allocation that fails partway through.
TEST_F(DevFontTest, CommandFileMissingAndFailures) {
    DWORD n = 99;
    // No WriteIni has run in this test, so the INI file does not exist.
    EXPECT_TRUE(FromFile("A", &n).empty());  // no file: every key is empty
    EXPECT_EQ(n, 0u);

    PBYTE pCommand = nullptr;
    EXPECT_EQ(GetCommandFromFile(nullptr, &pCommand, "A", 1), 0u);
    EXPECT_TRUE(LogHas("GetCommandFromFile : pOemPDEV is NULL."));
    EXPECT_EQ(GetCommandFromFile(state.get(), &pCommand, nullptr, 1), 0u);
    EXPECT_TRUE(LogHas("GetCommandFromFile : szAnsiText is NULL."));
    EXPECT_EQ(GetCommandFromFile(state.get(), &pCommand, "A", 0), 0u);
    EXPECT_TRUE(LogHas("GetCommandFromFile : dwAnsiTextLength is Zero."));

    // The second character's growth fails: nothing of the first is kept either.
    WriteIni("41=1B4501\r\n");
    // The first allocation, for the first 'A', succeeds; the second, growing the buffer for the
    // next 'A', fails.
    machine->failures.FailAllocation(2);
    // Even the bytes already built for the first character are dropped: the result is empty and
    // the count is 0.
    EXPECT_TRUE(FromFile("AA", &n).empty());
    EXPECT_EQ(n, 0u);
    EXPECT_TRUE(LogHas("GetCommandFromFile : failed to allocate the buffer. (pbyBuffer)"));
}

}  // namespace
}  // namespace nktext
