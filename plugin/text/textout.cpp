// textout.cpp - routing of the DrvTextOut hook. See textout.h.
#include "textout.h"

#include "debuglog.h"
#include "devstate.h"
#include "memblock.h"
#include "settings.h"
#include "textrecord.h"

namespace {

// Code units of a string written to the UTF-16 log; a log line holds no more anyway.
constexpr DWORD TEXTOUT_LOG_MAX_CHARS = 200;

// Writes the string's own cGlyphs code units (pwszOrg need not be terminated) to the UTF-16 log.
void LogStringW(const STROBJ* pstro) {
    if (!pstro->pwszOrg) {
        LogMessageW(WSZ("OEMTextOut : pwszOrg is NULL, cGlyphs = %u"), static_cast<unsigned>(pstro->cGlyphs));
        return;
    }
    WCHAR szText[TEXTOUT_LOG_MAX_CHARS + 1] = {};
    const DWORD cch = pstro->cGlyphs < TEXTOUT_LOG_MAX_CHARS ? pstro->cGlyphs : TEXTOUT_LOG_MAX_CHARS;
    for (DWORD i = 0; i < cch; ++i) szText[i] = pstro->pwszOrg[i];
    LogMessageW(WSZ("OEMTextOut : pwszOrg = %s, cGlyphs = %u"), szText, static_cast<unsigned>(pstro->cGlyphs));
}

}  // namespace

BOOL TextOutHook(SURFOBJ* pso, STROBJ* pstro, FONTOBJ* pfo, CLIPOBJ* pco, RECTL* prclExtra, RECTL* prclOpaque,
                 BRUSHOBJ* pboFore, BRUSHOBJ* pboOpaque, POINTL* pptlOrg, MIX mix) {
    CLogScope scope("OEMTextOut");
    if (!pstro || !pfo) {
        LogMessage("OEMTextOut : pstro or pfo is NULL.");
        return FALSE;
    }
    LogStringW(pstro);
    POEMPDEV pOemPDEV = DeviceState(DevObjOfSurface(pso));
    if (!pOemPDEV) {
        LogMessage("OEMTextOut : pOemPDEV is NULL.");
        return FALSE;
    }
    // A bit-block rectangle still pending belongs to no picture once text is drawn.
    pOemPDEV->rcPendingBlt = RECTL{0, 0, 0, 0};

    const FLOAT fReduceRate = GetReduceRate(pOemPDEV, REDUCE_PERCENT_MIN_TEXTOUT);
    const bool bLandscape = pOemPDEV->m_UIInfo.byteValue[SETTING_LANDSCAPE_CC270] != 0;
    const bool bHostFontUnreduced = fReduceRate >= 1.0f && !(pfo->flFontType & FO_TYPE_DEVICE);
    LogMessage("OEMTextOut : flFontType = %x, cGlyphs = %u, fReduceRate = %f, landscape = %d",
               static_cast<unsigned>(pfo->flFontType), static_cast<unsigned>(pstro->cGlyphs),
               static_cast<double>(fReduceRate), bLandscape ? 1 : 0);
    if (bLandscape || bHostFontUnreduced || !pstro->pwszOrg) {
        if (!pOemPDEV->m_pfnDrvTextOut) {
            LogMessage("OEMTextOut : m_pfnDrvTextOut is NULL.");
            return FALSE;
        }
        return pOemPDEV->m_pfnDrvTextOut(pso, pstro, pfo, pco, prclExtra, prclOpaque, pboFore, pboOpaque, pptlOrg, mix);
    }
    return AddFontsInfoToBuf(pso, pstro, pfo);
}
