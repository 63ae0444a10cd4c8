// Page composition: which image rows go out around the device-font lines, in which order.
//
// The test image is 16 dots wide (2 plane bytes per row) and row y carries its own number as
// dots (high byte first), so every stretch of rows in the output shows which rows it holds.
// Rows beyond the image are encoded like pixel (0, 0), which row 0 leaves white: 00 00.
#include <cstring>

#include "pagecompose.h"
#include "pageprep.h"
#include "rastertest_support.h"
#include "textrecord.h"

namespace {

using nktest::Bytes;
using nktest::BytesEqual;
using nktest::Cat;
using nktest::Hex;
using rastertest::RasterTest;
using rastertest::VectorSink;

void MakeCountingImage(RasterImage& image, DWORD dwHeight)
{
    ASSERT_TRUE(image.Create(16, dwHeight, 1));
    image.SetPaletteColor(1, RGBQUAD{255, 255, 255, 0});
    for (DWORD y = 0; y < dwHeight; ++y) {
        image.GetRowBits(y)[0] = static_cast<BYTE>(~(y >> 8));  // index 0 (black) prints
        image.GetRowBits(y)[1] = static_cast<BYTE>(~(y & 0xFF));
    }
}

// Plain raster of rows start .. start + count - 1 of a counting image of dwImageHeight rows:
// strips of at most 246 rows, each "1B 4A 00 1D 76 30 00 02 00 nn 00" and its rows.
Bytes Stretch(DWORD dwStart, DWORD dwCount, DWORD dwImageHeight)
{
    Bytes out;
    for (DWORD done = 0; done < dwCount;) {
        const DWORD dwRows = std::min<DWORD>(246, dwCount - done);
        out = Cat({out, Hex("1B 4A 00 1D 76 30 00 02 00"), Bytes{BYTE(dwRows), 0x00}});
        for (DWORD r = 0; r < dwRows; ++r) {
            const DWORD y = dwStart + done + r;
            out.push_back(y < dwImageHeight ? BYTE(y >> 8) : 0);
            out.push_back(y < dwImageHeight ? BYTE(y & 0xFF) : 0);
        }
        done += dwRows;
    }
    return out;
}

// A device text record: type, height, Y, block 1 (commands) and block 2.
Bytes Record(BYTE byType, WORD wHeight, WORD wY, const Bytes& block1, const Bytes& block2 = {})
{
    Bytes r(TXTREC_HEADER_SIZE, 0);
    r[TXTREC_OFS_TYPE] = byType;
    r[TXTREC_OFS_HEIGHT] = BYTE(wHeight);
    r[TXTREC_OFS_HEIGHT + 1] = BYTE(wHeight >> 8);
    r[TXTREC_OFS_POSY] = BYTE(wY);
    r[TXTREC_OFS_POSY + 1] = BYTE(wY >> 8);
    r[TXTREC_OFS_BLOCK1_SIZE] = BYTE(block1.size());
    r[TXTREC_OFS_BLOCK2_SIZE] = BYTE(block2.size());
    return Cat({r, block1, block2});
}

class PageComposeTest : public RasterTest {
protected:
    void SetDeviceText(const Bytes& records) { SetBuffer(pdev->pDevTxtBufStart, pdev->dwDevTxtBufSize, records); }
    void SetRects(const Bytes& rects) { SetBuffer(pdev->pImgRectBuf, pdev->dwImgRectBufSize, rects); }
    HRESULT Compose(DWORD dwHeight, FLOAT fRate = 1.0f)
    {
        MakeCountingImage(image, dwHeight);
        return AddImageAndDevFontData(sink, &devobj, image, fRate);
    }
    void ReleasePageBuffersForTest() { ReleasePageBuffers(pdev.get()); }
    static void SetBuffer(PBYTE& pBuffer, DWORD& dwSize, const Bytes& bytes)
    {
        pBuffer = static_cast<PBYTE>(LocalAlloc(LPTR, bytes.size()));
        std::memcpy(pBuffer, bytes.data(), bytes.size());
        dwSize = DWORD(bytes.size());
    }

    RasterImage image;
    VectorSink sink;
};

// A font line "1B 21 00" + "AB" (block 2) goes out as 1B 21 00 41 42 00.
const Bytes LINE_CMD = Hex("1B 21 00");
const Bytes LINE_TEXT = Hex("41 42");
const Bytes LINE_OUT = Hex("1B 21 00 41 42 00");

// ---- without device text ---------------------------------------------------------------------

TEST_F(PageComposeTest, UncutBlankTailIsNotSent)
{
    // 800 rows, the last 200 from blank bands not cut: rows 0 .. 599.
    pdev->bBlankBand = 1;
    pdev->dwBlankHeight = 200;
    EXPECT_EQ(Compose(800), S_OK);
    EXPECT_TRUE(BytesEqual(sink.bytes, Stretch(0, 600, 800)));
    EXPECT_TRUE(HasLogLine("AddImageAndDevFontData : Device Fonts does not exist."));
}

TEST_F(PageComposeTest, LowestTrueTypeLineBelowTheContentExtendsThePage)
{
    // 790 >= 600: the page runs to 790 + 30 = 820; rows 800 .. 819 are beyond the image (white).
    pdev->bBlankBand = 1;
    pdev->dwBlankHeight = 200;
    pdev->dwLastTxt_PosY = 790;
    pdev->dwLastTxt_Height = 30;
    EXPECT_EQ(Compose(800), S_OK);
    EXPECT_TRUE(BytesEqual(sink.bytes, Stretch(0, 820, 800)));
}

TEST_F(PageComposeTest, ExtensionToTheTrueTypeLineLosesTheCropRows)
{
    // 100 rows, line 100 + 20 = 120; top crop 10 and bottom crop 5 rows: 105 rows.
    pdev->dwLastTxt_PosY = 100;
    pdev->dwLastTxt_Height = 20;
    pdev->m_UIInfo.byteValue[23] = 1;
    pdev->m_UIInfo.byteValue[24] = 10;
    pdev->m_UIInfo.byteValue[25] = 1;
    pdev->m_UIInfo.byteValue[26] = 5;
    EXPECT_EQ(Compose(100), S_OK);
    EXPECT_TRUE(BytesEqual(sink.bytes, Stretch(0, 105, 100)));
}

TEST_F(PageComposeTest, RotatedPageIsSentWhole)
{
    pdev->m_UIInfo.byteValue[21] = 2;
    pdev->bBlankBand = 1;
    pdev->dwBlankHeight = 50;
    EXPECT_EQ(Compose(120), S_OK);
    EXPECT_TRUE(BytesEqual(sink.bytes, Stretch(0, 120, 120)));
}

TEST_F(PageComposeTest, BlankTailAtTheReducedSize)
{
    // 0.5: the blank height 201 becomes trunc(100.5 + 0.5) = 101 rows of a 300-row image.
    pdev->bBlankBand = 1;
    pdev->dwBlankHeight = 201;
    EXPECT_EQ(Compose(300, 0.5f), S_OK);
    EXPECT_TRUE(BytesEqual(sink.bytes, Stretch(0, 199, 300)));
}

TEST_F(PageComposeTest, NothingToSendIsAFailure)
{
    pdev->bBlankBand = 1;
    pdev->dwBlankHeight = 500;
    EXPECT_EQ(Compose(300), E_FAIL);
    EXPECT_TRUE(sink.bytes.empty());
}

// ---- device-font lines -----------------------------------------------------------------------

TEST_F(PageComposeTest, LineReplacesTheImageRowsItCovers)
{
    // Line at Y 100, height 24, 400 rows: rows 0 .. 98, the line, rows 124 .. 399.
    SetDeviceText(Record(FTYPE_DEVICE_FONT, 24, 100, LINE_CMD, LINE_TEXT));
    EXPECT_EQ(Compose(400), S_OK);
    EXPECT_TRUE(BytesEqual(sink.bytes, Cat({Stretch(0, 99, 400), LINE_OUT, Stretch(124, 276, 400)})));
    EXPECT_TRUE(HasLogLine("AddImageAndDevFontData : dwDevTxtStart >= pOemPDEV->dwDevTxtBufSize"));
}

TEST_F(PageComposeTest, BarcodeAdvancesNothing)
{
    SetDeviceText(Record(FTYPE_DEVICE_BARCODE, 80, 100, Hex("1D 6B 49 02 41 42")));
    EXPECT_EQ(Compose(400), S_OK);
    EXPECT_TRUE(
        BytesEqual(sink.bytes, Cat({Stretch(0, 99, 400), Hex("1D 6B 49 02 41 42 00"), Stretch(100, 300, 400)})));
    EXPECT_TRUE(HasLogLine("AddImageAndDevFontData : uiFontType : FTYPE_DEVICE_BARCODE"));
}

TEST_F(PageComposeTest, ControlFontsAdvanceOnlyOnUnrotatedPages)
{
    for (const BYTE byType : {FTYPE_DEVICE_FONT_CONTROL, FTYPE_DEVICE_FONT_CONTROL_A}) {
        SCOPED_TRACE(int(byType));
        sink.bytes.clear();
        ReleasePageBuffersForTest();
        SetDeviceText(Record(byType, 24, 10, Hex("1B 70 00 19 FF")));
        pdev->m_UIInfo.byteValue[21] = 0;
        EXPECT_EQ(Compose(100), S_OK);
        EXPECT_TRUE(BytesEqual(sink.bytes, Cat({Stretch(0, 9, 100), Hex("1B 70 00 19 FF 00"), Stretch(34, 66, 100)})));
        sink.bytes.clear();
        pdev->m_UIInfo.byteValue[21] = 1;
        EXPECT_EQ(Compose(100), S_OK);
        EXPECT_TRUE(BytesEqual(sink.bytes, Cat({Stretch(0, 9, 100), Hex("1B 70 00 19 FF 00"), Stretch(10, 90, 100)})));
        pdev->m_UIInfo.byteValue[21] = 0;
    }
}

TEST_F(PageComposeTest, LineAtTheTopSendsNoImageBeforeIt)
{
    SetDeviceText(Record(FTYPE_DEVICE_FONT, 24, 0, LINE_CMD, LINE_TEXT));
    EXPECT_EQ(Compose(100), S_OK);
    EXPECT_TRUE(BytesEqual(sink.bytes, Cat({LINE_OUT, Stretch(24, 76, 100)})));
}

TEST_F(PageComposeTest, LinesAtOrBelowTheLastRowAreNeverPrinted)
{
    // Y 100 printed; Y 400 on a 400-row image ends the scan, and the record after it is lost too.
    SetDeviceText(Cat({Record(FTYPE_DEVICE_FONT, 24, 100, LINE_CMD, LINE_TEXT),
                       Record(FTYPE_DEVICE_FONT, 24, 400, Hex("1B 21 01")), Record(FTYPE_DEVICE_FONT, 24, 450, Hex("1B 21 02"))}));
    EXPECT_EQ(Compose(400), S_OK);
    EXPECT_TRUE(BytesEqual(sink.bytes, Cat({Stretch(0, 99, 400), LINE_OUT, Stretch(124, 276, 400)})));
    // Each line not printed is reported; the printed one is not.
    EXPECT_TRUE(HasLogLine("AddImageAndDevFontData : the device text at row 400 is past the end of the page (400 rows); "
                           "nothing is printed."));
    EXPECT_TRUE(HasLogLine("AddImageAndDevFontData : the device text at row 450 is past the end of the page (400 rows); "
                           "nothing is printed."));
    EXPECT_FALSE(HasLogLine("AddImageAndDevFontData : the device text at row 100 is past the end of the page (400 rows); "
                            "nothing is printed."));
}

TEST_F(PageComposeTest, LineAdvancingToTheLastRowLeavesTheNextLineUnprinted)
{
    // Y 380 with height 24 takes the scan to row 404 of a 400-row image: the line at Y 390 after
    // it (above the last row, but behind the scan) is not printed and is reported.
    SetDeviceText(Cat({Record(FTYPE_DEVICE_FONT, 24, 380, LINE_CMD, LINE_TEXT), Record(FTYPE_DEVICE_FONT, 24, 390, Hex("1B 21 01"))}));
    EXPECT_EQ(Compose(400), S_OK);
    EXPECT_TRUE(BytesEqual(sink.bytes, Cat({Stretch(0, 379, 400), LINE_OUT})));
    EXPECT_TRUE(HasLogLine("AddImageAndDevFontData : the device text at row 390 is past the end of the page (400 rows); "
                           "nothing is printed."));
}

TEST_F(PageComposeTest, LinePositionFollowsTheReduction)
{
    // 0.5: page Y 301 -> trunc(150.5 + 0.5) = 151; height 20 -> 10 rows. 200-row reduced image:
    // rows 0 .. 149, the line, rows 161 .. 199.
    SetDeviceText(Record(FTYPE_DEVICE_FONT, 20, 301, LINE_CMD, LINE_TEXT));
    EXPECT_EQ(Compose(200, 0.5f), S_OK);
    EXPECT_TRUE(BytesEqual(sink.bytes, Cat({Stretch(0, 150, 200), LINE_OUT, Stretch(161, 39, 200)})));
}

TEST_F(PageComposeTest, PictureUnderALineReachesThePaperRowByRowOnce)
{
    // A line at row 100 advancing 24 rows covers rows 100 .. 123 of the 400-row page. A picture
    // of 20 rows (an image rectangle from its top T to T + 20) whose top lies within the advance
    // has the rows from T to the end of the advance sent after the line, h = 100 + 24 - T (the
    // whole advance when T is the line's row); its rows below the advance are the first rows of
    // the final stretch from 124. So the stream is: rows 0 .. 98, the line, rows T .. 123,
    // rows 124 .. 399: each picture row T .. T + 19 appears exactly once.
    struct Case {
        const char* name;
        DWORD dwTop;
        DWORD dwCorrectedRows;  // h
    };
    const Case cases[] = {
        {"picture starts on the line: the whole advance", 100, 24},
        {"picture starts 4 rows lower and ends with the advance", 104, 20},
        {"picture starts 10 rows lower and runs 6 rows past the advance", 110, 14},
        {"picture starts on the last row of the advance", 123, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        sink.bytes.clear();
        ReleasePageBuffersForTest();
        SetDeviceText(Record(FTYPE_DEVICE_FONT, 24, 100, LINE_CMD, LINE_TEXT));
        SetRects(Cat({Hex("00 00 00 00 10 00 05 00"),  // a picture above the line: not used
                      Bytes{0x00, 0x00, BYTE(c.dwTop), 0x00, 0x10, 0x00, BYTE(c.dwTop + 20), 0x00}}));
        EXPECT_EQ(Compose(400), S_OK);
        EXPECT_TRUE(BytesEqual(sink.bytes, Cat({Stretch(0, 99, 400), LINE_OUT, Stretch(c.dwTop, c.dwCorrectedRows, 400),
                                                Stretch(124, 276, 400)})));
        EXPECT_TRUE(HasLogLine("AddImageAndDevFontData : The corrected image height = " +
                               std::to_string(c.dwCorrectedRows)));
    }
}

TEST_F(PageComposeTest, PictureBelowTheAdvanceIsNotTakenByTheLine)
{
    // Top 124 = 100 + 24 lies below the line's advance: nothing is sent under the line, and the
    // picture's rows go out with the final stretch from 124.
    SetDeviceText(Record(FTYPE_DEVICE_FONT, 24, 100, LINE_CMD, LINE_TEXT));
    SetRects(Hex("00 00 7C 00 10 00 90 00"));
    EXPECT_EQ(Compose(400), S_OK);
    EXPECT_TRUE(BytesEqual(sink.bytes, Cat({Stretch(0, 99, 400), LINE_OUT, Stretch(124, 276, 400)})));
    EXPECT_FALSE(HasLogLine("AddImageAndDevFontData : The corrected image height = 0"));
}

TEST_F(PageComposeTest, RestOfThePageStopsAtTheUncutBlankTailOrGoesToTheTrueTypeLine)
{
    // 400 rows, blank tail 300: limit 100. Line at 150 (h 24): rows 0 .. 148, the line; the
    // scan ends at 174 >= 100.
    SetDeviceText(Record(FTYPE_DEVICE_FONT, 24, 150, LINE_CMD, LINE_TEXT));
    pdev->bBlankBand = 1;
    pdev->dwBlankHeight = 300;
    EXPECT_EQ(Compose(400), S_OK);
    EXPECT_TRUE(BytesEqual(sink.bytes, Cat({Stretch(0, 149, 400), LINE_OUT})));
    // A TrueType line at 300 (h 20) lies below: rows 174 .. 319.
    sink.bytes.clear();
    pdev->dwLastTxt_PosY = 300;
    pdev->dwLastTxt_Height = 20;
    EXPECT_EQ(Compose(400), S_OK);
    EXPECT_TRUE(BytesEqual(sink.bytes, Cat({Stretch(0, 149, 400), LINE_OUT, Stretch(174, 146, 400)})));
}

TEST_F(PageComposeTest, NoLinePrintedAndNothingLeftIsAFailure)
{
    SetDeviceText(Record(FTYPE_DEVICE_FONT, 24, 500, LINE_CMD));
    pdev->bBlankBand = 1;
    pdev->dwBlankHeight = 400;
    EXPECT_EQ(Compose(400), E_FAIL);
    EXPECT_TRUE(sink.bytes.empty());
}

// Refuses the n-th append (1 = the first).
class FailingSink : public CPrintDataSink {
public:
    explicit FailingSink(int nFailAt) : m_nFailAt(nFailAt) {}
    BOOL AddPrintDataTobeSent(const BYTE* pBuffer, DWORD dwCount) override
    {
        if (++m_nCalls == m_nFailAt) return FALSE;
        bytes.insert(bytes.end(), pBuffer, pBuffer + dwCount);
        return TRUE;
    }
    DWORD PrintDataSize() const override { return static_cast<DWORD>(bytes.size()); }
    Bytes bytes;

private:
    int m_nFailAt;
    int m_nCalls = 0;
};

TEST_F(PageComposeTest, FailedLineEndsTheLinesAndTheRestIsSentOnce)
{
    // Appends: 1 rows 0 .. 98, 2 the line (refused); the rest starts at row 99, never repeating
    // rows already sent.
    SetDeviceText(Cat({Record(FTYPE_DEVICE_FONT, 24, 100, LINE_CMD, LINE_TEXT), Record(FTYPE_DEVICE_FONT, 24, 200, LINE_CMD)}));
    MakeCountingImage(image, 400);
    FailingSink failing(2);
    EXPECT_EQ(AddImageAndDevFontData(failing, &devobj, image, 1.0f), S_OK);
    EXPECT_TRUE(BytesEqual(failing.bytes, Cat({Stretch(0, 99, 400), Stretch(99, 301, 400)})));
}

}  // namespace
