// Modules and system information of the simulated platform (see nk/winproc.h).
#include <cstring>
#include <string_view>

#include "nk/setupapi.h"
#include "nk/winproc.h"
#include "nk/winreg.h"
#include "system/calls.h"

namespace {

// The address of each table entry serves as its HMODULE, so a handle stays valid for the whole
// process and needs no allocation.
struct Module {
    const char16_t* pszName;  // upper case, without ".DLL"; empty for the program itself
    int unused = 0;
};

// Entry 0 has an empty name and stands for the program itself. The name lookup skips it, so only
// GetModuleHandleW(nullptr) returns it.
Module g_modules[] = {{u""}, {u"KERNEL32"}, {u"ADVAPI32"}, {u"SETUPAPI"}, {u"SHELL32"}, {u"USER32"}, {u"SHLWAPI"}};

HMODULE ToHandle(Module& m) { return reinterpret_cast<HMODULE>(&m); }

// Compares the handle against each entry's address. Any other value, including null, yields
// nullptr.
Module* FindModule(HMODULE h) {
    for (auto& m : g_modules)
        if (ToHandle(m) == h) return &m;
    return nullptr;
}

// Reduces a path to the bare upper-case module name before comparing. For example,
// "C:\Windows\System32\kernel32.dll" becomes "KERNEL32", which matches the table.
Module* FindModule(const std::u16string& name) {
    std::u16string folded = nk::sim::FoldName(name);
    size_t slash = folded.find_last_of(u"\\/");
    if (slash != std::u16string::npos) folded.erase(0, slash + 1);
    // The size must be greater than 4 so that a name that is only ".DLL" is not cut down to an
    // empty string.
    if (folded.size() > 4 && folded.compare(folded.size() - 4, 4, u".DLL") == 0) folded.resize(folded.size() - 4);
    for (auto& m : g_modules)
        if (*m.pszName && folded == m.pszName) return &m;
    return nullptr;
}

// Through void(*)(), the generic function pointer, as callers cast back to the entry's type.
template <typename F>
FARPROC ToFarProc(F* pfn) {
    return reinterpret_cast<FARPROC>(reinterpret_cast<void (*)()>(pfn));
}

bool IsNt(const nk::sim::OsInfo& os) { return os.dwPlatformId == VER_PLATFORM_WIN32_NT; }
// Only the NT platform qualifies. Major versions are compared first, so 6.0 passes a 5.2 check,
// and 5.1 passes 5.1 but fails 5.2.
bool AtLeast(const nk::sim::OsInfo& os, DWORD dwMajor, DWORD dwMinor) {
    return IsNt(os) && (os.dwMajor > dwMajor || (os.dwMajor == dwMajor && os.dwMinor >= dwMinor));
}

// The looked-up entries the layer offers, with the Windows versions that have them.
struct Entry {
    const char16_t* pszModule;
    const char* pszName;
    FARPROC pfn;
    // Decides from the machine's OsInfo whether that Windows version has the entry.
    bool (*pfnAvailable)(const nk::sim::OsInfo&);
};

const Entry kEntries[] = {
    {u"KERNEL32", "IsWow64Process", ToFarProc(&IsWow64Process),
     [](const nk::sim::OsInfo& os) {
         // Available from 5.2 on, or on 5.1 from service pack 2. With service pack 1, 5.1 fails.
         return AtLeast(os, 5, 2) || (AtLeast(os, 5, 1) && os.wServicePackMajor >= 2);
     }},
    {u"KERNEL32", "GetSystemWow64DirectoryW", ToFarProc(&GetSystemWow64DirectoryW),
     [](const nk::sim::OsInfo& os) { return AtLeast(os, 5, 1); }},
    {u"KERNEL32", "Wow64DisableWow64FsRedirection", ToFarProc(&Wow64DisableWow64FsRedirection),
     [](const nk::sim::OsInfo& os) { return AtLeast(os, 5, 2); }},
    {u"KERNEL32", "Wow64RevertWow64FsRedirection", ToFarProc(&Wow64RevertWow64FsRedirection),
     [](const nk::sim::OsInfo& os) { return AtLeast(os, 5, 2); }},
    {u"ADVAPI32", "RegDeleteKeyExW", ToFarProc(&RegDeleteKeyExW),
     [](const nk::sim::OsInfo& os) { return AtLeast(os, 6, 0) || (AtLeast(os, 5, 2) && os.bWow64); }},
    {u"SETUPAPI", "SetupUninstallOEMInfW", ToFarProc(&SetupUninstallOEMInfW),
     [](const nk::sim::OsInfo& os) { return AtLeast(os, 5, 1); }},
};

}  // namespace

// A null name answers the program's own module, as Windows does. An unknown name answers null with
// ERROR_MOD_NOT_FOUND.
HMODULE GetModuleHandleW(LPCWSTR lpModuleName) {
    if (!lpModuleName) return ToHandle(g_modules[0]);
    Module* pModule = FindModule(nk::plat::Wide(lpModuleName));
    if (!pModule) SetLastError(ERROR_MOD_NOT_FOUND);
    return pModule ? ToHandle(*pModule) : nullptr;
}

// Nothing is actually loaded: only names in the module table succeed, through GetModuleHandleW. An
// injected failure returns null before that lookup.
HMODULE LoadLibraryW(LPCWSTR lpLibFileName) {
    if (!lpLibFileName || !*lpLibFileName) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    if (nk::plat::InjectedFailureSetsLastError("LoadLibraryW")) return nullptr;
    return GetModuleHandleW(lpLibFileName);
}

// No reference count is kept, so any handle from the table succeeds, however many times it is
// freed.
BOOL FreeLibrary(HMODULE hLibModule) {
    if (!FindModule(hLibModule)) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    return TRUE;
}

// An entry is returned only when its module matches, its name matches exactly (strcmp is
// case-sensitive), the machine's OS version has it, and the machine does not list it as missing.
// Otherwise the result is null with ERROR_PROC_NOT_FOUND.
FARPROC GetProcAddress(HMODULE hModule, LPCSTR lpProcName) {
    Module* pModule = FindModule(hModule);
    nk::sim::Machine* pMachine = nk::sim::CurrentMachine();
    if (!pModule) {
        SetLastError(ERROR_INVALID_HANDLE);
        return nullptr;
    }
    // Without a current machine, every lookup fails. missingEntries can hide an entry that the
    // version would otherwise offer.
    if (lpProcName && pMachine && !pMachine->os.missingEntries.count(lpProcName)) {
        for (const Entry& e : kEntries)
            if (std::u16string_view(e.pszModule) == pModule->pszName && std::strcmp(e.pszName, lpProcName) == 0 &&
                e.pfnAvailable(pMachine->os))
                return e.pfn;
    }
    SetLastError(ERROR_PROC_NOT_FOUND);
    return nullptr;
}

// ---- system information --------------------------------------------------------------------
BOOL GetVersionExW(LPOSVERSIONINFOW lpVersionInformation) {
    nk::sim::Machine* pMachine = nk::sim::CurrentMachine();
    // The declared size must equal one of the two structures exactly. Any other size fails with
    // ERROR_INVALID_PARAMETER.
    if (!lpVersionInformation || !pMachine ||
        (lpVersionInformation->dwOSVersionInfoSize != sizeof(OSVERSIONINFOW) &&
         lpVersionInformation->dwOSVersionInfoSize != sizeof(OSVERSIONINFOEXW))) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    nk::sim::OsInfo& os = pMachine->os;
    // A counted run of failures: with 2, the first two calls fail with ERROR_INVALID_FUNCTION and
    // the third succeeds.
    if (os.nVersionQueryFailures > 0) {
        --os.nVersionQueryFailures;
        SetLastError(ERROR_INVALID_FUNCTION);
        return FALSE;
    }
    lpVersionInformation->dwMajorVersion = os.dwMajor;
    lpVersionInformation->dwMinorVersion = os.dwMinor;
    lpVersionInformation->dwBuildNumber = os.dwBuild;
    lpVersionInformation->dwPlatformId = os.dwPlatformId;
    // Cleared first, so a machine without a service pack reports an empty string.
    std::memset(lpVersionInformation->szCSDVersion, 0, sizeof lpVersionInformation->szCSDVersion);
    // Service pack 2 gives "Service Pack 2". The 128 is the field's length in characters.
    if (os.wServicePackMajor)
        NkFormatW(lpVersionInformation->szCSDVersion, 128, u"Service Pack %u", unsigned{os.wServicePackMajor});
    // The extended fields are written only when the caller declared the EX size, so a plain
    // OSVERSIONINFOW buffer is never written past its end.
    if (lpVersionInformation->dwOSVersionInfoSize == sizeof(OSVERSIONINFOEXW)) {
        auto* pEx = reinterpret_cast<LPOSVERSIONINFOEXW>(lpVersionInformation);
        pEx->wServicePackMajor = os.wServicePackMajor;
        pEx->wServicePackMinor = 0;
        pEx->wSuiteMask = 0;
        pEx->wProductType = os.byProductType;
        pEx->wReserved = 0;
    }
    return TRUE;
}

int GetSystemMetrics(int nIndex) {
    nk::sim::Machine* pMachine = nk::sim::CurrentMachine();
    // SM_SERVERR2 is the only index simulated. Every other index, and any call without a machine,
    // answers 0.
    if (nIndex == SM_SERVERR2 && pMachine) return pMachine->os.nServerR2;
    return 0;
}

BOOL IsWow64Process(HANDLE hProcess, PBOOL Wow64Process) {
    nk::sim::Machine* pMachine = nk::sim::CurrentMachine();
    // Only the current-process pseudo-handle is accepted. Any other handle gives
    // ERROR_INVALID_HANDLE; a null out-pointer or no machine gives ERROR_INVALID_PARAMETER.
    if (!Wow64Process || hProcess != GetCurrentProcess() || !pMachine) {
        SetLastError(hProcess != GetCurrentProcess() ? ERROR_INVALID_HANDLE : ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    *Wow64Process = pMachine->UnderWow64() ? TRUE : FALSE;
    return TRUE;
}

UINT GetSystemWow64DirectoryW(LPWSTR lpBuffer, UINT uSize) {
    nk::sim::Machine* pMachine = nk::sim::CurrentMachine();
    // A machine without bWow64 has no such folder, so the call fails with
    // ERROR_CALL_NOT_IMPLEMENTED.
    if (!pMachine || !pMachine->os.bWow64) {
        SetLastError(ERROR_CALL_NOT_IMPLEMENTED);
        return 0;
    }
    const std::u16string folder = pMachine->WindowsDir() + u"\\SysWOW64";
    // When the buffer is too small, the needed size including the terminator is returned and
    // nothing is written. For "C:\Windows\SysWOW64" (19 characters) that is 20; on success the
    // result is 19.
    if (!lpBuffer || uSize < folder.size() + 1) return static_cast<UINT>(folder.size() + 1);
    NkWcsCopy(lpBuffer, uSize, folder.c_str());
    return static_cast<UINT>(folder.size());
}
