// textrender.h - monochrome text drawing for hosts (the stand-in for Unidrv). Not for system code.
//
// The same engine as GDI's text calls (nk/wingdi.h): fontconfig chooses the face for the name
// (Arial -> Liberation Sans, Times New Roman -> Liberation Serif, Courier New -> Liberation Mono;
// an unknown name falls back to the default face), FreeType draws the glyphs without
// anti-aliasing. Weight 600 or more draws bold, italic slants, underline and strike-out add
// lines placed by the face's metrics.
//
//   nk::text::CTextRenderer font({u"Arial", 24, 700});
//   nk::text::TextSurface page{pBits, 576, 3000, 72, 1};          // 1 bit per pixel, top row first
//   font.Draw(u"TOTAL 12.50", page, x, yTop, 1);                    // set bits where the ink goes
//   int nRowBelow = yTop + font.Metrics().nHeight;
//
// (x, yTop) is the top-left corner of the text's cell; the baseline lies nAscent rows below yTop.
// Pixels outside the surface are dropped. Any number of renderers may draw at once on any
// threads (the engine serialises its own work).
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace nk::plat::gdi {
class CRealizedFont;
}

namespace nk::text {

struct FontSpec {
    std::u16string strFace;     // as an application names it; empty: the default sans-serif face
    int nPixelHeight = 0;       // character (em) height in pixels, 1..16384 (0: a 16-pixel cell)
    int nWeight = 400;          // 100 (thin) .. 900 (heavy); 600 and above is bold
    bool bItalic = false;
    bool bUnderline = false;
    bool bStrikeOut = false;
};

struct TextMetrics {
    int nAscent = 0;   // rows from the cell's top to the baseline
    int nDescent = 0;  // rows from the baseline to the cell's bottom
    int nHeight = 0;   // cell height: nAscent + nDescent
};

// A caller's pixel rows, top row first: 1 bit per pixel (leftmost pixel in the most significant
// bit) or 8 bits per pixel. nStride is the distance between rows in bytes.
struct TextSurface {
    uint8_t* pBits = nullptr;
    int nWidth = 0;
    int nHeight = 0;
    ptrdiff_t nStride = 0;
    int nBitsPerPixel = 1;
};

class CTextRenderer {
public:
    // Chooses the face; never fails while any font is installed (IsValid tells).
    explicit CTextRenderer(const FontSpec& spec);
    ~CTextRenderer();
    CTextRenderer(const CTextRenderer&) = default;
    CTextRenderer& operator=(const CTextRenderer&) = default;

    bool IsValid() const { return m_pFont != nullptr; }
    // The font file drawn with and its family name ("" when not valid).
    std::string FontFile() const;
    std::string FamilyName() const;
    TextMetrics Metrics() const;
    // Width = the sum of the characters' advances; a surrogate pair is one character.
    int MeasureWidth(std::u16string_view text) const;
    // Draws the text's ink with the value byInk (1 bit: its lowest bit; 8 bits: the byte);
    // the background is left as it is. False for a surface it cannot draw on (no bits, a depth
    // other than 1 or 8, a stride shorter than a row) or when not valid.
    bool Draw(std::u16string_view text, const TextSurface& surface, int x, int yTop, uint8_t byInk) const;

private:
    std::shared_ptr<const nk::plat::gdi::CRealizedFont> m_pFont;
};

}  // namespace nk::text
