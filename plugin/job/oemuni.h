// oemuni.h - the plug-in object that Unidrv creates through the class factory.
//
// OemUniPlugin implements IPrintOemUni (all 26 methods in the interface's order) and owns, for
// one document at a time, the print command buffer (the bytes of the current page, sent at page
// end) and the journal file (every byte sent, with copies and preview at document end).
//
//   Document start  CommandCallback(1): log the settings, open the journal, SendStartDocCmd,
//                   AddBuzzerCommand.
//   Page start      CommandCallback(2): AddStartPageCmd.
//   Page end        CommandCallback(3): SetPrintPageNumber, the page's raster and text
//                   (AddImageDataPerEachPage), AddEndPageCmd, AddFeedCommand(3),
//                   SendPrintDataToPrinter; the buffer is emptied in every case.
//   Document end    CommandCallback(4): coupons, SendEndDocCmd, SendFeedCommand(4),
//                   SendMultipleCopies, SendBuzzerCommand, preview viewer.
//
// One object's methods are called one at a time by the host; nothing here is locked except the
// reference count.
#pragma once

#include "devstate.h"
#include "module.h"
#include "nkplatform.h"

// Command callback ids.
constexpr DWORD VTX_STARTDOC = 1;
constexpr DWORD VTX_STARTPAGE = 2;
constexpr DWORD VTX_ENDPAGE = 3;
constexpr DWORD VTX_ENDDOC = 4;

// Feed kinds of AddFeedCommand / SendFeedCommand.
constexpr DWORD FEED_AT_ENDPAGE = 3;
constexpr DWORD FEED_AT_ENDDOC = 4;

class OemUniPlugin : public IPrintOemUni, public CLocalHeapObject {
public:
    OemUniPlugin();
    virtual ~OemUniPlugin();
    OemUniPlugin(const OemUniPlugin&) = delete;
    OemUniPlugin& operator=(const OemUniPlugin&) = delete;

    // ---- IUnknown
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppv) override;
    ULONG STDMETHODCALLTYPE AddRef() override;
    ULONG STDMETHODCALLTYPE Release() override;

    // ---- IPrintOemUni
    HRESULT STDMETHODCALLTYPE PublishDriverInterface(IUnknown* pIUnknown) override;
    HRESULT STDMETHODCALLTYPE GetInfo(DWORD dwMode, PVOID pBuffer, DWORD cbSize, PDWORD pcbNeeded) override;
    HRESULT STDMETHODCALLTYPE DevMode(DWORD dwMode, POEMDMPARAM pOemDMParam) override;
    HRESULT STDMETHODCALLTYPE EnableDriver(DWORD DriverVersion, DWORD cbSize, PDRVENABLEDATA pded) override;
    HRESULT STDMETHODCALLTYPE DisableDriver() override;
    HRESULT STDMETHODCALLTYPE EnablePDEV(PDEVOBJ pdevobj, PWSTR pPrinterName, ULONG cPatterns, HSURF* phsurfPatterns,
                                         ULONG cjGdiInfo, GDIINFO* pGdiInfo, ULONG cjDevInfo, DEVINFO* pDevInfo,
                                         DRVENABLEDATA* pded, OUT PDEVOEM* pDevOem) override;
    HRESULT STDMETHODCALLTYPE DisablePDEV(PDEVOBJ pdevobj) override;
    HRESULT STDMETHODCALLTYPE ResetPDEV(PDEVOBJ pdevobjOld, PDEVOBJ pdevobjNew) override;
    HRESULT STDMETHODCALLTYPE GetImplementedMethod(PSTR pMethodName) override;
    HRESULT STDMETHODCALLTYPE DriverDMS(PVOID pDevObj, PVOID pBuffer, DWORD cbSize, PDWORD pcbNeeded) override;
    HRESULT STDMETHODCALLTYPE CommandCallback(PDEVOBJ pdevobj, DWORD dwCallbackID, DWORD dwCount, PDWORD pdwParams,
                                              OUT INT* piResult) override;
    HRESULT STDMETHODCALLTYPE ImageProcessing(PDEVOBJ pdevobj, PBYTE pSrcBitmap, PBITMAPINFOHEADER pBitmapInfoHeader,
                                              PBYTE pColorTable, DWORD dwCallbackID, PIPPARAMS pIPParams,
                                              OUT PBYTE* ppbResult) override;
    HRESULT STDMETHODCALLTYPE FilterGraphics(PDEVOBJ pdevobj, PBYTE pBuf, DWORD dwLen) override;
    HRESULT STDMETHODCALLTYPE Compression(PDEVOBJ pdevobj, PBYTE pInBuf, PBYTE pOutBuf, DWORD dwInLen, DWORD dwOutLen,
                                          OUT INT* piResult) override;
    HRESULT STDMETHODCALLTYPE HalftonePattern(PDEVOBJ pdevobj, PBYTE pHTPattern, DWORD dwHTPatternX, DWORD dwHTPatternY,
                                              DWORD dwHTNumPatterns, DWORD dwCallbackID, PBYTE pResource,
                                              DWORD dwResourceSize) override;
    HRESULT STDMETHODCALLTYPE MemoryUsage(PDEVOBJ pdevobj, POEMMEMORYUSAGE pMemoryUsage) override;
    HRESULT STDMETHODCALLTYPE TTYGetInfo(PDEVOBJ pdevobj, DWORD dwInfoIndex, PVOID pOutputBuf, DWORD dwSize,
                                         DWORD* pcbcNeeded) override;
    HRESULT STDMETHODCALLTYPE DownloadFontHeader(PDEVOBJ pdevobj, PUNIFONTOBJ pUFObj, OUT DWORD* pdwResult) override;
    HRESULT STDMETHODCALLTYPE DownloadCharGlyph(PDEVOBJ pdevobj, PUNIFONTOBJ pUFObj, HGLYPH hGlyph, PDWORD pdwWidth,
                                                OUT DWORD* pdwResult) override;
    HRESULT STDMETHODCALLTYPE TTDownloadMethod(PDEVOBJ pdevobj, PUNIFONTOBJ pUFObj, OUT DWORD* pdwResult) override;
    HRESULT STDMETHODCALLTYPE OutputCharStr(PDEVOBJ pdevobj, PUNIFONTOBJ pUFObj, DWORD dwType, DWORD dwCount,
                                            PVOID pGlyph) override;
    HRESULT STDMETHODCALLTYPE SendFontCmd(PDEVOBJ pdevobj, PUNIFONTOBJ pUFObj, PFINVOCATION pFInv) override;
    HRESULT STDMETHODCALLTYPE TextOutAsBitmap(SURFOBJ* pso, STROBJ* pstro, FONTOBJ* pfo, CLIPOBJ* pco, RECTL* prclExtra,
                                              RECTL* prclOpaque, BRUSHOBJ* pboFore, BRUSHOBJ* pboOpaque,
                                              POINTL* pptlOrg, MIX mix) override;

    // ---- print command buffer and job commands (jobcommands.cpp)
    BOOL AddPrintDataTobeSent(const BYTE* pBuffer, DWORD dwCount);
    void InitPrintCommandsBuffer();
    BOOL SendPrintDataToPrinter(PDEVOBJ pdevobj);
    BOOL SendStartDocCmd(PDEVOBJ pdevobj);
    BOOL SendEndDocCmd(PDEVOBJ pdevobj);
    BOOL AddStartPageCmd(PDEVOBJ pdevobj);
    BOOL AddEndPageCmd(PDEVOBJ pdevobj);
    BOOL AddFeedCommand(PDEVOBJ pdevobj, DWORD dwWhich);
    BOOL SendFeedCommand(PDEVOBJ pdevobj, DWORD dwWhich);
    BOOL AddBuzzerCommand(PDEVOBJ pdevobj);
    BOOL SendBuzzerCommand(PDEVOBJ pdevobj);
    void SetPrintPageNumber(PDEVOBJ pdevobj);
    void SendCouponImageData(PDEVOBJ pdevobj);
    void PrintDevModeInformation(PDEVOBJ pdevobj);

    // ---- journal, copies and preview (journal.cpp)
    HANDLE GetFileHandle(PDEVOBJ pdevobj);
    BOOL WritePrintDataToFile(const BYTE* pBuffer, DWORD dwCount);
    void SendMultipleCopies(PDEVOBJ pdevobj);
    bool JournalHasRoomForCopies(DWORD dwSize, DWORD dwCopies);
    void CloseJournal();
    void StartPreviewViewer(PDEVOBJ pdevobj);

    // The page being gathered, for the page pipeline.
    const BYTE* PrintBuffer() const { return m_pPrintBuffer; }
    DWORD PrintBufferSize() const { return m_dwTotalBufSize; }
    IPrintOemDriverUni* DriverServices() const { return m_pDriverUni; }

private:
    // Writes bytes to the spooler with one DrvWriteSpoolBuf, then to the journal when one is open.
    BOOL WriteToSpoolerAndJournal(PDEVOBJ pdevobj, const BYTE* pBytes, DWORD dwCount, const char* pszCaller);

    PBYTE m_pPrintBuffer;              // print command buffer of the current page
    DWORD m_dwTotalBufSize;            // bytes in it
    HANDLE m_hFileHandle;              // open journal file or NULL
    WCHAR m_szJournalPath[512];        // path of the journal file
    LONG m_cRef;                       // reference count
    IPrintOemDriverUni* m_pDriverUni;  // Unidrv's driver services, or NULL
};
