// bandcapture.cpp - the page bitmap assembled from the host's bands, and the image rectangle list.
#include "bandcapture.h"

#include <algorithm>
#include <cstring>

#include "debuglog.h"
#include "devstate.h"
#include "memblock.h"
#include "settings.h"

namespace {

constexpr WORD BITMAP_FILE_TYPE = 0x4D42;       // "BM"
constexpr DWORD BITMAP_FILE_HEADERS_SIZE = 54;  // file header (14) + info header (40)
constexpr BYTE BLANK_BAND_FILL = 0xFF;          // white under both page colour tables
constexpr DWORD PALETTE_ENTRIES_8BPP = 256;
constexpr DWORD PALETTE_ENTRIES_1BPP = 2;

// Negation is done in unsigned arithmetic, so even LONG_MIN gives 2147483648; bottom-up (positive)
// and top-down (negative) heights count the same.
DWORD AbsRows(LONG lHeight) { return lHeight < 0 ? 0u - static_cast<DWORD>(lHeight) : static_cast<DWORD>(lHeight); }

// Bytes of pixel rows a band header describes: stride x |height| (0 for a width below 1).
ULONGLONG BandRowBytes(const BITMAPINFOHEADER& band) {
    // Rows are padded to 32-bit boundaries and the product kept in 64 bits: width 100 at 1 bpp
    // gives (100 + 31) / 32 = 4 DWORDs, 16 bytes a row, and a height of -32 gives 512 bytes.
    const ULONGLONG ullWidth = band.biWidth > 0 ? static_cast<ULONGLONG>(band.biWidth) : 0;
    return ((ullWidth * band.biBitCount + 31) / 32) * 4 * AbsRows(band.biHeight);
}

// The page bitmap is gone: the headers and the blank-band record start again from zero so that
// they never describe more bytes than the page bitmap holds.
void ResetPageBitmapState(POEMPDEV pOemPDEV) {
    pOemPDEV->bmInfoHeader = BITMAPINFOHEADER{};
    pOemPDEV->bmFileHeader = BITMAPFILEHEADER{};
    pOemPDEV->bBlankBand = 0;
    pOemPDEV->dwBlankHeight = 0;
    pOemPDEV->dwBlankSize = 0;
}

}  // namespace

BOOL bGrowBuffer(PBYTE* ppBuffer, DWORD* pdwSize, DWORD dwAdd, DWORD* pdwCapacity) {
    // pdwCapacity may be NULL; only the buffer pointer and the size are required.
    if (!ppBuffer || !pdwSize) {
        return FALSE;
    }
    const DWORD dwOld = *ppBuffer ? *pdwSize : 0;
    if (!GrowBlock(ppBuffer, pdwSize, dwAdd, pdwCapacity)) {
        LogMessage("bGrowBuffer : LocalAlloc failed with (%d), dwOldSize = %u, dwAddSize = %u",
                   static_cast<int>(GetLastError()), static_cast<unsigned>(dwOld), static_cast<unsigned>(dwAdd));
        // A failed grow frees what was stored, so the caller loses every byte and must reset
        // anything that described them, as ResetPageBitmapState does for the page.
        if (*ppBuffer) {
            LocalFree(*ppBuffer);
        }
        *ppBuffer = nullptr;
        *pdwSize = 0;
        if (pdwCapacity) *pdwCapacity = 0;
        return FALSE;
    }
    return TRUE;
}

BOOL AddImageRectToBuf(PBYTE* ppImgRectBuf, DWORD* pdwImgRectBufSize, LONG left, LONG top, LONG right, LONG bottom) {
    LogMessage("AddImageRectToBuf : START (%d, %d, %d, %d)", static_cast<int>(left), static_cast<int>(top),
               static_cast<int>(right), static_cast<int>(bottom));
    if (!ppImgRectBuf || !pdwImgRectBufSize) {
        LogMessage("AddImageRectToBuf : END (no list)");
        return FALSE;
    }
    // Taken before the grow, which raises *pdwImgRectBufSize; the new record starts at the old
    // end.
    const DWORD dwOld = *ppImgRectBuf ? *pdwImgRectBufSize : 0;
    if (!bGrowBuffer(ppImgRectBuf, pdwImgRectBufSize, IMAGE_RECT_RECORD_SIZE)) {
        LogMessage("AddImageRectToBuf : END (bGrowBuffer failed)");
        return FALSE;
    }
    PBYTE pRecord = *ppImgRectBuf + dwOld;
    // Each coordinate becomes a low byte then a high byte: 300 gives 44 then 1, which
    // ReadImageRectField reads back as 1 * 256 + 44 = 300.
    const LONG coords[4] = {left, top, right, bottom};
    for (int i = 0; i < 4; ++i) {
        // Truncating signed division, each part taken to 8 bits.
        pRecord[2 * i] = static_cast<BYTE>(coords[i] % 256);
        pRecord[2 * i + 1] = static_cast<BYTE>(coords[i] / 256);
    }
    LogMessage("AddImageRectToBuf : END (dwImgRectBufSize = %u)", static_cast<unsigned>(*pdwImgRectBufSize));
    return TRUE;
}

// dwField 0 to 3 selects left, top, right or bottom of the record at dwOffset; the two bytes join
// as an unsigned value from 0 to 65535.
DWORD ReadImageRectField(const BYTE* pImgRectBuf, DWORD dwOffset, DWORD dwField) {
    const BYTE* p = pImgRectBuf + dwOffset + 2 * dwField;
    return static_cast<DWORD>(p[1]) * 256 + p[0];
}

BOOL bFillColorTable(POEMPDEV pOemPDEV, DWORD dwFormat) {
    LogMessage("bFillColorTable : START (dwFormat = %u)", static_cast<unsigned>(dwFormat));
    if (!pOemPDEV) {
        return FALSE;
    }
    DWORD dwEntries = 0;
    // Only the two band formats get a table; any other leaves the current table and count as they
    // are.
    if (dwFormat == BAND_FORMAT_1BPP) {
        dwEntries = PALETTE_ENTRIES_1BPP;
    } else if (dwFormat == BAND_FORMAT_8BPP) {
        dwEntries = PALETTE_ENTRIES_8BPP;
    } else {
        LogMessage("bFillColorTable : NOT SUPPORTED.");
        return FALSE;
    }

    // LPTR zero-fills, so entries the palette does not supply stay black.
    auto* pTable = static_cast<RGBQUAD*>(LocalAlloc(LPTR, dwEntries * sizeof(RGBQUAD)));
    if (!pTable) {
        // The old table and its count stay together, so no reader goes beyond the table.
        LogMessage("bFillColorTable : LocalAlloc failed with (%d)", static_cast<int>(GetLastError()));
        return FALSE;
    }
    BOOL bResult = TRUE;
    if (dwFormat == BAND_FORMAT_1BPP) {
        // Index 1 is white, so a 1bpp byte of 0xFF, the blank fill, is eight white pixels.
        pTable[0] = RGBQUAD{0, 0, 0, 0};
        pTable[1] = RGBQUAD{255, 255, 255, 0};
    } else {
        // The engine's palettes are GDI palettes: a user-mode driver reads them with
        // GetPaletteEntries (the engine's own query is kernel-mode only).
        PALETTEENTRY entries[PALETTE_ENTRIES_8BPP] = {};
        // Entries beyond the number read keep the zero fill.
        const UINT uRead = GetPaletteEntries(pOemPDEV->hPalette, 0, PALETTE_ENTRIES_8BPP, entries);
        if (uRead == 0) {
            LogMessage("bFillColorTable : GetPaletteEntries failed.");
            bResult = FALSE;  // the table stays all zero (black)
        } else {
            for (UINT i = 0; i < uRead && i < PALETTE_ENTRIES_8BPP; ++i) {
                pTable[i].rgbRed = entries[i].peRed;
                pTable[i].rgbGreen = entries[i].peGreen;
                pTable[i].rgbBlue = entries[i].peBlue;
                pTable[i].rgbReserved = 0;
            }
            // The last entry is forced white whatever the palette holds, so the 0xFF blank fill
            // shows white at 8 bpp too.
            pTable[PALETTE_ENTRIES_8BPP - 1] = RGBQUAD{255, 255, 255, 0};
        }
    }
    // The new table replaces the old one even when the palette read failed; table and count change
    // together.
    if (pOemPDEV->pPageColorTable) {
        LocalFree(pOemPDEV->pPageColorTable);
    }
    pOemPDEV->pPageColorTable = pTable;
    // The count feeds bfOffBits in UpdateBitmapFileHeader.
    pOemPDEV->dwPageColorCount = static_cast<LONG>(dwEntries);
    LogMessage("bFillColorTable : END (dwPageColorCount = %d, bResult = %d)",
               static_cast<int>(pOemPDEV->dwPageColorCount), bResult);
    return bResult;
}

BOOL UpdateBitmapInfoHeader(PDEVOBJ pdevobj, PBYTE pSrcBitmap, PBITMAPINFOHEADER pBitmapInfoHeader) {
    POEMPDEV pOemPDEV = DeviceState(pdevobj);
    if (!pOemPDEV || !pSrcBitmap || !pBitmapInfoHeader) {
        LogMessage("UpdateBitmapInfoHeader : invalid parameter.");
        return FALSE;
    }
    BITMAPINFOHEADER& page = pOemPDEV->bmInfoHeader;
    const BITMAPINFOHEADER& band = *pBitmapInfoHeader;
    // Every field but height and image size comes from the latest band; those two add up over the
    // page.
    page.biWidth = band.biWidth;
    page.biSize = band.biSize;
    page.biPlanes = band.biPlanes;
    page.biBitCount = band.biBitCount;
    page.biCompression = band.biCompression;
    page.biXPelsPerMeter = band.biXPelsPerMeter;
    page.biYPelsPerMeter = band.biYPelsPerMeter;
    page.biClrUsed = band.biClrUsed;
    page.biClrImportant = band.biClrImportant;
    // Only the row count matters, whatever sign the host gives the band's height.
    page.biHeight = static_cast<LONG>(AbsRows(page.biHeight) + AbsRows(band.biHeight));
    // Grows by the band's declared size, the same amount ImageProcessingBand added to the page
    // buffer.
    page.biSizeImage += band.biSizeImage;
    LogMessage("UpdateBitmapInfoHeader : biWidth = %d, biHeight = %d, biBitCount = %d, biSizeImage = %u",
               static_cast<int>(page.biWidth), static_cast<int>(page.biHeight), page.biBitCount,
               static_cast<unsigned>(page.biSizeImage));
    return TRUE;
}

BOOL UpdateBlankBandInfo(PDEVOBJ pdevobj, PBITMAPINFOHEADER pBitmapInfoHeader, PIPPARAMS pIPParams) {
    POEMPDEV pOemPDEV = DeviceState(pdevobj);
    if (!pOemPDEV || !pBitmapInfoHeader || !pIPParams) {
        LogMessage("UpdateBlankBandInfo : invalid parameter.");
        return FALSE;
    }
    // The record covers the run of blank bands since the last drawn one: two blank bands of 32
    // rows and 4096 bytes give 64 rows and 8192 bytes, and a drawn band sets all three back to 0.
    if (pIPParams->bBlankBand) {
        pOemPDEV->bBlankBand = static_cast<DWORD>(pIPParams->bBlankBand);
        pOemPDEV->dwBlankSize += pBitmapInfoHeader->biSizeImage;
        pOemPDEV->dwBlankHeight += AbsRows(pBitmapInfoHeader->biHeight);
    } else {
        pOemPDEV->bBlankBand = 0;
        pOemPDEV->dwBlankSize = 0;
        pOemPDEV->dwBlankHeight = 0;
    }
    LogMessage("UpdateBlankBandInfo : bBlankBand = %d, dwBlankHeight = %u, dwBlankSize = %u",
               static_cast<int>(pOemPDEV->bBlankBand), static_cast<unsigned>(pOemPDEV->dwBlankHeight),
               static_cast<unsigned>(pOemPDEV->dwBlankSize));
    return TRUE;
}

void UpdateBitmapFileHeader(PDEVOBJ pdevobj) {
    POEMPDEV pOemPDEV = DeviceState(pdevobj);
    // Nothing is written while there is no page bitmap.
    if (!pOemPDEV || !pOemPDEV->pBufStart) {
        return;
    }
    BITMAPFILEHEADER& file = pOemPDEV->bmFileHeader;
    file.bfType = BITMAP_FILE_TYPE;
    file.bfReserved1 = 0;
    file.bfReserved2 = 0;
    // The colour table follows the 54 header bytes at 4 bytes an entry: 256 entries give 1078, 2
    // entries give 62.
    file.bfOffBits = BITMAP_FILE_HEADERS_SIZE + 4 * static_cast<DWORD>(pOemPDEV->dwPageColorCount);
    // An offset of 1078 plus an image size of 409600 gives 410678.
    file.bfSize = file.bfOffBits + pOemPDEV->bmInfoHeader.biSizeImage;
    LogMessage("UpdateBitmapFileHeader : bfSize = %u, bfOffBits = %u", static_cast<unsigned>(file.bfSize),
               static_cast<unsigned>(file.bfOffBits));
}

HRESULT ImageProcessingBand(PDEVOBJ pdevobj, PBYTE pSrcBitmap, PBITMAPINFOHEADER pBitmapInfoHeader,
                            PBYTE /*pColorTable: the page colours come from the fixed table or the palette*/,
                            DWORD dwCallbackID, PIPPARAMS pIPParams, PBYTE* ppbResult) {
    LogMessage("ImageProcessing : START (dwCallbackID = %u)", static_cast<unsigned>(dwCallbackID));
    POEMPDEV pOemPDEV = DeviceState(pdevobj);
    // The band goes at the current end of the page bitmap, read before the grow changes dwBufSize;
    // with no bitmap yet it starts at 0.
    const DWORD dwOffset = (pOemPDEV && pOemPDEV->pBufStart) ? pOemPDEV->dwBufSize : 0;
    if (ppbResult) {
        *ppbResult = nullptr;
    }
    DWORD dwFormat = 0;
    // The callback id names the band format; any other id fails before anything is touched, with
    // *ppbResult already NULL.
    if (dwCallbackID == BAND_FORMAT_1BPP || dwCallbackID == BAND_FORMAT_8BPP) {
        dwFormat = dwCallbackID;
    } else {
        LogMessage("ImageProcessing : NOT SUPPORTED COLOR TYPE");
        return E_FAIL;
    }
    // Checked before bFillColorTable, so a bad band leaves the colour table unchanged.
    if (!pOemPDEV || !pSrcBitmap || !pBitmapInfoHeader || !pIPParams) {
        LogMessage("ImageProcessing : invalid band, nothing stored.");
        return E_FAIL;
    }
    const BITMAPINFOHEADER& band = *pBitmapInfoHeader;
    LogMessage("ImageProcessing : biWidth = %d, biHeight = %d, biBitCount = %d, biSizeImage = %u, bBlankBand = %d",
               static_cast<int>(band.biWidth), static_cast<int>(band.biHeight), band.biBitCount,
               static_cast<unsigned>(band.biSizeImage), pIPParams->bBlankBand);

    // The colour table is rebuilt for every band; a failure is only logged and the band is still
    // stored.
    if (!bFillColorTable(pOemPDEV, dwFormat)) {
        LogMessage("ImageProcessing : bFillColorTable returns false");
    }
    // Set before the landscape check, so a dropped blank band also counts as handled.
    if (ppbResult) {
        *ppbResult = reinterpret_cast<PBYTE>(static_cast<ULONG_PTR>(TRUE));  // the band is taken
    }
    // In landscape mode blank bands are not stored: the page bitmap, headers and blank record stay
    // as they were.
    if (pOemPDEV->m_UIInfo.byteValue[SETTING_LANDSCAPE_CC270] == 1 && pIPParams->bBlankBand) {
        LogMessage("ImageProcessing : END (blank band dropped in landscape mode)");
        return S_OK;
    }
    // On failure bGrowBuffer has freed the page bitmap, so the headers and blank record are zeroed
    // to match an empty page.
    if (!bGrowBuffer(&pOemPDEV->pBufStart, &pOemPDEV->dwBufSize, band.biSizeImage, &pOemPDEV->dwBufCapacity)) {
        LogMessage("ImageProcessing : bGrowBuffer failed.");
        ResetPageBitmapState(pOemPDEV);
        return E_FAIL;
    }
    // The headers grow only after the bytes they count exist in the page buffer.
    UpdateBitmapInfoHeader(pdevobj, pSrcBitmap, pBitmapInfoHeader);
    UpdateBlankBandInfo(pdevobj, pBitmapInfoHeader, pIPParams);

    PBYTE pBand = pOemPDEV->pBufStart + dwOffset;
    if (pIPParams->bBlankBand) {
        LogMessage("ImageProcessing : a blank band was drawn");
        // The whole declared size is filled with 0xFF, white under either colour table.
        std::memset(pBand, BLANK_BAND_FILL, band.biSizeImage);
    } else {
        LogMessage("ImageProcessing : a blank band was NOT drawn");
        // Never read beyond the rows the header describes; a biSizeImage that claims more is
        // stored in full all the same (the headers stay in step with dwBufSize), the rest white.
        const DWORD dwCopy = static_cast<DWORD>(std::min<ULONGLONG>(band.biSizeImage, BandRowBytes(band)));
        // Width 100 at 1 bpp with 32 rows gives 512 row bytes; a biSizeImage of 600 copies 512 and
        // fills the last 88 with 0xFF.
        std::memcpy(pBand, pSrcBitmap, dwCopy);
        std::memset(pBand + dwCopy, BLANK_BAND_FILL, band.biSizeImage - dwCopy);
    }
    // Runs last because bfSize reads the biSizeImage and colour count just updated.
    UpdateBitmapFileHeader(pdevobj);
    LogMessage("ImageProcessing : END (dwBufSize = %u)", static_cast<unsigned>(pOemPDEV->dwBufSize));
    return S_OK;
}
