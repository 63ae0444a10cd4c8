// Raster command encoding: both wire formats byte for byte, the run-length code, strips, the
// multi-tone planes and the picture-row search; random images through a decoder of the wire
// formats must come back exactly.
#include <cstring>
#include <random>

#include "bandcapture.h"
#include "rasterencode.h"
#include "rastertest_support.h"

namespace {

using nktest::Bytes;
using nktest::BytesEqual;
using nktest::Cat;
using nktest::Hex;
using nktest::Repeat;
using rastertest::MakeMonoImage;
using rastertest::RasterTest;
using rastertest::Rgb;
using rastertest::VectorSink;
using rastertest::Decoded;
using rastertest::DecodePlain;
using rastertest::DecodeCompressed;

using RasterEncodeTest = RasterTest;

RasterEncodeOptions Plain(BOOL bMultiTone = FALSE, const Bytes* pRects = nullptr)
{
    RasterEncodeOptions options;
    options.bCompress = FALSE;
    options.bMultiTone = bMultiTone;
    if (pRects) {
        options.pImgRectBuf = pRects->data();
        options.dwImgRectBufSize = static_cast<DWORD>(pRects->size());
    }
    return options;
}

RasterEncodeOptions Compressed(BOOL bMultiTone = FALSE, const Bytes* pRects = nullptr)
{
    RasterEncodeOptions options = Plain(bMultiTone, pRects);
    options.bCompress = TRUE;
    return options;
}

// One rectangle record: left, top, right, bottom, 16 bits each, low byte first.
Bytes Rect(int left, int top, int right, int bottom)
{
    Bytes b;
    for (int v : {left, top, right, bottom}) {
        b.push_back(BYTE(v & 0xFF));
        b.push_back(BYTE(v >> 8));
    }
    return b;
}

Bytes Encode(const RasterImage& image, DWORD dwStartY, DWORD dwRows, const RasterEncodeOptions& options)
{
    VectorSink sink;
    EXPECT_EQ(AddImageCommands(sink, image, dwStartY, dwRows, options), S_OK);
    return sink.bytes;
}

// The planes worked out pixel by pixel from the rules, through the object's public reads.
std::vector<Bytes> ReferencePlanes(const RasterImage& image, DWORD dwStartY, DWORD dwRows, bool bMultiTone,
                                   const Bytes& rects)
{
    const DWORD dwBytesPerRow = (image.GetWidth() + 7) / 8;
    std::vector<Bytes> planes(bMultiTone ? 4 : 1);
    DWORD dwSearchStart = 0;
    for (DWORD r = 0; r < dwRows; ++r) {
        const DWORD y = dwStartY + r;
        if (r % 246 == 0) dwSearchStart = 0;  // each strip's search starts at the first rectangle
        bool bInPicture = false;
        for (DWORD k = dwSearchStart; k < rects.size() / 8; ++k) {
            const DWORD top = rects[8 * k + 2] | (rects[8 * k + 3] << 8);
            const DWORD bottom = rects[8 * k + 6] | (rects[8 * k + 7] << 8);
            if (top <= y && y <= bottom) {
                bInPicture = true;
                dwSearchStart = k;
                break;
            }
        }
        for (auto& plane : planes) plane.resize(plane.size() + dwBytesPerRow, 0);
        for (DWORD x = 0; x < image.GetWidth(); ++x) {
            const RGBQUAD c = image.ReadPixelColor(LONG(x), LONG(y));
            int level = 0;
            if (!bMultiTone) {
                level = (c.rgbRed < 128 || c.rgbGreen < 128 || c.rgbBlue < 128) ? 8 : 0;
            } else {
                const int L = int(0.587 * c.rgbGreen + 0.299 * c.rgbRed + 0.114 * c.rgbBlue);
                level = L == 255 ? 0 : L >= 219 ? 5 : L >= 182 ? 6 : L >= 146 ? 7 : L >= 91 ? 8 : L >= 55 ? 9
                      : L >= 36 ? 10 : L >= 18 ? 11 : 12;
                if (!bInPicture) level = level >= 8 ? 15 : 0;
            }
            for (size_t p = 0; p < planes.size(); ++p) {
                if (level & (8 >> p)) planes[p][size_t(r) * dwBytesPerRow + x / 8] |= BYTE(0x80 >> (x % 8));
            }
        }
    }
    return planes;
}

// ---- plain form -------------------------------------------------------------------------------

TEST_F(RasterEncodeTest, PlainWhitePageOf384By500IsThreeStripsOf24033Bytes)
{
    RasterImage image;
    ASSERT_TRUE(image.Create(384, 500, 1));
    image.SetPaletteColor(1, Rgb(255, 255, 255));
    for (DWORD y = 0; y < 500; ++y) std::memset(image.GetRowBits(y), 0xFF, image.GetStride());  // all white
    // 48 bytes per row (30 00); strips of 246 (F6 00), 246 and 8 rows; 3 x 11 + 48 x 500 = 24033.
    const Bytes expected = Cat({Hex("1B 4A 00 1D 76 30 00 30 00 F6 00"), Repeat(0x00, 48 * 246),
                                Hex("1B 4A 00 1D 76 30 00 30 00 F6 00"), Repeat(0x00, 48 * 246),
                                Hex("1B 4A 00 1D 76 30 00 30 00 08 00"), Repeat(0x00, 48 * 8)});
    ASSERT_EQ(expected.size(), 24033u);
    EXPECT_TRUE(BytesEqual(Encode(image, 0, 500, Plain()), expected));
}

TEST_F(RasterEncodeTest, PlainRowsArePaddedToWholeBytesWithZeroBits)
{
    // 10 black dots: 2 bytes per row, FF C0 (the last 6 bits are 0).
    RasterImage image;
    MakeMonoImage(image, {"##########", "#........#"});
    EXPECT_TRUE(BytesEqual(Encode(image, 0, 2, Plain()), Hex("1B 4A 00 1D 76 30 00 02 00 02 00 FF C0 80 40")));
}

TEST_F(RasterEncodeTest, RowsBeyondTheImageTakeTheColourOfPixelZero)
{
    RasterImage white;
    MakeMonoImage(white, {".#", "##"});
    // Rows 1 .. 3: row 1 "##" -> C0, rows 2 and 3 beyond: white like pixel (0, 0).
    EXPECT_TRUE(BytesEqual(Encode(white, 1, 3, Plain()), Hex("1B 4A 00 1D 76 30 00 01 00 03 00 C0 00 00")));
    RasterImage black;
    MakeMonoImage(black, {"#.", ".."});
    EXPECT_TRUE(BytesEqual(Encode(black, 2, 1, Plain()), Hex("1B 4A 00 1D 76 30 00 01 00 01 00 C0")));
}

// ---- compressed form --------------------------------------------------------------------------

TEST_F(RasterEncodeTest, RunLengthCodeOfPlaneBytes)
{
    struct Case {
        const char* name;
        Bytes input;
        Bytes expected;
    };
    const Case cases[] = {
        {"example", Hex("00 41 FF FF 42"), Hex("00 01 41 FF 02 42")},
        {"empty", {}, {}},
        {"other bytes unchanged", Hex("01 7F 80 FE"), Hex("01 7F 80 FE")},
        {"255 zeros", Repeat(0x00, 255), Hex("00 FF")},
        {"256 zeros continue as a new run", Repeat(0x00, 256), Hex("00 FF 00 01")},
        {"600 FF", Repeat(0xFF, 600), Hex("FF FF FF FF FF 5A")},  // 255 + 255 + 90
        {"alternating", Hex("00 FF 00 FF"), Hex("00 01 FF 01 00 01 FF 01")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Bytes out(c.input.size() + CountSingleRuns(c.input.data(), DWORD(c.input.size())) + 1, 0xEE);
        const DWORD dwWritten = EncodeRunLength(c.input.data(), DWORD(c.input.size()), out.data());
        out.resize(dwWritten);
        EXPECT_TRUE(BytesEqual(out, c.expected));
    }
    EXPECT_EQ(CountSingleRuns(Hex("00 41 FF FF 42 FF").data(), 6), 2u);  // the 00 and the last FF
}

TEST_F(RasterEncodeTest, CompressedWhitePageOf384By500)
{
    RasterImage image;
    ASSERT_TRUE(image.Create(384, 500, 1));
    image.SetPaletteColor(1, Rgb(255, 255, 255));
    for (DWORD y = 0; y < 500; ++y) std::memset(image.GetRowBits(y), 0xFF, image.GetStride());
    // Full strip: 11808 zero bytes = 46 x 255 + 78 (4E); width 384 dots = 80 01.
    Bytes fullStrip = Hex("08 43 52 00 00 00 00 00 80 01 F6 00");
    for (int i = 0; i < 46; ++i) fullStrip = Cat({fullStrip, Hex("00 FF")});
    fullStrip = Cat({fullStrip, Hex("00 4E 08 43 52 FF 00")});
    // 8-row strip: 384 zero bytes = 255 + 129 (81).
    const Bytes lastStrip = Hex("08 43 52 00 00 00 00 00 80 01 08 00 00 FF 00 81 08 43 52 FF 00");
    EXPECT_TRUE(BytesEqual(Encode(image, 0, 500, Compressed()), Cat({fullStrip, fullStrip, lastStrip})));
}

TEST_F(RasterEncodeTest, CompressedStripWithSingleRunsGrowsItsBuffer)
{
    // Dots 10 and 16 of 17: bytes 00 20 80; the single 00 is coded 00 01 (one byte more).
    RasterImage image;
    MakeMonoImage(image, {"..........#.....#"});
    EXPECT_TRUE(BytesEqual(Encode(image, 0, 1, Compressed()),
                           Hex("08 43 52 00 00 00 00 00 18 00 01 00 00 01 20 80 08 43 52 FF 00")));
}

// ---- multi-tone --------------------------------------------------------------------------------

// Levels per pixel of a one-row image encoded in multi-tone plain form.
std::vector<int> ToneLevels(const RasterImage& image, const Bytes& rects)
{
    const Bytes stream = Encode(image, 0, 1, Plain(TRUE, &rects));
    const Decoded d = DecodePlain(stream, 4);
    EXPECT_TRUE(d.bOk) << d.error;
    std::vector<int> levels;
    for (DWORD x = 0; x < image.GetWidth() && d.bOk; ++x) {
        int level = 0;
        for (int p = 0; p < 4; ++p) {
            if (d.planes[p][x / 8] & (0x80 >> (x % 8))) level |= 8 >> p;
        }
        levels.push_back(level);
    }
    return levels;
}

TEST_F(RasterEncodeTest, ToneLevelsFromLuminanceInsideAndOutsidePictures)
{
    // L = trunc(0.587 G + 0.299 R + 0.114 B) in double precision; for greys L is the grey value,
    // except 254 -> 253, 182 -> 181, 91 -> 90 and 54 -> 53 (the sum lands just below).
    const BYTE greys[] = {255, 254, 219, 218, 182, 181, 146, 145, 91, 90, 55, 54, 36, 35, 18, 17, 0};
    const std::vector<int> inside = {0, 5, 5, 6, 7, 7, 7, 8, 9, 9, 9, 10, 10, 11, 11, 12, 12};
    const std::vector<int> outside = {0, 0, 0, 0, 0, 0, 0, 15, 15, 15, 15, 15, 15, 15, 15, 15, 15};
    RasterImage image;
    ASSERT_TRUE(image.Create(17, 1, 24));
    for (LONG x = 0; x < 17; ++x) image.WritePixelColor(x, 0, Rgb(greys[x], greys[x], greys[x]));
    EXPECT_EQ(ToneLevels(image, Rect(0, 0, 17, 0)), inside);
    EXPECT_EQ(ToneLevels(image, Rect(0, 1, 17, 5)), outside);
    EXPECT_EQ(ToneLevels(image, {}), outside);
}

TEST_F(RasterEncodeTest, MultiTonePlainAndCompressedBlocks)
{
    // 8 dots x 2 rows: white, black, grey 200, white...; row 1 lies in a picture.
    // Row 0 (outside): black -> 15 on every plane (40). Row 1 (inside): black -> 12 (planes 0, 1),
    // grey 200 -> 6 (planes 1, 2, dot 2 = 20). Planes: P0 40 40, P1 40 60, P2 40 20, P3 40 00.
    RasterImage image;
    ASSERT_TRUE(image.Create(8, 2, 24));
    for (LONG y = 0; y < 2; ++y) {
        for (LONG x = 0; x < 8; ++x) image.WritePixelColor(x, y, Rgb(255, 255, 255));
        image.WritePixelColor(1, y, Rgb(0, 0, 0));
        image.WritePixelColor(2, y, Rgb(200, 200, 200));
    }
    const Bytes rects = Rect(0, 1, 8, 1);
    const Bytes plainHeader = Hex("1B 4A 00 1D 76 30 00 01 00 02 00");
    EXPECT_TRUE(BytesEqual(Encode(image, 0, 2, Plain(TRUE, &rects)),
                           Cat({plainHeader, Hex("40 40"), plainHeader, Hex("40 60"), plainHeader, Hex("40 20"),
                                plainHeader, Hex("40 00")})));
    EXPECT_TRUE(BytesEqual(Encode(image, 0, 2, Compressed(TRUE, &rects)),
                           Hex("08 43 52 04 00 00 00 00 08 00 02 00 40 40"
                               "08 43 52 05 00 00 00 00 08 00 02 00 40 60"
                               "08 43 52 06 00 00 00 00 08 00 02 00 40 20"
                               "08 43 52 07 00 00 00 00 08 00 02 00 40 00 01"
                               "08 43 52 FF 00")));
}

TEST_F(RasterEncodeTest, PictureRowSearchGoesForwardFromTheLastRectangleFound)
{
    // The list as recorded: A (rows 10..20) before B (rows 0..5). Encoding rows 0..20 at once, row 0
    // finds B and the search starts there from then on, so A's rows are printed as text (15);
    // encoding rows 10..20 alone finds A (12). Black pixels; plane 2 tells 12 (off) from 15 (on).
    RasterImage image;
    MakeMonoImage(image, std::vector<std::string>(21, "########"));
    const Bytes rects = Cat({Rect(0, 10, 8, 20), Rect(0, 0, 8, 5)});
    Decoded all = DecodePlain(Encode(image, 0, 21, Plain(TRUE, &rects)), 4);
    ASSERT_TRUE(all.bOk) << all.error;
    EXPECT_TRUE(BytesEqual(all.planes[2], Cat({Repeat(0x00, 6), Repeat(0xFF, 15)})));
    Decoded lower = DecodePlain(Encode(image, 10, 11, Plain(TRUE, &rects)), 4);
    ASSERT_TRUE(lower.bOk) << lower.error;
    EXPECT_TRUE(BytesEqual(lower.planes[2], Repeat(0x00, 11)));
    EXPECT_TRUE(BytesEqual(lower.planes[0], Repeat(0xFF, 11)));
}

// ---- round trips -------------------------------------------------------------------------------

TEST_F(RasterEncodeTest, RandomImagesComeBackExactlyFromBothFormsAndToneModes)
{
    std::mt19937 random(2024);
    for (int round = 0; round < 24; ++round) {
        const DWORD dwBpp = (round % 3 == 0) ? 1 : (round % 3 == 1) ? 8 : 24;
        const DWORD dwWidth = 1 + random() % 90;
        const DWORD dwHeight = 1 + random() % 560;
        RasterImage image;
        ASSERT_TRUE(image.Create(dwWidth, dwHeight, dwBpp));
        for (DWORD i = 0; i < image.GetPaletteSize(); ++i)
            image.SetPaletteColor(i, Rgb(BYTE(random()), BYTE(random()), BYTE(random())));
        // Mostly long runs of 00 / FF bytes with noise, so that every run length occurs.
        for (DWORD y = 0; y < dwHeight; ++y) {
            PBYTE pRow = image.GetRowBits(y);
            const BYTE byBase = (y / 7) % 2 ? 0x00 : 0xFF;
            for (DWORD i = 0; i < image.GetStride(); ++i) pRow[i] = (random() % 5 == 0) ? BYTE(random()) : byBase;
        }
        Bytes rects;
        for (int k = 0, n = int(random() % 4); k < n; ++k) {
            const int top = int(random() % dwHeight);
            rects = Cat({rects, Rect(0, top, int(dwWidth), top + int(random() % 300))});
        }
        const DWORD dwStartY = random() % (dwHeight + 20);
        const DWORD dwRows = 1 + random() % 600;
        for (const BOOL bMultiTone : {FALSE, TRUE}) {
            for (const BOOL bCompress : {FALSE, TRUE}) {
                SCOPED_TRACE(::testing::Message() << "round " << round << " bpp " << dwBpp << " " << dwWidth << "x"
                                                  << dwHeight << " multi-tone " << bMultiTone << " compressed "
                                                  << bCompress);
                RasterEncodeOptions options = bCompress ? Compressed(bMultiTone, &rects) : Plain(bMultiTone, &rects);
                const Bytes stream = Encode(image, dwStartY, dwRows, options);
                const DWORD dwPlanes = bMultiTone ? 4 : 1;
                const Decoded d = bCompress ? DecodeCompressed(stream, dwPlanes) : DecodePlain(stream, dwPlanes);
                ASSERT_TRUE(d.bOk) << d.error;
                EXPECT_EQ(d.dwBytesPerRow, (dwWidth + 7) / 8);
                EXPECT_EQ(d.stripRows.size(), (dwRows + 245) / 246);
                const auto expected = ReferencePlanes(image, dwStartY, dwRows, bMultiTone, rects);
                for (DWORD p = 0; p < dwPlanes; ++p) EXPECT_TRUE(BytesEqual(d.planes[p], expected[p])) << "plane " << p;
            }
        }
    }
}

TEST_F(RasterEncodeTest, PlainOutputBufferIsSizedExactly)
{
    RasterImage image;
    MakeMonoImage(image, std::vector<std::string>(3, "#.#.#.#.#.#"));
    const RasterEncodeOptions options = Plain(TRUE);
    PBYTE pOut = nullptr;
    DWORD dwSize = 0;
    // 600 rows: 3 strips; 4 planes x 3 strips x 11 header bytes + 4 planes x 2 bytes x 600 rows.
    ASSERT_EQ(MakeImageCommands(image, 0, 600, &pOut, &dwSize, options), S_OK);
    EXPECT_EQ(dwSize, 4u * 3u * 11u + 4u * 2u * 600u);
    LocalFree(pOut);
}

TEST_F(RasterEncodeTest, VeryWideRowsGetPlaneBuffersOfTheirWholeSize)
{
    // 17459217 bytes per row: 246 rows of them are 4294967382 bytes, 86 more than 32 bits hold,
    // so a plane buffer sized in 32 bits would have room for 86 bytes only.
    constexpr DWORD dwBytesPerRow = 17459217;
    RasterImage image;
    ASSERT_TRUE(image.Create(8 * dwBytesPerRow, 1, 1));  // 139673736 dots, one row of index 0
    image.SetPaletteColor(0, Rgb(255, 255, 255));        // index 0 white: no dots
    struct Case {
        const char* name;
        RasterEncodeOptions options;
        Bytes expected;
    };
    Bytes fullRuns;
    for (int i = 0; i < 68467; ++i) fullRuns.insert(fullRuns.end(), {0x00, 0xFF});
    const Case cases[] = {
        // Bytes per row 17459217 = 0x010A6811 -> xL xH 11 68; one row.
        {"plain", Plain(), Cat({Hex("1B 4A 00 1D 76 30 00 11 68 01 00"), Repeat(0x00, dwBytesPerRow)})},
        // Width 8 x 17459217 = 139673736 = 0x08534088 -> 88 40; 17459217 zero bytes = 68467 runs
        // of 255 (00 FF) and one of 132 (00 84); then the strip trailer.
        {"compressed", Compressed(),
         Cat({Hex("08 43 52 00 00 00 00 00 88 40 01 00"), fullRuns, Hex("00 84"),
              Hex("08 43 52 FF 00")})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_TRUE(BytesEqual(Encode(image, 0, 1, c.options), c.expected));
    }
}

// ---- failures ----------------------------------------------------------------------------------

TEST_F(RasterEncodeTest, NothingIsAppendedForNoRowsOrAFailedAllocation)
{
    RasterImage image;
    MakeMonoImage(image, {"........#.#.", "########...."});  // plane 00 A0 FF 00: single runs
    struct Case {
        const char* name;
        RasterEncodeOptions options;
        DWORD dwRows;
        uint64_t nFailingAllocation;  // 0 = none
    };
    const Case cases[] = {
        {"plain, no rows", Plain(), 0, 0},
        {"compressed, no rows", Compressed(), 0, 0},
        {"plain, plane buffer", Plain(), 2, 1},
        {"plain, output buffer", Plain(), 2, 2},
        {"multi-tone, last plane buffer", Compressed(TRUE), 2, 4},
        {"compressed, output buffer", Compressed(), 2, 2},
        {"compressed, growth for single runs", Compressed(), 2, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        VectorSink sink;
        machine->failures.FailAllocation(c.nFailingAllocation);
        EXPECT_EQ(AddImageCommands(sink, image, 0, c.dwRows, c.options), E_FAIL);
        machine->failures.FailAllocation(0);
        EXPECT_TRUE(sink.bytes.empty());
    }
    EXPECT_TRUE(HasLogLine("AddImageCommands : MakeImageCommandsWithRLE failed."));
}

TEST_F(RasterEncodeTest, RefusedAppendIsAFailure)
{
    RasterImage image;
    MakeMonoImage(image, {"#"});
    VectorSink sink;
    sink.bRefuse = true;
    EXPECT_EQ(AddImageCommands(sink, image, 0, 1, Compressed()), E_FAIL);
    RasterImage empty;
    EXPECT_EQ(AddImageCommands(sink, empty, 0, 1, Plain()), E_FAIL);
}

}  // namespace
