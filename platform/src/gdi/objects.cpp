// GDI objects: the handle table, stock objects, selection, deletion and queries.
#include <cstring>
#include <type_traits>
#include <unordered_map>

#include "gdi/gdiobj.h"

namespace nk::plat::gdi {
namespace {

// Guards both the table and g_nextHandle, so two threads registering at once never get the same
// handle value.
std::mutex g_tableMutex;
// Handles start at 0x10000 and step by 4, so the first three are 0x10000, 0x10004 and 0x10008.
// None is null, and because the counter only grows, an erased value is never handed out again.
uintptr_t g_nextHandle = 0x10000;

// The map holds the owning reference of each registered object, keyed by its handle value. An
// object outlives its removal for as long as some caller still holds a pointer returned by
// LookupObject.
std::unordered_map<uintptr_t, std::shared_ptr<CGdiObject>>& Table() {
    // Never destroyed: handles stay answerable while other statics shut down.
    static auto* pTable = new std::unordered_map<uintptr_t, std::shared_ptr<CGdiObject>>();
    return *pTable;
}

// Builds the LOGFONTW for a stock font. Fields left at zero, such as italic, underline and pitch
// and family, realize as their defaults.
std::shared_ptr<CFontObject> MakeStockFont(const char16_t* pszFace, LONG lHeight, LONG lWeight) {
    LOGFONTW lf{};
    lf.lfHeight = lHeight;
    lf.lfWeight = lWeight;
    lf.lfCharSet = DEFAULT_CHARSET;
    NkWcsCopy(lf.lfFaceName, LF_FACESIZE, pszFace);
    return std::make_shared<CFontObject>(lf);
}

// The object is marked stock before it is registered. DeleteObject then answers TRUE without
// removing it, and SelectObject lets the stock bitmap sit in many DCs at once.
template <typename T>
std::shared_ptr<T> Stock(std::shared_ptr<T> pObject) {
    pObject->m_bStock = true;
    RegisterObject(pObject);
    return pObject;
}

}  // namespace

// Takes ownership. The object also learns its own handle in m_hSelf, which Select answers as the
// previous selection and GetStockObject answers directly.
HGDIOBJ RegisterObject(std::shared_ptr<CGdiObject> pObject) {
    std::lock_guard lock(g_tableMutex);
    uintptr_t nHandle = g_nextHandle;
    g_nextHandle += 4;
    pObject->m_hSelf = reinterpret_cast<HGDIOBJ>(nHandle);
    Table()[nHandle] = std::move(pObject);
    return reinterpret_cast<HGDIOBJ>(nHandle);
}

// The shared owner is copied under the lock, so the object survives a concurrent UnregisterObject
// until the caller drops it.
std::shared_ptr<CGdiObject> LookupObject(HGDIOBJ h) {
    std::lock_guard lock(g_tableMutex);
    auto it = Table().find(reinterpret_cast<uintptr_t>(h));
    return it == Table().end() ? nullptr : it->second;
}

bool UnregisterObject(HGDIOBJ h) {
    // Declared before the lock guard so it is destroyed after it. Dropping the last reference, and
    // any destructor that runs (a CDcObject's count decrements, say), happen once the table mutex
    // is released.
    std::shared_ptr<CGdiObject> pObject;  // released outside the lock
    std::lock_guard lock(g_tableMutex);
    auto it = Table().find(reinterpret_cast<uintptr_t>(h));
    if (it == Table().end()) return false;
    pObject = std::move(it->second);
    Table().erase(it);
    return true;
}

// A function-local static, so the 1 x 1 monochrome top-down bitmap is created and registered once,
// on the first call.
std::shared_ptr<CBitmapObject> StockBitmap() {
    static std::shared_ptr<CBitmapObject> pBitmap = [] {
        auto p = std::make_shared<CBitmapObject>();
        p->Allocate(1, 1, 1, false, true);
        return Stock(p);
    }();
    return pBitmap;
}

// All four stock objects are created on the first call, whatever i is. Any index other than the
// four below answers NULL.
std::shared_ptr<CGdiObject> StockObject(int i) {
    static const std::shared_ptr<CGdiObject> pWhiteBrush = Stock(std::make_shared<CBrushObject>(RGB(255, 255, 255)));
    static const std::shared_ptr<CGdiObject> pBlackBrush = Stock(std::make_shared<CBrushObject>(RGB(0, 0, 0)));
    static const std::shared_ptr<CGdiObject> pSystemFont = Stock(MakeStockFont(u"System", 16, FW_BOLD));
    static const std::shared_ptr<CGdiObject> pGuiFont = Stock(MakeStockFont(u"MS Shell Dlg", -11, FW_NORMAL));
    switch (i) {
        case WHITE_BRUSH: return pWhiteBrush;
        case BLACK_BRUSH: return pBlackBrush;
        case SYSTEM_FONT: return pSystemFont;
        case DEFAULT_GUI_FONT: return pGuiFont;
        default: return nullptr;
    }
}

// Realizes on first use under the object's own mutex, so concurrent first uses realize only once.
// A NULL result is not cached, so later calls try Realize again.
std::shared_ptr<const CRealizedFont> CFontObject::Realized() {
    std::lock_guard lock(m_mutex);
    if (!m_pRealized) {
        FontRequest request;
        // Fonts made by CreateFontIndirectW have the last unit of the name forced to zero, so the
        // length scan stays inside lfFaceName.
        request.strFace.assign(m_lf.lfFaceName, NkWcsLen(m_lf.lfFaceName));
        request.llHeight = m_lf.lfHeight;
        request.lWeight = m_lf.lfWeight;
        request.bItalic = m_lf.lfItalic != 0;
        request.bUnderline = m_lf.lfUnderline != 0;
        request.bStrikeOut = m_lf.lfStrikeOut != 0;
        request.byCharSet = m_lf.lfCharSet;
        request.byPitchAndFamily = m_lf.lfPitchAndFamily;
        m_pRealized = CRealizedFont::Realize(request);
    }
    return m_pRealized;
}

// A destroyed DC lowers the count of each object it held selected, which lets DeleteObject remove
// those objects afterwards.
CDcObject::~CDcObject() {
    for (CGdiObject* p : {static_cast<CGdiObject*>(m_pBitmap.get()), static_cast<CGdiObject*>(m_pFont.get()),
                          static_cast<CGdiObject*>(m_pBrush.get())})
        if (p) --p->m_nSelected;
}

HGDIOBJ CDcObject::Select(const std::shared_ptr<CGdiObject>& pObject, bool bCounted) {
    // Counts the new object unless the caller already did, then uncounts the old one and stores
    // the new. Incrementing before decrementing keeps a reselected font or brush from briefly
    // dropping to zero.
    auto swap = [&pObject, bCounted](auto& pSlot) -> HGDIOBJ {
        using T = typename std::remove_reference_t<decltype(pSlot)>::element_type;
        HGDIOBJ hOld = pSlot ? pSlot->m_hSelf : nullptr;
        if (!bCounted) ++pObject->m_nSelected;
        if (pSlot) --pSlot->m_nSelected;
        pSlot = std::static_pointer_cast<T>(pObject);
        return hOld;
    };
    switch (pObject->m_kind) {
        case ObjectKind::Bitmap: return swap(m_pBitmap);
        case ObjectKind::Font: return swap(m_pFont);
        case ObjectKind::Brush: return swap(m_pBrush);
        // A DC cannot be selected into a DC. SelectObject rejects it before getting here.
        case ObjectKind::Dc: break;
    }
    return nullptr;
}

}  // namespace nk::plat::gdi

using namespace nk::plat::gdi;

HGDIOBJ GetStockObject(int i) {
    std::shared_ptr<CGdiObject> p = StockObject(i);
    return p ? p->m_hSelf : nullptr;
}

// Answers the handle of the previously selected object of the same kind, or NULL with the last
// error set.
HGDIOBJ SelectObject(HDC hdc, HGDIOBJ h) {
    std::shared_ptr<CDcObject> pDc = LookupDc(hdc);
    if (!pDc) return nullptr;
    std::shared_ptr<CGdiObject> pObject = LookupObject(h);
    if (!pObject || pObject->m_kind == ObjectKind::Dc) {
        SetLastError(ERROR_INVALID_HANDLE);
        return nullptr;
    }
    if (pObject->m_kind == ObjectKind::Bitmap) {
        // A bitmap lives in one memory DC at a time (the stock bitmap in any number).
        if (!pDc->m_bMemory) {
            SetLastError(ERROR_INVALID_PARAMETER);
            return nullptr;
        }
        // Reselecting the DC's own bitmap just answers its handle, instead of failing the in-use
        // check below.
        if (pDc->m_pBitmap == pObject) return h;
        if (!pObject->m_bStock) {
            int nFree = 0;
            // Claims the bitmap atomically, 0 to 1, so two threads selecting one bitmap into
            // different DCs cannot both succeed. The count is already taken, hence bCounted is
            // true.
            if (!pObject->m_nSelected.compare_exchange_strong(nFree, 1)) {
                SetLastError(ERROR_INVALID_PARAMETER);
                return nullptr;
            }
            return pDc->Select(pObject, true);
        }
    }
    // Fonts, brushes and the stock bitmap are counted inside Select.
    return pDc->Select(pObject, false);
}

BOOL DeleteObject(HGDIOBJ ho) {
    std::shared_ptr<CGdiObject> pObject = LookupObject(ho);
    if (!pObject || pObject->m_kind == ObjectKind::Dc) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    if (pObject->m_bStock) return TRUE;
    // An object still selected in any DC fails here without setting a last error.
    if (pObject->m_nSelected > 0) return FALSE;
    return UnregisterObject(ho) ? TRUE : FALSE;
}

HBRUSH CreateSolidBrush(COLORREF color) {
    // Masks off the top byte of the COLORREF, keeping only its RGB part.
    return static_cast<HBRUSH>(RegisterObject(std::make_shared<CBrushObject>(color & 0x00FFFFFF)));
}

// Brushes and DCs are rejected. A font copies as much of its LOGFONTW as c allows, while a bitmap
// needs room for at least a BITMAP.
int GetObjectW(HANDLE h, int c, LPVOID pv) {
    std::shared_ptr<CGdiObject> pObject = LookupObject(h);
    if (!pObject || pObject->m_kind == ObjectKind::Dc || pObject->m_kind == ObjectKind::Brush) {
        SetLastError(ERROR_INVALID_HANDLE);
        return 0;
    }
    if (pObject->m_kind == ObjectKind::Font) {
        const LOGFONTW& lf = static_cast<CFontObject*>(pObject.get())->m_lf;
        if (!pv) return sizeof(LOGFONTW);
        if (c <= 0) {
            SetLastError(ERROR_INVALID_PARAMETER);
            return 0;
        }
        // A short buffer truncates the copy: c = 28 copies the first 28 bytes and answers 28.
        int cb = c < static_cast<int>(sizeof(LOGFONTW)) ? c : static_cast<int>(sizeof(LOGFONTW));
        std::memcpy(pv, &lf, static_cast<size_t>(cb));
        return cb;
    }
    auto* pBitmap = static_cast<CBitmapObject*>(pObject.get());
    // With no buffer, the size of what a buffer of no size gets: a BITMAP, also for a DIB section.
    if (!pv) return sizeof(BITMAP);
    if (c < static_cast<int>(sizeof(BITMAP))) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    // Filled as a DIBSECTION so that one struct serves both answers. bmBits is NULL for a DDB.
    DIBSECTION ds{};
    ds.dsBm.bmType = 0;
    ds.dsBm.bmWidth = pBitmap->m_nWidth;
    ds.dsBm.bmHeight = pBitmap->m_nHeight;
    ds.dsBm.bmWidthBytes = pBitmap->m_nStride;
    ds.dsBm.bmPlanes = 1;
    ds.dsBm.bmBitsPixel = pBitmap->m_wBitsPixel;
    ds.dsBm.bmBits = pBitmap->m_bDibSection ? pBitmap->m_bits.data() : nullptr;
    // A DIB section with room for a DIBSECTION also gets its header. With less room it gets only
    // the BITMAP part.
    if (pBitmap->m_bDibSection && c >= static_cast<int>(sizeof(DIBSECTION))) {
        ds.dsBmih = pBitmap->m_bmih;
        std::memcpy(pv, &ds, sizeof(DIBSECTION));
        return sizeof(DIBSECTION);
    }
    std::memcpy(pv, &ds.dsBm, sizeof(BITMAP));
    return sizeof(BITMAP);
}
