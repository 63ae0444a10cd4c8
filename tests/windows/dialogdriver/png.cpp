// The dialog driver's PNG writer (see png.h). Chunks: IHDR, one IDAT, IEND; each with its
// length, type, data and the CRC-32 of type and data. IDAT holds a zlib stream: the header
// 78 01, stored blocks of at most 65535 bytes (each: final flag, length, its one's complement,
// the bytes), and the Adler-32 of the uncompressed data. Every row starts with filter 0.
#include "png.h"

#include <algorithm>
#include <cstdio>

namespace {

uint32_t Crc32(const uint8_t* p, size_t n, uint32_t crc = 0xFFFFFFFFu) {
    for (size_t i = 0; i < n; ++i) {
        crc ^= p[i];
        for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    return crc;
}

void PutBig32(std::vector<uint8_t>& out, uint32_t v) {
    for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<uint8_t>(v >> shift));
}

void PutChunk(std::vector<uint8_t>& out, const char* pszType, const std::vector<uint8_t>& data) {
    PutBig32(out, static_cast<uint32_t>(data.size()));
    std::vector<uint8_t> typed(pszType, pszType + 4);
    typed.insert(typed.end(), data.begin(), data.end());
    out.insert(out.end(), typed.begin(), typed.end());
    PutBig32(out, Crc32(typed.data(), typed.size()) ^ 0xFFFFFFFFu);
}

}  // namespace

bool WritePng(const std::wstring& strPath, int nWidth, int nHeight, const std::vector<uint8_t>& rgb) {
    if (nWidth <= 0 || nHeight <= 0 || rgb.size() != static_cast<size_t>(nWidth) * nHeight * 3) return false;
    std::vector<uint8_t> raw;
    const size_t cbRow = static_cast<size_t>(nWidth) * 3;
    for (int y = 0; y < nHeight; ++y) {
        raw.push_back(0);
        raw.insert(raw.end(), rgb.begin() + static_cast<ptrdiff_t>(y * cbRow),
                   rgb.begin() + static_cast<ptrdiff_t>((y + 1) * cbRow));
    }
    std::vector<uint8_t> z = {0x78, 0x01};
    for (size_t at = 0; at < raw.size() || at == 0;) {
        const size_t n = std::min<size_t>(65535, raw.size() - at);
        const bool bFinal = at + n == raw.size();
        z.push_back(bFinal ? 1 : 0);
        z.push_back(static_cast<uint8_t>(n));
        z.push_back(static_cast<uint8_t>(n >> 8));
        z.push_back(static_cast<uint8_t>(~n));
        z.push_back(static_cast<uint8_t>(~n >> 8));
        z.insert(z.end(), raw.begin() + static_cast<ptrdiff_t>(at), raw.begin() + static_cast<ptrdiff_t>(at + n));
        at += n;
        if (bFinal) break;
    }
    uint32_t a = 1, b = 0;
    for (uint8_t c : raw) {
        a = (a + c) % 65521;
        b = (b + a) % 65521;
    }
    PutBig32(z, (b << 16) | a);

    std::vector<uint8_t> png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    std::vector<uint8_t> header;
    PutBig32(header, static_cast<uint32_t>(nWidth));
    PutBig32(header, static_cast<uint32_t>(nHeight));
    header.insert(header.end(), {8, 2, 0, 0, 0});  // 8 bits, RGB, deflate, filter 0, no interlace
    PutChunk(png, "IHDR", header);
    PutChunk(png, "IDAT", z);
    PutChunk(png, "IEND", {});
    FILE* f = _wfopen(strPath.c_str(), L"wb");
    if (!f) return false;
    const bool bWritten = std::fwrite(png.data(), 1, png.size(), f) == png.size();
    return std::fclose(f) == 0 && bWritten;
}
