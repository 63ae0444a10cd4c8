// pagecompose.cpp - image strips and device-font lines of one page, in paper order.
#include "pagecompose.h"

#include <cstring>

#include "bandcapture.h"
#include "debuglog.h"
#include "settings.h"
#include "textrecord.h"

namespace {

constexpr BYTE LINE_TERMINATOR = 0x00;  // follows the printer commands of every line

RasterEncodeOptions EncodeOptionsOf(const OemPDEV& dev) {
    RasterEncodeOptions options;
    options.bCompress = dev.m_UIInfo.byteValue[SETTING_COMPRESSION] == 1;
    options.bMultiTone = dev.m_UIInfo.byteValue[SETTING_MULTI_TONE] == 1;
    options.pImgRectBuf = dev.pImgRectBuf;
    options.dwImgRectBufSize = dev.pImgRectBuf ? dev.dwImgRectBufSize : 0;
    return options;
}

// Rows the paper moves for a line, by its record type.
DWORD LineAdvance(const TextRecordView& record, BYTE byRotation, FLOAT fReduceRate) {
    if (record.uiFontType == FTYPE_DEVICE_BARCODE) {
        LogMessage("AddImageAndDevFontData : uiFontType : FTYPE_DEVICE_BARCODE");
        return 0;
    }
    const bool bControl =
        record.uiFontType == FTYPE_DEVICE_FONT_CONTROL || record.uiFontType == FTYPE_DEVICE_FONT_CONTROL_A;
    if (bControl && byRotation != 0) {
        return 0;
    }
    return ScaleByReduceRate(record.wHeight, fReduceRate);
}

// Appends the line's printer commands and the terminating 00 in one piece.
BOOL AppendLine(CPrintDataSink& sink, const TextRecordView& record) {
    const DWORD dwSize = record.dwBlock1Size + record.dwBlock2Size + 1;
    PBYTE pLine = static_cast<PBYTE>(LocalAlloc(LPTR, dwSize));
    if (!pLine) {
        LogMessage("AddImageAndDevFontData : LocalAlloc failed with (%d)", static_cast<int>(GetLastError()));
        return FALSE;
    }
    if (record.dwBlock1Size) std::memcpy(pLine, record.pbyBlock1, record.dwBlock1Size);
    if (record.dwBlock2Size) std::memcpy(pLine + record.dwBlock1Size, record.pbyBlock2, record.dwBlock2Size);
    pLine[dwSize - 1] = LINE_TERMINATOR;
    const BOOL bResult = sink.AddPrintDataTobeSent(pLine, dwSize);
    LocalFree(pLine);
    return bResult;
}

// A picture whose top T lies on the line's row or below it within the advance keeps the rows it
// covers there: the h rows from T to the end of the advance are sent, so that every picture row
// reaches the paper once (the rows below the advance follow with the next image stretch).
void SendPictureUnderLine(CPrintDataSink& sink, const OemPDEV& dev, const RasterImage& image, DWORD dwY_DevFont,
                          DWORD dwAdvance, const RasterEncodeOptions& options) {
    LogMessage("DevTextInImage START");
    const DWORD dwCount = dev.pImgRectBuf ? dev.dwImgRectBufSize / IMAGE_RECT_RECORD_SIZE : 0;
    for (DWORD i = 0; i < dwCount; ++i) {
        const DWORD dwTop = ReadImageRectField(dev.pImgRectBuf, i * IMAGE_RECT_RECORD_SIZE, 1);
        const ULONGLONG ullLineEnd = static_cast<ULONGLONG>(dwY_DevFont) + dwAdvance;
        if (dwTop == dwY_DevFont || (dwY_DevFont < dwTop && dwTop < ullLineEnd)) {
            const DWORD dwHeight = dwTop == dwY_DevFont ? dwAdvance : static_cast<DWORD>(ullLineEnd - dwTop);
            LogMessage("AddImageAndDevFontData : The corrected image height = %d", static_cast<int>(dwHeight));
            if (dwHeight) {  // a line that advances nothing covers no picture rows
                AddImageCommands(sink, image, dwTop, dwHeight, options);
            }
            break;
        }
    }
    LogMessage("DevTextInImage END");
}

// The lines the scan did not reach (at or below the image's last row, and every record after the
// first such one): one failure line each, so that a string drawn below the page is reported.
void LogLinesPastThePage(const OemPDEV& dev, DWORD dwDevTxtStart, DWORD dwImageHeight, FLOAT fReduceRate) {
    TextRecordView record{};
    while (ReadTextRecord(dev.pDevTxtBufStart, dev.dwDevTxtBufSize, dwDevTxtStart, &record)) {
        LogMessage(
            "AddImageAndDevFontData : the device text at row %u is past the end of the page (%u rows); nothing is "
            "printed.",
            static_cast<unsigned>(ScaleByReduceRate(record.wPositionY, fReduceRate)),
            static_cast<unsigned>(dwImageHeight));
        dwDevTxtStart += record.dwRecordSize;
    }
}

HRESULT ComposeWithoutDeviceText(CPrintDataSink& sink, const OemPDEV& dev, const RasterImage& image, FLOAT fReduceRate,
                                 const RasterEncodeOptions& options) {
    LogMessage("AddImageAndDevFontData : Device Fonts does not exist.");
    const BYTE* pbySettings = dev.m_UIInfo.byteValue;
    DWORD dwRemainHeight = image.GetHeight();
    if (pbySettings[SETTING_ROTATION] == 0) {
        if (dev.bBlankBand) {
            const DWORD dwBlankBandHeight = ScaleByReduceRate(dev.dwBlankHeight, fReduceRate);
            dwRemainHeight = dwRemainHeight > dwBlankBandHeight ? dwRemainHeight - dwBlankBandHeight : 0;
        }
        if (ScaleByReduceRate(dev.dwLastTxt_PosY, fReduceRate) >= dwRemainHeight) {
            // The lowest TrueType line starts at or below the end of the content: print down to it.
            dwRemainHeight = ScaleByReduceRate(dev.dwLastTxt_PosY + dev.dwLastTxt_Height, fReduceRate);
            const BYTE byTop = pbySettings[SETTING_CROP_TOP_ROWS];
            const BYTE byBottom = pbySettings[SETTING_CROP_BOTTOM_ROWS];
            if (pbySettings[SETTING_CROP_TOP] && byTop && dwRemainHeight > byTop) dwRemainHeight -= byTop;
            if (pbySettings[SETTING_CROP_BOTTOM] && byBottom && dwRemainHeight > byBottom) dwRemainHeight -= byBottom;
        }
    }
    LogMessage("AddImageAndDevFontData : dwRemainHeight = %d", static_cast<int>(dwRemainHeight));
    return AddImageCommands(sink, image, 0, dwRemainHeight, options);
}

}  // namespace

DWORD ScaleByReduceRate(DWORD dwValue, FLOAT fReduceRate) {
    const float fProduct = static_cast<float>(dwValue) * fReduceRate;
    const double dRounded = static_cast<double>(fProduct) + 0.5;
    if (!(dRounded > 0.0)) return 0;
    if (dRounded >= 4294967295.0) return 0xFFFFFFFFu;
    return static_cast<DWORD>(dRounded);
}

HRESULT AddImageAndDevFontData(CPrintDataSink& sink, PDEVOBJ pdevobj, const RasterImage& image, FLOAT fReduceRate) {
    POEMPDEV pOemPDEV = DeviceState(pdevobj);
    if (!pOemPDEV || !image.IsValid()) {
        LogMessage("AddImageAndDevFontData : no device state or no image.");
        return E_FAIL;
    }
    const OemPDEV& dev = *pOemPDEV;
    const DWORD dwImageHeight = image.GetHeight();
    LogMessage("AddImageAndDevFontData : START (width = %u, height = %u, fReduceRate = %f)",
               static_cast<unsigned>(image.GetWidth()), static_cast<unsigned>(dwImageHeight),
               static_cast<double>(fReduceRate));
    const RasterEncodeOptions options = EncodeOptionsOf(dev);
    if (!dev.pDevTxtBufStart) {
        const HRESULT hr = ComposeWithoutDeviceText(sink, dev, image, fReduceRate, options);
        LogMessage("AddImageAndDevFontData : END (0x%08X)", static_cast<unsigned>(hr));
        return hr;
    }

    const BYTE byRotation = dev.m_UIInfo.byteValue[SETTING_ROTATION];
    DWORD dwY_ImgStart = 0;
    DWORD dwY_ImgHeight = 0;
    DWORD dwDevTxtStart = 0;
    HRESULT hResult = E_FAIL;
    while (dwY_ImgHeight < dwImageHeight) {
        if (dwDevTxtStart >= dev.dwDevTxtBufSize) {
            LogMessage("AddImageAndDevFontData : dwDevTxtStart >= pOemPDEV->dwDevTxtBufSize");
            break;
        }
        TextRecordView record{};
        if (!ReadTextRecord(dev.pDevTxtBufStart, dev.dwDevTxtBufSize, dwDevTxtStart, &record)) {
            LogMessage("AddImageAndDevFontData : damaged device text record at %u",
                       static_cast<unsigned>(dwDevTxtStart));
            break;
        }
        const DWORD dwY_DevFont = ScaleByReduceRate(record.wPositionY, fReduceRate);
        if (dwY_DevFont > dwY_ImgHeight) {
            // The scan row walks down to the line; a line at or below the last row ends the scan.
            dwY_ImgHeight = dwY_DevFont;
            continue;
        }
        LogMessage("AddImageAndDevFontData : uiFontType = %d, dwY_DevFont = %u, dwY_ImgStart = %u", record.uiFontType,
                   static_cast<unsigned>(dwY_DevFont), static_cast<unsigned>(dwY_ImgStart));
        if (dwY_DevFont != 0 && dwY_DevFont > dwY_ImgStart + 1) {
            // Image above the line; the row just above it is not sent.
            if (SUCCEEDED(AddImageCommands(sink, image, dwY_ImgStart, dwY_DevFont - dwY_ImgStart - 1, options))) {
                dwY_ImgStart = dwY_DevFont - 1;  // should the line fail, the rest starts after what was sent
            }
        }
        if (!AppendLine(sink, record)) {
            hResult = S_FALSE;
            break;
        }
        const DWORD dwAdvance = LineAdvance(record, byRotation, fReduceRate);
        SendPictureUnderLine(sink, dev, image, dwY_DevFont, dwAdvance, options);
        dwY_ImgHeight += dwAdvance;
        dwY_ImgStart = dwY_ImgHeight;
        dwDevTxtStart += record.dwRecordSize;
        hResult = S_OK;
    }
    if (dwY_ImgHeight >= dwImageHeight) LogLinesPastThePage(dev, dwDevTxtStart, dwImageHeight, fReduceRate);

    LogMessage("AddImageAndDevFontData : The buffer remained : dwImgStartY = %d, ImageHeight = %d",
               static_cast<int>(dwY_ImgStart), static_cast<int>(dwImageHeight));
    DWORD dwRemainHeight = 0;
    if (byRotation != 0) {
        dwRemainHeight = dwY_ImgStart < dwImageHeight ? dwImageHeight - dwY_ImgStart : 0;
    } else {
        DWORD dwLimit = dwImageHeight;
        if (dev.bBlankBand) {
            const DWORD dwBlank = ScaleByReduceRate(dev.dwBlankHeight, fReduceRate);
            dwLimit = dwBlank < dwImageHeight ? dwImageHeight - dwBlank : 0;
        }
        if (dwY_ImgStart < dwLimit) {
            dwRemainHeight = dwLimit - dwY_ImgStart;
        } else if (ScaleByReduceRate(dev.dwLastTxt_PosY, fReduceRate) >= dwY_ImgStart) {
            dwRemainHeight = ScaleByReduceRate(dev.dwLastTxt_PosY + dev.dwLastTxt_Height, fReduceRate) - dwY_ImgStart;
        }
    }
    LogMessage("AddImageAndDevFontData : dwY_ImgStart = %d, dwRemainHeight = %d", static_cast<int>(dwY_ImgStart),
               static_cast<int>(dwRemainHeight));
    if (dwRemainHeight != 0) {
        hResult = AddImageCommands(sink, image, dwY_ImgStart, dwRemainHeight, options);
    }
    LogMessage("AddImageAndDevFontData : END (0x%08X)", static_cast<unsigned>(hResult));
    return hResult;
}
