// printoem.h - the universal printer driver's rendering plug-in interfaces: the records Unidrv
// hands to a plug-in, IPrintOemUni (what the plug-in implements), IPrintOemDriverUni (the
// driver services it calls) and the DDI hook signatures.
//
// Declared by the project for every build: the Windows cross toolchain ships the DDI records
// (<winddi.h>) but not these interfaces. Method order is the published one, so that object
// layouts match what Unidrv expects.
#pragma once

// ---- records --------------------------------------------------------------------------
typedef PVOID PDEVOEM;
// A pointer to a record whose fields are not declared here. A plug-in can only pass it along from
// DEVOBJ; it cannot read it through this header.
typedef struct _DRVPROCS* PDRVPROCS;

// The record handed to most IPrintOemUni calls as PDEVOBJ. Its fields keep this order because a
// separately built plug-in reads them by offset. pdevOEM has the same PDEVOEM type that EnablePDEV
// hands back through pDevOem. dwSize lets a receiver check how large a record it was given.
typedef struct _DEVOBJ {
    DWORD dwSize;
    PDEVOEM pdevOEM;
    HANDLE hEngine;
    HANDLE hPrinter;
    HANDLE hOEM;
    PDEVMODEW pPublicDM;
    PVOID pOEMDM;
    PDRVPROCS pDrvProcs;
} DEVOBJ, *PDEVOBJ;

// Three DWORDs, 12 bytes, placed ahead of a plug-in's private devmode data.
typedef struct _OEM_DMEXTRAHEADER {
    DWORD dwSize;
    DWORD dwSignature;
    DWORD dwVersion;
} OEM_DMEXTRAHEADER, *POEM_DMEXTRAHEADER;

// The argument of DevMode. Public and private devmode pointers come in In/Out pairs. The OEMDM_*
// value passed beside it says which of them the call uses.
typedef struct _OEMDMPARAM {
    DWORD cbSize;
    PVOID pdriverobj;
    HANDLE hPrinter;
    HANDLE hModule;
    PDEVMODEW pPublicDMIn;
    PDEVMODEW pPublicDMOut;
    PVOID pOEMDMIn;
    PVOID pOEMDMOut;
    DWORD cbBufSize;
} OEMDMPARAM, *POEMDMPARAM;

// Passed to ImageProcessing with each band. bBanding and bBlankBand are BOOLs, so any nonzero
// value counts as set.
typedef struct _IPPARAMS {
    DWORD dwSize;
    POINT ptOffset;
    PSTR pHalftoneOption;
    BOOL bBanding;
    BOOL bBlankBand;
} IPPARAMS, *PIPPARAMS;

// What MemoryUsage fills in: three DWORD figures, two fixed and one percentage, plus a band-size
// ceiling.
typedef struct _OEMMEMORYUSAGE {
    DWORD dwFixedMemoryUsage;
    DWORD dwPercentMemoryUsage;
    DWORD dwMaxBandSize;
} OEMMEMORYUSAGE, *POEMMEMORYUSAGE;

// Like PDRVPROCS, these two are pointers to undeclared records. The font download and output
// methods only pass them through.
typedef struct _UNIFONTOBJ* PUNIFONTOBJ;
typedef struct _FINVOCATION* PFINVOCATION;

// The dwMode values of GetInfo. They are independent of the OEMDM_* values below, which start
// again at 1.
#define OEMGI_GETSIGNATURE 1
#define OEMGI_GETINTERFACEVERSION 2
#define OEMGI_GETVERSION 3
#define OEMGI_GETPUBLISHERINFO 4
// The dwMode values of DevMode, numbered 1 to 4.
#define OEMDM_SIZE 1
#define OEMDM_DEFAULT 2
#define OEMDM_CONVERT 3
#define OEMDM_MERGE 4
// Read as two 16-bit halves, the high word is 1 and the low word is 0.
#define PRINTER_OEMINTF_VERSION 0x00010000

// ---- DDI hook signatures (APIENTRY: stdcall on x86, as the engine calls them) ------------
typedef BOOL (APIENTRY* PFN_DrvAlphaBlend)(SURFOBJ*, SURFOBJ*, CLIPOBJ*, XLATEOBJ*, RECTL*, RECTL*, BLENDOBJ*);
// Each PFN_ type is the exact signature a hook must have. A function taken from the DRVENABLEDATA
// table must be cast to the matching type before it is called; a mismatch in argument count breaks
// the stack under stdcall.
typedef BOOL (APIENTRY* PFN_DrvBitBlt)(SURFOBJ*, SURFOBJ*, SURFOBJ*, CLIPOBJ*, XLATEOBJ*, RECTL*, POINTL*, POINTL*,
                              BRUSHOBJ*, POINTL*, ROP4);
typedef BOOL (APIENTRY* PFN_DrvCopyBits)(SURFOBJ*, SURFOBJ*, CLIPOBJ*, XLATEOBJ*, RECTL*, POINTL*);
typedef ULONG (APIENTRY* PFN_DrvDitherColor)(DHPDEV, ULONG, ULONG, ULONG*);
typedef BOOL (APIENTRY* PFN_DrvEndDoc)(SURFOBJ*, FLONG);
typedef ULONG (APIENTRY* PFN_DrvEscape)(SURFOBJ*, ULONG, ULONG, PVOID, ULONG, PVOID);
typedef BOOL (APIENTRY* PFN_DrvFillPath)(SURFOBJ*, PATHOBJ*, CLIPOBJ*, BRUSHOBJ*, POINTL*, MIX, FLONG);
typedef ULONG (APIENTRY* PFN_DrvFontManagement)(SURFOBJ*, FONTOBJ*, ULONG, ULONG, PVOID, ULONG, PVOID);
typedef ULONG (APIENTRY* PFN_DrvGetGlyphMode)(DHPDEV, FONTOBJ*);
typedef BOOL (APIENTRY* PFN_DrvGradientFill)(SURFOBJ*, CLIPOBJ*, XLATEOBJ*, TRIVERTEX*, ULONG, PVOID, ULONG, RECTL*,
                                    POINTL*, ULONG);
typedef BOOL (APIENTRY* PFN_DrvLineTo)(SURFOBJ*, CLIPOBJ*, BRUSHOBJ*, LONG, LONG, LONG, LONG, RECTL*, MIX);
// The POINTL* receives the origin of the next band. StartBanding below passes its POINTL* the same
// way for the first band.
typedef BOOL (APIENTRY* PFN_DrvNextBand)(SURFOBJ*, POINTL*);
typedef BOOL (APIENTRY* PFN_DrvPaint)(SURFOBJ*, CLIPOBJ*, BRUSHOBJ*, POINTL*, MIX);
typedef BOOL (APIENTRY* PFN_DrvPlgBlt)(SURFOBJ*, SURFOBJ*, SURFOBJ*, CLIPOBJ*, XLATEOBJ*, COLORADJUSTMENT*, POINTL*,
                              POINTFIX*, RECTL*, POINTL*, ULONG);
typedef BOOL (APIENTRY* PFN_DrvQueryAdvanceWidths)(DHPDEV, FONTOBJ*, ULONG, HGLYPH*, PVOID, ULONG);
typedef PIFIMETRICS (APIENTRY* PFN_DrvQueryFont)(DHPDEV, ULONG_PTR, ULONG, ULONG_PTR*);
typedef LONG (APIENTRY* PFN_DrvQueryFontData)(DHPDEV, FONTOBJ*, ULONG, HGLYPH, GLYPHDATA*, PVOID, ULONG);
typedef PVOID (APIENTRY* PFN_DrvQueryFontTree)(DHPDEV, ULONG_PTR, ULONG, ULONG, ULONG_PTR*);
typedef BOOL (APIENTRY* PFN_DrvRealizeBrush)(BRUSHOBJ*, SURFOBJ*, SURFOBJ*, SURFOBJ*, XLATEOBJ*, ULONG);
typedef BOOL (APIENTRY* PFN_DrvSendPage)(SURFOBJ*);
typedef BOOL (APIENTRY* PFN_DrvStartBanding)(SURFOBJ*, POINTL*);
typedef BOOL (APIENTRY* PFN_DrvStartDoc)(SURFOBJ*, LPWSTR, DWORD);
typedef BOOL (APIENTRY* PFN_DrvStartPage)(SURFOBJ*);
// StretchBlt and StretchBltROP share their first eleven parameters. The ROP variant adds a brush
// and a DWORD raster operation at the end.
typedef BOOL (APIENTRY* PFN_DrvStretchBlt)(SURFOBJ*, SURFOBJ*, SURFOBJ*, CLIPOBJ*, XLATEOBJ*, COLORADJUSTMENT*, POINTL*,
                                  RECTL*, RECTL*, POINTL*, ULONG);
typedef BOOL (APIENTRY* PFN_DrvStretchBltROP)(SURFOBJ*, SURFOBJ*, SURFOBJ*, CLIPOBJ*, XLATEOBJ*, COLORADJUSTMENT*, POINTL*,
                                     RECTL*, RECTL*, POINTL*, ULONG, BRUSHOBJ*, DWORD);
typedef BOOL (APIENTRY* PFN_DrvStrokeAndFillPath)(SURFOBJ*, PATHOBJ*, CLIPOBJ*, XFORMOBJ*, BRUSHOBJ*, LINEATTRS*,
                                         BRUSHOBJ*, POINTL*, MIX, FLONG);
typedef BOOL (APIENTRY* PFN_DrvStrokePath)(SURFOBJ*, PATHOBJ*, CLIPOBJ*, XFORMOBJ*, BRUSHOBJ*, POINTL*, LINEATTRS*, MIX);
// Same parameter list as IPrintOemDriverUni::DrvUniTextOut and IPrintOemUni::TextOutAsBitmap. This
// hook returns BOOL, while those methods return HRESULT.
typedef BOOL (APIENTRY* PFN_DrvTextOut)(SURFOBJ*, STROBJ*, FONTOBJ*, CLIPOBJ*, RECTL*, RECTL*, BRUSHOBJ*, BRUSHOBJ*,
                               POINTL*, MIX);
typedef BOOL (APIENTRY* PFN_DrvTransparentBlt)(SURFOBJ*, SURFOBJ*, CLIPOBJ*, XLATEOBJ*, RECTL*, RECTL*, ULONG, ULONG);

// ---- interfaces -------------------------------------------------------------------------------
inline const IID IID_IPrintOemUni = {0xD67EBBF0, 0x78BF, 0x11D1, {0x94, 0x80, 0x00, 0xA0, 0xC9, 0x06, 0x40, 0xB8}};
inline const IID IID_IPrintOemDriverUni = {0xD67EBBF1, 0x78BF, 0x11D1, {0x94, 0x80, 0x00, 0xA0, 0xC9, 0x06, 0x40, 0xB8}};

// The services object a plug-in receives through PublishDriverInterface. After the three IUnknown
// slots, DrvGetDriverSetting is the fourth virtual slot. Inserting or reordering methods here
// would shift every later slot.
struct IPrintOemDriverUni : public IUnknown {
    virtual HRESULT STDMETHODCALLTYPE DrvGetDriverSetting(PVOID pdriverobj, PCSTR Feature, PVOID pOutput,
                                                          DWORD cbSize, PDWORD pcbNeeded,
                                                          PDWORD pdwOptionsReturned) = 0;
    // cbSize bytes at pBuffer go to the spooler. The DWORD written to pdwResult is what the caller
    // reads back as the outcome of the write.
    virtual HRESULT STDMETHODCALLTYPE DrvWriteSpoolBuf(PDEVOBJ pdevobj, PVOID pBuffer, DWORD cbSize,
                                                       DWORD* pdwResult) = 0;
    // The X and Y moves both report through their INT* out-parameter. dwFlags selects how x or y
    // is read.
    virtual HRESULT STDMETHODCALLTYPE DrvXMoveTo(PDEVOBJ pdevobj, INT x, DWORD dwFlags, INT* piResult) = 0;
    virtual HRESULT STDMETHODCALLTYPE DrvYMoveTo(PDEVOBJ pdevobj, INT y, DWORD dwFlags, INT* piResult) = 0;
    // Follows a size-query pattern: pcbNeeded reports the byte count a buffer must hold.
    virtual HRESULT STDMETHODCALLTYPE DrvGetStandardVariable(PDEVOBJ pdevobj, DWORD dwIndex, PVOID pBuffer,
                                                             DWORD cbSize, PDWORD pcbNeeded) = 0;
    virtual HRESULT STDMETHODCALLTYPE DrvGetGPDData(PDEVOBJ pdevobj, DWORD dwType, PVOID pInputData,
                                                    PVOID pBuffer, DWORD cbSize, PDWORD pcbNeeded) = 0;
    virtual HRESULT STDMETHODCALLTYPE DrvUniTextOut(SURFOBJ* pso, STROBJ* pstro, FONTOBJ* pfo, CLIPOBJ* pco,
                                                    RECTL* prclExtra, RECTL* prclOpaque, BRUSHOBJ* pboFore,
                                                    BRUSHOBJ* pboOpaque, POINTL* pptlBrushOrg, MIX mix) = 0;
    virtual HRESULT STDMETHODCALLTYPE DrvWriteAbortBuf(PDEVOBJ pdevobj, PVOID pBuffer, DWORD cbSize,
                                                       DWORD dwWait) = 0;
};

// The object the plug-in implements and the host drives. Slots follow the three IUnknown slots in
// exactly this order, so the vtable the host calls through must agree with the plug-in's compiled
// layout.
struct IPrintOemUni : public IUnknown {
    virtual HRESULT STDMETHODCALLTYPE PublishDriverInterface(IUnknown* pIUnknown) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetInfo(DWORD dwMode, PVOID pBuffer, DWORD cbSize, PDWORD pcbNeeded) = 0;
    virtual HRESULT STDMETHODCALLTYPE DevMode(DWORD dwMode, POEMDMPARAM pOemDMParam) = 0;
    // pded is filled by the plug-in with its hooks, as PFN_ typed function pointers keyed by
    // index.
    virtual HRESULT STDMETHODCALLTYPE EnableDriver(DWORD DriverVersion, DWORD cbSize, PDRVENABLEDATA pded) = 0;
    virtual HRESULT STDMETHODCALLTYPE DisableDriver() = 0;
    // Receives both the GDIINFO and the DEVINFO with their sizes, so the plug-in can check
    // cjGdiInfo and cjDevInfo before writing. Whatever it stores in *pDevOem is its per-device
    // data.
    virtual HRESULT STDMETHODCALLTYPE EnablePDEV(PDEVOBJ pdevobj, PWSTR pPrinterName, ULONG cPatterns,
                                                 HSURF* phsurfPatterns, ULONG cjGdiInfo, GDIINFO* pGdiInfo,
                                                 ULONG cjDevInfo, DEVINFO* pDevInfo, DRVENABLEDATA* pded,
                                                 OUT PDEVOEM* pDevOem) = 0;
    virtual HRESULT STDMETHODCALLTYPE DisablePDEV(PDEVOBJ pdevobj) = 0;
    virtual HRESULT STDMETHODCALLTYPE ResetPDEV(PDEVOBJ pdevobjOld, PDEVOBJ pdevobjNew) = 0;
    // Takes a method name as a narrow string. The host uses the HRESULT to learn whether that
    // method is implemented.
    virtual HRESULT STDMETHODCALLTYPE GetImplementedMethod(PSTR pMethodName) = 0;
    virtual HRESULT STDMETHODCALLTYPE DriverDMS(PVOID pDevObj, PVOID pBuffer, DWORD cbSize, PDWORD pcbNeeded) = 0;
    // dwCount gives how many DWORDs pdwParams holds, which may be zero. The plug-in's INT answer
    // comes back through piResult, not the HRESULT.
    virtual HRESULT STDMETHODCALLTYPE CommandCallback(PDEVOBJ pdevobj, DWORD dwCallbackID, DWORD dwCount,
                                                      PDWORD pdwParams, OUT INT* piResult) = 0;
    // The band arrives as a bitmap with its header and color table. The plug-in returns the buffer
    // to use through ppbResult. dwCallbackID and pIPParams tell it which processing is asked for
    // and where the band lies.
    virtual HRESULT STDMETHODCALLTYPE ImageProcessing(PDEVOBJ pdevobj, PBYTE pSrcBitmap,
                                                      PBITMAPINFOHEADER pBitmapInfoHeader, PBYTE pColorTable,
                                                      DWORD dwCallbackID, PIPPARAMS pIPParams,
                                                      OUT PBYTE* ppbResult) = 0;
    virtual HRESULT STDMETHODCALLTYPE FilterGraphics(PDEVOBJ pdevobj, PBYTE pBuf, DWORD dwLen) = 0;
    // dwOutLen bounds what may be written to pOutBuf. The compressed length comes back through
    // piResult.
    virtual HRESULT STDMETHODCALLTYPE Compression(PDEVOBJ pdevobj, PBYTE pInBuf, PBYTE pOutBuf, DWORD dwInLen,
                                                  DWORD dwOutLen, OUT INT* piResult) = 0;
    virtual HRESULT STDMETHODCALLTYPE HalftonePattern(PDEVOBJ pdevobj, PBYTE pHTPattern, DWORD dwHTPatternX,
                                                      DWORD dwHTPatternY, DWORD dwHTNumPatterns,
                                                      DWORD dwCallbackID, PBYTE pResource,
                                                      DWORD dwResourceSize) = 0;
    // Fills the OEMMEMORYUSAGE record declared above.
    virtual HRESULT STDMETHODCALLTYPE MemoryUsage(PDEVOBJ pdevobj, POEMMEMORYUSAGE pMemoryUsage) = 0;
    virtual HRESULT STDMETHODCALLTYPE TTYGetInfo(PDEVOBJ pdevobj, DWORD dwInfoIndex, PVOID pOutputBuf,
                                                 DWORD dwSize, DWORD* pcbcNeeded) = 0;
    virtual HRESULT STDMETHODCALLTYPE DownloadFontHeader(PDEVOBJ pdevobj, PUNIFONTOBJ pUFObj,
                                                         OUT DWORD* pdwResult) = 0;
    // Downloads one glyph. The glyph's width is reported through pdwWidth, separately from the
    // DWORD result.
    virtual HRESULT STDMETHODCALLTYPE DownloadCharGlyph(PDEVOBJ pdevobj, PUNIFONTOBJ pUFObj, HGLYPH hGlyph,
                                                        PDWORD pdwWidth, OUT DWORD* pdwResult) = 0;
    virtual HRESULT STDMETHODCALLTYPE TTDownloadMethod(PDEVOBJ pdevobj, PUNIFONTOBJ pUFObj,
                                                       OUT DWORD* pdwResult) = 0;
    virtual HRESULT STDMETHODCALLTYPE OutputCharStr(PDEVOBJ pdevobj, PUNIFONTOBJ pUFObj, DWORD dwType,
                                                    DWORD dwCount, PVOID pGlyph) = 0;
    virtual HRESULT STDMETHODCALLTYPE SendFontCmd(PDEVOBJ pdevobj, PUNIFONTOBJ pUFObj, PFINVOCATION pFInv) = 0;
    // Draws a string as a bitmap, with the same parameters as the TextOut hook.
    virtual HRESULT STDMETHODCALLTYPE TextOutAsBitmap(SURFOBJ* pso, STROBJ* pstro, FONTOBJ* pfo, CLIPOBJ* pco,
                                                      RECTL* prclExtra, RECTL* prclOpaque, BRUSHOBJ* pboFore,
                                                      BRUSHOBJ* pboOpaque, POINTL* pptlOrg, MIX mix) = 0;
};
