// The text engine: face choice by fontconfig, glyphs by FreeType in monochrome.
#include "gdi/fontengine.h"

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_SYNTHESIS_H
#include FT_TRUETYPE_TABLES_H
#include <fontconfig/fontconfig.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <mutex>
#include <vector>

namespace nk::plat::gdi {
namespace {

// MetricsFor clamps the em size to 1..kMaxEm pixels.
constexpr LONGLONG kMaxEm = 16384;           // larger requests are drawn at this size
constexpr LONGLONG kDefaultCellHeight = 16;  // lfHeight 0, as the system font's cell
// When m_choices reaches this count, it is emptied completely before the next insert.
constexpr size_t kMaxRememberedChoices = 256;
constexpr FT_Int32 kLoadFlags = FT_LOAD_DEFAULT | FT_LOAD_TARGET_MONO;
// Decode puts this in place of an unpaired surrogate.
constexpr char32_t kReplacementChar = 0xFFFD;

// Windows faces whose stand-in fontconfig does not name by itself on every configuration: the
// metric-compatible Liberation faces for the core faces (when the configuration lacks its
// metric aliases) and for the faces of the Windows interface, which are metric-close to Arial.
struct FaceAlias {
    const char* pszWindows;  // lower case
    const char* pszInstalled;
};
// Choose consults these only when fontconfig's match carries none of the requested family's names,
// and it takes an alias only if that alias's own match does.
constexpr FaceAlias kFaceAliases[] = {
    {"arial", "Liberation Sans"},
    {"times new roman", "Liberation Serif"},
    {"courier new", "Liberation Mono"},
    {"microsoft sans serif", "Liberation Sans"},
    {"ms sans serif", "Liberation Sans"},
    {"ms shell dlg", "Liberation Sans"},
    {"ms shell dlg 2", "Liberation Sans"},
    {"lucida console", "Liberation Mono"},
};

// Only A to Z change, so the bytes of non-ASCII UTF-8 characters pass through unchanged.
std::string AsciiLower(std::string s) {
    for (char& c : s)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return s;
}

// The language a Windows character set asks the face to cover, or NULL.
const char* LanguageOf(BYTE byCharSet) {
    // Four character sets name a language; every other one adds no FC_LANG to the pattern.
    switch (byCharSet) {
        case 128: return "ja";     // SHIFTJIS_CHARSET
        case 129: return "ko";     // HANGUL_CHARSET
        case 134: return "zh-cn";  // GB2312_CHARSET
        case 136: return "zh-tw";  // CHINESEBIG5_CHARSET
        default: return nullptr;
    }
}

// fontconfig's generic family for an empty face name.
const char* GenericFamilyOf(BYTE byPitchAndFamily) {
    // Fixed pitch takes priority over the family bits: 0x31 gives monospace, and 0x12 (variable
    // pitch, FF_ROMAN) gives serif. Unlisted families such as FF_SWISS fall back to sans-serif.
    if ((byPitchAndFamily & 0x03) == 1) return "monospace";  // FIXED_PITCH
    switch (byPitchAndFamily & 0xF0) {
        case 0x10: return "serif";      // FF_ROMAN
        case 0x30: return "monospace";  // FF_MODERN
        case 0x40: return "cursive";    // FF_SCRIPT
        default: return "sans-serif";
    }
}

// A face file and index from one fontconfig match, cached per request in m_choices.
struct FaceFile {
    std::string strFile;
    int nIndex = 0;
    bool bFamilyMatched = false;  // one of the match's family names is the one asked for
};

// What Realize asks fontconfig for; a weight of 0 has already become 400.
struct StyleRequest {
    LONG lWeight;
    bool bItalic;
    const char* pszLanguage;
};

// Code points of UTF-16 text with the advance overrides gathered per code point.
struct CodePoint {
    char32_t ch;
    LONGLONG llDx;
};
// pDx, when given, has one entry per UTF-16 unit, and a surrogate pair adds both entries. D83D
// DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600. A lone surrogate becomes U+FFFD and keeps
// its own entry.
std::vector<CodePoint> Decode(std::u16string_view text, const INT* pDx) {
    std::vector<CodePoint> out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        char32_t ch = text[i];
        LONGLONG llDx = pDx ? pDx[i] : 0;
        if (ch >= 0xD800 && ch <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) {
            ch = 0x10000 + ((ch - 0xD800) << 10) + (text[i + 1] - 0xDC00);
            if (pDx) llDx += pDx[i + 1];
            ++i;
        } else if (ch >= 0xD800 && ch <= 0xDFFF) {
            ch = kReplacementChar;
        }
        out.push_back({ch, llDx});
    }
    return out;
}

// One engine owns the FreeType library, the fontconfig configuration, the open faces and the
// cached choices, all guarded by m_mutex. Every realized font shares the FT_Face objects, so each
// user sets the pixel size and loads glyphs under that lock.
class CEngine {
public:
    // Built on first use; a function-local static is initialized exactly once, even with
    // concurrent callers.
    static CEngine& Instance() {
        static CEngine engine;
        return engine;
    }
    std::mutex& Mutex() { return m_mutex; }

    // Under the lock: the realized font for the request, or NULL.
    std::shared_ptr<const CRealizedFont> Realize(const FontRequest& request) {
        // Returns null when FreeType or fontconfig failed to start in the constructor.
        if (!m_library || !m_pConfig) return nullptr;
        std::string strFamily = NkToUtf8(request.strFace);
        // Trailing and leading blanks never belong to a face name.
        strFamily.erase(0, strFamily.find_first_not_of(' '));
        strFamily.erase(strFamily.find_last_not_of(' ') + 1);
        if (strFamily.empty()) strFamily = GenericFamilyOf(request.byPitchAndFamily);
        StyleRequest style{request.lWeight == 0 ? 400 : request.lWeight, request.bItalic,
                           LanguageOf(request.byCharSet)};

        FT_Face face = nullptr;
        FaceFile file;
        // If the chosen file can't be opened as a scalable face, the request is retried once as
        // sans-serif, and only a second failure yields null.
        if (Choose(strFamily, style, file)) face = OpenFace(file);
        if (!face) {
            strFamily = "sans-serif";
            if (Choose(strFamily, style, file)) face = OpenFace(file);
        }
        if (!face) return nullptr;

        CRealizedFont::Choice choice;
        choice.pFace = face;
        choice.strFile = file.strFile;
        choice.strFamily = face->family_name ? face->family_name : "";
        choice.bUnderline = request.bUnderline;
        choice.bStrikeOut = request.bStrikeOut;
        const TT_OS2* pOs2 = static_cast<const TT_OS2*>(FT_Get_Sfnt_Table(face, FT_SFNT_OS2));
        // A version of 0xFFFF marks the OS/2 table as unusable.
        bool bValidOs2 = pOs2 && pOs2->version != 0xFFFF;
        LONG lFaceWeight = bValidOs2 ? pOs2->usWeightClass : ((face->style_flags & FT_STYLE_FLAG_BOLD) ? 700 : 400);
        // Synthetic styles supply what the face lacks: a request of 700 on a face of weight 400 is
        // emboldened, and an italic request on an upright face is slanted.
        choice.bEmbolden = style.lWeight >= 600 && lFaceWeight < 600;
        choice.bOblique = request.bItalic && !(face->style_flags & FT_STYLE_FLAG_ITALIC);
        choice.metrics = MetricsFor(face, pOs2, bValidOs2, request.llHeight);
        return std::make_shared<CRealizedFont>(std::move(choice));
    }

    // Faces are closed before the library that created them.
    ~CEngine() {
        for (auto& entry : m_faces) FT_Done_Face(entry.second);
        if (m_library) FT_Done_FreeType(m_library);
        if (m_pConfig) FcConfigDestroy(m_pConfig);
    }

private:
    // A failed FreeType start leaves m_library null, and Realize then refuses every request.
    CEngine() {
        if (FT_Init_FreeType(&m_library) != 0) m_library = nullptr;
        m_pConfig = FcInitLoadConfigAndFonts();
    }

    // The face file fontconfig matches for the family, with the alias table as second choice.
    bool Choose(const std::string& strFamily, const StyleRequest& style, FaceFile& file) {
        // The key is the lower-case family, weight, slant and language joined by newlines; "Arial"
        // at 700 italic with no language gives "arial\n700\ni\n".
        std::string strKey = AsciiLower(strFamily) + '\n' + std::to_string(style.lWeight) + '\n' +
                             (style.bItalic ? "i" : "r") + '\n' + (style.pszLanguage ? style.pszLanguage : "");
        auto it = m_choices.find(strKey);
        if (it != m_choices.end()) {
            file = it->second;
            return true;
        }
        if (!MatchFamily(strFamily, style, file)) return false;
        // When fontconfig substituted another family, the first alias for this name whose own
        // match carries the alias family replaces the choice; otherwise the substitute stands.
        if (!file.bFamilyMatched) {
            std::string strLower = AsciiLower(strFamily);
            for (const FaceAlias& alias : kFaceAliases) {
                FaceFile aliasFile;
                if (strLower == alias.pszWindows && MatchFamily(alias.pszInstalled, style, aliasFile) &&
                    aliasFile.bFamilyMatched) {
                    file = aliasFile;
                    break;
                }
            }
        }
        if (m_choices.size() >= kMaxRememberedChoices) m_choices.clear();
        // Both direct and aliased results are cached, so later requests with the same key skip
        // fontconfig.
        m_choices.emplace(std::move(strKey), file);
        return true;
    }

    // Builds a pattern of family, weight (clamped to 1..1000, then converted from the OpenType
    // scale), slant, scalable only and an optional language. It applies the configuration's and
    // the default substitutions, then takes the best match. Both patterns are destroyed on every
    // path.
    bool MatchFamily(const std::string& strFamily, const StyleRequest& style, FaceFile& file) {
        FcPattern* pPattern = FcPatternCreate();
        if (!pPattern) return false;
        FcPatternAddString(pPattern, FC_FAMILY, reinterpret_cast<const FcChar8*>(strFamily.c_str()));
        FcPatternAddInteger(pPattern, FC_WEIGHT, FcWeightFromOpenType(std::clamp<LONG>(style.lWeight, 1, 1000)));
        FcPatternAddInteger(pPattern, FC_SLANT, style.bItalic ? FC_SLANT_ITALIC : FC_SLANT_ROMAN);
        FcPatternAddBool(pPattern, FC_SCALABLE, FcTrue);
        if (style.pszLanguage) FcPatternAddString(pPattern, FC_LANG, reinterpret_cast<const FcChar8*>(style.pszLanguage));
        bool bFound = false;
        if (FcConfigSubstitute(m_pConfig, pPattern, FcMatchPattern)) {
            FcDefaultSubstitute(pPattern);
            FcResult result = FcResultNoMatch;
            FcPattern* pMatch = FcFontMatch(m_pConfig, pPattern, &result);
            if (pMatch) {
                FcChar8* pszFile = nullptr;
                int nIndex = 0;
                if (FcPatternGetString(pMatch, FC_FILE, 0, &pszFile) == FcResultMatch && pszFile) {
                    file.strFile = reinterpret_cast<const char*>(pszFile);
                    file.nIndex = FcPatternGetInteger(pMatch, FC_INDEX, 0, &nIndex) == FcResultMatch ? nIndex : 0;
                    file.bFamilyMatched = false;
                    std::string strLower = AsciiLower(strFamily);
                    FcChar8* pszName = nullptr;
                    // bFamilyMatched is set when any family name on the match equals the request,
                    // ignoring ASCII case.
                    for (int i = 0; FcPatternGetString(pMatch, FC_FAMILY, i, &pszName) == FcResultMatch; ++i)
                        if (AsciiLower(reinterpret_cast<const char*>(pszName)) == strLower) file.bFamilyMatched = true;
                    bFound = true;
                }
                FcPatternDestroy(pMatch);
            }
        }
        FcPatternDestroy(pPattern);
        return bFound;
    }

    // An opened scalable face (kept open), or NULL.
    FT_Face OpenFace(const FaceFile& file) {
        // Faces are cached by file and index and stay open until the engine is destroyed. A face
        // with units_per_EM 0 is refused because MetricsFor divides by it.
        auto key = std::make_pair(file.strFile, file.nIndex);
        auto it = m_faces.find(key);
        if (it != m_faces.end()) return it->second;
        FT_Face face = nullptr;
        if (FT_New_Face(m_library, file.strFile.c_str(), file.nIndex, &face) != 0) return nullptr;
        if (!FT_IS_SCALABLE(face) || face->units_per_EM == 0) {
            FT_Done_Face(face);
            return nullptr;
        }
        m_faces.emplace(key, face);
        return face;
    }

    // An llHeight above 0 is a cell height, below 0 an em height, and 0 means the default cell of
    // 16.
    static FontMetrics MetricsFor(FT_Face face, const TT_OS2* pOs2, bool bValidOs2, LONGLONG llHeight) {
        // The cell of a Windows font is its usWinAscent + usWinDescent.
        double dUnits = face->units_per_EM;
        double dAscent = face->ascender, dDescent = -face->descender;
        if (bValidOs2 && pOs2->usWinAscent + pOs2->usWinDescent > 0) {
            dAscent = pOs2->usWinAscent;
            dDescent = pOs2->usWinDescent;
        }
        // Without a usable ascent and descent, the em is split 80 to 20.
        if (dAscent + dDescent <= 0) {
            dAscent = dUnits * 0.8;
            dDescent = dUnits * 0.2;
        }
        LONGLONG llCell = llHeight > 0 ? llHeight : (llHeight == 0 ? kDefaultCellHeight : 0);
        // For example, 2048 units with win ascent 1854 and descent 434 at cell 16 give em round(16
        // * 2048 / 2288) = 14 and ascent round(12.67) = 13; the descent is then set to 16 - 13 =
        // 3.
        LONGLONG llEm = llHeight < 0 ? -llHeight : std::llround(static_cast<double>(llCell) * dUnits / (dAscent + dDescent));
        LONGLONG llClamped = std::clamp<LONGLONG>(llEm, 1, kMaxEm);
        double dScale = static_cast<double>(llClamped) / dUnits;

        FontMetrics m;
        m.lEm = static_cast<LONG>(llClamped);
        m.lAscent = static_cast<LONG>(std::lround(dAscent * dScale));
        m.lDescent = static_cast<LONG>(std::lround(dDescent * dScale));
        // A cell height asked for is the cell height given.
        if (llCell > 0 && llClamped == llEm) m.lDescent = static_cast<LONG>(std::max<LONGLONG>(0, llCell - m.lAscent));

        // Underline: the face's position is the centre of the stroke, below the baseline.
        double dUlPos = face->underline_position, dUlThick = face->underline_thickness;
        // When the face has no underline, a stroke of em/20 centred em/10 below the baseline is
        // used.
        if (dUlThick <= 0) {
            dUlThick = dUnits / 20;
            dUlPos = -dUnits / 10;
        }
        m.lUnderlineThickness = static_cast<LONG>(std::max<long>(1, std::lround(dUlThick * dScale)));
        LONG lCentre = static_cast<LONG>(std::lround(-dUlPos * dScale));
        // lUnderlineTop counts down from the baseline. A stroke that would pass the descent but
        // fits inside it is raised to end on it: descent 3, thickness 1 and centre 4 give top 2.
        m.lUnderlineTop = std::max<LONG>(0, lCentre - m.lUnderlineThickness / 2);
        if (m.lUnderlineTop + m.lUnderlineThickness > m.lDescent && m.lDescent >= m.lUnderlineThickness)
            m.lUnderlineTop = m.lDescent - m.lUnderlineThickness;

        // Strike-out: OS/2 gives the top of the stroke above the baseline.
        if (bValidOs2 && pOs2->yStrikeoutSize > 0) {
            m.lStrikeoutThickness = static_cast<LONG>(std::max<long>(1, std::lround(pOs2->yStrikeoutSize * dScale)));
            // Negated because the stroke sits above the baseline, so its top offset is negative.
            m.lStrikeoutTop = -static_cast<LONG>(std::lround(pOs2->yStrikeoutPosition * dScale));
        } else {
            m.lStrikeoutThickness = m.lUnderlineThickness;
            // Without OS/2 strike-out data, the underline's thickness is used, with the top 0.3 em
            // above the baseline.
            m.lStrikeoutTop = -static_cast<LONG>(std::lround(dUnits * 0.3 * dScale));
        }
        return m;
    }

    std::mutex m_mutex;
    FT_Library m_library = nullptr;
    FcConfig* m_pConfig = nullptr;
    std::map<std::pair<std::string, int>, FT_Face> m_faces;
    std::map<std::string, FaceFile> m_choices;
};

// Loads the glyph of ch into the face's slot, with the synthetic styles; answers its advance
// in whole pixels. A character the face lacks, or a glyph that fails to load, takes the
// missing-glyph box; if even that fails, nothing is drawn and the advance is 0.
bool LoadGlyph(FT_Face face, char32_t ch, bool bEmbolden, bool bOblique, LONGLONG& llAdvance) {
    // Glyph index 0 is the missing-glyph box, and a failed load of a real glyph retries with it.
    // The 26.6 advance is rounded: 800 (12.5 px) gives (800 + 32) >> 6 = 13.
    FT_UInt nGlyph = FT_Get_Char_Index(face, ch);
    if (FT_Load_Glyph(face, nGlyph, kLoadFlags) != 0 && (nGlyph == 0 || FT_Load_Glyph(face, 0, kLoadFlags) != 0)) {
        llAdvance = 0;
        return false;
    }
    FT_GlyphSlot slot = face->glyph;
    // Slanting applies only to outlines, and emboldening follows it.
    if (bOblique && slot->format == FT_GLYPH_FORMAT_OUTLINE) FT_GlyphSlot_Oblique(slot);
    if (bEmbolden) FT_GlyphSlot_Embolden(slot);
    llAdvance = (slot->advance.x + 32) >> 6;
    return true;
}

// Turns each glyph row into runs of ink clipped to rc and passes them to sink as (y, x0, x1), with
// x1 excluded. A negative pitch means the buffer stores rows bottom first. Grey bitmaps count
// values of 128 and above as ink, and other pixel modes draw nothing.
void EmitGlyph(const FT_Bitmap& bitmap, LONGLONG llLeft, LONGLONG llTop, const ClipRect& rc, const InkSpanSink& sink) {
    auto bInk = [&bitmap](const unsigned char* pRow, unsigned int c) {
        if (bitmap.pixel_mode == FT_PIXEL_MODE_MONO) return (pRow[c >> 3] & (0x80 >> (c & 7))) != 0;
        return pRow[c] >= 128;  // embedded grey bitmaps
    };
    if (bitmap.pixel_mode != FT_PIXEL_MODE_MONO && bitmap.pixel_mode != FT_PIXEL_MODE_GRAY) return;
    for (unsigned int r = 0; r < bitmap.rows; ++r) {
        LONGLONG y = llTop + r;
        if (y < rc.top || y >= rc.bottom) continue;
        const unsigned char* pRow = bitmap.pitch >= 0
                                        ? bitmap.buffer + static_cast<size_t>(r) * bitmap.pitch
                                        : bitmap.buffer + static_cast<size_t>(bitmap.rows - 1 - r) * -bitmap.pitch;
        unsigned int c = 0;
        while (c < bitmap.width) {
            while (c < bitmap.width && !bInk(pRow, c)) ++c;
            unsigned int cStart = c;
            while (c < bitmap.width && bInk(pRow, c)) ++c;
            // No ink was found before the end of the row.
            if (c == cStart) break;
            LONGLONG x0 = std::max(llLeft + cStart, rc.left), x1 = std::min(llLeft + c, rc.right);
            if (x0 < x1) sink(static_cast<LONG>(y), static_cast<LONG>(x0), static_cast<LONG>(x1));
        }
    }
}

// A filled bar, half-open in x and y, clipped to rc.
void EmitBar(LONGLONG x0, LONGLONG x1, LONGLONG y0, LONGLONG y1, const ClipRect& rc, const InkSpanSink& sink) {
    x0 = std::max(x0, rc.left);
    x1 = std::min(x1, rc.right);
    if (x0 >= x1) return;
    for (LONGLONG y = std::max(y0, rc.top); y < std::min(y1, rc.bottom); ++y)
        sink(static_cast<LONG>(y), static_cast<LONG>(x0), static_cast<LONG>(x1));
}

}  // namespace

std::shared_ptr<const CRealizedFont> CRealizedFont::Realize(const FontRequest& request) {
    CEngine& engine = CEngine::Instance();
    std::lock_guard lock(engine.Mutex());
    return engine.Realize(request);
}

LONGLONG CRealizedFont::MeasureWidth(std::u16string_view text, const INT* pDx) const {
    std::vector<CodePoint> points = Decode(text, pDx);
    // With overrides, the width is their sum and no glyph is loaded, so the lock is not taken.
    if (pDx) {
        LONGLONG llWidth = 0;
        for (const CodePoint& p : points) llWidth += p.llDx;
        return llWidth;
    }
    std::lock_guard lock(CEngine::Instance().Mutex());
    FT_Face face = m_choice.pFace;
    // The shared face's size is set on each call because other fonts using the same face may have
    // changed it; a failure answers 0.
    if (FT_Set_Pixel_Sizes(face, 0, static_cast<FT_UInt>(m_choice.metrics.lEm)) != 0) return 0;
    LONGLONG llWidth = 0;
    for (const CodePoint& p : points) {
        LONGLONG llAdvance = 0;
        LoadGlyph(face, p.ch, m_choice.bEmbolden, m_choice.bOblique, llAdvance);
        llWidth += llAdvance;
    }
    return llWidth;
}

void CRealizedFont::Rasterize(std::u16string_view text, LONGLONG x, LONGLONG yTop, const INT* pDx,
                              const ClipRect& rcClip, const InkSpanSink& sink) const {
    const FontMetrics& m = m_choice.metrics;
    LONGLONG llMargin = 2LL * m.lEm;  // glyphs reach at most this far beyond their cell
    if (rcClip.left >= rcClip.right || rcClip.top >= rcClip.bottom) return;
    // Text whose cell, widened by the margin, lies wholly above or below the clip draws nothing.
    if (yTop + CellHeight() + llMargin <= rcClip.top || yTop - llMargin >= rcClip.bottom) return;
    // Measured before the lock is taken, because MeasureWidth may lock the same std::mutex itself.
    LONGLONG llWidth = (m_choice.bUnderline || m_choice.bStrikeOut) ? MeasureWidth(text, pDx) : 0;
    std::vector<CodePoint> points = Decode(text, pDx);

    std::lock_guard lock(CEngine::Instance().Mutex());
    FT_Face face = m_choice.pFace;
    if (FT_Set_Pixel_Sizes(face, 0, static_cast<FT_UInt>(m.lEm)) != 0) return;
    LONGLONG llBaseline = yTop + m.lAscent;
    LONGLONG llPen = x;
    for (const CodePoint& p : points) {
        bool bNear = llPen + llMargin > rcClip.left && llPen - llMargin < rcClip.right;
        // With overrides, an off-screen glyph needs no load, since its advance comes from pDx.
        if (pDx && !bNear) {
            llPen += p.llDx;
            continue;
        }
        // Without overrides the pen only moves right: nothing further can show.
        if (!pDx && llPen - llMargin >= rcClip.right) break;
        LONGLONG llAdvance = 0;
        // Without overrides, every glyph up to the clip's right edge is loaded for its advance,
        // but only the near ones are drawn.
        if (LoadGlyph(face, p.ch, m_choice.bEmbolden, m_choice.bOblique, llAdvance) && bNear) {
            FT_GlyphSlot slot = face->glyph;
            // Embedded bitmap glyphs are drawn as loaded, while outlines are first rendered in
            // monochrome; a render failure skips the glyph.
            if (slot->format == FT_GLYPH_FORMAT_BITMAP || FT_Render_Glyph(slot, FT_RENDER_MODE_MONO) == 0)
                EmitGlyph(slot->bitmap, llPen + slot->bitmap_left, llBaseline - slot->bitmap_top, rcClip, sink);
        }
        llPen += pDx ? p.llDx : llAdvance;
    }
    // Underline and strike-out span the whole measured width from the starting x, including glyphs
    // that were culled.
    if (m_choice.bUnderline)
        EmitBar(x, x + llWidth, llBaseline + m.lUnderlineTop, llBaseline + m.lUnderlineTop + m.lUnderlineThickness,
                rcClip, sink);
    if (m_choice.bStrikeOut)
        EmitBar(x, x + llWidth, llBaseline + m.lStrikeoutTop, llBaseline + m.lStrikeoutTop + m.lStrikeoutThickness,
                rcClip, sink);
}

}  // namespace nk::plat::gdi
