// canvas.h - the picture of the paper: 8-bit grey (0 black .. 255 white), rows top first, a fixed
// width and a height that grows as the paper is fed. Writes outside the width are dropped; rows
// below the end are added on demand.
#pragma once

#include <algorithm>
#include <cstdint>
#include <vector>

namespace nk::printer {

class Canvas {
public:
    explicit Canvas(int width) : m_width(std::max(width, 1)) {}
    int Width() const { return m_width; }
    int Height() const { return m_height; }
    const std::vector<uint8_t>& Pixels() const { return m_pixels; }

    // Makes rows up to (not including) `rows` exist, white; bounded by the caller.
    void EnsureRows(int rows)
    {
        if (rows <= m_height) return;
        m_pixels.resize(size_t(rows) * size_t(m_width), 0xFF);
        m_height = rows;
    }
    uint8_t Get(int x, int y) const
    {
        if (x < 0 || y < 0 || x >= m_width || y >= m_height) return 0xFF;
        return m_pixels[size_t(y) * size_t(m_width) + size_t(x)];
    }
    // Darkens the pixel to `gray` (printing never lightens paper). Grows the canvas downwards.
    void Darken(int x, int y, uint8_t gray)
    {
        if (x < 0 || y < 0 || x >= m_width) return;
        EnsureRows(y + 1);
        uint8_t& p = m_pixels[size_t(y) * size_t(m_width) + size_t(x)];
        p = std::min(p, gray);
    }
    // Sets the pixel regardless of what is there (the margin's background, reverse printing).
    void Set(int x, int y, uint8_t gray)
    {
        if (x < 0 || y < 0 || x >= m_width) return;
        EnsureRows(y + 1);
        m_pixels[size_t(y) * size_t(m_width) + size_t(x)] = gray;
    }
    void FillRect(int x, int y, int width, int height, uint8_t gray)
    {
        for (int r = 0; r < height; ++r)
            for (int c = 0; c < width; ++c) Set(x + c, y + r, gray);
    }
    void OutlineRect(int x, int y, int width, int height, uint8_t gray)
    {
        for (int c = 0; c < width; ++c) {
            Darken(x + c, y, gray);
            Darken(x + c, y + height - 1, gray);
        }
        for (int r = 0; r < height; ++r) {
            Darken(x, y + r, gray);
            Darken(x + width - 1, y + r, gray);
        }
    }

private:
    int m_width;
    int m_height = 0;
    std::vector<uint8_t> m_pixels;
};

}  // namespace nk::printer
