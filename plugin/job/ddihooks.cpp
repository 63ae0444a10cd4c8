// The DDI hooks and their table.
#include "ddihooks.h"

#include "bandcapture.h"
#include "debuglog.h"
#include "devstate.h"
#include "oemuni.h"
#include "textout.h"

namespace {

// Finds the device state through the surface: its dhpdev holds the device object. A null surface
// gives no state, and every hook then falls back to PassOn's zero result.
POEMPDEV StateOfSurface(SURFOBJ* pso) { return pso ? DeviceState(reinterpret_cast<PDEVOBJ>(pso->dhpdev)) : nullptr; }
// Does the same lookup for hooks that get the device handle directly, without a null test of its
// own.
POEMPDEV StateOfDevice(DHPDEV dhpdev) { return DeviceState(reinterpret_cast<PDEVOBJ>(dhpdev)); }

// Calls Unidrv's own function saved in the device state with the hook's arguments; a missing
// device state or entry point answers the result type's zero (FALSE, 0, NULL).
template <typename Fn, typename... Args>
auto PassOn(POEMPDEV pOemPDEV, Fn OemPDEV::*member, Args... args) {
    using Result = decltype((pOemPDEV->*member)(args...));
    // The decltype on the line above is unevaluated, so naming pOemPDEV there is fine even when it
    // is null; this test is what guards the real call. For example, OEMQueryFont without a state
    // gets PIFIMETRICS{}, a null pointer, and OEMDitherColor gets 0.
    if (!pOemPDEV || !(pOemPDEV->*member)) return Result{};
    // The arguments go on by value in the order the hook got them. Pointers pass through
    // unchanged, so Unidrv's function sees and may change the same rectangles and objects the
    // caller handed in.
    return (pOemPDEV->*member)(args...);
}

// Logs the Unidrv entry point saved for a hook, or null when there is no device state. The log
// then shows whether PassOn will reach Unidrv or answer zero.
template <typename Fn>
void LogHook(const char* pszHook, POEMPDEV pOemPDEV, Fn OemPDEV::*member) {
    // The function pointer is cast to void* only so it can be formatted with %p.
    LogMessage("%s : Unidrv entry point = %p", pszHook,
               pOemPDEV ? reinterpret_cast<void*>(pOemPDEV->*member) : nullptr);
}

// Only an all-zero rectangle counts as empty. A degenerate (3, 3, 3, 3) or (0, 0, 0, 5) is still
// appended, while RECTL{} is how rcPendingBlt marks that nothing is pending.
bool IsEmptyRect(const RECTL& rc) { return rc.left == 0 && rc.top == 0 && rc.right == 0 && rc.bottom == 0; }

void AppendRect(POEMPDEV pOemPDEV, const RECTL& rc) {
    // The buffer pointer and its size are passed by address, so the helper can update both in the
    // device state.
    AddImageRectToBuf(&pOemPDEV->pImgRectBuf, &pOemPDEV->dwImgRectBufSize, rc.left, rc.top, rc.right, rc.bottom);
}

// A stretched transfer's destination enters the image rectangle list at once; a rectangle
// still pending is dropped, not appended.
void RecordStretchedRect(const char* pszHook, POEMPDEV pOemPDEV, const RECTL* prclDest) {
    // Without a state or a destination rectangle, the hook only passes the call on; nothing is
    // logged or recorded.
    if (!pOemPDEV || !prclDest) return;
    LogMessage("%s : prclDest = (%d, %d, %d, %d)", pszHook, static_cast<int>(prclDest->left),
               static_cast<int>(prclDest->top), static_cast<int>(prclDest->right), static_cast<int>(prclDest->bottom));
    AppendRect(pOemPDEV, *prclDest);
    // Clearing after the append means a following BitBlt or NextBand finds nothing pending to
    // flush.
    pOemPDEV->rcPendingBlt = RECTL{};
}

// ---- hooks -----------------------------------------------------------------------------------------
BOOL OEMAlphaBlend(SURFOBJ* psoDest, SURFOBJ* psoSrc, CLIPOBJ* pco, XLATEOBJ* pxlo, RECTL* prclDest, RECTL* prclSrc,
                   BLENDOBJ* pBlendObj) {
    // The destination surface decides the device. This hook is a pure pass-through: it logs the
    // entry point, then forwards the call.
    POEMPDEV p = StateOfSurface(psoDest);
    LogHook("OEMAlphaBlend", p, &OemPDEV::m_pfnDrvAlphaBlend);
    return PassOn(p, &OemPDEV::m_pfnDrvAlphaBlend, psoDest, psoSrc, pco, pxlo, prclDest, prclSrc, pBlendObj);
}

BOOL OEMBitBlt(SURFOBJ* psoTrg, SURFOBJ* psoSrc, SURFOBJ* psoMask, CLIPOBJ* pco, XLATEOBJ* pxlo, RECTL* prclTrg,
               POINTL* pptlSrc, POINTL* pptlMask, BRUSHOBJ* pbo, POINTL* pptlBrush, ROP4 rop4) {
    POEMPDEV p = StateOfSurface(psoTrg);
    // A transfer's rectangle waits in rcPendingBlt: the next transfer or the band's end decides
    // whether it enters the image rectangle list.
    if (p && prclTrg) {
        // Worked example: BitBlt A and then BitBlt B in one band. A is appended when B arrives,
        // and B waits for the next transfer or for OEMNextBand. An all-zero pending rectangle
        // means there is nothing to flush.
        if (!IsEmptyRect(p->rcPendingBlt)) AppendRect(p, p->rcPendingBlt);
        // The rectangle is copied by value, so the caller's RECTL may change afterwards without
        // touching what is pending.
        p->rcPendingBlt = *prclTrg;
    }
    // The bookkeeping runs before forwarding, so the rectangle is tracked whatever Unidrv's BitBlt
    // answers.
    return PassOn(p, &OemPDEV::m_pfnDrvBitBlt, psoTrg, psoSrc, psoMask, pco, pxlo, prclTrg, pptlSrc, pptlMask, pbo,
                  pptlBrush, rop4);
}

BOOL OEMCopyBits(SURFOBJ* psoDest, SURFOBJ* psoSrc, CLIPOBJ* pco, XLATEOBJ* pxlo, RECTL* prclDest, POINTL* pptlSrc) {
    POEMPDEV p = StateOfSurface(psoDest);
    LogHook("OEMCopyBits", p, &OemPDEV::m_pfnDrvCopyBits);
    return PassOn(p, &OemPDEV::m_pfnDrvCopyBits, psoDest, psoSrc, pco, pxlo, prclDest, pptlSrc);
}

ULONG OEMDitherColor(DHPDEV dhpdev, ULONG iMode, ULONG rgb, ULONG* pul) {
    // Dithering is forwarded without a log line, with the device handle unchanged.
    return PassOn(StateOfDevice(dhpdev), &OemPDEV::m_pfnDrvDitherColor, dhpdev, iMode, rgb, pul);
}

BOOL OEMFillPath(SURFOBJ* pso, PATHOBJ* ppo, CLIPOBJ* pco, BRUSHOBJ* pbo, POINTL* pptlBrushOrg, MIX mix,
                 FLONG flOptions) {
    POEMPDEV p = StateOfSurface(pso);
    LogHook("OEMFillPath", p, &OemPDEV::m_pfnDrvFillPath);
    return PassOn(p, &OemPDEV::m_pfnDrvFillPath, pso, ppo, pco, pbo, pptlBrushOrg, mix, flOptions);
}

ULONG OEMFontManagement(SURFOBJ* pso, FONTOBJ* pfo, ULONG iMode, ULONG cjIn, PVOID pvIn, ULONG cjOut, PVOID pvOut) {
    POEMPDEV p = StateOfSurface(pso);
    LogHook("OEMFontManagement", p, &OemPDEV::m_pfnDrvFontManagement);
    return PassOn(p, &OemPDEV::m_pfnDrvFontManagement, pso, pfo, iMode, cjIn, pvIn, cjOut, pvOut);
}

ULONG OEMGetGlyphMode(DHPDEV dhpdev, FONTOBJ* pfo) {
    POEMPDEV p = StateOfDevice(dhpdev);
    LogHook("OEMGetGlyphMode", p, &OemPDEV::m_pfnDrvGetGlyphMode);
    return PassOn(p, &OemPDEV::m_pfnDrvGetGlyphMode, dhpdev, pfo);
}

BOOL OEMGradientFill(SURFOBJ* pso, CLIPOBJ* pco, XLATEOBJ* pxlo, TRIVERTEX* pVertex, ULONG nVertex, PVOID pMesh,
                     ULONG nMesh, RECTL* prclExtents, POINTL* pptlDitherOrg, ULONG ulMode) {
    POEMPDEV p = StateOfSurface(pso);
    LogHook("OEMGradientFill", p, &OemPDEV::m_pfnDrvGradientFill);
    return PassOn(p, &OemPDEV::m_pfnDrvGradientFill, pso, pco, pxlo, pVertex, nVertex, pMesh, nMesh, prclExtents,
                  pptlDitherOrg, ulMode);
}

BOOL OEMLineTo(SURFOBJ* pso, CLIPOBJ* pco, BRUSHOBJ* pbo, LONG x1, LONG y1, LONG x2, LONG y2, RECTL* prclBounds,
               MIX mix) {
    POEMPDEV p = StateOfSurface(pso);
    LogHook("OEMLineTo", p, &OemPDEV::m_pfnDrvLineTo);
    return PassOn(p, &OemPDEV::m_pfnDrvLineTo, pso, pco, pbo, x1, y1, x2, y2, prclBounds, mix);
}

BOOL OEMPaint(SURFOBJ* pso, CLIPOBJ* pco, BRUSHOBJ* pbo, POINTL* pptlBrushOrg, MIX mix) {
    POEMPDEV p = StateOfSurface(pso);
    LogHook("OEMPaint", p, &OemPDEV::m_pfnDrvPaint);
    return PassOn(p, &OemPDEV::m_pfnDrvPaint, pso, pco, pbo, pptlBrushOrg, mix);
}

BOOL OEMPlgBlt(SURFOBJ* psoTrg, SURFOBJ* psoSrc, SURFOBJ* psoMsk, CLIPOBJ* pco, XLATEOBJ* pxlo, COLORADJUSTMENT* pca,
               POINTL* pptlBrushOrg, POINTFIX* pptfx, RECTL* prcl, POINTL* pptl, ULONG iMode) {
    POEMPDEV p = StateOfSurface(psoTrg);
    LogHook("OEMPlgBlt", p, &OemPDEV::m_pfnDrvPlgBlt);
    return PassOn(p, &OemPDEV::m_pfnDrvPlgBlt, psoTrg, psoSrc, psoMsk, pco, pxlo, pca, pptlBrushOrg, pptfx, prcl, pptl,
                  iMode);
}

BOOL OEMQueryAdvanceWidths(DHPDEV dhpdev, FONTOBJ* pfo, ULONG iMode, HGLYPH* phg, PVOID pvWidths, ULONG cGlyphs) {
    POEMPDEV p = StateOfDevice(dhpdev);
    LogHook("OEMQueryAdvanceWidths", p, &OemPDEV::m_pfnDrvQueryAdvanceWidths);
    return PassOn(p, &OemPDEV::m_pfnDrvQueryAdvanceWidths, dhpdev, pfo, iMode, phg, pvWidths, cGlyphs);
}

PIFIMETRICS OEMQueryFont(DHPDEV dhpdev, ULONG_PTR iFile, ULONG iFace, ULONG_PTR* pid) {
    // Font queries like this one are forwarded without a log line.
    return PassOn(StateOfDevice(dhpdev), &OemPDEV::m_pfnDrvQueryFont, dhpdev, iFile, iFace, pid);
}

LONG OEMQueryFontData(DHPDEV dhpdev, FONTOBJ* pfo, ULONG iMode, HGLYPH hg, GLYPHDATA* pgd, PVOID pv, ULONG cjSize) {
    POEMPDEV p = StateOfDevice(dhpdev);
    LogHook("OEMQueryFontData", p, &OemPDEV::m_pfnDrvQueryFontData);
    return PassOn(p, &OemPDEV::m_pfnDrvQueryFontData, dhpdev, pfo, iMode, hg, pgd, pv, cjSize);
}

PVOID OEMQueryFontTree(DHPDEV dhpdev, ULONG_PTR iFile, ULONG iFace, ULONG iMode, ULONG_PTR* pid) {
    return PassOn(StateOfDevice(dhpdev), &OemPDEV::m_pfnDrvQueryFontTree, dhpdev, iFile, iFace, iMode, pid);
}

// The unnamed parameters are ignored; only the target surface is used, to find the state for the
// log line.
BOOL OEMRealizeBrush(BRUSHOBJ*, SURFOBJ* psoTarget, SURFOBJ*, SURFOBJ*, XLATEOBJ*, ULONG) {
    // Answered here: Unidrv's own brush realization is not needed for this printer.
    LogHook("OEMRealizeBrush", StateOfSurface(psoTarget), &OemPDEV::m_pfnDrvRealizeBrush);
    // TRUE is answered even when there is no device state, unlike the other hooks' zero fallback.
    return TRUE;
}

BOOL OEMStretchBlt(SURFOBJ* psoDest, SURFOBJ* psoSrc, SURFOBJ* psoMask, CLIPOBJ* pco, XLATEOBJ* pxlo,
                   COLORADJUSTMENT* pca, POINTL* pptlHTOrg, RECTL* prclDest, RECTL* prclSrc, POINTL* pptlMask,
                   ULONG iMode) {
    POEMPDEV p = StateOfSurface(psoDest);
    LogHook("OEMStretchBlt", p, &OemPDEV::m_pfnDrvStretchBlt);
    // The destination enters the list before forwarding, so it is recorded whether or not Unidrv's
    // StretchBlt succeeds.
    RecordStretchedRect("OEMStretchBlt", p, prclDest);
    return PassOn(p, &OemPDEV::m_pfnDrvStretchBlt, psoDest, psoSrc, psoMask, pco, pxlo, pca, pptlHTOrg, prclDest,
                  prclSrc, pptlMask, iMode);
}

BOOL OEMStretchBltROP(SURFOBJ* psoDest, SURFOBJ* psoSrc, SURFOBJ* psoMask, CLIPOBJ* pco, XLATEOBJ* pxlo,
                      COLORADJUSTMENT* pca, POINTL* pptlHTOrg, RECTL* prclDest, RECTL* prclSrc, POINTL* pptlMask,
                      ULONG iMode, BRUSHOBJ* pbo, DWORD rop4) {
    POEMPDEV p = StateOfSurface(psoDest);
    LogHook("OEMStretchBltROP", p, &OemPDEV::m_pfnDrvStretchBltROP);
    // Keeps the same order as OEMStretchBlt: the destination is recorded first, then the call is
    // forwarded.
    RecordStretchedRect("OEMStretchBltROP", p, prclDest);
    return PassOn(p, &OemPDEV::m_pfnDrvStretchBltROP, psoDest, psoSrc, psoMask, pco, pxlo, pca, pptlHTOrg, prclDest,
                  prclSrc, pptlMask, iMode, pbo, rop4);
}

BOOL OEMStrokeAndFillPath(SURFOBJ* pso, PATHOBJ* ppo, CLIPOBJ* pco, XFORMOBJ* pxo, BRUSHOBJ* pboStroke,
                          LINEATTRS* plineattrs, BRUSHOBJ* pboFill, POINTL* pptlBrushOrg, MIX mixFill,
                          FLONG flOptions) {
    POEMPDEV p = StateOfSurface(pso);
    LogHook("OEMStrokeAndFillPath", p, &OemPDEV::m_pfnDrvStrokeAndFillPath);
    return PassOn(p, &OemPDEV::m_pfnDrvStrokeAndFillPath, pso, ppo, pco, pxo, pboStroke, plineattrs, pboFill,
                  pptlBrushOrg, mixFill, flOptions);
}

BOOL OEMStrokePath(SURFOBJ* pso, PATHOBJ* ppo, CLIPOBJ* pco, XFORMOBJ* pxo, BRUSHOBJ* pbo, POINTL* pptlBrushOrg,
                   LINEATTRS* plineattrs, MIX mix) {
    POEMPDEV p = StateOfSurface(pso);
    LogHook("OEMStrokePath", p, &OemPDEV::m_pfnDrvStrokePath);
    return PassOn(p, &OemPDEV::m_pfnDrvStrokePath, pso, ppo, pco, pxo, pbo, pptlBrushOrg, plineattrs, mix);
}

BOOL OEMTextOut(SURFOBJ* pso, STROBJ* pstro, FONTOBJ* pfo, CLIPOBJ* pco, RECTL* prclExtra, RECTL* prclOpaque,
                BRUSHOBJ* pboFore, BRUSHOBJ* pboOpaque, POINTL* pptlOrg, MIX mix) {
    // Text goes entirely to TextOutHook with the same arguments; there is no state lookup or log
    // line here.
    return TextOutHook(pso, pstro, pfo, pco, prclExtra, prclOpaque, pboFore, pboOpaque, pptlOrg, mix);
}

BOOL OEMTransparentBlt(SURFOBJ* psoDst, SURFOBJ* psoSrc, CLIPOBJ* pco, XLATEOBJ* pxlo, RECTL* prclDst, RECTL* prclSrc,
                       ULONG iTransColor, ULONG ulReserved) {
    POEMPDEV p = StateOfSurface(psoDst);
    LogHook("OEMTransparentBlt", p, &OemPDEV::m_pfnDrvTransparentBlt);
    return PassOn(p, &OemPDEV::m_pfnDrvTransparentBlt, psoDst, psoSrc, pco, pxlo, prclDst, prclSrc, iTransColor,
                  ulReserved);
}

BOOL OEMStartDoc(SURFOBJ* pso, LPWSTR pwszDocName, DWORD dwJobId) {
    POEMPDEV p = StateOfSurface(pso);
    LogHook("OEMStartDoc", p, &OemPDEV::m_pfnDrvStartDoc);
    // The job id is set module-wide before the first log line of the job, so these lines already
    // go to the per-job log file rather than the per-minute one.
    SetLogJobId(dwJobId);
    // The id is also kept in the device state, where OEMEndDoc and OEMSendPage read it for their
    // log lines.
    if (p) p->dwJobId = dwJobId;
    LogMessage("OEMStartDoc : dwJobId = %u", static_cast<unsigned>(dwJobId));
    // A null document name is logged as an empty string.
    LogMessageW(WSZ("OEMStartDoc : dwJobId = %u, pwszDocName = %s"), static_cast<unsigned>(dwJobId),
                pwszDocName ? pwszDocName : WSZ(""));
    // The ANSI log gets the name converted by CLogAnsiText. Get() is used within the same full
    // expression, so the temporary lives until LogMessage returns.
    LogMessage("OEMStartDoc : pwszDocName = %s", CLogAnsiText(pwszDocName ? pwszDocName : WSZ("")).Get());
    return PassOn(p, &OemPDEV::m_pfnDrvStartDoc, pso, pwszDocName, dwJobId);
}

BOOL OEMEndDoc(SURFOBJ* pso, FLONG fl) {
    POEMPDEV p = StateOfSurface(pso);
    LogHook("OEMEndDoc", p, &OemPDEV::m_pfnDrvEndDoc);
    // Logs job id 0 when there is no device state.
    LogMessageW(WSZ("OEMEndDoc : dwJobId = %u"), p ? static_cast<unsigned>(p->dwJobId) : 0u);
    return PassOn(p, &OemPDEV::m_pfnDrvEndDoc, pso, fl);
}

BOOL OEMStartPage(SURFOBJ* pso) {
    POEMPDEV p = StateOfSurface(pso);
    LogHook("OEMStartPage", p, &OemPDEV::m_pfnDrvStartPage);
    return PassOn(p, &OemPDEV::m_pfnDrvStartPage, pso);
}

BOOL OEMSendPage(SURFOBJ* pso) {
    POEMPDEV p = StateOfSurface(pso);
    LogHook("OEMSendPage", p, &OemPDEV::m_pfnDrvSendPage);
    // Logs 1 for a surface of type STYPE_BITMAP, and 0 for any other type or for a null surface.
    LogMessageW(WSZ("OEMSendPage : dwJobId = %u, bitmap surface = %d"), p ? static_cast<unsigned>(p->dwJobId) : 0u,
                pso && pso->iType == STYPE_BITMAP ? 1 : 0);
    return PassOn(p, &OemPDEV::m_pfnDrvSendPage, pso);
}

BOOL OEMStartBanding(SURFOBJ* pso, POINTL* pptl) {
    POEMPDEV p = StateOfSurface(pso);
    LogHook("OEMStartBanding", p, &OemPDEV::m_pfnDrvStartBanding);
    // A band starts with nothing pending, so a rectangle still pending at this point is discarded
    // rather than appended.
    if (p) p->rcPendingBlt = RECTL{};
    return PassOn(p, &OemPDEV::m_pfnDrvStartBanding, pso, pptl);
}

BOOL OEMNextBand(SURFOBJ* pso, POINTL* pptl) {
    POEMPDEV p = StateOfSurface(pso);
    LogHook("OEMNextBand", p, &OemPDEV::m_pfnDrvNextBand);
    if (p) {
        // A reference into the state, read for the log line and the append before the reset below
        // clears it.
        const RECTL& rc = p->rcPendingBlt;
        LogMessage("OEMNextBand : rcPendingBlt = (%d, %d, %d, %d)", static_cast<int>(rc.left), static_cast<int>(rc.top),
                   static_cast<int>(rc.right), static_cast<int>(rc.bottom));
        // The band's end flushes the pending rectangle. For example, a BitBlt to (10, 20, 110, 60)
        // followed by NextBand appends exactly that rectangle.
        if (!IsEmptyRect(rc)) AppendRect(p, rc);
        p->rcPendingBlt = RECTL{};
    }
    // The list is settled before Unidrv moves on to the next band.
    return PassOn(p, &OemPDEV::m_pfnDrvNextBand, pso, pptl);
}

ULONG OEMEscape(SURFOBJ* pso, ULONG iEsc, ULONG cjIn, PVOID pvIn, ULONG cjOut, PVOID pvOut) {
    POEMPDEV p = StateOfSurface(pso);
    LogHook("OEMEscape", p, &OemPDEV::m_pfnDrvEscape);
    // Only the escape code is logged, not its input or output buffers.
    LogMessageW(WSZ("OEMEscape : iEsc = %u"), static_cast<unsigned>(iEsc));
    return PassOn(p, &OemPDEV::m_pfnDrvEscape, pso, iEsc, cjIn, pvIn, cjOut, pvOut);
}

// ---- the table -----------------------------------------------------------------------------------------
// Through void (*)(), the generic function pointer type, as every DDI table entry is stored.
template <typename Fn>
PFN AsPfn(Fn pfn) {
    // A function pointer may be converted to another function pointer type with reinterpret_cast.
    // Calling it through a type other than its own is undefined, so each entry must be called with
    // the signature its index stands for.
    return reinterpret_cast<PFN>(reinterpret_cast<void (*)()>(pfn));
}

// Holds one entry per hooked function index, 29 in all, in a fixed order. A new hook needs an
// entry here; HookTableSize follows the array by itself.
DRVFN g_HookTable[] = {
    {INDEX_DrvAlphaBlend, AsPfn(&OEMAlphaBlend)},
    {INDEX_DrvBitBlt, AsPfn(&OEMBitBlt)},
    {INDEX_DrvCopyBits, AsPfn(&OEMCopyBits)},
    {INDEX_DrvDitherColor, AsPfn(&OEMDitherColor)},
    {INDEX_DrvFillPath, AsPfn(&OEMFillPath)},
    {INDEX_DrvFontManagement, AsPfn(&OEMFontManagement)},
    {INDEX_DrvGetGlyphMode, AsPfn(&OEMGetGlyphMode)},
    {INDEX_DrvGradientFill, AsPfn(&OEMGradientFill)},
    {INDEX_DrvLineTo, AsPfn(&OEMLineTo)},
    {INDEX_DrvPaint, AsPfn(&OEMPaint)},
    {INDEX_DrvPlgBlt, AsPfn(&OEMPlgBlt)},
    {INDEX_DrvQueryAdvanceWidths, AsPfn(&OEMQueryAdvanceWidths)},
    {INDEX_DrvQueryFont, AsPfn(&OEMQueryFont)},
    {INDEX_DrvQueryFontData, AsPfn(&OEMQueryFontData)},
    {INDEX_DrvQueryFontTree, AsPfn(&OEMQueryFontTree)},
    {INDEX_DrvRealizeBrush, AsPfn(&OEMRealizeBrush)},
    {INDEX_DrvStretchBlt, AsPfn(&OEMStretchBlt)},
    {INDEX_DrvStretchBltROP, AsPfn(&OEMStretchBltROP)},
    {INDEX_DrvStrokeAndFillPath, AsPfn(&OEMStrokeAndFillPath)},
    {INDEX_DrvStrokePath, AsPfn(&OEMStrokePath)},
    {INDEX_DrvTextOut, AsPfn(&OEMTextOut)},
    {INDEX_DrvTransparentBlt, AsPfn(&OEMTransparentBlt)},
    {INDEX_DrvStartDoc, AsPfn(&OEMStartDoc)},
    {INDEX_DrvEndDoc, AsPfn(&OEMEndDoc)},
    {INDEX_DrvStartPage, AsPfn(&OEMStartPage)},
    {INDEX_DrvSendPage, AsPfn(&OEMSendPage)},
    {INDEX_DrvStartBanding, AsPfn(&OEMStartBanding)},
    {INDEX_DrvNextBand, AsPfn(&OEMNextBand)},
    {INDEX_DrvEscape, AsPfn(&OEMEscape)},
};

}  // namespace

// Returns the array itself, not a copy. It has static storage and sits in an anonymous namespace,
// so only these two functions reach it from outside this file.
DRVFN* HookTable() { return g_HookTable; }
// The count is derived from the array: 29 entries at present.
ULONG HookTableSize() { return static_cast<ULONG>(sizeof g_HookTable / sizeof g_HookTable[0]); }
