// pageprep.h - page-end entry of the raster pipeline and the preparation of the page image.
//
// AddImageDataPerEachPage is called once per page by the page-end command callback:
//   1. with a page bitmap, CreateImageData prepares the page image and composes it, with the
//      page's device-font lines, into the sink (the plug-in's print command buffer; pagecompose.h);
//   2. the result is S_OK only when the sink grew, E_FAIL otherwise (no page bitmap, or nothing
//      appended); the caller sends the page only on S_OK;
//   3. every page buffer of the device state is released, whatever happened (ReleasePageBuffers
//      of devstate.h).
//
// CreateImageData, in this order: decode the page bitmap into a RasterImage; landscape pages
// (settings byte 42) a quarter turn clockwise; on receipt paper (byte 31 = 0) the blank paper
// below the content is cut; the image rectangle list is sorted by top; density (byte 35);
// one bit per pixel by the method of byte 34 unless byte 33 is set; reduction (bytes 38, 40, 41);
// the page's TrueType text redrawn at the reduced size (which also fills the device text
// buffer); top and bottom crop rows (bytes 23 to 26); rotation (byte 21); composition.
// dwLastPosY, the lowest row that must stay on the page, follows the image through the steps.
//
// bBlankBand's second role: set to 1 on receipt paper at the start, it means "the trailing blank
// height has not been cut off yet"; the bottom blank crop and crop CASE #1 clear it.
//
// Failure: a page bitmap that cannot be decoded gives "CreateImageData : Decode failed." and
// E_FAIL; any other failed image operation leaves the image as it was and preparation goes on.
#pragma once

#include "devstate.h"
#include "nkplatform.h"
#include "rasterencode.h"
#include "rasterimage.h"

HRESULT AddImageDataPerEachPage(CPrintDataSink& sink, PDEVOBJ pdevobj);

// Prepares the page image and composes it into the sink; the composition's result, or E_FAIL
// when the page bitmap cannot be decoded.
HRESULT CreateImageData(CPrintDataSink& sink, PDEVOBJ pdevobj);

// Receipt paper only: cuts the white rows below the lowest dark pixel (and below the lowest
// text record), keeping one white row. TRUE when it cropped (the blank-band record is cleared).
BOOL CropBottomBlankArea(PDEVOBJ pdevobj, RasterImage& image);

// Sorts the image rectangle list by top, keeping the order of equal tops; a placed record with
// left and right 0 also stops the search for a place. FALSE (list unchanged) without memory.
BOOL SortImageRectBuf(PBYTE pImgRectBuf, DWORD dwImgRectBufSize);

// Reads the page's text records in order: TrueType text is drawn into the image at the reduced
// size, device records go to the device text buffer. Raises *pdwLastPosY to the row below the
// lowest line and answers it.
DWORD DrawResizedText(PDEVOBJ pdevobj, RasterImage& image, FLOAT fReduceRate, DWORD* pdwLastPosY);

// Cuts the configured rows at top and bottom (CASE #2), or for a rotated page the rows that stay
// on the page (CASE #1). FALSE when the crop failed.
BOOL CropImageTopAndBottom(PDEVOBJ pdevobj, RasterImage& image, DWORD dwOrgWidth, DWORD dwOrgHeight, DWORD dw_Y_Last);
