// pageprep.cpp - the page-end entry of the raster pipeline.
#include "raster/pageprep.h"

#include "core/debuglog.h"

namespace {

// Frees one page buffer and leaves its pointer NULL and its size 0.
template <typename T>
void ReleaseBuffer(T*& pBuffer, DWORD& dwSize)
{
    if (pBuffer) {
        LocalFree(pBuffer);
    }
    pBuffer = nullptr;
    dwSize = 0;
}

} // namespace

void ReleasePageBuffers(POEMPDEV pOemPDEV)
{
    if (!pOemPDEV) {
        return;
    }
    pOemPDEV->bmInfoHeader = BITMAPINFOHEADER{};
    pOemPDEV->bmFileHeader = BITMAPFILEHEADER{};
    pOemPDEV->bBlankBand = 0;
    pOemPDEV->dwBlankHeight = 0;
    pOemPDEV->dwBlankSize = 0;
    pOemPDEV->dwLastTxt_PosY = 0;
    pOemPDEV->dwLastTxt_Height = 0;
    pOemPDEV->dwBottomTxtCoordinate = 0;

    if (pOemPDEV->pPageColorTable) {
        LocalFree(pOemPDEV->pPageColorTable);
    }
    pOemPDEV->pPageColorTable = nullptr;
    pOemPDEV->dwPageColorCount = 0;

    ReleaseBuffer(pOemPDEV->pBufStart, pOemPDEV->dwBufSize);
    ReleaseBuffer(pOemPDEV->pTxtBufStart, pOemPDEV->dwTxtBufSize);
    ReleaseBuffer(pOemPDEV->pDevTxtBufStart, pOemPDEV->dwDevTxtBufSize);
    ReleaseBuffer(pOemPDEV->pImgRectBuf, pOemPDEV->dwImgRectBufSize);
}

HRESULT AddImageDataPerEachPage(OemUniPlugin* pPlugin, PDEVOBJ pdevobj)
{
    LogMessage("AddImageDataPerEachPage : START");
    POEMPDEV pOemPDEV = DeviceState(pdevobj);
    if (!pPlugin || !pOemPDEV) {
        LogMessage("AddImageDataPerEachPage : END (no device state)");
        return E_FAIL;
    }

    const DWORD dwSizeBefore = pPlugin->PrintBufferSize();
    HRESULT hResult = S_OK;
    if (!pOemPDEV->pBufStart) {
        LogMessage("AddImageDataPerEachPage : pOemPDEV->pBufStart is NULL");
        hResult = E_FAIL;
    }
    if (pPlugin->PrintBufferSize() == dwSizeBefore) {
        LogMessage("AddImageDataPerEachPage : hResult == E_FAIL");
        hResult = E_FAIL;
    }

    ReleasePageBuffers(pOemPDEV);
    LogMessage("AddImageDataPerEachPage : END (hResult = 0x%08X)", static_cast<unsigned>(hResult));
    return hResult;
}
