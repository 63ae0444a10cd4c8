// textout.h - the routing of the DrvTextOut hook: which strings Unidrv draws itself and which
// the plug-in records (textrecord.h).
//
//   BOOL OEMTextOut(...) { return TextOutHook(pso, pstro, pfo, pco, prclExtra, prclOpaque,
//                                              pboFore, pboOpaque, pptlOrg, mix); }
//
// The device is the DEVOBJ in pso->dhpdev, its state in pdevOEM. In order:
//   1. no string or font object: FALSE, nothing recorded, Unidrv not called; otherwise the
//      string (its cGlyphs code units) goes to the UTF-16 diagnostic log;
//   2. the pending bit-block rectangle (rcPendingBlt) is dropped;
//   3. Unidrv's own DrvTextOut (m_pfnDrvTextOut) draws the string, and its result is answered,
//      in landscape mode (settings byte 42), for a host font while the page is not reduced,
//      and for a string without UTF-16 text;
//   4. otherwise the string is recorded (AddFontsInfoToBuf) and FALSE is answered: the host
//      draws nothing for it.
// Without a device state, or in step 3 without Unidrv's entry point, the answer is FALSE.
#pragma once

#include "nkplatform.h"

BOOL TextOutHook(SURFOBJ* pso, STROBJ* pstro, FONTOBJ* pfo, CLIPOBJ* pco, RECTL* prclExtra, RECTL* prclOpaque,
                 BRUSHOBJ* pboFore, BRUSHOBJ* pboOpaque, POINTL* pptlOrg, MIX mix);
