// Fonts and text through GDI: face matching, extents, where the ink of known glyphs lands, bold,
// italic, underline and strike-out, the string drawing sequence of the raster image.
//
// Expected metrics are worked out from Liberation Sans (fonts-liberation2), the face Arial
// resolves to: units per em 2048, usWinAscent 1854, usWinDescent 434, underline centre -142
// and thickness 150 (FreeType's reading of the post table), strike-out position 530, size 102.
// At lfHeight -40 (em 40 pixels): ascent round(1854 x 40 / 2048) = round(36.2) = 36, descent
// round(434 x 40 / 2048) = round(8.5) = 8, cell 44; underline thickness round(150 x 40 / 2048)
// = 3, centre round(142 x 40 / 2048) = 3 rows below the baseline, so rows baseline + 2 .. + 4;
// strike-out thickness round(102 x 40 / 2048) = 2, top round(530 x 40 / 2048) = 10 rows above.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <thread>

#include "gdi_test_support.h"
#include "nk/textrender.h"

using gditest::DrawWithGdi;
using gditest::kMarker;
using gditest::MakeFont;
using gditest::Mask;

namespace {

constexpr LONG kAscent40 = 36;
constexpr LONG kCell40 = 44;

TEST(GdiText, ExtentIsTheCellHeightAndTheSumOfAdvances) {
    HDC hdc = CreateCompatibleDC(nullptr);
    LOGFONTW lf = MakeFont(u"Arial", -40);
    HFONT hFont = CreateFontIndirectW(&lf);
    HGDIOBJ hOld = SelectObject(hdc, hFont);
    SetLastError(kMarker);
    SIZE one{}, two{}, four{}, none{};
    EXPECT_TRUE(GetTextExtentPoint32W(hdc, u"I", 1, &one));
    EXPECT_TRUE(GetTextExtentPoint32W(hdc, u"II", 2, &two));
    EXPECT_TRUE(GetTextExtentPoint32W(hdc, u"IIII", 4, &four));
    EXPECT_TRUE(GetTextExtentPoint32W(hdc, u"", 0, &none));
    EXPECT_EQ(GetLastError(), kMarker);
    EXPECT_GT(one.cx, 0);
    EXPECT_EQ(two.cx, 2 * one.cx);  // no kerning: advances add up
    EXPECT_EQ(four.cx, 4 * one.cx);
    EXPECT_EQ(none.cx, 0);
    EXPECT_EQ(one.cy, kCell40);
    EXPECT_EQ(none.cy, kCell40);

    // Bad arguments.
    SIZE size{};
    EXPECT_FALSE(GetTextExtentPoint32W(hdc, u"I", -1, &size));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
    SetLastError(kMarker);
    EXPECT_FALSE(GetTextExtentPoint32W(hdc, nullptr, 3, &size));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
    SetLastError(kMarker);
    EXPECT_FALSE(GetTextExtentPoint32W(hdc, u"I", 1, nullptr));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
    SetLastError(kMarker);
    EXPECT_FALSE(GetTextExtentPoint32W(reinterpret_cast<HDC>(uintptr_t{0x888}), u"I", 1, &size));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
    SelectObject(hdc, hOld);
    DeleteObject(hFont);
    DeleteDC(hdc);
}

TEST(GdiText, ExtentGrowsWithHeightAndPositiveHeightIsTheCell) {
    HDC hdc = CreateCompatibleDC(nullptr);
    struct Case {
        LONG lHeight;
        LONG lCell;  // worked out from Liberation Sans' metrics
    } cases[] = {
        // em 11: round(1854 x 11 / 2048) + round(434 x 11 / 2048) = 10 + 2.
        {-11, 12},
        // em 20: round(18.1) + round(4.2) = 18 + 4.
        {-20, 22},
        {-40, kCell40},
        // A positive height is the cell itself.
        {30, 30},
        {13, 13},
    };
    LONG lPrevWidth = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.lHeight);
        LOGFONTW lf = MakeFont(u"Arial", c.lHeight);
        HFONT hFont = CreateFontIndirectW(&lf);
        HGDIOBJ hOld = SelectObject(hdc, hFont);
        SIZE size{};
        EXPECT_TRUE(GetTextExtentPoint32W(hdc, u"Receipt 42", 10, &size));
        EXPECT_EQ(size.cy, c.lCell);
        if (c.lHeight < 0) {
            EXPECT_GT(size.cx, lPrevWidth);
            lPrevWidth = size.cx;
        }
        SelectObject(hdc, hOld);
        DeleteObject(hFont);
    }
    DeleteDC(hdc);
}

TEST(GdiText, CapitalIIsAVerticalBarStandingOnTheBaseline) {
    LOGFONTW lf = MakeFont(u"Arial", -40);
    gditest::Drawn d = DrawWithGdi(&lf, u"I");
    ASSERT_EQ(d.mask.nHeight, kCell40);
    RECT ink{};
    ASSERT_TRUE(d.mask.InkBounds(ink));
    // The stem ends on the row above the baseline; the cap height is 1409 / 2048 em = 27.5 rows.
    EXPECT_EQ(ink.bottom, kAscent40 - 1);
    EXPECT_GE(ink.top, kAscent40 - 29);
    EXPECT_LE(ink.top, kAscent40 - 26);
    // Every row of the stem covers the same columns, fully.
    for (LONG y = ink.top; y <= ink.bottom; ++y) {
        SCOPED_TRACE(y);
        LONG x0 = 0, x1 = 0;
        ASSERT_TRUE(d.mask.RowSpan(y, x0, x1));
        EXPECT_EQ(x0, ink.left);
        EXPECT_EQ(x1, ink.right);
        EXPECT_EQ(d.mask.CountRow(y), x1 - x0 + 1);
    }
    EXPECT_LT(ink.right - ink.left + 1, 8);  // a stem, a few pixels wide
}

TEST(GdiText, HyphenIsAHorizontalBarBetweenBaselineAndXHeight) {
    LOGFONTW lf = MakeFont(u"Arial", -40);
    gditest::Drawn d = DrawWithGdi(&lf, u"-");
    RECT ink{};
    ASSERT_TRUE(d.mask.InkBounds(ink));
    // x-height 1082 / 2048 em = 21 rows above the baseline.
    EXPECT_GT(ink.top, kAscent40 - 21);
    EXPECT_LT(ink.bottom, kAscent40);
    EXPECT_GT(ink.right - ink.left, 2 * (ink.bottom - ink.top));
    EXPECT_EQ(d.mask.Count(), (ink.right - ink.left + 1) * (ink.bottom - ink.top + 1));  // a solid bar
}

TEST(GdiText, BoldIsWiderAndDarker) {
    LOGFONTW regular = MakeFont(u"Arial", -40, FW_NORMAL);
    LOGFONTW bold = MakeFont(u"Arial", -40, FW_BOLD);
    gditest::Drawn r = DrawWithGdi(&regular, u"Hill");
    gditest::Drawn b = DrawWithGdi(&bold, u"Hill");
    EXPECT_GT(b.extent.cx, r.extent.cx);
    EXPECT_EQ(b.extent.cy, r.extent.cy);
    EXPECT_GT(b.mask.Count(), r.mask.Count() * 5 / 4);
}

TEST(GdiText, BoldIsSynthesisedForAFaceWithoutABoldStyle) {
    // DejaVu Sans ExtraLight is the only weight of its family name "DejaVu Sans Light".
    LOGFONTW regular = MakeFont(u"DejaVu Sans Light", -40, FW_NORMAL);
    LOGFONTW bold = MakeFont(u"DejaVu Sans Light", -40, FW_BOLD);
    nk::text::CTextRenderer probe({u"DejaVu Sans Light", 40, FW_BOLD});
    ASSERT_NE(probe.FontFile().find("ExtraLight"), std::string::npos) << probe.FontFile();
    gditest::Drawn r = DrawWithGdi(&regular, u"Hill");
    gditest::Drawn b = DrawWithGdi(&bold, u"Hill");
    EXPECT_GT(b.mask.Count(), r.mask.Count());
}

TEST(GdiText, UnderlineAddsRowsBelowTheBaselineAcrossTheText) {
    LOGFONTW plain = MakeFont(u"Arial", -40);
    LOGFONTW underlined = MakeFont(u"Arial", -40, FW_NORMAL, false, true);
    gditest::Drawn p = DrawWithGdi(&plain, u"III");
    gditest::Drawn u = DrawWithGdi(&underlined, u"III");
    ASSERT_EQ(p.extent.cx, u.extent.cx);
    for (LONG y = 0; y < u.mask.nHeight; ++y) {
        SCOPED_TRACE(y);
        bool bLine = y >= kAscent40 + 2 && y <= kAscent40 + 4;
        if (bLine) {
            EXPECT_EQ(u.mask.CountRow(y), u.extent.cx);  // the full width of the text
            EXPECT_EQ(p.mask.CountRow(y), 0);
        } else {
            for (LONG x = 0; x < u.mask.nWidth; ++x) ASSERT_EQ(u.mask.At(x, y), p.mask.At(x, y)) << x;
        }
    }
}

TEST(GdiText, StrikeOutCrossesTheTextAboveTheBaseline) {
    LOGFONTW plain = MakeFont(u"Arial", -40);
    LOGFONTW struck = MakeFont(u"Arial", -40, FW_NORMAL, false, false, true);
    gditest::Drawn p = DrawWithGdi(&plain, u"..");
    gditest::Drawn s = DrawWithGdi(&struck, u"..");
    for (LONG y = 0; y < s.mask.nHeight; ++y) {
        SCOPED_TRACE(y);
        bool bLine = y == kAscent40 - 10 || y == kAscent40 - 9;
        EXPECT_EQ(s.mask.CountRow(y), bLine ? s.extent.cx : p.mask.CountRow(y));
    }
}

TEST(GdiText, ItalicLeansToTheRight) {
    LOGFONTW upright = MakeFont(u"Arial", -40);
    LOGFONTW italic = MakeFont(u"Arial", -40, FW_NORMAL, true);
    gditest::Drawn u = DrawWithGdi(&upright, u"l");
    gditest::Drawn i = DrawWithGdi(&italic, u"l");
    RECT inkU{}, inkI{};
    ASSERT_TRUE(u.mask.InkBounds(inkU));
    ASSERT_TRUE(i.mask.InkBounds(inkI));
    LONG topU0 = 0, topU1 = 0, botU0 = 0, botU1 = 0, topI0 = 0, topI1 = 0, botI0 = 0, botI1 = 0;
    u.mask.RowSpan(inkU.top, topU0, topU1);
    u.mask.RowSpan(inkU.bottom, botU0, botU1);
    i.mask.RowSpan(inkI.top, topI0, topI1);
    i.mask.RowSpan(inkI.bottom, botI0, botI1);
    EXPECT_EQ(topU0, botU0);
    EXPECT_GT(topI0, botI0 + 4);  // 12 degrees over about 29 rows is about 6 columns
}

TEST(GdiText, ArialIsDrawnWithLiberationSans) {
    // Same face, same size: the same pixels.
    LOGFONTW arial = MakeFont(u"Arial", -25);
    LOGFONTW liberation = MakeFont(u"Liberation Sans", -25);
    gditest::Drawn a = DrawWithGdi(&arial, u"Total 12,50");
    gditest::Drawn l = DrawWithGdi(&liberation, u"Total 12,50");
    EXPECT_EQ(a.extent.cx, l.extent.cx);
    EXPECT_EQ(a.mask.pixels, l.mask.pixels);
    EXPECT_GT(a.mask.Count(), 0);
}

TEST(GdiText, UnknownAndEmptyFaceNamesStillDraw) {
    for (const char16_t* pszFace : {u"No Such Face 123", u"", u"MS Shell Dlg"}) {
        SCOPED_TRACE(NkToUtf8(pszFace));
        LOGFONTW lf = MakeFont(pszFace, -20);
        gditest::Drawn d = DrawWithGdi(&lf, u"Abc");
        EXPECT_GT(d.extent.cx, 0);
        EXPECT_GT(d.mask.Count(), 0);
    }
}

TEST(GdiText, DefaultGuiFontDraws) {
    gditest::Drawn d = DrawWithGdi(nullptr, u"Abc");
    EXPECT_EQ(d.extent.cy, 12);  // 11-pixel characters of Liberation Sans: 10 + 2
    EXPECT_GT(d.mask.Count(), 0);
}

TEST(GdiText, OpaqueBackgroundFillsTheCellAndTransparentLeavesIt) {
    HDC hdc = CreateCompatibleDC(nullptr);
    LOGFONTW lf = MakeFont(u"Arial", -20);
    HFONT hFont = CreateFontIndirectW(&lf);
    HGDIOBJ hOldFont = SelectObject(hdc, hFont);
    SIZE size{};
    GetTextExtentPoint32W(hdc, u"ab", 2, &size);
    HBITMAP hbm = CreateCompatibleBitmap(hdc, size.cx + 10, size.cy + 10);
    HGDIOBJ hOldBitmap = SelectObject(hdc, hbm);
    // White text on white background over a black bitmap: the cell turns white.
    SetTextColor(hdc, RGB(255, 255, 255));
    EXPECT_TRUE(TextOutW(hdc, 5, 5, u"ab", 2));
    SelectObject(hdc, hOldBitmap);
    Mask opaque = gditest::ReadMask(hbm);
    EXPECT_EQ(opaque.Count(), size.cx * size.cy);
    RECT ink{};
    opaque.InkBounds(ink);
    EXPECT_EQ(ink.left, 5);
    EXPECT_EQ(ink.top, 5);
    EXPECT_EQ(ink.right, 5 + size.cx - 1);
    EXPECT_EQ(ink.bottom, 5 + size.cy - 1);

    // Transparent, black text: only glyph pixels turn black.
    SelectObject(hdc, hbm);
    SetBkMode(hdc, TRANSPARENT);
    SetTextColor(hdc, RGB(0, 0, 0));
    EXPECT_TRUE(TextOutW(hdc, 5, 5, u"ab", 2));
    SelectObject(hdc, hOldBitmap);
    Mask transparent = gditest::ReadMask(hbm);
    EXPECT_LT(transparent.Count(), opaque.Count());
    EXPECT_GT(transparent.Count(), opaque.Count() / 2);

    SelectObject(hdc, hOldFont);
    DeleteObject(hbm);
    DeleteObject(hFont);
    DeleteDC(hdc);
}

TEST(GdiText, ExtTextOutClipsAndOpaquesItsRectangle) {
    HDC hdc = CreateCompatibleDC(nullptr);
    LOGFONTW lf = MakeFont(u"Arial", -40);
    HFONT hFont = CreateFontIndirectW(&lf);
    HGDIOBJ hOldFont = SelectObject(hdc, hFont);
    HBITMAP hbm = CreateCompatibleBitmap(hdc, 100, 50);
    HGDIOBJ hOldBitmap = SelectObject(hdc, hbm);
    SetTextColor(hdc, RGB(255, 255, 255));
    SetBkColor(hdc, RGB(0, 0, 0));
    SetBkMode(hdc, TRANSPARENT);
    // Only rows 0..19 may change; the rectangle gets the background (black) first.
    RECT rc{0, 0, 100, 20};
    PatBlt(hdc, 0, 0, 100, 50, WHITENESS);
    SetLastError(kMarker);
    EXPECT_TRUE(ExtTextOutW(hdc, 0, 0, ETO_OPAQUE | ETO_CLIPPED, &rc, u"II", 2, nullptr));
    EXPECT_EQ(GetLastError(), kMarker);
    SelectObject(hdc, hOldBitmap);
    Mask m = gditest::ReadMask(hbm);
    for (LONG y = 20; y < 50; ++y) EXPECT_EQ(m.CountRow(y), 100) << y;
    int nInk = 0;
    for (LONG y = 0; y < 20; ++y) nInk += m.CountRow(y);
    EXPECT_GT(nInk, 0);
    EXPECT_LT(nInk, 100 * 20 / 4);

    // Advances given per character: the second I moves 40 pixels right.
    SelectObject(hdc, hbm);
    PatBlt(hdc, 0, 0, 100, 50, BLACKNESS);
    const INT dx[] = {40, 40};
    EXPECT_TRUE(ExtTextOutW(hdc, 0, 0, 0, nullptr, u"II", 2, dx));
    SelectObject(hdc, hOldBitmap);
    Mask spaced = gditest::ReadMask(hbm);
    LONG x0 = 0, x1 = 0;
    ASSERT_TRUE(spaced.RowSpan(kAscent40 - 1, x0, x1));
    EXPECT_GE(x1 - x0, 40);

    SetLastError(kMarker);
    SelectObject(hdc, hbm);
    EXPECT_FALSE(ExtTextOutW(hdc, 0, 0, 0x0010 /* ETO_GLYPH_INDEX */, nullptr, u"II", 2, nullptr));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
    SetLastError(kMarker);
    EXPECT_FALSE(TextOutW(hdc, 0, 0, u"II", -2));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
    SelectObject(hdc, hOldBitmap);
    SelectObject(hdc, hOldFont);
    DeleteObject(hbm);
    DeleteObject(hFont);
    DeleteDC(hdc);
}

TEST(GdiText, TextFarOutsideTheBitmapIsDroppedSafely) {
    HDC hdc = CreateCompatibleDC(nullptr);
    LOGFONTW lf = MakeFont(u"Arial", -30, FW_BOLD, true, true, true);
    HFONT hFont = CreateFontIndirectW(&lf);
    HGDIOBJ hOldFont = SelectObject(hdc, hFont);
    HBITMAP hbm = CreateCompatibleBitmap(hdc, 40, 40);
    HGDIOBJ hOldBitmap = SelectObject(hdc, hbm);
    SetBkMode(hdc, TRANSPARENT);
    SetTextColor(hdc, RGB(255, 255, 255));
    struct Case {
        int x, y;
    } cases[] = {{-20, -20}, {30, 30}, {INT32_MAX - 5, 0}, {INT32_MIN, INT32_MIN}, {0, INT32_MAX}, {-1000000, 10}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.x) + "," + std::to_string(c.y));
        EXPECT_TRUE(TextOutW(hdc, c.x, c.y, u"WWWWWWWWWW", 10));
    }
    SelectObject(hdc, hOldBitmap);
    Mask m = gditest::ReadMask(hbm);
    EXPECT_GT(m.Count(), 0);  // the two near cases reach into the bitmap
    SelectObject(hdc, hOldFont);
    DeleteObject(hbm);
    DeleteObject(hFont);
    DeleteDC(hdc);
}

TEST(GdiText, StringDrawingSequenceExportsTheTextBottomUp) {
    // The raster image's way: draw, export bottom-up, then flip: the stem of "I" must come
    // out at the bottom rows of the export minus the descent.
    LOGFONTW lf = MakeFont(u"Arial", -40);
    gditest::Drawn d = DrawWithGdi(&lf, u"I");
    HBITMAP hbm = CreateBitmap(d.extent.cx, d.extent.cy, 1, 1, nullptr);
    HDC hdc = CreateCompatibleDC(nullptr);
    HGDIOBJ hOld = SelectObject(hdc, hbm);
    LOGFONTW same = lf;
    HFONT hFont = CreateFontIndirectW(&same);
    HGDIOBJ hOldFont = SelectObject(hdc, hFont);
    SetTextColor(hdc, RGB(255, 255, 255));
    SetBkColor(hdc, RGB(0, 0, 0));
    TextOutW(hdc, 0, 0, u"I", 1);
    SelectObject(hdc, hOld);
    SelectObject(hdc, hOldFont);

    struct {
        BITMAPINFOHEADER bmiHeader;
        RGBQUAD bmiColors[2];
    } info{};
    info.bmiHeader = {sizeof(BITMAPINFOHEADER), d.extent.cx, d.extent.cy, 1, 1, BI_RGB, 0, 0, 0, 2, 0};
    size_t cbStride = ((static_cast<size_t>(d.extent.cx) + 31) / 32) * 4;
    std::vector<uint8_t> bits(cbStride * static_cast<size_t>(d.extent.cy));
    HDC hdcScreen = GetDC(nullptr);
    ASSERT_EQ(GetDIBits(hdcScreen, hbm, 0, static_cast<UINT>(d.extent.cy), bits.data(),
                        reinterpret_cast<BITMAPINFO*>(&info), DIB_RGB_COLORS),
              d.extent.cy);
    ReleaseDC(nullptr, hdcScreen);
    // Buffer row r holds bitmap row cy - 1 - r: the same pixels as the top-down read, reversed.
    for (LONG r = 0; r < d.extent.cy; ++r)
        for (LONG x = 0; x < d.extent.cx; ++x)
            ASSERT_EQ(((bits[r * cbStride + x / 8] >> (7 - x % 8)) & 1) != 0, d.mask.At(x, d.extent.cy - 1 - r))
                << r << "," << x;
    // Text pixels carry the white entry, as the raster image expects (nonzero blue).
    EXPECT_EQ(info.bmiColors[1].rgbBlue, 255);
    EXPECT_EQ(info.bmiColors[0].rgbBlue, 0);
    DeleteObject(hFont);
    DeleteObject(hbm);
    DeleteDC(hdc);
}

TEST(GdiText, TwoDevicesDrawOnTwoThreadsAtOnce) {
    // Each thread runs the whole sequence with its own font and with the shared stock font;
    // every result equals the one drawn alone.
    LOGFONTW lfA = MakeFont(u"Times New Roman", -30, FW_BOLD, false, true);
    LOGFONTW lfB = MakeFont(u"Courier New", -26, FW_NORMAL, true, false, true);
    const Mask refA = DrawWithGdi(&lfA, u"Device A").mask;
    const Mask refB = DrawWithGdi(&lfB, u"Device B").mask;
    const Mask refGui = DrawWithGdi(nullptr, u"Both").mask;
    auto run = [&refGui](const LOGFONTW* plf, const std::u16string& text, const Mask& ref, bool& bSame) {
        for (int i = 0; i < 20; ++i) {
            bSame = bSame && DrawWithGdi(plf, text).mask.pixels == ref.pixels;
            bSame = bSame && DrawWithGdi(nullptr, u"Both").mask.pixels == refGui.pixels;
        }
    };
    bool bSameA = true, bSameB = true;
    std::thread a(run, &lfA, u"Device A", std::cref(refA), std::ref(bSameA));
    std::thread b(run, &lfB, u"Device B", std::cref(refB), std::ref(bSameB));
    a.join();
    b.join();
    EXPECT_TRUE(bSameA);
    EXPECT_TRUE(bSameB);
}

TEST(GdiText, EmptyStringGivesTheStockBitmapAndNoInk) {
    LOGFONTW lf = MakeFont(u"Arial", -20, FW_NORMAL, true);
    gditest::Drawn d = DrawWithGdi(&lf, u"");
    EXPECT_EQ(d.extent.cx, 0);
    EXPECT_EQ(d.mask.nWidth, 1);
    EXPECT_EQ(d.mask.nHeight, 1);
}

}  // namespace
