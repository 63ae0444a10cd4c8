// gdiobj.h - the GDI objects behind the handles of nk/wingdi.h (internal to platform/src/gdi).
//
// Every GDI handle names an object in one table. Handle values count up and are never reused,
// so a stale handle is always detected. Lookups answer shared owners: an object being used by
// one call outlives a DeleteObject made meanwhile by another thread.
//
// Pixels: a CBitmapObject keeps its rows in memory in the layout Win32 gives them (a DDB top row
// first with rows padded to 16 bits; a DIB section as its header says, rows padded to 32 bits)
// and addresses them by y counted from the top.
#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <vector>

#include "gdi/fontengine.h"
#include "nkplatform.h"

namespace nk::plat::gdi {

enum class ObjectKind { Dc, Bitmap, Font, Brush };

class CGdiObject {
public:
    explicit CGdiObject(ObjectKind kind) : m_kind(kind) {}
    virtual ~CGdiObject() = default;
    CGdiObject(const CGdiObject&) = delete;
    CGdiObject& operator=(const CGdiObject&) = delete;

    const ObjectKind m_kind;
    bool m_bStock = false;
    HGDIOBJ m_hSelf = nullptr;
    // Number of DCs that hold the object selected.
    std::atomic<int> m_nSelected{0};
};

// ---- bitmaps ------------------------------------------------------------------------------
class CBitmapObject : public CGdiObject {
public:
    CBitmapObject() : CGdiObject(ObjectKind::Bitmap) {}

    // Allocates zeroed rows; false when the size is beyond what the layer holds.
    bool Allocate(LONG nWidth, LONG nHeight, WORD wBitsPixel, bool bDibSection, bool bTopDown);

    BYTE* Row(LONG y);
    const BYTE* Row(LONG y) const;
    // Raw pixel values: a colour-table index (1, 4, 8 bits) or 0x00RRGGBB (24, 32 bits).
    DWORD Pixel(LONG x, LONG y) const;
    void SetPixel(LONG x, LONG y, DWORD dwValue);
    // The raw value that shows the colour: the nearest colour-table entry, or the colour itself.
    DWORD ValueOf(COLORREF color) const;
    COLORREF ColorOf(DWORD dwValue) const;
    // Sets [x0, x1) x [y0, y1), clipped to the bitmap, to the raw value (or inverts it).
    void Fill(LONGLONG x0, LONGLONG y0, LONGLONG x1, LONGLONG y1, DWORD dwValue);
    void Invert(LONGLONG x0, LONGLONG y0, LONGLONG x1, LONGLONG y1);
    DWORD AllOnes() const { return m_wBitsPixel >= 24 ? 0x00FFFFFFu : (1u << m_wBitsPixel) - 1u; }

    LONG m_nWidth = 0;
    LONG m_nHeight = 0;
    WORD m_wBitsPixel = 1;
    LONG m_nStride = 0;
    bool m_bDibSection = false;
    bool m_bTopDown = true;          // memory order of the rows
    std::vector<RGBQUAD> m_colors;   // colour table for 1, 4 and 8 bits per pixel
    std::vector<BYTE> m_bits;
    BITMAPINFOHEADER m_bmih{};        // DIB sections: the header they were made from
};

// ---- fonts and brushes ------------------------------------------------------------------------
class CFontObject : public CGdiObject {
public:
    explicit CFontObject(const LOGFONTW& lf) : CGdiObject(ObjectKind::Font), m_lf(lf) {}
    // The face realized at first use; NULL when no font at all can be loaded.
    std::shared_ptr<const CRealizedFont> Realized();

    const LOGFONTW m_lf;

private:
    std::mutex m_mutex;
    std::shared_ptr<const CRealizedFont> m_pRealized;
};

class CBrushObject : public CGdiObject {
public:
    explicit CBrushObject(COLORREF color) : CGdiObject(ObjectKind::Brush), m_color(color) {}
    const COLORREF m_color;
};

// ---- device contexts ----------------------------------------------------------------------------
class CDcObject : public CGdiObject {
public:
    explicit CDcObject(bool bMemory) : CGdiObject(ObjectKind::Dc), m_bMemory(bMemory) {}
    ~CDcObject() override;
    // Replaces the selected object of the object's kind; answers the previous one's handle.
    // bCounted: the caller has already counted the new selection.
    HGDIOBJ Select(const std::shared_ptr<CGdiObject>& pObject, bool bCounted);

    const bool m_bMemory;  // memory DC, else a screen DC from GetDC
    std::shared_ptr<CBitmapObject> m_pBitmap;  // memory DCs only
    std::shared_ptr<CFontObject> m_pFont;
    std::shared_ptr<CBrushObject> m_pBrush;
    COLORREF m_crText = RGB(0, 0, 0);
    COLORREF m_crBk = RGB(255, 255, 255);
    int m_nBkMode = OPAQUE;
};

// The pixels a DC draws on: the bitmap selected into a memory DC. NULL for the screen, which
// keeps no pixels, and for the stock 1 x 1 bitmap, which many DCs share and nothing draws on.
inline CBitmapObject* DrawingSurface(CDcObject& dc) {
    return dc.m_bMemory && dc.m_pBitmap && !dc.m_pBitmap->m_bStock ? dc.m_pBitmap.get() : nullptr;
}

// ---- the handle table ----------------------------------------------------------------------------
HGDIOBJ RegisterObject(std::shared_ptr<CGdiObject> pObject);
std::shared_ptr<CGdiObject> LookupObject(HGDIOBJ h);
// The object if h is a live object of type T's kind, else NULL with ERROR_INVALID_HANDLE.
template <typename T>
std::shared_ptr<T> Lookup(HGDIOBJ h, ObjectKind kind) {
    std::shared_ptr<CGdiObject> p = LookupObject(h);
    if (!p || p->m_kind != kind) {
        SetLastError(ERROR_INVALID_HANDLE);
        return nullptr;
    }
    return std::static_pointer_cast<T>(p);
}
inline std::shared_ptr<CDcObject> LookupDc(HDC h) { return Lookup<CDcObject>(h, ObjectKind::Dc); }
// Removes h from the table; false when it is not there.
bool UnregisterObject(HGDIOBJ h);

// Stock objects (created at first use, never deleted).
std::shared_ptr<CBitmapObject> StockBitmap();
std::shared_ptr<CGdiObject> StockObject(int i);

// A bitmap object of the given format, or NULL with ERROR_NOT_ENOUGH_MEMORY.
std::shared_ptr<CBitmapObject> MakeBitmap(LONG nWidth, LONG nHeight, WORD wBitsPixel, bool bDibSection,
                                          bool bTopDown);

}  // namespace nk::plat::gdi
