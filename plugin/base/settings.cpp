// settings.cpp - the device state's creation, settings loading with its fallbacks, the derived
// settings and the device state's release. See settings.h.
#include "settings.h"

#include <cstring>

#include "debuglog.h"

// Nine 5-byte records: record number, 03, 32, 00, 00.
const BYTE BARCODEINFO_DEFAULT[BARCODEINFO_SIZE] = {
    0, 0x03, 0x32, 0,    0, 1, 0x03, 0x32, 0,    0, 2, 0x03, 0x32, 0,    0, 3, 0x03, 0x32, 0,    0, 4, 0x03, 0x32, 0,
    0, 5,    0x03, 0x32, 0, 0, 6,    0x03, 0x32, 0, 0, 7,    0x03, 0x32, 0, 0, 8,    0x03, 0x32, 0, 0,
};

// Eight 20-byte records: the code kind 0, 1, 2, 0, 1, 2, 0, 1, then the same 19 bytes.
#define NK_CODEDATA_TAIL \
    0x00, 0x03, 0x00, 0x03, 0x00, 0x00, 0x01, 0x03, 0x00, 0x34, 0x03, 0x32, 0x02, 0x02, 0x20, 0x02, 0x02, 0x31, 0x00
// Eight records of one leading byte plus the 19 tail bytes fill exactly CODEDATA_SIZE (8 × 20 =
// 160); the table is copied whole when "CodeData" cannot be read.
const BYTE CODEDATA_DEFAULT[CODEDATA_SIZE] = {
    0, NK_CODEDATA_TAIL, 1, NK_CODEDATA_TAIL, 2, NK_CODEDATA_TAIL, 0, NK_CODEDATA_TAIL,
    1, NK_CODEDATA_TAIL, 2, NK_CODEDATA_TAIL, 0, NK_CODEDATA_TAIL, 1, NK_CODEDATA_TAIL,
};
#undef NK_CODEDATA_TAIL

namespace {

// Key under the printer's data where "MISC", "BarcodeInfo", "CodeData" and the four user commands
// are looked up.
const WCHAR* const PROPERTIES_KEY = WSZ("PrinterDriverData\\Properties");
const WCHAR* const PACKAGE_SUBFOLDER = WSZ("\\NRP-K70");
const WCHAR* const CONFIG_FILE_NAME = WSZ("\\NRPK70_Config.VTX");
const WCHAR* const CONFIG_SECTION = WSZ("NRPK70");
// Longest configuration-file path, without the terminator.
constexpr size_t CONFIG_PATH_MAX_CHARS = 255;
// Printer names keep at most this many characters (ANSI form: bytes), then a terminator.
constexpr size_t PRINTER_NAME_MAX_CHARS = 255;
// Buffer of a feature query ("Orientation", "InputBin").
constexpr DWORD FEATURE_BUFFER_SIZE = 256;
// Buffer of one configuration value, in characters.
constexpr DWORD CONFIG_VALUE_CHARS = 255;

// Reads one value under "PrinterDriverData\Properties" into pData (cbData bytes). A value
// larger than cbData or not returned counts as missing: FALSE and pData untouched.
BOOL ReadPropertiesValue(HANDLE hPrinter, const WCHAR* pszValue, BYTE* pData, DWORD cbData, DWORD* pcbRead) {
    // Staging buffer: the value reaches pData only after the size check, so a failed or oversized
    // read leaves the caller's defaults in place.
    BYTE byBuffer[USER_COMMAND_SIZE];  // the largest value read
    DWORD cbNeeded = 0;
    DWORD dwType = 0;
    // Keeps the read inside byBuffer; the callers ask for 47, 45, 160 or 512 bytes, all within it.
    if (cbData > sizeof byBuffer) return FALSE;
    DWORD dwResult = GetPrinterDataExW(hPrinter, PROPERTIES_KEY, pszValue, &dwType, byBuffer, cbData, &cbNeeded);
    if (dwResult != ERROR_SUCCESS || cbNeeded > cbData) return FALSE;
    // Only cbNeeded bytes are copied, so a shorter value leaves the rest of pData as it was: a
    // 40-byte "MISC" fills bytes 0-39, keeps bytes 40-46 at their zero from the record's
    // allocation and sets dwMiscSize = 40.
    std::memcpy(pData, byBuffer, cbNeeded);
    if (pcbRead) *pcbRead = cbNeeded;
    return TRUE;
}

// Unidrv's own entry point of each hooked DDI function, by function index.
template <typename T>
void TakeEntryPoint(T& pfnField, PFN pfn) {
    // Through the generic function pointer type, so the cast says what it is: an untyped entry.
    pfnField = reinterpret_cast<T>(reinterpret_cast<void (*)()>(pfn));
}

void StoreDdiEntryPoints(POEMPDEV pOemPDEV, const DRVENABLEDATA* pded) {
    // A missing table leaves every Unidrv entry pointer NULL, as allocated.
    if (!pded || !pded->pdrvfn) return;
    // Every entry is examined; when an index appears twice the later pointer wins, and indices not
    // in the switch are ignored.
    for (ULONG i = 0; i < pded->c; ++i) {
        PFN pfn = pded->pdrvfn[i].pfn;
        switch (pded->pdrvfn[i].iFunc) {
        case INDEX_DrvAlphaBlend: TakeEntryPoint(pOemPDEV->m_pfnDrvAlphaBlend, pfn); break;
        case INDEX_DrvBitBlt: TakeEntryPoint(pOemPDEV->m_pfnDrvBitBlt, pfn); break;
        case INDEX_DrvCopyBits: TakeEntryPoint(pOemPDEV->m_pfnDrvCopyBits, pfn); break;
        case INDEX_DrvDitherColor: TakeEntryPoint(pOemPDEV->m_pfnDrvDitherColor, pfn); break;
        case INDEX_DrvEndDoc: TakeEntryPoint(pOemPDEV->m_pfnDrvEndDoc, pfn); break;
        case INDEX_DrvEscape: TakeEntryPoint(pOemPDEV->m_pfnDrvEscape, pfn); break;
        case INDEX_DrvFillPath: TakeEntryPoint(pOemPDEV->m_pfnDrvFillPath, pfn); break;
        case INDEX_DrvFontManagement: TakeEntryPoint(pOemPDEV->m_pfnDrvFontManagement, pfn); break;
        case INDEX_DrvGetGlyphMode: TakeEntryPoint(pOemPDEV->m_pfnDrvGetGlyphMode, pfn); break;
        case INDEX_DrvGradientFill: TakeEntryPoint(pOemPDEV->m_pfnDrvGradientFill, pfn); break;
        case INDEX_DrvLineTo: TakeEntryPoint(pOemPDEV->m_pfnDrvLineTo, pfn); break;
        case INDEX_DrvNextBand: TakeEntryPoint(pOemPDEV->m_pfnDrvNextBand, pfn); break;
        case INDEX_DrvPaint: TakeEntryPoint(pOemPDEV->m_pfnDrvPaint, pfn); break;
        case INDEX_DrvPlgBlt: TakeEntryPoint(pOemPDEV->m_pfnDrvPlgBlt, pfn); break;
        case INDEX_DrvQueryAdvanceWidths: TakeEntryPoint(pOemPDEV->m_pfnDrvQueryAdvanceWidths, pfn); break;
        case INDEX_DrvQueryFont: TakeEntryPoint(pOemPDEV->m_pfnDrvQueryFont, pfn); break;
        case INDEX_DrvQueryFontData: TakeEntryPoint(pOemPDEV->m_pfnDrvQueryFontData, pfn); break;
        case INDEX_DrvQueryFontTree: TakeEntryPoint(pOemPDEV->m_pfnDrvQueryFontTree, pfn); break;
        case INDEX_DrvRealizeBrush: TakeEntryPoint(pOemPDEV->m_pfnDrvRealizeBrush, pfn); break;
        case INDEX_DrvSendPage: TakeEntryPoint(pOemPDEV->m_pfnDrvSendPage, pfn); break;
        case INDEX_DrvStartBanding: TakeEntryPoint(pOemPDEV->m_pfnDrvStartBanding, pfn); break;
        case INDEX_DrvStartDoc: TakeEntryPoint(pOemPDEV->m_pfnDrvStartDoc, pfn); break;
        case INDEX_DrvStartPage: TakeEntryPoint(pOemPDEV->m_pfnDrvStartPage, pfn); break;
        case INDEX_DrvStretchBlt: TakeEntryPoint(pOemPDEV->m_pfnDrvStretchBlt, pfn); break;
        case INDEX_DrvStretchBltROP: TakeEntryPoint(pOemPDEV->m_pfnDrvStretchBltROP, pfn); break;
        case INDEX_DrvStrokeAndFillPath: TakeEntryPoint(pOemPDEV->m_pfnDrvStrokeAndFillPath, pfn); break;
        case INDEX_DrvStrokePath: TakeEntryPoint(pOemPDEV->m_pfnDrvStrokePath, pfn); break;
        case INDEX_DrvTextOut: TakeEntryPoint(pOemPDEV->m_pfnDrvTextOut, pfn); break;
        case INDEX_DrvTransparentBlt: TakeEntryPoint(pOemPDEV->m_pfnDrvTransparentBlt, pfn); break;
        default: break;  // not hooked
        }
    }
}

void LogPublicDevMode(const DEVMODEW* pDM) {
    if (!pDM) {
        LogMessage("OEMEnablePDEV : pdevobj->pPublicDM is NULL.");
        return;
    }
    // One element longer than the DEVMODE field, so the copy stays terminated even when the name
    // fills every character.
    WCHAR szDeviceName[CCHDEVICENAME + 1] = {};
    std::memcpy(szDeviceName, pDM->dmDeviceName, sizeof pDM->dmDeviceName);
    WCHAR szFormName[CCHFORMNAME + 1] = {};
    std::memcpy(szFormName, pDM->dmFormName, sizeof pDM->dmFormName);
    LogMessage("OEMEnablePDEV : pPublicDM->dmDeviceName = %s", CLogAnsiText(szDeviceName).Get());
    LogMessage("OEMEnablePDEV : pPublicDM->dmFields = 0x%08X", static_cast<unsigned>(pDM->dmFields));
    LogMessage("OEMEnablePDEV : pPublicDM->dmOrientation = %d", pDM->dmOrientation);
    LogMessage("OEMEnablePDEV : pPublicDM->dmPaperSize = %d", pDM->dmPaperSize);
    LogMessage("OEMEnablePDEV : pPublicDM->dmPaperLength = %d", pDM->dmPaperLength);
    LogMessage("OEMEnablePDEV : pPublicDM->dmPaperWidth = %d", pDM->dmPaperWidth);
    LogMessage("OEMEnablePDEV : pPublicDM->dmCopies = %d", pDM->dmCopies);
    LogMessage("OEMEnablePDEV : pPublicDM->dmDefaultSource = %d", pDM->dmDefaultSource);
    LogMessage("OEMEnablePDEV : pPublicDM->dmPrintQuality = %d", pDM->dmPrintQuality);
    LogMessage("OEMEnablePDEV : pPublicDM->dmYResolution = %d", pDM->dmYResolution);
    LogMessage("OEMEnablePDEV : pPublicDM->dmFormName = %s", CLogAnsiText(szFormName).Get());
}

// The printer's name: "printerName" under "DsSpooler", else the name Unidrv passed; at most 255
// characters. Then its ANSI form, at most 255 bytes and never a split double-byte character.
void LoadPrinterName(PDEVOBJ pdevobj, PCWSTR pPrinterName, POEMPDEV pOemPDEV) {
    DWORD cbNeeded = 0;
    DWORD dwType = 0;
    // Reads straight into the record's 256-character buffer; a missing value or a name too large
    // for it fails the call and falls back to the name Unidrv passed.
    DWORD dwResult =
        GetPrinterDataExW(pdevobj ? pdevobj->hPrinter : nullptr, WSZ("DsSpooler"), WSZ("printerName"), &dwType,
                          reinterpret_cast<BYTE*>(pOemPDEV->szPrinterName), sizeof pOemPDEV->szPrinterName, &cbNeeded);
    if (dwResult != ERROR_SUCCESS) {
        LogMessage("OEMEnablePDEV : GetPrinterDataEx failed. (%d)", static_cast<int>(dwResult));
        // Clears whatever the failed read left, so a NULL pPrinterName gives an empty name.
        std::memset(pOemPDEV->szPrinterName, 0, sizeof pOemPDEV->szPrinterName);
        if (pPrinterName) NkWcsCopy(pOemPDEV->szPrinterName, PRINTER_NAME_MAX_CHARS + 1, pPrinterName);
    }
    // Forces a terminator at character 255 on both paths, which bounds the name however it was
    // filled.
    pOemPDEV->szPrinterName[PRINTER_NAME_MAX_CHARS] = 0;

    // Room for every character in the widest code page, then cut on a character boundary.
    CHAR szAnsi[(PRINTER_NAME_MAX_CHARS + 1) * 2] = {};
    // An empty name skips the conversion and leaves szAnsi all zero, giving an empty ANSI name.
    if (pOemPDEV->szPrinterName[0] != 0)
        WideCharToMultiByte(CP_ACP, 0, pOemPDEV->szPrinterName, -1, szAnsi, sizeof szAnsi, nullptr, nullptr);
    // The last byte is forced to zero so the character walk below stops inside the array whatever
    // the conversion wrote.
    szAnsi[sizeof szAnsi - 1] = '\0';
    size_t cb = 0;
    // Walks whole characters, a lead byte followed by a non-zero byte counting as two, and stops
    // before one that would pass 255 bytes: with 254 bytes taken and a double-byte character next,
    // 254 + 2 = 256 > 255, so the name keeps 254 bytes.
    while (szAnsi[cb] != '\0') {
        size_t cbChar = IsDBCSLeadByteEx(CP_ACP, static_cast<BYTE>(szAnsi[cb])) && szAnsi[cb + 1] != '\0' ? 2 : 1;
        if (cb + cbChar > PRINTER_NAME_MAX_CHARS) break;
        cb += cbChar;
    }
    // szPrinterNameA holds 256 bytes, so cb of at most 255 leaves room for the terminator.
    std::memcpy(pOemPDEV->szPrinterNameA, szAnsi, cb);
    pOemPDEV->szPrinterNameA[cb] = '\0';
    LogMessage("OEMEnablePDEV : PRINTER NAME = %s", pOemPDEV->szPrinterNameA);
}

// Low 8 bits of a decimal number as the C runtime reads it: blanks, an optional sign, digits up
// to the first other character ("300" gives 44, "-1" gives 255, "abc" gives 0).
BYTE ParseSettingValue(const WCHAR* pszValue) {
    const WCHAR* p = pszValue;
    while (*p == u' ' || *p == u'\t') ++p;
    bool bNegative = false;
    if (*p == u'+' || *p == u'-') bNegative = *p++ == u'-';
    unsigned uValue = 0;
    // Each step keeps only the low 8 bits, which equals the full value modulo 256 and cannot
    // overflow: "300" runs 3, 30, 300 & 0xFF = 44.
    for (; *p >= u'0' && *p <= u'9'; ++p) uValue = (uValue * 10 + static_cast<unsigned>(*p - u'0')) & 0xFF;
    // A negative value becomes its 8-bit two's complement: "-1" gives 0x100 - 1 = 255, and "-0"
    // gives 0.
    return static_cast<BYTE>(bNegative ? (0x100 - uValue) & 0xFF : uValue);
}

// With "MISC" missing: every index the configuration file gives replaces its default.
void LoadSettingsFromConfigFile(UIInfo& uiInfo) {
    WCHAR szPath[CONFIG_PATH_MAX_CHARS + 1];
    // When the package folder cannot be built or NkWcsCat reports 255 or more, the file is skipped
    // and every default stays.
    if (!GetPackageFolderPath(szPath, CONFIG_PATH_MAX_CHARS + 1) ||
        NkWcsCat(szPath, CONFIG_PATH_MAX_CHARS + 1, CONFIG_FILE_NAME) >= CONFIG_PATH_MAX_CHARS) {
        LogMessage("OEMEnablePDEV : the configuration file path is too long.");
        return;
    }
    // Opened only to check that the file exists and can be read; the handle is closed at once, as
    // GetPrivateProfileStringW opens the file by its path.
    HANDLE hFile =
        CreateFileW(szPath, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (hFile == INVALID_HANDLE_VALUE) {
        LogMessage("OEMEnablePDEV : no configuration file. (%d)", static_cast<int>(GetLastError()));
        return;
    }
    CloseHandle(hFile);

    // Looks up keys PREFERENCE[0] to PREFERENCE[46] in the NRPK70 section, one per settings byte.
    for (DWORD i = 0; i < MISC_SIZE; ++i) {
        WCHAR szKey[32];
        NkFormatW(szKey, 32, WSZ("PREFERENCE[%d]"), static_cast<int>(i));
        WCHAR szValue[CONFIG_VALUE_CHARS] = {};
        // Cleared first so the error logged for an empty result belongs to this lookup.
        SetLastError(ERROR_SUCCESS);
        // With no default string, a missing key and a key with an empty value both return 0
        // characters and keep that byte's default.
        DWORD cch = GetPrivateProfileStringW(CONFIG_SECTION, szKey, nullptr, szValue, CONFIG_VALUE_CHARS, szPath);
        if (cch == 0) {
            LogMessage("OEMEnablePDEV : PREFERENCE[%d], GetPrivateProfileString failed with %d", static_cast<int>(i),
                       static_cast<int>(GetLastError()));
            continue;
        }
        uiInfo.byteValue[i] = ParseSettingValue(szValue);
        LogMessage("OEMEnablePDEV : m_UIInfo->byteValue[%d] = %d", static_cast<int>(i), uiInfo.byteValue[i]);
    }
}

// The settings bytes are logged before the log switch is checked, so the settings in force still
// appear in a log that is then switched off.
void LoadSettings(PDEVOBJ pdevobj, POEMPDEV pOemPDEV) {
    HANDLE hPrinter = pdevobj ? pdevobj->hPrinter : nullptr;
    UIInfo& uiInfo = pOemPDEV->m_UIInfo;

    // When "MISC" is missing or longer than 47 bytes, the defaults and then the configuration file
    // supply the bytes; dwMiscSize then stays 0 from the allocation.
    if (!ReadPropertiesValue(hPrinter, WSZ("MISC"), uiInfo.byteValue, MISC_SIZE, &uiInfo.dwMiscSize)) {
        LogMessage("OEMEnablePDEV : failed to get data from the windows registry. (MISC)");
        std::memcpy(uiInfo.byteValue, MISC_DEFAULT, MISC_SIZE);
        LoadSettingsFromConfigFile(uiInfo);
        uiInfo.dwStartDoc = 0;
        uiInfo.dwStartPage = 0;
        uiInfo.dwEndPage = 0;
        uiInfo.dwEndDoc = 0;
    }
    LogMessage("OEMEnablePDEV : pUIInfo->dwMiscSize = %d", static_cast<int>(uiInfo.dwMiscSize));
    LogSettingsBytes("OEMEnablePDEV", uiInfo);
    // The job's page counter starts at zero for every enabled device.
    uiInfo.byPage[0] = 0;
    uiInfo.byPage[1] = 0;

    // A zero here switches the log off for the whole module and deletes the folder's log and dump
    // files; every later line, this function's included, is dropped.
    if (uiInfo.byteValue[SETTING_DIAGNOSTIC_LOG] == 0) {
        LogMessage("OEMEnablePDEV : the diagnostic log is switched off.");
        SetLogEnabled(false);
        DebugDeleteAllLogFiles();
    }

    if (!ReadPropertiesValue(hPrinter, WSZ("BarcodeInfo"), uiInfo.BarcodeInfo, BARCODEINFO_SIZE, nullptr)) {
        LogMessage("OEMEnablePDEV : failed to get data from the windows registry. (BarcodeInfo)");
        std::memcpy(uiInfo.BarcodeInfo, BARCODEINFO_DEFAULT, BARCODEINFO_SIZE);
    }
    if (!ReadPropertiesValue(hPrinter, WSZ("CodeData"), uiInfo.CodeData, CODEDATA_SIZE, nullptr)) {
        LogMessage("OEMEnablePDEV : failed to get data from the windows registry. (CodeData)");
        std::memcpy(uiInfo.CodeData, CODEDATA_DEFAULT, CODEDATA_SIZE);
    }

    struct UserCommand {
        const WCHAR* pszValue;
        const char* pszName;
        BYTE* pbyBytes;
        DWORD* pdwCount;
    };
    const UserCommand commands[] = {
        {WSZ("StartDoc"), "StartDoc", uiInfo.StartDoc, &uiInfo.dwStartDoc},
        {WSZ("StartPage"), "StartPage", uiInfo.StartPage, &uiInfo.dwStartPage},
        {WSZ("EndPage"), "EndPage", uiInfo.EndPage, &uiInfo.dwEndPage},
        {WSZ("EndDoc"), "EndDoc", uiInfo.EndDoc, &uiInfo.dwEndDoc},
    };
    for (const UserCommand& command : commands) {
        // On success the count is the value's byte count, at most 512; a missing or longer value
        // leaves the count 0, so the command has no valid bytes.
        if (!ReadPropertiesValue(hPrinter, command.pszValue, command.pbyBytes, USER_COMMAND_SIZE, command.pdwCount)) {
            LogMessage("OEMEnablePDEV : failed to get data from the windows registry. (%s)", command.pszName);
            *command.pdwCount = 0;
        }
        LogMessage("OEMEnablePDEV : pUIInfo->dw%s = %d", command.pszName, static_cast<int>(*command.pdwCount));
    }
}

// Asks Unidrv for a feature's selected option and looks for pszOption in its keyword.
BOOL IsFeatureOptionSelected(IPrintOemDriverUni* pDriverUni, PDEVOBJ pdevobj, const char* pszCaller,
                             const char* pszFeature, const char* pszOption) {
    // Writes its own START and END lines under the caller's name on every return path.
    LogMessage("%s : START", pszCaller);
    if (!pDriverUni) {
        LogMessage("%s : m_pDriverUni is NULL.", pszCaller);
        LogMessage("%s : END", pszCaller);
        return FALSE;
    }
    char szKeyword[FEATURE_BUFFER_SIZE] = {};
    DWORD cbNeeded = 0;
    DWORD dwOptions = 0;
    HRESULT hr =
        pDriverUni->DrvGetDriverSetting(pdevobj, pszFeature, szKeyword, FEATURE_BUFFER_SIZE, &cbNeeded, &dwOptions);
    BOOL bSelected = FALSE;
    // Any result but S_OK, S_FALSE included, counts as not selected.
    if (hr != S_OK) {
        LogMessage("%s : DrvGetDriverSetting failed with (%d)", pszCaller, static_cast<int>(GetLastError()));
        LogMessage("%s : dwNeeded = %d", pszCaller, static_cast<int>(cbNeeded));
        LogMessage("%s : dwOptionsReturned = %d", pszCaller, static_cast<int>(dwOptions));
    } else {
        // Forced terminator so the log and the search stop inside the buffer even when the keyword
        // fills it.
        szKeyword[FEATURE_BUFFER_SIZE - 1] = '\0';
        LogMessage("%s : %s = %s", pszCaller, pszFeature, szKeyword);
        // A substring test: the option matches anywhere in the keyword, so "LANDSCAPE_CC270_X"
        // would also count as selected.
        bSelected = std::strstr(szKeyword, pszOption) != nullptr;
    }
    LogMessage("%s : END", pszCaller);
    return bSelected;
}

}  // namespace

// Builds the Windows directory followed by PACKAGE_SUBFOLDER; on FALSE the path must not be used.
BOOL GetPackageFolderPath(WCHAR* pszPath, size_t cchPath) {
    if (!pszPath || cchPath == 0) return FALSE;
    UINT cch = GetWindowsDirectoryW(pszPath, static_cast<UINT>(cchPath));
    // GetWindowsDirectoryW returns the size it needs, terminator included, when the buffer is too
    // small, so a result of cchPath or more means the directory did not fit; the path is then
    // emptied.
    if (cch == 0 || cch >= cchPath) {
        pszPath[0] = 0;
        return FALSE;
    }
    // TRUE only when the appended text came out whole: with "C:\Windows" (10 characters) the
    // length NkWcsCat returns must be 10 + 8 = 18.
    return NkWcsCat(pszPath, cchPath, PACKAGE_SUBFOLDER) == cch + NkWcsLen(PACKAGE_SUBFOLDER);
}

void LogSettingsBytes(const char* pszCaller, const UIInfo& uiInfo) {
    for (DWORD i = 0; i < MISC_SIZE; ++i)
        LogMessage("%s : pUIInfo->byteValue[%d] = %d", pszCaller, static_cast<int>(i), uiInfo.byteValue[i]);
}

// Builds the record in a fixed order: Unidrv's entry points and the printer name first, then the
// palette, and the settings last, because they may switch the log off. NULL when the record cannot
// be allocated.
POEMPDEV OEMEnablePDEV(PDEVOBJ pdevobj, PWSTR pPrinterName, GDIINFO* pGdiInfo, DEVINFO* pDevInfo, DRVENABLEDATA* pded) {
    LogMessage("OEMEnablePDEV : START");
    // Zero-filled: every field not set below starts zero or empty.
    auto pOemPDEV = static_cast<POEMPDEV>(LocalAlloc(LPTR, sizeof(OemPDEV)));
    if (!pOemPDEV) {
        LogMessage("OEMEnablePDEV : pOemPDEV is NULL.");
        LogMessage("OEMEnablePDEV : END");
        return nullptr;
    }
    LogPublicDevMode(pdevobj ? pdevobj->pPublicDM : nullptr);
    StoreDdiEntryPoints(pOemPDEV, pded);
    LoadPrinterName(pdevobj, pPrinterName, pOemPDEV);

    // At 24 bits per pixel a BGR palette replaces Unidrv's default; at other depths hpalDefault
    // stays as Unidrv set it.
    if (pGdiInfo && pDevInfo && pGdiInfo->cBitsPixel == 24)
        pDevInfo->hpalDefault = EngCreatePalette(PAL_BGR, 0, nullptr, 0, 0, 0);
    pOemPDEV->hPalette = pDevInfo ? pDevInfo->hpalDefault : nullptr;

    LoadSettings(pdevobj, pOemPDEV);
    LogMessage("OEMEnablePDEV : END");
    return pOemPDEV;
}

// Frees the page buffers, the coupon name and then the record itself; a NULL record only logs. The
// record must not be used after this call.
void OEMDisablePDEV(POEMPDEV pOemPDEV) {
    LogMessage("OEMDisablePDEV : START");
    if (pOemPDEV) {
        ReleasePageBuffers(pOemPDEV);
        if (pOemPDEV->szCouponImgName) LocalFree(pOemPDEV->szCouponImgName);
        pOemPDEV->szCouponImgName = nullptr;
        pOemPDEV->dwCouponImgNameLength = 0;
        LocalFree(pOemPDEV);
    }
    LogMessage("OEMDisablePDEV : END");
}

// FALSE also when Unidrv's interface is missing or the query fails.
BOOL IsLandscapeMode(IPrintOemDriverUni* pDriverUni, PDEVOBJ pdevobj) {
    return IsFeatureOptionSelected(pDriverUni, pdevobj, "IsLandscapeMode", "Orientation", "LANDSCAPE_CC270");
}

BOOL IsReceiptPrintSelected(IPrintOemDriverUni* pDriverUni, PDEVOBJ pdevobj) {
    return IsFeatureOptionSelected(pDriverUni, pdevobj, "IsReceiptPrintSelected", "InputBin", "Option1");
}

// Overwrites three settings bytes from the current driver settings and keeps the rotation in
// range; the other bytes keep what LoadSettings loaded.
void ApplyDerivedSettings(IPrintOemDriverUni* pDriverUni, PDEVOBJ pdevobj, POEMPDEV pOemPDEV) {
    if (!pOemPDEV) return;
    BYTE* pbyValue = pOemPDEV->m_UIInfo.byteValue;
    pbyValue[SETTING_LANDSCAPE_CC270] = IsLandscapeMode(pDriverUni, pdevobj) ? 1 : 0;
    // Reduced modulo 4 so the value is 0 to 3: a stored 6 becomes 2.
    pbyValue[SETTING_ROTATION] = static_cast<BYTE>(pbyValue[SETTING_ROTATION] % 4);
    // Inverted: 0 when "Option1" is selected, 1 otherwise, including when the query fails.
    pbyValue[SETTING_NOT_RECEIPT] = IsReceiptPrintSelected(pDriverUni, pdevobj) ? 0 : 1;
    LogMessage("ApplyDerivedSettings : pUIInfo->byteValue[42] = %d", pbyValue[SETTING_LANDSCAPE_CC270]);
    LogMessage("ApplyDerivedSettings : pUIInfo->byteValue[21] = %d", pbyValue[SETTING_ROTATION]);
    LogMessage("ApplyDerivedSettings : pUIInfo->byteValue[31] = %d", pbyValue[SETTING_NOT_RECEIPT]);
}
