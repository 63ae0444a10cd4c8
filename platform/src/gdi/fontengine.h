// fontengine.h - the FreeType/fontconfig text engine behind GDI's fonts and nk/textrender.h
// (internal to platform/src/gdi).
//
// A CRealizedFont is a face file chosen by fontconfig for a font request, at one pixel size,
// with its cell metrics and the synthetic bold or slant the request needs. It measures strings
// and turns them into runs of ink pixels (monochrome rendering, FT_RENDER_MODE_MONO); the caller
// writes the runs into whatever surface it draws on. The engine owns the FreeType library,
// the fontconfig configuration and the opened faces; one mutex serialises all use of them, so
// any thread may measure and draw.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>

#include "nkplatform.h"

struct FT_FaceRec_;

namespace nk::plat::gdi {

struct FontRequest {
    std::u16string strFace;  // empty: the generic family of byPitchAndFamily
    LONGLONG llHeight = 0;   // as lfHeight: < 0 em height in pixels, > 0 cell height, 0 default
    LONG lWeight = 0;        // FW_*; 0 is FW_NORMAL
    bool bItalic = false;
    bool bUnderline = false;
    bool bStrikeOut = false;
    BYTE byCharSet = 1;        // DEFAULT_CHARSET
    BYTE byPitchAndFamily = 0;
};

// Pixel metrics; line positions count rows down from the baseline (negative: above it).
struct FontMetrics {
    LONG lEm = 0;
    LONG lAscent = 0;
    LONG lDescent = 0;
    LONG lUnderlineTop = 0;
    LONG lUnderlineThickness = 1;
    LONG lStrikeoutTop = 0;
    LONG lStrikeoutThickness = 1;
};

// One run of ink: row y, columns [x0, x1).
using InkSpanSink = std::function<void(LONG y, LONG x0, LONG x1)>;

struct ClipRect {
    LONGLONG left, top, right, bottom;
};

class CRealizedFont {
public:
    // Chooses and opens the face; NULL only when no font file can be loaded at all.
    static std::shared_ptr<const CRealizedFont> Realize(const FontRequest& request);

    const std::string& FilePath() const { return m_choice.strFile; }
    const std::string& FamilyName() const { return m_choice.strFamily; }
    const FontMetrics& Metrics() const { return m_choice.metrics; }
    LONG CellHeight() const { return m_choice.metrics.lAscent + m_choice.metrics.lDescent; }

    // Sum of the advances (pDx: one advance per UTF-16 unit, overriding the font's).
    LONGLONG MeasureWidth(std::u16string_view text, const INT* pDx) const;
    // Emits the ink runs of the text whose cell's top-left corner is (x, yTop), underline and
    // strike-out included, clipped to rcClip. The sink runs under the engine's lock: it must not
    // call back into the engine.
    void Rasterize(std::u16string_view text, LONGLONG x, LONGLONG yTop, const INT* pDx, const ClipRect& rcClip,
                   const InkSpanSink& sink) const;

    // What Realize settled; public so that the engine can build one.
    struct Choice {
        FT_FaceRec_* pFace = nullptr;  // owned by the engine, open for the life of the process
        std::string strFile;
        std::string strFamily;
        FontMetrics metrics;
        bool bEmbolden = false;  // bold asked for, the face is not bold
        bool bOblique = false;   // italic asked for, the face is upright
        bool bUnderline = false;
        bool bStrikeOut = false;
    };
    explicit CRealizedFont(Choice choice) : m_choice(std::move(choice)) {}

private:
    Choice m_choice;
};

}  // namespace nk::plat::gdi
