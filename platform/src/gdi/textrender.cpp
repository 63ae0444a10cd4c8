// The hosts' text renderer: the GDI text engine drawing into caller-owned pixel rows.
#include "nk/textrender.h"

#include <algorithm>
#include <cstring>

#include "gdi/fontengine.h"

namespace nk::text {

using nk::plat::gdi::ClipRect;
using nk::plat::gdi::CRealizedFont;
using nk::plat::gdi::FontRequest;

CTextRenderer::CTextRenderer(const FontSpec& spec) {
    FontRequest request;
    request.strFace = spec.strFace;
    // A positive pixel height becomes an em height in lfHeight terms, so 12 gives -12. Zero or
    // less asks for the default size.
    request.llHeight = spec.nPixelHeight > 0 ? -static_cast<LONGLONG>(spec.nPixelHeight) : 0;
    request.lWeight = spec.nWeight;
    request.bItalic = spec.bItalic;
    request.bUnderline = spec.bUnderline;
    request.bStrikeOut = spec.bStrikeOut;
    // m_pFont stays NULL when no font loads. The methods below then answer empty values, and Draw
    // answers false.
    m_pFont = CRealizedFont::Realize(request);
}

CTextRenderer::~CTextRenderer() = default;

std::string CTextRenderer::FontFile() const { return m_pFont ? m_pFont->FilePath() : std::string(); }
std::string CTextRenderer::FamilyName() const { return m_pFont ? m_pFont->FamilyName() : std::string(); }

TextMetrics CTextRenderer::Metrics() const {
    TextMetrics m;
    if (m_pFont) {
        m.nAscent = m_pFont->Metrics().lAscent;
        m.nDescent = m_pFont->Metrics().lDescent;
        m.nHeight = m.nAscent + m.nDescent;
    }
    return m;
}

int CTextRenderer::MeasureWidth(std::u16string_view text) const {
    if (!m_pFont) return 0;
    // Saturates at INT32_MAX instead of wrapping.
    return static_cast<int>(std::min<LONGLONG>(m_pFont->MeasureWidth(text, nullptr), INT32_MAX));
}

bool CTextRenderer::Draw(std::u16string_view text, const TextSurface& surface, int x, int yTop, uint8_t byInk) const {
    // Only 1- and 8-bit surfaces are drawn on. Every check fails before anything is written.
    if (!m_pFont || !surface.pBits || surface.nWidth <= 0 || surface.nHeight <= 0 ||
        (surface.nBitsPerPixel != 1 && surface.nBitsPerPixel != 8))
        return false;
    // A 1-bit row takes the width in bits rounded up to whole bytes, so width 10 needs 2. The
    // stride must hold at least that.
    ptrdiff_t nRowBytes = surface.nBitsPerPixel == 1 ? (ptrdiff_t{surface.nWidth} + 7) / 8 : surface.nWidth;
    if (surface.nStride < nRowBytes) return false;

    // The clip is the whole surface, so every span the sink receives lies inside the rows and
    // columns the pointer arithmetic below indexes.
    ClipRect rcClip{0, 0, surface.nWidth, surface.nHeight};
    m_pFont->Rasterize(text, x, yTop, nullptr, rcClip, [&surface, byInk](LONG y, LONG x0, LONG x1) {
        uint8_t* pRow = surface.pBits + y * surface.nStride;
        if (surface.nBitsPerPixel == 8) {
            std::memset(pRow + x0, byInk, static_cast<size_t>(x1 - x0));
            return;
        }
        for (LONG xPixel = x0; xPixel < x1; ++xPixel) {
            // Pixels are packed most significant bit first: pixel 10 is in byte 1 with mask 0x80
            // >> 2 = 0x20.
            uint8_t byMask = static_cast<uint8_t>(0x80u >> (xPixel & 7));
            // On 1-bit surfaces only the low bit of byInk counts: an odd byInk sets the bit and an
            // even one clears it.
            pRow[xPixel >> 3] = static_cast<uint8_t>((byInk & 1) ? (pRow[xPixel >> 3] | byMask)
                                                                : (pRow[xPixel >> 3] & ~byMask));
        }
    });
    return true;
}

}  // namespace nk::text
