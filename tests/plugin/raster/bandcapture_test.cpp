// Band capture: the page bitmap, its headers and colour table, the blank-band record, the
// growth routine and the image rectangle list.
#include <cstring>

#include "bandcapture.h"
#include "pageprep.h"
#include "rastertest_support.h"

namespace {

using nktest::Bytes;
using nktest::BytesEqual;
using nktest::Cat;
using nktest::Hex;
using nktest::Repeat;
using rastertest::RasterTest;

// These callback ids are passed as dwId: 1 stores a 1-bit band with a two-entry table, and 3 an
// 8-bit band with a 256-entry table; ids 0, 2, 4 and 5 are refused.
constexpr DWORD ID_1BPP = 1;
constexpr DWORD ID_8BPP = 3;

// One host band: header, rows and the blank flag.
struct Band {
    BITMAPINFOHEADER header{};
    Bytes rows;
    IPPARAMS params{};
};

// A band of W x H at bpp whose rows are filled with one byte value.
Band MakeBand(LONG lWidth, LONG lHeight, WORD wBpp, BYTE byFill, bool bBlank)
{
    // The stride rounds each row up to a whole number of 32-bit words. For example, 40 pixels at 1
    // bit gives (40 + 31) / 32 = 2 words, which is 8 bytes.
    Band band;
    const DWORD dwStride = ((static_cast<DWORD>(lWidth) * wBpp + 31) / 32) * 4;
    // A negative height marks a top-down band; only its absolute value counts as the number of
    // rows.
    const DWORD dwRows = static_cast<DWORD>(lHeight < 0 ? -lHeight : lHeight);
    band.header.biSize = sizeof(BITMAPINFOHEADER);
    band.header.biWidth = lWidth;
    band.header.biHeight = lHeight;
    band.header.biPlanes = 1;
    band.header.biBitCount = wBpp;
    band.header.biSizeImage = dwStride * dwRows;
    // These values are copied into the page header; one is checked at 776.
    band.header.biXPelsPerMeter = 7874;
    band.header.biYPelsPerMeter = 7874;
    band.rows = Repeat(byFill, dwStride * dwRows);
    band.params.dwSize = sizeof(IPPARAMS);
    band.params.bBlankBand = bBlank ? TRUE : FALSE;
    return band;
}

class BandCaptureTest : public RasterTest {
protected:
    HRESULT Send(Band& band, DWORD dwId = ID_1BPP)
    {
        // The pointer is preset so the test sees what the call writes: RESULT_TAKEN or nullptr.
        pbResult = reinterpret_cast<PBYTE>(0x1234);
        return ImageProcessingBand(&devobj, band.rows.data(), &band.header, nullptr, dwId, &band.params, &pbResult);
    }
    Bytes PageBytes() const { return Bytes(pdev->pBufStart, pdev->pBufStart + pdev->dwBufSize); }

    PBYTE pbResult = nullptr;
};

// The value TRUE stored in a pointer, which is what a taken band leaves in the result location.
const PBYTE RESULT_TAKEN = reinterpret_cast<PBYTE>(static_cast<ULONG_PTR>(TRUE));

// ---- bGrowBuffer ------------------------------------------------------------------------------

TEST_F(BandCaptureTest, GrowBufferAddsExactlyTheRequestedZeroBytesAndKeepsTheContent)
{
    PBYTE pBuffer = nullptr;
    // With a null block, the new size is the requested count alone, so 3 and not 80.
    DWORD dwSize = 77;  // ignored while the pointer is NULL
    ASSERT_TRUE(bGrowBuffer(&pBuffer, &dwSize, 3));
    ASSERT_EQ(dwSize, 3u);
    std::memcpy(pBuffer, "\x01\x02\x03", 3);
    // Growing by 2 from 3 bytes gives 5; the old bytes are kept and the 2 new bytes read zero.
    ASSERT_TRUE(bGrowBuffer(&pBuffer, &dwSize, 2));
    EXPECT_EQ(dwSize, 5u);
    EXPECT_TRUE(BytesEqual(Bytes(pBuffer, pBuffer + dwSize), Hex("01 02 03 00 00")));
    LocalFree(pBuffer);
}

TEST_F(BandCaptureTest, GrowBufferFailureReleasesTheOldBlock)
{
    PBYTE pBuffer = nullptr;
    DWORD dwSize = 0;
    ASSERT_TRUE(bGrowBuffer(&pBuffer, &dwSize, 16));
    // The failing allocation is the grown block. The old 16-byte block is freed, and pointer and
    // size both return to empty.
    machine->failures.FailAllocation(1);
    EXPECT_FALSE(bGrowBuffer(&pBuffer, &dwSize, 8));
    EXPECT_EQ(pBuffer, nullptr);
    EXPECT_EQ(dwSize, 0u);
}

// ---- AddImageRectToBuf ------------------------------------------------------------------------

TEST_F(BandCaptureTest, RectangleRecordsEncodeEachCoordinateLowByteFirst)
{
    struct Case {
        const char* name;
        LONG left, top, right, bottom;
        const char* expected;
    };
    // low = v % 256, high = v / 256 with truncating division, each taken to 8 bits.
    const Case cases[] = {
        {"example", 300, 10, 700, 90, "2C 01 0A 00 BC 02 5A 00"},            // 300 = 0x12C, 700 = 0x2BC
        {"limits", 0, 255, 256, 65535, "00 00 FF 00 00 01 FF FF"},
        {"negative", -1, -256, -257, 0, "FF 00 00 FF FF FF 00 00"},          // -1%256=-1, -257/256=-1
        {"too large", 65536, 65791, 0, 0, "00 00 FF 00 00 00 00 00"},          // 65536/256 = 256 -> 00
    };
    // Traced through the rule above: for -256, -256 % 256 = 0 and -256 / 256 = -1, giving 00 FF.
    // For 65791, 65791 % 256 = 255 and 65791 / 256 = 256, whose low 8 bits give FF 00.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PBYTE pList = nullptr;
        DWORD dwSize = 0;
        ASSERT_TRUE(AddImageRectToBuf(&pList, &dwSize, c.left, c.top, c.right, c.bottom));
        EXPECT_TRUE(BytesEqual(Bytes(pList, pList + dwSize), Hex(c.expected)));
        LocalFree(pList);
    }
}

TEST_F(BandCaptureTest, RectanglesAreAppendedInOrderAndReadBackUnsigned)
{
    ASSERT_TRUE(AddImageRectToBuf(&pdev->pImgRectBuf, &pdev->dwImgRectBufSize, 1, 2, 3, 4));
    ASSERT_TRUE(AddImageRectToBuf(&pdev->pImgRectBuf, &pdev->dwImgRectBufSize, 300, 10, 700, 90));
    ASSERT_EQ(pdev->dwImgRectBufSize, 16u);
    // The second argument is the record's byte offset and the third the field index: offset 0,
    // field 3 is the first bottom, 4; offset 8, field 2 is the second right, 700.
    EXPECT_EQ(ReadImageRectField(pdev->pImgRectBuf, 0, 3), 4u);
    EXPECT_EQ(ReadImageRectField(pdev->pImgRectBuf, 8, 0), 300u);
    EXPECT_EQ(ReadImageRectField(pdev->pImgRectBuf, 8, 2), 700u);
    ASSERT_TRUE(AddImageRectToBuf(&pdev->pImgRectBuf, &pdev->dwImgRectBufSize, -1, 0, 0, 0));
    // The value -1 was stored as FF 00, so reading it back as unsigned gives 255, not -1.
    EXPECT_EQ(ReadImageRectField(pdev->pImgRectBuf, 16, 0), 255u);  // FF 00 reads as 255
}

TEST_F(BandCaptureTest, RectangleListThatCannotGrowIsLost)
{
    ASSERT_TRUE(AddImageRectToBuf(&pdev->pImgRectBuf, &pdev->dwImgRectBufSize, 1, 2, 3, 4));
    machine->failures.FailAllocation(1);
    // When the list cannot grow, the records already in it are lost too, not only the new one.
    EXPECT_FALSE(AddImageRectToBuf(&pdev->pImgRectBuf, &pdev->dwImgRectBufSize, 5, 6, 7, 8));
    EXPECT_EQ(pdev->pImgRectBuf, nullptr);
    EXPECT_EQ(pdev->dwImgRectBufSize, 0u);
}

// ---- ImageProcessing ---------------------------------------------------------------------------

TEST_F(BandCaptureTest, OneBitBandIsStoredWithHeadersAndFixedColourTable)
{
    // 40 pixels at 1 bit is an 8-byte stride, so 3 rows are 24 bytes.
    Band band = MakeBand(40, 3, 1, 0x5A, false);  // stride 8, 24 bytes
    ASSERT_EQ(Send(band), S_OK);
    EXPECT_EQ(pbResult, RESULT_TAKEN);
    EXPECT_TRUE(BytesEqual(PageBytes(), Repeat(0x5A, 24)));
    EXPECT_EQ(pdev->bmInfoHeader.biWidth, 40);
    EXPECT_EQ(pdev->bmInfoHeader.biHeight, 3);
    EXPECT_EQ(pdev->bmInfoHeader.biBitCount, 1);
    EXPECT_EQ(pdev->bmInfoHeader.biSizeImage, 24u);
    EXPECT_EQ(pdev->bmInfoHeader.biXPelsPerMeter, 7874);
    // A 1-bit band gets a fixed two-entry table, black then white, 8 bytes.
    ASSERT_EQ(pdev->dwPageColorCount, 2);
    const BYTE* pTable = reinterpret_cast<const BYTE*>(pdev->pPageColorTable);
    EXPECT_TRUE(BytesEqual(Bytes(pTable, pTable + 8), Hex("00 00 00 00 FF FF FF 00")));
    // File header: "BM", offset 54 + 4 x 2 = 62, size 62 + 24 = 86.
    EXPECT_EQ(WORD{pdev->bmFileHeader.bfType}, 0x4D42);
    EXPECT_EQ(DWORD{pdev->bmFileHeader.bfOffBits}, 62u);
    EXPECT_EQ(DWORD{pdev->bmFileHeader.bfSize}, 86u);
    EXPECT_TRUE(HasLogLine("ImageProcessing : a blank band was NOT drawn"));
}

// Heights add by row count: 2 + |-3| = 5 rows, and 8 + 12 = 20 bytes at a 4-byte stride.
TEST_F(BandCaptureTest, BandsAreConcatenatedAndHeightsSummedWhateverTheirSign)
{
    Band first = MakeBand(32, 2, 1, 0x11, false);
    Band second = MakeBand(32, -3, 1, 0x22, false);  // a top-down band: only the row count counts
    ASSERT_EQ(Send(first), S_OK);
    ASSERT_EQ(Send(second), S_OK);
    EXPECT_TRUE(BytesEqual(PageBytes(), nktest::Cat({Repeat(0x11, 8), Repeat(0x22, 12)})));
    EXPECT_EQ(pdev->bmInfoHeader.biHeight, 5);
    EXPECT_EQ(pdev->bmInfoHeader.biSizeImage, 20u);
    // The header's image size always equals the page buffer's size.
    EXPECT_EQ(pdev->bmInfoHeader.biSizeImage, pdev->dwBufSize);
}

TEST_F(BandCaptureTest, BandRowsAreNeverReadBeyondWhatItsHeaderDescribes)
{
    struct Case {
        const char* name;
        LONG lWidth, lHeight;
        WORD wBpp;
        DWORD dwId;
        DWORD dwSizeImage;  // as claimed by the header
        Bytes expected;
    };
    // The band holds stride x |height| bytes of 5A (stride = ((W x bpp + 31) / 32) x 4). The page
    // grows by biSizeImage as always; what the rows do not hold is white (FF under both tables).
    const Case cases[] = {
        {"1 bit, 2 rows of 4 bytes, claims 16", 32, 2, 1, ID_1BPP, 16, Cat({Repeat(0x5A, 8), Repeat(0xFF, 8)})},
        {"8 bits, 1 row of 4 bytes, claims 10", 4, 1, 8, ID_8BPP, 10, Cat({Repeat(0x5A, 4), Repeat(0xFF, 6)})},
        {"top-down, 2 rows of 4 bytes, claims 12", 32, -2, 1, ID_1BPP, 12, Cat({Repeat(0x5A, 8), Repeat(0xFF, 4)})},
        {"claims less than the rows", 32, 2, 1, ID_1BPP, 5, Repeat(0x5A, 5)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts a new page, so its bytes are checked alone.
        ReleasePageBuffers(pdev.get());  // a new page
        Band band = MakeBand(c.lWidth, c.lHeight, c.wBpp, 0x5A, false);  // rows: exactly stride x |height|
        band.header.biSizeImage = c.dwSizeImage;
        ASSERT_EQ(Send(band, c.dwId), S_OK);
        EXPECT_TRUE(BytesEqual(PageBytes(), c.expected));
        EXPECT_EQ(pdev->bmInfoHeader.biSizeImage, pdev->dwBufSize);
    }
}

TEST_F(BandCaptureTest, UnsupportedCallbackIdsAreRefusedWithoutAnyChange)
{
    Band stored = MakeBand(32, 2, 1, 0x11, false);
    ASSERT_EQ(Send(stored), S_OK);
    OemPDEV before{};
    // A byte-for-byte copy of the device state, so the compare below also catches changed
    // pointers, counts and headers.
    std::memcpy(&before, pdev.get(), sizeof(OemPDEV));
    for (DWORD dwId : {0u, 2u, 4u, 5u}) {
        SCOPED_TRACE(dwId);
        Band band = MakeBand(32, 2, 1, 0x33, false);
        EXPECT_EQ(Send(band, dwId), E_FAIL);
        EXPECT_EQ(pbResult, nullptr);
        EXPECT_EQ(std::memcmp(&before, pdev.get(), sizeof(OemPDEV)), 0);
    }
    EXPECT_TRUE(HasLogLine("ImageProcessing : NOT SUPPORTED COLOR TYPE"));
}

TEST_F(BandCaptureTest, BandWithoutRowsHeaderOrParametersIsRefused)
{
    Band band = MakeBand(32, 2, 1, 0x11, false);
    // Each of rows, header, parameters and device object is tried null in turn; each call fails,
    // and nothing reaches the page or its header.
    EXPECT_EQ(ImageProcessingBand(&devobj, nullptr, &band.header, nullptr, ID_1BPP, &band.params, &pbResult), E_FAIL);
    EXPECT_EQ(ImageProcessingBand(&devobj, band.rows.data(), nullptr, nullptr, ID_1BPP, &band.params, &pbResult),
              E_FAIL);
    EXPECT_EQ(ImageProcessingBand(&devobj, band.rows.data(), &band.header, nullptr, ID_1BPP, nullptr, &pbResult),
              E_FAIL);
    EXPECT_EQ(ImageProcessingBand(nullptr, band.rows.data(), &band.header, nullptr, ID_1BPP, &band.params, &pbResult),
              E_FAIL);
    EXPECT_EQ(pbResult, nullptr);
    EXPECT_EQ(pdev->pBufStart, nullptr);
    EXPECT_EQ(pdev->bmInfoHeader.biHeight, 0);
}

TEST_F(BandCaptureTest, PortraitPageOfBlankBandsIsWhiteAndCountedAsBlank)
{
    // Blank bands are stored as white whatever their rows hold: at a 4-byte stride, 4 + 6 = 10
    // rows give 40 bytes of FF.
    Band a = MakeBand(32, 4, 1, 0x00, true);  // blank bands are filled white whatever the rows hold
    Band b = MakeBand(32, 6, 1, 0x00, true);
    ASSERT_EQ(Send(a), S_OK);
    ASSERT_EQ(Send(b), S_OK);
    EXPECT_TRUE(BytesEqual(PageBytes(), Repeat(0xFF, 40)));
    EXPECT_NE(pdev->bBlankBand, 0u);
    EXPECT_EQ(pdev->dwBlankHeight, 10u);
    EXPECT_EQ(pdev->dwBlankSize, pdev->dwBufSize);
    EXPECT_TRUE(HasLogLine("ImageProcessing : a blank band was drawn"));
}

TEST_F(BandCaptureTest, BlankBandRecordDescribesOnlyTheTrailingRun)
{
    Band blank1 = MakeBand(32, 4, 1, 0x00, true);
    Band drawn = MakeBand(32, 2, 1, 0x0F, false);
    Band blank2 = MakeBand(32, 3, 1, 0x00, true);
    Band blank3 = MakeBand(32, 5, 1, 0x00, true);
    ASSERT_EQ(Send(blank1), S_OK);
    ASSERT_EQ(Send(drawn), S_OK);
    // A drawn band resets the blank record to zero.
    EXPECT_EQ(pdev->bBlankBand, 0u);
    EXPECT_EQ(pdev->dwBlankHeight, 0u);
    EXPECT_EQ(pdev->dwBlankSize, 0u);
    ASSERT_EQ(Send(blank2), S_OK);
    ASSERT_EQ(Send(blank3), S_OK);
    // Only the trailing run counts: 3 + 5 = 8 rows, 8 x 4 = 32 bytes. The page height still sums
    // every band: 4 + 2 + 3 + 5 = 14.
    EXPECT_EQ(pdev->dwBlankHeight, 8u);
    EXPECT_EQ(pdev->dwBlankSize, 32u);
    EXPECT_EQ(pdev->bmInfoHeader.biHeight, 14);
}

TEST_F(BandCaptureTest, LandscapeDropsBlankBands)
{
    // Byte 42 of the settings set to 1 selects the case the test's name calls landscape.
    pdev->m_UIInfo.byteValue[42] = 1;
    Band blank = MakeBand(32, 4, 1, 0x00, true);
    ASSERT_EQ(Send(blank), S_OK);
    // The blank band is reported as taken although nothing is stored.
    EXPECT_EQ(pbResult, RESULT_TAKEN);
    EXPECT_EQ(pdev->pBufStart, nullptr);
    EXPECT_EQ(pdev->bmInfoHeader.biHeight, 0);

    Band drawn1 = MakeBand(32, 2, 1, 0x11, false);
    Band drawn2 = MakeBand(32, 2, 1, 0x22, false);
    ASSERT_EQ(Send(drawn1), S_OK);
    ASSERT_EQ(Send(blank), S_OK);
    ASSERT_EQ(Send(drawn2), S_OK);
    // The drawn bands that the blank band separated are stored adjacent.
    EXPECT_TRUE(BytesEqual(PageBytes(), nktest::Cat({Repeat(0x11, 8), Repeat(0x22, 8)})));
    EXPECT_EQ(pdev->bmInfoHeader.biHeight, 4);
    EXPECT_EQ(pdev->dwBlankHeight, 0u);
}

TEST_F(BandCaptureTest, ColourTableFollowsTheLatestBand)
{
    // Device palette: entry i = red i, green 255 - i, blue i / 2; entry 255 holds black.
    ULONG ulColors[256];
    // Entry 10, for example, gives red 10, green 245 and blue 5, with 0x77 in the top byte.
    for (ULONG i = 0; i < 256; ++i) ulColors[i] = i | ((255 - i) << 8) | ((i / 2) << 16) | (0x77u << 24);
    ulColors[255] = 0;
    pdev->hPalette = EngCreatePalette(PAL_INDEXED, 256, ulColors, 0, 0, 0);
    ASSERT_NE(pdev->hPalette, nullptr);

    Band gray = MakeBand(8, 2, 8, 0x40, false);
    ASSERT_EQ(Send(gray, ID_8BPP), S_OK);
    ASSERT_EQ(pdev->dwPageColorCount, 256);
    const RGBQUAD e10 = pdev->pPageColorTable[10];
    EXPECT_EQ(e10.rgbRed, 10);
    EXPECT_EQ(e10.rgbGreen, 245);
    EXPECT_EQ(e10.rgbBlue, 5);
    EXPECT_EQ(e10.rgbReserved, 0);  // the palette's flags never reach the table
    const RGBQUAD e255 = pdev->pPageColorTable[255];
    // The palette holds 0 at entry 255, yet the table reads white there.
    EXPECT_EQ(e255.rgbRed, 255);
    EXPECT_EQ(e255.rgbGreen, 255);
    EXPECT_EQ(e255.rgbBlue, 255);
    // 54 header bytes plus 256 entries x 4 bytes = 1078.
    EXPECT_EQ(DWORD{pdev->bmFileHeader.bfOffBits}, 54u + 1024u);

    Band mono = MakeBand(64, 3, 1, 0xAA, false);
    ASSERT_EQ(Send(mono, ID_1BPP), S_OK);
    // The table, bit count and width follow the latest band. The bytes add up: the 8-bit band was
    // 8 bytes x 2 rows = 16, and the 1-bit band 8 bytes x 3 rows = 24.
    EXPECT_EQ(pdev->dwPageColorCount, 2);
    EXPECT_EQ(pdev->bmInfoHeader.biBitCount, 1);
    EXPECT_EQ(pdev->bmInfoHeader.biWidth, 64);
    EXPECT_EQ(pdev->bmInfoHeader.biHeight, 5);
    EXPECT_EQ(pdev->bmInfoHeader.biSizeImage, 16u + 24u);  // bands are not converted
    EngDeletePalette(pdev->hPalette);
}

TEST_F(BandCaptureTest, UnreadablePaletteGivesABlackTableAndTheBandIsStored)
{
    // With no palette, the 256-entry table stays all zero, yet the 16-byte band is still stored.
    pdev->hPalette = nullptr;
    Band gray = MakeBand(8, 2, 8, 0x40, false);
    ASSERT_EQ(Send(gray, ID_8BPP), S_OK);
    ASSERT_EQ(pdev->dwPageColorCount, 256);
    const BYTE* pTable = reinterpret_cast<const BYTE*>(pdev->pPageColorTable);
    EXPECT_TRUE(BytesEqual(Bytes(pTable, pTable + 1024), Repeat(0x00, 1024)));
    EXPECT_EQ(pdev->dwBufSize, 16u);
    EXPECT_TRUE(HasLogLine("ImageProcessing : bFillColorTable returns false"));
}

TEST_F(BandCaptureTest, ColourTableThatCannotBeAllocatedKeepsTheOldTableAndCount)
{
    Band mono = MakeBand(32, 1, 1, 0x00, false);
    ASSERT_EQ(Send(mono, ID_1BPP), S_OK);
    const RGBQUAD* pOld = pdev->pPageColorTable;
    machine->failures.FailAllocation(1);  // the 256-entry table of the next band
    Band gray = MakeBand(8, 1, 8, 0x40, false);
    // The band is still stored; only the table keeps its old contents and count.
    ASSERT_EQ(Send(gray, ID_8BPP), S_OK);
    EXPECT_EQ(pdev->pPageColorTable, pOld);
    EXPECT_EQ(pdev->dwPageColorCount, 2);  // never a count larger than the table
    EXPECT_TRUE(HasLogLine("ImageProcessing : bFillColorTable returns false"));
}

TEST_F(BandCaptureTest, FailedGrowthReleasesThePageAndTheHeadersStartAgain)
{
    Band first = MakeBand(32, 2, 1, 0x11, true);
    ASSERT_EQ(Send(first), S_OK);
    // The first blank band set the blank record, and the checks below show that it is reset along
    // with the page.
    machine->failures.FailAllocation(2);  // 1: colour table, 2: the page bitmap
    Band second = MakeBand(32, 3, 1, 0x22, false);
    EXPECT_EQ(Send(second), E_FAIL);
    // The band is still reported as taken even though the call fails.
    EXPECT_EQ(pbResult, RESULT_TAKEN);
    EXPECT_EQ(pdev->pBufStart, nullptr);
    EXPECT_EQ(pdev->dwBufSize, 0u);
    // Consistent state: the headers describe no more bytes than the page bitmap holds.
    EXPECT_EQ(pdev->bmInfoHeader.biSizeImage, 0u);
    EXPECT_EQ(pdev->bmInfoHeader.biHeight, 0);
    EXPECT_EQ(pdev->dwBlankHeight, 0u);
    EXPECT_EQ(pdev->dwBlankSize, 0u);
    EXPECT_TRUE(HasLogLine("ImageProcessing : bGrowBuffer failed."));

    Band third = MakeBand(32, 4, 1, 0x33, false);
    // After the failure the page starts again from empty: 4 rows x 4 bytes = 16, and height 4.
    ASSERT_EQ(Send(third), S_OK);
    EXPECT_TRUE(BytesEqual(PageBytes(), Repeat(0x33, 16)));
    EXPECT_EQ(pdev->bmInfoHeader.biHeight, 4);
    EXPECT_EQ(pdev->bmInfoHeader.biSizeImage, 16u);
}

}  // namespace
