// ddi_host.h - engine objects that a host (the stand-in for Unidrv and GDI) builds and hands to
// the plug-in. Not for system code.
//
// A FontObject starts with the public FONTOBJ record, so a FONTOBJ* handed to the plug-in can be
// answered by FONTOBJ_pifi (the font's metrics) and FONTOBJ_pxoGetXform (its notional-to-device
// transform), as the graphics engine answers them.
#pragma once

#include "nkplatform.h"

namespace nk::ddi {

struct FontObject {
    FONTOBJ fo{};
    XFORMOBJ xo{};
    uint32_t dwMagic = kMagic;
    IFIMETRICS* pifi = nullptr;
    XFORML xform{1.0f, 0.0f, 0.0f, 1.0f, 0.0f, 0.0f};
    static constexpr uint32_t kMagic = 0x4E4B464F;  // "NKFO"
};

}  // namespace nk::ddi
