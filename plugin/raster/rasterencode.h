// rasterencode.h - turns rows of the prepared page image into the printer's raster commands.
//
//   RasterEncodeOptions options{bCompress, bMultiTone, pImgRectBuf, dwImgRectBufSize};
//   AddImageCommands(sink, image, dwStartY, dwRows, options);   // appends to the sink
//
// Rows are cut into strips of at most 246 rows. Each strip is encoded in one plane (one bit per
// dot; a dot prints when any of red, green, blue is below 128) or, in multi-tone mode, in four
// bit planes carrying a 4-bit level per dot (grey levels only on rows covered by a rectangle of
// the sorted image rectangle list; other rows print at full strength or not at all).
// Plane bytes: row after row, ceil(W / 8) bytes per row, leftmost dot in the most significant
// bit, 1 = dot, unused low bits of a row's last byte 0. Rows beyond the image are encoded in the
// colour of pixel (0, 0).
//
// Plain block, per strip and plane:
//   1B 4A 00 | 1D 76 30 00 | xL xH (bytes per row) | yL yH (rows) | plane bytes
// Compressed, per strip: per plane
//   08 43 52 | pp (00; multi-tone 04..07) | 00 00 00 00 | wL wH (dots = 8 x bytes per row) |
//   hL hH (rows) | run-length data
// then the strip trailer 08 43 52 FF 00.
// Run-length code of one plane's bytes: a run of 1..255 bytes 00 is written 00 n, a run of
// FF bytes FF n, any other byte as itself (runs cross row ends, never the plane's end).
//
// Output buffers are sized in advance: plain exactly 11 bytes per strip and plane plus the plane
// bytes; compressed (17 or, multi-tone, 53) bytes per strip plus the plane bytes, grown by one
// byte per run of length 1 (the only code longer than its input).
//
// Failure: E_FAIL (and nothing appended) when no rows are asked for, a buffer cannot be
// allocated or the sink refuses the bytes; "AddImageCommands : MakeImageCommandsWithRLE failed."
// is logged for a failed encoder.
#pragma once

#include "nkplatform.h"
#include "rasterimage.h"

// Destination of a page's printer commands: the plug-in's print command buffer in the driver,
// a byte vector in tests.
class CPrintDataSink {
public:
    virtual ~CPrintDataSink() = default;
    // Appends dwCount bytes; FALSE when they could not be appended.
    virtual BOOL AddPrintDataTobeSent(const BYTE* pBuffer, DWORD dwCount) = 0;
    // Bytes the sink holds (the page gathered so far).
    virtual DWORD PrintDataSize() const = 0;
};

struct RasterEncodeOptions {
    BOOL bCompress = FALSE;             // compressed raster (settings byte 36 equal to 1)
    BOOL bMultiTone = FALSE;            // four planes of grey levels (settings byte 33 equal to 1)
    const BYTE* pImgRectBuf = nullptr;  // image rectangle list, sorted by top (multi-tone rows)
    DWORD dwImgRectBufSize = 0;
};

// ---- wire format ----------------------------------------------------------------------------
constexpr DWORD RASTER_STRIP_MAX_ROWS = 246;
constexpr BYTE RASTER_FEED_NONE[] = {0x1B, 0x4A, 0x00};           // ESC J 0: print, feed 0 dots
constexpr BYTE RASTER_IMAGE_NORMAL[] = {0x1D, 0x76, 0x30, 0x00};  // GS v 0: raster image, normal density
constexpr DWORD RASTER_PLAIN_HEADER_SIZE = 11;                    // the two commands + xL xH yL yH
constexpr BYTE RLE_RASTER_TAG[] = {0x08, 0x43, 0x52};             // compressed raster command
constexpr BYTE RLE_PLANE_SINGLE = 0x00;                           // plane code, one plane
constexpr BYTE RLE_PLANE_TONE_FIRST = 0x04;                       // plane codes 04..07, multi-tone
constexpr DWORD RLE_RESERVED_SIZE = 4;                            // 00 00 00 00 after the plane code
constexpr DWORD RLE_PLANE_HEADER_SIZE = 12;
constexpr BYTE RLE_STRIP_TRAILER[] = {0x08, 0x43, 0x52, 0xFF, 0x00};  // end of a compressed strip
constexpr DWORD RLE_STRIP_OVERHEAD_SINGLE = 17;                       // 1 plane header + trailer
constexpr DWORD RLE_STRIP_OVERHEAD_TONE = 53;                         // 4 plane headers + trailer
constexpr DWORD RASTER_TONE_PLANES = 4;

// Encodes rows dwStartY .. dwStartY + dwDivHeight - 1 and appends them to the sink.
HRESULT AddImageCommands(CPrintDataSink& sink, const RasterImage& image, DWORD dwStartY, DWORD dwDivHeight,
                         const RasterEncodeOptions& options);

// The two encoders: a new LocalAlloc block with the commands in *ppOut (its byte count in
// *pdwOutSize), S_OK; or E_FAIL with *ppOut NULL and *pdwOutSize 0.
HRESULT MakeImageCommands(const RasterImage& image, DWORD dwStartY, DWORD dwDivHeight, PBYTE* ppOut, DWORD* pdwOutSize,
                          const RasterEncodeOptions& options);
HRESULT MakeImageCommandsWithRLE(const RasterImage& image, DWORD dwStartY, DWORD dwDivHeight, PBYTE* ppOut,
                                 DWORD* pdwOutSize, const RasterEncodeOptions& options);

// Fills the plane buffers (1 or 4, each at least ceil(W / 8) x dwRowCount zero bytes) with rows
// dwFirstRow .. dwFirstRow + dwRowCount - 1; answers the bytes written per plane.
DWORD CreateImageBuffer(PBYTE* ppPlanes, const RasterImage& image, DWORD dwFirstRow, DWORD dwRowCount,
                        const RasterEncodeOptions& options);

// Run-length code of dwCount bytes into pOut (room for dwCount + CountSingleRuns bytes);
// answers the bytes written.
DWORD EncodeRunLength(const BYTE* pIn, DWORD dwCount, PBYTE pOut);
// Number of runs of exactly one 00 or FF byte in the run-length code of the bytes.
DWORD CountSingleRuns(const BYTE* pIn, DWORD dwCount);
