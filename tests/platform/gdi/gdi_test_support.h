// gdi_test_support.h - helpers of the GDI conformance tests: monochrome masks read back from
// bitmaps, logical fonts, and the whole draw-a-string sequence that the raster image uses.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "nkplatform.h"

namespace gditest {

// The last-error marker: a call that succeeds must leave it in place.
constexpr DWORD kMarker = 0xDEADBEEF;

// These tests run against the simulated machine here and against wine's Win32 in the Windows
// build (tests/windows/run-under-wine.sh sets NK_UNDER_WINE). A check that wine is known to
// answer otherwise is written UNLESS_WINE(reason) EXPECT_...: made here, left out under wine with
// the reason printed. The reasons:
//   where wine differs from what Windows documents
inline constexpr const char* kWineDelayedDelete =
    "wine deletes an object selected into a DC once it is deselected and answers TRUE at once; Windows "
    "answers FALSE for an object selected into a DC";
//   where the simulated machine does less than Win32 (open)
inline constexpr const char* kSimDither =
    "Win32 dithers a solid brush on a monochrome bitmap; the simulation takes the nearest of black and white";
inline constexpr const char* kSimLimits =
    "the simulation's own limits: bitmaps up to 256 MB, brushes are brushes; wine makes larger bitmaps and "
    "fills with any handle";
//   where wine answers otherwise and Windows' answer is not settled here
inline constexpr const char* kWineLastError =
    "wine's gdi32 and user32 leave the error codes of their inner calls behind after calls that succeed, "
    "and set other codes or none after calls that fail; Windows documents no last error for most GDI calls";
inline constexpr const char* kUnsettledStockBitmap =
    "wine draws on the 1 x 1 stock bitmap that every new memory DC shares";
inline constexpr const char* kUnsettledEdges =
    "wine makes a bitmap of a negative size and exports one line from a start line past the last";
inline constexpr const char* kUnsettledDcDeletion =
    "wine's DeleteObject deletes a DC, and its DeleteDC deletes a screen DC from GetDC or not, as its DC "
    "cache has it; Windows documents neither (DeleteObject is for pens, brushes, fonts, bitmaps, regions "
    "and palettes, and a DC from GetDC is released, not deleted)";

// False under wine, after printing the reason once per test; true here, and for a null reason.
bool CheckedUnlessWine(const char* pszReason);
#define UNLESS_WINE(reason)                    \
    if (!gditest::CheckedUnlessWine(reason)) { \
    } else
// The last error after a GDI call.
#define EXPECT_LAST_ERROR(dwExpected) \
    UNLESS_WINE(gditest::kWineLastError) EXPECT_EQ(GetLastError(), static_cast<DWORD>(dwExpected))

// One bit per pixel, row 0 = the top row of the bitmap; true = a set bit (white).
struct Mask {
    LONG nWidth = 0;
    LONG nHeight = 0;
    std::vector<uint8_t> pixels;
    bool At(LONG x, LONG y) const { return pixels[static_cast<size_t>(y) * nWidth + x] != 0; }
    int Count() const;
    int CountRow(LONG y) const;
    // Bounds of the set bits; false when there are none.
    bool InkBounds(RECT& rc) const;
    // First and last set column of a row; false for an empty row.
    bool RowSpan(LONG y, LONG& x0, LONG& x1) const;
};

// Reads a monochrome bitmap through GetDIBits as a top-down 1-bit DIB.
Mask ReadMask(HBITMAP hbm);

LOGFONTW MakeFont(const WCHAR* pszFace, LONG lHeight, LONG lWeight = FW_NORMAL, bool bItalic = false,
                  bool bUnderline = false, bool bStrikeOut = false);

// The string drawing sequence of the raster image: screen and memory DCs, the font (or, with
// plf NULL, DEFAULT_GUI_FONT), the extent, a compatible 1-bit bitmap cleared to black, white
// text on an opaque black background at (0, 0), read back. Fails the test on any failed call.
struct Drawn {
    SIZE extent{};
    Mask mask;
};
Drawn DrawWithGdi(const LOGFONTW* plf, const NkWString& text);

}  // namespace gditest
