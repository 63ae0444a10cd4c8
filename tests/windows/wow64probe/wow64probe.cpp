// wow64probe: prints, one "name: value" line each, what this process is told by the system about
// the places a 32-bit setup program on a 64-bit machine reaches, and writes marks through the
// redirected names, so that an observer outside the process can see where each write landed.
//   wow64probe.exe TAG
// TAG names the marks: files "nk-TAG.txt" written through System32, System32\spool (a folder
// Windows exempts from redirection) and Sysnative; registry keys "NkProbe-TAG" created under
// HKLM\SOFTWARE in the default view and in each explicit view, and under HKLM\SYSTEM.
#include <windows.h>
#include <winspool.h>

#include <cstdio>
#include <string>

namespace {

typedef BOOL(WINAPI* PFN_IsWow64Process)(HANDLE, PBOOL);
typedef UINT(WINAPI* PFN_GetSystemWow64DirectoryW)(LPWSTR, UINT);

std::string Narrow(const wchar_t* psz) {
    char sz[1024] = {};
    WideCharToMultiByte(CP_UTF8, 0, psz, -1, sz, sizeof sz, nullptr, nullptr);
    return sz;
}

void Line(const char* pszName, const std::string& strValue) { std::printf("%s: %s\n", pszName, strValue.c_str()); }

std::string Failure(const char* pszCall) { return std::string(pszCall) + " failed (" + std::to_string(GetLastError()) + ")"; }

// The kernel32 exports that a 32-bit Windows before XP lacks are looked up, not imported.
FARPROC Kernel32Export(const char* pszName) {
    HMODULE hKernel = GetModuleHandleW(L"kernel32.dll");
    return hKernel ? GetProcAddress(hKernel, pszName) : nullptr;
}

void ReportProcess() {
    BOOL bWow64 = FALSE;
    auto pfnIsWow64 = reinterpret_cast<PFN_IsWow64Process>(reinterpret_cast<void (*)()>(Kernel32Export("IsWow64Process")));
    if (pfnIsWow64 && !pfnIsWow64(GetCurrentProcess(), &bWow64)) bWow64 = FALSE;
    Line("pointer bits", std::to_string(sizeof(void*) * 8));
    Line("IsWow64Process", bWow64 ? "TRUE" : "FALSE");

    wchar_t sz[MAX_PATH] = {};
    Line("GetSystemDirectory", GetSystemDirectoryW(sz, MAX_PATH) ? Narrow(sz) : Failure("GetSystemDirectory"));
    auto pfnWow64Dir = reinterpret_cast<PFN_GetSystemWow64DirectoryW>(
        reinterpret_cast<void (*)()>(Kernel32Export("GetSystemWow64DirectoryW")));
    sz[0] = 0;
    Line("GetSystemWow64Directory", pfnWow64Dir && pfnWow64Dir(sz, MAX_PATH) ? Narrow(sz) : Failure("GetSystemWow64Directory"));
}

void ReportSpooler() {
    BYTE buffer[2048] = {};
    DWORD cbNeeded = 0;
    Line("GetPrinterDriverDirectory(NULL environment)",
         GetPrinterDriverDirectoryW(nullptr, nullptr, 1, buffer, sizeof buffer, &cbNeeded)
             ? Narrow(reinterpret_cast<wchar_t*>(buffer))
             : Failure("GetPrinterDriverDirectory"));
    Line("GetPrintProcessorDirectory(NULL environment)",
         GetPrintProcessorDirectoryW(nullptr, nullptr, 1, buffer, sizeof buffer, &cbNeeded)
             ? Narrow(reinterpret_cast<wchar_t*>(buffer))
             : Failure("GetPrintProcessorDirectory"));
    // The environments EnumPrinterDrivers lists for a NULL environment and for "all".
    for (const wchar_t* pszEnv : {static_cast<const wchar_t*>(nullptr), L"all"}) {
        std::string strName = std::string("EnumPrinterDrivers(") + (pszEnv ? "\"all\"" : "NULL environment") + ")";
        DWORD cReturned = 0;
        EnumPrinterDriversW(nullptr, const_cast<wchar_t*>(pszEnv), 2, nullptr, 0, &cbNeeded, &cReturned);
        std::string strValue;
        std::basic_string<BYTE> drivers(cbNeeded ? cbNeeded : 1, 0);
        if (!EnumPrinterDriversW(nullptr, const_cast<wchar_t*>(pszEnv), 2, drivers.data(), cbNeeded, &cbNeeded,
                                 &cReturned)) {
            strValue = Failure("EnumPrinterDrivers");
        } else {
            const auto* pInfo = reinterpret_cast<const DRIVER_INFO_2W*>(drivers.data());
            strValue = std::to_string(cReturned) + " driver(s)";
            for (DWORD i = 0; i < cReturned; ++i) {
                strValue += std::string(i ? ", " : ": ") + Narrow(pInfo[i].pName) + " [" + Narrow(pInfo[i].pEnvironment) + "]";
            }
        }
        Line(strName.c_str(), strValue);
    }
}

void WriteMark(const std::wstring& strFolder, const std::wstring& strTag) {
    const std::wstring strPath = strFolder + L"\\nk-" + strTag + L".txt";
    HANDLE hFile = CreateFileW(strPath.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    std::string strResult = "written";
    if (hFile == INVALID_HANDLE_VALUE) {
        strResult = Failure("CreateFile");
    } else {
        DWORD cbWritten = 0;
        WriteFile(hFile, "mark", 4, &cbWritten, nullptr);
        CloseHandle(hFile);
    }
    Line(("file " + Narrow(strPath.c_str())).c_str(), strResult);
}

void CreateMarkKey(const std::wstring& strParent, REGSAM samView, const char* pszView, const std::wstring& strTag) {
    const std::wstring strKey = strParent + L"\\NkProbe-" + strTag + (samView == KEY_WOW64_64KEY   ? L"-64key"
                                                                       : samView == KEY_WOW64_32KEY ? L"-32key"
                                                                                                    : L"");
    HKEY hKey = nullptr;
    const LONG lResult = RegCreateKeyExW(HKEY_LOCAL_MACHINE, strKey.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE,
                                         KEY_WRITE | samView, nullptr, &hKey, nullptr);
    if (lResult == ERROR_SUCCESS) RegCloseKey(hKey);
    Line(("key HKLM\\" + Narrow(strKey.c_str()) + " (" + pszView + ")").c_str(),
         lResult == ERROR_SUCCESS ? "created" : "RegCreateKeyEx failed (" + std::to_string(lResult) + ")");
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: wow64probe TAG\n");
        return 2;
    }
    const std::wstring strTag = argv[1];
    ReportProcess();
    ReportSpooler();
    wchar_t szWindows[MAX_PATH] = {};
    GetWindowsDirectoryW(szWindows, MAX_PATH);
    const std::wstring strWindows = szWindows;
    for (const wchar_t* pszFolder : {L"\\System32", L"\\System32\\spool", L"\\Sysnative"}) {
        WriteMark(strWindows + pszFolder, strTag);
    }
    CreateMarkKey(L"SOFTWARE", 0, "default view", strTag);
    CreateMarkKey(L"SOFTWARE", KEY_WOW64_64KEY, "KEY_WOW64_64KEY", strTag);
    CreateMarkKey(L"SOFTWARE", KEY_WOW64_32KEY, "KEY_WOW64_32KEY", strTag);
    CreateMarkKey(L"SYSTEM", 0, "default view", strTag);
    return 0;
}
