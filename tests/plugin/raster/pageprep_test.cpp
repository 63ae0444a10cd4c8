// Page preparation, one function at a time: the rectangle sort, the bottom blank crop, the top
// and bottom crops with their three cases, the redrawn text, the reduction and the page-end entry.
#include <cstring>

#include "pageprep.h"
#include "rastertest_support.h"
#include "textrecord.h"

namespace {

using nktest::Bytes;
using nktest::BytesEqual;
using nktest::Cat;
using nktest::Hex;
using rastertest::MakeMonoImage;
using rastertest::RasterTest;
using rastertest::Rgb;
using rastertest::SplitPage;
using rastertest::VectorSink;

// Packs the four coordinates as little-endian 16-bit words in the order left, top, right, bottom,
// giving the 8-byte entries that SortImageRectBuf reorders; for example, Rect(1, 300, 2, 310)
// gives 01 00 2C 01 02 00 36 01.
Bytes Rect(int left, int top, int right, int bottom)
{
    Bytes b;
    for (int v : {left, top, right, bottom}) {
        b.push_back(BYTE(v & 0xFF));
        b.push_back(BYTE(v >> 8));
    }
    return b;
}

void SetBuffer(PBYTE& pBuffer, DWORD& dwSize, const Bytes& bytes)
{
    // At least one byte is allocated, so an empty list still leaves a non-null buffer, while the
    // recorded size stays 0; LPTR zero-fills it. The tests call ReleasePageBuffers to empty these
    // device fields again between cases.
    pBuffer = static_cast<PBYTE>(LocalAlloc(LPTR, bytes.size() ? bytes.size() : 1));
    if (!bytes.empty()) std::memcpy(pBuffer, bytes.data(), bytes.size());
    dwSize = DWORD(bytes.size());
}

// A 1-column 24-bit image of H rows whose row y holds the colour (0, y >> 8, y & 0xFF).
void MakeRowImage(RasterImage& image, DWORD dwHeight)
{
    // Each row carries its own index in green and blue, so after a crop RowOf tells which original
    // row ended up where; for example, row 300 is stored as green 1, blue 44.
    ASSERT_TRUE(image.Create(1, dwHeight, 24));
    for (DWORD y = 0; y < dwHeight; ++y) image.WritePixelColor(0, LONG(y), Rgb(0, BYTE(y >> 8), BYTE(y & 0xFF)));
}

int RowOf(const RasterImage& image, DWORD y)
{
    // The inverse of MakeRowImage: green 1 and blue 44 give 1 * 256 + 44 = 300.
    const RGBQUAD c = image.ReadPixelColor(0, LONG(y));
    return c.rgbGreen * 256 + c.rgbBlue;
}

using PagePrepTest = RasterTest;

// ---- SortImageRectBuf ------------------------------------------------------------------------

TEST_F(PagePrepTest, RectanglesAreSortedByTopKeepingTheOrderOfEqualTops)
{
    // The tops are 50, 20, 50 and 10. The expected order d, b, a, c is by top, and a stays ahead
    // of c because it came first in the input.
    const Bytes a = Rect(1, 50, 2, 60), b = Rect(3, 20, 4, 30), c = Rect(5, 50, 6, 70), d = Rect(7, 10, 8, 15);
    Bytes list = Cat({a, b, c, d});
    ASSERT_TRUE(SortImageRectBuf(list.data(), DWORD(list.size())));
    EXPECT_TRUE(BytesEqual(list, Cat({d, b, a, c})));
}

TEST_F(PagePrepTest, RectangleWithLeftAndRightZeroStopsTheSearchForAPlace)
{
    // Z (top 5) is placed first; B goes before it (Z stops the scan), D goes after B but still
    // before Z: B, D, Z.
    const Bytes z = Rect(0, 5, 0, 9), b = Rect(1, 10, 2, 11), d = Rect(1, 20, 2, 21);
    Bytes list = Cat({z, b, d});
    ASSERT_TRUE(SortImageRectBuf(list.data(), DWORD(list.size())));
    EXPECT_TRUE(BytesEqual(list, Cat({b, d, z})));
}

TEST_F(PagePrepTest, SortWithoutMemoryLeavesTheList)
{
    const Bytes original = Cat({Rect(1, 50, 2, 60), Rect(3, 20, 4, 30)});
    Bytes list = original;
    // The first allocation fails: the sort reports FALSE, and the test requires the input bytes to
    // come back untouched rather than half sorted.
    machine->failures.FailAllocation(1);
    EXPECT_FALSE(SortImageRectBuf(list.data(), DWORD(list.size())));
    EXPECT_TRUE(BytesEqual(list, original));
}

// ---- CropBottomBlankArea ----------------------------------------------------------------------

TEST_F(PagePrepTest, BottomBlankCropKeepsOneWhiteRowBelowContentOrText)
{
    struct Case {
        const char* name;
        bool bTextRecords;
        DWORD dwBottomTxt;
        DWORD dwExpectedRows;
    };
    // The 1000-row page has its lowest dark pixel at row 639, so one white row below it gives rows
    // 0 .. 640 (641 rows). A text bottom at 700 keeps rows 0 .. 701 instead, and a text bottom at
    // 5000 lies beyond the page, so nothing is cut.
    const Case cases[] = {
        {"text ends above the content: rows 0 .. 640", true, 600, 641},
        {"text ends at 700: rows 0 .. 701", true, 700, 702},
        {"no text records: the coordinate does not count", false, 700, 641},
        {"text below the page: nothing cut", true, 5000, 1000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RasterImage image;
        MakeMonoImage(image, std::vector<std::string>(1000, std::string(16, '.')));
        image.WritePixelIndex(7, 639, 0);  // the lowest dark pixel
        pdev->bBlankBand = 1;
        pdev->dwBlankHeight = 300;
        pdev->dwBlankSize = 600;
        pdev->dwBottomTxtCoordinate = c.dwBottomTxt;
        // A one-byte text buffer stands for text records being present. Without it,
        // dwBottomTxtCoordinate is ignored, as the third case shows.
        if (c.bTextRecords) SetBuffer(pdev->pTxtBufStart, pdev->dwTxtBufSize, Hex("00"));
        EXPECT_TRUE(CropBottomBlankArea(&devobj, image));
        EXPECT_EQ(image.GetHeight(), c.dwExpectedRows);
        EXPECT_EQ(image.ReadPixelIndex(7, 639), 0);
        // Every case, including the one that cuts nothing, zeroes the three blank-tail fields, so
        // the composition later subtracts no blank tail.
        EXPECT_EQ(pdev->bBlankBand, 0u);
        EXPECT_EQ(pdev->dwBlankHeight, 0u);
        EXPECT_EQ(pdev->dwBlankSize, 0u);
        // Releasing here matters for the third case, which relies on pTxtBufStart having been
        // emptied after the second case.
        ReleasePageBuffers(pdev.get());
    }
    // These log lines are collected over all four cases; each needs to appear in at least one of
    // them.
    EXPECT_TRUE(HasLogLine("CropBottomBlankArea : BREAK LOOOP-1"));
    EXPECT_TRUE(HasLogLine("CropBottomBlankArea : pImage->Crop"));
    EXPECT_TRUE(HasLogLine("CropBottomBlankArea : BREAK LOOOP-2"));
}

TEST_F(PagePrepTest, BottomBlankCropLeavesWhitePagesTicketsAndRowZeroContent)
{
    RasterImage white;
    MakeMonoImage(white, std::vector<std::string>(50, std::string(9, '.')));
    pdev->bBlankBand = 1;
    // On an all-white page nothing is cut, the call returns FALSE, and, unlike a successful crop,
    // bBlankBand keeps its value.
    EXPECT_FALSE(CropBottomBlankArea(&devobj, white));
    EXPECT_EQ(white.GetHeight(), 50u);
    EXPECT_EQ(pdev->bBlankBand, 1u);  // the uncut blank tail is still to be subtracted

    RasterImage top;
    MakeMonoImage(top, std::vector<std::string>(50, std::string(9, '.')));
    // The only dark pixel is in row 0, so the call reports FALSE and the full height of 50 rows
    // stays.
    top.WritePixelIndex(8, 0, 0);
    EXPECT_FALSE(CropBottomBlankArea(&devobj, top));
    EXPECT_EQ(top.GetHeight(), 50u);

    RasterImage ticket;
    MakeMonoImage(ticket, std::vector<std::string>(50, std::string(9, '.')));
    ticket.WritePixelIndex(0, 20, 0);
    // With byteValue[31] set (ticket paper, as elsewhere in these tests), the page keeps its 50
    // rows even though row 20 holds content.
    pdev->m_UIInfo.byteValue[31] = 1;
    EXPECT_FALSE(CropBottomBlankArea(&devobj, ticket));
    EXPECT_EQ(ticket.GetHeight(), 50u);
}

TEST_F(PagePrepTest, AlmostWhiteGreyIsContent)
{
    RasterImage image;
    ASSERT_TRUE(image.Create(3, 10, 24));
    for (LONG y = 0; y < 10; ++y)
        for (LONG x = 0; x < 3; ++x) image.WritePixelColor(x, y, Rgb(255, 255, 255));
    // Only pure white (255 + 255 + 255 = 765) counts as blank. The pixel at row 4 therefore keeps
    // rows 0 .. 4 plus one white row: 6 rows.
    image.WritePixelColor(2, 4, Rgb(255, 254, 255));  // 764: not pure white
    EXPECT_TRUE(CropBottomBlankArea(&devobj, image));
    EXPECT_EQ(image.GetHeight(), 6u);
}

// ---- CropImageTopAndBottom --------------------------------------------------------------------

TEST_F(PagePrepTest, TopAndBottomCropCases)
{
    // byRotation goes to byteValue[21], and the crop amounts go to [24] and [26] with their enable
    // flags in [23] and [25]. nFirstRow is the original row index expected at row 0 after the
    // crop.
    struct Case {
        const char* name;
        BYTE byRotation, byTop, byBottom;
        DWORD bBlankBand;
        DWORD dwHeight, dwOrgWidth, dwLastY;
        DWORD dwExpectedRows;
        int nFirstRow;
        const char* pszCaseLine;
    };
    // Worked cases: a top crop of 10 on 500 rows leaves rows 11 .. 499 (489 rows). At 90 degrees
    // the rows run from 1 to the width, 384. At 270 degrees they run from 700 - 300 + 1 = 401 to
    // 700. At 180 degrees with last Y 960 and bottom crop 50, they stop at 1000 - 50 = 950. The
    // crop amounts 255 + 255 exceed 500 rows, so nothing is cropped.
    const Case cases[] = {
        {"nothing to crop", 0, 0, 0, 0, 500, 1, 500, 500, 0, "CropImageTopAndBottom : DO NOTHING. (NO CROP)"},
        {"T 10: rows 11 .. 499", 0, 10, 0, 0, 500, 1, 500, 489, 11, "CropImageTopAndBottom : CASE #2"},
        {"T 10, B 20: rows 11 .. 480", 0, 10, 20, 0, 500, 1, 500, 470, 11, "CropImageTopAndBottom : CASE #2"},
        {"T + B above the height: no crop", 0, 255, 255, 0, 500, 1, 500, 500, 0,
         "CropImageTopAndBottom : DO NOTHING. (NO CROP)"},
        {"90: rows T + 1 .. T + width", 1, 0, 0, 1, 1000, 384, 1000, 384, 1, "CropImageTopAndBottom : CASE #1"},
        {"180: rows 1 .. last Y", 2, 0, 0, 1, 1000, 384, 700, 700, 1, "CropImageTopAndBottom : CASE #1"},
        {"180: last Y within the bottom crop ends at H - B", 2, 0, 50, 1, 1000, 384, 960, 950, 1,
         "CropImageTopAndBottom : CASE #1"},
        {"270: the width's rows up to last Y", 3, 0, 0, 1, 1000, 300, 700, 300, 401, "CropImageTopAndBottom : CASE #1"},
        {"rotated, blank tail already cut", 1, 0, 0, 0, 500, 1, 500, 500, 0, "CropImageTopAndBottom : CASE #3"},
        {"rotated with crop rows", 1, 10, 0, 0, 500, 1, 500, 489, 11, "CropImageTopAndBottom : CASE #2"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RasterImage image;
        MakeRowImage(image, c.dwHeight);
        pdev->m_UIInfo.byteValue[21] = c.byRotation;
        pdev->m_UIInfo.byteValue[23] = c.byTop ? 1 : 0;
        pdev->m_UIInfo.byteValue[24] = c.byTop;
        pdev->m_UIInfo.byteValue[25] = c.byBottom ? 1 : 0;
        pdev->m_UIInfo.byteValue[26] = c.byBottom;
        pdev->bBlankBand = c.bBlankBand;
        EXPECT_TRUE(CropImageTopAndBottom(&devobj, image, c.dwOrgWidth, c.dwHeight, c.dwLastY));
        EXPECT_EQ(image.GetHeight(), c.dwExpectedRows);
        EXPECT_EQ(RowOf(image, 0), c.nFirstRow);
        // Checking the first and last rows against the count shows that the result is one
        // continuous, unreordered stretch of the original rows.
        EXPECT_EQ(RowOf(image, image.GetHeight() - 1), c.nFirstRow + int(c.dwExpectedRows) - 1);
        EXPECT_TRUE(HasLogLine(c.pszCaseLine));
        // Every successful case leaves bBlankBand at 0, whichever of the cases ran.
        EXPECT_EQ(pdev->bBlankBand, 0u);
    }
    // T 10, B 20 on 500 rows: Crop(0, 489, W, 19).
    EXPECT_TRUE(HasLogLine("CropImageTopAndBottom : rcNewRect.top : 489, rcNewRect.bottom : 19"));
}

TEST_F(PagePrepTest, FailedCropsHaveTheirOwnLogTexts)
{
    RasterImage one;
    MakeRowImage(one, 1);
    pdev->m_UIInfo.byteValue[23] = 1;
    // On a one-row image, a top crop of 1 leaves no rows, so the crop fails. The expected log text
    // has two spaces before the colon.
    pdev->m_UIInfo.byteValue[24] = 1;  // Crop(0, -1, 1, -1): nothing left
    EXPECT_FALSE(CropImageTopAndBottom(&devobj, one, 1, 1, 1));
    EXPECT_TRUE(HasLogLine("CropImageTopAndBottom  : RasterImage Crop failed."));

    RasterImage image;
    MakeRowImage(image, 100);
    pdev->m_UIInfo.byteValue[23] = 0;
    pdev->m_UIInfo.byteValue[21] = 2;
    pdev->bBlankBand = 1;  // CASE #1 with last Y 0: first and last row coincide
    // On failure the image keeps its 100 rows and bBlankBand stays 1. byteValue[24] is still 1
    // from above, but flag [23] is now 0.
    EXPECT_FALSE(CropImageTopAndBottom(&devobj, image, 1, 100, 0));
    EXPECT_TRUE(HasLogLine("CropImageTopAndBottom  : RasterImage Crop failed"));
    EXPECT_EQ(image.GetHeight(), 100u);
    EXPECT_EQ(pdev->bBlankBand, 1u);
}

// ---- DrawResizedText --------------------------------------------------------------------------

Bytes Utf16(const std::u16string& s)
{
    // Little-endian UTF-16 code units, with no terminator added; callers append their own.
    Bytes b;
    for (char16_t ch : s) {
        b.push_back(BYTE(ch & 0xFF));
        b.push_back(BYTE(ch >> 8));
    }
    return b;
}

Bytes TextRecord(BYTE byType, WORD wHeight, WORD wX, WORD wY, const Bytes& block1, const Bytes& block2)
{
    // The height and both block sizes are written as single bytes, so this helper only suits
    // values below 256. The height's high byte stays 0.
    Bytes r(TXTREC_HEADER_SIZE, 0);
    r[TXTREC_OFS_TYPE] = byType;
    r[TXTREC_OFS_HEIGHT] = BYTE(wHeight);
    r[TXTREC_OFS_WEIGHT] = 0x90;  // 400
    r[TXTREC_OFS_WEIGHT + 1] = 0x01;
    r[TXTREC_OFS_POSX] = BYTE(wX);
    r[TXTREC_OFS_POSX + 1] = BYTE(wX >> 8);
    r[TXTREC_OFS_POSY] = BYTE(wY);
    r[TXTREC_OFS_POSY + 1] = BYTE(wY >> 8);
    r[TXTREC_OFS_BLOCK1_SIZE] = BYTE(block1.size());
    r[TXTREC_OFS_BLOCK2_SIZE] = BYTE(block2.size());
    return Cat({r, block1, block2});
}

Bytes TrueTypeRecord(WORD wHeight, WORD wX, WORD wY, const std::u16string& text)
{
    // Block 1 holds the face name and block 2 the text, each followed by one zero byte.
    return TextRecord(FTYPE_TRUETYPE, wHeight, wX, wY, Cat({Utf16(u"Arial"), Hex("00")}), Cat({Utf16(text), Hex("00")}));
}

LONG TextCellHeight(LONG lHeight)
{
    // Measures the cell height of "Hi" in Arial at the given lfHeight on a memory DC. The old
    // object is selected back before the font is deleted.
    LOGFONTW lf{};
    lf.lfHeight = lHeight;
    lf.lfWeight = 400;
    NkWcsCopy(lf.lfFaceName, LF_FACESIZE, WSZ("Arial"));
    HDC hdc = CreateCompatibleDC(nullptr);
    HFONT hFont = CreateFontIndirectW(&lf);
    HGDIOBJ hOld = SelectObject(hdc, hFont);
    SIZE size{};
    GetTextExtentPoint32W(hdc, WSZ("Hi"), 2, &size);
    SelectObject(hdc, hOld);
    DeleteObject(hFont);
    DeleteDC(hdc);
    return size.cy;
}

TEST_F(PagePrepTest, TextRecordsAreDrawnOrCopiedAndRaiseTheLastRow)
{
    // TrueType "Hi" at (10, 30), height 20, then a printer line at Y 200, height 24.
    SetBuffer(pdev->pTxtBufStart, pdev->dwTxtBufSize,
              Cat({TrueTypeRecord(20, 10, 30, u"Hi"), TextRecord(FTYPE_DEVICE_FONT, 24, 0, 200, Hex("1B 21 00"), Hex("41"))}));
    RasterImage image;
    MakeMonoImage(image, std::vector<std::string>(100, std::string(120, '.')));
    // The starting value of 40 lies above the printer line's bottom at 224, so the call must raise
    // it.
    DWORD dwLastPosY = 40;
    // The printer line: 200 + 24 = 224 is the lowest row.
    EXPECT_EQ(DrawResizedText(&devobj, image, 1.0f, &dwLastPosY), 224u);
    EXPECT_EQ(dwLastPosY, 224u);
    int nBlack = 0;
    // Every black pixel has to lie right of x 10 and inside the text cell from row 30; nBlack > 20
    // makes sure something was actually drawn.
    for (LONG y = 0; y < 100; ++y)
        for (LONG x = 0; x < 120; ++x)
            if (image.ReadPixelIndex(x, y) == 0) {
                ++nBlack;
                EXPECT_GE(x, 10);
                EXPECT_GE(y, 30);
                EXPECT_LT(y, 30 + TextCellHeight(-20));
            }
    EXPECT_GT(nBlack, 20);
    // The reader copied the printer record into the device text buffer.
    ASSERT_NE(pdev->pDevTxtBufStart, nullptr);
    // The copied record is the header plus 3 command bytes and 1 text byte. The printer line is
    // not drawn into the image.
    EXPECT_EQ(pdev->dwDevTxtBufSize, TXTREC_HEADER_SIZE + 4);
    EXPECT_TRUE(HasLogLine("DrawResizedText : nPosition_Y : 224"));
}

TEST_F(PagePrepTest, TextAtTheReducedSizeGivesTheScaledRowBelowIt)
{
    // Half size: the line at (10, 40) height 20 is drawn at (5, 20); lfHeight -20 x 0.5 + 0.5 = -9.5,
    // truncated toward zero: a -9 font.
    SetBuffer(pdev->pTxtBufStart, pdev->dwTxtBufSize, TrueTypeRecord(20, 10, 40, u"Hi"));
    RasterImage image;
    MakeMonoImage(image, std::vector<std::string>(60, std::string(60, '.')));
    DWORD dwLastPosY = 0;
    // The result is the scaled Y of 20 plus the cell height of the -9 font.
    EXPECT_EQ(DrawResizedText(&devobj, image, 0.5f, &dwLastPosY), 20u + DWORD(TextCellHeight(-9)));
}

TEST_F(PagePrepTest, UnknownRecordTypeStopsTheText)
{
    SetBuffer(pdev->pTxtBufStart, pdev->dwTxtBufSize,
              Cat({TextRecord(9, 24, 0, 10, Hex("01"), {}), TrueTypeRecord(20, 0, 0, u"Hi"),
                   TextRecord(FTYPE_DEVICE_FONT, 24, 0, 50, Hex("1B 21 00"), {})}));
    RasterImage image;
    MakeMonoImage(image, std::vector<std::string>(40, std::string(40, '.')));
    DWORD dwLastPosY = 5;
    // Record type 9 ends the loop before the TrueType and printer records, so the last row stays
    // at its starting value of 5.
    EXPECT_EQ(DrawResizedText(&devobj, image, 1.0f, &dwLastPosY), 5u);
    EXPECT_EQ(pdev->pDevTxtBufStart, nullptr);  // the printer record after it never arrives
    EXPECT_TRUE(HasLogLine("DrawResizedText : RasterImage : BREAK LOOP"));
}

// ---- CreateImageData and the page-end entry ---------------------------------------------------

// A 1-bit page bitmap of W x H, white, with black rows.
void SetPageBitmap(OemPDEV& dev, DWORD dwWidth, DWORD dwHeight, std::initializer_list<DWORD> blackRows)
{
    // Rows are padded to multiples of 4 bytes: 576 dots → (607 / 32) * 4 = 72 bytes, and 16 dots →
    // 4 bytes. 0xFF bytes are white through palette entry 1, and black rows are zero-filled.
    const DWORD dwStride = ((dwWidth + 31) / 32) * 4;
    Bytes pixels(size_t(dwStride) * dwHeight, 0xFF);
    for (DWORD y : blackRows) std::fill(pixels.begin() + long(y * dwStride), pixels.begin() + long((y + 1) * dwStride), 0x00);
    SetBuffer(dev.pBufStart, dev.dwBufSize, pixels);
    dev.bmInfoHeader.biSize = sizeof(BITMAPINFOHEADER);
    dev.bmInfoHeader.biWidth = LONG(dwWidth);
    dev.bmInfoHeader.biHeight = LONG(dwHeight);
    dev.bmInfoHeader.biPlanes = 1;
    dev.bmInfoHeader.biBitCount = 1;
    dev.bmInfoHeader.biSizeImage = DWORD(pixels.size());
    // Eight bytes hold two RGBQUAD entries. Entry 0 stays zero (black) from LPTR, and entry 1 is
    // set to white.
    dev.pPageColorTable = static_cast<RGBQUAD*>(LocalAlloc(LPTR, 8));
    dev.pPageColorTable[1] = RGBQUAD{255, 255, 255, 0};
    dev.dwPageColorCount = 2;
}

TEST_F(PagePrepTest, ReductionChoiceFourClampsAndWritesThePercentageBack)
{
    struct Case {
        BYTE byPercent;
        BYTE byStored;
        DWORD dwBytesPerRow, dwRows;  // 576 x 1000 reduced
    };
    const Case cases[] = {
        {5, 10, 8, 100},      // 0.10: trunc(57.6 + 0.5) = 58 dots, 100 rows
        {250, 100, 72, 1000}, // 1.00: no resampling
        {75, 75, 54, 750},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.byPercent));
        // Each case allocates a fresh page bitmap, so the previous case's buffers are released
        // first.
        ReleasePageBuffers(pdev.get());
        SetPageBitmap(*pdev, 576, 1000, {999});
        pdev->m_UIInfo.byteValue[31] = 1;  // ticket paper: no blank crop
        pdev->m_UIInfo.byteValue[35] = 10;
        pdev->m_UIInfo.byteValue[38] = 1;
        pdev->m_UIInfo.byteValue[40] = 4;
        pdev->m_UIInfo.byteValue[41] = c.byPercent;
        VectorSink sink;
        EXPECT_EQ(CreateImageData(sink, &devobj), S_OK);
        // byteValue[40] = 4 takes the percentage from [41]; it is clamped into 10 .. 100 and the
        // clamped value is stored back.
        EXPECT_EQ(pdev->m_UIInfo.byteValue[41], c.byStored);
        const auto segments = SplitPage(sink.bytes);
        ASSERT_EQ(segments.size(), 1u);
        EXPECT_EQ(segments[0].dwBytesPerRow, c.dwBytesPerRow);
        EXPECT_EQ(segments[0].rows.size(), c.dwRows);
    }
}

TEST_F(PagePrepTest, UndecodablePageBitmapFailsWithItsCause)
{
    SetPageBitmap(*pdev, 16, 4, {});
    pdev->bmInfoHeader.biWidth = 0;
    VectorSink sink;
    // A zero width fails the decode before anything is sent, and the log line carries the cause
    // from RasterImage::Create.
    EXPECT_EQ(CreateImageData(sink, &devobj), E_FAIL);
    EXPECT_TRUE(sink.bytes.empty());
    EXPECT_TRUE(HasLogLine("CreateImageData : Decode failed. (RasterImage::Create : width and height must be greater "
                           "than zero)"));

    // The page image cannot be allocated (the first allocation of the page preparation).
    pdev->bmInfoHeader.biWidth = 16;
    machine->failures.FailAllocation(1);
    EXPECT_EQ(CreateImageData(sink, &devobj), E_FAIL);
    EXPECT_TRUE(sink.bytes.empty());
    EXPECT_TRUE(HasLogLine("CreateImageData : Decode failed. (RasterImage::Create can't allocate memory)"));
}

TEST_F(PagePrepTest, BottomBlankCropWithoutMemoryKeepsThePageAndSaysWhy)
{
    RasterImage image;
    MakeMonoImage(image, std::vector<std::string>(100, std::string(16, '.')));
    image.WritePixelIndex(7, 39, 0);
    pdev->bBlankBand = 1;
    pdev->dwBlankHeight = 50;
    machine->failures.FailAllocation(1);  // the cropped image
    EXPECT_FALSE(CropBottomBlankArea(&devobj, image));
    // The failed allocation leaves the original 100-row image in place.
    EXPECT_EQ(image.GetHeight(), 100u);
    EXPECT_EQ(pdev->bBlankBand, 1u);  // the blank tail is still to be left out by the composition
    EXPECT_EQ(pdev->dwBlankHeight, 50u);
    EXPECT_TRUE(HasLogLine("CropBottomBlankArea : RasterImage Crop failed; the blank bottom is not cut. "
                           "(RasterImage::Create can't allocate memory)"));
}

TEST_F(PagePrepTest, PageBitmapIsNeverReadBeyondItsBytes)
{
    // A header that claims more rows than the page bitmap holds: only dwBufSize bytes are read
    // (the rest of the image stays as created).
    SetPageBitmap(*pdev, 32, 2, {0, 1});
    // The header claims 50 rows, but the buffer holds only 2 rows of 4 bytes, and biSizeImage 0
    // gives no size either.
    pdev->bmInfoHeader.biHeight = 50;
    pdev->bmInfoHeader.biSizeImage = 0;
    pdev->m_UIInfo.byteValue[31] = 1;
    pdev->m_UIInfo.byteValue[35] = 10;
    VectorSink sink;
    EXPECT_EQ(CreateImageData(sink, &devobj), S_OK);
    const auto segments = SplitPage(sink.bytes);
    ASSERT_EQ(segments.size(), 1u);
    ASSERT_EQ(segments[0].rows.size(), 50u);
    // 32 dots make 4 bytes per row, and FF FF FF FF means all dots print, so a black bitmap row
    // reached the output.
    EXPECT_TRUE(BytesEqual(segments[0].rows[1], Hex("FF FF FF FF")));
}

// Page-end tests get their own sink so that what each page appends can be compared across calls.
class PageEndTest : public RasterTest {
protected:
    VectorSink sink;
};

TEST_F(PageEndTest, PageWithoutBitmapFailsAndIsReleased)
{
    SetBuffer(pdev->pTxtBufStart, pdev->dwTxtBufSize, TrueTypeRecord(20, 0, 0, u"Hi"));
    SetBuffer(pdev->pImgRectBuf, pdev->dwImgRectBufSize, Rect(1, 2, 3, 4));
    pdev->dwBottomTxtCoordinate = 20;
    // With no page bitmap, the call fails and sends nothing, yet the text buffer, the rectangle
    // buffer and the bottom text coordinate are all released or reset.
    EXPECT_EQ(AddImageDataPerEachPage(sink, &devobj), E_FAIL);
    EXPECT_EQ(sink.bytes.size(), 0u);
    EXPECT_EQ(pdev->pTxtBufStart, nullptr);
    EXPECT_EQ(pdev->dwTxtBufSize, 0u);
    EXPECT_EQ(pdev->pImgRectBuf, nullptr);
    EXPECT_EQ(pdev->dwBottomTxtCoordinate, 0u);
    EXPECT_TRUE(HasLogLine("AddImageDataPerEachPage : pOemPDEV->pBufStart is NULL"));
    EXPECT_TRUE(HasLogLine("AddImageDataPerEachPage : hResult == E_FAIL"));
}

TEST_F(PageEndTest, PagePrintsWhenTheBufferGrowsAndIsReleasedInEveryCase)
{
    // 16 x 4 ticket page, row 2 black, plain raster: rows 0 .. 3.
    SetPageBitmap(*pdev, 16, 4, {2});
    pdev->m_UIInfo.byteValue[31] = 1;
    pdev->m_UIInfo.byteValue[35] = 10;
    pdev->m_UIInfo.byteValue[36] = 0;
    EXPECT_EQ(AddImageDataPerEachPage(sink, &devobj), S_OK);
    const Bytes sent = sink.bytes;
    // After the strip header, 02 00 gives 2 bytes per row and 04 00 gives 4 rows. Then come rows 0
    // .. 3, with only row 2 (FF FF) printing.
    EXPECT_TRUE(BytesEqual(sent, Hex("1B 4A 00 1D 76 30 00 02 00 04 00 00 00 00 00 FF FF 00 00")));
    EXPECT_EQ(pdev->pBufStart, nullptr);
    EXPECT_EQ(pdev->dwBufSize, 0u);
    EXPECT_EQ(pdev->pPageColorTable, nullptr);
    // A successful page also releases the bitmap and colour table and resets biHeight.
    EXPECT_EQ(pdev->bmInfoHeader.biHeight, 0);

    // A white receipt page whose rows are all blank tail: nothing is appended.
    SetPageBitmap(*pdev, 16, 4, {});
    pdev->m_UIInfo.byteValue[31] = 0;
    // A blank height of 4 covers the whole 4-row page, so nothing is left to send.
    pdev->dwBlankHeight = 4;
    EXPECT_EQ(AddImageDataPerEachPage(sink, &devobj), E_FAIL);
    // The failed page adds no bytes: the sink still holds only the first page's output.
    EXPECT_EQ(sink.bytes.size(), sent.size());
    EXPECT_EQ(pdev->pBufStart, nullptr);
    EXPECT_TRUE(HasLogLine("AddImageDataPerEachPage : hResult == E_FAIL"));
}

}  // namespace
