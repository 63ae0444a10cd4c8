// devstate.cpp - releasing the page buffers the device state owns.
#include "devstate.h"

namespace {

// Frees a buffer and zeroes its size together, so pointer and size never disagree; a NULL buffer
// only has its size zeroed.
template <typename T>
void ReleaseBuffer(T*& pBuffer, DWORD& dwSize) {
    if (pBuffer) LocalFree(pBuffer);
    pBuffer = nullptr;
    dwSize = 0;
}

}  // namespace

// A NULL record returns at once; a second call finds only NULL pointers and zero fields, so
// calling it twice changes nothing.
void ReleasePageBuffers(POEMPDEV pOemPDEV) {
    if (!pOemPDEV) return;
    pOemPDEV->bmInfoHeader = BITMAPINFOHEADER{};
    pOemPDEV->bmFileHeader = BITMAPFILEHEADER{};
    pOemPDEV->bBlankBand = 0;
    pOemPDEV->dwBlankHeight = 0;
    pOemPDEV->dwBlankSize = 0;
    pOemPDEV->dwLastTxt_PosY = 0;
    pOemPDEV->dwLastTxt_Height = 0;
    pOemPDEV->dwBottomTxtCoordinate = 0;
    if (pOemPDEV->pPageColorTable) LocalFree(pOemPDEV->pPageColorTable);
    pOemPDEV->pPageColorTable = nullptr;
    pOemPDEV->dwPageColorCount = 0;
    ReleaseBuffer(pOemPDEV->pBufStart, pOemPDEV->dwBufSize);
    ReleaseBuffer(pOemPDEV->pTxtBufStart, pOemPDEV->dwTxtBufSize);
    ReleaseBuffer(pOemPDEV->pDevTxtBufStart, pOemPDEV->dwDevTxtBufSize);
    // Capacities are zeroed to match the freed blocks.
    pOemPDEV->dwBufCapacity = 0;
    pOemPDEV->dwTxtBufCapacity = 0;
    pOemPDEV->dwDevTxtBufCapacity = 0;
    pOemPDEV->dwDevTxtLastRecord = 0;
    ReleaseBuffer(pOemPDEV->pImgRectBuf, pOemPDEV->dwImgRectBufSize);
}
