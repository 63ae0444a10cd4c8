// pageprep.h - the page-end entry of the raster pipeline.
//
// AddImageDataPerEachPage is called once per page by the page-end command callback. When the
// page collected a page bitmap it has the page prepared and composed into the plug-in's print
// command buffer; then it releases every page buffer of the device state, whatever happened.
//
//   Result: S_OK when the print command buffer grew for this page, E_FAIL otherwise (no page
//   bitmap, or nothing appended). The caller sends the page only on S_OK.
//
// Released at every page end: the page bitmap and its colour table, both bitmap headers, the
// blank-band record, the image rectangle list, the text record buffer, the device text buffer
// and the text extent fields (each pointer NULL, each size 0).
#pragma once

#include "nkplatform.h"
#include "core/oemuni.h"

HRESULT AddImageDataPerEachPage(OemUniPlugin* pPlugin, PDEVOBJ pdevobj);

// Releases and zeroes every page buffer of the device state (see above). Safe on an empty state.
void ReleasePageBuffers(POEMPDEV pOemPDEV);
