// Graphics-engine calls of the simulated platform: palettes and the font object queries.
#include <algorithm>
#include <cstddef>
#include <cstring>
#include <vector>

#include "base/handles.h"
#include "nk/ddi_host.h"

namespace {

// The object behind an HPALETTE. Only PAL_INDEXED palettes keep entries; other modes keep just the
// mode and report zero colours.
struct Palette : nk::plat::HandleObject {
    ULONG iMode = 0;
    std::vector<ULONG> entries;
};

}  // namespace

// An indexed palette needs from 1 to 65536 colours from pulColors, which are copied in. Other
// modes ignore cColors and pulColors. The three FLONG parameters are ignored.
HPALETTE EngCreatePalette(ULONG iMode, ULONG cColors, ULONG* pulColors, FLONG, FLONG, FLONG) {
    auto pPalette = std::make_unique<Palette>();
    pPalette->iMode = iMode;
    if (iMode == PAL_INDEXED) {
        if (!pulColors || cColors == 0 || cColors > 65536) return nullptr;
        pPalette->entries.assign(pulColors, pulColors + cColors);
    }
    return reinterpret_cast<HPALETTE>(nk::plat::RegisterHandle(std::move(pPalette)));
}

BOOL EngDeletePalette(HPALETTE hpal) {
    // Only handles that refer to a Palette are closed.
    if (!nk::plat::LookupHandleAs<Palette>(hpal)) return FALSE;
    return CloseHandle(hpal);
}

ULONG EngQueryPalette(HPALETTE hPal, ULONG* piMode, ULONG cColors, ULONG* pulColors) {
    auto* pPalette = nk::plat::LookupHandleAs<Palette>(hPal);
    if (!pPalette) return 0;
    if (piMode) *piMode = pPalette->iMode;
    // With no output buffer the call returns the number of colours held, for example 0 for a
    // non-indexed palette.
    if (!pulColors) return static_cast<ULONG>(pPalette->entries.size());
    // Copies min(cColors, held), so a request of 300 from a 256-colour palette returns 256.
    ULONG n = cColors < pPalette->entries.size() ? cColors : static_cast<ULONG>(pPalette->entries.size());
    if (n) std::memcpy(pulColors, pPalette->entries.data(), n * sizeof(ULONG));
    return n;
}

UINT GetPaletteEntries(HPALETTE hpal, UINT iStart, UINT cEntries, LPPALETTEENTRY pPalEntries) {
    auto* pPalette = nk::plat::LookupHandleAs<Palette>(hpal);
    if (!pPalette) {
        SetLastError(ERROR_INVALID_HANDLE);
        return 0;
    }
    const size_t cHeld = pPalette->entries.size();
    if (!pPalEntries) return static_cast<UINT>(cHeld);
    // A start at or past the end returns 0 without setting an error.
    if (iStart >= cHeld) return 0;
    const UINT n = static_cast<UINT>(std::min<size_t>(cEntries, cHeld - iStart));
    for (UINT i = 0; i < n; ++i) {
        const ULONG ul = pPalette->entries[iStart + i];
        // Bytes are split low byte first into red, green, blue and flags. 0x00FF8040 gives red
        // 0x40, green 0x80, blue 0xFF and flags 0.
        pPalEntries[i] = PALETTEENTRY{static_cast<BYTE>(ul), static_cast<BYTE>(ul >> 8), static_cast<BYTE>(ul >> 16),
                                      static_cast<BYTE>(ul >> 24)};
    }
    return n;
}

namespace {
// Accepts a FONTOBJ pointer only if it is an nk::ddi::FontObject carrying the magic value. Null or
// foreign pointers give nullptr.
nk::ddi::FontObject* AsFontObject(FONTOBJ* pfo) {
    auto* p = reinterpret_cast<nk::ddi::FontObject*>(pfo);
    return p && p->dwMagic == nk::ddi::FontObject::kMagic ? p : nullptr;
}
// Steps back from the xo member to the FontObject that contains it, then checks the magic value.
nk::ddi::FontObject* FromXformObject(XFORMOBJ* pxo) {
    if (!pxo) return nullptr;
    auto* p = reinterpret_cast<nk::ddi::FontObject*>(reinterpret_cast<BYTE*>(pxo) - offsetof(nk::ddi::FontObject, xo));
    return p->dwMagic == nk::ddi::FontObject::kMagic ? p : nullptr;
}
}  // namespace

IFIMETRICS* FONTOBJ_pifi(FONTOBJ* pfo) {
    nk::ddi::FontObject* p = AsFontObject(pfo);
    return p ? p->pifi : nullptr;
}

XFORMOBJ* FONTOBJ_pxoGetXform(FONTOBJ* pfo) {
    nk::ddi::FontObject* p = AsFontObject(pfo);
    return p ? &p->xo : nullptr;
}

ULONG XFORMOBJ_iGetXform(XFORMOBJ* pxo, XFORML* pxform) {
    nk::ddi::FontObject* p = FromXformObject(pxo);
    // An unrecognised XFORMOBJ returns 0xFFFFFFFF and leaves pxform untouched.
    if (!p) return 0xFFFFFFFF;
    if (pxform) *pxform = p->xform;
    const XFORML& x = p->xform;
    // The cases are tested in order. Any off-diagonal term gives GX_GENERAL; otherwise a diagonal
    // other than 1 gives GX_SCALE; otherwise a translation gives GX_OFFSET. For example, eM11=2
    // with eDx=5 gives GX_SCALE.
    if (x.eM12 != 0 || x.eM21 != 0) return GX_GENERAL;
    if (x.eM11 != 1 || x.eM22 != 1) return GX_SCALE;
    if (x.eDx != 0 || x.eDy != 0) return GX_OFFSET;
    return GX_IDENTITY;
}
