/*
 * Helpers shared by the GDI tests. CheckedUnlessWine decides once per process whether
 * wine-dependent checks run, and prints each skipped reason once per test. ReadMask turns a
 * monochrome bitmap into a Mask of 0/1 bytes, top row first, which Mask's counting and bounds
 * methods then scan. DrawWithGdi runs the full draw sequence. Its order matters: the bitmap and
 * font are deselected before ReadMask and the deletes, because a selected object is not deleted.
 */
#include "gdi_test_support.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <set>
#include <string>

namespace gditest {

// The environment is read on the first call only. A null reason always lets the check run, even
// under wine.
bool CheckedUnlessWine(const char* pszReason) {
    static const bool bUnderWine = std::getenv("NK_UNDER_WINE") != nullptr;
    if (!bUnderWine || !pszReason) return true;
    // Each reason once per test case.
    static std::set<std::string> printed;
    const ::testing::TestInfo* pTest = ::testing::UnitTest::GetInstance()->current_test_info();
    const std::string key = std::string(pTest ? pTest->name() : "") + "|" + pszReason;
    if (printed.insert(key).second) std::printf("not checked under wine: %s\n", pszReason);
    return false;
}

// Each pixel is 0 or 1, as ReadMask stores it, so the sum is the number of set bits.
int Mask::Count() const {
    int n = 0;
    for (uint8_t b : pixels) n += b;
    return n;
}

// Row y must lie in 0 .. nHeight - 1, since At indexes pixels without a bound check.
int Mask::CountRow(LONG y) const {
    int n = 0;
    for (LONG x = 0; x < nWidth; ++x) n += At(x, y);
    return n;
}

// x0 starts at -1 as the "none found" mark. x1 is written only when a set bit is found, so for an
// empty row it keeps the caller's value.
bool Mask::RowSpan(LONG y, LONG& x0, LONG& x1) const {
    x0 = -1;
    for (LONG x = 0; x < nWidth; ++x)
        if (At(x, y)) {
            if (x0 < 0) x0 = x;
            x1 = x;
        }
    return x0 >= 0;
}

// Starts from an inverted rectangle so that the first set pixel replaces all four edges. Right and
// bottom end inclusive, on the last set pixel: a single set pixel at (3, 5) gives {3, 5, 3, 5}.
bool Mask::InkBounds(RECT& rc) const {
    rc = {nWidth, nHeight, -1, -1};
    for (LONG y = 0; y < nHeight; ++y)
        for (LONG x = 0; x < nWidth; ++x)
            if (At(x, y)) {
                rc.left = std::min(rc.left, x);
                rc.top = std::min(rc.top, y);
                rc.right = std::max(rc.right, x);
                rc.bottom = std::max(rc.bottom, y);
            }
    return rc.right >= 0;
}

Mask ReadMask(HBITMAP hbm) {
    Mask mask;
    BITMAP bm{};
    EXPECT_EQ(GetObjectW(hbm, sizeof(bm), &bm), static_cast<int>(sizeof(bm)));
    EXPECT_EQ(bm.bmBitsPixel, 1);
    struct {
        BITMAPINFOHEADER bmiHeader;
        RGBQUAD bmiColors[2];
    } info{};
    info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    info.bmiHeader.biWidth = bm.bmWidth;
    // A negative height asks GetDIBits for top-down rows, so buffer row 0 is bitmap row 0.
    info.bmiHeader.biHeight = -bm.bmHeight;  // top row first
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 1;
    // DIB rows are padded to whole 32-bit words. Width 8 gives (8 + 31) / 32 x 4 = 4 bytes, and
    // width 33 gives 8.
    size_t cbStride = ((static_cast<size_t>(bm.bmWidth) + 31) / 32) * 4;
    std::vector<uint8_t> bits(cbStride * static_cast<size_t>(bm.bmHeight));
    HDC hdcScreen = GetDC(nullptr);
    // GetDIBits answers the number of lines it copied, so a full read equals the height.
    EXPECT_EQ(GetDIBits(hdcScreen, hbm, 0, static_cast<UINT>(bm.bmHeight), bits.data(),
                        reinterpret_cast<BITMAPINFO*>(&info), DIB_RGB_COLORS),
              bm.bmHeight);
    ReleaseDC(nullptr, hdcScreen);
    mask.nWidth = bm.bmWidth;
    mask.nHeight = bm.bmHeight;
    mask.pixels.resize(static_cast<size_t>(bm.bmWidth) * static_cast<size_t>(bm.bmHeight));
    for (LONG y = 0; y < bm.bmHeight; ++y)
        for (LONG x = 0; x < bm.bmWidth; ++x)
            mask.pixels[static_cast<size_t>(y) * bm.bmWidth + x] = (bits[y * cbStride + x / 8] >> (7 - x % 8)) & 1;
    return mask;
}

// Starts from a value-initialised LOGFONTW, so every field not set here stays zero.
LOGFONTW MakeFont(const WCHAR* pszFace, LONG lHeight, LONG lWeight, bool bItalic, bool bUnderline, bool bStrikeOut) {
    LOGFONTW lf{};
    lf.lfHeight = lHeight;
    lf.lfWeight = lWeight;
    lf.lfItalic = bItalic;
    lf.lfUnderline = bUnderline;
    lf.lfStrikeOut = bStrikeOut;
    lf.lfCharSet = DEFAULT_CHARSET;
    NkWcsCopy(lf.lfFaceName, LF_FACESIZE, pszFace);
    return lf;
}

Drawn DrawWithGdi(const LOGFONTW* plf, const NkWString& text) {
    Drawn drawn;
    HDC hdcScreen = GetDC(nullptr);
    HDC hdcMem = CreateCompatibleDC(hdcScreen);
    EXPECT_NE(hdcScreen, nullptr);
    EXPECT_NE(hdcMem, nullptr);
    // With plf null this is the stock font. Deleting it below answers TRUE and leaves it usable,
    // as the stock-object test shows.
    HFONT hFont = plf ? CreateFontIndirectW(plf) : static_cast<HFONT>(GetStockObject(DEFAULT_GUI_FONT));
    EXPECT_NE(hFont, nullptr);
    HGDIOBJ hOldFont = SelectObject(hdcMem, hFont);
    EXPECT_NE(hOldFont, nullptr);
    int cch = static_cast<int>(text.size());
    EXPECT_TRUE(GetTextExtentPoint32W(hdcMem, text.c_str(), cch, &drawn.extent));
    // The memory DC still holds its 1 x 1 monochrome stock bitmap, so the compatible bitmap is
    // 1-bit, as ReadMask expects. For an empty string the extent width is 0, and the text tests
    // expect a 1 x 1 mask back.
    HBITMAP hbm = CreateCompatibleBitmap(hdcMem, drawn.extent.cx, drawn.extent.cy);
    EXPECT_NE(hbm, nullptr);
    HGDIOBJ hOldBitmap = SelectObject(hdcMem, hbm);
    EXPECT_NE(hOldBitmap, nullptr);
    SetTextColor(hdcMem, RGB(255, 255, 255));
    SetBkColor(hdcMem, RGB(0, 0, 0));
    SetBkMode(hdcMem, OPAQUE);
    // Clearing to black makes every unpainted pixel read 0, while the white text sets bits.
    EXPECT_TRUE(PatBlt(hdcMem, 0, 0, drawn.extent.cx, drawn.extent.cy, BLACKNESS));
    EXPECT_TRUE(TextOutW(hdcMem, 0, 0, text.c_str(), cch));
    // The old bitmap and font go back before the read and the deletes. While still selected,
    // neither could be deleted.
    SelectObject(hdcMem, hOldBitmap);
    SelectObject(hdcMem, hOldFont);
    drawn.mask = ReadMask(hbm);
    EXPECT_TRUE(DeleteObject(hbm));
    EXPECT_TRUE(DeleteObject(hFont));
    EXPECT_TRUE(DeleteDC(hdcMem));
    EXPECT_EQ(ReleaseDC(nullptr, hdcScreen), 1);
    return drawn;
}

}  // namespace gditest
