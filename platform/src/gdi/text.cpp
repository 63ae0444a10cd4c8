// Fonts and text: logical fonts, text extents and text output into a DC's bitmap.
#include <algorithm>

#include "gdi/gdiobj.h"

using namespace nk::plat::gdi;

namespace {

// The realized font of the DC's selected font; NULL (with ERROR_NOT_SUPPORTED) when no face can
// be loaded on this machine at all.
std::shared_ptr<const CRealizedFont> RealizedFontOf(CDcObject& dc) {
    // The face is realized here, at the first text call on the font, not when the font is created.
    std::shared_ptr<const CRealizedFont> pFont = dc.m_pFont->Realized();
    if (!pFont) SetLastError(ERROR_NOT_SUPPORTED);
    return pFont;
}

// Widths are summed in 64 bits and saturated into the 32-bit range rather than wrapped.
LONG ClampToLong(LONGLONG v) { return static_cast<LONG>(std::clamp<LONGLONG>(v, INT32_MIN, INT32_MAX)); }

}  // namespace

HFONT CreateFontIndirectW(const LOGFONTW* lplf) {
    if (!lplf) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    LOGFONTW lf = *lplf;
    // The font keeps its own copy of the LOGFONTW. Forcing the last unit to zero keeps later
    // length scans of the name inside the array.
    lf.lfFaceName[LF_FACESIZE - 1] = 0;  // a name without terminator is cut
    return static_cast<HFONT>(RegisterObject(std::make_shared<CFontObject>(lf)));
}

BOOL GetTextExtentPoint32W(HDC hdc, LPCWSTR lpString, int c, LPSIZE psizl) {
    std::shared_ptr<CDcObject> pDc = LookupDc(hdc);
    if (!pDc) return FALSE;
    // c = 0 with a NULL string is allowed and measures nothing: cx is 0 and cy is the cell height.
    if (!psizl || c < 0 || (!lpString && c > 0)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    std::shared_ptr<const CRealizedFont> pFont = RealizedFontOf(*pDc);
    if (!pFont) return FALSE;
    std::u16string_view text = c > 0 ? std::u16string_view(lpString, static_cast<size_t>(c)) : std::u16string_view();
    psizl->cx = ClampToLong(pFont->MeasureWidth(text, nullptr));
    psizl->cy = pFont->CellHeight();
    return TRUE;
}

BOOL ExtTextOutW(HDC hdc, int x, int y, UINT options, const RECT* lprect, LPCWSTR lpString, UINT c,
                 const INT* lpDx) {
    std::shared_ptr<CDcObject> pDc = LookupDc(hdc);
    if (!pDc) return FALSE;
    // Only ETO_OPAQUE and ETO_CLIPPED are accepted, and any other flag fails. A count above
    // INT32_MAX fails too.
    if ((options & ~UINT{ETO_OPAQUE | ETO_CLIPPED}) || (!lpString && c > 0) || c > INT32_MAX) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    CBitmapObject* pSurface = DrawingSurface(*pDc);
    // Screen DCs and the stock bitmap keep no pixels, so drawing on them succeeds and changes
    // nothing.
    if (!pSurface) return TRUE;

    // The clip starts as the whole bitmap; ETO_CLIPPED with a rectangle narrows it to their
    // intersection.
    ClipRect rcClip{0, 0, pSurface->m_nWidth, pSurface->m_nHeight};
    if ((options & ETO_CLIPPED) && lprect) {
        rcClip.left = std::max<LONGLONG>(rcClip.left, lprect->left);
        rcClip.top = std::max<LONGLONG>(rcClip.top, lprect->top);
        rcClip.right = std::min<LONGLONG>(rcClip.right, lprect->right);
        rcClip.bottom = std::min<LONGLONG>(rcClip.bottom, lprect->bottom);
    }
    DWORD dwBk = pSurface->ValueOf(pDc->m_crBk);
    // Background fills are clipped here. Glyph spans arrive already clipped by Rasterize, so the
    // sink fills them as they come.
    auto fill = [&](LONGLONG x0, LONGLONG y0, LONGLONG x1, LONGLONG y1) {
        pSurface->Fill(std::max(x0, rcClip.left), std::max(y0, rcClip.top), std::min(x1, rcClip.right),
                       std::min(y1, rcClip.bottom), dwBk);
    };
    // ETO_OPAQUE paints the rectangle in the background colour even when there is no text.
    if ((options & ETO_OPAQUE) && lprect) fill(lprect->left, lprect->top, lprect->right, lprect->bottom);
    if (c == 0) return TRUE;

    std::shared_ptr<const CRealizedFont> pFont = RealizedFontOf(*pDc);
    if (!pFont) return FALSE;
    std::u16string_view text(lpString, c);
    // In OPAQUE mode the text box is painted first so the ink lands on top of it. Its width comes
    // from the advances (lpDx overriding) and its height from the cell: x=10, y=5, width 40 and
    // cell 16 fill [10,50) x [5,21).
    if (pDc->m_nBkMode == OPAQUE) fill(x, y, x + pFont->MeasureWidth(text, lpDx), LONGLONG{y} + pFont->CellHeight());
    DWORD dwInk = pSurface->ValueOf(pDc->m_crText);
    pFont->Rasterize(text, x, y, lpDx, rcClip, [pSurface, dwInk](LONG yRow, LONG x0, LONG x1) {
        pSurface->Fill(x0, yRow, x1, LONGLONG{yRow} + 1, dwInk);
    });
    return TRUE;
}

BOOL TextOutW(HDC hdc, int x, int y, LPCWSTR lpString, int c) {
    if (c < 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    return ExtTextOutW(hdc, x, y, 0, nullptr, lpString, static_cast<UINT>(c), nullptr);
}
