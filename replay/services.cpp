// The system services the replay supplies. See services.h.
#include "services.h"

#include <cstddef>
#include <cstring>
#include <map>
#include <algorithm>
#include <mutex>
#include <set>

namespace nk::replay {

namespace {

// Orders names case-insensitively with _wcsicmp, so lookups in the printer data find a key or
// value name whatever its case, just as OpenReplayPrinter compares the printer name.
struct NoCase {
    bool operator()(const std::wstring& a, const std::wstring& b) const { return _wcsicmp(a.c_str(), b.c_str()) < 0; }
};

struct PrinterValue {
    DWORD dwType = REG_BINARY;
    std::vector<BYTE> data;
};

// The replayed machine's state: the Set functions below fill it from the trace, and the overrides
// read it when the plug-in calls them. Every access to any field takes the mutex first.
struct Machine {
    std::mutex mutex;
    std::wstring printerName;
    // Key name, then value name, then the value's type and bytes. Both levels ignore case.
    std::map<std::wstring, std::map<std::wstring, PrinterValue, NoCase>, NoCase> printerData;
    SYSTEMTIME clock{};
    std::set<HPALETTE> palettes;  // the engine palettes made
};

// One instance for the whole process, built on first use.
Machine& TheMachine() {
    static Machine machine;
    return machine;
}

// The replayed printer's handle: the address of this token.
int g_printerToken = 0;

// The cast works because fo is ReplayFont's first member. The magic check answers nullptr for null
// and for any font object the replay did not make.
ReplayFont* FontOf(FONTOBJ* pfo) {
    auto* pFont = reinterpret_cast<ReplayFont*>(pfo);
    return pFont && pFont->dwMagic == ReplayFont::kMagic ? pFont : nullptr;
}

// ---- the graphics engine ------------------------------------------------------------------------------
// An engine palette is a GDI palette, as gdi32 makes it for a user-mode printer driver, so that
// GetPaletteEntries reads it; the replay remembers the ones it made. An indexed palette holds
// the entries (red, green, blue, flags from the low byte up); the others hold one black entry.
HPALETTE APIENTRY ReplayEngCreatePalette(ULONG iMode, ULONG cColors, ULONG* pulColors, FLONG, FLONG, FLONG) {
    return CreateReplayPalette(iMode, cColors, pulColors);
}

BOOL APIENTRY ReplayEngDeletePalette(HPALETTE hpal) {
    Machine& machine = TheMachine();
    std::lock_guard lock(machine.mutex);
    // Erasing first means only palettes the replay made reach DeleteObject. A second delete of the
    // same handle answers FALSE instead of freeing it again.
    if (!machine.palettes.erase(hpal)) return FALSE;
    return DeleteObject(hpal);
}

IFIMETRICS* APIENTRY ReplayFONTOBJ_pifi(FONTOBJ* pfo) {
    ReplayFont* pFont = FontOf(pfo);
    return pFont ? pFont->pifi : nullptr;
}

XFORMOBJ* APIENTRY ReplayFONTOBJ_pxoGetXform(FONTOBJ* pfo) {
    ReplayFont* pFont = FontOf(pfo);
    // nullptr when the trace recorded no transform for this font, so the plug-in sees no XFORMOBJ
    // rather than an empty one.
    return pFont && pFont->bHasXform ? &pFont->xo : nullptr;
}

ULONG APIENTRY ReplayXFORMOBJ_iGetXform(XFORMOBJ* pxo, XFORML* pxform) {
    if (!pxo) return 0xFFFFFFFF;
    // Steps back from the embedded xo to the ReplayFont holding it, as handed out by
    // ReplayFONTOBJ_pxoGetXform. If the magic does not match there, the answer is 0xFFFFFFFF, as
    // for a null pxo.
    auto* pFont = reinterpret_cast<ReplayFont*>(reinterpret_cast<BYTE*>(pxo) - offsetof(ReplayFont, xo));
    if (pFont->dwMagic != ReplayFont::kMagic) return 0xFFFFFFFF;
    // pxform may be null when the caller wants only the complexity.
    if (pxform) *pxform = pFont->xform;
    return pFont->ulComplexity;
}

// ---- the printer's data ---------------------------------------------------------------------------------
bool IsReplayPrinter(HANDLE hPrinter) { return hPrinter == static_cast<HANDLE>(&g_printerToken); }

BOOL WINAPI ReplayOpenPrinterW(LPWSTR pPrinterName, LPHANDLE phPrinter, LPPRINTER_DEFAULTSW) {
    if (!phPrinter) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    *phPrinter = pPrinterName ? OpenReplayPrinter(pPrinterName) : nullptr;
    // A null name and any name other than the trace's printer both fail with
    // ERROR_INVALID_PRINTER_NAME. A match yields the token's address as the handle.
    if (!*phPrinter) {
        SetLastError(ERROR_INVALID_PRINTER_NAME);
        return FALSE;
    }
    return TRUE;
}

BOOL WINAPI ReplayClosePrinter(HANDLE hPrinter) {
    // The handle is only a token's address, so closing has nothing to free and succeeds any number
    // of times.
    if (IsReplayPrinter(hPrinter)) return TRUE;
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
}

DWORD WINAPI ReplayGetPrinterDataExW(HANDLE hPrinter, LPCWSTR pKeyName, LPCWSTR pValueName, LPDWORD pType,
                                     LPBYTE pData, DWORD nSize, LPDWORD pcbNeeded) {
    if (!IsReplayPrinter(hPrinter)) return ERROR_INVALID_HANDLE;
    if (!pKeyName || !pValueName || !pcbNeeded) return ERROR_INVALID_PARAMETER;
    Machine& machine = TheMachine();
    std::lock_guard lock(machine.mutex);
    const auto key = machine.printerData.find(pKeyName);
    if (key == machine.printerData.end()) return ERROR_FILE_NOT_FOUND;
    const auto value = key->second.find(pValueName);
    if (value == key->second.end()) return ERROR_FILE_NOT_FOUND;
    *pcbNeeded = static_cast<DWORD>(value->second.data.size());
    if (pType) *pType = value->second.dwType;
    if (nSize < value->second.data.size() || (!pData && !value->second.data.empty())) return ERROR_MORE_DATA;
    if (!value->second.data.empty()) std::memcpy(pData, value->second.data.data(), value->second.data.size());
    return ERROR_SUCCESS;
}

DWORD WINAPI ReplaySetPrinterDataExW(HANDLE hPrinter, LPCWSTR pKeyName, LPCWSTR pValueName, DWORD dwType,
                                     LPBYTE pData, DWORD cbData) {
    if (!IsReplayPrinter(hPrinter)) return ERROR_INVALID_HANDLE;
    // A null pData is accepted only with cbData 0, which stores an empty value. A value of the
    // same key and name is replaced.
    if (!pKeyName || !pValueName || (!pData && cbData)) return ERROR_INVALID_PARAMETER;
    SetPrinterData(pKeyName, pValueName, dwType, std::vector<BYTE>(pData, pData + cbData));
    return ERROR_SUCCESS;
}

// The printer's description is not part of a trace (the plug-in reads it for its diagnostic
// log only).
BOOL WINAPI ReplayGetPrinterW(HANDLE, DWORD, LPBYTE, DWORD, LPDWORD pcbNeeded) {
    // FALSE with zero bytes needed, so a caller sizing a buffer is not asked for one.
    if (pcbNeeded) *pcbNeeded = 0;
    SetLastError(ERROR_NOT_SUPPORTED);
    return FALSE;
}

// ---- the clock ----------------------------------------------------------------------------------------------
VOID WINAPI ReplayGetLocalTime(LPSYSTEMTIME pst) {
    if (!pst) return;
    // Answers the same time on every call, since the clock set from the trace never advances.
    Machine& machine = TheMachine();
    std::lock_guard lock(machine.mutex);
    *pst = machine.clock;
}

// Turns any function pointer into a FARPROC for the override table, going through the generic
// void(*)() type.
template <typename Fn>
FARPROC AsFarProc(Fn pfn) {
    return reinterpret_cast<FARPROC>(reinterpret_cast<void (*)()>(pfn));
}

}  // namespace

void SetPrinter(const std::wstring& name) {
    Machine& machine = TheMachine();
    std::lock_guard lock(machine.mutex);
    // One printer exists at a time; a later call replaces the only name OpenPrinterW accepts.
    machine.printerName = name;
}

void SetPrinterData(const std::wstring& key, const std::wstring& value, DWORD dwType, std::vector<BYTE> data) {
    Machine& machine = TheMachine();
    std::lock_guard lock(machine.mutex);
    // operator[] creates the key's map on first use, and the new value replaces any earlier one
    // with the same names.
    machine.printerData[key][value] = PrinterValue{dwType, std::move(data)};
}

void SetClock(const SYSTEMTIME& stLocal) {
    Machine& machine = TheMachine();
    std::lock_guard lock(machine.mutex);
    machine.clock = stLocal;
}

HPALETTE CreateReplayPalette(ULONG iMode, ULONG cColors, ULONG* pulColors) {
    // Only an indexed mode with colours carries entries, capped at 0xFFFF because palNumEntries is
    // a WORD. Any other call builds a palette with one zeroed, so black, entry.
    const ULONG cEntries = iMode == PAL_INDEXED && pulColors ? std::min<ULONG>(cColors, 0xFFFF) : 0;
    std::vector<BYTE> block(sizeof(LOGPALETTE) + sizeof(PALETTEENTRY) * std::max<ULONG>(cEntries, 1), 0);
    auto* pLogPalette = reinterpret_cast<LOGPALETTE*>(block.data());
    pLogPalette->palVersion = 0x300;
    pLogPalette->palNumEntries = static_cast<WORD>(std::max<ULONG>(cEntries, 1));
    for (ULONG i = 0; i < cEntries; ++i) {
        const ULONG color = pulColors[i];
        // Each ULONG unpacks from the low byte up: 0x00332211 gives red 0x11, green 0x22, blue
        // 0x33 and flags 0.
        pLogPalette->palPalEntry[i] = PALETTEENTRY{static_cast<BYTE>(color), static_cast<BYTE>(color >> 8),
                                                   static_cast<BYTE>(color >> 16), static_cast<BYTE>(color >> 24)};
    }
    HPALETTE hpal = CreatePalette(pLogPalette);
    if (!hpal) return nullptr;
    Machine& machine = TheMachine();
    std::lock_guard lock(machine.mutex);
    // Recording the handle is what later lets ReplayEngDeletePalette accept it.
    machine.palettes.insert(hpal);
    return hpal;
}

// Deletes only palettes made here; any other handle is left alone.
void DeleteReplayPalette(HPALETTE hpal) { ReplayEngDeletePalette(hpal); }

HANDLE OpenReplayPrinter(const std::wstring& name) {
    Machine& machine = TheMachine();
    std::lock_guard lock(machine.mutex);
    // Every successful open answers the same address, so IsReplayPrinter recognises the handle by
    // that address alone.
    return _wcsicmp(name.c_str(), machine.printerName.c_str()) == 0 ? static_cast<HANDLE>(&g_printerToken) : nullptr;
}

const std::vector<ImportOverride>& Overrides() {
    // Built once. Each entry names a module, a function the plug-in imports from it and the
    // replacement bound in its place.
    static const std::vector<ImportOverride> overrides = {
        {"gdi32.dll", "EngCreatePalette", AsFarProc(&ReplayEngCreatePalette)},
        {"gdi32.dll", "EngDeletePalette", AsFarProc(&ReplayEngDeletePalette)},
        {"gdi32.dll", "FONTOBJ_pifi", AsFarProc(&ReplayFONTOBJ_pifi)},
        {"gdi32.dll", "FONTOBJ_pxoGetXform", AsFarProc(&ReplayFONTOBJ_pxoGetXform)},
        {"gdi32.dll", "XFORMOBJ_iGetXform", AsFarProc(&ReplayXFORMOBJ_iGetXform)},
        {"winspool.drv", "OpenPrinterW", AsFarProc(&ReplayOpenPrinterW)},
        {"winspool.drv", "ClosePrinter", AsFarProc(&ReplayClosePrinter)},
        {"winspool.drv", "GetPrinterDataExW", AsFarProc(&ReplayGetPrinterDataExW)},
        {"winspool.drv", "SetPrinterDataExW", AsFarProc(&ReplaySetPrinterDataExW)},
        {"winspool.drv", "GetPrinterW", AsFarProc(&ReplayGetPrinterW)},
        {"kernel32.dll", "GetLocalTime", AsFarProc(&ReplayGetLocalTime)},
    };
    return overrides;
}

// Creates the folder and every folder above it.
bool CreateFolders(const std::wstring& path) {
    // The search starts at index 3 to pass a drive root such as C:\. For C:\a\b it creates C:\a,
    // then, with pos at npos, the whole path, and returns. A folder that already exists counts as
    // made.
    for (size_t pos = path.find(L'\\', 3); ; pos = path.find(L'\\', pos + 1)) {
        const std::wstring part = path.substr(0, pos);
        if (!CreateDirectoryW(part.c_str(), nullptr) && GetLastError() != ERROR_ALREADY_EXISTS) return false;
        if (pos == std::wstring::npos) return true;
    }
}

bool WriteWholeFile(const std::wstring& path, const std::vector<uint8_t>& bytes) {
    const size_t slash = path.rfind(L'\\');
    // With no backslash in the path, no folder is made and the file is opened as the path stands.
    if (slash != std::wstring::npos && !CreateFolders(path.substr(0, slash))) return false;
    // CREATE_ALWAYS truncates an existing file, and an empty vector leaves an empty file.
    HANDLE hFile = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (hFile == INVALID_HANDLE_VALUE) return false;
    DWORD cbWritten = 0;
    const BOOL bOk = bytes.empty() || (WriteFile(hFile, bytes.data(), static_cast<DWORD>(bytes.size()), &cbWritten,
                                                 nullptr) &&
                                       cbWritten == bytes.size());
    CloseHandle(hFile);
    return bOk;
}

bool IsWine() {
    HMODULE hNtdll = GetModuleHandleW(L"ntdll.dll");
    // Tells wine apart by ntdll exporting wine_get_version.
    return hNtdll && GetProcAddress(hNtdll, "wine_get_version");
}

bool SetWineFontReplacements(const std::vector<std::pair<std::wstring, std::wstring>>& faces, bool* pbChanged,
                             std::string* pError) {
    *pbChanged = false;
    // With no faces, the registry is not touched and *pbChanged stays false.
    if (faces.empty()) return true;
    HKEY hKey = nullptr;
    LSTATUS status = RegCreateKeyExW(HKEY_CURRENT_USER, L"Software\\Wine\\Fonts\\Replacements", 0, nullptr, 0,
                                     KEY_QUERY_VALUE | KEY_SET_VALUE, nullptr, &hKey, nullptr);
    if (status != ERROR_SUCCESS) {
        *pError = "cannot open wine's font replacements (error " + std::to_string(status) + ")";
        return false;
    }
    for (const auto& [font, face] : faces) {
        wchar_t szCurrent[256] = {};
        // The size leaves the last wchar_t of the zeroed buffer unused, so a value read is always
        // terminated. A value too long for the buffer fails the query and is simply rewritten.
        DWORD cbCurrent = sizeof szCurrent - sizeof(wchar_t);
        DWORD dwType = 0;
        // A name already mapped to the same REG_SZ face is skipped, so an unchanged set leaves
        // *pbChanged false and main does not start again.
        if (RegQueryValueExW(hKey, font.c_str(), nullptr, &dwType, reinterpret_cast<BYTE*>(szCurrent), &cbCurrent) ==
                ERROR_SUCCESS &&
            dwType == REG_SZ && face == szCurrent)
            continue;
        // The byte count includes the terminating null.
        status = RegSetValueExW(hKey, font.c_str(), 0, REG_SZ, reinterpret_cast<const BYTE*>(face.c_str()),
                                static_cast<DWORD>((face.size() + 1) * sizeof(wchar_t)));
        if (status != ERROR_SUCCESS) {
            *pError = "cannot set wine's font replacements (error " + std::to_string(status) + ")";
            RegCloseKey(hKey);
            return false;
        }
        *pbChanged = true;
    }
    RegCloseKey(hKey);
    return true;
}

}  // namespace nk::replay
