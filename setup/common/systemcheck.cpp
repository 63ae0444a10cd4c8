// System checks (see systemcheck.h).
#include "common/systemcheck.h"

#include <atomic>

#include "common/setuplog.h"

namespace {

// The signature of IsWow64Process; the untyped address from GetProcAddress is cast to it before
// the call.
typedef BOOL(WINAPI* PFN_IsWow64Process)(HANDLE, PBOOL);

// The looked-up IsWow64Process entry (module-wide; looked up again at each test, as the
// answer depends only on the running system).
std::atomic<PFN_IsWow64Process> g_pfnIsWow64Process{nullptr};

constexpr DWORD kPlatform9x = 1;  // VER_PLATFORM_WIN32_WINDOWS
constexpr DWORD kPlatformNt = 2;  // VER_PLATFORM_WIN32_NT
// MapOSVersion treats only this product type as a workstation; every other value, such as a server
// or domain controller, selects the server code.
constexpr BYTE kWorkstation = 1;  // VER_NT_WORKSTATION

}  // namespace

// Platform id first, then major and minor version; the product type matters only for majors 6 and
// 10, and the R2 metric only for 5.2. For example, (2, 6, 1, 3, 0) gives OS_WIN2008R2 (2010) and
// (2, 6, 1, 1, 0) gives OS_WIN7 (2011). Any combination the switches do not name falls to OS_WIN7.
int MapOSVersion(DWORD dwPlatformId, DWORD dwMajor, DWORD dwMinor, BYTE byProductType, int nServerR2) {
    const bool bWorkstation = byProductType == kWorkstation;
    if (dwPlatformId == kPlatform9x) {
        if (dwMajor != 4) return OS_WIN7;
        switch (dwMinor) {
            case 0: return OS_WIN95;
            case 10: return OS_WIN98;
            case 90: return OS_WINME;
            default: return OS_WIN7;
        }
    }
    if (dwPlatformId != kPlatformNt) return OS_WIN7;
    // Every NT major up to 4, so 3.x as well, maps to OS_WINNT4.
    if (dwMajor <= 4) return OS_WINNT4;
    switch (dwMajor) {
        case 5:
            switch (dwMinor) {
                case 0: return OS_WIN2000;
                case 1: return OS_WINXP;
                case 2: return nServerR2 != 0 ? OS_WIN2003R2 : OS_WIN2003;
                default: return OS_WIN7;
            }
        case 6:
            switch (dwMinor) {
                case 0: return bWorkstation ? OS_VISTA : OS_WIN2008;
                case 1: return bWorkstation ? OS_WIN7 : OS_WIN2008R2;
                case 2: return bWorkstation ? OS_WIN8 : OS_WIN2012;
                case 3: return bWorkstation ? OS_WIN81 : OS_WIN2012R2;
                default: return OS_WIN7;
            }
        // Major 10 maps to one code per product type whatever the minor.
        case 10: return bWorkstation ? OS_WIN10 : OS_WIN2016;
        default: return OS_WIN7;
    }
}

int CheckOS() {
    WriteSetupLog(WSZ("CheckOS : START"));
    OSVERSIONINFOEXW osvi = {};
    osvi.dwOSVersionInfoSize = sizeof osvi;
    // The size field holds the extended struct's size, so the call also fills wProductType, which
    // the mapping needs.
    if (!GetVersionExW(reinterpret_cast<OSVERSIONINFOW*>(&osvi))) {
        WriteSetupLog(WSZ("CheckOS : GetVersionEx failed (%d), asking again"), static_cast<int>(GetLastError()));
        // The struct is zeroed before the retry so nothing from the failed call leaks through, and
        // the size is set again because zeroing cleared it.
        osvi = OSVERSIONINFOEXW{};
        osvi.dwOSVersionInfoSize = sizeof osvi;
        if (!GetVersionExW(reinterpret_cast<OSVERSIONINFOW*>(&osvi))) {
            WriteSetupLog(WSZ("CheckOS : GetVersionEx failed (%d)"), static_cast<int>(GetLastError()));
            // After two failures the values stay zero: platform id 0 is neither 9x nor NT, so
            // MapOSVersion returns OS_WIN7 (2011).
            osvi = OSVERSIONINFOEXW{};
        }
    }
    const int nServerR2 = GetSystemMetrics(SM_SERVERR2);
    WriteSetupLog(WSZ("CheckOS : dwPlatformId = %u, dwMajorVersion = %u, dwMinorVersion = %u, wProductType = %u, "
                      "dwBuildNumber = %u"),
                  static_cast<unsigned>(osvi.dwPlatformId), static_cast<unsigned>(osvi.dwMajorVersion),
                  static_cast<unsigned>(osvi.dwMinorVersion), static_cast<unsigned>(osvi.wProductType),
                  static_cast<unsigned>(osvi.dwBuildNumber));
    const int nOSVersion =
        MapOSVersion(osvi.dwPlatformId, osvi.dwMajorVersion, osvi.dwMinorVersion, osvi.wProductType, nServerR2);
    WriteSetupLog(WSZ("CheckOS : nOSVersion = %d"), nOSVersion);
    WriteSetupLog(WSZ("CheckOS : END"));
    return nOSVersion;
}

bool ProcessUnderWow64() {
    BOOL bWow64 = FALSE;
    HMODULE hKernel = GetModuleHandleW(WSZ("kernel32"));
    // Through void(*)(), the generic function pointer, to the entry's own type.
    g_pfnIsWow64Process = hKernel ? reinterpret_cast<PFN_IsWow64Process>(reinterpret_cast<void (*)()>(
                                        GetProcAddress(hKernel, "IsWow64Process")))
                                  : nullptr;
    if (PFN_IsWow64Process pfn = g_pfnIsWow64Process.load()) {
        // A failed call must not leave a partial answer, so it forces FALSE.
        if (!pfn(GetCurrentProcess(), &bWow64)) bWow64 = FALSE;
    }
    return bWow64 != FALSE;
}

bool IsWow64() {
    const bool bWow64 = ProcessUnderWow64();
    WriteSetupLog(bWow64 ? WSZ("The process is running under WOW64.") : WSZ("The process is not running under WOW64."));
    return bWow64;
}

LPWSTR NativeSpoolerEnvironment() {
    // A static array, because the pointer outlives the call and the spooler functions take a
    // non-const string.
    static WCHAR szX64[] = WSZ("Windows x64");
    return ProcessUnderWow64() ? szX64 : nullptr;
}

bool RebootSystem() {
    WriteSetupLog(WSZ("RebootSystem : START"));
    HANDLE hToken = nullptr;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_ADJUST_PRIVILEGES | TOKEN_QUERY, &hToken)) {
        WriteSetupFailure(WSZ("RebootSystem : OpenProcessToken failed (%d)"), static_cast<int>(GetLastError()));
        return false;
    }
    TOKEN_PRIVILEGES tp = {};
    if (!LookupPrivilegeValueW(nullptr, SE_SHUTDOWN_NAME, &tp.Privileges[0].Luid)) {
        WriteSetupFailure(WSZ("RebootSystem : LookupPrivilegeValue failed (%d)"), static_cast<int>(GetLastError()));
        CloseHandle(hToken);
        return false;
    }
    tp.PrivilegeCount = 1;
    tp.Privileges[0].Attributes = SE_PRIVILEGE_ENABLED;
    // AdjustTokenPrivileges can succeed without granting the privilege and report
    // ERROR_NOT_ALL_ASSIGNED through GetLastError. The error is read before CloseHandle, which
    // could overwrite it.
    AdjustTokenPrivileges(hToken, FALSE, &tp, 0, nullptr, nullptr);
    const DWORD dwError = GetLastError();
    CloseHandle(hToken);
    if (dwError != ERROR_SUCCESS) {
        WriteSetupFailure(WSZ("RebootSystem : AdjustTokenPrivileges failed (%d)"), static_cast<int>(dwError));
        return false;
    }
    // EWX_FORCE closes applications without asking them; success means only that the restart was
    // accepted.
    if (!ExitWindowsEx(EWX_REBOOT | EWX_FORCE, 0)) {
        WriteSetupFailure(WSZ("RebootSystem : ExitWindowsEx failed (%d)"), static_cast<int>(GetLastError()));
        return false;
    }
    WriteSetupLog(WSZ("RebootSystem : END"));
    return true;
}
