// pagesurface.h - the page as the host renders it: one 8-bit grey surface (0 black .. 255
// white, rows top first) that the host's own drawing functions paint into, cut into bands for
// the plug-in's ImageProcessing in the page's format (1 or 8 bits per pixel).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "nkplatform.h"

namespace nk::host {

// A picture scaled into a destination rectangle takes, for the destination pixel at offset d
// (0 .. destExtent - 1), the picture pixel at PictureSample(d, ...): the nearest pixel rule.
inline int PictureSample(int d, int pictureExtent, int destExtent) {
    return static_cast<int>(static_cast<long long>(d) * pictureExtent / destExtent);
}

// A grey picture (0 black .. 255 white) of width x height pixels of which only the part
// [keptLeft, keptLeft + keptWidth) x [keptTop, keptTop + keptHeight) is held: the pixels that
// land on a page.
struct Picture {
    int width = 0;
    int height = 0;
    int keptLeft = 0;
    int keptTop = 0;
    int keptWidth = 0;
    int keptHeight = 0;
    std::vector<uint8_t> gray;  // keptWidth x keptHeight, rows top first
};

struct TextStyle {
    std::string face;
    int height = 0;  // character height in pixels
    int weight = 400;
    bool italic = false;
    bool underline = false;
    bool strikeOut = false;
};

class PageSurface {
public:
    PageSurface(int width, int height);
    int Width() const { return m_width; }
    int Height() const { return m_height; }
    uint8_t* Row(int y) { return m_pixels.data() + static_cast<size_t>(y) * m_width; }
    const uint8_t* Row(int y) const { return m_pixels.data() + static_cast<size_t>(y) * m_width; }

    void Clear();
    // Clipped to the page.
    void FillRect(int x, int y, int width, int height, uint8_t gray);
    // Draws a grey picture scaled (nearest pixel) into the destination rectangle, clipped to the page.
    void DrawPicture(const uint8_t* pGray, int srcWidth, int srcHeight, LONG lSrcDelta, const RECTL& rcDest);
    // Draws UTF-16 text black with its top-left corner at (x, y).
    void DrawText(const std::u16string& text, const TextStyle& style, int x, int y);
    // Width in pixels that DrawText would cover.
    int MeasureText(const std::u16string& text, const TextStyle& style) const;

    // Band of rows [y, y + rows) in the plug-in's band layout: rows top first, each padded to 4
    // bytes; 1 bit per pixel with 1 = white (palette entry 1) or 8 bits = grey index.
    std::vector<BYTE> ExtractBand(int y, int rows, int bitsPerPixel, bool* pbBlank) const;

private:
    int m_width;
    int m_height;
    std::vector<uint8_t> m_pixels;
};

}  // namespace nk::host
