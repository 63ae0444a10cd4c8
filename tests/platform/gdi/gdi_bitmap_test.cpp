// Bitmaps: creation, DIB sections, the DIB export with its row order, rectangle fills and the
// colour to pixel mapping. Expected bytes are worked out from the layouts: a monochrome DDB row
// is padded to 16 bits, a DIB row to 32 bits, the leftmost pixel is the most significant bit.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "bytes.h"
#include "gdi_test_support.h"

using gditest::CheckedUnlessWine;
using gditest::kMarker;
using nktest::Bytes;
using nktest::BytesEqual;
using nktest::Hex;

namespace {

// A BITMAPINFO with room for a 256-entry colour table.
struct Info {
    BITMAPINFOHEADER bmiHeader;
    RGBQUAD bmiColors[256];
};
Info MakeInfo(LONG nWidth, LONG nHeight, WORD wBits) {
    Info info{};
    info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    info.bmiHeader.biWidth = nWidth;
    info.bmiHeader.biHeight = nHeight;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = wBits;
    info.bmiHeader.biCompression = BI_RGB;
    return info;
}
BITMAPINFO* AsInfo(Info& info) { return reinterpret_cast<BITMAPINFO*>(&info); }

// Exports all rows of hbm in the given format.
Bytes Export(HBITMAP hbm, LONG nWidth, LONG nHeight, WORD wBits, Info* pInfo = nullptr, int* pLines = nullptr) {
    Info local = MakeInfo(nWidth, nHeight, wBits);
    Info& info = pInfo ? *pInfo : local;
    info = local;
    size_t cbStride = ((static_cast<size_t>(nWidth) * wBits + 31) / 32) * 4;
    Bytes bits(cbStride * static_cast<size_t>(nHeight < 0 ? -nHeight : nHeight), 0xCC);
    HDC hdc = GetDC(nullptr);
    int nLines = GetDIBits(hdc, hbm, 0, static_cast<UINT>(nHeight < 0 ? -nHeight : nHeight), bits.data(), AsInfo(info),
                           DIB_RGB_COLORS);
    ReleaseDC(nullptr, hdc);
    if (pLines) *pLines = nLines;
    return bits;
}

TEST(GdiBitmap, MonochromeBitmapTakesWordPaddedRowsAndExportsThemLastRowFirst) {
    // 10 x 3: rows of 2 bytes. Row 0 = 11111111 11|111111 (the padding bits are set on purpose),
    // row 1 = 10000000 01, row 2 = 0.
    const Bytes rows = Hex("FF FF  80 40  00 00");
    SetLastError(kMarker);
    HBITMAP hbm = CreateBitmap(10, 3, 1, 1, rows.data());
    ASSERT_NE(hbm, nullptr);
    BITMAP bm{};
    EXPECT_EQ(GetObjectW(hbm, sizeof(bm), &bm), static_cast<int>(sizeof(bm)));
    EXPECT_EQ(bm.bmWidth, 10);
    EXPECT_EQ(bm.bmHeight, 3);
    EXPECT_EQ(bm.bmWidthBytes, 2);
    EXPECT_EQ(bm.bmPlanes, 1);
    EXPECT_EQ(bm.bmBitsPixel, 1);
    EXPECT_EQ(bm.bmBits, nullptr);

    // Bottom-up: DIB line 0 is the bitmap's last row. Rows padded to 4 bytes, bits beyond
    // column 10 cleared: FF FF -> FF C0.
    Info info{};
    int nLines = 0;
    EXPECT_TRUE(BytesEqual(Export(hbm, 10, 3, 1, &info, &nLines), Hex("00 00 00 00  80 40 00 00  FF C0 00 00")));
    EXPECT_EQ(nLines, 3);
    // Monochrome: entry 0 black, entry 1 white.
    EXPECT_TRUE(BytesEqual(Bytes(reinterpret_cast<BYTE*>(info.bmiColors), reinterpret_cast<BYTE*>(info.bmiColors) + 8),
                           Hex("00 00 00 00  FF FF FF 00")));
    // Top-down when the height is negative.
    EXPECT_TRUE(BytesEqual(Export(hbm, 10, -3, 1), Hex("FF C0 00 00  80 40 00 00  00 00 00 00")));
    EXPECT_LAST_ERROR(kMarker);
    EXPECT_TRUE(DeleteObject(hbm));
}

TEST(GdiBitmap, ExportOfSomeLinesAndTheFormatQuery) {
    const Bytes rows = Hex("11 00  22 00  33 00");  // 8 x 3, rows 0, 1, 2 from the top
    HBITMAP hbm = CreateBitmap(8, 3, 1, 1, rows.data());
    HDC hdc = GetDC(nullptr);
    SetLastError(kMarker);

    // Lines 1 and 2 of the bottom-up DIB are the rows 1 and 0 from the top.
    Info info = MakeInfo(8, 3, 1);
    Bytes bits(8, 0xCC);
    EXPECT_EQ(GetDIBits(hdc, hbm, 1, 5, bits.data(), AsInfo(info), DIB_RGB_COLORS), 2);
    EXPECT_TRUE(BytesEqual(bits, Hex("22 00 00 00  11 00 00 00")));
    // No line in range: nothing copied.
    UNLESS_WINE(gditest::kUnsettledEdges) {
        EXPECT_EQ(GetDIBits(hdc, hbm, 3, 1, bits.data(), AsInfo(info), DIB_RGB_COLORS), 0);
    }

    // biBitCount 0 with no buffer: the header is filled in.
    Info query{};
    query.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    EXPECT_NE(GetDIBits(hdc, hbm, 0, 0, nullptr, AsInfo(query), DIB_RGB_COLORS), 0);
    EXPECT_EQ(query.bmiHeader.biWidth, 8);
    EXPECT_EQ(query.bmiHeader.biHeight, 3);
    EXPECT_EQ(query.bmiHeader.biBitCount, 1);
    EXPECT_EQ(query.bmiHeader.biPlanes, 1);
    EXPECT_EQ(query.bmiHeader.biCompression, static_cast<DWORD>(BI_RGB));
    EXPECT_EQ(query.bmiHeader.biSizeImage, 12u);  // 3 rows of 4 bytes
    EXPECT_LAST_ERROR(kMarker);

    struct Case {
        const char* name;
        HDC hdc;
        HBITMAP hbm;
        Info info;
        UINT usage;
        DWORD dwError;
        const char* pszWine;  // why wine answers otherwise, if it does
    } cases[] = {
        {"bad DC", reinterpret_cast<HDC>(uintptr_t{0x999}), hbm, MakeInfo(8, 3, 1), DIB_RGB_COLORS,
         ERROR_INVALID_HANDLE, nullptr},
        {"bad bitmap", hdc, reinterpret_cast<HBITMAP>(uintptr_t{0x999}), MakeInfo(8, 3, 1), DIB_RGB_COLORS,
         ERROR_INVALID_HANDLE, nullptr},
        {"zero width", hdc, hbm, MakeInfo(0, 3, 1), DIB_RGB_COLORS, ERROR_INVALID_PARAMETER, nullptr},
    };
    for (Case& c : cases) {
        SCOPED_TRACE(c.name);
        Bytes out(64, 0xCC);
        SetLastError(kMarker);
        const int nLines = GetDIBits(c.hdc, c.hbm, 0, 3, out.data(), AsInfo(c.info), c.usage);
        if (!CheckedUnlessWine(c.pszWine)) continue;
        EXPECT_EQ(nLines, 0);
        EXPECT_LAST_ERROR(c.dwError);
        EXPECT_TRUE(BytesEqual(out, Bytes(64, 0xCC)));
    }
    ReleaseDC(nullptr, hdc);
    DeleteObject(hbm);
}

TEST(GdiBitmap, ColourTableFollowsALongerHeader) {
    // A 124-byte (version 5) header: the table starts at byte 124, not at byte 40.
    HBITMAP hbm = CreateBitmap(8, 1, 1, 1, Hex("A5 00").data());
    Bytes info(124 + 8, 0xCC);
    BITMAPINFOHEADER bih{124, 8, 1, 1, 1, BI_RGB, 0, 0, 0, 0, 0};
    std::memcpy(info.data(), &bih, sizeof(bih));
    Bytes bits(4, 0xCC);
    HDC hdc = GetDC(nullptr);
    EXPECT_EQ(GetDIBits(hdc, hbm, 0, 1, bits.data(), reinterpret_cast<BITMAPINFO*>(info.data()), DIB_RGB_COLORS), 1);
    ReleaseDC(nullptr, hdc);
    EXPECT_TRUE(BytesEqual(bits, Hex("A5 00 00 00")));
    EXPECT_TRUE(BytesEqual(Bytes(info.begin() + 40, info.begin() + 124), Bytes(84, 0xCC)));
    EXPECT_TRUE(BytesEqual(Bytes(info.begin() + 124, info.end()), Hex("00 00 00 00  FF FF FF 00")));
    DeleteObject(hbm);
}

TEST(GdiBitmap, SixteenBitPixelsHoldFiveBitsOfEachColour) {
    // The export of a monochrome bitmap: black 0, white 0x7FFF (bytes FF 7F), two bytes a pixel.
    // 8 x 2, rows 0x33 and 0x0F from the top: bottom-up, 00001111 then 00110011.
    HBITMAP hbm = CreateBitmap(8, 2, 1, 1, Hex("33 00  0F 00").data());
    const Bytes black = Hex("00 00"), white = Hex("FF 7F");
    EXPECT_TRUE(
        BytesEqual(Export(hbm, 8, 2, 16), nktest::Cat({black, black, black, black, white, white, white, white, black,
                                                       black, white, white, black, black, white, white})));
    DeleteObject(hbm);

    // A 16-bit DIB section: a fill takes the top 5 bits of each component, red in bits 14..10.
    Info info = MakeInfo(2, 1, 16);
    void* pvBits = nullptr;
    hbm = CreateDIBSection(nullptr, AsInfo(info), DIB_RGB_COLORS, &pvBits, nullptr, 0);
    ASSERT_NE(hbm, nullptr);
    ASSERT_NE(pvBits, nullptr);
    BITMAP bm{};
    EXPECT_EQ(GetObjectW(hbm, sizeof(bm), &bm), static_cast<int>(sizeof(bm)));
    EXPECT_EQ(bm.bmBitsPixel, 16);
    EXPECT_EQ(bm.bmWidthBytes, 4);
    HDC hdc = CreateCompatibleDC(nullptr);
    HGDIOBJ hOld = SelectObject(hdc, hbm);
    HBRUSH hbr = CreateSolidBrush(RGB(255, 8, 7));  // 11111, 00001, 00000: 0111 1100 0010 0000
    RECT rc{1, 0, 2, 1};
    EXPECT_EQ(FillRect(hdc, &rc, hbr), 1);
    auto* pBits = static_cast<BYTE*>(pvBits);
    EXPECT_TRUE(BytesEqual(Bytes(pBits, pBits + 4), Hex("00 00  20 7C")));
    // Exported at 24 bits, each component widened back: 31 is 255, 1 is 8.
    SelectObject(hdc, hOld);
    EXPECT_TRUE(BytesEqual(Export(hbm, 2, 1, 24), Hex("00 00 00  00 08 FF  00 00")));
    DeleteObject(hbr);
    DeleteDC(hdc);
    DeleteObject(hbm);
}

TEST(GdiBitmap, TrueColourBitmapExportsColoursAndNearestMonochrome) {
    // 2 x 1, 32 bits: pixel 0 = red 30, green 20, blue 10; pixel 1 = (200, 200, 200).
    const Bytes row = Hex("0A 14 1E 00  C8 C8 C8 00");
    HBITMAP hbm = CreateBitmap(2, 1, 1, 32, row.data());
    ASSERT_NE(hbm, nullptr);
    EXPECT_TRUE(BytesEqual(Export(hbm, 2, 1, 24), Hex("0A 14 1E C8 C8 C8 00 00")));
    EXPECT_TRUE(BytesEqual(Export(hbm, 2, 1, 32), Hex("0A 14 1E 00 C8 C8 C8 00")));
    // To 1 bit: 30 + 20 + 10 = 60 <= 382 is black (0), 600 is white (1): 01000000.
    EXPECT_TRUE(BytesEqual(Export(hbm, 2, 1, 1), Hex("40 00 00 00")));
    DeleteObject(hbm);
}

// The colour-table entries (blue, green, red, 0) of an export of wBits bits.
Bytes TableEntry(const Info& info, size_t i) {
    const auto* p = reinterpret_cast<const BYTE*>(&info.bmiColors[i]);
    return Bytes(p, p + 4);
}

TEST(GdiBitmap, ExportsToAnotherDepthTakeTheDefaultColourTable) {
    // 4 x 1, 32 bits: red, grey (200, 200, 200), (0x60, 0x80, 0) and white.
    HBITMAP hbm = CreateBitmap(4, 1, 1, 32, Hex("00 00 FF 00  C8 C8 C8 00  00 80 60 00  FF FF FF 00").data());
    ASSERT_NE(hbm, nullptr);
    // 8 bits: the default palette's 20 colours at 0..9 and 246..255, between them index i is red
    // (i & 7) << 5, green (i & 0x38) << 2, blue i & 0xC0. Red is entry 249; grey is nearest to
    // C0 C0 C0 (entry 7); (0x60, 0x80, 0) is 3 | 0x20 = 0x23; white is entry 255.
    Info info{};
    EXPECT_TRUE(BytesEqual(Export(hbm, 4, 1, 8, &info), Hex("F9 07 23 FF")));
    struct Entry {
        size_t i;
        const char* bgr;
    } const entries8[] = {{0, "00 00 00 00"},   {1, "00 00 80 00"},   {7, "C0 C0 C0 00"}, {8, "C0 DC C0 00"},
                          {9, "F0 CA A6 00"},   {10, "00 20 40 00"},  {0x23, "00 80 60 00"},
                          {245, "C0 C0 A0 00"}, {246, "F0 FB FF 00"}, {247, "A4 A0 A0 00"},
                          {248, "80 80 80 00"}, {249, "00 00 FF 00"}, {255, "FF FF FF 00"}};
    for (const Entry& e : entries8) {
        SCOPED_TRACE(e.i);
        EXPECT_TRUE(BytesEqual(TableEntry(info, e.i), Hex(e.bgr)));
    }
    // 4 bits: the default palette without its 4 pale colours, dark grey (7) before light grey
    // (8). Red is 9, grey 8 (C0 C0 C0), (0x60, 0x80, 0) nearest to 80 80 00 (3), white 15.
    EXPECT_TRUE(BytesEqual(Export(hbm, 4, 1, 4, &info), Hex("98 3F 00 00")));
    const Entry entries4[] = {{0, "00 00 00 00"}, {3, "00 80 80 00"}, {6, "80 80 00 00"}, {7, "80 80 80 00"},
                              {8, "C0 C0 C0 00"}, {9, "00 00 FF 00"}, {15, "FF FF FF 00"}};
    for (const Entry& e : entries4) {
        SCOPED_TRACE(e.i);
        EXPECT_TRUE(BytesEqual(TableEntry(info, e.i), Hex(e.bgr)));
    }
    DeleteObject(hbm);

    // A monochrome bitmap 0101 at 8 bits: black 0, white 255.
    hbm = CreateBitmap(4, 1, 1, 1, Hex("50 00").data());
    EXPECT_TRUE(BytesEqual(Export(hbm, 4, 1, 8), Hex("00 FF 00 FF")));
    // With DIB_PAL_COLORS the table holds the palette indexes 0 and 1; the bits are the same.
    info = MakeInfo(4, 1, 1);
    Bytes bits(4, 0xCC);
    HDC hdc = GetDC(nullptr);
    EXPECT_EQ(GetDIBits(hdc, hbm, 0, 1, bits.data(), AsInfo(info), DIB_PAL_COLORS), 1);
    ReleaseDC(nullptr, hdc);
    EXPECT_TRUE(BytesEqual(bits, Hex("50 00 00 00")));
    EXPECT_TRUE(BytesEqual(TableEntry(info, 0), Hex("00 00 01 00")));
    DeleteObject(hbm);
}

TEST(GdiBitmap, EightBitBitmapHoldsIndexesOfTheDefaultTable) {
    // 3 x 2, rows padded to 16 bits: F9 07 23 (red, C0 C0 C0, 60 80 00) over 00 FF 0A (black,
    // white, 40 20 00).
    HBITMAP hbm = CreateBitmap(3, 2, 1, 8, Hex("F9 07 23 00  00 FF 0A 00").data());
    ASSERT_NE(hbm, nullptr);
    BITMAP bm{};
    EXPECT_EQ(GetObjectW(hbm, sizeof(bm), &bm), static_cast<int>(sizeof(bm)));
    EXPECT_EQ(bm.bmBitsPixel, 8);
    EXPECT_EQ(bm.bmWidthBytes, 4);
    EXPECT_TRUE(BytesEqual(Export(hbm, 3, 2, 24), Hex("00 00 00  FF FF FF  00 20 40  00 00 00 "
                                                      "00 00 FF  C0 C0 C0  00 80 60  00 00 00")));
    // At its own depth the indexes come out as they are, with the default table.
    Info info{};
    EXPECT_TRUE(BytesEqual(Export(hbm, 3, 2, 8, &info), Hex("00 FF 0A 00  F9 07 23 00")));
    EXPECT_TRUE(BytesEqual(TableEntry(info, 10), Hex("00 20 40 00")));
    EXPECT_TRUE(BytesEqual(TableEntry(info, 0x23), Hex("00 80 60 00")));
    // To 1 bit, the nearer of black and white: red, grey, (0x60, 0x80, 0) are 0 1 0 above;
    // black, white, (0x40, 0x20, 0) are 0 1 0 below.
    EXPECT_TRUE(BytesEqual(Export(hbm, 3, 2, 1), Hex("40 00 00 00  40 00 00 00")));
    DeleteObject(hbm);
}

TEST(GdiBitmap, CreationFailuresAndTheStockBitmapForAnEmptySize) {
    HDC hdcScreen = GetDC(nullptr);
    HDC hdcMem = CreateCompatibleDC(hdcScreen);
    struct Case {
        const char* name;
        HBITMAP (*create)(HDC);
        DWORD dwError;        // 0: answers the stock 1 x 1 monochrome bitmap
        const char* pszWine;  // why wine answers otherwise, if it does
    } cases[] = {
        {"zero width", [](HDC) { return CreateBitmap(0, 5, 1, 1, nullptr); }, 0, nullptr},
        {"zero height compatible", [](HDC h) { return CreateCompatibleBitmap(h, 7, 0); }, 0, nullptr},
        {"negative width", [](HDC) { return CreateBitmap(-1, 5, 1, 1, nullptr); }, ERROR_INVALID_PARAMETER,
         gditest::kUnsettledEdges},
        {"negative compatible", [](HDC h) { return CreateCompatibleBitmap(h, 3, -2); }, ERROR_INVALID_PARAMETER,
         gditest::kUnsettledEdges},
        {"two planes", [](HDC) { return CreateBitmap(4, 4, 2, 1, nullptr); }, ERROR_INVALID_PARAMETER, nullptr},
        // 100000 x 100000 at 1 bit is 1.25 GB.
        {"too large", [](HDC) { return CreateBitmap(100000, 100000, 1, 1, nullptr); }, ERROR_NOT_ENOUGH_MEMORY,
         gditest::kSimLimits},
        {"bad DC", [](HDC) { return CreateCompatibleBitmap(reinterpret_cast<HDC>(uintptr_t{0x999}), 4, 4); },
         ERROR_INVALID_HANDLE, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SetLastError(kMarker);
        HBITMAP hbm = c.create(hdcMem);
        if (!CheckedUnlessWine(c.pszWine)) {
            DeleteObject(hbm);
            continue;
        }
        if (c.dwError) {
            EXPECT_EQ(hbm, nullptr);
            EXPECT_LAST_ERROR(c.dwError);
            continue;
        }
        ASSERT_NE(hbm, nullptr);
        BITMAP bm{};
        EXPECT_EQ(GetObjectW(hbm, sizeof(bm), &bm), static_cast<int>(sizeof(bm)));
        EXPECT_EQ(bm.bmWidth, 1);
        EXPECT_EQ(bm.bmHeight, 1);
        EXPECT_EQ(bm.bmBitsPixel, 1);
        EXPECT_TRUE(DeleteObject(hbm));  // a stock object: stays
        EXPECT_EQ(GetObjectW(hbm, sizeof(bm), &bm), static_cast<int>(sizeof(bm)));
        EXPECT_LAST_ERROR(kMarker);
    }
    DeleteDC(hdcMem);
    ReleaseDC(nullptr, hdcScreen);
}

TEST(GdiBitmap, CompatibleBitmapTakesTheDepthOfTheDcsBitmap) {
    HDC hdcScreen = GetDC(nullptr);
    HDC hdcMem = CreateCompatibleDC(hdcScreen);
    HBITMAP hbmScreen = CreateCompatibleBitmap(hdcScreen, 5, 5);
    HBITMAP hbmMem = CreateCompatibleBitmap(hdcMem, 5, 5);
    BITMAP bm{};
    GetObjectW(hbmScreen, sizeof(bm), &bm);
    EXPECT_EQ(bm.bmBitsPixel, 32);
    EXPECT_EQ(bm.bmWidthBytes, 20);
    GetObjectW(hbmMem, sizeof(bm), &bm);
    EXPECT_EQ(bm.bmBitsPixel, 1);
    EXPECT_EQ(bm.bmWidthBytes, 2);
    // A new bitmap is black.
    EXPECT_TRUE(BytesEqual(Export(hbmMem, 5, 5, 1), Bytes(20, 0x00)));
    DeleteObject(hbmScreen);
    DeleteObject(hbmMem);
    DeleteDC(hdcMem);
    ReleaseDC(nullptr, hdcScreen);
}

TEST(GdiBitmap, DibSectionKeepsItsRowOrderAndColourTable) {
    // 1 bit, 8 x 2, bottom-up, with the table reversed: index 0 white, index 1 black.
    Info info = MakeInfo(8, 2, 1);
    info.bmiColors[0] = {255, 255, 255, 0};
    info.bmiColors[1] = {0, 0, 0, 0};
    void* pvBits = reinterpret_cast<void*>(1);
    SetLastError(kMarker);
    HBITMAP hbm = CreateDIBSection(nullptr, AsInfo(info), DIB_RGB_COLORS, &pvBits, nullptr, 0);
    ASSERT_NE(hbm, nullptr);
    ASSERT_NE(pvBits, nullptr);
    auto* pBits = static_cast<BYTE*>(pvBits);
    EXPECT_TRUE(BytesEqual(Bytes(pBits, pBits + 8), Bytes(8, 0x00)));  // starts zeroed

    DIBSECTION ds{};
    // With no buffer: the size of the BITMAP it answers for a buffer of no size.
    EXPECT_EQ(GetObjectW(hbm, 0, nullptr), static_cast<int>(sizeof(BITMAP)));
    EXPECT_EQ(GetObjectW(hbm, sizeof(ds), &ds), static_cast<int>(sizeof(DIBSECTION)));
    EXPECT_EQ(ds.dsBm.bmBits, pvBits);
    EXPECT_EQ(ds.dsBm.bmWidthBytes, 4);
    EXPECT_EQ(ds.dsBmih.biHeight, 2);
    EXPECT_EQ(ds.dsBmih.biSizeImage, 8u);
    BITMAP bm{};
    EXPECT_EQ(GetObjectW(hbm, sizeof(bm), &bm), static_cast<int>(sizeof(bm)));

    // Black over the top row: the nearest entry of black is index 1, and the top row of a
    // bottom-up DIB is the last in memory.
    HDC hdc = CreateCompatibleDC(nullptr);
    HGDIOBJ hOld = SelectObject(hdc, hbm);
    RECT rc{0, 0, 8, 1};
    EXPECT_NE(FillRect(hdc, &rc, static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH))), 0);
    EXPECT_TRUE(BytesEqual(Bytes(pBits, pBits + 8), Hex("00 00 00 00  FF 00 00 00")));
    // BLACKNESS writes index 0 whatever colour it has (here white).
    EXPECT_TRUE(PatBlt(hdc, 0, 0, 4, 1, BLACKNESS));
    EXPECT_TRUE(BytesEqual(Bytes(pBits, pBits + 8), Hex("00 00 00 00  0F 00 00 00")));
    // The export of a 1-bit DIB section gives its own table.
    Info out{};
    EXPECT_TRUE(BytesEqual(Export(hbm, 8, 2, 1, &out), Hex("00 00 00 00  0F 00 00 00")));
    EXPECT_EQ(out.bmiColors[0].rgbRed, 255);
    EXPECT_EQ(out.bmiColors[1].rgbRed, 0);
    EXPECT_LAST_ERROR(kMarker);
    SelectObject(hdc, hOld);
    DeleteDC(hdc);
    EXPECT_TRUE(DeleteObject(hbm));
}

TEST(GdiBitmap, DibSectionRejectsWhatItDoesNotHold) {
    struct Case {
        const char* name;
        Info info;
        UINT usage;
        bool bSection;
        const char* pszWine;  // why wine answers otherwise, if it does
    } cases[] = {
        {"zero height", MakeInfo(4, 0, 1), DIB_RGB_COLORS, false, nullptr},
        {"palette indexes", MakeInfo(4, 4, 8), DIB_PAL_COLORS, false, nullptr},
        {"file mapping", MakeInfo(4, 4, 8), DIB_RGB_COLORS, true, nullptr},
    };
    Info rle = MakeInfo(4, 4, 8);
    rle.bmiHeader.biCompression = BI_RLE8;
    for (Case& c : cases) {
        SCOPED_TRACE(c.name);
        void* pvBits = reinterpret_cast<void*>(1);
        SetLastError(kMarker);
        HBITMAP hbm = CreateDIBSection(nullptr, AsInfo(c.info), c.usage, &pvBits,
                                       c.bSection ? reinterpret_cast<HANDLE>(uintptr_t{8}) : nullptr, 0);
        if (!CheckedUnlessWine(c.pszWine)) {
            DeleteObject(hbm);
            continue;
        }
        EXPECT_EQ(hbm, nullptr);
        EXPECT_EQ(pvBits, nullptr);
        EXPECT_LAST_ERROR(ERROR_INVALID_PARAMETER);
    }
    SetLastError(kMarker);
    EXPECT_EQ(CreateDIBSection(nullptr, AsInfo(rle), DIB_RGB_COLORS, nullptr, nullptr, 0), nullptr);
    EXPECT_LAST_ERROR(ERROR_INVALID_PARAMETER);
}

TEST(GdiFill, PatBltOperationsOnAMonochromeBitmap) {
    HDC hdc = CreateCompatibleDC(nullptr);
    HBITMAP hbm = CreateBitmap(16, 2, 1, 1, nullptr);
    HGDIOBJ hOld = SelectObject(hdc, hbm);
    SetLastError(kMarker);

    struct Step {
        const char* name;
        int x, y, w, h;
        DWORD rop;
        const char* expected;  // the two rows, bottom-up export (row 1 first)
    } steps[] = {
        // Columns 4..7 of row 0 white: 00001111 00000000.
        {"whiteness", 4, 0, 4, 1, WHITENESS, "00 00 00 00  0F 00 00 00"},
        // A negative width spans (x + w, x]: columns 5..8 of row 1, 00000111 10000000.
        {"negative width", 8, 1, -4, 1, WHITENESS, "07 80 00 00  0F 00 00 00"},
        {"invert", 0, 0, 16, 2, DSTINVERT, "F8 7F 00 00  F0 FF 00 00"},
        // Clipped to the bitmap: only column 15 of both rows.
        {"blackness clipped", 15, -5, 100, 100, BLACKNESS, "F8 7E 00 00  F0 FE 00 00"},
        // The selected brush (white by default).
        {"pattern", 0, 1, 16, 1, PATCOPY, "FF FF 00 00  F0 FE 00 00"},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.name);
        EXPECT_TRUE(PatBlt(hdc, s.x, s.y, s.w, s.h, s.rop));
        SelectObject(hdc, hOld);
        EXPECT_TRUE(BytesEqual(Export(hbm, 16, 2, 1), Hex(s.expected)));
        SelectObject(hdc, hbm);
    }
    EXPECT_LAST_ERROR(kMarker);
    EXPECT_FALSE(PatBlt(hdc, 0, 0, 1, 1, 0x00CC0020));  // SRCCOPY needs a source
    EXPECT_LAST_ERROR(ERROR_INVALID_PARAMETER);
    SelectObject(hdc, hOld);
    DeleteObject(hbm);
    DeleteDC(hdc);
}

TEST(GdiFill, SharedStockBitmapIsNeverDrawnOn) {
    // Every new memory DC holds the same 1 x 1 bitmap; painting it would show in all of them.
    HDC hdc = CreateCompatibleDC(nullptr);
    SetLastError(kMarker);
    EXPECT_TRUE(PatBlt(hdc, 0, 0, 1, 1, WHITENESS));
    EXPECT_TRUE(TextOutW(hdc, -3, -3, WSZ("W"), 1));
    EXPECT_LAST_ERROR(kMarker);
    HBITMAP hbm = CreateBitmap(1, 1, 1, 1, nullptr);
    auto hStock = static_cast<HBITMAP>(SelectObject(hdc, hbm));
    UNLESS_WINE(gditest::kUnsettledStockBitmap) EXPECT_TRUE(BytesEqual(Export(hStock, 1, 1, 1), Hex("00 00 00 00")));
    SelectObject(hdc, hStock);
    DeleteObject(hbm);
    DeleteDC(hdc);
}

TEST(GdiFill, ColoursMapToTheNearestOfBlackAndWhite) {
    HDC hdc = CreateCompatibleDC(nullptr);
    HBITMAP hbm = CreateBitmap(8, 1, 1, 1, nullptr);
    HGDIOBJ hOld = SelectObject(hdc, hbm);
    // Black is nearer exactly when red + green + blue <= 382.
    struct Case {
        COLORREF color;
        const char* expected;
    } cases[] = {
        {RGB(127, 127, 128), "00 00 00 00"},  // 382
        {RGB(127, 128, 128), "80 00 00 00"},  // 383
        {RGB(255, 0, 0), "00 00 00 00"},
        {RGB(255, 255, 0), "80 00 00 00"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.color);
        HBRUSH hbr = CreateSolidBrush(c.color);
        RECT rc{0, 0, 1, 1};
        SetLastError(kMarker);
        EXPECT_EQ(FillRect(hdc, &rc, hbr), 1);
        EXPECT_LAST_ERROR(kMarker);
        SelectObject(hdc, hOld);
        UNLESS_WINE(gditest::kSimDither) EXPECT_TRUE(BytesEqual(Export(hbm, 8, 1, 1), Hex(c.expected)));
        SelectObject(hdc, hbm);
        EXPECT_TRUE(DeleteObject(hbr));
    }
    RECT rc{0, 0, 1, 1};
    UNLESS_WINE(gditest::kSimLimits) {
        EXPECT_EQ(FillRect(hdc, &rc, reinterpret_cast<HBRUSH>(hbm)), 0);
        EXPECT_LAST_ERROR(ERROR_INVALID_HANDLE);
    }
    SelectObject(hdc, hOld);
    DeleteObject(hbm);
    DeleteDC(hdc);
}

}  // namespace
