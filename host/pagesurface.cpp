// The host's page surface.
#include "host/pagesurface.h"

#include <algorithm>

#include "nk/textrender.h"

namespace nk::host {

// Pixels are one byte each, stored row by row, and start at 255 (white). The width is widened to
// size_t before the multiply so that a large page cannot overflow int.
PageSurface::PageSurface(int width, int height)
    : m_width(width), m_height(height), m_pixels(static_cast<size_t>(width) * height, 255) {}

void PageSurface::Clear() { std::fill(m_pixels.begin(), m_pixels.end(), uint8_t{255}); }

// The rectangle is clipped to the surface. For x = -10 and width 5, x0 is 0 and x1 is -5, so
// std::max(x0, x1) makes each row's fill empty rather than reversed.
void PageSurface::FillRect(int x, int y, int width, int height, uint8_t gray) {
    int x0 = std::max(0, x), y0 = std::max(0, y);
    int x1 = std::min(m_width, x + width), y1 = std::min(m_height, y + height);
    for (int row = y0; row < y1; ++row)
        std::fill(Row(row) + x0, Row(row) + std::max(x0, x1), gray);
}

void PageSurface::DrawPicture(const uint8_t* pGray, int srcWidth, int srcHeight, LONG lSrcDelta,
                              const RECTL& rcDest) {
    const LONG destWidth = rcDest.right - rcDest.left, destHeight = rcDest.bottom - rcDest.top;
    if (!pGray || srcWidth <= 0 || srcHeight <= 0 || destWidth <= 0 || destHeight <= 0) return;
    // The destination offsets are clipped to the surface. For left = -3, destWidth = 10 and
    // m_width = 5, dx0 = 3 and dx1 = min(10, 8) = 8.
    const LONG dx0 = std::max<LONG>(0, -rcDest.left), dx1 = std::min<LONG>(destWidth, m_width - rcDest.left);
    const LONG dy0 = std::max<LONG>(0, -rcDest.top), dy1 = std::min<LONG>(destHeight, m_height - rcDest.top);
    for (LONG dy = dy0; dy < dy1; ++dy) {
        // The source row is the one PictureSample gives for destination row dy; lSrcDelta is the
        // byte step between source rows.
        const uint8_t* pSrcRow = pGray + static_cast<ptrdiff_t>(PictureSample(dy, srcHeight, destHeight)) * lSrcDelta;
        uint8_t* pRow = Row(rcDest.top + dy);
        for (LONG dx = dx0; dx < dx1; ++dx) pRow[rcDest.left + dx] = pSrcRow[PictureSample(dx, srcWidth, destWidth)];
    }
}

namespace {
nk::text::FontSpec SpecOf(const TextStyle& style) {
    return nk::text::FontSpec{NkFromUtf8(style.face), style.height, style.weight, style.italic, style.underline,
                              style.strikeOut};
}
}  // namespace

void PageSurface::DrawText(const std::u16string& text, const TextStyle& style, int x, int y) {
    // A renderer is built for each call and draws straight into m_pixels as an 8-bit surface whose
    // stride is the page width.
    nk::text::CTextRenderer renderer(SpecOf(style));
    nk::text::TextSurface surface{m_pixels.data(), m_width, m_height, m_width, 8};
    renderer.Draw(text, surface, x, y, 0);
}

int PageSurface::MeasureText(const std::u16string& text, const TextStyle& style) const {
    return nk::text::CTextRenderer(SpecOf(style)).MeasureWidth(text);
}

std::vector<BYTE> PageSurface::ExtractBand(int y, int rows, int bitsPerPixel, bool* pbBlank) const {
    // Each row is padded to a multiple of 4 bytes: a width of 10 gives (10 + 31) / 32 * 4 = 4
    // bytes at 1 bpp and 12 bytes at 8 bpp.
    size_t stride = ((static_cast<size_t>(m_width) * bitsPerPixel + 31) / 32) * 4;
    std::vector<BYTE> band(stride * rows, 0);
    bool bBlank = true;
    for (int r = 0; r < rows; ++r) {
        // Rows are not clipped, so y + rows must stay within the surface.
        const uint8_t* pSrc = Row(y + r);
        BYTE* pDst = band.data() + stride * r;
        for (int x = 0; x < m_width; ++x) {
            // A band is blank only if every pixel is exactly 255. A pixel of 200 makes the band
            // not blank, even though at 1 bpp it becomes a white bit.
            if (pSrc[x] != 255) bBlank = false;
            if (bitsPerPixel == 8) {
                pDst[x] = pSrc[x];
            } else if (pSrc[x] >= 128) {
                pDst[x / 8] = static_cast<BYTE>(pDst[x / 8] | (0x80 >> (x % 8)));  // 1 = white
            }
        }
        // With width 10 and a 4-byte stride, bits 10 to 31 of each row are set.
        if (bitsPerPixel == 1)  // padding bits are white as well
            for (size_t b = static_cast<size_t>(m_width); b < stride * 8; ++b)
                pDst[b / 8] = static_cast<BYTE>(pDst[b / 8] | (0x80 >> (b % 8)));
    }
    if (pbBlank) *pbBlank = bBlank;
    return band;
}

}  // namespace nk::host
