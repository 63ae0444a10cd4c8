// Text records: writing a record, reading records back (TrueType readers and the sorted device
// text buffer), the half-turn re-positioning, and the font helpers.
#include <cmath>

#include "textrecord.h"
#include "textfixture.h"

namespace nktext {
namespace {

using nktest::BytesEqual;
using nktest::Cat;
using nktest::Hex;

// Tests the text records of the plug-in: AddFontDataToBuf and AddTtfFontInfoToBuf append records
// to the text buffer held in the fixture's state (pTxtBufStart, dwTxtBufSize), and
// ExtractFontInfoFromBuf reads them back one record per call. Each read returns the offset of the
// record's last byte, so the caller continues at that offset plus one, and 0 means the reading
// stopped. TrueType records fill the caller's LOGFONTW and text array, while device records are
// copied into a second buffer (pDevTxtBufStart) kept sorted by Y over successive reads.
// RePositionDevTxt_R180 then mirrors that device buffer, and the last tests cover the font-type,
// search, height and reduction helpers.
class TextRecordTest : public TextTest {};

// ---- writing ---------------------------------------------------------------------------------

TEST_F(TextRecordTest, RecordHeaderCarriesFontAttributesAndPosition) {
    CTestFont font(u"FontA11", FO_TYPE_DEVICE | FO_SIM_ITALIC, 24);
    font.Ifi().usWinWeight = 700;
    font.Ifi().fsSelection = FM_SEL_UNDERSCORE | FM_SEL_STRIKEOUT;
    font.Ifi().jWinCharSet = 129;
    font.Ifi().jWinPitchAndFamily = 0x31;
    CTestString str(u"AB", 300, 1000);
    const Bytes cmd = Hex("1B 40"), text = Ascii("AB");
    // The height comes from the argument, not from the font, and the command block (n1 = 2) and
    // text block (n2 = 2) follow the 21-byte header, 25 bytes in all.
    ASSERT_TRUE(AddFontDataToBuf(&surface, str.Get(), font.Get(), FTYPE_DEVICE_FONT, 24, cmd.data(), 2, text.data(), 2));

    // type 01 | height 24 = 18 00 | width, escapement, orientation 0 | weight 700 = BC 02 |
    // italic 1 (FO_SIM_ITALIC) | underline 1 | strike-out 1 | charset 129 = 81 | pitch 31 |
    // X 300 = 2C 01 | Y 1000 = E8 03 | n1 = 2 | n2 = 2 | 1B 40 | 41 42
    const Bytes first = Hex("01 18 00 00 00 00 BC 02 01 01 01 81 31 2C 01 E8 03 02 00 02 00 1B 40 41 42");
    EXPECT_TRUE(BytesEqual(TextBuffer(), first));
    EXPECT_EQ(state->dwBottomTxtCoordinate, 1024u);  // 1000 + 24

    // A second record is appended right behind the first, without padding; no font object
    // leaves the attributes 0.
    CTestString str2(u"x", 5, 7);
    // Type 03 with height 3 and no text block, so n2 is 0 and the record ends with the command
    // bytes.
    ASSERT_TRUE(AddFontDataToBuf(&surface, str2.Get(), nullptr, FTYPE_DEVICE_FONT_CONTROL, 3, cmd.data(), 2, nullptr, 0));
    EXPECT_TRUE(BytesEqual(TextBuffer(), Cat({first, Hex("03 03 00 00 00 00 00 00 00 00 00 00 00 05 00 07 00 02 00 00 00 1B 40")})));
}

// Only a text end lower on the page, meaning a larger Y plus height, replaces
// dwBottomTxtCoordinate.
TEST_F(TextRecordTest, BottomCoordinateKeepsTheLowestTextEnd) {
    CTestFont font(u"FontA11", FO_TYPE_DEVICE, 30);
    state->dwBottomTxtCoordinate = 900;
    CTestString low(u"a", 0, 1000), high(u"b", 0, 500);
    const Bytes cmd = Hex("0A");
    // 1000 + 30 = 1030 is below the preset 900, so it replaces it.
    ASSERT_TRUE(AddFontDataToBuf(&surface, low.Get(), font.Get(), FTYPE_DEVICE_FONT, 30, cmd.data(), 1, nullptr, 0));
    EXPECT_EQ(state->dwBottomTxtCoordinate, 1030u);
    // The height argument 20, not the font's 30, is what counts: 500 + 20 = 520 is less than 1030.
    ASSERT_TRUE(AddFontDataToBuf(&surface, high.Get(), font.Get(), FTYPE_DEVICE_FONT, 20, cmd.data(), 1, nullptr, 0));
    EXPECT_EQ(state->dwBottomTxtCoordinate, 1030u);  // 500 + 20 is above it
}

// Height, X, Y and the block length each go into a 16-bit field, so only 0 to 65535 is accepted,
// and a refused string adds nothing to the buffer.
TEST_F(TextRecordTest, StringsThatDoNotFitTheSixteenBitFieldsAreNotRecorded) {
    struct Case {
        const char* name;
        int height;
        LONG x, y;
        DWORD n1;
        bool stored;
    };
    const Case cases[] = {
        {"largest values fit", 65535, 65535, 65535, 65535, true},
        {"height 65536", 65536, 0, 0, 1, false},
        {"negative height", -1, 0, 0, 1, false},
        {"X 65536", 10, 65536, 0, 1, false},
        {"negative X", 10, -1, 0, 1, false},
        {"Y 65536", 10, 0, 65536, 1, false},
        {"block of 65536 bytes", 10, 0, 0, 65536, false},
    };
    CTestFont font(u"FontA11", FO_TYPE_DEVICE, 24);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Emptying the buffer before each case makes dwTxtBufSize show this case's record alone.
        LocalFree(state->pTxtBufStart);
        state->pTxtBufStart = nullptr;
        state->dwTxtBufSize = 0;
        CTestString str(u"a", c.x, c.y);
        // A command block of n1 bytes, so the 65536-byte case overflows the length field.
        Bytes block(c.n1, 0x41);
        EXPECT_EQ(AddFontDataToBuf(&surface, str.Get(), font.Get(), FTYPE_DEVICE_FONT, c.height, block.data(), c.n1,
                                   nullptr, 0),
                  c.stored ? TRUE : FALSE);
        // A stored record is the 21-byte header plus n1, since no text block is given.
        EXPECT_EQ(state->dwTxtBufSize, c.stored ? 21u + c.n1 : 0u);
    }
    // The log is searched once after all cases, so this only shows that some refused case wrote
    // the line.
    EXPECT_TRUE(LogHas("AddFontDataToBuf : the string does not fit a text record and is not recorded."));
}

TEST_F(TextRecordTest, FailedAllocationLeavesTheBufferAsItWas) {
    CTestFont font(u"FontA11", FO_TYPE_DEVICE, 24);
    CTestString str(u"a", 1, 2);
    const Bytes cmd = Hex("0A");
    ASSERT_TRUE(AddFontDataToBuf(&surface, str.Get(), font.Get(), FTYPE_DEVICE_FONT, 24, cmd.data(), 1, nullptr, 0));
    const Bytes before = TextBuffer();
    const PBYTE pBefore = state->pTxtBufStart;
    // The next allocation the simulated machine makes is set to fail, which is the buffer's growth
    // for the second record.
    machine->failures.FailAllocation(1);
    EXPECT_FALSE(AddFontDataToBuf(&surface, str.Get(), font.Get(), FTYPE_DEVICE_FONT, 24, cmd.data(), 1, nullptr, 0));
    // The old block stays in place and keeps its bytes when the larger one cannot be had.
    EXPECT_EQ(state->pTxtBufStart, pBefore);
    EXPECT_TRUE(BytesEqual(TextBuffer(), before));
    EXPECT_TRUE(LogHas("AddFontDataToBuf : LocalAlloc failed with (8)"));  // ERROR_NOT_ENOUGH_MEMORY
}

TEST_F(TextRecordTest, TrueTypeStringIsStoredAsUtf16) {
    CTestFont font(u"Arial", FO_TYPE_TRUETYPE | FO_SIM_ITALIC, 24);
    font.Ifi().usWinWeight = 700;
    CTestString str(u"Hi", 10, 40);
    // The family name of the font goes into block 1 and the string's text into block 2, each as
    // UTF-16LE with one zero byte after it.
    ASSERT_TRUE(AddTtfFontInfoToBuf(&surface, str.Get(), font.Get()));
    // 05 | height 24 | 0 0 0 | 700 | italic 1 | 0 0 0 0 | X 10 | Y 40 | n1 = 2*5+1 = 11 | n2 = 2*2+1 = 5
    // block 1 "Arial" in UTF-16LE + 00; block 2 "Hi" in UTF-16LE + 00
    EXPECT_TRUE(BytesEqual(TextBuffer(), Hex("05 18 00 00 00 00 BC 02 01 00 00 00 00 0A 00 28 00 0B 00 05 00"
                                             "41 00 72 00 69 00 61 00 6C 00 00"
                                             "48 00 69 00 00")));
    CTestString noText(u"", 0, 0);
    // A string with no text is refused with FALSE, since there is nothing to store in block 2.
    noText.Get()->pwszOrg = nullptr;
    EXPECT_FALSE(AddTtfFontInfoToBuf(&surface, noText.Get(), font.Get()));
}

// ---- reading ---------------------------------------------------------------------------------

TEST_F(TextRecordTest, TrueTypeRecordReadsBackIntoTheLogicalFont) {
    CTestFont font(u"Arial", FO_TYPE_TRUETYPE | FO_SIM_ITALIC, 24);
    font.Ifi().usWinWeight = 700;
    font.Ifi().fsSelection = FM_SEL_UNDERSCORE;
    font.Ifi().jWinCharSet = 0xA1;
    font.Ifi().jWinPitchAndFamily = 0x22;
    CTestString str(u"Hi", 10, 40);
    ASSERT_TRUE(AddTtfFontInfoToBuf(&surface, str.Get(), font.Get()));

    LOGFONTW lf{};
    // These fields are not in the record; setting them first shows that the read leaves them
    // alone.
    lf.lfOutPrecision = 3;
    lf.lfClipPrecision = 2;
    lf.lfQuality = 5;
    WCHAR szText[TXTREC_TEXT_BUF_CHARS] = {};
    DWORD x = 0, y = 0;
    // The record is 21 + 11 + 5 = 37 bytes: its last byte lies at 36.
    EXPECT_EQ(ExtractFontInfoFromBuf(state.get(), 0, &lf, &x, &y, szText, TXTREC_TEXT_BUF_CHARS), 36u);
    // The stored height 24 comes back negative, the LOGFONT form for a character height.
    EXPECT_EQ(lf.lfHeight, -24);
    EXPECT_EQ(lf.lfWidth, 0);
    EXPECT_EQ(lf.lfWeight, 700);
    EXPECT_EQ(lf.lfItalic, 1);
    EXPECT_EQ(lf.lfUnderline, 1);
    EXPECT_EQ(lf.lfStrikeOut, 0);
    EXPECT_EQ(lf.lfCharSet, 0xA1);
    EXPECT_EQ(lf.lfPitchAndFamily, 0x22);
    EXPECT_EQ(lf.lfOutPrecision, 3);  // the caller's values stay
    EXPECT_EQ(lf.lfClipPrecision, 2);
    EXPECT_EQ(lf.lfQuality, 5);
    EXPECT_EQ(std::u16string(lf.lfFaceName), u"Arial");
    EXPECT_EQ(std::u16string(szText), u"Hi");
    EXPECT_EQ(x, 10u);
    EXPECT_EQ(y, 40u);
    // The TrueType record's Y and height become the last TrueType line seen.
    EXPECT_EQ(state->dwLastTxt_PosY, 40u);
    EXPECT_EQ(state->dwLastTxt_Height, 24u);
    EXPECT_EQ(state->dwDevTxtBufSize, 0u);  // TrueType records do not reach the device text buffer
}

// Reading the three records keeps the greatest Y among TrueType records with its own height, so Y
// 100 and height 20 stay after Y 80 is read.
TEST_F(TextRecordTest, LowestTrueTypeLineIsKept) {
    // TrueType at Y 100 (height 20), a device record at Y 50, TrueType at Y 80 (height 30).
    const Bytes face = Cat({Utf16Le(u"A"), Hex("00")}), text = Cat({Utf16Le(u"t"), Hex("00")});
    // MakeRecord takes type, height, X, Y, block 1 and block 2; types 5 and 1 here are TrueType
    // and device records.
    SetTextBuffer(Cat({MakeRecord(5, 20, 0, 100, face, text), MakeRecord(1, 40, 0, 50, Hex("1B"), Hex("41")),
                       MakeRecord(5, 30, 0, 80, face, text)}));
    DWORD pos = 0, last = 0;
    int nRecords = 0;
    while (pos < state->dwTxtBufSize) {
        LOGFONTW lf{};
        WCHAR sz[TXTREC_TEXT_BUF_CHARS] = {};
        DWORD x = 0, y = 0;
        last = ExtractFontInfoFromBuf(state.get(), pos, &lf, &x, &y, sz, TXTREC_TEXT_BUF_CHARS);
        // A 0 return ends the walk, just as a reader of the whole buffer must do.
        if (last == 0) break;
        pos = last + 1;
        ++nRecords;
    }
    EXPECT_EQ(nRecords, 3);
    EXPECT_EQ(state->dwLastTxt_PosY, 100u);
    EXPECT_EQ(state->dwLastTxt_Height, 20u);
    // Only the device record is copied into the device buffer.
    EXPECT_TRUE(BytesEqual(DevTextBuffer(), MakeRecord(1, 40, 0, 50, Hex("1B"), Hex("41"))));
}

// Each device record read is placed into the device buffer by Y, and an equal Y goes behind the
// records already there.
TEST_F(TextRecordTest, DeviceRecordsAreSortedByYInReadingOrder) {
    // Records read in the Y order 50 ("a"), 20 ("b"), 50 ("c"), 10 ("d").
    const Bytes a = MakeRecord(1, 24, 1, 50, Hex("1B"), Ascii("a"));
    const Bytes b = MakeRecord(2, 50, 2, 20, Hex("1D 6B"), Ascii("b"));
    const Bytes c = MakeRecord(3, 24, 3, 50, Hex("0A"), {});
    const Bytes d = MakeRecord(4, 24, 4, 10, Hex("1B 45 01"), {});
    SetTextBuffer(Cat({a, b, c, d}));
    const DWORD expectedLast[] = {
        static_cast<DWORD>(a.size() - 1),
        static_cast<DWORD>(a.size() + b.size() - 1),
        static_cast<DWORD>(a.size() + b.size() + c.size() - 1),
        static_cast<DWORD>(a.size() + b.size() + c.size() + d.size() - 1),
    };
    DWORD pos = 0;
    for (DWORD expected : expectedLast) {
        LOGFONTW lf{};
        WCHAR sz[16] = {};
        DWORD x = 0, y = 0;
        // The return is still the position in the source buffer; the sorting changes only the
        // device buffer.
        DWORD last = ExtractFontInfoFromBuf(state.get(), pos, &lf, &x, &y, sz, 16);
        ASSERT_EQ(last, expected);
        pos = last + 1;
    }
    // 10, 20, 50 (first read), 50 (second read)
    EXPECT_TRUE(BytesEqual(DevTextBuffer(), Cat({d, b, a, c})));
}

// When the device buffer cannot grow for the second record, the read returns 0 and the device
// buffer keeps only what it held before.
TEST_F(TextRecordTest, DeviceBufferAllocationFailureEndsTheReading) {
    const Bytes a = MakeRecord(1, 24, 0, 50, Hex("1B"), Ascii("a"));
    const Bytes b = MakeRecord(1, 24, 0, 20, Hex("1B"), Ascii("b"));
    SetTextBuffer(Cat({a, b}));
    LOGFONTW lf{};
    WCHAR sz[16] = {};
    DWORD x = 0, y = 0;
    ASSERT_EQ(ExtractFontInfoFromBuf(state.get(), 0, &lf, &x, &y, sz, 16), a.size() - 1);
    machine->failures.FailAllocation(1);
    // a.size() is the offset of the second record, one past the first record's last byte.
    EXPECT_EQ(ExtractFontInfoFromBuf(state.get(), static_cast<DWORD>(a.size()), &lf, &x, &y, sz, 16), 0u);
    EXPECT_TRUE(BytesEqual(DevTextBuffer(), a));
    EXPECT_TRUE(LogHas("ExtractDevFontsInfo : LocalAlloc failed with (8)"));
}

TEST_F(TextRecordTest, UnknownOrDamagedRecordsStopTheReading) {
    struct Case {
        const char* name;
        Bytes buffer;
        const char* log;
    };
    // Types 0, 9 and 0x1A are not known and are logged in hexadecimal; the last two cases are
    // records whose header or blocks run past dwTxtBufSize.
    const Case cases[] = {
        {"type 0", MakeRecord(0, 1, 0, 0, Hex("00"), {}), "ExtractFontInfoFromBuf : FTYPE_UNKNOWN. (0)"},
        {"type 9", MakeRecord(9, 1, 0, 0, Hex("00"), {}), "ExtractFontInfoFromBuf : FTYPE_UNKNOWN. (9)"},
        {"type 1A", MakeRecord(0x1A, 1, 0, 0, Hex("00"), {}), "ExtractFontInfoFromBuf : FTYPE_UNKNOWN. (1a)"},
        // n1 = 100 but only 1 byte follows the header.
        {"block past the end", Hex("01 18 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 64 00 00 00 1B"),
         "ExtractFontInfoFromBuf : no whole record at 0. (dwTxtBufSize = 22)"},
        {"partial header", Hex("01 18 00"), "ExtractFontInfoFromBuf : no whole record at 0. (dwTxtBufSize = 3)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SetTextBuffer(c.buffer);
        LOGFONTW lf{};
        WCHAR sz[16] = {};
        DWORD x = 0, y = 0;
        EXPECT_EQ(ExtractFontInfoFromBuf(state.get(), 0, &lf, &x, &y, sz, 16), 0u);
        // Nothing reaches the device buffer from a record that stopped the reading.
        EXPECT_EQ(state->dwDevTxtBufSize, 0u);
        EXPECT_TRUE(LogHas(c.log));
    }
}

// lfFaceName holds 32 WCHARs, so 31 characters and the terminating zero are kept of the 40 stored.
TEST_F(TextRecordTest, LongFamilyNameIsCutToThirtyOneCharacters) {
    const std::u16string name = u"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmn";  // 40 characters
    CTestFont font(name, FO_TYPE_TRUETYPE, 12);
    CTestString str(u"x", 0, 0);
    ASSERT_TRUE(AddTtfFontInfoToBuf(&surface, str.Get(), font.Get()));
    LOGFONTW lf{};
    WCHAR sz[16] = {};
    DWORD x = 0, y = 0;
    ASSERT_NE(ExtractFontInfoFromBuf(state.get(), 0, &lf, &x, &y, sz, 16), 0u);
    EXPECT_EQ(std::u16string(lf.lfFaceName), name.substr(0, 31));
}

TEST_F(TextRecordTest, TrueTypeTextLongerThanTheCallersBufferIsCut) {
    const std::u16string text = u"0123456789ABCDEFGHIJ";  // 20 characters
    CTestFont font(u"Arial", FO_TYPE_TRUETYPE, 12);
    CTestString str(text, 0, 0);
    ASSERT_TRUE(AddTtfFontInfoToBuf(&surface, str.Get(), font.Get()));
    WCHAR sz[12];
    // The 0xAAAA fill marks elements the read must not touch, so any write beyond the declared
    // size shows.
    std::fill(std::begin(sz), std::end(sz), static_cast<WCHAR>(0xAAAA));
    LOGFONTW lf{};
    DWORD x = 0, y = 0;
    // The caller declares 8 characters: 7 of the text and the terminating zero; the rest of
    // its array is never written.
    ASSERT_NE(ExtractFontInfoFromBuf(state.get(), 0, &lf, &x, &y, sz, 8), 0u);
    EXPECT_EQ(std::u16string(sz), u"0123456");
    for (int i = 8; i < 12; ++i) EXPECT_EQ(sz[i], 0xAAAA) << i;
    EXPECT_TRUE(LogHas("ExtractTTFInfo : text of 20 characters cut to 7."));
}

// ---- half turn -------------------------------------------------------------------------------

TEST_F(TextRecordTest, HalfTurnMirrorsYAndReversesTheOrder) {
    // Device records at Y 10, 20, 500 of different sizes; page height 1000.
    const Bytes buffer = Cat({MakeRecord(1, 24, 11, 10, Hex("1B"), Ascii("a")),
                              MakeRecord(2, 50, 22, 20, Hex("1D 6B"), Ascii("bb")),
                              MakeRecord(3, 24, 33, 500, Hex("0A 0A 0A"), Ascii("ccc"))});
    // The buffer is installed directly as the device buffer, allocated with LocalAlloc like the
    // code's own buffers, because RePositionDevTxt_R180 is given its address.
    state->pDevTxtBufStart = static_cast<PBYTE>(LocalAlloc(LPTR, buffer.size()));
    std::copy(buffer.begin(), buffer.end(), state->pDevTxtBufStart);
    state->dwDevTxtBufSize = static_cast<DWORD>(buffer.size());

    // Each new Y is the page height minus the old Y: 1000 - 500 = 500, 1000 - 20 = 980, 1000 - 10
    // = 990.
    RePositionDevTxt_R180(&state->pDevTxtBufStart, state->dwDevTxtBufSize, 1000);
    // Y 500 -> 500, 20 -> 980, 10 -> 990, in that order; X and blocks unchanged.
    EXPECT_TRUE(BytesEqual(DevTextBuffer(), Cat({MakeRecord(3, 24, 33, 500, Hex("0A 0A 0A"), Ascii("ccc")),
                                                 MakeRecord(2, 50, 22, 980, Hex("1D 6B"), Ascii("bb")),
                                                 MakeRecord(1, 24, 11, 990, Hex("1B"), Ascii("a"))})));

    // Positions below the page height wrap in 16 bits; the order turns back.
    RePositionDevTxt_R180(&state->pDevTxtBufStart, state->dwDevTxtBufSize, 5);
    std::vector<Record> records = DevTextRecords();
    ASSERT_EQ(records.size(), 3u);
    EXPECT_EQ(records[0].y, 64551);  // 5 - 990 + 65536, the record that was last
    EXPECT_EQ(records[1].y, 64561);  // 5 - 980 + 65536
    EXPECT_EQ(records[2].y, 65041);  // 5 - 500 + 65536
    // The first record is now the one with X 11, the record that was last before the second half
    // turn.
    EXPECT_EQ(records[0].x, 11);
}

TEST_F(TextRecordTest, HalfTurnAllocationFailureLeavesTheBuffer) {
    const Bytes buffer = Cat({MakeRecord(1, 24, 0, 10, Hex("1B"), Ascii("a")), MakeRecord(1, 24, 0, 20, Hex("1B"), Ascii("b"))});
    state->pDevTxtBufStart = static_cast<PBYTE>(LocalAlloc(LPTR, buffer.size()));
    std::copy(buffer.begin(), buffer.end(), state->pDevTxtBufStart);
    state->dwDevTxtBufSize = static_cast<DWORD>(buffer.size());
    // The allocation of the half turn's new buffer fails.
    machine->failures.FailAllocation(1);
    RePositionDevTxt_R180(&state->pDevTxtBufStart, state->dwDevTxtBufSize, 1000);
    // The buffer keeps its old order and positions when the new one cannot be allocated.
    EXPECT_TRUE(BytesEqual(DevTextBuffer(), buffer));
    EXPECT_TRUE(LogHas("RePositionDevTxt_R180 : LocalAlloc failed with (8)"));
}

// ---- helpers ---------------------------------------------------------------------------------

TEST(TextRecordHelpers, DeviceFontTypeByName) {
    struct Case {
        const char* name;
        BYTE expected;
    };
    const Case cases[] = {
        {"FontControl", FTYPE_DEVICE_FONT_CONTROL},
        {"Control", FTYPE_DEVICE_FONT_CONTROL},
        {"FontControlA", FTYPE_DEVICE_FONT_CONTROL_A},
        {"fontcontrol", FTYPE_DEVICE_FONT},   // not exact, but contains "FontC" ignoring case
        {"FontControlB", FTYPE_DEVICE_FONT},  // contains "FontC"
        {"control", FTYPE_DEVICE_BARCODE},    // case counts for the control names
        {"FontA11", FTYPE_DEVICE_FONT},
        {"xfontbx", FTYPE_DEVICE_FONT},
        {"Korean1x2", FTYPE_DEVICE_FONT},
        {"CHINESE2312_1x1", FTYPE_DEVICE_FONT},
        {"myJapanese", FTYPE_DEVICE_FONT},
        {"Code39", FTYPE_DEVICE_BARCODE},
        {"", FTYPE_DEVICE_BARCODE},
        {nullptr, FTYPE_DEVICE_BARCODE},
    };
    // These helper tests do not use the fixture, so they set up their own simulated machine.
    nk::sim::ScopedMachine machine;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name ? c.name : "(null)");
        // Exact names "FontControl", "Control" and "FontControlA" give the control types, other
        // names the cases match give device fonts, and the rest, an empty name and a null pointer
        // among them, give the barcode type.
        EXPECT_EQ(GetDeviceFontType(c.name), c.expected);
    }
}

// StrStrNoCase returns a pointer to the first match ignoring case, or null.
TEST(TextRecordHelpers, CaseInsensitiveSearch) {
    struct Case {
        const char* text;
        const char* pattern;
        int expected;  // offset, -1 = no match
    };
    const Case cases[] = {
        {"Korean1x2", "korean", 0}, {"xxFONTA", "fonta", 2}, {"abcabd", "ABD", 3},  // restart after a partial match
        {"aab", "ab", 1},           {"abc", "abcd", -1},     {"", "a", -1},
        {"a", "", -1},              {"ab", "b", 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.text) + " / " + c.pattern);
        const char* p = StrStrNoCase(c.text, c.pattern);
        EXPECT_EQ(p ? static_cast<int>(p - c.text) : -1, c.expected);
    }
    // A null text gives null rather than failing.
    EXPECT_EQ(StrStrNoCase(nullptr, "a"), nullptr);
}

// The height is units per em times the length of the transform's (eM21, eM22) column, rounded to
// the nearest whole number.
TEST_F(TextRecordTest, FontHeightFromTheTransform) {
    struct Case {
        const char* name;
        SHORT units;
        FLOAT eM21, eM22;
        int expected;
    };
    const Case cases[] = {
        {"2048 x 0.01171875 = 24 exactly", 2048, 0.0f, 0.01171875f, 24},
        {"1000 x sqrt(0.018^2 + 0.024^2) = 30", 1000, 0.018f, 0.024f, 30},
        {"negative scale counts by its size", 1000, 0.0f, -0.024f, 24},
        {"100 x 0.245 = 24.5 rounds to 25", 100, 0.0f, 0.245f, 25},
        {"100 x 0.244 = 24.4 rounds to 24", 100, 0.0f, 0.244f, 24},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Height 0 is passed so that only the units and the transform set in the case decide the
        // result.
        CTestFont font(u"Arial", FO_TYPE_TRUETYPE, 0);
        font.Ifi().fwdUnitsPerEm = c.units;
        font.Xform().eM21 = c.eM21;
        font.Xform().eM22 = c.eM22;
        EXPECT_EQ(GetFontHeight(font.Get()), c.expected);
    }
    // A null font object gives -1 and writes a log line.
    EXPECT_EQ(GetFontHeight(nullptr), -1);
    EXPECT_TRUE(LogHas("GetFontHeight : pfo is NULL."));
}

// Byte 38 set to 1 turns reduction on and byte 40 chooses it: 1, 2 and 3 give 0.75, 0.5 and 0.25,
// 4 takes byte 41 as a percentage, anything else gives 1.0.
TEST_F(TextRecordTest, ReduceRateAndItsClampsWrittenBack) {
    struct Case {
        const char* name;
        BYTE by38, by40, by41, byMin;
        FLOAT expected;
        // For choice 4 byte 41 is clamped to byMin..100 and the clamped value written back, so 5
        // with byMin 25 becomes 25 and gives 0.25.
        BYTE by41After;
    };
    const Case cases[] = {
        {"reduction off", 0, 2, 5, 10, 1.0f, 5},
        {"reduction byte 2 counts as off", 2, 2, 5, 10, 1.0f, 5},
        {"75 %", 1, 1, 0, 10, 0.75f, 0},
        {"50 %", 1, 2, 0, 10, 0.5f, 0},
        {"25 %", 1, 3, 0, 10, 0.25f, 0},
        {"custom 50", 1, 4, 50, 10, 0.5f, 50},
        {"custom 5 raised to 10 by the text hook", 1, 4, 5, 10, 0.1f, 10},
        {"custom 5 raised to 25 by the device-font recorder", 1, 4, 5, 25, 0.25f, 25},
        {"custom 200 lowered to 100", 1, 4, 200, 10, 1.0f, 100},
        {"other choice", 1, 5, 5, 10, 1.0f, 5},
        {"choice 0", 1, 0, 5, 10, 1.0f, 5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        byteValue[38] = c.by38;
        byteValue[40] = c.by40;
        byteValue[41] = c.by41;
        // byte 41 / 100 formed in double precision, then kept as a float.
        EXPECT_EQ(GetReduceRate(state.get(), c.byMin), c.expected);
        // Byte 41 changes only when choice 4 clamps it; every other case leaves it as it was.
        EXPECT_EQ(byteValue[41], c.by41After);
    }
}

}  // namespace
}  // namespace nktext
