// RasterImage: storage, pixel access, tone operations and the index mapping of every geometry
// operation, on small hand-made images.
#include <functional>
#include <random>

#include "rasterimage.h"
#include "rastertest_support.h"

namespace {

using rastertest::MakeGrayImage;
using rastertest::MakeMonoImage;
using rastertest::MonoPicture;
using rastertest::RasterTest;
using rastertest::Rgb;
using Picture = std::vector<std::string>;

// Compares only red, green and blue and ignores rgbReserved, so table entries with different
// reserved bytes still match; the reserved byte is checked directly where it matters.
bool SameRgb(RGBQUAD a, RGBQUAD b)
{
    return a.rgbRed == b.rgbRed && a.rgbGreen == b.rgbGreen && a.rgbBlue == b.rgbBlue;
}

// 8-bit image whose pixel (x, y) holds the index 10 y + x (table: black).
void MakeIndexImage(RasterImage& image, DWORD dwWidth, DWORD dwHeight)
{
    // ASSERT_TRUE inside a void helper returns only from the helper, so a failed Create ends this
    // function and the calling test carries on with whatever bitmap it has.
    ASSERT_TRUE(image.Create(dwWidth, dwHeight, 8));
    // With widths up to 10 every pixel gets its own index, and it reads as row then column. On 3 x
    // 2, pixel (2, 1) holds 12, so after a turn the digits show where each pixel came from.
    for (DWORD y = 0; y < dwHeight; ++y)
        for (DWORD x = 0; x < dwWidth; ++x) image.WritePixelIndex(LONG(x), LONG(y), BYTE(10 * y + x));
}

// Reads every index row by row, with y as the outer vector, so the expected tables in the turn
// tests are written as rows of the result.
std::vector<std::vector<int>> Indexes(const RasterImage& image)
{
    std::vector<std::vector<int>> rows(image.GetHeight());
    for (DWORD y = 0; y < image.GetHeight(); ++y)
        for (DWORD x = 0; x < image.GetWidth(); ++x) rows[y].push_back(image.ReadPixelIndex(LONG(x), LONG(y)));
    return rows;
}

using RasterImageTest = RasterTest;

// ---- construction ----------------------------------------------------------------------------

TEST_F(RasterImageTest, CreateRoundsTheDepthAndSizesTableAndRows)
{
    // One depth request: the depth asked for, the depth Create settles on, the number of
    // colour-table entries and the row stride for a 10-pixel row.
    struct Case {
        DWORD dwBpp;
        DWORD dwExpectedBpp, dwEntries, dwStride;  // stride of a 10-pixel row: ((10 x bpp + 31) / 32) x 4
    };
    // Worked strides: 4 bits gives (40 + 31) / 32 = 2 words, so 8 bytes; 24 bits gives (240 + 31)
    // / 32 = 8 words, so 32 bytes. Requests of 0 go up to 1, 2 to 4, 5 to 8, and 16 and 32 settle
    // on 24. Only 1, 4 and 8 bits get a table.
    const Case cases[] = {{0, 1, 2, 4},    {1, 1, 2, 4},     {2, 4, 16, 8},   {4, 4, 16, 8},
                          {5, 8, 256, 12}, {8, 8, 256, 12},  {16, 24, 0, 32}, {24, 24, 0, 32}, {32, 24, 0, 32}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.dwBpp);
        RasterImage image;
        // Create answers a pointer-like value that is null on failure, which is why other tests
        // pass it straight to ASSERT_TRUE.
        ASSERT_NE(image.Create(10, 3, c.dwBpp), nullptr);
        EXPECT_EQ(image.GetBpp(), c.dwExpectedBpp);
        EXPECT_EQ(image.GetPaletteSize(), c.dwEntries);
        EXPECT_EQ(image.GetStride(), c.dwStride);
        EXPECT_EQ(image.GetWidth(), 10u);
        EXPECT_EQ(image.GetHeight(), 3u);
        // Every entry of a fresh table starts out black.
        for (DWORD i = 0; i < c.dwEntries; ++i) EXPECT_TRUE(SameRgb(image.GetPalette()[i], Rgb(0, 0, 0)));
    }
}

TEST_F(RasterImageTest, CreateFailuresKeepTheOldBitmapAndSetTheLastError)
{
    RasterImage image;
    ASSERT_TRUE(image.Create(4, 4, 8));
    // Zero width is refused before the existing 4 x 4 bitmap is touched.
    EXPECT_EQ(image.Create(0, 5, 8), nullptr);
    EXPECT_STREQ(image.GetLastErrorText(), "RasterImage::Create : width and height must be greater than zero");
    // The next allocation is made to fail, so even a valid 5 x 5 request fails. The size checks
    // after it show that neither failed call replaced the 4 x 4 bitmap.
    machine->failures.FailAllocation(1);
    EXPECT_EQ(image.Create(5, 5, 8), nullptr);
    EXPECT_STREQ(image.GetLastErrorText(), "RasterImage::Create can't allocate memory");
    EXPECT_EQ(image.GetWidth(), 4u);
    EXPECT_EQ(image.GetHeight(), 4u);
}

TEST_F(RasterImageTest, DecodeTakesRowsAndColourTableOfAPageBitmap)
{
    // 10 x 2 at 1 bit, a top-down height (only the row count matters); stride 4.
    BITMAPINFOHEADER header{};
    header.biSize = sizeof(header);
    header.biWidth = 10;
    // A negative height marks top-down rows, and Decode must take only its magnitude as the row
    // count.
    header.biHeight = -2;
    header.biBitCount = 1;
    // Two rows of stride ((10 + 31) / 32) x 4 = 4 bytes.
    header.biSizeImage = 8;
    const BYTE rows[8] = {0x80, 0x40, 0, 0, 0xFF, 0xC0, 0, 0};
    // Two four-byte entries in blue, green, red, reserved order: entry 0 black, entry 1 white.
    // Each reserved byte is set to 0x77 so that the clearing can be seen.
    const BYTE table[8] = {0, 0, 0, 0x77, 0xFF, 0xFF, 0xFF, 0x77};
    RasterImage image;
    ASSERT_TRUE(image.Decode(&header, rows, table, sizeof(table)));
    EXPECT_EQ(image.GetWidth(), 10u);
    EXPECT_EQ(image.GetHeight(), 2u);
    EXPECT_EQ(image.GetPalette()[0].rgbReserved, 0);  // reserved bytes are cleared
    EXPECT_EQ(image.GetPalette()[1].rgbReserved, 0);
    // Row 0: 80 40 -> white, 7 black, black, white; row 1: FF C0 -> all white.
    EXPECT_EQ(MonoPicture(image), (Picture{".########.", ".........."}));
}

TEST_F(RasterImageTest, DecodeCopiesNoMoreThanTheBitmapHoldsAndNoMoreThanBiSizeImage)
{
    BITMAPINFOHEADER header{};
    header.biWidth = 4;
    header.biHeight = 2;
    header.biBitCount = 8;
    // Every source byte is 5, so a pixel reads 5 when it was copied and 0 when it was left as
    // created.
    std::vector<BYTE> pixels(1000, 0x05);
    struct Case {
        const char* name;
        DWORD dwSizeImage;
        DWORD dwCompression;
        int nExpectedRow1;  // pixel index of row 1
    };
    // A 4 x 2 image at 8 bits holds 8 bytes. So 1000 is cut to 8, 0 is computed as 8, 4 fills only
    // row 0 and leaves pixel (3, 1) at 0, and BI_RLE8 copies nothing.
    const Case cases[] = {
        {"larger than the bitmap", 1000, BI_RGB, 5},
        {"zero: computed from the size", 0, BI_RGB, 5},
        {"only the first row", 4, BI_RGB, 0},
        {"compressed: no pixels", 8, BI_RLE8, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        header.biSizeImage = c.dwSizeImage;
        header.biCompression = c.dwCompression;
        RasterImage image;
        ASSERT_TRUE(image.Decode(&header, pixels.data(), nullptr, 0));
        EXPECT_EQ(image.ReadPixelIndex(3, 1), c.nExpectedRow1);
    }
}

TEST_F(RasterImageTest, DecodeRefusesHeadersWithoutPixels)
{
    BITMAPINFOHEADER header{};
    header.biHeight = 2;
    header.biBitCount = 8;
    RasterImage image;
    // A null header is refused.
    EXPECT_FALSE(image.Decode(nullptr, nullptr, nullptr, 0));
    // Zero and negative widths are both refused, and the final check shows that no refused call
    // leaves a bitmap behind.
    header.biWidth = 0;
    EXPECT_FALSE(image.Decode(&header, nullptr, nullptr, 0));
    header.biWidth = -4;
    EXPECT_FALSE(image.Decode(&header, nullptr, nullptr, 0));
    EXPECT_FALSE(image.IsValid());
}

// ---- pixel access ------------------------------------------------------------------------------

TEST_F(RasterImageTest, PixelLayoutsOfEveryDepth)
{
    RasterImage mono;
    ASSERT_TRUE(mono.Create(10, 1, 1));
    // Pixel 0 is the high bit of byte 0, so index 1 gives 0x80.
    mono.WritePixelIndex(0, 0, 1);
    // Pixel 9 is bit 6 of byte 1: 3 is masked to 1, which gives 0x40.
    mono.WritePixelIndex(9, 0, 3);  // masked to 1 bit
    EXPECT_EQ(mono.GetRowBits(0)[0], 0x80);
    EXPECT_EQ(mono.GetRowBits(0)[1], 0x40);

    RasterImage nibbles;
    ASSERT_TRUE(nibbles.Create(3, 1, 4));
    // Two pixels per byte with the even x in the high nibble: 0xA, then 0x1B masked to 0xB, gives
    // 0xAB. Pixel 2 lands in the high nibble of byte 1, giving 0xC0.
    nibbles.WritePixelIndex(0, 0, 0x0A);
    nibbles.WritePixelIndex(1, 0, 0x1B);  // masked to 4 bits
    nibbles.WritePixelIndex(2, 0, 0x0C);
    EXPECT_EQ(nibbles.GetRowBits(0)[0], 0xAB);
    EXPECT_EQ(nibbles.GetRowBits(0)[1], 0xC0);

    RasterImage color;
    ASSERT_TRUE(color.Create(2, 1, 24));
    // Three bytes per pixel, so pixel 1 occupies bytes 3 to 5.
    color.WritePixelColor(1, 0, Rgb(1, 2, 3));
    EXPECT_EQ(color.GetRowBits(0)[3], 3);  // blue, green, red
    EXPECT_EQ(color.GetRowBits(0)[4], 2);
    EXPECT_EQ(color.GetRowBits(0)[5], 1);
    color.WritePixelIndex(0, 0, 9);  // ignored at 24 bits
    EXPECT_EQ(color.GetRowBits(0)[0], 0);
}

TEST_F(RasterImageTest, ReadsOutsideTheBitmapAnswerPixelZeroOrTheFirstByte)
{
    RasterImage image;
    // In these pictures '#' is black and '.' is white, so row 0 packs to index bits 1000 and its
    // first byte is 0x80.
    MakeMonoImage(image, {".###", "####"});
    // These points cover past the right edge, past the bottom and negative coordinates. The index
    // read answers the raw first byte 0x80, not pixel 0's one-bit index 1.
    for (auto [x, y] : {std::pair{4, 0}, std::pair{0, 2}, std::pair{-1, -1}}) {
        SCOPED_TRACE(x);
        EXPECT_TRUE(SameRgb(image.ReadPixelColor(x, y), Rgb(255, 255, 255)));  // pixel (0, 0) is white
        EXPECT_EQ(image.ReadPixelIndex(x, y), 0x80);                           // the first pixel byte
    }
    // Writes outside the bitmap, through colour or index, change nothing.
    image.WritePixelColor(4, 0, Rgb(255, 255, 255));  // ignored
    image.WritePixelIndex(0, -1, 1);
    EXPECT_EQ(MonoPicture(image), (Picture{".###", "####"}));
    RasterImage empty;
    // With no bitmap at all, a colour read answers black.
    EXPECT_TRUE(SameRgb(empty.ReadPixelColor(0, 0), Rgb(0, 0, 0)));
}

TEST_F(RasterImageTest, NearestColourUsesSquaredDistanceEarlierEntryOnTiesAndItsCache)
{
    RasterImage mono;
    ASSERT_TRUE(mono.Create(1, 1, 1));
    mono.SetPaletteColor(0, Rgb(0, 0, 0));
    mono.SetPaletteColor(1, Rgb(255, 255, 255));
    // {black, white}: black exactly when R + G + B <= 382.
    EXPECT_EQ(mono.NearestColorIndex(Rgb(127, 128, 127)), 0);  // 382
    EXPECT_EQ(mono.NearestColorIndex(Rgb(128, 128, 127)), 1);  // 383
    EXPECT_EQ(mono.NearestColorIndex(Rgb(255, 0, 0)), 0);      // 255

    RasterImage two;
    ASSERT_TRUE(two.Create(1, 1, 1));
    two.SetPaletteColor(0, Rgb(10, 0, 0));
    two.SetPaletteColor(1, Rgb(0, 10, 0));
    // Both distances are 5 x 5 + 5 x 5 = 50, and the tie keeps entry 0.
    EXPECT_EQ(two.NearestColorIndex(Rgb(5, 5, 0)), 0);  // 50 and 50: the earlier entry stays
    // Entry 0 moves to distance 195 x 195 + 25 = 38050, so the answer must change to 1. A stale
    // cached 0 would fail this check.
    two.SetPaletteColor(0, Rgb(200, 0, 0));             // a table change clears the cache
    EXPECT_EQ(two.NearestColorIndex(Rgb(5, 5, 0)), 1);
}

// ---- tone ------------------------------------------------------------------------------------

TEST_F(RasterImageTest, GreyLevelsUseTheWeightedSumOfEveryDepth)
{
    // g = (306 x 100 + 601 x 150 + 117 x 200) >> 10 = 144150 >> 10 = 140.
    RasterImage color;
    ASSERT_TRUE(color.Create(1, 1, 24));
    color.WritePixelColor(0, 0, Rgb(100, 150, 200));
    ASSERT_TRUE(color.ToGrayLevels());
    EXPECT_TRUE(SameRgb(color.ReadPixelColor(0, 0), Rgb(140, 140, 140)));

    RasterImage paletted;
    ASSERT_TRUE(paletted.Create(2, 1, 8));
    // Only entry 3 is set; pixel 1 keeps index 0, which is black and so grey 0.
    paletted.SetPaletteColor(3, Rgb(100, 150, 200));
    paletted.WritePixelIndex(0, 0, 3);
    ASSERT_TRUE(paletted.ToGrayLevels());
    // After the conversion an index equals its grey level, because the table becomes a grey ramp,
    // with entry 77 being (77, 77, 77).
    EXPECT_EQ(paletted.ReadPixelIndex(0, 0), 140);
    EXPECT_EQ(paletted.ReadPixelIndex(1, 0), 0);
    EXPECT_TRUE(SameRgb(paletted.GetPalette()[77], Rgb(77, 77, 77)));

    RasterImage mono;
    MakeMonoImage(mono, {"#."});
    // A one-bit image is promoted to 8 bits: black becomes level 0 and white level 255.
    ASSERT_TRUE(mono.ToGrayLevels());
    EXPECT_EQ(mono.GetBpp(), 8u);
    EXPECT_EQ(mono.ReadPixelIndex(0, 0), 0);
    EXPECT_EQ(mono.ReadPixelIndex(1, 0), 255);
}

TEST_F(RasterImageTest, BrightnessMovesLevelsButNeverPureBlackOrWhite)
{
    struct Case {
        LONG lOffset;
        std::vector<BYTE> expected;  // for the levels 0, 1, 80, 150, 250, 255
    };
    // Levels strictly between 0 and 255 move by the offset and are clamped: 1 + 50 = 51, 150 - 100
    // = 50, 1 - 100 goes to 0. Levels 0 and 255 stay put.
    const Case cases[] = {
        {-100, {0, 0, 0, 50, 150, 255}},    // 80 - 100 < 0 is clamped
        {50, {0, 51, 130, 200, 255, 255}},  // 250 + 50 is clamped
        {0, {0, 1, 80, 150, 250, 255}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.lOffset);
        RasterImage image;
        MakeGrayImage(image, {{0, 1, 80, 150, 250, 255}});
        ASSERT_TRUE(image.AdjustBrightness(c.lOffset));
        for (DWORD x = 0; x < 6; ++x) EXPECT_EQ(image.ReadPixelIndex(LONG(x), 0), c.expected[x]) << x;
        EXPECT_TRUE(SameRgb(image.GetPalette()[200], Rgb(200, 200, 200)));  // the table is a grey ramp again
    }
    RasterImage color;
    ASSERT_TRUE(color.Create(1, 1, 24));
    color.WritePixelColor(0, 0, Rgb(150, 80, 255));
    ASSERT_TRUE(color.AdjustBrightness(-100));
    // Each colour channel follows the same rule: 150 goes to 50, 80 is clamped to 0, and 255 is
    // pure and stays.
    EXPECT_TRUE(SameRgb(color.ReadPixelColor(0, 0), Rgb(50, 0, 255)));

    RasterImage mono;
    MakeMonoImage(mono, {"#."});
    // A one-bit table holds only pure black and white, so it comes out unchanged.
    ASSERT_TRUE(mono.AdjustBrightness(-100));
    EXPECT_TRUE(SameRgb(mono.GetPalette()[0], Rgb(0, 0, 0)));
    EXPECT_TRUE(SameRgb(mono.GetPalette()[1], Rgb(255, 255, 255)));
}

// A uniform grey image of W x H halftoned by one method.
Picture Halftone(DWORD dwMethod, BYTE byLevel, DWORD dwWidth, DWORD dwHeight)
{
    // Builds H rows of W pixels, all at one level. The EXPECT checks report a failure but still
    // return the picture, so the caller's comparison runs anyway.
    RasterImage image;
    MakeGrayImage(image, std::vector<std::vector<BYTE>>(dwHeight, std::vector<BYTE>(dwWidth, byLevel)));
    EXPECT_TRUE(image.HalftoneToOneBit(dwMethod));
    EXPECT_EQ(image.GetBpp(), 1u);
    EXPECT_TRUE(SameRgb(image.GetPalette()[0], Rgb(0, 0, 0)));
    EXPECT_TRUE(SameRgb(image.GetPalette()[1], Rgb(255, 255, 255)));
    return MonoPicture(image);
}

TEST_F(RasterImageTest, OrderedHalftoneMethodsFollowTheirThresholdMatrices)
{
    struct Case {
        const char* name;
        DWORD dwMethod;
        BYTE byLevel;
        Picture expected;  // '#' black (printed), '.' white
    };
    // Worked quotients: 16 x 128 / 255 = 8.03 truncates to 8, so half the cells turn white. 16 x
    // 16 / 255 = 1 leaves only the matrix entry 0, at (0, 0), white. Level 255 gives q = 16, all
    // white.
    const Case cases[] = {
        // Method 1: q = 16 L / 255; white when q = 16 or M4[y][x] < q. L = 128 gives q = 8.
        {"4x4 level 128", HALFTONE_ORDERED_4X4, 128, {".#.#", "#.#.", ".#.#", "#.#."}},
        {"4x4 level 16 (q 1)", HALFTONE_ORDERED_4X4, 16, {".###", "####", "####", "####"}},
        {"4x4 level 0", HALFTONE_ORDERED_4X4, 0, {"####", "####", "####", "####"}},
        {"4x4 level 255", HALFTONE_ORDERED_4X4, 255, {"....", "....", "....", "...."}},
        // Method 7: white when L > T[y][x]; the thresholds below 100 are 0, 48, 64, 32, 16, 96, 80.
        {"thresholds level 100", HALFTONE_ORDERED_4X4_THRESHOLD, 100, {".#.#", "#.##", ".#.#", "#.#."}},
        {"thresholds level 0", HALFTONE_ORDERED_4X4_THRESHOLD, 0, {"####", "####", "####", "####"}},
        {"thresholds level 255", HALFTONE_ORDERED_4X4_THRESHOLD, 255, {"....", "....", "....", "...."}},
    };
    // Method 7 at level 100 turns seven of the sixteen cells white, one for each threshold listed.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Halftone(c.dwMethod, c.byLevel, 4, 4), c.expected);
    }
}

TEST_F(RasterImageTest, EightByEightMethodSelectsTheMatrixRowByColumn)
{
    // m = L >> 2, white when m != 0 and m >= M8[x % 8][y % 8].
    // L 4 (m 1): M8[0][0] = 0 and M8[4][4] = 1. L 8 (m 2): also M8[0][4] = 2 (x 0, y 4), while
    // M8[4][0] = 3 keeps (x 4, y 0) black.
    Picture level4(8, std::string(8, '#'));
    level4[0][0] = '.';
    level4[4][4] = '.';
    // Pictures index as [y][x], so level4[4][4] is (4, 4), and level8[4][0] below is (x 0, y 4).
    EXPECT_EQ(Halftone(HALFTONE_ORDERED_8X8, 4, 8, 8), level4);
    Picture level8 = level4;
    level8[4][0] = '.';
    EXPECT_EQ(Halftone(HALFTONE_ORDERED_8X8, 8, 8, 8), level8);
    // Level 3 gives m = 0, which is black everywhere. Level 255 gives m = 63, so every cell of the
    // matrix is met.
    EXPECT_EQ(Halftone(HALFTONE_ORDERED_8X8, 3, 8, 8), Picture(8, std::string(8, '#')));
    EXPECT_EQ(Halftone(HALFTONE_ORDERED_8X8, 255, 8, 8), Picture(8, std::string(8, '.')));
}

// From the traced numbers, the error spreads as 7, 3, 5 and 1 sixteenths to the right, below-left,
// below and below-right. Division truncates toward zero: -71 x 7 / 16 = -31.06 gives -31, not -32.
TEST_F(RasterImageTest, ErrorDiffusionSpreadsTheErrorWithTruncatingDivision)
{
    // 2 x 2 of 128: (0,0) 128 is not above 128: black, e = 128 -> (1,0) 128 + 56 = 184,
    // (0,1) 128 + 40 = 168, (1,1) 128 + 8 = 136. (1,0) 184: white, e = -71 -> (0,1) 168 - 13 = 155,
    // (1,1) 136 - 22 = 114. (0,1) 155: white, e = -100 -> (1,1) 114 - 43 = 71: black.
    EXPECT_EQ(Halftone(HALFTONE_ERROR_DIFFUSION, 128, 2, 2), (Picture{"#.", ".#"}));
    // One row: 128 black; 184 white (e -71); 128 - 31 = 97 black.
    EXPECT_EQ(Halftone(HALFTONE_ERROR_DIFFUSION, 128, 3, 1), (Picture{"#.#"}));
    // A 255 pixel is white with error 0, so nothing spreads and every pixel stays white.
    EXPECT_EQ(Halftone(HALFTONE_ERROR_DIFFUSION, 255, 3, 2), (Picture{"...", "..."}));
}

TEST_F(RasterImageTest, HalftoneOfColourImagesAndUnknownMethods)
{
    RasterImage color;
    ASSERT_TRUE(color.Create(4, 1, 24));
    // Grey 128 weighs (306 + 601 + 117) x 128 >> 10 = 128, so the result must match the 4 x 4
    // pattern for level 128.
    for (LONG x = 0; x < 4; ++x) color.WritePixelColor(x, 0, Rgb(128, 128, 128));  // grey 128
    ASSERT_TRUE(color.HalftoneToOneBit(HALFTONE_ORDERED_4X4));
    EXPECT_EQ(MonoPicture(color), (Picture{".#.#"}));

    RasterImage gray;
    MakeGrayImage(gray, {{10, 20}});
    // Method 5 is refused, and the 8-bit image keeps its depth and levels.
    EXPECT_FALSE(gray.HalftoneToOneBit(5));
    EXPECT_EQ(gray.GetBpp(), 8u);
    EXPECT_EQ(gray.ReadPixelIndex(1, 0), 20);

    RasterImage mono;
    MakeMonoImage(mono, {"#.#"});
    // Levels 0 and 255 carry no error, so a one-bit image survives diffusion unchanged.
    EXPECT_TRUE(mono.HalftoneToOneBit(HALFTONE_ERROR_DIFFUSION));
    EXPECT_EQ(MonoPicture(mono), (Picture{"#.#"}));
}

TEST_F(RasterImageTest, DecreaseBppChoosesBlackUpTo382)
{
    RasterImage color;
    ASSERT_TRUE(color.Create(3, 1, 24));
    color.WritePixelColor(0, 0, Rgb(127, 128, 127));  // 382: black
    color.WritePixelColor(1, 0, Rgb(128, 128, 127));  // 383: white
    color.WritePixelColor(2, 0, Rgb(0, 0, 255));      // 255: black
    ASSERT_TRUE(color.DecreaseBpp());
    EXPECT_EQ(color.GetBpp(), 1u);
    EXPECT_EQ(MonoPicture(color), (Picture{"#.#"}));

    RasterImage gray;
    // Each grey level counts three times: 127 gives 381, which is black, and 128 gives 384, which
    // is white.
    MakeGrayImage(gray, {{127, 128, 0, 255}});  // 381 and 384
    ASSERT_TRUE(gray.DecreaseBpp());
    EXPECT_EQ(MonoPicture(gray), (Picture{"#.#."}));
}

// ---- geometry ----------------------------------------------------------------------------------

TEST_F(RasterImageTest, ResampleTakesTruncatedSourceColumnsAndRows)
{
    // 576 -> 432 columns: xScale = 1.3333334f, source column trunc(x x xScale).
    RasterImage image;
    ASSERT_TRUE(image.Create(576, 4, 24));
    for (LONG y = 0; y < 4; ++y)
        for (LONG x = 0; x < 576; ++x) image.WritePixelColor(x, y, Rgb(BYTE(y), BYTE(x >> 8), BYTE(x & 0xFF)));
    ASSERT_TRUE(image.Resample(432, 3));
    ASSERT_EQ(image.GetWidth(), 432u);
    ASSERT_EQ(image.GetHeight(), 3u);
    auto column = [&](LONG x, LONG y) {
        RGBQUAD c = image.ReadPixelColor(x, y);
        return c.rgbGreen * 256 + c.rgbBlue;
    };
    // For example, x = 3 gives 3 x 1.3333334 = 4.0000002, which truncates to 4, so source column 3
    // is skipped.
    const int expected[] = {0, 1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14};
    for (LONG x = 0; x < 12; ++x) EXPECT_EQ(column(x, 0), expected[x]) << x;
    EXPECT_EQ(column(431, 0), 574);  // 431 x 1.3333334 = 574.67
    // 4 -> 3 rows: 0, 1, 2 (2 x 1.3333334 = 2.67).
    EXPECT_EQ(image.ReadPixelColor(0, 2).rgbRed, 2);
}

TEST_F(RasterImageTest, ResampleRepeatsPixelsWhenEnlarging)
{
    RasterImage mono;
    MakeMonoImage(mono, {"#.", ".#"});
    // Two source columns over five: x = 2 gives 0.8, column 0, and x = 3 gives 1.2, column 1. Two
    // rows over three: y = 2 gives 1.33, row 1.
    ASSERT_TRUE(mono.Resample(5, 3));  // columns 0,0,0,1,1 (xScale 0.4); rows 0,0,1 (yScale 0.6667)
    EXPECT_EQ(MonoPicture(mono), (Picture{"###..", "###..", "...##"}));
    EXPECT_TRUE(mono.Resample(5, 3));  // same size: nothing to do
    // Zero width is refused and the 5 x 3 size stays.
    EXPECT_FALSE(mono.Resample(0, 3));
    EXPECT_EQ(mono.GetWidth(), 5u);
}

TEST_F(RasterImageTest, QuarterAndHalfTurnsMoveIndexesAsMapped)
{
    // Pixel (x, y) = 10 y + x on 3 x 2.
    RasterImage left;
    MakeIndexImage(left, 3, 2);
    ASSERT_TRUE(left.RotateLeft());  // new (x, y) = old (y, H - 1 - x)
    // Check: new (1, 2) = old (2, 0) = 2, the last entry of the third row.
    EXPECT_EQ(Indexes(left), (std::vector<std::vector<int>>{{10, 0}, {11, 1}, {12, 2}}));

    RasterImage back;
    MakeIndexImage(back, 3, 2);
    ASSERT_TRUE(back.RotateBack());  // new (x, y) = old (W - 1 - y, x)
    EXPECT_EQ(Indexes(back), (std::vector<std::vector<int>>{{2, 12}, {1, 11}, {0, 10}}));

    RasterImage half;
    MakeIndexImage(half, 3, 2);
    ASSERT_TRUE(half.RotateHalf());  // new (W - 1 - x, H - 1 - y) = old (x, y)
    EXPECT_EQ(Indexes(half), (std::vector<std::vector<int>>{{12, 11, 10}, {2, 1, 0}}));
}

TEST_F(RasterImageTest, TurnsOfOneBitAndColourImages)
{
    const Picture picture = {"#..", "##."};
    RasterImage left;
    MakeMonoImage(left, picture);
    ASSERT_TRUE(left.RotateLeft());
    // The same mapping on packed bits: a 3 x 2 picture becomes 2 x 3.
    EXPECT_EQ(MonoPicture(left), (Picture{"##", "#.", ".."}));  // the top row becomes the right column
    RasterImage back;
    MakeMonoImage(back, picture);
    ASSERT_TRUE(back.RotateBack());
    EXPECT_EQ(MonoPicture(back), (Picture{"..", ".#", "##"}));
    RasterImage half;
    MakeMonoImage(half, picture);
    ASSERT_TRUE(half.RotateHalf());
    EXPECT_EQ(MonoPicture(half), (Picture{".##", "..#"}));

    RasterImage color;
    ASSERT_TRUE(color.Create(2, 1, 24));
    color.WritePixelColor(0, 0, Rgb(1, 2, 3));
    color.WritePixelColor(1, 0, Rgb(4, 5, 6));
    // A 2 x 1 colour row turns into a 1 x 2 column, with old (0, 0) on top, as the mapping gives.
    ASSERT_TRUE(color.RotateLeft());
    ASSERT_EQ(color.GetWidth(), 1u);
    EXPECT_TRUE(SameRgb(color.ReadPixelColor(0, 0), Rgb(1, 2, 3)));
    EXPECT_TRUE(SameRgb(color.ReadPixelColor(0, 1), Rgb(4, 5, 6)));
}

TEST_F(RasterImageTest, TurnsUndoEachOther)
{
    // A fixed seed gives the same picture on each run. The odd sizes, 37 x 19, make the turned
    // rows end partway through a byte.
    std::mt19937 random(7);
    Picture picture(19, std::string(37, '.'));
    for (auto& row : picture)
        for (char& c : row) c = (random() & 1) ? '#' : '.';
    RasterImage image;
    MakeMonoImage(image, picture);
    ASSERT_TRUE(image.RotateLeft());
    ASSERT_TRUE(image.RotateBack());
    EXPECT_EQ(MonoPicture(image), picture);
    ASSERT_TRUE(image.RotateHalf());
    ASSERT_TRUE(image.RotateHalf());
    EXPECT_EQ(MonoPicture(image), picture);
}

TEST_F(RasterImageTest, CropCountsVerticalArgumentsFromTheEnd)
{
    struct Case {
        const char* name;
        LONG left, top, right, bottom;
        DWORD dwWidth, dwHeight;
        int nFirstRow;  // the index that row 0 of the result holds (pixel (x, y) = y)
    };
    // Top and bottom count from the bottom of the 100 rows: top 100 and bottom 40 give rows 0 to
    // 59, and top 89 and bottom 0 give rows 11 to 99. Out-of-range values clamp: top 500 acts as
    // 100 and bottom -3 as 0.
    const Case cases[] = {
        {"top 100, bottom 40: rows 0 to 59", 0, 100, 2, 40, 2, 60, 0},
        {"top 89, bottom 0: rows 11 to 99", 0, 89, 2, 0, 2, 89, 11},
        {"arguments in either order", 2, 0, 0, 89, 2, 89, 11},
        {"clamped to the image", -5, 500, 99, -3, 2, 100, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RasterImage image;
        ASSERT_TRUE(image.Create(2, 100, 8));
        for (LONG y = 0; y < 100; ++y)
            for (LONG x = 0; x < 2; ++x) image.WritePixelIndex(x, y, BYTE(y));
        ASSERT_TRUE(image.Crop(c.left, c.top, c.right, c.bottom));
        EXPECT_EQ(image.GetWidth(), c.dwWidth);
        EXPECT_EQ(image.GetHeight(), c.dwHeight);
        EXPECT_EQ(image.ReadPixelIndex(1, 0), c.nFirstRow);
        EXPECT_EQ(image.ReadPixelIndex(1, LONG(c.dwHeight - 1)), c.nFirstRow + int(c.dwHeight) - 1);
    }
}

TEST_F(RasterImageTest, CropOfOneBitColumnsAndRefusedCrops)
{
    RasterImage image;
    MakeMonoImage(image, {"...#.##.#.####..", "#..##...#######."});
    // Columns 3 to 12 of the 16, with bits taken from the middle of the packed bytes. Top 2 and
    // bottom 0 of a 2-row image select both rows.
    ASSERT_TRUE(image.Crop(3, 2, 13, 0));  // columns 3 .. 12, rows 0 .. 1
    EXPECT_EQ(MonoPicture(image), (Picture{"#.##.#.###", "##...#####"}));
    // Equal top and bottom leave zero rows, so the crop is refused.
    EXPECT_FALSE(image.Crop(0, 1, 10, 1));  // equal top and bottom
    // The image is now 10 wide, so both columns become 10, leaving zero width.
    EXPECT_FALSE(image.Crop(20, 2, 30, 0)); // both columns clamp to 10
    // Neither refused crop changed the picture.
    EXPECT_EQ(MonoPicture(image), (Picture{"#.##.#.###", "##...#####"}));
}

TEST_F(RasterImageTest, WidenRightAddsColumnsOfTheNearestColour)
{
    RasterImage mono;
    MakeMonoImage(mono, {"#.#.#", ".#.#."});
    // (250, 250, 250) is nearest to white in the one-bit table, and (0, 0, 10) below is nearest to
    // black.
    ASSERT_TRUE(mono.WidenRight(4, Rgb(250, 250, 250)));
    EXPECT_EQ(MonoPicture(mono), (Picture{"#.#.#....", ".#.#....."}));
    ASSERT_TRUE(mono.WidenRight(2, Rgb(0, 0, 10)));
    EXPECT_EQ(MonoPicture(mono), (Picture{"#.#.#....##", ".#.#.....##"}));

    RasterImage color;
    ASSERT_TRUE(color.Create(1, 1, 24));
    // At 24 bits there is no table, so the exact colour is stored.
    ASSERT_TRUE(color.WidenRight(1, Rgb(7, 8, 9)));
    EXPECT_TRUE(SameRgb(color.ReadPixelColor(1, 0), Rgb(7, 8, 9)));
}

TEST_F(RasterImageTest, FlipRowsExchangesRowsAroundTheMiddle)
{
    RasterImage image;
    MakeMonoImage(image, {"#..", ".#.", "..#"});
    // With three rows, the middle row stays in place.
    ASSERT_TRUE(image.FlipRows());
    EXPECT_EQ(MonoPicture(image), (Picture{"..#", ".#.", "#.."}));
}

TEST_F(RasterImageTest, OperationsWithoutBitmapAnswerFalse)
{
    RasterImage empty;
    const BYTE table[256] = {};
    const std::vector<std::pair<const char*, std::function<BOOL()>>> operations = {
        {"ToGrayLevels", [&] { return empty.ToGrayLevels(); }},
        {"AdjustBrightness", [&] { return empty.AdjustBrightness(10); }},
        {"MapThroughTable", [&] { return empty.MapThroughTable(table); }},
        {"HalftoneToOneBit", [&] { return empty.HalftoneToOneBit(HALFTONE_ORDERED_4X4); }},
        {"DecreaseBpp", [&] { return empty.DecreaseBpp(); }},
        {"Resample", [&] { return empty.Resample(2, 2); }},
        {"RotateLeft", [&] { return empty.RotateLeft(); }},
        {"RotateBack", [&] { return empty.RotateBack(); }},
        {"RotateHalf", [&] { return empty.RotateHalf(); }},
        {"Crop", [&] { return empty.Crop(0, 1, 1, 0); }},
        {"WidenRight", [&] { return empty.WidenRight(1, Rgb(0, 0, 0)); }},
        {"FlipRows", [&] { return empty.FlipRows(); }},
    };
    for (const auto& [name, operation] : operations) {
        SCOPED_TRACE(name);
        // Each operation on an image without a bitmap answers FALSE and creates no bitmap.
        EXPECT_FALSE(operation());
        EXPECT_FALSE(empty.IsValid());
    }
}

TEST_F(RasterImageTest, OperationThatCannotAllocateLeavesTheImageAsItWas)
{
    const Picture picture = {"#..", "##."};
    const std::vector<std::pair<const char*, std::function<BOOL(RasterImage&)>>> operations = {
        {"RotateLeft", [](RasterImage& i) { return i.RotateLeft(); }},
        {"Resample", [](RasterImage& i) { return i.Resample(6, 4); }},
        {"Crop", [](RasterImage& i) { return i.Crop(0, 2, 2, 0); }},
        {"WidenRight", [](RasterImage& i) { return i.WidenRight(3, Rgb(0, 0, 0)); }},
        {"DecreaseBpp", [](RasterImage& i) { return i.DecreaseBpp(); }},
    };
    for (const auto& [name, operation] : operations) {
        SCOPED_TRACE(name);
        RasterImage image;
        MakeMonoImage(image, picture);
        // The first allocation made by the operation fails. The test then requires FALSE and a
        // picture identical to the one before.
        machine->failures.FailAllocation(1);
        EXPECT_FALSE(operation(image));
        machine->failures.FailAllocation(0);
        EXPECT_EQ(MonoPicture(image), picture);
    }
}

TEST_F(RasterImageTest, HalftoneThatCannotAllocateLeavesTheImageAsItWas)
{
    // Allocations of a halftone: the grey-level image unless the image already is 8 bits, and the
    // 1-bit result. Whichever of them fails, depth and colours stay those of the image before.
    struct Case {
        const char* name;
        DWORD dwBpp;
        uint64_t nFailingAllocation;
    };
    const Case cases[] = {{"8 bits, result", 8, 1},  {"24 bits, first", 24, 1}, {"24 bits, second", 24, 2},
                          {"4 bits, first", 4, 1},   {"4 bits, second", 4, 2}};
    const RGBQUAD colors[3] = {Rgb(200, 30, 40), Rgb(10, 220, 90), Rgb(250, 250, 5)};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RasterImage image;
        ASSERT_TRUE(image.Create(3, 2, c.dwBpp));
        // Only the paletted depths get a table; at 24 bits the palette size is 0 and the loop does
        // nothing.
        for (DWORD i = 0; i < image.GetPaletteSize() && i < 3; ++i) image.SetPaletteColor(i, colors[i]);
        for (LONG y = 0; y < 2; ++y)
            for (LONG x = 0; x < 3; ++x) image.WritePixelColor(x, y, colors[(x + y) % 3]);
        // The 8-bit case has only one allocation to fail, while 24 and 4 bits are also failed at
        // their second.
        machine->failures.FailAllocation(c.nFailingAllocation);
        EXPECT_FALSE(image.HalftoneToOneBit(HALFTONE_ERROR_DIFFUSION));
        machine->failures.FailAllocation(0);
        EXPECT_EQ(image.GetBpp(), c.dwBpp);
        for (LONG y = 0; y < 2; ++y)
            for (LONG x = 0; x < 3; ++x) EXPECT_TRUE(SameRgb(image.ReadPixelColor(x, y), colors[(x + y) % 3]));
    }
}

}  // namespace
