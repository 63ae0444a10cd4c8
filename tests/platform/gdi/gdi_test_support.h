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
