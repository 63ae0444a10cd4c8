// The removal steps of the uninstaller (see removalsteps.h).
#include "removalsteps.h"

#include <array>

#include "common/cleanup.h"
#include "common/setuplog.h"
#include "common/setupprogram.h"
#include "common/spooler.h"
#include "common/systemcheck.h"

namespace {

// The pause handed to ShowProgressStep with each step's text before the step does its work.
constexpr DWORD kStepPauseMs = 100;
// Slept once after a printer's jobs were sent their commands, and only when the list held at least
// one job, so the spooler has time to drop them before DeletePrinter.
constexpr DWORD kJobPauseMs = 1000;
// WinExec returns as soon as the command has started, not when it ends, so RunNetCommand waits
// this long for the service to change state.
constexpr DWORD kNetCommandPauseMs = 2000;
// The most jobs EnumJobsW is asked for, counting from the first job; jobs beyond this count get no
// command.
constexpr DWORD kMaxJobs = 1000;
constexpr size_t kPrinterNameChars = 256;
constexpr UINT kFolderChars = 1024;
// Buffer sizes in bytes; each buffer below gets one more WCHAR of zeros so the path stays
// terminated even when the call fills every byte it was given.
constexpr DWORD kDriverDirBytes = 1024;
constexpr DWORD kProcessorDirBytes = 512;
constexpr DWORD kErrorTextChars = 512;
constexpr DWORD kDirNotEmpty = 145;  // ERROR_DIR_NOT_EMPTY

// The spooler's configuration keys under HKEY_LOCAL_MACHINE that a refused removal deletes.
const WCHAR* const kDriversKeyX64 = WSZ("SYSTEM\\CurrentControlSet\\Control\\Print\\Environments\\Windows x64\\Drivers\\Version-3");
const WCHAR* const kDriversKeyX86 = WSZ("SYSTEM\\CurrentControlSet\\Control\\Print\\Environments\\Windows NT x86\\Drivers\\Version-3");
const WCHAR* const kPrintersKey = WSZ("SYSTEM\\CurrentControlSet\\Control\\Print\\Printers");
const WCHAR* const kMonitorsKey = WSZ("SYSTEM\\CurrentControlSet\\Control\\Print\\Monitors");
const WCHAR* const kProcessorsKeyX64 = WSZ("SYSTEM\\CurrentControlSet\\Control\\Print\\Environments\\Windows x64\\Print Processors");
const WCHAR* const kProcessorsKeyX86 = WSZ("SYSTEM\\CurrentControlSet\\Control\\Print\\Environments\\Windows NT x86\\Print Processors");
// Folder that other setups of the package leave on the Windows drive.
const WCHAR* const kVendorFolder = WSZ("\\VORTELA Printer Driver");
// Appended to the maker's section name under WOW64, so a section "Maker" is looked up as
// "Maker.NTamd64".
const WCHAR* const kInfSection64Suffix = WSZ(".NTamd64");

// Only these two RPC errors mean the spooler could not be reached; callers start the spooler and
// retry once only for them, and any other error is a refusal.
bool IsSpoolerUnreachable(DWORD dwError) { return dwError == RPC_S_CALL_FAILED || dwError == RPC_S_SERVER_UNAVAILABLE; }

// "net start spooler" / "net stop spooler" hidden, then the pause the command needs.
void RunNetCommand(const char* pszCommand) {
    // The result of WinExec is ignored, so a command that fails to start still costs the full
    // pause.
    WinExec(pszCommand, SW_HIDE);
    Sleep(kNetCommandPauseMs);
}

// The system's text for an error in US English, without its line end; empty when unknown.
NkWString SystemErrorText(DWORD dwError) {
    WCHAR szText[kErrorTextChars] = {};
    // FormatMessageW returns the number of characters written without the terminator, or 0 for a
    // code it has no text for, which gives an empty string.
    DWORD cch = FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, dwError,
                               MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_US), szText, kErrorTextChars, nullptr);
    while (cch > 0 && (szText[cch - 1] == WSZ('\r') || szText[cch - 1] == WSZ('\n'))) szText[--cch] = 0;
    return NkWString(szText, cch);
}

// A deleted file is logged as a plain line; a failure is logged with the system's text through the
// writer RemovalLog picks for the error code.
void DeleteFileLogged(const NkWString& strPath) {
    if (DeleteFileW(strPath.c_str())) {
        WriteSetupLog(WSZ("DeleteFile : %s"), strPath.c_str());
        return;
    }
    // Read before any log call, which could change the thread's last error.
    const DWORD dwError = GetLastError();
    RemovalLog(dwError)(WSZ("DeleteFile SRC : %s, %s"), strPath.c_str(), SystemErrorText(dwError).c_str());
}

// Deletes a key under HKEY_LOCAL_MACHINE directly: in the 64-bit view under WOW64 (a key that
// still has subkeys stays), otherwise with everything below it. True when it was deleted.
bool DeleteKeyDirectly(const NkWString& strKey, bool bWow64) {
    if (bWow64) {
        // KEY_WOW64_64KEY makes the 32-bit process reach the 64-bit registry view instead of the
        // redirected one.
        const LONG lResult = MyRegDeleteKeyEx(HKEY_LOCAL_MACHINE, strKey.c_str(), KEY_WOW64_64KEY, 0);
        if (lResult != ERROR_SUCCESS)
            RemovalLog(static_cast<DWORD>(lResult))(WSZ("MyRegDeleteKeyEx failed : %s (%d) "), strKey.c_str(),
                                                    static_cast<int>(lResult));
        return lResult == ERROR_SUCCESS;
    }
    // SHDeleteKeyW removes the key together with its subkeys and values.
    const LONG lResult = SHDeleteKeyW(HKEY_LOCAL_MACHINE, strKey.c_str());
    if (lResult != ERROR_SUCCESS)
        RemovalLog(static_cast<DWORD>(lResult))(WSZ("SHDeleteKey failed : %s (%d) "), strKey.c_str(),
                                                static_cast<int>(lResult));
    return lResult == ERROR_SUCCESS;
}

// Calls an enumeration (pBuffer, cbBuf, pcbNeeded, pcReturned) with a buffer that grows to
// what it asks for. False with the last error of the call.
template <typename EnumCall>
bool Enumerate(std::vector<BYTE>& buffer, DWORD& cReturned, EnumCall call) {
    // A list that grows between the size query and the fetch asks again; three rounds are
    // plenty for the spooler's lists.
    for (int nRound = 0; nRound < 3; ++nRound) {
        // Both counts are reset each round so a failed call never leaves a count from an earlier
        // round.
        DWORD cbNeeded = 0;
        cReturned = 0;
        // The first round passes a null buffer of size 0; a non-empty list then fails with
        // ERROR_INSUFFICIENT_BUFFER and reports its size, and the second round fetches it.
        if (call(buffer.empty() ? nullptr : buffer.data(), static_cast<DWORD>(buffer.size()), &cbNeeded, &cReturned))
            return true;
        // Gives up on any other error, and also when the call asks for no more than the buffer
        // already has, since a buffer of the same size would only fail again. Example: round 0
        // needs 1200 bytes, round 1 finds the list grown to 1400, round 2 succeeds with 1400.
        if (GetLastError() != ERROR_INSUFFICIENT_BUFFER || cbNeeded <= buffer.size()) return false;
        // assign drops the old contents and zero-fills the new size.
        buffer.assign(cbNeeded, 0);
    }
    // Reached only after three rounds in which the list kept growing; the last error is still
    // ERROR_INSUFFICIENT_BUFFER.
    return false;
}

bool EnumLocalPrinters(std::vector<BYTE>& buffer, DWORD& cReturned) {
    return Enumerate(buffer, cReturned, [](LPBYTE p, DWORD cb, LPDWORD pcbNeeded, LPDWORD pcReturned) {
        // Level 2 returns PRINTER_INFO_2W records, whose driver and printer names
        // AddPrinterObjectsToList compares and keeps.
        return EnumPrintersW(PRINTER_ENUM_LOCAL, nullptr, 2, p, cb, pcbNeeded, pcReturned) != FALSE;
    });
}

bool EnumPrinterJobs(HANDLE hPrinter, std::vector<BYTE>& buffer, DWORD& cReturned) {
    return Enumerate(buffer, cReturned, [hPrinter](LPBYTE p, DWORD cb, LPDWORD pcbNeeded, LPDWORD pcReturned) {
        // Level 3 returns JOB_INFO_3 records, of which only JobId is read.
        return EnumJobsW(hPrinter, 0, kMaxJobs, 3, p, cb, pcbNeeded, pcReturned) != FALSE;
    });
}

// Windows 9x, and NT before 4.0, only know how to cancel a job.
bool JobsAreCancelledOnly() {
    // When GetVersionExW fails the answer is false, so jobs are deleted rather than cancelled.
    OSVERSIONINFOW osvi = {};
    osvi.dwOSVersionInfoSize = sizeof osvi;
    if (!GetVersionExW(&osvi)) return false;
    return osvi.dwPlatformId == VER_PLATFORM_WIN32_WINDOWS ||
           (osvi.dwPlatformId == VER_PLATFORM_WIN32_NT && osvi.dwMajorVersion < 4);
}

NkWString WindowsDirectory() {
    WCHAR szWindows[kFolderChars] = {};
    // GetWindowsDirectoryW returns 0 on failure; callers treat the empty string as an unknown
    // folder.
    if (!GetWindowsDirectoryW(szWindows, kFolderChars)) return NkWString();
    return szWindows;
}

// Runs a spooler call; when the spooler cannot be reached, starts it and runs the call once more.
template <typename SpoolerCall>
bool CallWithSpoolerRetry(int nOSVersion, SpoolerCall call) {
    // The call runs at most twice; the last error is read right after the first run, before
    // EnsureSpoolerRunning can change it.
    if (call()) return true;
    if (!IsSpoolerUnreachable(GetLastError())) return false;
    EnsureSpoolerRunning(nOSVersion);
    // The second result is returned as it is, and its last error is the one the caller reads.
    return call();
}

bool FolderExists(const NkWString& strPath) {
    const DWORD dwAttributes = GetFileAttributesW(strPath.c_str());
    // A missing path gives INVALID_FILE_ATTRIBUTES; a file of the same name is not a folder and
    // also counts as absent.
    return dwAttributes != INVALID_FILE_ATTRIBUTES && (dwAttributes & FILE_ATTRIBUTE_DIRECTORY);
}

}  // namespace

// Replaces the part after the last dot, or appends when there is none: "MODEL.GPD" with ".BUD"
// becomes "MODEL.BUD".
NkWString ReplaceExtension(const NkWString& strName, const WCHAR* pszExtension) {
    const size_t nDot = strName.rfind(WSZ('.'));
    const size_t nSlash = strName.find_last_of(WSZ("\\/"));
    // A dot before the last slash belongs to a folder: in "dir.v2\file" the dot is at 3 and the
    // slash at 6, so ".BUD" is appended; "name." has an empty extension and becomes "name.BUD".
    const bool bHasExtension = nDot != NkWString::npos && (nSlash == NkWString::npos || nDot > nSlash);
    return (bHasExtension ? strName.substr(0, nDot) : strName) + pszExtension;
}

// Builds the paths of the package's driver files in the table's order: Windows entries as
// WindowsDir\file, Drivers entries as DriverDir\3\file; entries of a folder that is not known are
// left out.
std::vector<NkWString> DriverComponentPaths(const NkWString& strWindowsDir, const NkWString& strDriverDir) {
    const NkWString strDriverFile = LoadPackageName(IDS_DRIVER_FILE);
    const NkWString strGpd = LoadPackageName(IDS_GPD_FILE);
    const NkWString strUiPlugin = LoadPackageName(IDS_UI_PLUGIN_FILE);
    const NkWString strRenderPlugin = LoadPackageName(IDS_RENDER_PLUGIN_FILE);
    enum Folder { Windows, Drivers };
    // Each file of the package is paired with the folder it is looked for in; a file listed for
    // both folders yields two paths.
    const std::array<std::pair<Folder, NkWString>, 10> files = {{
        {Windows, strDriverFile},
        {Drivers, strDriverFile},
        {Drivers, strGpd},
        {Windows, strGpd},
        {Drivers, ReplaceExtension(strGpd, WSZ(".BUD"))},
        {Drivers, strUiPlugin},
        {Windows, strUiPlugin},
        {Windows, strRenderPlugin},
        {Drivers, strRenderPlugin},
        {Windows, ReplaceExtension(strUiPlugin, WSZ(".INI"))},
    }};
    std::vector<NkWString> paths;
    for (const auto& [folder, strFile] : files) {
        if (folder == Windows && !strWindowsDir.empty()) paths.push_back(strWindowsDir + WSZ("\\") + strFile);
        // The subfolder 3 of the driver folder, matching the Version-3 driver keys above.
        if (folder == Drivers && !strDriverDir.empty()) paths.push_back(strDriverDir + WSZ("\\3\\") + strFile);
    }
    return paths;
}

// Returns -1 when the printers cannot be listed, otherwise the size of the whole list after
// adding, including names that were there before the call.
int AddPrinterObjectsToList(CRemovalContext& ctx) {
    WriteSetupLog(WSZ("AddPrinterObjectsToList : BEGIN"));
    std::vector<BYTE> buffer;
    DWORD cPrinters = 0;
    bool bListed = EnumLocalPrinters(buffer, cPrinters);
    // One retry after EnsureSpoolerRunning, only for the two errors of an unreachable spooler.
    if (!bListed && IsSpoolerUnreachable(GetLastError())) {
        EnsureSpoolerRunning(ctx.m_nOSVersion);
        bListed = EnumLocalPrinters(buffer, cPrinters);
    }
    if (!bListed) {
        // GetLastError still holds the error of the last enumeration, as nothing has run since.
        WriteSetupFailure(WSZ("AddPrinterObjectsToList : EnumPrinters failed (%d)"), static_cast<int>(GetLastError()));
        WriteSetupLog(WSZ("AddPrinterObjectsToList : END"));
        return -1;
    }
    const NkWString strDriver = LoadPackageName(IDS_DRIVER_NAME);
    // The buffer holds the PRINTER_INFO_2W array followed by the strings its records point to, so
    // the pointers stay valid while the buffer lives; with no printers the loop does not run.
    const auto* pInfo = reinterpret_cast<const PRINTER_INFO_2W*>(buffer.data());
    for (DWORD i = 0; i < cPrinters; ++i) {
        // Only printers whose driver name equals the package's driver name are kept; records
        // missing either name are skipped.
        if (!pInfo[i].pDriverName || !pInfo[i].pPrinterName || NkWcsCmp(pInfo[i].pDriverName, strDriver.c_str()) != 0)
            continue;
        // Added at the head, so printers A then B matched in that order leave the list as B, A.
        ctx.m_printerNames.push_front(pInfo[i].pPrinterName);
        WriteSetupLog(WSZ("AddPrinterObjectsToList : %s"), pInfo[i].pPrinterName);
    }
    // Counts the whole list: called twice with the same two printers, it returns 4.
    const int nCount = static_cast<int>(ctx.m_printerNames.size());
    WriteSetupLog(WSZ("AddPrinterObjectsToList : The number of printer-objects = %d"), nCount);
    WriteSetupLog(WSZ("AddPrinterObjectsToList : END"));
    return nCount;
}

// Deletes, or on old systems cancels, each queued job of an open printer; a failed listing is
// logged and treated as no jobs.
void DeletePrinterJobs(HANDLE hPrinter, const CRemovalContext& ctx) {
    WriteSetupLog(WSZ("DeletePrinterJobs : START"));
    std::vector<BYTE> buffer;
    DWORD cJobs = 0;
    bool bListed = EnumPrinterJobs(hPrinter, buffer, cJobs);
    if (!bListed && IsSpoolerUnreachable(GetLastError())) {
        EnsureSpoolerRunning(ctx.m_nOSVersion);
        bListed = EnumPrinterJobs(hPrinter, buffer, cJobs);
    }
    if (!bListed) {
        WriteSetupFailure(WSZ("DeletePrinterJobs : EnumJobs failed (%d)"), static_cast<int>(GetLastError()));
        // A failed listing counts as empty, so no job is touched and no pause is taken.
        cJobs = 0;
    }
    const auto* pJobs = reinterpret_cast<const JOB_INFO_3*>(buffer.data());
    for (DWORD i = 0; i < cJobs; ++i) {
        // JobsAreCancelledOnly queries the version again for each job; the answer is the same
        // every time.
        const DWORD dwCommand = JobsAreCancelledOnly() ? JOB_CONTROL_CANCEL : JOB_CONTROL_DELETE;
        if (!SetJobW(hPrinter, pJobs[i].JobId, 0, nullptr, dwCommand))
            WriteSetupFailure(WSZ("DeletePrinterJobs : SetJob (%u) failed with %d"), static_cast<unsigned>(pJobs[i].JobId),
                          static_cast<int>(GetLastError()));
        else
            WriteSetupLog(WSZ("DeletePrinterJobs : JOB ID = %u"), static_cast<unsigned>(pJobs[i].JobId));
    }
    if (cJobs > 0) Sleep(kJobPauseMs);
    WriteSetupLog(WSZ("DeletePrinterJobs : END"));
}

// Opens each listed printer with full access, deletes its jobs, then the printer itself; the
// handle is closed whether the deletion worked or not.
void RemovePrinterObjects(CRemovalContext& ctx) {
    WriteSetupLog(WSZ("RemovePrinterObjects : START"));
    int nRemoved = 0;
    for (const NkWString& strName : ctx.m_printerNames) {
        WCHAR szName[kPrinterNameChars] = {};
        NkWcsCopy(szName, kPrinterNameChars, strName.c_str());
        WriteSetupLog(WSZ("RemovePrinterObjects : OBJECT NAME = %s"), szName);
        // Kept in a writable array because PRINTER_DEFAULTSW takes a non-const string.
        WCHAR szDatatype[] = WSZ("raw");
        PRINTER_DEFAULTSW defaults = {szDatatype, nullptr, PRINTER_ALL_ACCESS};
        HANDLE hPrinter = nullptr;
        if (!OpenPrinterW(szName, &hPrinter, &defaults)) {
            // The list's second pass still names the printers the first one removed.
            const DWORD dwError = GetLastError();
            // ERROR_INVALID_PRINTER_NAME is what a duplicate name already removed earlier in the
            // loop gives, so it is logged as a plain line; other errors are failures.
            const auto log = dwError == ERROR_INVALID_PRINTER_NAME ? &WriteSetupLog : &WriteSetupFailure;
            log(WSZ("RemovePrinterObjects : OpenPrinter failed with %d"), static_cast<int>(dwError));
            continue;
        }
        DeletePrinterJobs(hPrinter, ctx);
        if (DeletePrinter(hPrinter)) {
            WriteSetupLog(WSZ("RemovePrinterObjects : %s has been removed."), szName);
            ++nRemoved;
        } else {
            WriteSetupFailure(WSZ("RemovePrinterObjects : DeletePrinter failed with %d"), static_cast<int>(GetLastError()));
        }
        ClosePrinter(hPrinter);
    }
    // The spooler is restarted once at the end, and only when at least one printer was deleted.
    if (nRemoved > 0) RestartSpooler(ctx.m_nOSVersion);
    WriteSetupLog(WSZ("RemovePrinterObjects : END"));
}

// Opens the print server itself (a null name) and deletes each form whose name contains the
// package's form tag.
void DeleteForms() {
    WriteSetupLog(WSZ("DeleteForms BEGIN"));
    HANDLE hServer = nullptr;
    if (!OpenPrinterW(nullptr, &hServer, nullptr)) {
        WriteSetupFailure(WSZ("OpenPrinter failed. (%d)"), static_cast<int>(GetLastError()));
        WriteSetupLog(WSZ("DeleteForms END"));
        return;
    }
    const NkWString strTag = LoadPackageName(IDS_FORM_NAME_TAG);
    std::vector<BYTE> buffer;
    DWORD cForms = 0;
    if (Enumerate(buffer, cForms, [hServer](LPBYTE p, DWORD cb, LPDWORD pcbNeeded, LPDWORD pcReturned) {
            return EnumFormsW(hServer, 1, p, cb, pcbNeeded, pcReturned) != FALSE;
        })) {
        const auto* pForms = reinterpret_cast<const FORM_INFO_1W*>(buffer.data());
        for (DWORD i = 0; i < cForms; ++i) {
            // An empty tag skips every form, so a substring search for an empty tag can never
            // select all of them.
            if (!pForms[i].pName || strTag.empty() || !NkWcsStr(pForms[i].pName, strTag.c_str())) continue;
            WriteSetupLog(WSZ("FORM NAMES : %s "), pForms[i].pName);
            // Deleting while walking is fine: the buffer is a copy of the list taken before the
            // loop.
            if (!DeleteFormW(hServer, pForms[i].pName))
                WriteSetupFailure(WSZ("DeleteForm failed : %s (%d)"), pForms[i].pName, static_cast<int>(GetLastError()));
        }
    } else {
        WriteSetupFailure(WSZ("EnumForms failed. (%d)"), static_cast<int>(GetLastError()));
    }
    // Closed on both the success and the failure path of the enumeration.
    ClosePrinter(hServer);
    WriteSetupLog(WSZ("DeleteForms END"));
}

namespace {

// The log line of a removal the spooler refused: a failure, unless the spooler does not know
// the item (dwNotThere), which leaves nothing to remove. The item's keys are deleted directly
// either way.
SetupLogWriter SpoolerRefusal(DWORD dwError, DWORD dwNotThere) {
    // Returns the writer to use: for ERROR_UNKNOWN_PRINTER_DRIVER and that code, a plain log line;
    // for any other error, a failure.
    return dwError == dwNotThere ? &WriteSetupLog : &WriteSetupFailure;
}

}  // namespace

// True when the spooler deleted the driver, or when both of its keys could be deleted directly
// after a refusal.
bool DeletePrinterDrv(const CRemovalContext& ctx) {
    WriteSetupLog(WSZ("DeletePrinterDrv START"));
    ShowProgressStep(WSZ("Deleting printer-drivers..."), kStepPauseMs);
    // Not const because DeletePrinterDriverExW takes a non-const string through data().
    NkWString strDriver = LoadPackageName(IDS_DRIVER_NAME);
    WriteSetupLog(WSZ("PRINTER DRIVER NAME : %s"), strDriver.c_str());
    // Driver version 3, with its files removed when no other driver uses them; retried once after
    // the spooler is started.
    bool bResult = CallWithSpoolerRetry(ctx.m_nOSVersion, [&strDriver] {
        return DeletePrinterDriverExW(nullptr, NativeSpoolerEnvironment(), strDriver.data(), DPD_DELETE_UNUSED_FILES, 3) != FALSE;
    });
    if (!bResult) {
        const DWORD dwError = GetLastError();
        SpoolerRefusal(dwError, ERROR_UNKNOWN_PRINTER_DRIVER)(WSZ("DeletePrinterDriverEx returned FALSE. (%d)"),
                                                              static_cast<int>(dwError));
        // The environment key is picked by the WOW64 flag only: x64 under WOW64, otherwise x86,
        // followed by the driver's name.
        const NkWString strDriverKey = NkWString(ctx.m_bWow64 ? kDriversKeyX64 : kDriversKeyX86) + WSZ("\\") + strDriver;
        const NkWString strPrinterKey = NkWString(kPrintersKey) + WSZ("\\") + strDriver;
        // Both deletions run even when the first fails, and the step succeeds only when both do.
        const bool bDriverKey = DeleteKeyDirectly(strDriverKey, ctx.m_bWow64);
        const bool bPrinterKey = DeleteKeyDirectly(strPrinterKey, ctx.m_bWow64);
        bResult = bDriverKey && bPrinterKey;
    }
    // Restarted whether the driver went through the spooler or through the keys.
    RestartSpooler(ctx.m_nOSVersion);
    WriteSetupLog(WSZ("DeletePrinterDrv END"));
    return bResult;
}

void DeleteLanguageMonitor(const CRemovalContext& ctx) {
    WriteSetupLog(WSZ("DeleteLanguageMonitor BEGIN"));
    ShowProgressStep(WSZ("Deleting L/M..."), kStepPauseMs);
    // Not const because DeleteMonitorW takes a non-const string through data().
    NkWString strMonitor = LoadPackageName(IDS_LANGUAGE_MONITOR_NAME);
    WriteSetupLog(WSZ("L/M NAME : %s"), strMonitor.c_str());
    const bool bDeleted = CallWithSpoolerRetry(ctx.m_nOSVersion, [&strMonitor] {
        return DeleteMonitorW(nullptr, nullptr, strMonitor.data()) != FALSE;
    });
    if (!bDeleted) {
        const DWORD dwError = GetLastError();
        SpoolerRefusal(dwError, ERROR_UNKNOWN_PRINT_MONITOR)(WSZ("DeleteMonitor Error : (%d)"), static_cast<int>(dwError));
        if (dwError == ERROR_UNKNOWN_PRINT_MONITOR)
            WriteSetupLog(WSZ("The specified print monitor is unknown or not installed on this system."));
        // The result is not used; the step goes on to delete the monitor's file either way.
        DeleteKeyDirectly(NkWString(kMonitorsKey) + WSZ("\\") + strMonitor, ctx.m_bWow64);
    }

    const NkWString strFile = LoadPackageName(IDS_LANGUAGE_MONITOR_FILE);
    WCHAR szFolder[kFolderChars] = {};
    // Under WOW64 this path still names the native system folder, which file redirection maps to
    // SysWOW64 unless it is turned off for the delete.
    if (GetSystemDirectoryW(szFolder, kFolderChars)) {
        // The spooler put the file in the real system folder, which a process under WOW64 reaches
        // only with the redirection to SysWOW64 off (the entries exist from XP x64 on).
        typedef BOOL(WINAPI * PFN_Wow64DisableRedirection)(PVOID*);
        typedef BOOL(WINAPI * PFN_Wow64RevertRedirection)(PVOID);
        // Looked up at run time, and only under WOW64, so the program still loads where these
        // entries do not exist.
        HMODULE hKernel = ctx.m_bWow64 ? GetModuleHandleW(WSZ("kernel32")) : nullptr;
        auto pfnDisable = hKernel ? reinterpret_cast<PFN_Wow64DisableRedirection>(reinterpret_cast<void (*)()>(
                                        GetProcAddress(hKernel, "Wow64DisableWow64FsRedirection")))
                                  : nullptr;
        auto pfnRevert = hKernel ? reinterpret_cast<PFN_Wow64RevertRedirection>(reinterpret_cast<void (*)()>(
                                       GetProcAddress(hKernel, "Wow64RevertWow64FsRedirection")))
                                 : nullptr;
        PVOID pOld = nullptr;
        // True only when both entries exist and turning redirection off worked; only then is it
        // turned back on, so later file access on this thread is redirected again.
        const bool bNative = pfnDisable && pfnRevert && pfnDisable(&pOld);
        DeleteFileLogged(NkWString(szFolder) + WSZ("\\") + strFile);
        if (bNative) pfnRevert(pOld);
    }
    // Under WOW64 the 32-bit system folder and the Windows folder are also cleared of the file.
    if (ctx.m_bWow64) {
        typedef UINT(WINAPI * PFN_GetSystemWow64DirectoryW)(LPWSTR, UINT);
        HMODULE hKernel = GetModuleHandleW(WSZ("kernel32"));
        auto pfn = hKernel ? reinterpret_cast<PFN_GetSystemWow64DirectoryW>(reinterpret_cast<void (*)()>(
                                 GetProcAddress(hKernel, "GetSystemWow64DirectoryW")))
                           : nullptr;
        WCHAR szWow64[kFolderChars] = {};
        // GetSystemWow64DirectoryW returns 0 on failure, and then that path is skipped.
        if (pfn && pfn(szWow64, kFolderChars) > 0) DeleteFileLogged(NkWString(szWow64) + WSZ("\\") + strFile);
        const NkWString strWindows = WindowsDirectory();
        if (!strWindows.empty()) DeleteFileLogged(strWindows + WSZ("\\") + strFile);
    }
    WriteSetupLog(WSZ("DeleteLanguageMonitor END"));
}

void DeleteProcessor(const CRemovalContext& ctx) {
    WriteSetupLog(WSZ("DeleteProcessor BEGIN"));
    ShowProgressStep(WSZ("Deleting the processor..."), kStepPauseMs);
    NkWString strProcessor = LoadPackageName(IDS_PRINT_PROCESSOR_NAME);
    WriteSetupLog(WSZ("PROCESSOR NAME : %s"), strProcessor.c_str());
    bool bDeleted = DeletePrintProcessorW(nullptr, NativeSpoolerEnvironment(), strProcessor.data()) != FALSE;
    if (!bDeleted && IsSpoolerUnreachable(GetLastError())) {
        // This step starts the spooler with the command only, without the service manager.
        RunNetCommand("net start spooler");
        bDeleted = DeletePrintProcessorW(nullptr, NativeSpoolerEnvironment(), strProcessor.data()) != FALSE;
    }
    if (!bDeleted) {
        const DWORD dwError = GetLastError();
        SpoolerRefusal(dwError, ERROR_UNKNOWN_PRINTPROCESSOR)(WSZ("DeletePrintProcessor Error : (%d)"),
                                                              static_cast<int>(dwError));
        DeleteKeyDirectly(NkWString(ctx.m_bWow64 ? kProcessorsKeyX64 : kProcessorsKeyX86) + WSZ("\\") + strProcessor,
                          ctx.m_bWow64);
    }
    // One WCHAR of zeros more than the size given to the call keeps the path terminated.
    BYTE directory[kProcessorDirBytes + sizeof(WCHAR)] = {};
    DWORD cbNeeded = 0;
    if (GetPrintProcessorDirectoryW(nullptr, NativeSpoolerEnvironment(), 1, directory, kProcessorDirBytes, &cbNeeded)) {
        DeleteFileLogged(NkWString(reinterpret_cast<const WCHAR*>(directory)) + WSZ("\\") +
                         LoadPackageName(IDS_PRINT_PROCESSOR_FILE));
    } else {
        // Without the folder the file name alone would point into the current folder.
        WriteSetupFailure(WSZ("GetPrintProcessorDirectory failed. (%d)"), static_cast<int>(GetLastError()));
    }
    WriteSetupLog(WSZ("DeleteProcessor END"));
}

void DeleteDriverComponent(const CRemovalContext& ctx) {
    WriteSetupLog(WSZ("DeleteDriverComponent START"));
    ShowProgressStep(WSZ("Deleting driver-components..."), kStepPauseMs);
    // An empty Windows folder drops the Windows entries from DriverComponentPaths.
    const NkWString strWindows = WindowsDirectory();
    if (strWindows.empty()) WriteSetupFailure(WSZ("GetWindowsDirectory failed"));
    BYTE directory[kDriverDirBytes + sizeof(WCHAR)] = {};
    DWORD cbNeeded = 0;
    NkWString strDrivers;
    // On failure strDrivers stays empty, so the driver-folder entries are dropped.
    if (GetPrinterDriverDirectoryW(nullptr, NativeSpoolerEnvironment(), 1, directory, kDriverDirBytes, &cbNeeded))
        strDrivers = reinterpret_cast<const WCHAR*>(directory);
    else
        WriteSetupFailure(WSZ("GetPrinterDriverDirectory failed. (%d)"), static_cast<int>(GetLastError()));
    WriteSetupLog(WSZ("WINDOWS DIRECTORY : %s"), strWindows.c_str());
    WriteSetupLog(WSZ("PRINTER DRIVER DIRECTORY : %s"), strDrivers.c_str());

    // The spooler is stopped before the files are deleted so that files it has loaded can be
    // removed; before XP, or when StopSpoolerService returns false, the net command is used.
    if (ctx.m_nOSVersion < OS_WINXP || !StopSpoolerService()) RunNetCommand("net stop spooler");
    for (const NkWString& strPath : DriverComponentPaths(strWindows, strDrivers)) DeleteFileLogged(strPath);
    WriteSetupLog(WSZ("DeleteDriverComponent END"));
    // Started again after the deletions, the same way: the net command before XP or when
    // StartSpoolerService returns false.
    if (ctx.m_nOSVersion < OS_WINXP || !StartSpoolerService()) RunNetCommand("net start spooler");
}

void DeleteINFFile(const CRemovalContext& ctx) {
    WriteSetupLog(WSZ("DeleteINFFile START"));
    ShowProgressStep(WSZ("Deleting the INF file..."), kStepPauseMs);
    // Not const: under WOW64 the 64-bit suffix is appended.
    NkWString strSection = LoadPackageName(IDS_MAKER_NAME);
    if (ctx.m_bWow64) strSection += kInfSection64Suffix;
    const NkWString strKey = LoadPackageName(IDS_DRIVER_NAME);
    WriteSetupLog(WSZ("SECTION NAME : %s"), strSection.c_str());
    WriteSetupLog(WSZ("KEY NAME : %s"), strKey.c_str());

    DWORD cchList = 0;
    NkWString strList;
    // The first call passes no buffer and returns the size in characters; one zero more is added
    // so the list of names ends in an empty name even when it fills its space.
    bool bListed = SetupGetInfFileListW(nullptr, INF_STYLE_WIN4, nullptr, 0, &cchList) != FALSE;
    if (bListed) {
        strList.assign(cchList + 1, 0);
        bListed = SetupGetInfFileListW(nullptr, INF_STYLE_WIN4, strList.data(), cchList, &cchList) != FALSE;
    }
    if (!bListed) {
        WriteSetupFailure(WSZ("SetupGetInfFileList failed (%d)"), static_cast<int>(GetLastError()));
        WriteSetupLog(WSZ("DeleteINFFile END"));
        return;
    }
    // SetupUninstallOEMInfW is used under WOW64 and from Vista on; otherwise the file is deleted
    // from the Windows inf folder.
    const bool bSetupApi = ctx.m_bWow64 || ctx.m_nOSVersion >= OS_VISTA;
    bool bFound = false;
    for (const WCHAR* pszName = strList.c_str(); *pszName; pszName += NkWcsLen(pszName) + 1) {
        // Only names containing "oem" or "OEM" are opened; a name like "Oem5.inf" matches neither
        // and is skipped.
        if (!NkWcsStr(pszName, WSZ("oem")) && !NkWcsStr(pszName, WSZ("OEM"))) continue;
        HINF hInf = SetupOpenInfFileW(pszName, nullptr, INF_STYLE_WIN4 | INF_STYLE_OLDNT, nullptr);
        if (hInf == INVALID_HANDLE_VALUE) {
            WriteSetupFailure(WSZ("SetupOpenInfFile failed. %d"), static_cast<int>(GetLastError()));
            continue;
        }
        INFCONTEXT context = {};
        // A file counts when the maker's section has a line keyed by the driver name.
        const bool bListsModel = SetupFindFirstLineW(hInf, strSection.c_str(), strKey.c_str(), &context) != FALSE;
        // Closed before the uninstall so the file is not held open.
        SetupCloseInfFile(hInf);
        if (!bListsModel) continue;
        bFound = true;
        if (bSetupApi) {
            WriteSetupLog(WSZ("Inf file name to be deledted : %s"), pszName);
            typedef BOOL(WINAPI * PFN_SetupUninstallOEMInfW)(PCWSTR, DWORD, PVOID);
            // GetModuleHandleW finds setupapi only when it is already in the process, as it is
            // once the Setup calls above have run.
            HMODULE hSetupApi = GetModuleHandleW(WSZ("setupapi"));
            auto pfn = hSetupApi ? reinterpret_cast<PFN_SetupUninstallOEMInfW>(reinterpret_cast<void (*)()>(
                                       GetProcAddress(hSetupApi, "SetupUninstallOEMInfW")))
                                 : nullptr;
            if (!pfn) {
                WriteSetupFailure(WSZ("SetupUninstallOEMInfW is not available (%d)"), static_cast<int>(GetLastError()));
            } else if (pfn(pszName, SUOI_FORCEDELETE, nullptr)) {
                WriteSetupLog(WSZ("INF File (%s) has been deleted."), pszName);
            } else {
                WriteSetupFailure(WSZ("fnSetupUninstallOEMInf failed, %ws, %d"), pszName, static_cast<int>(GetLastError()));
            }
        } else {
            const NkWString strPath = WindowsDirectory() + WSZ("\\inf\\") + pszName;
            if (DeleteFileW(strPath.c_str())) {
                WriteSetupLog(WSZ("'%s' has been deleted successfully."), strPath.c_str());
            } else {
                const DWORD dwError = GetLastError();
                RemovalLog(dwError)(WSZ("DeleteFile SRC : %s, %s"), strPath.c_str(), SystemErrorText(dwError).c_str());
            }
        }
    }
    // Logged when no OEM file listed the driver.
    if (!bFound) WriteSetupLog(WSZ("The key name was not found."));
    WriteSetupLog(WSZ("DeleteINFFile END"));
}

void DeleteUninstallationInfo(const CRemovalContext& ctx) {
    WriteSetupLog(WSZ("DeleteUninstallationInfo BEGIN"));
    const NkWString strKey = LoadPackageName(IDS_UNINSTALL_REG);
    WriteSetupLog(WSZ("REGKEY : %s"), strKey.c_str());
    // Opened only to test that the key exists; the 64-bit view is asked for under WOW64.
    const REGSAM samOpen = KEY_READ | KEY_CREATE_SUB_KEY | KEY_SET_VALUE | (ctx.m_bWow64 ? KEY_WOW64_64KEY : 0);
    HKEY hKey = nullptr;
    // An empty key name counts as missing, so no key is opened at the root of HKEY_LOCAL_MACHINE.
    const LONG lOpen = strKey.empty() ? ERROR_FILE_NOT_FOUND
                                      : RegOpenKeyExW(HKEY_LOCAL_MACHINE, strKey.c_str(), 0, samOpen, &hKey);
    if (lOpen == ERROR_SUCCESS) {
        // The key is deleted while the handle is open; the handle is closed afterwards and the
        // result is not used.
        DeleteKeyDirectly(strKey, ctx.m_bWow64);
        RegCloseKey(hKey);
    } else if (lOpen == ERROR_FILE_NOT_FOUND) {
        WriteSetupLog(WSZ("DeleteUninstallationInfo : the key does not exist"));
    } else {
        WriteSetupFailure(WSZ("DeleteUninstallationInfo : RegOpenKeyEx failed : %s, (%d)"), strKey.c_str(),
                          static_cast<int>(lOpen));
    }
    WriteSetupLog(WSZ("DeleteUninstallationInfo END"));
}

void DeleteFilesOfUtilities() {
    WriteSetupLog(WSZ("DeleteFilesOfUtilities BEGIN"));
    const NkWString strWindows = WindowsDirectory();
    if (strWindows.empty()) {
        // Without the Windows folder the path would name a folder at the root of the drive.
        WriteSetupFailure(WSZ("GetWindowsDirectory failed"));
    } else {
        // The utilities folder is named after the model, under the Windows folder.
        const NkWString strFolder = strWindows + WSZ("\\") + LoadPackageName(IDS_MODEL_NAME);
        WriteSetupLog(WSZ("FILE DST : %s"), strFolder.c_str());
        DeletePath(strFolder.c_str());
    }
    WriteSetupLog(WSZ("DeleteFilesOfUtilities END"));
}

void DeleteInstalledDirectory() {
    WriteSetupLog(WSZ("DeleteInstalledDirectory BEGIN"));
    const NkWString strWindows = WindowsDirectory();
    // The first two characters of the Windows folder: "C:\WINDOWS" gives "C:", to which
    // kVendorFolder is appended.
    const NkWString strDrive = strWindows.substr(0, 2);
    const NkWString strVendor = strDrive + kVendorFolder;
    const NkWString strFolder = strVendor + WSZ("\\") + LoadPackageName(IDS_MODEL_NAME);
    WriteSetupLog(WSZ("DIRECTORY : %s"), strFolder.c_str());
    // The model's folder goes first, then the vendor folder, which RemoveDirectoryW removes only
    // when it is empty.
    if (FolderExists(strFolder)) DeletePath(strFolder.c_str());
    if (FolderExists(strVendor) && !RemoveDirectoryW(strVendor.c_str())) {
        const DWORD dwError = GetLastError();
        // ERROR_DIR_NOT_EMPTY means other setups still keep folders there, so it is not logged as
        // a failure.
        if (dwError != kDirNotEmpty)
            WriteSetupFailure(WSZ("Failed to remove the directory : %s, (%d)"), strVendor.c_str(), static_cast<int>(dwError));
    }
    WriteSetupLog(WSZ("DeleteInstalledDirectory END"));
}
