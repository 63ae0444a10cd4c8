// rasterimage.h - RasterImage, the raster image object of the page pipeline.
//
// One RasterImage owns one device-independent bitmap of 1, 4, 8 or 24 bits per pixel in one
// contiguous allocation: BITMAPINFOHEADER, colour table (2, 16, 256 or no entries), pixel rows.
//   - Row y is the y-th row in memory (the page pipeline keeps the top of the page in row 0);
//     every operation is defined by its index mapping and knows nothing of up and down.
//   - Row stride = ((W x bpp + 31) / 32) x 4 bytes. 1 bit: byte x / 8, bit 7 - x % 8 (leftmost
//     pixel in the most significant bit); 4 bits: byte x / 2, high nibble for even x; 8 bits:
//     byte x; 24 bits: bytes 3x .. 3x + 2 = blue, green, red. Paletted pixels are table indexes.
//
//   RasterImage image;
//   image.Decode(&bmih, pPixels, pColorTable, 4 * nColors);   // the page bitmap
//   image.AdjustBrightness(-20);
//   image.HalftoneToOneBit(HALFTONE_ERROR_DIFFUSION);
//   image.Resample(432, 750);
//
// Reads outside the bitmap answer the colour of pixel (0, 0) (ReadPixelColor) or the first pixel
// byte (ReadPixelIndex); writes outside it are ignored. Geometry and tone operations build the
// new bitmap first and take it over only when complete: an operation that fails (FALSE), also
// for want of memory, leaves the image as it was. Every operation answers FALSE without a bitmap.
// An operation that fails for want of memory, and Create, Decode, Crop and FromBitmapHandle on
// any failure, keep a last-error text (GetLastErrorText).
// DrawString and FromBitmapHandle use the platform's device contexts, fonts and DIB export.
#pragma once

#include "nkplatform.h"

// Methods of HalftoneToOneBit. Pixel index 0 of the result is black (printed), 1 white.
enum HalftoneMethod : DWORD {
    // Error diffusion: each pixel's rounding error is spread to its right and lower neighbours.
    HALFTONE_ERROR_DIFFUSION = 0,
    // Ordered dither: each pixel is compared with a fixed threshold matrix tiled over the image.
    HALFTONE_ORDERED_4X4 = 1,            // 4 x 4 matrix of 17 levels
    HALFTONE_ORDERED_4X4_THRESHOLD = 7,  // 4 x 4 matrix of byte thresholds
    HALFTONE_ORDERED_8X8 = 8,            // 8 x 8 matrix of 64 levels
};

class RasterImage {
public:
    RasterImage() = default;
    ~RasterImage();
    RasterImage(const RasterImage&) = delete;
    RasterImage& operator=(const RasterImage&) = delete;

    // ---- construction
    // Replaces the bitmap by an empty one of W x H; bpp is rounded up to 1, 4, 8 or 24. The colour
    // table is black, the pixel bytes are zero. Answers the allocation, or NULL (old bitmap kept).
    PBYTE Create(DWORD dwWidth, DWORD dwHeight, DWORD dwBpp);
    // Builds the bitmap from a header, its pixel rows (biSizeImage bytes, or stride x |H| when 0;
    // never more than the bitmap holds) and dwColorBytes bytes of colour table.
    BOOL Decode(const BITMAPINFOHEADER* pHeader, const BYTE* pPixels, const BYTE* pColorTable, DWORD dwColorBytes);

    // ---- access
    BOOL IsValid() const { return m_pDib != nullptr; }
    DWORD GetWidth() const;
    DWORD GetHeight() const;
    DWORD GetBpp() const;
    DWORD GetStride() const;
    DWORD GetPaletteSize() const;       // colour table entries
    const RGBQUAD* GetPalette() const;  // NULL without table
    BOOL SetPaletteColor(DWORD dwIndex, RGBQUAD color);
    PBYTE GetRowBits(DWORD y);  // direct row access; NULL outside the bitmap
    const BYTE* GetRowBits(DWORD y) const;
    const char* GetLastErrorText() const { return m_szLastError; }

    BYTE ReadPixelIndex(LONG x, LONG y) const;
    RGBQUAD ReadPixelColor(LONG x, LONG y) const;
    void WritePixelIndex(LONG x, LONG y, BYTE byIndex);
    void WritePixelColor(LONG x, LONG y, RGBQUAD color);
    // Index of the closest table entry (squared RGB distance, earlier entry on ties); one-entry cache.
    BYTE NearestColorIndex(RGBQUAD color);

    // ---- tone
    BOOL ToGrayLevels();                  // grey = (306 R + 601 G + 117 B) >> 10
    BOOL AdjustBrightness(LONG lOffset);  // pure black and pure white never change
    BOOL MapThroughTable(const BYTE* pbyTable256);
    BOOL HalftoneToOneBit(DWORD dwMethod);  // HalftoneMethod; TRUE unchanged when already 1 bit
    BOOL DecreaseBpp();                     // to 1 bit: black when R + G + B <= 382

    // ---- geometry
    BOOL Resample(DWORD dwNewWidth, DWORD dwNewHeight);  // nearest pixel
    BOOL RotateLeft();                                   // new (x, y) = old (y, H - 1 - x)
    BOOL RotateBack();                                   // new (x, y) = old (W - 1 - y, x)
    BOOL RotateHalf();                                   // new (W - 1 - x, H - 1 - y) = old (x, y)
    // Columns [min(l, r), max(l, r)); rows counted from the end: [min(H - t, H - b), max(H - t, H - b)).
    BOOL Crop(LONG left, LONG top, LONG right, LONG bottom);
    BOOL WidenRight(DWORD dwColumns, RGBQUAD color);
    BOOL FlipRows();  // row i <-> row H - 1 - i

    // ---- text
    // Replaces the bitmap by a copy of a platform bitmap (exported last row first, so row 0 is
    // the bottom of the platform bitmap). FALSE, last error "GetDIBits failed", when the export fails.
    BOOL FromBitmapHandle(HBITMAP hBitmap);
    // Draws a line of text in black with its top-left corner at (x, y), both scaled by fScale, in
    // the font *plf (its height scaled and written back when fScale is not 1; the default GUI font
    // when the font cannot be made). With dwRotation 1 or 3 (a quarter turn follows) text wider
    // than the image widens it to the right with white; otherwise it is clipped. Answers the row
    // just below the text (scaled y + text height), y unchanged when no device context is
    // available, 0 without bitmap.
    DWORD DrawString(DWORD x, DWORD y, const WCHAR* pszText, LOGFONTW* plf, FLOAT fScale, DWORD dwRotation);

private:
    BITMAPINFOHEADER* Header() const { return reinterpret_cast<BITMAPINFOHEADER*>(m_pDib); }
    RGBQUAD* Palette() const;
    PBYTE Bits() const;
    void TakeOver(RasterImage& other);
    void Release();
    void SetLastErrorText(const char* pszText);
    // A new bitmap of the same bits per pixel, colour table and resolution, W x H.
    BOOL CreateLike(RasterImage& target, DWORD dwWidth, DWORD dwHeight);
    // For each table index, the index WritePixelColor stores for that entry's colour.
    void BuildSelfMapping(BYTE* pbyMap);
    // Takes over an 8-bit image of the pixels' grey levels with the grey ramp as table (from 1, 4
    // or 24 bits; the image is unchanged when that cannot be allocated).
    BOOL TakeOverGray8();
    void GrayOfEntries(BYTE* pbyGray) const;  // grey level of every table entry

    PBYTE m_pDib = nullptr;
    RGBQUAD m_cachedColor{};
    BYTE m_byCachedIndex = 0;
    bool m_bCacheValid = false;
    char m_szLastError[256] = {};
};
