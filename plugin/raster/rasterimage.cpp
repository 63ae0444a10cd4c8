// rasterimage.cpp - the raster image object: storage, pixel access, tone and geometry.
#include "rasterimage.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "debuglog.h"

namespace {

// Size of the bitmap header. The colour table starts right after it, and the pixel rows follow the
// table.
constexpr DWORD HEADER_SIZE = sizeof(BITMAPINFOHEADER);
// Create refuses any image whose padded pixel bytes exceed this, so biSizeImage, each stride and
// each row offset fit in 32 bits.
constexpr DWORD MAX_IMAGE_BYTES = 0x7FFFFFFF;  // biSizeImage and every size stay 32-bit
constexpr RGBQUAD BLACK = {0, 0, 0, 0};
constexpr RGBQUAD WHITE = {255, 255, 255, 0};
constexpr BYTE INDEX_BLACK = 0;  // in the {black, white} table of 1-bit results
constexpr BYTE INDEX_WHITE = 1;

// Rounds a requested depth up to one of the four stored depths: 2 becomes 4, 5 becomes 8, 16 and
// 32 become 24, and 0 becomes 1.
DWORD RoundBpp(DWORD dwBpp) {
    if (dwBpp <= 1) return 1;
    if (dwBpp <= 4) return 4;
    if (dwBpp <= 8) return 8;
    return 24;
}

// A 1-bit image gets 2 entries, 4-bit gets 16, 8-bit gets 256, and a 24-bit image carries no table
// at all.
DWORD PaletteEntries(DWORD dwBpp) { return dwBpp == 24 ? 0 : (1u << dwBpp); }

// Rows are padded to a multiple of 4 bytes. Width 10 at 1 bit gives (10 + 31) / 32 × 4 = 4 bytes;
// width 5 at 24 bits gives (120 + 31) / 32 × 4 = 16 bytes. The sum is taken in 64 bits so width ×
// depth cannot wrap.
ULONGLONG StrideOf(ULONGLONG ullWidth, DWORD dwBpp) { return ((ullWidth * dwBpp + 31) / 32) * 4; }

// All four bytes are compared, including the reserved byte, so the nearest-colour cache only hits
// when the reserved byte matches as well.
bool SameColor(RGBQUAD a, RGBQUAD b) {
    return a.rgbBlue == b.rgbBlue && a.rgbGreen == b.rgbGreen && a.rgbRed == b.rgbRed && a.rgbReserved == b.rgbReserved;
}

// The weights sum to 1024, so white gives exactly 255 and the result never exceeds a byte. Pure
// red (255, 0, 0) gives 306 × 255 >> 10 = 76.
BYTE GrayOf(RGBQUAD c) { return static_cast<BYTE>((306 * c.rgbRed + 601 * c.rgbGreen + 117 * c.rgbBlue) >> 10); }

// The grey ramp: entry i = (i, i, i), 256 entries.
void FillGrayRamp(RGBQUAD* pTable) {
    for (DWORD i = 0; i < 256; ++i) {
        pTable[i] = RGBQUAD{static_cast<BYTE>(i), static_cast<BYTE>(i), static_cast<BYTE>(i), 0};
    }
}

// At 1 bit the leftmost pixel sits in the most significant bit, so x = 10 reads bit 5 of byte 1.
// At 4 bits an even x reads the high nibble. Any other depth reads one byte per pixel.
inline BYTE GetIndex(const BYTE* pRow, DWORD x, DWORD dwBpp) {
    switch (dwBpp) {
    case 1: return static_cast<BYTE>((pRow[x >> 3] >> (7 - (x & 7))) & 1);
    case 4: return static_cast<BYTE>((x & 1) ? (pRow[x >> 1] & 0x0F) : (pRow[x >> 1] >> 4));
    default: return pRow[x];
    }
}

// Only the pixel's own bits change; neighbours sharing the byte keep theirs. Only the low 1 or 4
// bits of byIndex are used.
inline void SetIndex(BYTE* pRow, DWORD x, DWORD dwBpp, BYTE byIndex) {
    switch (dwBpp) {
    case 1: {
        const BYTE byMask = static_cast<BYTE>(0x80 >> (x & 7));
        pRow[x >> 3] = static_cast<BYTE>((byIndex & 1) ? (pRow[x >> 3] | byMask) : (pRow[x >> 3] & ~byMask));
        break;
    }
    case 4: {
        BYTE& by = pRow[x >> 1];
        by = (x & 1) ? static_cast<BYTE>((by & 0xF0) | (byIndex & 0x0F))
                     : static_cast<BYTE>((by & 0x0F) | ((byIndex & 0x0F) << 4));
        break;
    }
    default: pRow[x] = byIndex; break;
    }
}

// Fills every pixel (x, y) of a zero-filled target with the source pixel sourceOf(x, y), whose
// coordinates lie inside the source. Paletted pixels pass through pbyMap when given.
template <DWORD BPP, typename SourceOf>
void RemapPixels(const BYTE* pSrc, DWORD dwSrcStride, BYTE* pDst, DWORD dwDstStride, DWORD dwDstWidth,
                 DWORD dwDstHeight, const BYTE* pbyMap, SourceOf sourceOf) {
    // Walks the target and asks sourceOf where each pixel comes from, so one loop serves
    // resampling, the three rotations and cropping.
    for (DWORD y = 0; y < dwDstHeight; ++y) {
        BYTE* pRow = pDst + static_cast<size_t>(y) * dwDstStride;
        for (DWORD x = 0; x < dwDstWidth; ++x) {
            DWORD sx = 0;
            DWORD sy = 0;
            sourceOf(x, y, sx, sy);
            const BYTE* pSrcRow = pSrc + static_cast<size_t>(sy) * dwSrcStride;
            // 24-bit pixels are copied as three raw bytes, with no palette mapping.
            if constexpr (BPP == 24) {
                std::memcpy(pRow + 3 * static_cast<size_t>(x), pSrcRow + 3 * static_cast<size_t>(sx), 3);
            } else if constexpr (BPP == 1) {
                BYTE by = static_cast<BYTE>((pSrcRow[sx >> 3] >> (7 - (sx & 7))) & 1);
                if (pbyMap) by = pbyMap[by];
                // Bits are only ever set here, never cleared, so the target must start
                // zero-filled, as every block from Create does. A mapped index of 0 therefore
                // leaves the bit at 0.
                if (by & 1) pRow[x >> 3] = static_cast<BYTE>(pRow[x >> 3] | (0x80 >> (x & 7)));
            } else {
                BYTE by = GetIndex(pSrcRow, sx, BPP);
                // pbyMap needs an entry for every index value that the source depth can hold.
                if (pbyMap) by = pbyMap[by];
                SetIndex(pRow, x, BPP, by);
            }
        }
    }
}

template <typename SourceOf>
void RemapPixelsAnyBpp(DWORD dwBpp, const BYTE* pSrc, DWORD dwSrcStride, BYTE* pDst, DWORD dwDstStride,
                       DWORD dwDstWidth, DWORD dwDstHeight, const BYTE* pbyMap, SourceOf sourceOf) {
    // Expects a depth already rounded by Create; any depth other than 1, 4 or 8 goes through the
    // 24-bit copy.
    switch (dwBpp) {
    case 1: RemapPixels<1>(pSrc, dwSrcStride, pDst, dwDstStride, dwDstWidth, dwDstHeight, pbyMap, sourceOf); break;
    case 4: RemapPixels<4>(pSrc, dwSrcStride, pDst, dwDstStride, dwDstWidth, dwDstHeight, pbyMap, sourceOf); break;
    case 8: RemapPixels<8>(pSrc, dwSrcStride, pDst, dwDstStride, dwDstWidth, dwDstHeight, pbyMap, sourceOf); break;
    default: RemapPixels<24>(pSrc, dwSrcStride, pDst, dwDstStride, dwDstWidth, dwDstHeight, pbyMap, sourceOf); break;
    }
}

// Threshold matrices of the ordered methods.
constexpr BYTE ORDERED_4X4[4][4] = {{0, 8, 2, 10}, {12, 4, 14, 6}, {3, 11, 1, 9}, {15, 7, 13, 5}};
// A pixel is white when its level exceeds the entry. Level 0 is never white, and level 255 is
// always white because the largest entry is 240.
constexpr BYTE ORDERED_4X4_THRESHOLD[4][4] = {
    {0, 192, 48, 240}, {128, 64, 176, 112}, {32, 224, 16, 208}, {160, 96, 144, 80}};
// HalftoneToOneBit indexes this as [x % 8][y % 8] and compares it with level / 4, which runs from
// 0 to 63.
constexpr BYTE ORDERED_8X8[8][8] = {{0, 32, 8, 40, 2, 34, 10, 42},  {48, 16, 56, 24, 50, 18, 58, 26},
                                    {12, 44, 4, 36, 14, 46, 6, 38}, {60, 28, 52, 20, 62, 30, 54, 22},
                                    {3, 35, 11, 43, 1, 33, 9, 41},  {51, 19, 59, 27, 49, 17, 57, 25},
                                    {15, 47, 7, 39, 13, 45, 5, 37}, {63, 31, 55, 23, 61, 29, 53, 21}};

// Keeps the diffused levels inside a byte, so an error pushed past 0 or 255 is lost rather than
// wrapped.
inline BYTE ClampLevel(int n) { return static_cast<BYTE>(n < 0 ? 0 : (n > 255 ? 255 : n)); }

}  // namespace

// ---------------------------------------------------------------------------------------------
// storage

RasterImage::~RasterImage() { Release(); }

// The cached nearest colour describes the freed palette, so it is cleared together with the block.
void RasterImage::Release() {
    if (m_pDib) {
        LocalFree(m_pDib);
        m_pDib = nullptr;
    }
    m_bCacheValid = false;
}

// Moves ownership of the block and leaves other empty. The self-check stops Release from freeing
// the very block about to be adopted.
void RasterImage::TakeOver(RasterImage& other) {
    if (&other == this) return;
    Release();
    m_pDib = other.m_pDib;
    other.m_pDib = nullptr;
    other.m_bCacheValid = false;
    m_bCacheValid = false;
}

void RasterImage::SetLastErrorText(const char* pszText) {
    // Truncates long text to the buffer; passing the text through "%s" keeps it from being read as
    // a format string.
    std::snprintf(m_szLastError, sizeof(m_szLastError), "%s", pszText);
}

RGBQUAD* RasterImage::Palette() const { return m_pDib ? reinterpret_cast<RGBQUAD*>(m_pDib + HEADER_SIZE) : nullptr; }

// The rows come after biClrUsed table entries, so changing biClrUsed shifts where the rows are
// read. This is why FromBitmapHandle puts its header back.
PBYTE RasterImage::Bits() const { return m_pDib ? m_pDib + HEADER_SIZE + 4 * Header()->biClrUsed : nullptr; }

DWORD RasterImage::GetWidth() const { return m_pDib ? static_cast<DWORD>(Header()->biWidth) : 0; }
// Create always stores a positive height, so row y is simply the y-th row from the start of the
// block.
DWORD RasterImage::GetHeight() const { return m_pDib ? static_cast<DWORD>(Header()->biHeight) : 0; }
DWORD RasterImage::GetBpp() const { return m_pDib ? Header()->biBitCount : 0; }
// The stride is recomputed from the header on every call, so it always matches the current width
// and depth.
DWORD RasterImage::GetStride() const { return m_pDib ? static_cast<DWORD>(StrideOf(GetWidth(), GetBpp())) : 0; }
DWORD RasterImage::GetPaletteSize() const { return m_pDib ? Header()->biClrUsed : 0; }
// Returns null for 24-bit images, which have no table.
const RGBQUAD* RasterImage::GetPalette() const { return GetPaletteSize() ? Palette() : nullptr; }

BOOL RasterImage::SetPaletteColor(DWORD dwIndex, RGBQUAD color) {
    if (dwIndex >= GetPaletteSize()) return FALSE;
    Palette()[dwIndex] = color;
    // Changing an entry may change the nearest colour, so the cache is dropped.
    m_bCacheValid = false;
    return TRUE;
}

// Returns null for rows past the height; every loop in this file keeps y below GetHeight().
PBYTE RasterImage::GetRowBits(DWORD y) {
    return y < GetHeight() ? Bits() + static_cast<size_t>(y) * GetStride() : nullptr;
}

const BYTE* RasterImage::GetRowBits(DWORD y) const {
    return y < GetHeight() ? Bits() + static_cast<size_t>(y) * GetStride() : nullptr;
}

// LPTR zero-fills the block, so a new image has every pixel index at 0 and every table entry
// black. Example: 100 × 50 at 8 bits gives a stride of 100, 5000 pixel bytes, and a block of 40 +
// 1024 + 5000 bytes.
PBYTE RasterImage::Create(DWORD dwWidth, DWORD dwHeight, DWORD dwBpp) {
    if (dwWidth == 0 || dwHeight == 0) {
        SetLastErrorText("RasterImage::Create : width and height must be greater than zero");
        return nullptr;
    }
    const DWORD dwRounded = RoundBpp(dwBpp);
    const DWORD dwEntries = PaletteEntries(dwRounded);
    const ULONGLONG ullStride = StrideOf(dwWidth, dwRounded);
    const ULONGLONG ullImage = ullStride * dwHeight;
    PBYTE pDib = nullptr;
    // Images that are too large skip the allocation and fail with the same message as a failed
    // allocation.
    if (dwWidth <= 0x7FFFFFFF && dwHeight <= 0x7FFFFFFF && ullImage <= MAX_IMAGE_BYTES) {
        pDib = static_cast<PBYTE>(LocalAlloc(LPTR, HEADER_SIZE + 4 * dwEntries + static_cast<SIZE_T>(ullImage)));
    }
    if (!pDib) {
        SetLastErrorText("RasterImage::Create can't allocate memory");
        return nullptr;
    }
    // The old image is released only after the new block exists, so a failed Create leaves the
    // previous image intact.
    Release();
    m_pDib = pDib;
    BITMAPINFOHEADER* pHeader = Header();
    pHeader->biSize = HEADER_SIZE;
    pHeader->biWidth = static_cast<LONG>(dwWidth);
    pHeader->biHeight = static_cast<LONG>(dwHeight);
    pHeader->biPlanes = 1;
    pHeader->biBitCount = static_cast<WORD>(dwRounded);
    pHeader->biCompression = BI_RGB;
    pHeader->biSizeImage = static_cast<DWORD>(ullImage);
    pHeader->biClrUsed = dwEntries;
    // With biClrImportant at 0, NearestColorIndex searches the whole table.
    pHeader->biClrImportant = 0;
    return m_pDib;
}

// The target is created at this image's already-rounded depth, so both tables have the same size
// and the full table can be copied.
BOOL RasterImage::CreateLike(RasterImage& target, DWORD dwWidth, DWORD dwHeight) {
    if (!target.Create(dwWidth, dwHeight, GetBpp())) {
        SetLastErrorText(target.GetLastErrorText());
        return FALSE;
    }
    if (GetPaletteSize()) {
        std::memcpy(target.Palette(), Palette(), 4 * static_cast<size_t>(GetPaletteSize()));
    }
    target.Header()->biXPelsPerMeter = Header()->biXPelsPerMeter;
    target.Header()->biYPelsPerMeter = Header()->biYPelsPerMeter;
    return TRUE;
}

BOOL RasterImage::Decode(const BITMAPINFOHEADER* pHeader, const BYTE* pPixels, const BYTE* pColorTable,
                         DWORD dwColorBytes) {
    if (!pHeader) {
        SetLastErrorText("RasterImage::Decode : no bitmap header");
        return FALSE;
    }
    const LONG lWidth = pHeader->biWidth;
    const LONGLONG llHeight = pHeader->biHeight;
    // A negative (top-down) height is taken as its magnitude. The rows are then copied in their
    // stored order, without flipping.
    const DWORD dwHeight = static_cast<DWORD>(llHeight < 0 ? -llHeight : llHeight);
    // Only the width is checked here; a zero height is rejected by Create with its own message.
    if (lWidth <= 0) {
        SetLastErrorText("RasterImage::Create : width and height must be greater than zero");
        return FALSE;
    }
    ULONGLONG ullSizeImage = pHeader->biSizeImage;
    // A biSizeImage of 0 is allowed for uncompressed data, and the size is then derived from
    // width, depth and height.
    if (ullSizeImage == 0) {
        ullSizeImage = StrideOf(static_cast<DWORD>(lWidth), pHeader->biBitCount) * dwHeight;
    }
    RasterImage decoded;
    if (!decoded.Create(static_cast<DWORD>(lWidth), dwHeight, pHeader->biBitCount)) {
        SetLastErrorText(decoded.GetLastErrorText());
        return FALSE;
    }
    decoded.Header()->biXPelsPerMeter = pHeader->biXPelsPerMeter;
    decoded.Header()->biYPelsPerMeter = pHeader->biYPelsPerMeter;
    const DWORD dwTableBytes = 4 * decoded.GetPaletteSize();
    // Copies at most the bytes of the table that was given; any remaining entries stay black. The
    // reserved byte of each entry is then cleared.
    if (dwTableBytes && pColorTable) {
        std::memcpy(decoded.Palette(), pColorTable, std::min(dwColorBytes, dwTableBytes));
        for (DWORD i = 0; i < decoded.GetPaletteSize(); ++i) {
            decoded.Palette()[i].rgbReserved = 0;
        }
    }
    const WORD wBpp = pHeader->biBitCount;
    const bool bKnownFormat = wBpp == 1 || wBpp == 4 || wBpp == 8 || wBpp == 16 || wBpp == 24;
    // Pixels are copied only for uncompressed data at the listed depths. Otherwise the decoded
    // image keeps all-zero pixels, and Decode still returns TRUE.
    if (bKnownFormat && pHeader->biCompression == BI_RGB && pPixels) {
        // Copies the smaller of the declared source size and this image's own pixel bytes, so the
        // destination is never overrun.
        const ULONGLONG ullCopy = std::min<ULONGLONG>(ullSizeImage, decoded.Header()->biSizeImage);
        std::memcpy(decoded.Bits(), pPixels, static_cast<size_t>(ullCopy));
    }
    // The new image replaces this one only at the end, so any earlier failure leaves this image
    // unchanged.
    TakeOver(decoded);
    return TRUE;
}

// ---------------------------------------------------------------------------------------------
// pixel access

BYTE RasterImage::ReadPixelIndex(LONG x, LONG y) const {
    if (!m_pDib) return 0;
    if (x < 0 || y < 0 || static_cast<DWORD>(x) >= GetWidth() || static_cast<DWORD>(y) >= GetHeight()) {
        return Bits()[0];  // no background index in this system
    }
    // A 24-bit image has no indices, so every in-range read answers 0.
    if (GetBpp() == 24) return 0;
    return GetIndex(GetRowBits(static_cast<DWORD>(y)), static_cast<DWORD>(x), GetBpp());
}

RGBQUAD RasterImage::ReadPixelColor(LONG x, LONG y) const {
    if (!m_pDib) return BLACK;  // the background colour
    if (x < 0 || y < 0 || static_cast<DWORD>(x) >= GetWidth() || static_cast<DWORD>(y) >= GetHeight()) {
        x = 0;  // no background index: the colour of pixel (0, 0)
        y = 0;
    }
    const BYTE* pRow = GetRowBits(static_cast<DWORD>(y));
    // Stored bytes run blue, green, red, which matches the field order of RGBQUAD.
    if (GetBpp() == 24) {
        const BYTE* p = pRow + 3 * static_cast<size_t>(x);
        return RGBQUAD{p[0], p[1], p[2], 0};
    }
    const BYTE byIndex = GetIndex(pRow, static_cast<DWORD>(x), GetBpp());
    // An index past the table, possible when Decode copied a short table, reads as black.
    return byIndex < GetPaletteSize() ? Palette()[byIndex] : BLACK;
}

void RasterImage::WritePixelIndex(LONG x, LONG y, BYTE byIndex) {
    // Writes to 24-bit images and to positions outside the image are ignored without any error.
    if (!m_pDib || GetBpp() == 24) return;
    if (x < 0 || y < 0 || static_cast<DWORD>(x) >= GetWidth() || static_cast<DWORD>(y) >= GetHeight()) return;
    SetIndex(GetRowBits(static_cast<DWORD>(y)), static_cast<DWORD>(x), GetBpp(), byIndex);
}

void RasterImage::WritePixelColor(LONG x, LONG y, RGBQUAD color) {
    if (!m_pDib) return;
    if (x < 0 || y < 0 || static_cast<DWORD>(x) >= GetWidth() || static_cast<DWORD>(y) >= GetHeight()) return;
    PBYTE pRow = GetRowBits(static_cast<DWORD>(y));
    if (GetBpp() == 24) {
        PBYTE p = pRow + 3 * static_cast<size_t>(x);
        p[0] = color.rgbBlue;
        p[1] = color.rgbGreen;
        p[2] = color.rgbRed;
        return;
    }
    // A colour not found in the table is replaced by the nearest entry, so paletted images
    // approximate it.
    SetIndex(pRow, static_cast<DWORD>(x), GetBpp(), NearestColorIndex(color));
}

BYTE RasterImage::NearestColorIndex(RGBQUAD color) {
    if (!m_pDib || GetPaletteSize() == 0) return 0;
    // Drawing many pixels in one colour searches the table only once.
    if (m_bCacheValid && SameColor(m_cachedColor, color)) return m_byCachedIndex;
    // A non-zero biClrImportant limits the search to the first entries; DecreaseBpp sets it to 2.
    DWORD dwCount = Header()->biClrImportant ? Header()->biClrImportant : Header()->biClrUsed;
    dwCount = std::min(dwCount, GetPaletteSize());
    const RGBQUAD* pTable = Palette();
    // 200000 is above the largest possible distance, 3 × 255² = 195075, so the first entry
    // examined always becomes the best.
    LONG lBest = 200000;
    BYTE byBest = 0;
    for (DWORD i = 0; i < dwCount; ++i) {
        const LONG db = static_cast<LONG>(pTable[i].rgbBlue) - color.rgbBlue;
        const LONG dg = static_cast<LONG>(pTable[i].rgbGreen) - color.rgbGreen;
        const LONG dr = static_cast<LONG>(pTable[i].rgbRed) - color.rgbRed;
        const LONG lDistance = db * db + dg * dg + dr * dr;
        // An exact match stops at the first such entry. Because the comparison below is a strict
        // "<", ties also keep the lower index.
        if (lDistance == 0) {
            byBest = static_cast<BYTE>(i);
            break;
        }
        if (lDistance < lBest) {
            lBest = lDistance;
            byBest = static_cast<BYTE>(i);
        }
    }
    m_cachedColor = color;
    m_byCachedIndex = byBest;
    m_bCacheValid = true;
    return byBest;
}

// Maps each entry to the first entry of equal colour, so duplicate entries collapse onto the
// lowest index. pbyMap must hold GetPaletteSize() bytes.
void RasterImage::BuildSelfMapping(BYTE* pbyMap) {
    for (DWORD i = 0; i < GetPaletteSize(); ++i) {
        pbyMap[i] = NearestColorIndex(Palette()[i]);
    }
}

// ---------------------------------------------------------------------------------------------
// tone

BOOL RasterImage::ToGrayLevels() {
    if (!m_pDib) return FALSE;
    const DWORD dwWidth = GetWidth();
    const DWORD dwHeight = GetHeight();
    const DWORD dwBpp = GetBpp();
    // A 24-bit image stays 24-bit, with three equal channels per pixel.
    if (dwBpp == 24) {
        for (DWORD y = 0; y < dwHeight; ++y) {
            PBYTE p = GetRowBits(y);
            for (DWORD x = 0; x < dwWidth; ++x, p += 3) {
                const BYTE g = GrayOf(RGBQUAD{p[0], p[1], p[2], 0});
                p[0] = p[1] = p[2] = g;
            }
        }
        return TRUE;
    }
    // 1-bit and 4-bit images are rebuilt as a new 8-bit image.
    if (dwBpp != 8) return TakeOverGray8();
    BYTE byGray[256] = {};
    // Each 8-bit pixel is replaced by the grey of its entry, and the table then becomes the ramp,
    // so the index equals the level. Example: an index whose entry is (255, 0, 0) becomes 76, and
    // entry 76 is (76, 76, 76).
    GrayOfEntries(byGray);
    for (DWORD y = 0; y < dwHeight; ++y) {
        PBYTE p = GetRowBits(y);
        for (DWORD x = 0; x < dwWidth; ++x) p[x] = byGray[p[x]];
    }
    FillGrayRamp(Palette());
    m_bCacheValid = false;
    return TRUE;
}

void RasterImage::GrayOfEntries(BYTE* pbyGray) const {
    for (DWORD i = 0; i < GetPaletteSize(); ++i) {
        pbyGray[i] = GrayOf(Palette()[i]);
    }
}

// Handles 1, 4 and 24 bits; on failure this image is left as it was.
BOOL RasterImage::TakeOverGray8() {
    const DWORD dwWidth = GetWidth();
    const DWORD dwHeight = GetHeight();
    const DWORD dwBpp = GetBpp();
    RasterImage gray;
    if (!gray.Create(dwWidth, dwHeight, 8)) {
        SetLastErrorText(gray.GetLastErrorText());
        return FALSE;
    }
    gray.Header()->biXPelsPerMeter = Header()->biXPelsPerMeter;
    gray.Header()->biYPelsPerMeter = Header()->biYPelsPerMeter;
    FillGrayRamp(gray.Palette());
    BYTE byGray[256] = {};
    GrayOfEntries(byGray);
    for (DWORD y = 0; y < dwHeight; ++y) {
        const BYTE* pSrc = GetRowBits(y);
        PBYTE pDst = gray.GetRowBits(y);
        for (DWORD x = 0; x < dwWidth; ++x) {
            pDst[x] = dwBpp == 24 ? GrayOf(RGBQUAD{pSrc[3 * x], pSrc[3 * x + 1], pSrc[3 * x + 2], 0})
                                  : byGray[GetIndex(pSrc, x, dwBpp)];
        }
    }
    // The grey image replaces this one, and the old block is freed.
    TakeOver(gray);
    return TRUE;
}

// Adds lOffset to every level. Offset 10 maps 100 to 110.5, which truncates to 110. Offset −200
// maps 100 to −71.5, which is clamped to 0.
BOOL RasterImage::AdjustBrightness(LONG lOffset) {
    if (!m_pDib) return FALSE;
    BYTE byTable[256];
    for (int i = 0; i < 256; ++i) {
        // Single precision as the contrast formula with contrast 0: (i - 128) + (offset + 128) + 0.5.
        const float f = static_cast<float>(i - 128) + static_cast<float>(lOffset + 128) + 0.5f;
        const float fClamped = std::clamp(f, 0.0f, 255.0f);
        byTable[i] = static_cast<BYTE>(static_cast<int>(fClamped));
    }
    // Pure black and pure white stay fixed whatever the offset.
    byTable[0] = 0;
    byTable[255] = 255;
    return MapThroughTable(byTable);
}

BOOL RasterImage::MapThroughTable(const BYTE* pbyTable256) {
    if (!m_pDib || !pbyTable256) return FALSE;
    // For 24 bits every byte of each row is mapped, padding included. For paletted images only the
    // table is mapped and the pixels are left alone.
    if (GetBpp() == 24) {
        for (DWORD y = 0; y < GetHeight(); ++y) {
            PBYTE p = GetRowBits(y);
            for (DWORD i = 0; i < GetStride(); ++i) p[i] = pbyTable256[p[i]];
        }
        return TRUE;
    }
    RGBQUAD* pTable = Palette();
    // Checks whether the table was the grey ramp before the entries are overwritten.
    bool bGrayRamp = true;
    for (DWORD i = 0; i < GetPaletteSize(); ++i) {
        if (pTable[i].rgbBlue != i || pTable[i].rgbGreen != i || pTable[i].rgbRed != i) {
            bGrayRamp = false;
            break;
        }
    }
    for (DWORD i = 0; i < GetPaletteSize(); ++i) {
        pTable[i].rgbBlue = pbyTable256[pTable[i].rgbBlue];
        pTable[i].rgbGreen = pbyTable256[pTable[i].rgbGreen];
        pTable[i].rgbRed = pbyTable256[pTable[i].rgbRed];
    }
    m_bCacheValid = false;
    // For a ramp table, ToGrayLevels bakes the mapped colours into the pixel values and restores
    // the ramp, so the index keeps equalling the level.
    if (bGrayRamp) {
        return ToGrayLevels();
    }
    return TRUE;
}

BOOL RasterImage::HalftoneToOneBit(DWORD dwMethod) {
    if (!m_pDib) return FALSE;
    // Any other method returns FALSE and leaves the image unchanged.
    if (dwMethod != HALFTONE_ERROR_DIFFUSION && dwMethod != HALFTONE_ORDERED_4X4 &&
        dwMethod != HALFTONE_ORDERED_4X4_THRESHOLD && dwMethod != HALFTONE_ORDERED_8X8) {
        return FALSE;
    }
    // An image that is already 1-bit returns TRUE untouched, whatever the method.
    if (GetBpp() == 1) return TRUE;
    const DWORD dwWidth = GetWidth();
    const DWORD dwHeight = GetHeight();
    // The result first and then the grey levels, one byte per pixel (in place for 8 bits, where
    // nothing can fail): an allocation that fails leaves the image as it was.
    RasterImage mono;
    RGBQUAD* pMonoPalette = mono.Create(dwWidth, dwHeight, 1) ? mono.Palette() : nullptr;
    if (!pMonoPalette) {
        SetLastErrorText(mono.GetLastErrorText());
        return FALSE;
    }
    pMonoPalette[INDEX_BLACK] = BLACK;
    pMonoPalette[INDEX_WHITE] = WHITE;
    // From here on this image holds one grey level per pixel; if the conversion fails, FALSE is
    // returned.
    if (!(GetBpp() == 8 ? ToGrayLevels() : TakeOverGray8())) return FALSE;
    for (DWORD y = 0; y < dwHeight; ++y) {
        PBYTE pLevels = GetRowBits(y);  // diffused in place: this image is discarded afterwards
        PBYTE pNext = y + 1 < dwHeight ? GetRowBits(y + 1) : nullptr;
        PBYTE pOut = mono.GetRowBits(y);
        for (DWORD x = 0; x < dwWidth; ++x) {
            const int nLevel = pLevels[x];
            bool bWhite = false;
            switch (dwMethod) {
            case HALFTONE_ERROR_DIFFUSION: {
                // Levels up to 128 go black. The error is spread 7/16 to the right and 3/16, 5/16,
                // 1/16 to the row below, with division truncating toward zero. Level 100 goes
                // black with e = 100: +43 right, +18 below-left, +31 below, +6 below-right. Level
                // 200 goes white with e = −55, and the right neighbour gets −24.
                bWhite = nLevel > 128;
                const int e = bWhite ? nLevel - 255 : nLevel;
                if (x + 1 < dwWidth) pLevels[x + 1] = ClampLevel(pLevels[x + 1] + e * 7 / 16);
                if (pNext) {
                    if (x > 0) pNext[x - 1] = ClampLevel(pNext[x - 1] + e * 3 / 16);
                    pNext[x] = ClampLevel(pNext[x] + e * 5 / 16);
                    if (x + 1 < dwWidth) pNext[x + 1] = ClampLevel(pNext[x + 1] + e * 1 / 16);
                }
                break;
            }
            case HALFTONE_ORDERED_4X4: {
                // q runs from 0 to 16. Level 128 gives 2048 / 255 = 8, which is white on the 8
                // cells below 8. Level 255 gives 16 and is always white; level 0 is never white.
                const int q = (16 * nLevel) / 255;
                bWhite = q == 16 || ORDERED_4X4[y % 4][x % 4] < q;
                break;
            }
            case HALFTONE_ORDERED_4X4_THRESHOLD: bWhite = nLevel > ORDERED_4X4_THRESHOLD[y % 4][x % 4]; break;
            default: {
                // Level 0 stays black everywhere. Level 255 gives 63, which is white on all 64
                // cells. Level 128 gives 32, which is white on the 33 cells with entries up to 32.
                const int m = nLevel >> 2;
                bWhite = m != 0 && m >= ORDERED_8X8[x % 8][y % 8];
                break;
            }
            }
            // A set bit is index 1, which is white in the new table.
            if (bWhite) pOut[x >> 3] = static_cast<BYTE>(pOut[x >> 3] | (0x80 >> (x & 7)));
        }
    }
    TakeOver(mono);
    return TRUE;
}

// No dithering here: each pixel takes whichever of black and white is nearer. Even a 1-bit image
// is rebuilt with the {black, white} table.
BOOL RasterImage::DecreaseBpp() {
    if (!m_pDib) return FALSE;
    const DWORD dwWidth = GetWidth();
    const DWORD dwHeight = GetHeight();
    RasterImage mono;
    if (!mono.Create(dwWidth, dwHeight, 1)) {
        SetLastErrorText(mono.GetLastErrorText());
        return FALSE;
    }
    // Limits later nearest-colour searches to the two entries.
    mono.Header()->biClrImportant = 2;
    mono.Palette()[INDEX_BLACK] = BLACK;
    mono.Palette()[INDEX_WHITE] = WHITE;
    // The nearest of {black, white} is black exactly when R + G + B <= 382.
    auto isWhite = [](RGBQUAD c) { return c.rgbRed + c.rgbGreen + c.rgbBlue > 382; };
    bool bWhiteOf[256] = {};
    // 256 flags cover the largest table; 24-bit images test each pixel directly instead.
    for (DWORD i = 0; i < GetPaletteSize(); ++i) bWhiteOf[i] = isWhite(Palette()[i]);
    const DWORD dwBpp = GetBpp();
    for (DWORD y = 0; y < dwHeight; ++y) {
        const BYTE* pSrc = GetRowBits(y);
        PBYTE pOut = mono.GetRowBits(y);
        for (DWORD x = 0; x < dwWidth; ++x) {
            // (128, 128, 127) sums to 383 and becomes white; (127, 127, 128) sums to 382 and
            // becomes black.
            const bool bWhite = dwBpp == 24 ? isWhite(RGBQUAD{pSrc[3 * x], pSrc[3 * x + 1], pSrc[3 * x + 2], 0})
                                            : bWhiteOf[GetIndex(pSrc, x, dwBpp)];
            if (bWhite) pOut[x >> 3] = static_cast<BYTE>(pOut[x >> 3] | (0x80 >> (x & 7)));
        }
    }
    TakeOver(mono);
    return TRUE;
}

// ---------------------------------------------------------------------------------------------
// geometry

BOOL RasterImage::Resample(DWORD dwNewWidth, DWORD dwNewHeight) {
    if (!m_pDib) return FALSE;
    if (dwNewWidth == 0 || dwNewHeight == 0) {
        SetLastErrorText("RasterImage::Resample : width and height must be greater than zero");
        return FALSE;
    }
    const DWORD dwWidth = GetWidth();
    const DWORD dwHeight = GetHeight();
    // The same size returns TRUE without copying anything.
    if (dwNewWidth == dwWidth && dwNewHeight == dwHeight) return TRUE;
    // The scale is old size over new size. Shrinking 100 to 50 gives 2.0, so target x 10 reads
    // source x 20. Enlarging 50 to 100 gives 0.5, so x 11 reads x 5 (5.5 truncated).
    const float fScaleX = static_cast<float>(dwWidth) / static_cast<float>(dwNewWidth);
    const float fScaleY = static_cast<float>(dwHeight) / static_cast<float>(dwNewHeight);
    RasterImage resampled;
    if (!CreateLike(resampled, dwNewWidth, dwNewHeight)) return FALSE;
    BYTE byMap[256] = {};
    resampled.BuildSelfMapping(byMap);  // WritePixelColor of a table colour, per index
    auto sourceOf = [=](DWORD x, DWORD y, DWORD& sx, DWORD& sy) {
        sx = static_cast<DWORD>(static_cast<float>(x) * fScaleX);
        sy = static_cast<DWORD>(static_cast<float>(y) * fScaleY);
        if (sx >= dwWidth || sy >= dwHeight) {
            sx = 0;  // outside: the colour of pixel (0, 0)
            sy = 0;
        }
    };
    RemapPixelsAnyBpp(GetBpp(), Bits(), GetStride(), resampled.Bits(), resampled.GetStride(), dwNewWidth, dwNewHeight,
                      GetPaletteSize() ? byMap : nullptr, sourceOf);
    TakeOver(resampled);
    return TRUE;
}

// The target width is the source height. Target (x, y) reads source (y, H − 1 − x): with H = 3,
// target (0, 0) reads source (0, 2).
BOOL RasterImage::RotateLeft() {
    if (!m_pDib) return FALSE;
    const DWORD dwHeight = GetHeight();
    RasterImage rotated;
    if (!CreateLike(rotated, dwHeight, GetWidth())) return FALSE;
    RemapPixelsAnyBpp(GetBpp(), Bits(), GetStride(), rotated.Bits(), rotated.GetStride(), rotated.GetWidth(),
                      rotated.GetHeight(), nullptr, [=](DWORD x, DWORD y, DWORD& sx, DWORD& sy) {
                          sx = y;
                          sy = dwHeight - 1 - x;
                      });
    TakeOver(rotated);
    return TRUE;
}

// Target (x, y) reads source (W − 1 − y, x). Applied after RotateLeft, this gives back the
// original pixel at every position.
BOOL RasterImage::RotateBack() {
    if (!m_pDib) return FALSE;
    const DWORD dwWidth = GetWidth();
    RasterImage rotated;
    if (!CreateLike(rotated, GetHeight(), dwWidth)) return FALSE;
    RemapPixelsAnyBpp(GetBpp(), Bits(), GetStride(), rotated.Bits(), rotated.GetStride(), rotated.GetWidth(),
                      rotated.GetHeight(), nullptr, [=](DWORD x, DWORD y, DWORD& sx, DWORD& sy) {
                          sx = dwWidth - 1 - y;
                          sy = x;
                      });
    TakeOver(rotated);
    return TRUE;
}

// Each pixel moves to its mirrored position, so two calls restore the image.
BOOL RasterImage::RotateHalf() {
    if (!m_pDib) return FALSE;
    const DWORD dwWidth = GetWidth();
    const DWORD dwHeight = GetHeight();
    RasterImage rotated;
    if (!CreateLike(rotated, dwWidth, dwHeight)) return FALSE;
    RemapPixelsAnyBpp(GetBpp(), Bits(), GetStride(), rotated.Bits(), rotated.GetStride(), dwWidth, dwHeight, nullptr,
                      [=](DWORD x, DWORD y, DWORD& sx, DWORD& sy) {
                          sx = dwWidth - 1 - x;
                          sy = dwHeight - 1 - y;
                      });
    TakeOver(rotated);
    return TRUE;
}

BOOL RasterImage::Crop(LONG left, LONG top, LONG right, LONG bottom) {
    if (!m_pDib) return FALSE;
    const LONG lWidth = static_cast<LONG>(GetWidth());
    const LONG lHeight = static_cast<LONG>(GetHeight());
    // The arguments are clamped to the image, and either order is accepted because min and max are
    // taken below.
    const LONG cl = std::clamp(left, LONG{0}, lWidth);
    const LONG cr = std::clamp(right, LONG{0}, lWidth);
    const LONG ct = std::clamp(top, LONG{0}, lHeight);
    const LONG cb = std::clamp(bottom, LONG{0}, lHeight);
    // A rectangle that is empty after clamping returns FALSE and leaves the image unchanged.
    if (cl == cr || ct == cb) {
        SetLastErrorText("RasterImage::Crop : the rectangle is empty");
        return FALSE;
    }
    const DWORD dwX0 = static_cast<DWORD>(std::min(cl, cr));
    const DWORD dwX1 = static_cast<DWORD>(std::max(cl, cr));
    // Vertical arguments count rows from the end of the bitmap.
    const DWORD dwY0 = static_cast<DWORD>(std::min(lHeight - ct, lHeight - cb));
    // Example: height 100, top 10, bottom 30 gives rows 70 through 89, a height of 20.
    const DWORD dwY1 = static_cast<DWORD>(std::max(lHeight - ct, lHeight - cb));
    RasterImage cropped;
    if (!CreateLike(cropped, dwX1 - dwX0, dwY1 - dwY0)) return FALSE;
    const DWORD dwBpp = GetBpp();
    // From 8 bits up, whole bytes are copied per row, three per pixel at 24 bits. Below 8 bits,
    // copying goes pixel by pixel, since dwX0 need not fall on a byte boundary.
    if (dwBpp >= 8) {
        const size_t cbPixel = dwBpp / 8;
        for (DWORD y = dwY0; y < dwY1; ++y) {
            std::memcpy(cropped.GetRowBits(y - dwY0), GetRowBits(y) + dwX0 * cbPixel, (dwX1 - dwX0) * cbPixel);
        }
    } else {
        RemapPixelsAnyBpp(dwBpp, Bits(), GetStride(), cropped.Bits(), cropped.GetStride(), cropped.GetWidth(),
                          cropped.GetHeight(), nullptr, [=](DWORD x, DWORD y, DWORD& sx, DWORD& sy) {
                              sx = x + dwX0;
                              sy = y + dwY0;
                          });
    }
    TakeOver(cropped);
    return TRUE;
}

BOOL RasterImage::WidenRight(DWORD dwColumns, RGBQUAD color) {
    if (!m_pDib) return FALSE;
    const DWORD dwWidth = GetWidth();
    // Keeps the new width within the positive range of LONG and of Create.
    if (dwColumns > 0x7FFFFFFF - dwWidth) return FALSE;
    RasterImage wider;
    if (!CreateLike(wider, dwWidth + dwColumns, GetHeight())) return FALSE;
    const DWORD dwBpp = GetBpp();
    // The fill index comes from the wider image's table, which is a copy of this one.
    const BYTE byFill = wider.NearestColorIndex(color);
    for (DWORD y = 0; y < GetHeight(); ++y) {
        const BYTE* pSrc = GetRowBits(y);
        PBYTE pDst = wider.GetRowBits(y);
        if (dwBpp == 24) {
            std::memcpy(pDst, pSrc, 3 * static_cast<size_t>(dwWidth));
            for (DWORD x = dwWidth; x < dwWidth + dwColumns; ++x) {
                pDst[3 * x] = color.rgbBlue;
                pDst[3 * x + 1] = color.rgbGreen;
                pDst[3 * x + 2] = color.rgbRed;
            }
        } else {
            std::memcpy(pDst, pSrc, GetStride());  // the old row; its padding is overwritten below
            for (DWORD x = dwWidth; x < dwWidth + dwColumns; ++x) SetIndex(pDst, x, dwBpp, byFill);
        }
    }
    TakeOver(wider);
    return TRUE;
}

// Swaps row i with row H − 1 − i. With an odd height the middle row stays put, and two calls
// restore the order.
BOOL RasterImage::FlipRows() {
    if (!m_pDib) return FALSE;
    const DWORD dwHeight = GetHeight();
    const DWORD dwStride = GetStride();
    for (DWORD i = 0; i < dwHeight / 2; ++i) {
        std::swap_ranges(GetRowBits(i), GetRowBits(i) + dwStride, GetRowBits(dwHeight - 1 - i));
    }
    return TRUE;
}

// ---------------------------------------------------------------------------------------------
// text

BOOL RasterImage::FromBitmapHandle(HBITMAP hBitmap) {
    // Releasing first means that any failure below leaves this image empty.
    Release();
    BITMAP bm{};
    if (!hBitmap || GetObjectW(hBitmap, sizeof(bm), &bm) == 0 || bm.bmWidth <= 0 || bm.bmHeight <= 0) {
        SetLastErrorText("GetDIBits failed");
        return FALSE;
    }
    // Create rounds the depth, so a 32-bit screen bitmap is exported as 24-bit.
    if (!Create(static_cast<DWORD>(bm.bmWidth), static_cast<DWORD>(bm.bmHeight), bm.bmBitsPixel)) {
        return FALSE;
    }
    // The header and colour table of this object are laid out as a BITMAPINFO; with a positive
    // height the export writes the last row first. The export may rewrite header fields such as
    // biClrUsed, which places the rows, so the object's own header is put back afterwards.
    const BITMAPINFOHEADER layout = *Header();
    HDC hdcScreen = GetDC(nullptr);
    const int nLines = hdcScreen ? GetDIBits(hdcScreen, hBitmap, 0, GetHeight(), Bits(),
                                             reinterpret_cast<BITMAPINFO*>(m_pDib), DIB_RGB_COLORS)
                                 : 0;
    if (hdcScreen) ReleaseDC(nullptr, hdcScreen);
    *Header() = layout;
    m_bCacheValid = false;
    // When no lines are exported, the half-filled image is released and this object ends up empty.
    if (nLines == 0) {
        SetLastErrorText("GetDIBits failed");
        Release();
        return FALSE;
    }
    return TRUE;
}

// Draws the text in black with its top-left at (x, y), both scaled. Returns the row just below the
// text, or the unscaled y when no device context is available.
DWORD RasterImage::DrawString(DWORD x, DWORD y, const WCHAR* pszText, LOGFONTW* plf, FLOAT fScale, DWORD dwRotation) {
    if (!m_pDib || !pszText || !plf) return 0;
    LogMessage("RasterImage::DrawString : START (x = %u, y = %u, lfHeight = %d, fScale = %f, dwRotation = %u)",
               static_cast<unsigned>(x), static_cast<unsigned>(y), static_cast<int>(plf->lfHeight),
               static_cast<double>(fScale), static_cast<unsigned>(dwRotation));
    HDC hdcScreen = GetDC(nullptr);
    if (!hdcScreen) {
        LogMessage("RasterImage::DrawString : GetDC failed with (%d)", static_cast<int>(GetLastError()));
        return y;
    }
    HDC hdcMem = CreateCompatibleDC(hdcScreen);
    if (!hdcMem) {
        LogMessage("RasterImage::DrawString : CreateCompatibleDC failed with (%d)", static_cast<int>(GetLastError()));
        ReleaseDC(nullptr, hdcScreen);
        return y;
    }
    if (fScale != 1.0f) {
        // Products in single precision, 0.5 added in double precision, truncated toward zero.
        auto scale = [fScale](LONG v) {
            // fScale 1.5 turns lfHeight −20 into −30.0 + 0.5 = −29.5, truncated to −29, and turns
            // x 10 into 15.5, truncated to 15.
            return static_cast<LONG>(static_cast<double>(static_cast<float>(v) * fScale) + 0.5);
        };
        // The scaled height is written back into the caller's LOGFONTW.
        plf->lfHeight = scale(plf->lfHeight);
        x = static_cast<DWORD>(scale(static_cast<LONG>(x)));
        y = static_cast<DWORD>(scale(static_cast<LONG>(y)));
    }
    HFONT hFont = CreateFontIndirectW(plf);
    if (!hFont) {
        LogMessage("RasterImage::DrawString : CreateFontIndirect failed with (%d); the default font is used.",
                   static_cast<int>(GetLastError()));
    }
    // When the font cannot be created, the stock GUI font is selected so the text is still
    // measured and drawn.
    HGDIOBJ hOldFont = SelectObject(hdcMem, hFont ? static_cast<HGDIOBJ>(hFont) : GetStockObject(DEFAULT_GUI_FONT));

    const int cch = static_cast<int>(NkWcsLen(pszText));
    SIZE size{};
    if (!GetTextExtentPoint32W(hdcMem, pszText, cch, &size)) {
        LogMessage("RasterImage::DrawString : GetTextExtentPoint failed with (%d)", static_cast<int>(GetLastError()));
    }
    if (plf->lfItalic) size.cx += size.cy;  // the slant reaches beyond the advance widths

    // Only rotations 1 and 3 widen the image. In other cases, text pixels past the right edge are
    // dropped by WritePixelColor.
    if ((dwRotation == 1 || dwRotation == 3) && size.cx > static_cast<LONG>(GetWidth())) {
        LogMessage("RasterImage::DrawString : Width = %d, Height = %d", static_cast<int>(GetWidth()),
                   static_cast<int>(GetHeight()));
        // Widens by x + cx − width: width 200, x 50 and an extent of 250 add 100 white columns,
        // giving a width of 300.
        if (!WidenRight(x + static_cast<DWORD>(size.cx) - GetWidth(), WHITE)) {
            LogMessage("RasterImage::DrawString : WidenRight failed; the text is cut at the right. (%s)",
                       GetLastErrorText());
        }
        LogMessage("RasterImage::DrawString : Width = %d, Height = %d", static_cast<int>(GetWidth()),
                   static_cast<int>(GetHeight()));
    }

    // The text in white on black in a 1-bit bitmap of its extent.
    HBITMAP hbmText = CreateCompatibleBitmap(hdcMem, size.cx, size.cy);
    if (!hbmText) {
        LogMessage("RasterImage::DrawString : CreateCompatibleBitmap failed with (%d); the text is not drawn.",
                   static_cast<int>(GetLastError()));
    }
    HGDIOBJ hOldBitmap = hbmText ? SelectObject(hdcMem, hbmText) : nullptr;
    if (hOldBitmap) {
        // The background is cleared to black and the text drawn in white, so text pixels are the
        // non-zero ones.
        PatBlt(hdcMem, 0, 0, size.cx, size.cy, BLACKNESS);
        SetTextColor(hdcMem, RGB(255, 255, 255));
        SetBkColor(hdcMem, RGB(0, 0, 0));
        SetBkMode(hdcMem, OPAQUE);
        TextOutW(hdcMem, 0, 0, pszText, cch);
        SelectObject(hdcMem, hOldBitmap);  // the export needs the bitmap out of the DC
    }
    RasterImage text;
    // The export is attempted only when the text was actually drawn into the bitmap.
    const BOOL bExported = hOldBitmap && text.FromBitmapHandle(hbmText);
    if (hOldBitmap && !bExported) {
        LogMessage("RasterImage::DrawString : FromBitmapHandle failed; the text is not drawn. (%s)",
                   text.GetLastErrorText());
    }
    if (bExported) {
        text.FlipRows();  // row 0 becomes the top of the text
        for (LONG j = 0; j < size.cy; ++j) {
            for (LONG i = 0; i < size.cx; ++i) {
                // Each text pixel becomes black in this image, and every other pixel is left as it
                // was. Positions outside the image are ignored, and a paletted image takes its
                // nearest table entry to black.
                if (text.ReadPixelColor(i, j).rgbBlue != 0) {
                    WritePixelColor(static_cast<LONG>(x) + i, static_cast<LONG>(y) + j, BLACK);
                }
            }
        }
    }

    // The old font is selected back before the created font is deleted, so no deleted object stays
    // selected in the DC.
    SelectObject(hdcMem, hOldFont);
    if (hFont) DeleteObject(hFont);
    if (hbmText) DeleteObject(hbmText);
    DeleteDC(hdcMem);
    ReleaseDC(nullptr, hdcScreen);
    // The row just below the text, in scaled coordinates, where a following line of text can
    // start.
    const DWORD dwBelow = y + static_cast<DWORD>(size.cy);
    LogMessage("RasterImage::DrawString : END (cx = %d, cy = %d, next row = %u)", static_cast<int>(size.cx),
               static_cast<int>(size.cy), static_cast<unsigned>(dwBelow));
    return dwBelow;
}
