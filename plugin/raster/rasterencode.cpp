// rasterencode.cpp - raster commands, plain and run-length compressed, one or four planes.
#include "rasterencode.h"

#include <algorithm>
#include <cstring>

#include "bandcapture.h"
#include "debuglog.h"
#include "memblock.h"

namespace {

// Only these two byte values are run-length compressed; every other byte is written as it stands
// and takes no count byte.
constexpr BYTE RUN_BYTE_WHITE = 0x00;  // no dots
constexpr BYTE RUN_BYTE_BLACK = 0xFF;  // eight dots
// A run count fits in one byte, so a longer run is split: 600 white bytes become 00 FF 00 FF 00 5A
// (255 + 255 + 90).
constexpr DWORD RUN_MAX = 255;

// Rows are rounded up to whole bytes: a width of 100 gives 13 bytes, whose last 4 bits are
// padding.
DWORD BytesPerRow(const RasterImage& image) { return (image.GetWidth() + 7) / 8; }

DWORD PlaneCount(const RasterEncodeOptions& options) { return options.bMultiTone ? RASTER_TONE_PLANES : 1; }

// Single-plane mode: a dot when any component is below 128 (for 1-bit images: black).
bool IsDot(RGBQUAD c) { return c.rgbRed < 128 || c.rgbGreen < 128 || c.rgbBlue < 128; }

// Multi-tone mode: the 4-bit level of a colour, inside or outside pictures.
BYTE ToneLevel(RGBQUAD c, bool bInPicture) {
    // The weighted sum is truncated to an integer. A mid grey of 128, 128, 128 gives about 128,
    // which is at least 91, so level 8.
    const DWORD dwL = static_cast<DWORD>(0.587 * c.rgbGreen + 0.299 * c.rgbRed + 0.114 * c.rgbBlue);
    // 12 is the level for the darkest colours, those with a sum below 18.
    BYTE byLevel = 12;
    if (dwL == 255)
        byLevel = 0;
    else if (dwL >= 219)
        byLevel = 5;
    else if (dwL >= 182)
        byLevel = 6;
    else if (dwL >= 146)
        byLevel = 7;
    else if (dwL >= 91)
        byLevel = 8;
    else if (dwL >= 55)
        byLevel = 9;
    else if (dwL >= 36)
        byLevel = 10;
    else if (dwL >= 18)
        byLevel = 11;
    // Outside pictures, levels 8 to 12 become 15 and lighter levels become 0. Grey 128 prints at
    // level 8 inside a picture but at full strength 15 as text.
    if (!bInPicture) {
        byLevel = byLevel >= 8 ? 15 : 0;  // text and lines at full strength only
    }
    return byLevel;
}

// Row classes of multi-tone mode: a forward search through the sorted rectangle list that
// starts at the rectangle found for an earlier row of the same call.
class PictureRowSearch {
public:
    // With no rectangle list the count is zero, so no row is ever a picture row.
    explicit PictureRowSearch(const RasterEncodeOptions& options)
        : m_pList(options.pImgRectBuf),
          m_dwCount(options.pImgRectBuf ? options.dwImgRectBufSize / IMAGE_RECT_RECORD_SIZE : 0) {}
    // A row belongs to a rectangle when field 1 <= row <= field 3, both ends included. The index
    // of the hit is kept, so earlier rectangles are not checked again. This only works when rows
    // are asked in ascending order, as CreateImageBuffer does, and the list is sorted by top.
    bool IsPictureRow(ULONGLONG ullRow) {
        for (DWORD i = m_dwStart; i < m_dwCount; ++i) {
            const DWORD dwOffset = i * IMAGE_RECT_RECORD_SIZE;
            if (ReadImageRectField(m_pList, dwOffset, 1) <= ullRow &&
                ullRow <= ReadImageRectField(m_pList, dwOffset, 3)) {
                m_dwStart = i;
                return true;
            }
        }
        return false;
    }

private:
    const BYTE* m_pList;
    DWORD m_dwCount;
    DWORD m_dwStart = 0;
};

// Colours and tone levels of the image's pixels, read straight from the rows; paletted images go
// through tables built once per call.
class PixelReader {
public:
    // Pixel (0, 0) supplies the colour of rows past the image height. Only the palette's entries
    // are filled; both level tables are precomputed, so a paletted pixel needs one lookup.
    explicit PixelReader(const RasterImage& image) : m_dwBpp(image.GetBpp()), m_fallback(image.ReadPixelColor(0, 0)) {
        for (DWORD i = 0; i < image.GetPaletteSize(); ++i) {
            m_table[i] = image.GetPalette()[i];
            m_byLevelIn[i] = ToneLevel(m_table[i], true);
            m_byLevelOut[i] = ToneLevel(m_table[i], false);
        }
    }
    DWORD Bpp() const { return m_dwBpp; }
    const RGBQUAD* Table() const { return m_table; }
    RGBQUAD Fallback() const { return m_fallback; }  // the colour of rows beyond the image
    // 1-bit rows are read most significant bit first: x = 10 is bit 5 of byte 1. 4-bit rows keep
    // even x in the high nibble; any other depth is read as one byte per pixel.
    BYTE IndexAt(const BYTE* pRow, DWORD x) const {
        switch (m_dwBpp) {
        case 1: return static_cast<BYTE>((pRow[x >> 3] >> (7 - (x & 7))) & 1);
        case 4: return static_cast<BYTE>((x & 1) ? (pRow[x >> 1] & 0x0F) : (pRow[x >> 1] >> 4));
        default: return pRow[x];
        }
    }
    RGBQUAD ColorAt(const BYTE* pRow, DWORD x) const {
        // 24-bit rows are taken as blue, green, red, which matches the field order of RGBQUAD.
        if (m_dwBpp == 24) return RGBQUAD{pRow[3 * x], pRow[3 * x + 1], pRow[3 * x + 2], 0};
        return m_table[IndexAt(pRow, x)];
    }
    BYTE LevelAt(const BYTE* pRow, DWORD x, bool bInPicture) const {
        // 24-bit pixels compute their level each time; paletted pixels use the tables built in the
        // constructor.
        if (m_dwBpp == 24) return ToneLevel(ColorAt(pRow, x), bInPicture);
        return (bInPicture ? m_byLevelIn : m_byLevelOut)[IndexAt(pRow, x)];
    }

private:
    DWORD m_dwBpp;
    RGBQUAD m_fallback;
    RGBQUAD m_table[256] = {};
    BYTE m_byLevelIn[256] = {};
    BYTE m_byLevelOut[256] = {};
};

// One single-plane row of dots.
void FillDotRow(PBYTE pOut, const BYTE* pRow, DWORD dwWidth, DWORD dwBytesPerRow, const PixelReader& pixels) {
    // The mask clears the padding bits past the width. A width of 100 leaves 4 bits, so 0xFF << 4
    // gives 0xF0; a width that is a multiple of 8 keeps 0xFF.
    const BYTE byLastMask = static_cast<BYTE>(dwWidth % 8 ? 0xFF << (8 - dwWidth % 8) : 0xFF);
    // This function only sets bits, so the output row must start all zero; PlaneBuffers::Clear
    // restores that after each strip.
    if (!pRow) {  // beyond the image: every dot takes the colour of pixel (0, 0)
        if (IsDot(pixels.Fallback())) {
            std::memset(pOut, 0xFF, dwBytesPerRow);
            pOut[dwBytesPerRow - 1] &= byLastMask;
        }
        return;
    }
    // Each palette index maps to all dots or none. With palette 0 black and palette 1 white,
    // byDot0 = FF and byDot1 = 00, so the output is the inverted row.
    if (pixels.Bpp() == 1) {
        // Whole bytes at once: the dot pattern is the row, its inverse, all or nothing.
        const BYTE byDot0 = IsDot(pixels.Table()[0]) ? 0xFF : 0x00;
        const BYTE byDot1 = IsDot(pixels.Table()[1]) ? 0xFF : 0x00;
        for (DWORD i = 0; i < dwBytesPerRow; ++i) {
            pOut[i] = static_cast<BYTE>((~pRow[i] & byDot0) | (pRow[i] & byDot1));
        }
        pOut[dwBytesPerRow - 1] &= byLastMask;
        return;
    }
    // Other depths are tested pixel by pixel, and a dot is ORed into the zeroed row.
    for (DWORD x = 0; x < dwWidth; ++x) {
        if (IsDot(pixels.ColorAt(pRow, x))) pOut[x >> 3] = static_cast<BYTE>(pOut[x >> 3] | (0x80 >> (x & 7)));
    }
}

// One multi-tone row: bit 3 - p of each dot's level into plane p.
void FillToneRow(PBYTE* ppOut, const BYTE* pRow, DWORD dwWidth, bool bInPicture, const PixelReader& pixels) {
    // Rows beyond the image use the level of the fallback colour, worked out once with the row's
    // picture class.
    const BYTE byBeyond = ToneLevel(pixels.Fallback(), bInPicture);
    for (DWORD x = 0; x < dwWidth; ++x) {
        const BYTE byLevel = pRow ? pixels.LevelAt(pRow, x, bInPicture) : byBeyond;
        // Level 0 sets no bit in any plane.
        if (!byLevel) continue;
        const BYTE byMask = static_cast<BYTE>(0x80 >> (x & 7));
        // Plane 0 takes bit 3 (value 8) and plane 3 takes bit 0. Level 12 (1100) dots planes 0 and
        // 1; level 15 dots all four.
        for (DWORD p = 0; p < RASTER_TONE_PLANES; ++p) {
            if (byLevel & (8 >> p)) ppOut[p][x >> 3] = static_cast<BYTE>(ppOut[p][x >> 3] | byMask);
        }
    }
}

// Plane buffers of one call, released in every case.
class PlaneBuffers {
public:
    // Allocate is called before the && so every block is tried even after one fails; m_bOk stays
    // false once any allocation failed.
    PlaneBuffers(DWORD dwPlanes, DWORD dwBytes) : m_dwPlanes(dwPlanes), m_dwBytes(dwBytes) {
        for (DWORD p = 0; p < m_dwPlanes; ++p) {
            m_bOk = m_blocks[p].Allocate(dwBytes) && m_bOk;
            m_pPlanes[p] = m_blocks[p].Get();
        }
    }
    bool Ok() const { return m_bOk; }
    PBYTE* Planes() { return m_pPlanes; }
    // Needed between strips because both fill functions only OR bits into the planes.
    void Clear() {
        for (DWORD p = 0; p < m_dwPlanes; ++p) std::memset(m_pPlanes[p], 0, m_dwBytes);
    }

private:
    CLocalBlock<BYTE> m_blocks[RASTER_TONE_PLANES];
    // Only the first m_dwPlanes entries are set; the rest stay null.
    PBYTE m_pPlanes[RASTER_TONE_PLANES] = {};  // the blocks' pointers, as the plane writer takes them
    DWORD m_dwPlanes;
    DWORD m_dwBytes;
    bool m_bOk = true;
};

// Sizes shared by both encoders.
struct EncodeJob {
    DWORD dwBytesPerRow;
    DWORD dwPlanes;
    DWORD dwDivCount;
    // This is the size of the tallest strip, which is the smaller of the division height and
    // RASTER_STRIP_MAX_ROWS rows.
    DWORD dwPlaneBufferSize;  // bytes of one plane buffer: the rows of the tallest strip
};

// Frees pOut when one is given, and always clears both outputs and returns E_FAIL, so callers see
// no partial result.
HRESULT FailEncoder(const char* pszName, PBYTE* ppOut, DWORD* pdwOutSize, PBYTE pOut) {
    if (pOut) LocalFree(pOut);
    *ppOut = nullptr;
    *pdwOutSize = 0;
    LogMessage("%s : END (E_FAIL)", pszName);
    return E_FAIL;
}

}  // namespace

namespace {

// Length of the run of 00 or FF bytes starting at pIn[i] (at most 255, never past dwCount);
// 0 when pIn[i] is any other byte.
DWORD RunLengthAt(const BYTE* pIn, DWORD i, DWORD dwCount) {
    const BYTE by = pIn[i];
    if (by != RUN_BYTE_WHITE && by != RUN_BYTE_BLACK) return 0;
    // A run counts its first byte, then grows while the same byte repeats, stopping at 255 or at
    // the end of the input.
    DWORD n = 1;
    while (n < RUN_MAX && i + n < dwCount && pIn[i + n] == by) ++n;
    return n;
}

}  // namespace

// Only 00 or FF runs of length exactly 1 grow in the output (one byte becomes byte plus count).
// Other bytes and longer runs never grow, so the output is at most dwCount plus this number.
DWORD CountSingleRuns(const BYTE* pIn, DWORD dwCount) {
    DWORD dwSingles = 0;
    for (DWORD i = 0; i < dwCount;) {
        const DWORD n = RunLengthAt(pIn, i, dwCount);
        if (n == 1) ++dwSingles;
        // Advancing by one when n is 0 steps past a byte that is neither 00 nor FF.
        i += n ? n : 1;
    }
    return dwSingles;
}

// pOut must have room for dwCount plus CountSingleRuns bytes. Example: 00 41 FF FF encodes as 00
// 01 41 FF 02, five bytes from four with one single run.
DWORD EncodeRunLength(const BYTE* pIn, DWORD dwCount, PBYTE pOut) {
    DWORD dwOut = 0;
    for (DWORD i = 0; i < dwCount;) {
        const DWORD n = RunLengthAt(pIn, i, dwCount);
        pOut[dwOut++] = pIn[i];
        if (n == 0) {
            ++i;  // any other byte stands for itself
            continue;
        }
        pOut[dwOut++] = static_cast<BYTE>(n);
        i += n;
    }
    return dwOut;
}

// Bits are ORed into the planes, so they must be zero on entry. The result is the byte count of
// each plane; it is 0 when the planes are null or the image is invalid.
DWORD CreateImageBuffer(PBYTE* ppPlanes, const RasterImage& image, DWORD dwFirstRow, DWORD dwRowCount,
                        const RasterEncodeOptions& options) {
    if (!ppPlanes || !image.IsValid()) return 0;
    const DWORD dwWidth = image.GetWidth();
    const DWORD dwBytesPerRow = BytesPerRow(image);
    const PixelReader pixels(image);
    PictureRowSearch search(options);
    for (DWORD r = 0; r < dwRowCount; ++r) {
        // Widened so that dwFirstRow + r cannot wrap; rows at or past the height read as null and
        // take the fallback colour.
        const ULONGLONG ullRow = static_cast<ULONGLONG>(dwFirstRow) + r;
        const BYTE* pRow = ullRow < image.GetHeight() ? image.GetRowBits(static_cast<DWORD>(ullRow)) : nullptr;
        const size_t offset = static_cast<size_t>(r) * dwBytesPerRow;
        if (options.bMultiTone) {
            PBYTE pOut[RASTER_TONE_PLANES];
            for (DWORD p = 0; p < RASTER_TONE_PLANES; ++p) pOut[p] = ppPlanes[p] + offset;
            // The picture search is asked once per row, in ascending row order, as its forward
            // scan requires.
            FillToneRow(pOut, pRow, dwWidth, search.IsPictureRow(ullRow), pixels);
        } else {
            FillDotRow(ppPlanes[0] + offset, pRow, dwWidth, dwBytesPerRow, pixels);
        }
    }
    return dwBytesPerRow * dwRowCount;
}

namespace {

// Checks the inputs and computes the frame; FALSE when nothing can be encoded.
bool PrepareEncode(const RasterImage& image, DWORD dwDivHeight, const RasterEncodeOptions& options,
                   DWORD dwStripOverhead, EncodeJob& job, ULONGLONG& ullSize) {
    // This is the shared check for both encoders.
    if (!image.IsValid()) return false;
    job.dwBytesPerRow = BytesPerRow(image);
    job.dwPlanes = PlaneCount(options);
    // Strips are RASTER_STRIP_MAX_ROWS rows each, rounded up; a height of 0 gives no strips.
    job.dwDivCount = (dwDivHeight + RASTER_STRIP_MAX_ROWS - 1) / RASTER_STRIP_MAX_ROWS;
    ullSize = static_cast<ULONGLONG>(dwStripOverhead) * job.dwDivCount +
              static_cast<ULONGLONG>(job.dwPlanes) * job.dwBytesPerRow * dwDivHeight;
    // No larger than the output's plane bytes, so it fits in 32 bits whenever the output does
    // (246 very wide rows would not).
    job.dwPlaneBufferSize =
        static_cast<DWORD>(static_cast<ULONGLONG>(job.dwBytesPerRow) * std::min(dwDivHeight, RASTER_STRIP_MAX_ROWS));
    // The estimate must fit in 31 bits, because it is later handed over as a DWORD buffer size.
    return ullSize <= 0x7FFFFFFF;
}

}  // namespace

HRESULT MakeImageCommands(const RasterImage& image, DWORD dwStartY, DWORD dwDivHeight, PBYTE* ppOut, DWORD* pdwOutSize,
                          const RasterEncodeOptions& options) {
    LogMessage("MakeImageCommands : START (dwStartY = %u, dwDivHeight = %u, bMultiTone = %d)",
               static_cast<unsigned>(dwStartY), static_cast<unsigned>(dwDivHeight), options.bMultiTone);
    // Null output pointers are rejected before either is written.
    if (!ppOut || !pdwOutSize) return E_FAIL;
    *ppOut = nullptr;
    *pdwOutSize = 0;
    EncodeJob job{};
    ULONGLONG ullSize = 0;
    if (!PrepareEncode(image, dwDivHeight, options, 0, job, ullSize)) {
        return FailEncoder("MakeImageCommands", ppOut, pdwOutSize, nullptr);
    }
    // Each plane of each strip gets its own plain header.
    ullSize += static_cast<ULONGLONG>(job.dwPlanes) * job.dwDivCount * RASTER_PLAIN_HEADER_SIZE;
    LogMessage(
        "MakeImageCommands : width = %u, height = %u, dwBmWidth_Byte = %u, dwColorCount = %u, dwDivCount = %u, "
        "dwBufSize = %u",
        static_cast<unsigned>(image.GetWidth()), static_cast<unsigned>(image.GetHeight()),
        static_cast<unsigned>(job.dwBytesPerRow), static_cast<unsigned>(job.dwPlanes),
        static_cast<unsigned>(job.dwDivCount), static_cast<unsigned>(ullSize));
    PlaneBuffers planes(job.dwPlanes, job.dwPlaneBufferSize);
    PBYTE pOut = nullptr;
    DWORD dwOutSize = 0;
    // The size is checked again because the headers were added after PrepareEncode's limit check.
    if (!planes.Ok() || ullSize > 0x7FFFFFFF || !bGrowBuffer(&pOut, &dwOutSize, static_cast<DWORD>(ullSize))) {
        LogMessage("MakeImageCommands : failed to allocate the buffers.");
        return FailEncoder("MakeImageCommands", ppOut, pdwOutSize, pOut);
    }
    DWORD dwWritten = 0;
    for (DWORD s = 0; s < job.dwDivCount; ++s) {
        // The last strip takes the remaining rows.
        const DWORD dwRows = std::min(RASTER_STRIP_MAX_ROWS, dwDivHeight - s * RASTER_STRIP_MAX_ROWS);
        const DWORD dwPlaneBytes =
            CreateImageBuffer(planes.Planes(), image, dwStartY + s * RASTER_STRIP_MAX_ROWS, dwRows, options);
        // Every plane becomes one command block: the feed command at offset 0, the image command
        // at 3, the little-endian row byte width at 7 and the row count at 9, then the plane
        // bytes.
        for (DWORD p = 0; p < job.dwPlanes; ++p) {
            PBYTE pBlock = pOut + dwWritten;
            std::memcpy(pBlock, RASTER_FEED_NONE, sizeof(RASTER_FEED_NONE));
            std::memcpy(pBlock + 3, RASTER_IMAGE_NORMAL, sizeof(RASTER_IMAGE_NORMAL));
            PutLE16(pBlock + 7, job.dwBytesPerRow);
            PutLE16(pBlock + 9, dwRows);
            std::memcpy(pBlock + RASTER_PLAIN_HEADER_SIZE, planes.Planes()[p], dwPlaneBytes);
            dwWritten += RASTER_PLAIN_HEADER_SIZE + dwPlaneBytes;
        }
        // This zeroes the planes for the next strip, because CreateImageBuffer only ORs bits.
        planes.Clear();
    }
    // Nothing was written only when there were no strips. The buffer is freed and the call fails.
    if (dwWritten == 0) {
        return FailEncoder("MakeImageCommands", ppOut, pdwOutSize, pOut);
    }
    *ppOut = pOut;
    *pdwOutSize = dwWritten;
    LogMessage("MakeImageCommands : END (dwWritten = %u)", static_cast<unsigned>(dwWritten));
    return S_OK;
}

HRESULT MakeImageCommandsWithRLE(const RasterImage& image, DWORD dwStartY, DWORD dwDivHeight, PBYTE* ppOut,
                                 DWORD* pdwOutSize, const RasterEncodeOptions& options) {
    LogMessage("MakeImageCommandsWithRLE : START (dwStartY = %u, dwDivHeight = %u, bMultiTone = %d)",
               static_cast<unsigned>(dwStartY), static_cast<unsigned>(dwDivHeight), options.bMultiTone);
    if (!ppOut || !pdwOutSize) return E_FAIL;
    *ppOut = nullptr;
    *pdwOutSize = 0;
    EncodeJob job{};
    ULONGLONG ullSize = 0;
    // The per-strip overhead depends on the plane count and is already part of PrepareEncode's
    // 31-bit limit check.
    const DWORD dwOverhead = options.bMultiTone ? RLE_STRIP_OVERHEAD_TONE : RLE_STRIP_OVERHEAD_SINGLE;
    if (!PrepareEncode(image, dwDivHeight, options, dwOverhead, job, ullSize)) {
        return FailEncoder("MakeImageCommandsWithRLE", ppOut, pdwOutSize, nullptr);
    }
    LogMessage(
        "MakeImageCommandsWithRLE : width = %u, height = %u, dwBmWidth_Byte = %u, dwColorCount = %u, "
        "dwDivCount = %u, dwBufSize = %u",
        static_cast<unsigned>(image.GetWidth()), static_cast<unsigned>(image.GetHeight()),
        static_cast<unsigned>(job.dwBytesPerRow), static_cast<unsigned>(job.dwPlanes),
        static_cast<unsigned>(job.dwDivCount), static_cast<unsigned>(ullSize));
    PlaneBuffers planes(job.dwPlanes, job.dwPlaneBufferSize);
    PBYTE pOut = nullptr;
    DWORD dwOutSize = 0;
    if (!planes.Ok() || !bGrowBuffer(&pOut, &dwOutSize, static_cast<DWORD>(ullSize))) {
        LogMessage("MakeImageCommandsWithRLE : failed to allocate the buffers.");
        return FailEncoder("MakeImageCommandsWithRLE", ppOut, pdwOutSize, pOut);
    }
    DWORD dwWritten = 0;
    for (DWORD s = 0; s < job.dwDivCount; ++s) {
        const DWORD dwRows = std::min(RASTER_STRIP_MAX_ROWS, dwDivHeight - s * RASTER_STRIP_MAX_ROWS);
        const DWORD dwPlaneBytes =
            CreateImageBuffer(planes.Planes(), image, dwStartY + s * RASTER_STRIP_MAX_ROWS, dwRows, options);
        // One byte more for every run of length 1, reserved once for the strip.
        DWORD dwSingles = 0;
        for (DWORD p = 0; p < job.dwPlanes; ++p) dwSingles += CountSingleRuns(planes.Planes()[p], dwPlaneBytes);
        // The worst-case growth of this strip, one byte per single run across all its planes, is
        // reserved before any plane is encoded.
        if (dwSingles && !bGrowBuffer(&pOut, &dwOutSize, dwSingles)) {
            LogMessage("MakeImageCommandsWithRLE : failed to grow the buffer.");
            return FailEncoder("MakeImageCommandsWithRLE", ppOut, pdwOutSize, nullptr);
        }
        for (DWORD p = 0; p < job.dwPlanes; ++p) {
            PBYTE pHeader = pOut + dwWritten;
            std::memcpy(pHeader, RLE_RASTER_TAG, sizeof(RLE_RASTER_TAG));
            // Tone planes are numbered upward from RLE_PLANE_TONE_FIRST; single-plane output uses
            // one fixed tag.
            pHeader[3] = options.bMultiTone ? static_cast<BYTE>(RLE_PLANE_TONE_FIRST + p) : RLE_PLANE_SINGLE;
            std::memset(pHeader + 4, 0, RLE_RESERVED_SIZE);
            // The width is written in dots and includes the padding: a width of 100 dots is
            // written as 104.
            PutLE16(pHeader + 8, job.dwBytesPerRow * 8);
            PutLE16(pHeader + 10, dwRows);
            dwWritten += RLE_PLANE_HEADER_SIZE;
            dwWritten += EncodeRunLength(planes.Planes()[p], dwPlaneBytes, pOut + dwWritten);
        }
        // One trailer closes each strip, after all of its planes.
        std::memcpy(pOut + dwWritten, RLE_STRIP_TRAILER, sizeof(RLE_STRIP_TRAILER));
        dwWritten += sizeof(RLE_STRIP_TRAILER);
        planes.Clear();
    }
    // This is reached only when there were no strips (a height of 0), and then the call fails.
    if (dwWritten == 0) {
        return FailEncoder("MakeImageCommandsWithRLE", ppOut, pdwOutSize, pOut);
    }
    *ppOut = pOut;
    *pdwOutSize = dwWritten;
    LogMessage("MakeImageCommandsWithRLE : END (dwWritten = %u, dwBufSize = %u)", static_cast<unsigned>(dwWritten),
               static_cast<unsigned>(dwOutSize));
    return S_OK;
}

// Chooses the encoder by bCompress and hands its buffer to the sink. The result is E_FAIL when the
// sink does not take the bytes. The command buffer is freed once the encoder has succeeded,
// whether or not the sink accepted it.
HRESULT AddImageCommands(CPrintDataSink& sink, const RasterImage& image, DWORD dwStartY, DWORD dwDivHeight,
                         const RasterEncodeOptions& options) {
    LogMessage("AddImageCommands : START (dwStartY = %u, dwDivHeight = %u, bCompress = %d, bMultiTone = %d)",
               static_cast<unsigned>(dwStartY), static_cast<unsigned>(dwDivHeight), options.bCompress,
               options.bMultiTone);
    PBYTE pCommands = nullptr;
    DWORD dwSize = 0;
    HRESULT hr = options.bCompress
                     ? MakeImageCommandsWithRLE(image, dwStartY, dwDivHeight, &pCommands, &dwSize, options)
                     : MakeImageCommands(image, dwStartY, dwDivHeight, &pCommands, &dwSize, options);
    if (FAILED(hr)) {
        LogMessage("AddImageCommands : MakeImageCommandsWithRLE failed.");
        return hr;
    }
    if (pCommands && dwSize) {
        hr = sink.AddPrintDataTobeSent(pCommands, dwSize) ? S_OK : E_FAIL;
    }
    // Freed here whether or not the sink took the bytes.
    if (pCommands) LocalFree(pCommands);
    LogMessage("AddImageCommands : END (hr = 0x%08X, dwSize = %u)", static_cast<unsigned>(hr),
               static_cast<unsigned>(dwSize));
    return hr;
}
