// pagecompose.h - the last step of a page: image strips and device-font lines into the print
// command buffer, in paper order.
//
//   AddImageAndDevFontData(sink, pdevobj, image, fReduceRate);
//
// Without device text the image rows go out in one stretch, shortened by an uncut blank tail
// (bBlankBand set) and lengthened down to the lowest TrueType line when that starts at or below
// the end of the content. With device text (the device text buffer, sorted by Y) the rows are
// scanned from the top; at each line's row (its Y x fReduceRate, rounded):
//   image rows from the first unsent row up to two rows above the line,
//   the line's printer commands followed by one 00 byte,
//   the line advances the paper by its height x fReduceRate (barcodes by nothing; control
//   fonts by nothing when the page is rotated), and the image rows under it are skipped,
//   except that a picture (image rectangle) whose top T lies within the advance has the h rows
//   it covers there sent, from T (h = the part of the advance below T);
// then the rest of the image. A record at or below the image's last row ends the scan.
// Products with fReduceRate are formed in single precision, 0.5 added in double, truncated.
//
// Result: S_OK / the last AddImageCommands result when something was sent, E_FAIL when
// nothing was, S_FALSE when a line could not be appended (the loop ends, the image rest is sent).
// Only logged by the callers: the page end decides from the growth of the print command buffer.
#pragma once

#include "devstate.h"
#include "nkplatform.h"
#include "rasterencode.h"
#include "rasterimage.h"

HRESULT AddImageAndDevFontData(CPrintDataSink& sink, PDEVOBJ pdevobj, const RasterImage& image, FLOAT fReduceRate);

// trunc(dwValue x fReduceRate + 0.5): the product in single precision, the 0.5 in double.
DWORD ScaleByReduceRate(DWORD dwValue, FLOAT fReduceRate);
