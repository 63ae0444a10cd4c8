// devstate.h - the device state record (one per enabled device) and the settings record.
//
// Unidrv keeps the pointer to the record in the device's DEVOBJ (pdevOEM); every callback and
// DDI hook of that device reaches it from there. All fields start zero; every buffer the record
// points to is owned by it and released with it (OEMDisablePDEV). Each buffer is a plain byte
// block whose size field sits beside its pointer and grows by exactly what is appended. The
// buffers that grow piece by piece during a page (page bitmap, text records, device text) also
// keep the bytes allocated behind the pointer, their capacity (GrowBlock of memblock.h), so that
// a page of many bands or records costs time in proportion to its size.
//
// Settings bytes ("MISC", `byteValue`) by index: see the table in settings.h.
#pragma once

#include "nkplatform.h"

// Sizes of the stored settings.
constexpr DWORD MISC_SIZE = 47;           // settings block "MISC"
constexpr DWORD USER_COMMAND_SIZE = 512;  // "StartDoc", "StartPage", "EndPage", "EndDoc"
constexpr DWORD CODEDATA_SIZE = 160;      // 2D-code settings "CodeData"
constexpr DWORD BARCODEINFO_SIZE = 45;    // barcode settings "BarcodeInfo"

// Settings record (`m_UIInfo`, logged as pUIInfo).
struct UIInfo {
    BYTE byPage[2];                    // page counter of the job, low byte first
    BYTE byteValue[MISC_SIZE];         // settings block "MISC"
    BYTE StartDoc[USER_COMMAND_SIZE];  // user command bytes
    BYTE StartPage[USER_COMMAND_SIZE];
    BYTE EndPage[USER_COMMAND_SIZE];
    BYTE EndDoc[USER_COMMAND_SIZE];
    BYTE CodeData[CODEDATA_SIZE];        // 2D-code settings
    BYTE BarcodeInfo[BARCODEINFO_SIZE];  // barcode settings
    DWORD dwMiscSize;                    // byte count the spooler reported for "MISC"
    DWORD dwStartDoc;                    // valid bytes in the command arrays; 0 = none
    DWORD dwStartPage;
    DWORD dwEndPage;
    DWORD dwEndDoc;
};

// Device state record.
struct OemPDEV {
    // Unidrv's own implementation of each hooked DDI function.
    PFN_DrvAlphaBlend m_pfnDrvAlphaBlend;
    PFN_DrvBitBlt m_pfnDrvBitBlt;
    PFN_DrvCopyBits m_pfnDrvCopyBits;
    PFN_DrvDitherColor m_pfnDrvDitherColor;
    PFN_DrvEndDoc m_pfnDrvEndDoc;
    PFN_DrvEscape m_pfnDrvEscape;
    PFN_DrvFillPath m_pfnDrvFillPath;
    PFN_DrvFontManagement m_pfnDrvFontManagement;
    PFN_DrvGetGlyphMode m_pfnDrvGetGlyphMode;
    PFN_DrvGradientFill m_pfnDrvGradientFill;
    PFN_DrvLineTo m_pfnDrvLineTo;
    PFN_DrvNextBand m_pfnDrvNextBand;
    PFN_DrvPaint m_pfnDrvPaint;
    PFN_DrvPlgBlt m_pfnDrvPlgBlt;
    PFN_DrvQueryAdvanceWidths m_pfnDrvQueryAdvanceWidths;
    PFN_DrvQueryFont m_pfnDrvQueryFont;
    PFN_DrvQueryFontData m_pfnDrvQueryFontData;
    PFN_DrvQueryFontTree m_pfnDrvQueryFontTree;
    PFN_DrvRealizeBrush m_pfnDrvRealizeBrush;
    PFN_DrvSendPage m_pfnDrvSendPage;
    PFN_DrvStartBanding m_pfnDrvStartBanding;
    PFN_DrvStartDoc m_pfnDrvStartDoc;
    PFN_DrvStartPage m_pfnDrvStartPage;
    PFN_DrvStretchBlt m_pfnDrvStretchBlt;
    PFN_DrvStretchBltROP m_pfnDrvStretchBltROP;
    PFN_DrvStrokeAndFillPath m_pfnDrvStrokeAndFillPath;
    PFN_DrvStrokePath m_pfnDrvStrokePath;
    PFN_DrvTextOut m_pfnDrvTextOut;
    PFN_DrvTransparentBlt m_pfnDrvTransparentBlt;

    DWORD dwJobId;             // spooler job id of the current document
    WCHAR szPrinterName[256];  // the printer's name
    CHAR szPrinterNameA[256];  // the same in the ANSI code page
    UIInfo m_UIInfo;           // settings and page counter

    // Page bitmap assembled from the bands (band capture).
    PBYTE pBufStart;
    DWORD dwBufSize;
    DWORD dwBufCapacity;
    BITMAPFILEHEADER bmFileHeader;
    BITMAPINFOHEADER bmInfoHeader;
    LONG dwPageColorCount;  // 2 or 256
    RGBQUAD* pPageColorTable;
    HPALETTE hPalette;  // DEVINFO hpalDefault after enabling

    // Blank-band record of the trailing run of blank bands.
    DWORD bBlankBand;
    DWORD dwBlankHeight;
    DWORD dwBlankSize;

    // Vertical extent of the text drawn on the page.
    DWORD dwLastTxt_PosY;
    DWORD dwLastTxt_Height;
    DWORD dwBottomTxtCoordinate;

    // Image rectangle list: 8-byte records of bitmap destination rectangles.
    PBYTE pImgRectBuf;
    DWORD dwImgRectBufSize;

    // Text record buffer and device text buffer (sorted by Y).
    PBYTE pTxtBufStart;
    DWORD dwTxtBufSize;
    DWORD dwTxtBufCapacity;
    PBYTE pDevTxtBufStart;
    DWORD dwDevTxtBufSize;
    DWORD dwDevTxtBufCapacity;
    DWORD dwDevTxtLastRecord;  // offset of the device text buffer's last record

    // Coupon image names of the document, separated by "/", zero-terminated.
    DWORD dwCouponImgNameLength;
    PSTR szCouponImgName;

    // Destination of the last bit-block transfer, not yet in the image rectangle list.
    RECTL rcPendingBlt;
};
typedef OemPDEV* POEMPDEV;

// The device state of a device object, or NULL.
inline POEMPDEV DeviceState(PDEVOBJ pdevobj) { return pdevobj ? static_cast<POEMPDEV>(pdevobj->pdevOEM) : nullptr; }
// The device (DEVOBJ) that Unidrv keeps in a surface's dhpdev, or NULL.
inline PDEVOBJ DevObjOfSurface(SURFOBJ* pso) { return pso ? reinterpret_cast<PDEVOBJ>(pso->dhpdev) : nullptr; }

// Releases and zeroes every page buffer of the device state: the page bitmap and its colour
// table, both bitmap headers, the blank-band record, the image rectangle list, the text record
// buffer, the device text buffer and the text extent fields. Safe on an empty state and NULL.
void ReleasePageBuffers(POEMPDEV pOemPDEV);
