// Character cells drawn with FreeType from faces that fontconfig finds.
#include "render/glyphs.h"

#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include FT_FREETYPE_H

#include <cmath>

namespace nk::printer {

// Holds one opened FreeType face and closes it on destruction, but only when loading left a face
// there, so the face stays open exactly as long as the Glyphs map entry that owns this object.
struct Glyphs::Face {
    FT_Face face = nullptr;
    ~Face()
    {
        if (face) FT_Done_Face(face);
    }
};

namespace {

// One font configuration for the process, loaded on first use and released at exit.
FcConfig* FontConfig()
{
    // The function-local static builds the configuration on the first call and frees it at program
    // exit. A failed load leaves pConfig null, which MatchFont reports as no match.
    struct Owner {
        FcConfig* pConfig = FcInitLoadConfigAndFonts();
        ~Owner()
        {
            if (pConfig) FcConfigDestroy(pConfig);
        }
    };
    static Owner owner;
    return owner.pConfig;
}

// A fontconfig match for the pattern (which it takes over); the file and face index, or false.
bool MatchFont(FcPattern* pattern, std::string* pFile, int* pIndex)
{
    FcConfig* config = FontConfig();
    if (!config) {
        FcPatternDestroy(pattern);
        return false;
    }
    // The configuration's substitutions and the defaults fill in the pattern's unset properties,
    // and FcFontMatch expects both to have been applied first.
    FcConfigSubstitute(config, pattern, FcMatchPattern);
    FcDefaultSubstitute(pattern);
    FcResult result = FcResultNoMatch;
    FcPattern* match = FcFontMatch(config, pattern, &result);
    bool bFound = false;
    if (match) {
        FcChar8* file = nullptr;
        int index = 0;
        // Only a match that names a file counts; when the match carries no face index, index stays
        // 0.
        if (FcPatternGetString(match, FC_FILE, 0, &file) == FcResultMatch) {
            FcPatternGetInteger(match, FC_INDEX, 0, &index);
            *pFile = reinterpret_cast<const char*>(file);
            *pIndex = index;
            bFound = true;
        }
        FcPatternDestroy(match);
    }
    // The pattern is destroyed on every path, so callers hand it over and must not free it
    // themselves.
    FcPatternDestroy(pattern);
    return bFound;
}

void DrawMissing(Canvas& canvas, int x, int y, int width, int height)
{
    canvas.OutlineRect(x + 1, y + 1, std::max(width - 2, 1), std::max(height - 2, 1), 0);
}

}  // namespace

// If FreeType fails to start, m_library stays null, FaceFor then returns null for every character,
// and every cell draws the missing box. If no monospace face matches, m_pMono stays null and every
// character goes through the per-character fallback search.
Glyphs::Glyphs()
{
    FT_Library library = nullptr;
    if (FT_Init_FreeType(&library) != 0) return;
    m_library = library;
    std::string file;
    int index = 0;
    FcPattern* pattern = FcNameParse(reinterpret_cast<const FcChar8*>("monospace"));
    if (pattern && MatchFont(pattern, &file, &index)) m_pMono = LoadFace(file, index);
}

Glyphs::~Glyphs()
{
    // The faces are closed first, then the library that opened them.
    m_faces.clear();
    if (m_library) FT_Done_FreeType(static_cast<FT_Library>(m_library));
}

// Faces are keyed by file plus "#index", so one face reached both as the monospace face and
// through a fallback search is opened once.
Glyphs::Face* Glyphs::LoadFace(const std::string& file, int index)
{
    const std::string key = file + "#" + std::to_string(index);
    auto it = m_faces.find(key);
    if (it != m_faces.end()) return it->second.get();
    auto face = std::make_unique<Face>();
    if (FT_New_Face(static_cast<FT_Library>(m_library), file.c_str(), index, &face->face) != 0) face->face = nullptr;
    Face* p = face->face ? face.get() : nullptr;
    m_faces[key] = std::move(face);
    return p;
}

// The monospace face wins whenever it has a glyph for cp. Otherwise the result of a charset-only
// fontconfig search is remembered per code point in m_fallback, a null result included, so each
// character is searched for at most once.
Glyphs::Face* Glyphs::FaceFor(char32_t cp)
{
    if (!m_library) return nullptr;
    if (m_pMono && FT_Get_Char_Index(m_pMono->face, cp) != 0) return m_pMono;
    auto it = m_fallback.find(cp);
    if (it != m_fallback.end()) return it->second;
    Face* pFace = nullptr;
    FcPattern* pattern = FcPatternCreate();
    FcCharSet* charset = FcCharSetCreate();
    if (pattern && charset) {
        FcCharSetAddChar(charset, cp);
        FcPatternAddCharSet(pattern, FC_CHARSET, charset);
        std::string file;
        int index = 0;
        if (MatchFont(pattern, &file, &index)) {
            pFace = LoadFace(file, index);
            // fontconfig answers with its closest font even when none covers cp, so the glyph
            // index is checked again and a face without the glyph counts as none.
            if (pFace && FT_Get_Char_Index(pFace->face, cp) == 0) pFace = nullptr;
        }
        // MatchFont has already taken over and freed the pattern, so it is cleared here to keep
        // the cleanup below from destroying it a second time.
        pattern = nullptr;
    }
    if (pattern) FcPatternDestroy(pattern);
    if (charset) FcCharSetDestroy(charset);
    m_fallback[cp] = pFace;
    return pFace;
}

void Glyphs::DrawCell(Canvas& canvas, char32_t cp, int x, int y, int width, int height, bool bold)
{
    if (cp == U' ' || width <= 0 || height <= 0) return;
    Face* pFace = FaceFor(cp);
    if (!pFace) return DrawMissing(canvas, x, y, width, height);
    FT_Face face = pFace->face;
    const FT_UInt glyph = FT_Get_Char_Index(face, cp);
    // Unscaled advance and vertical extent give the pixel sizes that make the glyph fill the cell.
    if (FT_Load_Glyph(face, glyph, FT_LOAD_NO_SCALE) != 0) return DrawMissing(canvas, x, y, width, height);
    const double advance = std::max<double>(face->glyph->metrics.horiAdvance, 1.0);
    const double extent = std::max<double>(face->ascender - face->descender, 1.0);
    const double upem = std::max<double>(face->units_per_EM, 1.0);
    // For example, with 2048 units per em and an advance of 1229, a 12-dot cell asks for 12 * 2048
    // / 1229 = 20 pixels per em, which makes one advance about 12 dots. An ascender of 1900 with a
    // descender of -500 gives an extent of 2400, so a 24-row cell asks for 24 * 2048 / 2400 = 20
    // rows.
    const FT_UInt pxWidth = FT_UInt(std::lround(width * upem / advance));
    const FT_UInt pxHeight = FT_UInt(std::lround(height * upem / extent));
    if (FT_Set_Pixel_Sizes(face, std::max(pxWidth, 1u), std::max(pxHeight, 1u)) != 0 ||
        FT_Load_Glyph(face, glyph, FT_LOAD_RENDER) != 0)
        return DrawMissing(canvas, x, y, width, height);
    const FT_GlyphSlot slot = face->glyph;
    // The ascender scaled to the chosen pixel height puts the baseline that many rows below the
    // cell's top, so the span from ascent to descent fills the cell.
    const int baseline = y + int(std::lround(face->ascender * double(pxHeight) / upem));
    const FT_Bitmap& bitmap = slot->bitmap;
    for (unsigned r = 0; r < bitmap.rows; ++r) {
        for (unsigned c = 0; c < bitmap.width; ++c) {
            // Rows step by the absolute pitch, and each coverage byte of the rendered bitmap is
            // one dot.
            const uint8_t coverage = bitmap.buffer[r * unsigned(std::abs(bitmap.pitch)) + c];
            if (coverage < 128) continue;  // thermal dots are on or off
            const int px = x + slot->bitmap_left + int(c), py = baseline - slot->bitmap_top + int(r);
            // Dots are clipped to the cell, so a glyph wider or taller than its cell cannot spill
            // into the cells next to it.
            if (px < x || px >= x + width || py < y || py >= y + height) continue;
            canvas.Darken(px, py, 0);
            // The bold dot goes one to the right and is also kept inside the cell.
            if (bold && px + 1 < x + width) canvas.Darken(px + 1, py, 0);
        }
    }
}

// Each byte is taken as its own code point from 0 to 255. Cells advance by cellWidth with no
// wrapping or clipping to the paper.
void Glyphs::DrawLabel(Canvas& canvas, const std::string& ascii, int x, int y, int cellWidth, int cellHeight)
{
    for (char c : ascii) {
        DrawCell(canvas, char32_t(uint8_t(c)), x, y, cellWidth, cellHeight);
        x += cellWidth;
    }
}

}  // namespace nk::printer
