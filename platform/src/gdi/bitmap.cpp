// Bitmaps: device-dependent bitmaps, DIB sections, the DIB export and rectangle fills.
#include <algorithm>
#include <cstring>
#include <new>

#include "gdi/gdiobj.h"

namespace nk::plat::gdi {
namespace {

// Allocate checks stride times height against this before any memory is taken, and MakeBitmap
// reports a refusal as ERROR_NOT_ENOUGH_MEMORY.
constexpr uint64_t kMaxBitmapBytes = uint64_t{256} << 20;  // larger bitmaps fail as out of memory

// These are the depths that CreateDIBSection and GetDIBits accept.
bool IsDibDepth(WORD wBits) {
    return wBits == 1 || wBits == 4 || wBits == 8 || wBits == 16 || wBits == 24 || wBits == 32;
}

// Row length of a DIB: padded to 32 bits.
uint64_t DibStride(uint64_t nWidth, WORD wBits) { return ((nWidth * wBits + 31) / 32) * 4; }

// Pixels are packed most significant bits first: at 1 bit, column 10 is bit 5 of byte 1; at 4
// bits, an even column is the high nibble. 24- and 32-bit pixels give 0xRRGGBB, and the fourth
// byte of a 32-bit pixel is ignored. The caller keeps x inside the row.
DWORD ReadPixel(const BYTE* pRow, LONG x, WORD wBits) {
    switch (wBits) {
        case 1: return (pRow[x >> 3] >> (7 - (x & 7))) & 1u;
        case 4: return (x & 1) ? (pRow[x >> 1] & 0x0Fu) : (pRow[x >> 1] >> 4);
        case 8: return pRow[x];
        case 16: return DWORD{pRow[2 * x]} | (DWORD{pRow[2 * x + 1]} << 8);  // a little-endian word
        default: {
            const BYTE* p = pRow + static_cast<size_t>(x) * (wBits / 8);
            return (DWORD{p[2]} << 16) | (DWORD{p[1]} << 8) | p[0];  // blue, green, red in memory
        }
    }
}

// Mirrors ReadPixel: at 1 and 4 bits only the pixel's own bits change, and a 32-bit pixel gets a
// zero fourth byte.
void WritePixel(BYTE* pRow, LONG x, WORD wBits, DWORD dwValue) {
    switch (wBits) {
        case 1: {
            BYTE byMask = static_cast<BYTE>(0x80u >> (x & 7));
            pRow[x >> 3] = static_cast<BYTE>((dwValue & 1) ? (pRow[x >> 3] | byMask) : (pRow[x >> 3] & ~byMask));
            break;
        }
        case 4:
            pRow[x >> 1] = static_cast<BYTE>((x & 1) ? ((pRow[x >> 1] & 0xF0) | (dwValue & 0x0F))
                                                      : ((pRow[x >> 1] & 0x0F) | ((dwValue & 0x0F) << 4)));
            break;
        case 8: pRow[x] = static_cast<BYTE>(dwValue); break;
        case 16:
            pRow[2 * x] = static_cast<BYTE>(dwValue);
            pRow[2 * x + 1] = static_cast<BYTE>(dwValue >> 8);
            break;
        default: {
            BYTE* p = pRow + static_cast<size_t>(x) * (wBits / 8);
            p[0] = static_cast<BYTE>(dwValue);
            p[1] = static_cast<BYTE>(dwValue >> 8);
            p[2] = static_cast<BYTE>(dwValue >> 16);
            if (wBits == 32) p[3] = 0;
            break;
        }
    }
}

// Uses squared RGB distance, which is at most 3 * 255 * 255 = 195075. The strict comparison keeps
// the lowest index on ties, and an empty table answers 0.
DWORD NearestEntry(const std::vector<RGBQUAD>& colors, COLORREF color) {
    DWORD dwBest = 0;
    long lBest = -1;
    for (size_t i = 0; i < colors.size(); ++i) {
        long dr = long{colors[i].rgbRed} - GetRValue(color);
        long dg = long{colors[i].rgbGreen} - GetGValue(color);
        long db = long{colors[i].rgbBlue} - GetBValue(color);
        long lDistance = dr * dr + dg * dg + db * db;
        if (lBest < 0 || lDistance < lBest) {
            lBest = lDistance;
            dwBest = static_cast<DWORD>(i);
        }
    }
    return dwBest;
}

// A colour as the raw value of a 24- or 32-bit pixel.
DWORD PackedOf(COLORREF color) { return (DWORD{GetRValue(color)} << 16) | (DWORD{GetGValue(color)} << 8) | GetBValue(color); }

// A 16-bit pixel holds 5 bits each of red, green and blue (bits 14..10, 9..5, 4..0): the top
// 5 bits of each 8-bit component.
DWORD Packed555Of(COLORREF color) {
    // For example, RGB(255, 128, 0) gives 31 << 10 | 16 << 5 | 0 = 0x7E00.
    return (DWORD{GetRValue(color)} >> 3) << 10 | (DWORD{GetGValue(color)} >> 3) << 5 | DWORD{GetBValue(color)} >> 3;
}
// And back: each 5-bit component widened to 8 bits by repeating its top bits, so 31 is 255.
COLORREF ColorOf555(DWORD dwValue) {
    // For example, 16 widens to 128 | 4 = 132.
    const auto widen = [](DWORD v) { return static_cast<BYTE>((v << 3) | (v >> 2)); };
    return RGB(widen(dwValue >> 10 & 0x1F), widen(dwValue >> 5 & 0x1F), widen(dwValue & 0x1F));
}

// The raw value that shows the colour in a pixel of wBits bits: the nearest entry of the colour
// table up to 8 bits, the packed colour above.
DWORD RawValueOf(WORD wBits, const std::vector<RGBQUAD>& colors, COLORREF color) {
    if (wBits <= 8) return NearestEntry(colors, color);
    return wBits == 16 ? Packed555Of(color) : PackedOf(color);
}

// Index 0 is black and index 1 is white, so a zeroed monochrome bitmap is black.
const std::vector<RGBQUAD> kMonochrome = {{0, 0, 0, 0}, {255, 255, 255, 0}};

// The default palette's 20 colours (blue, green, red): 10 at the start, 10 at the end of 256.
const RGBQUAD kDefaultPalette[20] = {
    {0x00, 0x00, 0x00, 0}, {0x00, 0x00, 0x80, 0}, {0x00, 0x80, 0x00, 0}, {0x00, 0x80, 0x80, 0},
    {0x80, 0x00, 0x00, 0}, {0x80, 0x00, 0x80, 0}, {0x80, 0x80, 0x00, 0}, {0xC0, 0xC0, 0xC0, 0},
    {0xC0, 0xDC, 0xC0, 0}, {0xF0, 0xCA, 0xA6, 0}, {0xF0, 0xFB, 0xFF, 0}, {0xA4, 0xA0, 0xA0, 0},
    {0x80, 0x80, 0x80, 0}, {0x00, 0x00, 0xFF, 0}, {0x00, 0xFF, 0x00, 0}, {0x00, 0xFF, 0xFF, 0},
    {0xFF, 0x00, 0x00, 0}, {0xFF, 0x00, 0xFF, 0}, {0xFF, 0xFF, 0x00, 0}, {0xFF, 0xFF, 0xFF, 0},
};

// The colour table of a bitmap or an export of wBits bits that has none of its own: black and
// white; the 16 colours of the default palette without its 4 pale ones, dark grey before light
// grey; or the 20 colours around 236 others with red in bits 2..0 of the index, green in 5..3
// and blue in 7..6.
std::vector<RGBQUAD> DefaultTable(WORD wBits) {
    // In the 8-bit middle section, index 100 has blue 0x40, green 0x80 and red 0x80. Depths other
    // than 1, 4 and 8 get an empty table.
    if (wBits == 1) return kMonochrome;
    std::vector<RGBQUAD> table;
    if (wBits == 4) {
        // Takes entries 0 to 6, then dark grey (12) and light grey (7), then 13 to 19: 16 entries,
        // skipping 8 to 11.
        table.assign(kDefaultPalette, kDefaultPalette + 7);
        table.push_back(kDefaultPalette[12]);
        table.push_back(kDefaultPalette[7]);
        table.insert(table.end(), kDefaultPalette + 13, kDefaultPalette + 20);
    } else if (wBits == 8) {
        // Builds 10 + 236 + 10 = 256 entries.
        table.assign(kDefaultPalette, kDefaultPalette + 10);
        for (unsigned i = 10; i < 246; ++i)
            table.push_back(RGBQUAD{static_cast<BYTE>(i & 0xC0), static_cast<BYTE>((i & 0x38) << 2),
                                    static_cast<BYTE>((i & 0x07) << 5), 0});
        table.insert(table.end(), kDefaultPalette + 10, kDefaultPalette + 20);
    }
    return table;
}

}  // namespace

// A DIB row is padded to 4 bytes and a device-dependent row to 2: at 10 pixels of 1 bit, that is 4
// bytes against 2. The size checks come before any member changes, so a refused call leaves the
// object as it was.
bool CBitmapObject::Allocate(LONG nWidth, LONG nHeight, WORD wBitsPixel, bool bDibSection, bool bTopDown) {
    uint64_t ullStride = bDibSection ? DibStride(static_cast<uint64_t>(nWidth), wBitsPixel)
                                     : ((static_cast<uint64_t>(nWidth) * wBitsPixel + 15) / 16) * 2;
    if (nWidth <= 0 || nHeight <= 0 || ullStride * static_cast<uint64_t>(nHeight) > kMaxBitmapBytes) return false;
    m_nWidth = nWidth;
    m_nHeight = nHeight;
    m_wBitsPixel = wBitsPixel;
    m_nStride = static_cast<LONG>(ullStride);
    m_bDibSection = bDibSection;
    m_bTopDown = bTopDown;
    // Only paletted depths get a default table, and the zeroed bits make every pixel raw value 0.
    if (wBitsPixel <= 8) m_colors = DefaultTable(wBitsPixel);
    m_bits.assign(static_cast<size_t>(ullStride * static_cast<uint64_t>(nHeight)), 0);
    return true;
}

// y is the logical row, counted from the top; bottom-up storage keeps it at row height - 1 - y.
// The caller keeps 0 <= y < height.
BYTE* CBitmapObject::Row(LONG y) {
    return m_bits.data() + static_cast<size_t>(m_bTopDown ? y : m_nHeight - 1 - y) * static_cast<size_t>(m_nStride);
}
const BYTE* CBitmapObject::Row(LONG y) const { return const_cast<CBitmapObject*>(this)->Row(y); }

DWORD CBitmapObject::Pixel(LONG x, LONG y) const { return ReadPixel(Row(y), x, m_wBitsPixel); }
void CBitmapObject::SetPixel(LONG x, LONG y, DWORD dwValue) { WritePixel(Row(y), x, m_wBitsPixel, dwValue); }

DWORD CBitmapObject::ValueOf(COLORREF color) const { return RawValueOf(m_wBitsPixel, m_colors, color); }

// An index past the table gives black. For 24 and 32 bits, RGB keeps only the low byte of each
// shifted value.
COLORREF CBitmapObject::ColorOf(DWORD dwValue) const {
    if (m_wBitsPixel <= 8) {
        if (dwValue >= m_colors.size()) return RGB(0, 0, 0);
        const RGBQUAD& q = m_colors[dwValue];
        return RGB(q.rgbRed, q.rgbGreen, q.rgbBlue);
    }
    if (m_wBitsPixel == 16) return ColorOf555(dwValue);
    return RGB(dwValue >> 16, dwValue >> 8, dwValue);
}

// Clamps the half-open rectangle [x0, x1) by [y0, y1) to the bitmap, so an empty or inverted one
// writes nothing. LONGLONG bounds let callers pass sums that would overflow LONG.
void CBitmapObject::Fill(LONGLONG x0, LONGLONG y0, LONGLONG x1, LONGLONG y1, DWORD dwValue) {
    x0 = std::max<LONGLONG>(x0, 0);
    y0 = std::max<LONGLONG>(y0, 0);
    x1 = std::min<LONGLONG>(x1, m_nWidth);
    y1 = std::min<LONGLONG>(y1, m_nHeight);
    for (LONGLONG y = y0; y < y1; ++y) {
        BYTE* pRow = Row(static_cast<LONG>(y));
        for (LONGLONG x = x0; x < x1; ++x) WritePixel(pRow, static_cast<LONG>(x), m_wBitsPixel, dwValue);
    }
}

void CBitmapObject::Invert(LONGLONG x0, LONGLONG y0, LONGLONG x1, LONGLONG y1) {
    x0 = std::max<LONGLONG>(x0, 0);
    y0 = std::max<LONGLONG>(y0, 0);
    x1 = std::min<LONGLONG>(x1, m_nWidth);
    y1 = std::min<LONGLONG>(y1, m_nHeight);
    for (LONGLONG y = y0; y < y1; ++y) {
        BYTE* pRow = Row(static_cast<LONG>(y));
        for (LONGLONG x = x0; x < x1; ++x) {
            LONG nx = static_cast<LONG>(x);
            // The complement is masked with AllOnes(), the same value that PatBlt's WHITENESS
            // fills with.
            WritePixel(pRow, nx, m_wBitsPixel, ~ReadPixel(pRow, nx, m_wBitsPixel) & AllOnes());
        }
    }
}

// A bad_alloc and a refusal by Allocate (zero, negative or too-large sizes) both end in a null
// result with ERROR_NOT_ENOUGH_MEMORY.
std::shared_ptr<CBitmapObject> MakeBitmap(LONG nWidth, LONG nHeight, WORD wBitsPixel, bool bDibSection,
                                          bool bTopDown) {
    try {
        auto pBitmap = std::make_shared<CBitmapObject>();
        if (pBitmap->Allocate(nWidth, nHeight, wBitsPixel, bDibSection, bTopDown)) return pBitmap;
    } catch (const std::bad_alloc&) {
    }
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
}

}  // namespace nk::plat::gdi

using namespace nk::plat::gdi;

namespace {

// Negative sizes are invalid, and a zero width or height returns the stock bitmap's handle instead
// of a new object. Device-dependent bitmaps are stored top-down.
HBITMAP NewDdb(int nWidth, int nHeight, WORD wBits) {
    if (nWidth < 0 || nHeight < 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    if (nWidth == 0 || nHeight == 0) return static_cast<HBITMAP>(StockBitmap()->m_hSelf);
    std::shared_ptr<CBitmapObject> pBitmap = MakeBitmap(nWidth, nHeight, wBits, false, true);
    return pBitmap ? static_cast<HBITMAP>(RegisterObject(pBitmap)) : nullptr;
}

}  // namespace

HBITMAP CreateBitmap(int nWidth, int nHeight, UINT nPlanes, UINT nBitCount, const void* lpBits) {
    // Accepts only one plane at 1, 8 or 32 bits.
    if (nPlanes != 1 || (nBitCount != 1 && nBitCount != 8 && nBitCount != 32)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    HBITMAP hbm = NewDdb(nWidth, nHeight, static_cast<WORD>(nBitCount));
    // lpBits must hold the whole top-down buffer with 2-byte row padding: 10 by 2 pixels at 1 bit
    // is 2 rows of 2 bytes. The stock bitmap returned for a zero size is never written.
    if (hbm && lpBits && nWidth > 0 && nHeight > 0) {
        auto pBitmap = Lookup<CBitmapObject>(hbm, ObjectKind::Bitmap);
        std::memcpy(pBitmap->m_bits.data(), lpBits, pBitmap->m_bits.size());
    }
    return hbm;
}

HBITMAP CreateCompatibleBitmap(HDC hdc, int cx, int cy) {
    std::shared_ptr<CDcObject> pDc = LookupDc(hdc);
    if (!pDc) return nullptr;
    // The result is monochrome only when the DC is a memory DC holding a 1-bit bitmap; the screen
    // DC gives 32 bits.
    return NewDdb(cx, cy, pDc->m_bMemory && pDc->m_pBitmap->m_wBitsPixel == 1 ? 1 : 32);
}

HBITMAP CreateDIBSection(HDC, const BITMAPINFO* pbmi, UINT usage, void** ppvBits, HANDLE hSection, DWORD) {
    // Cleared first so that every failure leaves it null.
    if (ppvBits) *ppvBits = nullptr;
    if (!pbmi || usage != DIB_RGB_COLORS || hSection || pbmi->bmiHeader.biSize < sizeof(BITMAPINFOHEADER)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    const BITMAPINFOHEADER& bih = pbmi->bmiHeader;
    // INT32_MIN is refused because it has no positive negation; a negative height means top-down
    // rows.
    if (bih.biWidth <= 0 || bih.biHeight == 0 || bih.biHeight == INT32_MIN || bih.biPlanes != 1 ||
        !IsDibDepth(bih.biBitCount) || bih.biCompression != BI_RGB) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    bool bTopDown = bih.biHeight < 0;
    LONG nHeight = bTopDown ? -bih.biHeight : bih.biHeight;
    std::shared_ptr<CBitmapObject> pBitmap = MakeBitmap(bih.biWidth, nHeight, bih.biBitCount, true, bTopDown);
    if (!pBitmap) return nullptr;
    if (bih.biBitCount <= 8) {
        DWORD dwMax = 1u << bih.biBitCount;
        // biClrUsed counts only when it is nonzero and below 2^bits: at 8 bits, 16 reads 16
        // entries, while 0 or 300 read 256. The table starts right after the header, at biSize
        // bytes.
        DWORD dwEntries = bih.biClrUsed && bih.biClrUsed < dwMax ? bih.biClrUsed : dwMax;
        const auto* pTable = reinterpret_cast<const RGBQUAD*>(reinterpret_cast<const BYTE*>(pbmi) + bih.biSize);
        pBitmap->m_colors.assign(pTable, pTable + dwEntries);
        for (RGBQUAD& q : pBitmap->m_colors) q.rgbReserved = 0;
    }
    // The stored header is a plain BITMAPINFOHEADER whose biSizeImage is the real buffer size, and
    // ppvBits points into the bitmap's own buffer.
    pBitmap->m_bmih = bih;
    pBitmap->m_bmih.biSize = sizeof(BITMAPINFOHEADER);
    pBitmap->m_bmih.biSizeImage = static_cast<DWORD>(pBitmap->m_bits.size());
    if (ppvBits) *ppvBits = pBitmap->m_bits.data();
    return static_cast<HBITMAP>(RegisterObject(pBitmap));
}

int GetDIBits(HDC hdc, HBITMAP hbm, UINT start, UINT cLines, LPVOID lpvBits, LPBITMAPINFO lpbmi, UINT usage) {
    // The DC is only checked for validity; nothing else about it affects the export.
    if (!LookupDc(hdc)) return 0;
    std::shared_ptr<CBitmapObject> pBitmap = Lookup<CBitmapObject>(hbm, ObjectKind::Bitmap);
    if (!pBitmap) return 0;
    if (!lpbmi || (usage != DIB_RGB_COLORS && usage != DIB_PAL_COLORS) ||
        lpbmi->bmiHeader.biSize < sizeof(BITMAPINFOHEADER)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    BITMAPINFOHEADER& bih = lpbmi->bmiHeader;
    const CBitmapObject& src = *pBitmap;
    if (bih.biBitCount == 0) {
        // The format query: the bitmap as a bottom-up DIB of its own depth.
        if (lpvBits) {
            SetLastError(ERROR_INVALID_PARAMETER);
            return 0;
        }
        bih.biWidth = src.m_nWidth;
        bih.biHeight = src.m_nHeight;
        bih.biPlanes = 1;
        bih.biBitCount = src.m_wBitsPixel;
        bih.biCompression = BI_RGB;
        // For example, a 10 by 3 bitmap of 32 bits reports biSizeImage 40 * 3 = 120.
        bih.biSizeImage = static_cast<DWORD>(DibStride(static_cast<uint64_t>(src.m_nWidth), src.m_wBitsPixel) *
                                             static_cast<uint64_t>(src.m_nHeight));
        bih.biXPelsPerMeter = bih.biYPelsPerMeter = 0;
        bih.biClrUsed = bih.biClrImportant = 0;
        // Answers 1 without touching lpvBits or the colour table.
        return TRUE;
    }
    WORD wBits = bih.biBitCount;
    if (bih.biWidth <= 0 || bih.biHeight == 0 || !IsDibDepth(wBits) || bih.biCompression != BI_RGB) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }

    // The colour table of the export: the bitmap's own at its depth, else the default one. It
    // follows the header, whatever header version the caller uses. With DIB_PAL_COLORS it holds
    // 16-bit indexes into the DC's palette, which is the default one: entry i is index i.
    std::vector<RGBQUAD> table;
    if (wBits <= 8) {
        table = src.m_wBitsPixel == wBits ? src.m_colors : DefaultTable(wBits);
        // Padded with black to the full 2^bits entries, so the table written to the caller is
        // always complete.
        table.resize(size_t{1} << wBits, RGBQUAD{0, 0, 0, 0});
        BYTE* pTable = reinterpret_cast<BYTE*>(lpbmi) + bih.biSize;
        if (usage == DIB_PAL_COLORS) {
            for (size_t i = 0; i < table.size(); ++i) {
                const WORD wIndex = static_cast<WORD>(i);
                std::memcpy(pTable + i * sizeof(WORD), &wIndex, sizeof(WORD));
            }
        } else {
            std::memcpy(pTable, table.data(), table.size() * sizeof(RGBQUAD));
        }
    }
    // A null lpvBits asks only for the colour table.
    if (!lpvBits) return TRUE;

    // The end line is computed in 64 bits so that start + cLines can't wrap, then clamped to the
    // height; a start at or past it returns 0.
    UINT uEnd = static_cast<UINT>(std::min<uint64_t>(uint64_t{start} + cLines, static_cast<uint64_t>(src.m_nHeight)));
    if (start >= uEnd) return 0;
    bool bBottomUp = bih.biHeight > 0;
    // Rows use the caller's width and depth, and columns past the bitmap stay zero from the
    // memset.
    size_t cbStride = static_cast<size_t>(DibStride(static_cast<uint64_t>(bih.biWidth), wBits));
    LONG nColumns = std::min(bih.biWidth, src.m_nWidth);
    // The same depth, or 24 against 32 bits, keeps 0xRRGGBB raw values as they are. Any other pair
    // goes through the colour and back into the export's table or packing.
    bool bSameLayout = src.m_wBitsPixel == wBits || (src.m_wBitsPixel >= 24 && wBits >= 24);
    auto* pOut = static_cast<BYTE*>(lpvBits);
    for (UINT uLine = start; uLine < uEnd; ++uLine) {
        LONG y = bBottomUp ? src.m_nHeight - 1 - static_cast<LONG>(uLine) : static_cast<LONG>(uLine);
        BYTE* pDst = pOut + static_cast<size_t>(uLine - start) * cbStride;
        const BYTE* pSrc = src.Row(y);
        std::memset(pDst, 0, cbStride);
        if (src.m_wBitsPixel == wBits && wBits == 1) {
            // Whole bytes at once; the bits past the last column are cleared.
            size_t cbCopy = static_cast<size_t>(nColumns + 7) / 8;
            std::memcpy(pDst, pSrc, cbCopy);
            // At 10 columns, 2 bytes are copied and the second is masked with 0xC0, keeping its
            // top 2 bits.
            if (nColumns % 8) pDst[cbCopy - 1] &= static_cast<BYTE>(0xFF00u >> (nColumns % 8));
            continue;
        }
        for (LONG x = 0; x < nColumns; ++x) {
            DWORD dwValue = ReadPixel(pSrc, x, src.m_wBitsPixel);
            if (!bSameLayout) dwValue = RawValueOf(wBits, table, src.ColorOf(dwValue));
            WritePixel(pDst, x, wBits, dwValue);
        }
    }
    // Returns the number of lines written.
    return static_cast<int>(uEnd - start);
}

BOOL PatBlt(HDC hdc, int x, int y, int w, int h, DWORD rop) {
    std::shared_ptr<CDcObject> pDc = LookupDc(hdc);
    if (!pDc) return FALSE;
    if (rop != BLACKNESS && rop != WHITENESS && rop != DSTINVERT && rop != PATCOPY) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    CBitmapObject* pSurface = DrawingSurface(*pDc);
    // With no drawing surface the call succeeds and draws nothing.
    if (!pSurface) return TRUE;
    // A negative extent reaches back from its origin, which it includes: (x + w, x].
    LONGLONG x0 = w < 0 ? LONGLONG{x} + w + 1 : x, x1 = w < 0 ? LONGLONG{x} + 1 : LONGLONG{x} + w;
    LONGLONG y0 = h < 0 ? LONGLONG{y} + h + 1 : y, y1 = h < 0 ? LONGLONG{y} + 1 : LONGLONG{y} + h;
    // BLACKNESS fills raw value 0, while PATCOPY fills the raw value nearest the DC brush's
    // colour.
    if (rop == DSTINVERT)
        pSurface->Invert(x0, y0, x1, y1);
    else
        pSurface->Fill(x0, y0, x1, y1,
                       rop == BLACKNESS   ? 0
                       : rop == WHITENESS ? pSurface->AllOnes()
                                          : pSurface->ValueOf(pDc->m_pBrush->m_color));
    return TRUE;
}

int FillRect(HDC hDC, const RECT* lprc, HBRUSH hbr) {
    std::shared_ptr<CDcObject> pDc = LookupDc(hDC);
    if (!pDc) return 0;
    // An invalid brush fails before the rectangle is checked.
    std::shared_ptr<CBrushObject> pBrush = Lookup<CBrushObject>(hbr, ObjectKind::Brush);
    if (!pBrush) return 0;
    if (!lprc) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    // Right and bottom are excluded by Fill's half-open bounds, and 1 is returned even when there
    // is no surface.
    if (CBitmapObject* pSurface = DrawingSurface(*pDc))
        pSurface->Fill(lprc->left, lprc->top, lprc->right, lprc->bottom, pSurface->ValueOf(pBrush->m_color));
    return 1;
}
