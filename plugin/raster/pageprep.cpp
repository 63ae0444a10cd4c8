// pageprep.cpp - page-end entry of the raster pipeline and the preparation of the page image.
#include "pageprep.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "bandcapture.h"
#include "debuglog.h"
#include "pagecompose.h"
#include "settings.h"
#include "textrecord.h"

namespace {

// Rotation setting (settings byte 21).
constexpr BYTE ROTATE_NONE = 0;
// CreateImageData rotates the image only for these three values. Any other nonzero value of byte
// 21 rotates nothing there, but CropImageTopAndBottom still counts it as rotated and takes the 270
// path for it.
constexpr BYTE ROTATE_90 = 1;
constexpr BYTE ROTATE_180 = 2;
constexpr BYTE ROTATE_270 = 3;

// A palette entry is white only when all three channels are 255, because no channel can be above
// 255.
constexpr DWORD WHITE_RGB_SUM = 765;  // 255 + 255 + 255
// The brightness step is (10 - byte 35) x 10. Byte 35 = 7 gives +30, 13 gives -30, and 10 leaves
// the image alone.
constexpr LONG DENSITY_NEUTRAL = 10;  // settings byte 35 that leaves the brightness alone

// Halftone method by settings byte 34 (1 to 4); other values reduce without halftoning.
constexpr DWORD HALFTONE_BY_SETTING[5] = {0, HALFTONE_ERROR_DIFFUSION, HALFTONE_ORDERED_4X4,
                                          HALFTONE_ORDERED_4X4_THRESHOLD, HALFTONE_ORDERED_8X8};

// Decodes the page bitmap; never reads beyond the bytes it holds.
BOOL DecodePageBitmap(const OemPDEV& dev, RasterImage& image) {
    // Works on a copy, so clamping biSizeImage below never changes bmInfoHeader in the device
    // state.
    BITMAPINFOHEADER header = dev.bmInfoHeader;
    // A top-down page (negative biHeight) has as many rows as a bottom-up one of the same size.
    const ULONGLONG ullRows =
        static_cast<ULONGLONG>(header.biHeight < 0 ? -static_cast<LONGLONG>(header.biHeight) : header.biHeight);
    // Bytes per row are the bits per row rounded up to 32, in bytes. Example: 576 pixels at 1 bpp
    // gives (576 + 31) / 32 = 18 words, which is 72 bytes, so 100 rows need 7200. A negative width
    // counts as 0.
    const ULONGLONG ullNeeded =
        ((static_cast<ULONGLONG>(header.biWidth < 0 ? 0 : header.biWidth) * header.biBitCount + 31) / 32) * 4 * ullRows;
    const ULONGLONG ullSize = header.biSizeImage ? header.biSizeImage : ullNeeded;
    // The size given to Decode is never more than the bitmap holds. A header that claims 7200
    // bytes over a 6480-byte buffer decodes with 6480.
    header.biSizeImage = static_cast<DWORD>(std::min<ULONGLONG>(ullSize, dev.dwBufSize));
    // With nothing to read, no pixel pointer is passed at all.
    const BYTE* pPixels = header.biSizeImage ? dev.pBufStart : nullptr;
    // Four bytes per RGBQUAD entry. A count that turns negative as a LONG gives a table of 0
    // bytes.
    const DWORD dwColorBytes =
        dev.pPageColorTable ? 4 * static_cast<DWORD>(std::max<LONG>(dev.dwPageColorCount, 0)) : 0;
    return image.Decode(&header, pPixels, reinterpret_cast<const BYTE*>(dev.pPageColorTable), dwColorBytes);
}

}  // namespace

// The result follows the growth of the print command buffer. CreateImageData's HRESULT is only
// logged.
HRESULT AddImageDataPerEachPage(CPrintDataSink& sink, PDEVOBJ pdevobj) {
    LogMessage("AddImageDataPerEachPage : START");
    POEMPDEV pOemPDEV = DeviceState(pdevobj);
    if (!pOemPDEV) {
        LogMessage("AddImageDataPerEachPage : END (no device state)");
        return E_FAIL;
    }
    const DWORD dwSizeBefore = sink.PrintDataSize();
    HRESULT hResult = S_OK;
    // Without a page bitmap nothing is composed, but the buffers are still released below.
    if (pOemPDEV->pBufStart) {
        const HRESULT hrCompose = CreateImageData(sink, pdevobj);
        LogMessage("AddImageDataPerEachPage : CreateImageData = 0x%08X", static_cast<unsigned>(hrCompose));
    } else {
        LogMessage("AddImageDataPerEachPage : pOemPDEV->pBufStart is NULL");
        hResult = E_FAIL;
    }
    // A page that appended no bytes fails, whatever the compose step returned.
    if (sink.PrintDataSize() == dwSizeBefore) {
        LogMessage("AddImageDataPerEachPage : hResult == E_FAIL");
        hResult = E_FAIL;
    }
    // Runs on every path after the device state is found, so the next page starts from empty
    // buffers.
    ReleasePageBuffers(pOemPDEV);
    LogMessage("AddImageDataPerEachPage : END (hResult = 0x%08X, m_dwTotalBufSize = %u)",
               static_cast<unsigned>(hResult), static_cast<unsigned>(sink.PrintDataSize()));
    return hResult;
}

namespace {

// A step of the page image that fails (for want of memory) leaves the image as it was: the page
// goes on without the step, and the log says which step and why.
void LogFailedImageStep(BOOL bDone, const char* pszStep, const RasterImage& image) {
    if (!bDone) {
        LogMessage("CreateImageData : %s failed; the page goes on without it. (%s)", pszStep, image.GetLastErrorText());
    }
}

}  // namespace

// Builds the page image in a fixed order: decode, landscape turn, blank-bottom cut, lowest
// picture, brightness, bit depth, resample, TrueType text, top/bottom crop, rotation, then
// composition. Later steps rely on the sizes and dwLastPosY left by earlier ones.
HRESULT CreateImageData(CPrintDataSink& sink, PDEVOBJ pdevobj) {
    POEMPDEV pOemPDEV = DeviceState(pdevobj);
    if (!pOemPDEV) return E_FAIL;
    OemPDEV& dev = *pOemPDEV;
    BYTE* pbySettings = dev.m_UIInfo.byteValue;
    LogMessage("CreateImageData : START");

    RasterImage image;
    // Overrides the flag kept during band capture: 1 for a receipt (byte 0), else 0.
    // AddImageAndDevFontData shortens the page by dwBlankHeight only while the flag is set.
    dev.bBlankBand = pbySettings[SETTING_NOT_RECEIPT] == 0 ? 1 : 0;  // logged as bBottomBlankBand
    const FLOAT fReduceRate = GetReduceRate(pOemPDEV, REDUCE_PERCENT_MIN_TEXTOUT);
    LogMessage("CreateImageData : bBottomBlankBand = %d, fReduceRate = %f", static_cast<int>(dev.bBlankBand),
               static_cast<double>(fReduceRate));

    // If decoding fails, nothing is sent. The caller then sees no growth and releases the buffers.
    if (!DecodePageBitmap(dev, image)) {
        LogMessage("CreateImageData : Decode failed. (%s)", image.GetLastErrorText());
        return E_FAIL;
    }
    LogMessage("CreateImageData : width = %u, height = %u, bpp = %u", static_cast<unsigned>(image.GetWidth()),
               static_cast<unsigned>(image.GetHeight()), static_cast<unsigned>(image.GetBpp()));
    // The landscape turn comes before the blank-bottom cut, so the cut scans the turned rows.
    if (pbySettings[SETTING_LANDSCAPE_CC270] == 1) {
        LogMessage("CreateImageData : LANDSCAPE_270 MODE");
        LogFailedImageStep(image.RotateLeft(), "RotateLeft", image);
    }
    // The result is not needed. When nothing is cut, the image keeps its height and the blank-band
    // record stays.
    CropBottomBlankArea(pdevobj, image);

    DWORD dwLastPosY = image.GetHeight();
    // A sort that cannot allocate leaves the records in their delivered order.
    SortImageRectBuf(dev.pImgRectBuf, dev.pImgRectBuf ? dev.dwImgRectBufSize : 0);
    if (dev.pImgRectBuf && dev.dwImgRectBufSize >= IMAGE_RECT_RECORD_SIZE) {
        // The bottom of the lowest picture (the last record after sorting) extends the page.
        const DWORD dwLast = (dev.dwImgRectBufSize / IMAGE_RECT_RECORD_SIZE - 1) * IMAGE_RECT_RECORD_SIZE;
        // Field 3 is the bottom. A picture that ends below the image raises dwLastPosY to its
        // bottom.
        const DWORD dwTempY = ReadImageRectField(dev.pImgRectBuf, dwLast, 3);
        dwLastPosY = std::max(dwLastPosY, dwTempY);
    }

    LogFailedImageStep(image.AdjustBrightness((DENSITY_NEUTRAL - pbySettings[SETTING_DENSITY]) * 10),
                       "AdjustBrightness", image);
    // Without multi-tone the image goes to 1 bit: by halftone method 1 to 4, or by plain reduction
    // when it has more than 1 bpp. With multi-tone the depth is kept.
    if (pbySettings[SETTING_MULTI_TONE] == 0) {
        const BYTE byMethod = pbySettings[SETTING_HALFTONE];
        if (byMethod >= 1 && byMethod <= 4) {
            LogFailedImageStep(image.HalftoneToOneBit(HALFTONE_BY_SETTING[byMethod]), "HalftoneToOneBit", image);
        } else if (image.GetBpp() > 1) {
            LogFailedImageStep(image.DecreaseBpp(), "DecreaseBpp", image);
        }
    }
    // Resampling happens only when reducing. Example at 0.8: width 576 gives 460.8 + 0.5, which
    // truncates to 461.
    if (fReduceRate < 1.0f) {
        LogFailedImageStep(image.Resample(ScaleByReduceRate(image.GetWidth(), fReduceRate),
                                          ScaleByReduceRate(image.GetHeight(), fReduceRate)),
                           "Resample", image);
    }
    // Scaled like the image, so dwLastPosY counts rows of the resampled image.
    dwLastPosY = ScaleByReduceRate(dwLastPosY, fReduceRate);
    // Taken before the text is drawn and the image is cropped. The rotated crop uses dwOrgWidth as
    // the length of its window.
    const DWORD dwOrgWidth = image.GetWidth();
    const DWORD dwOrgHeight = image.GetHeight();
    LogMessage("CreateImageData : dwOrgWidth = %u, dwOrgHeight = %u, dwLastPosY = %u",
               static_cast<unsigned>(dwOrgWidth), static_cast<unsigned>(dwOrgHeight),
               static_cast<unsigned>(dwLastPosY));
    if (dev.dwTxtBufSize != 0) {
        // Can only raise dwLastPosY, to the lowest row a text record reaches.
        DrawResizedText(pdevobj, image, fReduceRate, &dwLastPosY);
    }
    CropImageTopAndBottom(pdevobj, image, dwOrgWidth, dwOrgHeight, dwLastPosY);

    switch (pbySettings[SETTING_ROTATION]) {
    case ROTATE_90:
        LogMessage("CreateImageData : ROTATE_90");
        LogFailedImageStep(image.RotateLeft(), "RotateLeft", image);
        break;
    case ROTATE_180:
        LogMessage("CreateImageData : ROTATE_180");
        LogFailedImageStep(image.RotateHalf(), "RotateHalf", image);
        // Only a half turn moves the device text records, measured against dwLastPosY.
        RePositionDevTxt_R180(&dev.pDevTxtBufStart, dev.dwDevTxtBufSize, dwLastPosY);
        break;
    case ROTATE_270:
        LogMessage("CreateImageData : ROTATE_270");
        LogFailedImageStep(image.RotateBack(), "RotateBack", image);
        break;
    default: break;
    }
    const HRESULT hr = AddImageAndDevFontData(sink, pdevobj, image, fReduceRate);
    LogMessage("CreateImageData : END (0x%08X)", static_cast<unsigned>(hr));
    return hr;
}

// Receipt pages only. Finds the lowest non-white row, then cuts the white rows below it, keeping
// one. A successful cut clears the blank-band record, so composition does not shorten the page a
// second time.
BOOL CropBottomBlankArea(PDEVOBJ pdevobj, RasterImage& image) {
    POEMPDEV pOemPDEV = DeviceState(pdevobj);
    if (!pOemPDEV || !image.IsValid()) return FALSE;
    OemPDEV& dev = *pOemPDEV;
    if (dev.m_UIInfo.byteValue[SETTING_NOT_RECEIPT] != 0) return FALSE;
    LogMessage("CropBottomBlankArea : START");

    // The lowest row with a pixel that is not pure white, scanned from the last row up.
    const DWORD dwWidth = image.GetWidth();
    const DWORD dwHeight = image.GetHeight();
    const DWORD dwBpp = image.GetBpp();
    // Entries outside the palette stay false, so an index with no palette entry counts as content.
    bool bWhiteIndex[256] = {};
    for (DWORD i = 0; i < image.GetPaletteSize(); ++i) {
        const RGBQUAD c = image.GetPalette()[i];
        bWhiteIndex[i] = static_cast<DWORD>(c.rgbRed) + c.rgbGreen + c.rgbBlue == WHITE_RGB_SUM;
    }
    LONG lFoundY = -1;
    LONG lFoundX = -1;
    // Scans from the last row upward and stops at the first row that holds a non-white pixel.
    for (DWORD y = dwHeight; y-- > 0 && lFoundY < 0;) {
        const BYTE* pRow = image.GetRowBits(y);
        for (DWORD x = 0; x < dwWidth; ++x) {
            bool bWhite = false;
            switch (dwBpp) {
            // At 1 bpp the leftmost pixel is the most significant bit. At 4 bpp it is the high
            // nibble.
            case 1: bWhite = bWhiteIndex[(pRow[x >> 3] >> (7 - (x & 7))) & 1]; break;
            case 4: bWhite = bWhiteIndex[(x & 1) ? (pRow[x >> 1] & 0x0F) : (pRow[x >> 1] >> 4)]; break;
            case 8: bWhite = bWhiteIndex[pRow[x]]; break;
            // Other depths are read as three bytes per pixel, all of which must be 255.
            default: bWhite = pRow[3 * x] == 255 && pRow[3 * x + 1] == 255 && pRow[3 * x + 2] == 255; break;
            }
            if (!bWhite) {
                lFoundY = static_cast<LONG>(y);
                lFoundX = static_cast<LONG>(x);
                break;
            }
        }
    }
    if (lFoundY < 0) {
        LogMessage("CropBottomBlankArea : END (the page is white)");
        return FALSE;
    }
    // The colour is read for the log only.
    const RGBQUAD color = image.ReadPixelColor(lFoundX, lFoundY);
    LogMessage("CropBottomBlankArea : RGB(%d, %d, %d) at x = %d, y = %d", color.rgbRed, color.rgbGreen, color.rgbBlue,
               static_cast<int>(lFoundX), static_cast<int>(lFoundY));
    LogMessage("CropBottomBlankArea : BREAK LOOOP-1");
    // Content only in row 0 leaves the image uncut.
    if (lFoundY == 0) {
        LogMessage("CropBottomBlankArea : END (content only in row 0)");
        return FALSE;
    }
    const LONG lHeight = static_cast<LONG>(dwHeight);
    LONGLONG llBottom = lHeight - lFoundY;
    // Text that reaches below the found row moves the cut down to the text's bottom. Example: H =
    // 1000 and row 600, with text bottom 700, gives llBottom 300 and a cut of 298, keeping rows 0
    // .. 701. Without the text the cut is 398, keeping rows 0 .. 601.
    if (dev.pTxtBufStart && static_cast<DWORD>(lFoundY) < dev.dwBottomTxtCoordinate) {
        llBottom = static_cast<LONGLONG>(lHeight) - dev.dwBottomTxtCoordinate;  // keep the lowest text line
    }
    // Keeps rows 0 .. y + 1: the lowest content row and one white row below it.
    const LONG lCropBottom = static_cast<LONG>(std::max<LONGLONG>(llBottom - 2, 0));
    BOOL bCropped = FALSE;
    if (image.Crop(0, lHeight, static_cast<LONG>(dwWidth), lCropBottom)) {
        LogMessage("CropBottomBlankArea : pImage->Crop");
        dev.bBlankBand = 0;
        dev.dwBlankHeight = 0;
        dev.dwBlankSize = 0;
        bCropped = TRUE;
    } else {
        LogMessage("CropBottomBlankArea : RasterImage Crop failed; the blank bottom is not cut. (%s)",
                   image.GetLastErrorText());
    }
    LogMessage("CropBottomBlankArea : BREAK LOOOP-2");
    LogMessage("CropBottomBlankArea : END (height = %u)", static_cast<unsigned>(image.GetHeight()));
    return bCropped;
}

// A stable insertion sort by top, from a copy back into the list. Equal tops keep their order. A
// placed record whose left and right are both 0 stops the scan, so the new record goes in front of
// it. Example: tops 50, 10, 30 become 10, 30, 50. Bytes after the last whole record are left as
// they were.
BOOL SortImageRectBuf(PBYTE pImgRectBuf, DWORD dwImgRectBufSize) {
    const DWORD dwCount = pImgRectBuf ? dwImgRectBufSize / IMAGE_RECT_RECORD_SIZE : 0;
    if (dwCount < 2) return TRUE;
    const DWORD dwBytes = dwCount * IMAGE_RECT_RECORD_SIZE;
    PBYTE pCopy = static_cast<PBYTE>(LocalAlloc(LPTR, dwBytes));
    // Fails before touching the list, so it stays in its old order.
    if (!pCopy) {
        LogMessage("SortImageRectBuf : LocalAlloc failed with (%d)", static_cast<int>(GetLastError()));
        return FALSE;
    }
    std::memcpy(pCopy, pImgRectBuf, dwBytes);
    std::memset(pImgRectBuf, 0, dwBytes);
    auto fieldOf = [&](DWORD dwRecord, DWORD dwField) {
        return ReadImageRectField(pImgRectBuf, dwRecord * IMAGE_RECT_RECORD_SIZE, dwField);
    };
    for (DWORD k = 0; k < dwCount; ++k) {
        const DWORD dwTop = ReadImageRectField(pCopy, k * IMAGE_RECT_RECORD_SIZE, 1);
        DWORD j = 0;
        while (j < k && fieldOf(j, 1) <= dwTop && !(fieldOf(j, 0) == 0 && fieldOf(j, 2) == 0)) ++j;
        // Moves records j .. k - 1 up one slot to open slot j for record k.
        std::memmove(pImgRectBuf + (j + 1) * IMAGE_RECT_RECORD_SIZE, pImgRectBuf + j * IMAGE_RECT_RECORD_SIZE,
                     (k - j) * IMAGE_RECT_RECORD_SIZE);
        std::memcpy(pImgRectBuf + j * IMAGE_RECT_RECORD_SIZE, pCopy + k * IMAGE_RECT_RECORD_SIZE,
                    IMAGE_RECT_RECORD_SIZE);
    }
    LocalFree(pCopy);
    return TRUE;
}

// Walks the TrueType text buffer and returns the lowest row reached. TrueType records are drawn,
// and DrawString returns the new Y. Other records move Y down by their unscaled height. A record
// that cannot be read, or an extraction that returns 0, ends the walk. The next record starts one
// byte past the value the extraction returns.
DWORD DrawResizedText(PDEVOBJ pdevobj, RasterImage& image, FLOAT fReduceRate, DWORD* pdwLastPosY) {
    POEMPDEV pOemPDEV = DeviceState(pdevobj);
    if (!pOemPDEV || !pdwLastPosY) return 0;
    OemPDEV& dev = *pOemPDEV;
    LogMessage("DrawResizedText : START (dwTxtBufSize = %u, dwLastPosY = %u)", static_cast<unsigned>(dev.dwTxtBufSize),
               static_cast<unsigned>(*pdwLastPosY));
    const BYTE byRotation = dev.m_UIInfo.byteValue[SETTING_ROTATION];
    DWORD positionX = 0;
    DWORD positionY = 0;
    DWORD dwIndex = 0;
    std::array<WCHAR, TXTREC_TEXT_BUF_CHARS> text{};
    while (dev.pTxtBufStart && dwIndex < dev.dwTxtBufSize) {
        TextRecordView record{};
        if (!ReadTextRecord(dev.pTxtBufStart, dev.dwTxtBufSize, dwIndex, &record)) {
            LogMessage("DrawResizedText : RasterImage : BREAK LOOP");
            break;
        }
        LOGFONTW lf{};
        text[0] = 0;  // a TrueType record's reader writes its text with the terminator
        const DWORD dwResult =
            ExtractFontInfoFromBuf(pOemPDEV, dwIndex, &lf, &positionX, &positionY, text.data(), TXTREC_TEXT_BUF_CHARS);
        if (dwResult == 0) {
            LogMessage("DrawResizedText : RasterImage : BREAK LOOP");
            break;
        }
        if (record.uiFontType == FTYPE_TRUETYPE) {
            LogMessage("DrawResizedText : positionX = %u, positionY = %u, lfHeight = %d",
                       static_cast<unsigned>(positionX), static_cast<unsigned>(positionY),
                       static_cast<int>(lf.lfHeight));
            positionY = image.DrawString(positionX, positionY, text.data(), &lf, fReduceRate, byRotation);
        } else {
            positionY += record.wHeight;
        }
        if (positionY > *pdwLastPosY) {
            *pdwLastPosY = positionY;
            LogMessage("DrawResizedText : nPosition_Y : %d", static_cast<int>(positionY));
        }
        dwIndex = dwResult + 1;
    }
    LogMessage("DrawResizedText : END (dwLastPosY = %u)", static_cast<unsigned>(*pdwLastPosY));
    return *pdwLastPosY;
}

// Crops T rows at the top and B rows at the bottom (settings bytes). On a rotated page with the
// blank flag set, it instead keeps a window as long as the original width, or down to the last
// used row. A successful window crop clears the blank flag. Returns TRUE when nothing needs
// cutting.
BOOL CropImageTopAndBottom(PDEVOBJ pdevobj, RasterImage& image, DWORD dwOrgWidth, DWORD dwOrgHeight, DWORD dw_Y_Last) {
    POEMPDEV pOemPDEV = DeviceState(pdevobj);
    if (!pOemPDEV || !image.IsValid()) return FALSE;
    OemPDEV& dev = *pOemPDEV;
    const BYTE* pbySettings = dev.m_UIInfo.byteValue;
    const LONGLONG H = image.GetHeight();
    const LONG W = static_cast<LONG>(image.GetWidth());
    LogMessage(
        "CropImageTopAndBottom : START (width = %d, height = %d, dwOrgWidth = %u, dwOrgHeight = %u, "
        "dw_Y_Last = %u)",
        static_cast<int>(W), static_cast<int>(H), static_cast<unsigned>(dwOrgWidth), static_cast<unsigned>(dwOrgHeight),
        static_cast<unsigned>(dw_Y_Last));
    LONGLONG T = pbySettings[SETTING_CROP_TOP] ? pbySettings[SETTING_CROP_TOP_ROWS] : 0;        // byTopCrop
    LONGLONG B = pbySettings[SETTING_CROP_BOTTOM] ? pbySettings[SETTING_CROP_BOTTOM_ROWS] : 0;  // byBottomCrop
    // Crops that would leave no rows are both dropped. Example: T = 30, B = 40 and H = 60 give 0
    // and 0.
    if (T + B > H) {
        T = 0;
        B = 0;
    }
    const BYTE byRotation = pbySettings[SETTING_ROTATION];
    if (byRotation == ROTATE_NONE && T + B == 0) {
        LogMessage("CropImageTopAndBottom : DO NOTHING. (NO CROP)");
        return TRUE;
    }
    // Crop arguments stay within LONG: clamped by the image's own size.
    auto toLong = [](LONGLONG v) { return static_cast<LONG>(std::clamp<LONGLONG>(v, -0x7FFFFFFF, 0x7FFFFFFF)); };
    LONG lTop = 0;
    LONG lBottom = 0;
    if (byRotation != ROTATE_NONE && dev.bBlankBand) {
        LogMessage("CropImageTopAndBottom : CASE #1");
        LONGLONG s = T;
        LONGLONG e = 0;
        const LONGLONG yLast = dw_Y_Last;
        // The window ends at H - B when the last used row lies within B rows of the bottom, and at
        // that row otherwise. Example: H = 1000 and B = 20 with last row 990 gives 980; with last
        // row 900 it gives 900.
        const LONGLONG eBottom = (yLast <= H && H - yLast <= B) ? H - B : yLast;
        if (byRotation == ROTATE_90) {
            // At 90 the window starts after the T top rows. At 270 it ends at eBottom and starts
            // dwOrgWidth rows above it.
            e = T + dwOrgWidth;
        } else if (byRotation == ROTATE_180) {
            e = eBottom;
        } else {
            e = eBottom;
            s = e - dwOrgWidth;
        }
        lTop = toLong(H - s - 1);
        lBottom = toLong(H - e - 1);
        if (!image.Crop(0, lTop, W, lBottom)) {  // keeps rows s + 1 .. e
            LogMessage("CropImageTopAndBottom  : RasterImage Crop failed");
            return FALSE;
        }
        dev.bBlankBand = 0;
    } else if (T + B > 0) {
        LogMessage("CropImageTopAndBottom : CASE #2");
        lTop = toLong(H - T - 1);
        lBottom = toLong(B - 1);
        if (!image.Crop(0, lTop, W, lBottom)) {  // keeps rows T + 1 .. H - B (H - 1 when B is 0)
            LogMessage("CropImageTopAndBottom  : RasterImage Crop failed.");
            return FALSE;
        }
    } else {
        LogMessage("CropImageTopAndBottom : CASE #3");
        LogMessage("CropImageTopAndBottom : DO NOTHING. (NO CROP)");
        return TRUE;
    }
    LogMessage("CropImageTopAndBottom : width = %u, height = %u", static_cast<unsigned>(image.GetWidth()),
               static_cast<unsigned>(image.GetHeight()));
    LogMessage("CropImageTopAndBottom : rcNewRect.top : %d, rcNewRect.bottom : %d", static_cast<int>(lTop),
               static_cast<int>(lBottom));
    return TRUE;
}
