// Recording a printer-font string: the dispatch by font kind, the ANSI text in the machine's
// code page, the TrueType fallback of reduced, rotated and previewed pages.
#include "textrecord.h"
#include "textfixture.h"

namespace nktext {
namespace {

using nktest::BytesEqual;
using nktest::Cat;
using nktest::Hex;

class TextCaptureTest : public TextTest {
protected:
    // Records one string and answers the records stored for it.
    std::vector<Record> Capture(const std::u16string& family, const std::u16string& text, LONG x = 300, LONG y = 40,
                                int nHeight = 24) {
        CTestFont font(family, FO_TYPE_DEVICE, nHeight);
        CTestString str(text, x, y);
        AddDevFontInfoToBuf(&surface, str.Get(), font.Get());
        return TextRecords();
    }
};

TEST_F(TextCaptureTest, PrinterFontsInEachCodePage) {
    struct Case {
        const char* name;
        UINT codePage;
        std::u16string family;
        std::u16string text;
        Bytes command;  // block 1
        Bytes text2;    // block 2
    };
    const Case cases[] = {
        // Standard font A, 1x1 (S = 00), code table 16, X 300 = 2C 01; "AB", ESC J 24.
        {"FontA11 under 1252", 1252, u"FontA11", u"AB", Hex("1B 74 10 08 4D 00 41 1D 21 00 1B 24 2C 01"),
         Hex("41 42 1B 4A 18")},
        // Korean 1x2: S = 01. U+AC00 U+B098 in code page 949 are B0 A1 B3 AA.
        {"Korean under 949", 949, u"Korean1x2", u"\uAC00\uB098", Hex("1C 26 1D 21 01 1B 24 2C 01"),
         Hex("B0 A1 B3 AA 1C 2E 1B 4A 18")},
        // Chinese GB2312, width '2' at 12, height '2' at 14: S = 11. U+4E2D U+6587 in 936: D6 D0 CE C4.
        {"Chinese GB2312 under 936", 936, u"Chinese2312_2x2", u"\u4E2D\u6587", Hex("1C 26 1D 21 11 1B 24 2C 01"),
         Hex("D6 D0 CE C4 1C 2E 1B 4A 18")},
        // Big5: the same characters in 950 are A4 A4 A4 E5; 2x1: S = 10.
        {"Chinese Big5 under 950", 950, u"ChineseBIG5_2x1", u"\u4E2D\u6587", Hex("1C 26 1D 21 10 1B 24 2C 01"),
         Hex("A4 A4 A4 E5 1C 2E 1B 4A 18")},
        // Japanese 2x2: FS C 1 after FS &. U+65E5 U+672C in 932: 93 FA 96 7B.
        {"Japanese under 932", 932, u"Japanese2x2", u"\u65E5\u672C", Hex("1C 26 1C 43 01 1D 21 11 1B 24 2C 01"),
         Hex("93 FA 96 7B 1C 2E 1B 4A 18")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LocalFree(state->pTxtBufStart);
        state->pTxtBufStart = nullptr;
        state->dwTxtBufSize = 0;
        machine->ansiCodePage = c.codePage;
        std::vector<Record> records = Capture(c.family, c.text);
        ASSERT_EQ(records.size(), 1u);
        EXPECT_EQ(records[0].type, FTYPE_DEVICE_FONT);
        EXPECT_EQ(records[0].height, 24);
        EXPECT_EQ(records[0].x, 300);
        EXPECT_EQ(records[0].y, 40);
        EXPECT_TRUE(BytesEqual(records[0].block1, c.command));
        EXPECT_TRUE(BytesEqual(records[0].block2, c.text2));
    }
}

TEST_F(TextCaptureTest, BarcodeRecordCarriesTheBarHeight) {
    std::vector<Record> records = Capture(u"Code39", u"12345", 10, 70, 24);
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].type, FTYPE_DEVICE_BARCODE);
    EXPECT_EQ(records[0].height, 50);  // bar height 32 hex, not the character height
    EXPECT_TRUE(BytesEqual(records[0].block1, Hex("1D 77 02 1D 68 32 00 00 00 00 00 00 1B 24 0A 00")));
    EXPECT_TRUE(BytesEqual(records[0].block2, Hex("1D 6B 45 05 31 32 33 34 35")));
}

TEST_F(TextCaptureTest, BarcodesFollowTheReductionOnlyWhenAsked) {
    byteValue[38] = 1;
    byteValue[40] = 2;  // 50 %
    // Without byte 39 the barcode keeps its size: w 2, h 50, X 101.
    std::vector<Record> records = Capture(u"Code39", u"1", 101, 0);
    ASSERT_EQ(records.size(), 1u);
    EXPECT_TRUE(BytesEqual(records[0].block1, Hex("1D 77 02 1D 68 32 00 00 00 00 00 00 1B 24 65 00")));
    // With byte 39: w 1 raised to 2, h 25 = 19, X trunc(50.5 + 0.5) = 51 = 33.
    byteValue[39] = 1;
    records = Capture(u"Code39", u"1", 101, 0);
    ASSERT_EQ(records.size(), 2u);
    EXPECT_TRUE(BytesEqual(records[1].block1, Hex("1D 77 02 1D 68 19 00 00 00 00 00 00 1B 24 33 00")));
    EXPECT_EQ(records[1].height, 25);
}

TEST_F(TextCaptureTest, ControlFontsStoreCommandsOnly) {
    std::vector<Record> records = Capture(u"FontControl", u"(A)");
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].type, FTYPE_DEVICE_FONT_CONTROL);
    EXPECT_TRUE(BytesEqual(records[0].block1, Hex("1B 45 00 1B 70 00 19 FF 1B 45 01")));
    EXPECT_TRUE(records[0].block2.empty());

    WriteWindowsFile(machine->PrintProcessorDir() + u"\\NRPK70.INI",
                     Ascii("[FontControlA]\r\n41=1B4501\r\n"));
    records = Capture(u"FontControlA", u"AA");
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[1].type, FTYPE_DEVICE_FONT_CONTROL_A);
    EXPECT_TRUE(BytesEqual(records[1].block1, Hex("1B 45 01 1B 45 01")));
    EXPECT_TRUE(records[1].block2.empty());
}

TEST_F(TextCaptureTest, StringsWithoutCommandsAreDropped) {
    struct Case {
        const char* name;
        std::u16string family;
        std::u16string text;
    };
    const Case cases[] = {
        {"font-control text without table characters", u"FontControl", u"zz  "},
        {"barcode name not in the table", u"Code 128", u"123"},
        {"barcode name with a suffix", u"Code128X", u"123"},
        {"INI-mapped control font without a file", u"FontControlA", u"A"},
        {"empty string", u"FontA11", u""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CTestFont font(c.family, FO_TYPE_DEVICE, 24);
        CTestString str(c.text, 0, 0);
        EXPECT_FALSE(AddDevFontInfoToBuf(&surface, str.Get(), font.Get()));
        EXPECT_EQ(state->dwTxtBufSize, 0u);
    }
}

TEST_F(TextCaptureTest, RotatedOrPreviewedPrinterFontBecomesTrueTypeText) {
    struct Case {
        const char* name;
        BYTE index;
        BYTE value;
    };
    const Case cases[] = {{"rotation 2", 21, 2}, {"rotation 1", 21, 1}, {"preview", 29, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LocalFree(state->pTxtBufStart);
        state->pTxtBufStart = nullptr;
        state->dwTxtBufSize = 0;
        byteValue[21] = 0;
        byteValue[29] = 0;
        byteValue[c.index] = c.value;
        std::vector<Record> records = Capture(u"FontB", u"Hi", 7, 9, 24);
        ASSERT_EQ(records.size(), 1u);
        EXPECT_EQ(records[0].type, FTYPE_TRUETYPE);
        EXPECT_EQ(records[0].height, 24);
        // Family "FontB" + one zero byte; the string + two zero bytes.
        EXPECT_TRUE(BytesEqual(records[0].block1, Cat({Utf16Le(u"FontB"), Hex("00")})));
        EXPECT_TRUE(BytesEqual(records[0].block2, Cat({Utf16Le(u"Hi"), Hex("00 00")})));
    }
}

TEST_F(TextCaptureTest, PreviewAppendsThePictureToBarcodeRecords) {
    byteValue[29] = 1;
    WriteWindowsFile(u"C:\\Windows\\NRP-K70\\PreviewBin\\1D_CODE.bin", Hex("AA BB CC"));
    std::vector<Record> records = Capture(u"Code39", u"12", 0, 0);
    ASSERT_EQ(records.size(), 1u);
    // Framed data, then 00 00 00 1B 40, 3 + 14 = 17 = 11 00, "VORTELA", the file.
    EXPECT_TRUE(BytesEqual(records[0].block2,
                           Hex("1D 6B 45 02 31 32 00 00 00 1B 40 11 00 56 4F 52 54 45 4C 41 AA BB CC")));
}

TEST_F(TextCaptureTest, AllocationFailureOfTheAnsiTextDropsTheString) {
    CTestFont font(u"FontA11", FO_TYPE_DEVICE, 24);
    CTestString str(u"AB", 0, 0);
    machine->failures.FailAllocation(1);
    EXPECT_FALSE(AddDevFontInfoToBuf(&surface, str.Get(), font.Get()));
    EXPECT_EQ(state->dwTxtBufSize, 0u);
    EXPECT_TRUE(LogHas("AddDevFontInfoToBuf : failed to allocate the buffer. (szAnsiTextData)"));
}

}  // namespace
}  // namespace nktext
