// bandcapture.h - collects the host's bands of one page into the page bitmap of the device state,
// and keeps the image rectangle list (destinations of the page's bitmap transfers).
//
// Use: the plug-in's ImageProcessing forwards every band to ImageProcessingBand; the drawing
// hooks append rectangles with AddImageRectToBuf(&pImgRectBuf, &dwImgRectBufSize, ...). The page
// end (pageprep.h) decodes the page bitmap and releases everything.
//
// Page bitmap (device state): pBufStart/dwBufSize hold the rows of every stored band, in the
// order delivered, in the host's layout (1 or 8 bits per pixel, leftmost pixel in the most
// significant bit, rows padded to 4 bytes); stored row 0 is the top of the printed page.
// bmInfoHeader describes the whole page (fields of the latest band, biHeight and biSizeImage
// summed; biSizeImage == dwBufSize at all times), bmFileHeader follows it for the log only.
// The colour table (pPageColorTable, dwPageColorCount entries) always matches the latest band:
// {black, white} for 1-bit bands, the device palette with entry 255 white for 8-bit bands.
// The blank-band record (bBlankBand, dwBlankHeight, dwBlankSize) describes the unbroken run of
// blank bands at the current end of the page; a drawn band resets it. In landscape mode
// (settings byte 42 = 1) blank bands are dropped.
//
// Failure: a band that cannot be stored is reported with E_FAIL and its log line. When the page
// bitmap cannot grow, the bands stored so far are released and the page headers and blank-band
// record start again from zero, so the headers never describe more bytes than dwBufSize.
// A band is never read beyond the stride x |biHeight| bytes its header describes: the part of a
// larger biSizeImage that its rows do not hold is stored white.
//
// Image rectangle record (8 bytes): left, top, right, bottom, 16 bits each, low byte first.
// A coordinate v is written as low = v % 256, high = v / 256 (truncating, taken to 8 bits), read
// back as high * 256 + low. Example: 300, 10, 700, 90 -> 2C 01 0A 00 BC 02 5A 00.
#pragma once

#include "devstate.h"
#include "nkplatform.h"

// Size of one image rectangle record.
constexpr DWORD IMAGE_RECT_RECORD_SIZE = 8;

// Band format numbers of the host's callback identifier and of bFillColorTable.
constexpr DWORD BAND_FORMAT_1BPP = BMF_1BPP;  // 1: one bit per pixel
constexpr DWORD BAND_FORMAT_8BPP = BMF_8BPP;  // 3: eight bits per pixel (device palette)

// Stores one band of the host; *ppbResult becomes TRUE once the band is taken (NULL when refused).
// S_OK, or E_FAIL for an unsupported format, an invalid band or a page bitmap that cannot grow.
HRESULT ImageProcessingBand(PDEVOBJ pdevobj, PBYTE pSrcBitmap, PBITMAPINFOHEADER pBitmapInfoHeader, PBYTE pColorTable,
                            DWORD dwCallbackID, PIPPARAMS pIPParams, PBYTE* ppbResult);

// Replaces the page colour table for a band of the given format (BAND_FORMAT_*). FALSE when the
// table cannot be allocated (count and table unchanged), when the device palette cannot be read
// (an all-black table of 256 entries is kept) or for any other format.
BOOL bFillColorTable(POEMPDEV pOemPDEV, DWORD dwFormat);

// Adds one band's header to bmInfoHeader. FALSE, nothing changed, when a pointer is NULL.
BOOL UpdateBitmapInfoHeader(PDEVOBJ pdevobj, PBYTE pSrcBitmap, PBITMAPINFOHEADER pBitmapInfoHeader);
// Extends or resets the blank-band record with one band. FALSE, nothing changed, on NULL.
BOOL UpdateBlankBandInfo(PDEVOBJ pdevobj, PBITMAPINFOHEADER pBitmapInfoHeader, PIPPARAMS pIPParams);
// Brings bmFileHeader in step with the page (only while a page bitmap exists).
void UpdateBitmapFileHeader(PDEVOBJ pdevobj);

// Grows a byte block by exactly dwAdd zero bytes (GrowBlock of memblock.h; with pdwCapacity the
// block keeps room to grow into, as the page bitmap does with dwBufCapacity). On failure the old
// block is released too: *ppBuffer NULL, *pdwSize 0 (and the capacity 0), FALSE.
BOOL bGrowBuffer(PBYTE* ppBuffer, DWORD* pdwSize, DWORD dwAdd, DWORD* pdwCapacity = nullptr);

// Appends one rectangle record to an image rectangle list (the list is lost if it cannot grow).
BOOL AddImageRectToBuf(PBYTE* ppImgRectBuf, DWORD* pdwImgRectBufSize, LONG left, LONG top, LONG right, LONG bottom);

// Reads field 0..3 (left, top, right, bottom) of the record at byte offset dwOffset.
DWORD ReadImageRectField(const BYTE* pImgRectBuf, DWORD dwOffset, DWORD dwField);
