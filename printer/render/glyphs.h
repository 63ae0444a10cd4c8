// glyphs.h - the printer's character generator stood in for by the system's fonts.
//
//   Glyphs glyphs;                                  // FreeType + fontconfig, faces cached
//   glyphs.DrawCell(canvas, U'A', x, y, 12, 24);    // one character filling a 12 x 24 cell
//
// A character is drawn black into its cell, scaled so that one character advance fills the cell's
// width and the font's ascent plus descent its height (the printer's cells are fixed; the fonts
// are not). Single-byte characters come from a monospaced face; a character that face lacks
// (double-byte text) from whichever installed face fontconfig finds for it.
//
// Failure: a character no face has, or no font at all, draws an outlined box in the cell; the
// caller is never stopped.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>

#include "render/canvas.h"

namespace nk::printer {

class Glyphs {
public:
    Glyphs();
    ~Glyphs();
    Glyphs(const Glyphs&) = delete;
    Glyphs& operator=(const Glyphs&) = delete;

    // Draws code point cp into the cell (x, y, width, height); bold draws it twice, one dot apart.
    void DrawCell(Canvas& canvas, char32_t cp, int x, int y, int width, int height, bool bold = false);
    // Draws ASCII text in cells of the given size from (x, y) (labels in the margin).
    void DrawLabel(Canvas& canvas, const std::string& ascii, int x, int y, int cellWidth, int cellHeight);

private:
    struct Face;
    Face* FaceFor(char32_t cp);
    Face* LoadFace(const std::string& file, int index);

    void* m_library = nullptr;  // FT_Library
    Face* m_pMono = nullptr;
    std::map<std::string, std::unique_ptr<Face>> m_faces;  // by file and index
    std::map<char32_t, Face*> m_fallback;                 // faces found for characters
};

}  // namespace nk::printer
