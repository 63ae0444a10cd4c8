// Device contexts: the screen's (GetDC) and memory DCs, with their colours and modes.
#include "gdi/gdiobj.h"

using namespace nk::plat::gdi;

namespace {

// Every DC starts with the system font and the white brush selected; a memory DC also gets the
// stock bitmap, so it holds a bitmap from the start.
HDC MakeDc(bool bMemory) {
    auto pDc = std::make_shared<CDcObject>(bMemory);
    if (bMemory) pDc->Select(StockBitmap(), false);
    pDc->Select(StockObject(SYSTEM_FONT), false);
    pDc->Select(StockObject(WHITE_BRUSH), false);
    return static_cast<HDC>(RegisterObject(pDc));
}

}  // namespace

// Only the screen (a null window) has a DC, and each call makes a new one that ReleaseDC must
// free.
HDC GetDC(HWND hWnd) {
    if (hWnd) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return nullptr;
    }
    return MakeDc(false);
}

int ReleaseDC(HWND, HDC hDC) {
    std::shared_ptr<CDcObject> pDc = LookupDc(hDC);
    if (!pDc) return 0;
    // Memory DCs are freed only by DeleteDC, and DeleteDC in turn refuses screen DCs.
    if (pDc->m_bMemory) return 0;
    return UnregisterObject(hDC) ? 1 : 0;
}

HDC CreateCompatibleDC(HDC hdc) {
    // A null hdc is allowed, but any other value must be a live DC.
    if (hdc && !LookupDc(hdc)) return nullptr;
    return MakeDc(true);
}

BOOL DeleteDC(HDC hdc) {
    std::shared_ptr<CDcObject> pDc = LookupDc(hdc);
    if (!pDc) return FALSE;
    if (!pDc->m_bMemory) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    return UnregisterObject(hdc) ? TRUE : FALSE;
}

COLORREF SetTextColor(HDC hdc, COLORREF color) {
    std::shared_ptr<CDcObject> pDc = LookupDc(hdc);
    if (!pDc) return CLR_INVALID;
    COLORREF crOld = pDc->m_crText;
    // The high byte is masked off, as in SetBkColor. The previous colour is returned, or
    // CLR_INVALID for a bad handle.
    pDc->m_crText = color & 0x00FFFFFF;
    return crOld;
}

COLORREF SetBkColor(HDC hdc, COLORREF color) {
    std::shared_ptr<CDcObject> pDc = LookupDc(hdc);
    if (!pDc) return CLR_INVALID;
    COLORREF crOld = pDc->m_crBk;
    pDc->m_crBk = color & 0x00FFFFFF;
    return crOld;
}

int SetBkMode(HDC hdc, int mode) {
    std::shared_ptr<CDcObject> pDc = LookupDc(hdc);
    if (!pDc) return 0;
    if (mode != TRANSPARENT && mode != OPAQUE) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    int nOld = pDc->m_nBkMode;
    pDc->m_nBkMode = mode;
    return nOld;
}
