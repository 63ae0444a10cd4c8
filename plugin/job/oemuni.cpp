// The plug-in object: IUnknown, the IPrintOemUni methods that are not job commands, device
// enable/disable, the private devmode section, and the methods the plug-in does not implement.
#include "oemuni.h"

#include <atomic>
#include <cstring>

#include "bandcapture.h"
#include "ddihooks.h"
#include "debuglog.h"
#include "module.h"
#include "settings.h"

namespace {

// Private devmode section: the standard OEM_DMEXTRAHEADER and three values.
struct OemPrivateDevMode {
    // The header is three DWORDs (size, signature, version), 12 bytes, which with the three values
    // makes the 24 bytes checked below.
    OEM_DMEXTRAHEADER dmOEMExtra;
    DWORD dwValue1;  // 0 to 100
    DWORD dwValue2;  // 0 to 100
    DWORD dwValue3;  // carried over, not interpreted
};
static_assert(sizeof(OemPrivateDevMode) == 24, "the private devmode section is 24 bytes");

constexpr DWORD OEM_SIGNATURE = 0x4D534654;  // "MSFT" read as a 32-bit constant
constexpr DWORD OEM_VERSION = 1;
// Upper bound OEMDM_MERGE enforces on dwValue1 and dwValue2.
constexpr DWORD OEM_DEVMODE_MAX_VALUE = 100;

// Methods that Unidrv may call on this plug-in (GetImplementedMethod answers S_OK for these).
constexpr const char* IMPLEMENTED_METHODS[] = {
    "CommandCallback",  "Compression",     "DownloadCharGlyph", "DownloadFontHeader", "FilterGraphics",
    "HalftonePattern",  "ImageProcessing", "MemoryUsage",       "OutputCharStr",      "SendFontCmd",
    "TTDownloadMethod", "TTYGetInfo",      "TextOutAsBitmap",   "WritePrinter",
};

// Converts an input section into an output section; nothing happens if either is missing.
void ConvertPrivateDevMode(const OemPrivateDevMode* pIn, OemPrivateDevMode* pOut) {
    if (!pIn || !pOut) return;
    // Both values start at 0, so bytes the copy does not reach, or a foreign section, leave them
    // at 0; dwValue3 is not reset.
    pOut->dwValue1 = 0;
    pOut->dwValue2 = 0;
    // The signature compared is the one already in the output section, so the input is copied only
    // when it matches.
    if (pIn->dmOEMExtra.dwSignature == pOut->dmOEMExtra.dwSignature) {
        // The smaller declared size is copied: an input dwSize of 16 and an output dwSize of 24
        // copy 16 bytes, the header and dwValue1, and dwValue2 stays 0.
        DWORD cb = pIn->dmOEMExtra.dwSize < pOut->dmOEMExtra.dwSize ? pIn->dmOEMExtra.dwSize : pOut->dmOEMExtra.dwSize;
        if (cb > sizeof(OemPrivateDevMode)) cb = sizeof(OemPrivateDevMode);  // never past the 24-byte section
        std::memmove(pOut, pIn, cb);
    } else {
        pOut->dmOEMExtra.dwSignature = OEM_SIGNATURE;
    }
    // The copy may have brought the input's size and version, so both are set to this section's
    // own values afterwards.
    pOut->dmOEMExtra.dwSize = sizeof(OemPrivateDevMode);
    pOut->dmOEMExtra.dwVersion = OEM_VERSION;
}

}  // namespace

OemUniPlugin::OemUniPlugin()
    : m_pPrintBuffer(nullptr),
      m_dwTotalBufSize(0),
      m_hFileHandle(nullptr),
      m_szJournalPath{},
      m_cRef(1),
      m_pDriverUni(nullptr) {
    // Counted in the module's live-object count until the destructor runs, which keeps
    // DllCanUnloadNow at S_FALSE meanwhile.
    ModuleObjectCreated();
}

OemUniPlugin::~OemUniPlugin() {
    // Gives back the reference PublishDriverInterface took, unless DisableDriver already did.
    if (m_pDriverUni) {
        m_pDriverUni->Release();
        m_pDriverUni = nullptr;
    }
    InitPrintCommandsBuffer();
    CloseJournal();
    ModuleObjectDestroyed();
}

// ---- IUnknown -------------------------------------------------------------------------------
HRESULT OemUniPlugin::QueryInterface(REFIID riid, void** ppv) {
    if (!ppv) return E_POINTER;
    // Only IUnknown and IPrintOemUni are answered, both through the IPrintOemUni pointer.
    if (riid == IID_IUnknown || riid == IID_IPrintOemUni) {
        *ppv = static_cast<IPrintOemUni*>(this);
        AddRef();
        return S_OK;
    }
    *ppv = nullptr;
    return E_NOINTERFACE;
}

ULONG OemUniPlugin::AddRef() { return static_cast<ULONG>(InterlockedIncrement(&m_cRef)); }

ULONG OemUniPlugin::Release() {
    LONG cRef = InterlockedDecrement(&m_cRef);
    // Deletion goes through CLocalHeapObject's operator delete, that is LocalFree.
    if (cRef == 0) delete this;
    return static_cast<ULONG>(cRef);
}

// ---- driver and interface ---------------------------------------------------------------------
HRESULT OemUniPlugin::PublishDriverInterface(IUnknown* pIUnknown) {
    LogMessage("PublishDriverInterface : START");
    HRESULT hr = S_OK;
    // Only a call with no driver services held queries; once m_pDriverUni is set, later calls
    // return S_OK without touching pIUnknown.
    if (!m_pDriverUni) {
        void* pv = nullptr;
        hr = pIUnknown ? pIUnknown->QueryInterface(IID_IPrintOemDriverUni, &pv) : E_NOINTERFACE;
        // The reference QueryInterface added is kept in m_pDriverUni and given back in
        // DisableDriver or the destructor.
        if (SUCCEEDED(hr) && pv) {
            m_pDriverUni = static_cast<IPrintOemDriverUni*>(pv);
            hr = S_OK;
        } else {
            m_pDriverUni = nullptr;
            LogMessage("PublishDriverInterface : QueryInterface failed. (0x%08X)", static_cast<unsigned>(hr));
            // Any failure, including a NULL pIUnknown, is returned as E_FAIL; the log keeps the
            // original result.
            hr = E_FAIL;
        }
    }
    LogMessage("PublishDriverInterface : END");
    return hr;
}

HRESULT OemUniPlugin::GetInfo(DWORD dwMode, PVOID pBuffer, DWORD cbSize, PDWORD pcbNeeded) {
    LogMessage("GetInfo : START");
    LogMessage("GetInfo : dwMode = %d", static_cast<int>(dwMode));
    HRESULT hr = E_FAIL;
    // An unknown mode or a missing pcbNeeded sets ERROR_INVALID_PARAMETER and returns E_FAIL; for
    // publisher info only 8 is stored in *pcbNeeded and the result stays E_FAIL.
    if (!pcbNeeded ||
        (dwMode != OEMGI_GETSIGNATURE && dwMode != OEMGI_GETVERSION && dwMode != OEMGI_GETPUBLISHERINFO)) {
        SetLastError(ERROR_INVALID_PARAMETER);
    } else if (dwMode == OEMGI_GETPUBLISHERINFO) {
        *pcbNeeded = 8;
    } else {
        *pcbNeeded = sizeof(DWORD);
        // The size is reported before the buffer check, so a caller with too small a buffer still
        // learns it needs 4 bytes.
        if (!pBuffer || cbSize < sizeof(DWORD)) {
            SetLastError(ERROR_INSUFFICIENT_BUFFER);
        } else {
            DWORD dwValue = dwMode == OEMGI_GETSIGNATURE ? OEM_SIGNATURE : OEM_VERSION;
            // memcpy copes with a pBuffer that is not DWORD-aligned.
            std::memcpy(pBuffer, &dwValue, sizeof dwValue);
            hr = S_OK;
        }
    }
    LogMessage("GetInfo : END");
    return hr;
}

HRESULT OemUniPlugin::DevMode(DWORD dwMode, POEMDMPARAM pOemDMParam) {
    LogMessage("DevMode : START");
    LogMessage("DevMode : dwMode = %d", static_cast<int>(dwMode));
    // The range check relies on OEMDM_SIZE through OEMDM_MERGE being consecutive mode values.
    if (!pOemDMParam || dwMode < OEMDM_SIZE || dwMode > OEMDM_MERGE) {
        SetLastError(ERROR_INVALID_PARAMETER);
        LogMessage("DevMode : END");
        return E_FAIL;
    }
    // Either section may be NULL; each case checks what it uses, and ConvertPrivateDevMode returns
    // early on NULL.
    auto* pIn = static_cast<OemPrivateDevMode*>(pOemDMParam->pOEMDMIn);
    auto* pOut = static_cast<OemPrivateDevMode*>(pOemDMParam->pOEMDMOut);
    switch (dwMode) {
    case OEMDM_SIZE: pOemDMParam->cbBufSize = sizeof(OemPrivateDevMode); break;
    case OEMDM_DEFAULT:
        if (pOut) {
            pOut->dmOEMExtra.dwSize = sizeof(OemPrivateDevMode);
            pOut->dmOEMExtra.dwSignature = OEM_SIGNATURE;
            pOut->dmOEMExtra.dwVersion = OEM_VERSION;
            pOut->dwValue1 = 0;
            pOut->dwValue2 = 0;
        }
        break;
    case OEMDM_CONVERT: ConvertPrivateDevMode(pIn, pOut); break;
    // Merge converts first, then forces the header and clamps: a dwValue1 of 150 becomes 0, while
    // 100 is kept.
    case OEMDM_MERGE:
        ConvertPrivateDevMode(pIn, pOut);
        if (pOut) {
            pOut->dmOEMExtra.dwSize = sizeof(OemPrivateDevMode);
            pOut->dmOEMExtra.dwSignature = OEM_SIGNATURE;
            pOut->dmOEMExtra.dwVersion = OEM_VERSION;
            if (pOut->dwValue1 > OEM_DEVMODE_MAX_VALUE) pOut->dwValue1 = 0;
            if (pOut->dwValue2 > OEM_DEVMODE_MAX_VALUE) pOut->dwValue2 = 0;
        }
        break;
    default: break;
    }
    LogMessage("DevMode : END");
    // Every valid mode answers S_OK, even when a needed section was NULL and nothing was written.
    return S_OK;
}

HRESULT OemUniPlugin::EnableDriver(DWORD DriverVersion, DWORD cbSize, PDRVENABLEDATA pded) {
    LogMessage("EnableDriver : START");
    LogMessage("EnableDriver : DriverVersion = 0x%08X, cbSize = %d", static_cast<unsigned>(DriverVersion),
               static_cast<int>(cbSize));
    if (pded) {
        // Hands Unidrv the plug-in's DDI hook table; a NULL pded is skipped and S_OK is still
        // returned.
        pded->iDriverVersion = PRINTER_OEMINTF_VERSION;
        pded->c = HookTableSize();
        pded->pdrvfn = HookTable();
    }
    LogMessage("EnableDriver : END");
    return S_OK;
}

HRESULT OemUniPlugin::DisableDriver() {
    LogMessage("DisableDriver : START");
    // After this, FilterGraphics fails and EnablePDEV passes NULL driver services until
    // PublishDriverInterface runs again.
    if (m_pDriverUni) {
        m_pDriverUni->Release();
        m_pDriverUni = nullptr;
    }
    LogMessage("DisableDriver : END");
    return S_OK;
}

// ---- devices -------------------------------------------------------------------------------------
HRESULT OemUniPlugin::EnablePDEV(PDEVOBJ pdevobj, PWSTR pPrinterName, ULONG, HSURF*, ULONG, GDIINFO* pGdiInfo, ULONG,
                                 DEVINFO* pDevInfo, DRVENABLEDATA* pded, PDEVOEM* pDevOem) {
    LogMessage("EnablePDEV : START");
    DebugDeleteFilesbySize();
    DebugDeleteFilesbyDate();
    POEMPDEV pOemPDEV = OEMEnablePDEV(pdevobj, pPrinterName, pGdiInfo, pDevInfo, pded);
    if (pDevOem) *pDevOem = pOemPDEV;
    // m_pDriverUni is passed as held, NULL when PublishDriverInterface failed; settings are
    // applied only when OEMEnablePDEV produced device state.
    if (pOemPDEV) ApplyDerivedSettings(m_pDriverUni, pdevobj, pOemPDEV);
    LogMessage("EnablePDEV : END");
    // A NULL device state is still stored in *pDevOem before E_FAIL is returned.
    return pOemPDEV ? S_OK : E_FAIL;
}

HRESULT OemUniPlugin::DisablePDEV(PDEVOBJ pdevobj) {
    LogMessage("DisablePDEV : START");
    // pdevOEM is cleared after OEMDisablePDEV so the device no longer points at the old state.
    if (POEMPDEV pOemPDEV = DeviceState(pdevobj)) {
        OEMDisablePDEV(pOemPDEV);
        pdevobj->pdevOEM = nullptr;
    }
    LogMessage("DisablePDEV : END");
    // The log files close after the END message so that message still gets written.
    CloseLogFiles();
    return S_OK;
}

HRESULT OemUniPlugin::ResetPDEV(PDEVOBJ, PDEVOBJ) {
    // Nothing is carried from the old device to the new one.
    LogMessage("ResetPDEV : START");
    LogMessage("ResetPDEV : END");
    return S_OK;
}

HRESULT OemUniPlugin::GetImplementedMethod(PSTR pMethodName) {
    HRESULT hr = S_FALSE;
    // An exact, case-sensitive match against the list answers S_OK; NULL or an unlisted name
    // answers S_FALSE.
    if (pMethodName)
        for (const char* pszName : IMPLEMENTED_METHODS)
            if (std::strcmp(pszName, pMethodName) == 0) hr = S_OK;
    LogMessage("GetImplementedMethod : %s = %s", pMethodName ? pMethodName : "(null)", hr == S_OK ? "S_OK" : "S_FALSE");
    return hr;
}

// ---- pages ------------------------------------------------------------------------------------------
HRESULT OemUniPlugin::ImageProcessing(PDEVOBJ pdevobj, PBYTE pSrcBitmap, PBITMAPINFOHEADER pBitmapInfoHeader,
                                      PBYTE pColorTable, DWORD dwCallbackID, PIPPARAMS pIPParams, PBYTE* ppbResult) {
    // ImageProcessingBand stores each band into the page bitmap held in the device state.
    return ImageProcessingBand(pdevobj, pSrcBitmap, pBitmapInfoHeader, pColorTable, dwCallbackID, pIPParams, ppbResult);
}

HRESULT OemUniPlugin::FilterGraphics(PDEVOBJ pdevobj, PBYTE pBuf, DWORD dwLen) {
    LogMessage("FilterGraphics : START");
    DWORD dwWritten = 0;
    HRESULT hr = E_FAIL;
    // S_OK needs driver services, a buffer and a write that took every byte: dwLen 4096 with
    // dwWritten 4000 gives E_FAIL.
    if (m_pDriverUni && pBuf) {
        HRESULT hrWrite = m_pDriverUni->DrvWriteSpoolBuf(pdevobj, pBuf, dwLen, &dwWritten);
        if (hrWrite == S_OK && dwWritten == dwLen) hr = S_OK;
    }
    LogMessage("FilterGraphics : dwLen = %d, dwWritten = %d", static_cast<int>(dwLen), static_cast<int>(dwWritten));
    LogMessage("FilterGraphics : END");
    return hr;
}

// ---- methods this plug-in does not implement --------------------------------------------------------
HRESULT OemUniPlugin::DriverDMS(PVOID, PVOID, DWORD, PDWORD) { return E_NOTIMPL; }
HRESULT OemUniPlugin::Compression(PDEVOBJ, PBYTE, PBYTE, DWORD, DWORD, INT*) { return E_NOTIMPL; }
HRESULT OemUniPlugin::HalftonePattern(PDEVOBJ, PBYTE, DWORD, DWORD, DWORD, DWORD, PBYTE, DWORD) { return E_NOTIMPL; }
HRESULT OemUniPlugin::MemoryUsage(PDEVOBJ, POEMMEMORYUSAGE) { return E_NOTIMPL; }
HRESULT OemUniPlugin::TTYGetInfo(PDEVOBJ, DWORD, PVOID, DWORD, DWORD*) { return E_NOTIMPL; }
HRESULT OemUniPlugin::DownloadFontHeader(PDEVOBJ, PUNIFONTOBJ, DWORD*) { return E_NOTIMPL; }
HRESULT OemUniPlugin::DownloadCharGlyph(PDEVOBJ, PUNIFONTOBJ, HGLYPH, PDWORD, DWORD*) { return E_NOTIMPL; }
// Answers S_OK without writing *pdwResult, unlike the methods around it.
HRESULT OemUniPlugin::TTDownloadMethod(PDEVOBJ, PUNIFONTOBJ, DWORD*) { return S_OK; }
HRESULT OemUniPlugin::OutputCharStr(PDEVOBJ, PUNIFONTOBJ, DWORD, DWORD, PVOID) { return E_NOTIMPL; }
HRESULT OemUniPlugin::SendFontCmd(PDEVOBJ, PUNIFONTOBJ, PFINVOCATION) { return E_NOTIMPL; }
HRESULT OemUniPlugin::TextOutAsBitmap(SURFOBJ*, STROBJ*, FONTOBJ*, CLIPOBJ*, RECTL*, RECTL*, BRUSHOBJ*, BRUSHOBJ*,
                                      POINTL*, MIX) {
    return E_NOTIMPL;
}
