// The installation steps (see installsteps.h).
#include "installsteps.h"

#include <algorithm>
#include <vector>

#include "common/cleanup.h"
#include "common/setuplog.h"
#include "common/spooler.h"
#include "common/systemcheck.h"
#include "../../resources/installer/resource.h"

namespace {

// Pause after each progress step, so that its text can be read.
constexpr DWORD kStepPauseMs = 250;
// Longer pause after the step that announces the running set-up tool.
constexpr DWORD kRunningPauseMs = 500;
// Waits at most 120 s for the set-up tool. After that, the flow goes on and checks the result
// anyway.
constexpr DWORD kProcessWaitMs = 120000;
constexpr DWORD kFinalPauseMs = 1000;
// The printer set-up tool's exit code (passed on by "cmd /c") when the "Spooler" service is
// not running: it made nothing.
constexpr DWORD kSetupToolSpoolerStopped = 6;
// Capacity in characters for the name of the INF copied into the system store.
constexpr DWORD kInfNameChars = 260;
// The configuration file that CopyFilesOfUtilities copies into the system folder.
const WCHAR* const kConfigFile = WSZ("NRPK70_Config.VTX");

NkWString CurrentFolder() {
    WCHAR szFolder[MAX_PATH] = {};
    const DWORD cch = GetCurrentDirectoryW(MAX_PATH, szFolder);
    return cch > 0 && cch < MAX_PATH ? NkWString(szFolder) : NkWString(WSZ("."));
}

// Answers an empty string when the call fails or the path does not fit.
NkWString WindowsFolder() {
    WCHAR szFolder[MAX_PATH] = {};
    const UINT cch = GetWindowsDirectoryW(szFolder, MAX_PATH);
    return cch > 0 && cch < MAX_PATH ? NkWString(szFolder) : NkWString();
}

// "C:\\a" becomes "C:\\a\\"; "C:\\a\\" stays as it is; a null or empty folder becomes "\\".
NkWString WithBackslash(const WCHAR* pszFolder) {
    NkWString s(pszFolder ? pszFolder : WSZ(""));
    if (s.empty() || s.back() != WSZ('\\')) s += WSZ('\\');
    return s;
}

// The error as an int, for the "%d" of the log formats.
int LastError() { return static_cast<int>(GetLastError()); }

// "1.0.8.0" from the four version parts of the string table.
NkWString PackageVersion() {
    // The parts are joined as loaded, without parsing.
    return LoadPackageName(IDS_MAJOR_VERSION) + WSZ(".") + LoadPackageName(IDS_MINOR_VERSION) + WSZ(".") +
           LoadPackageName(IDS_BUILD_VERSION) + WSZ(".") + LoadPackageName(IDS_EXTRA_VERSION);
}

bool SetStringValue(HKEY hKey, const WCHAR* pszName, const NkWString& strValue) {
    // The byte count includes the terminating null: "abc" is stored as 8 bytes.
    return RegSetValueExW(hKey, pszName, 0, REG_SZ, reinterpret_cast<const BYTE*>(strValue.c_str()),
                          static_cast<DWORD>((strValue.size() + 1) * sizeof(WCHAR))) == ERROR_SUCCESS;
}

MessageAnswer Ask(InstallContext& ctx, const NkWString& strText, MessageIcon icon, bool bYesNo) {
    // Without a message sink, a yes/no question is answered No and anything else Ok, so a run
    // without a window never chooses the restart.
    return ctx.pMessages ? ctx.pMessages->ShowMessage(strText, icon, bYesNo) : (bYesNo ? MessageAnswer::No : MessageAnswer::Ok);
}

}  // namespace

NkWString PortNameOf(int nPortType, const InstallContext& ctx) {
    // Types 0 to PORT_TYPE_COM18 map to COM1 upwards: 0 gives "COM1" and 3 gives "COM4". A network
    // port gives "IP_" plus the address, and any other type (USB) gives an empty name.
    if (nPortType >= 0 && nPortType <= PORT_TYPE_COM18) {
        WCHAR szPort[16];
        NkFormatW(szPort, 16, WSZ("COM%d"), nPortType + 1);
        return szPort;
    }
    if (nPortType == PORT_TYPE_NETWORK) return WSZ("IP_") + ctx.strIpAddress;
    return NkWString();
}

NkWString SetupToolCommand(int nPortType, const InstallContext& ctx, const NkWString& strPort) {
    // The INF is named relative to the current folder, which the set-up tool inherits.
    const NkWString strInf = WSZ(".\\") + ctx.strInfName;
    WCHAR szCommand[1024];
    // USB installs only the driver of the model (/ia). The other types create a printer named
    // after the driver on the port: a network port name as it is, a COM port with ":" added, such
    // as "COM1:".
    if (nPortType == PORT_TYPE_USB)
        NkFormatW(szCommand, 1024, WSZ("cmd /c RUNDLL32 printui.dll,PrintUIEntry /ia /m \"%s\" /f %s"),
                  ctx.strDriverName.c_str(), strInf.c_str());
    else if (nPortType == PORT_TYPE_NETWORK)
        NkFormatW(szCommand, 1024, WSZ("cmd /c RUNDLL32 printui.dll,PrintUIEntry /if /b \"%s\" /f %s /r \"%s\" /m \"%s\""),
                  ctx.strDriverName.c_str(), strInf.c_str(), strPort.c_str(), ctx.strDriverName.c_str());
    else
        NkFormatW(szCommand, 1024,
                  WSZ("cmd /c RUNDLL32 printui.dll,PrintUIEntry /if /b \"%s\" /f %s /r \"%s:\" /m \"%s\""),
                  ctx.strDriverName.c_str(), strInf.c_str(), strPort.c_str(), ctx.strDriverName.c_str());
    return szCommand;
}

bool PrinterPortExist(const WCHAR* pszPort) {
    DWORD cbNeeded = 0, dwCount = 0;
    std::vector<BYTE> buffer;
    // The size query first; a success with no buffer leaves dwCount at 0, so no port matches.
    if (!EnumPortsW(nullptr, 2, nullptr, 0, &cbNeeded, &dwCount)) {
        if (GetLastError() == ERROR_INSUFFICIENT_BUFFER) {
            buffer.assign(cbNeeded, 0);
            if (!EnumPortsW(nullptr, 2, buffer.data(), cbNeeded, &cbNeeded, &dwCount)) buffer.clear();
        }
        if (buffer.empty()) {
            WriteSetupFailure(WSZ("PrinterPortExist : EnumPorts failed with (%d)"), LastError());
            return false;
        }
    }
    const auto* pPorts = reinterpret_cast<const PORT_INFO_2W*>(buffer.data());
    for (DWORD i = 0; i < dwCount; ++i) {
        // Every listed port is logged, up to the one that matches.
        WriteSetupLog(WSZ("PrinterPortExist : %s, %s, %s, %u"), pPorts[i].pPortName, pPorts[i].pMonitorName,
                      pPorts[i].pDescription, static_cast<unsigned>(pPorts[i].fPortType));
        // A null port name on either side never matches.
        if (pPorts[i].pPortName && pszPort && NkWcsCmp(pPorts[i].pPortName, pszPort) == 0) {
            WriteSetupLog(WSZ("PrinterPortExist : %s PORT EXISTS."), pszPort);
            return true;
        }
    }
    return false;
}

// Looks in the system's INF folder (no folder given) for a copied INF (name containing "oem" or
// "OEM") that has a line with pszKey in pszSection. The context argument is not used.
bool INFFileExist(InstallContext&, const WCHAR* pszSection, const WCHAR* pszKey) {
    WriteSetupLog(WSZ("SECTION NAME : %s"), pszSection);
    WriteSetupLog(WSZ("KEY NAME : %s"), pszKey);
    DWORD cchNeeded = 0;
    if (!SetupGetInfFileListW(nullptr, INF_STYLE_WIN4, nullptr, 0, &cchNeeded)) {
        WriteSetupFailure(WSZ("SetupGetInfFileList failed (%d)"), LastError());
        return false;
    }
    // Two extra zeroed characters ensure that the list of null-terminated names ends in an empty
    // name, which stops the loop.
    std::vector<WCHAR> list(cchNeeded + 2, 0);
    if (!SetupGetInfFileListW(nullptr, INF_STYLE_WIN4, list.data(), cchNeeded, &cchNeeded)) {
        WriteSetupFailure(WSZ("SetupGetInfFileList failed (%d)"), LastError());
        return false;
    }
    for (const WCHAR* pszName = list.data(); *pszName; pszName += NkWcsLen(pszName) + 1) {
        // Only names that contain "oem" or "OEM" are opened, so a mixed case such as "Oem" is
        // skipped.
        if (!NkWcsStr(pszName, WSZ("oem")) && !NkWcsStr(pszName, WSZ("OEM"))) continue;
        HINF hInf = SetupOpenInfFileW(pszName, nullptr, INF_STYLE_WIN4 | INF_STYLE_OLDNT, nullptr);
        if (hInf == INVALID_HANDLE_VALUE) continue;
        INFCONTEXT infContext;
        // The INF is closed before its answer is used, on both paths.
        const bool bFound = SetupFindFirstLineW(hInf, pszSection, pszKey, &infContext) != FALSE;
        SetupCloseInfFile(hInf);
        if (bFound) {
            WriteSetupLog(WSZ("OEM FILE NAME : %s"), pszName);
            return true;
        }
    }
    return false;
}

bool CopyINFFile(InstallContext& ctx) {
    const NkWString strSource = WSZ(".\\") + ctx.strInfName;
    WriteSetupLog(WSZ("INF FILE SRC PATH : %s"), strSource.c_str());
    WCHAR szDestination[kInfNameChars] = {};
    // The first attempt refuses to overwrite. If the INF is already in the store, a replace-only
    // copy is tried next; any other error is shown with the system's text.
    bool bCopied = SetupCopyOEMInfW(strSource.c_str(), nullptr, SPOST_PATH, SP_COPY_NOOVERWRITE, szDestination,
                                    kInfNameChars, nullptr, nullptr) != FALSE;
    if (!bCopied) {
        const DWORD dwError = GetLastError();
        WriteSetupLog(WSZ("SetupCopyOEMInf failed-1. (%d)"), static_cast<int>(dwError));
        if (dwError == ERROR_FILE_EXISTS || dwError == ERROR_ALREADY_EXISTS) {
            bCopied = SetupCopyOEMInfW(strSource.c_str(), nullptr, SPOST_PATH, SP_COPY_REPLACEONLY, szDestination,
                                       kInfNameChars, nullptr, nullptr) != FALSE;
            if (!bCopied) WriteSetupFailure(WSZ("SetupCopyOEMInf failed-2. (%d)"), LastError());
        } else {
            WriteSetupFailure(WSZ("SetupCopyOEMInf Error,  ERR CODE: %d\r\n"), static_cast<int>(dwError));
            WCHAR szSystemText[512] = {};
            FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, dwError,
                           MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_US), szSystemText, 512, nullptr);
            WCHAR szText[1024];
            NkFormatW(szText, 1024, WSZ("AddPrinterDriver Error,  ERR CODE: %d\r\n%s"), static_cast<int>(dwError),
                      szSystemText);
            Ask(ctx, szText, MessageIcon::Error, false);
        }
    }
    // After a successful copy, ctx.strInfName takes the name the store gave, which
    // RegisterUninstallInfo later records as "InfFile".
    if (bCopied) ctx.strInfName = szDestination;
    WriteSetupLog(WSZ("INF FILE NAME : %s"), ctx.strInfName.c_str());
    return bCopied;
}

// Copies every entry of the folder except "." and "..", without descending into subfolders and
// overwriting existing files. A subfolder entry fails in CopyFileW and is logged.
void CopyFilesToDest(const WCHAR* pszSource, const WCHAR* pszTarget) {
    const NkWString strSource = WithBackslash(pszSource), strTarget = WithBackslash(pszTarget);
    WIN32_FIND_DATAW fd;
    HANDLE hFind = FindFirstFileW((strSource + WSZ("*.*")).c_str(), &fd);
    if (hFind == INVALID_HANDLE_VALUE) return;
    do {
        if (NkWcsCmp(fd.cFileName, WSZ(".")) == 0 || NkWcsCmp(fd.cFileName, WSZ("..")) == 0) continue;
        const NkWString strFrom = strSource + fd.cFileName, strTo = strTarget + fd.cFileName;
        WriteSetupLog(WSZ("FILE SRC : %s"), strFrom.c_str());
        WriteSetupLog(WSZ("FILE DES : %s"), strTo.c_str());
        if (!CopyFileW(strFrom.c_str(), strTo.c_str(), FALSE)) WriteSetupFailure(WSZ("COPY FILE ERROR : %d"), LastError());
    } while (FindNextFileW(hFind, &fd));
    FindClose(hFind);
}

// Copies only files, skips folders, and overwrites targets. The folders are given without a
// trailing backslash, and nCount numbers the logged copies from 0.
void CopyAllFilesToTargetDirectory(const WCHAR* pszSource, const WCHAR* pszTarget) {
    const NkWString strSource(pszSource ? pszSource : WSZ("")), strTarget(pszTarget ? pszTarget : WSZ(""));
    WIN32_FIND_DATAW fd;
    HANDLE hFind = FindFirstFileW((strSource + WSZ("\\*.*")).c_str(), &fd);
    if (hFind == INVALID_HANDLE_VALUE) return;
    int nCount = 0;
    do {
        if (fd.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) continue;
        const NkWString strFrom = strSource + WSZ("\\") + fd.cFileName;
        const NkWString strTo = strTarget + WSZ("\\") + fd.cFileName;
        if (CopyFileW(strFrom.c_str(), strTo.c_str(), FALSE)) {
            WriteSetupLog(WSZ("CopyAllFilesToTargetDirectory : [%d] %s"), nCount, strTo.c_str());
            ++nCount;
        } else {
            WriteSetupFailure(WSZ("CopyFile (%s->%s) Error (%d)"), strFrom.c_str(), strTo.c_str(), LastError());
        }
    } while (FindNextFileW(hFind, &fd));
    FindClose(hFind);
}

// Whether path (an entry of the pending list, "\\??\\" first) is the folder or lies in it.
bool PathInFolder(NkWString path, const NkWString& strFolder) {
    if (path.compare(0, 4, WSZ("\\??\\")) == 0) path.erase(0, 4);
    return NkWcsNICmp(path.c_str(), strFolder.c_str(), strFolder.size()) == 0 &&
           (path.size() == strFolder.size() || path[strFolder.size()] == WSZ('\\'));
}

// An uninstaller run before this installation leaves its own file and the utilities folder to be
// deleted at the next restart; that deletion would remove what this installation puts there (the
// new uninstaller, which the registration names). The deletions waiting for the restart of the
// folder and of anything in it are cancelled; other waiting operations stay in their order.
void CancelPendingDeletions(const NkWString& strFolder) {
    const WCHAR* const pszKey = WSZ("SYSTEM\\CurrentControlSet\\Control\\Session Manager");
    const WCHAR* const pszValue = WSZ("PendingFileRenameOperations");
    HKEY hKey = nullptr;
    // Both query and set rights are needed, because the value may be rewritten.
    const LONG lOpen = RegOpenKeyExW(HKEY_LOCAL_MACHINE, pszKey, 0, KEY_QUERY_VALUE | KEY_SET_VALUE, &hKey);
    if (lOpen != ERROR_SUCCESS) {
        WriteSetupFailure(WSZ("CancelPendingDeletion : RegOpenKeyEx failed : %s, (%d)"), pszKey, static_cast<int>(lOpen));
        return;
    }
    DWORD dwType = 0, cbData = 0;
    std::vector<WCHAR> data;
    LONG lQuery = RegQueryValueExW(hKey, pszValue, nullptr, &dwType, nullptr, &cbData);
    // Only a non-empty REG_MULTI_SZ is read. One extra zeroed character keeps the data terminated
    // even when the stored value lacks its final null.
    if (lQuery == ERROR_SUCCESS && dwType == REG_MULTI_SZ && cbData >= sizeof(WCHAR)) {
        data.assign(cbData / sizeof(WCHAR) + 1, 0);
        lQuery = RegQueryValueExW(hKey, pszValue, nullptr, &dwType, reinterpret_cast<LPBYTE>(data.data()), &cbData);
        if (lQuery != ERROR_SUCCESS) data.clear();
    }
    // No value: nothing waits for the restart.
    if (lQuery != ERROR_SUCCESS && lQuery != ERROR_FILE_NOT_FOUND)
        WriteSetupFailure(WSZ("CancelPendingDeletion : RegQueryValueEx failed : %s, (%d)"), pszValue,
                          static_cast<int>(lQuery));
    // Pairs of source and target; an empty target is a deletion.
    std::vector<NkWString> strings;
    // Splits the data at each null. Consecutive nulls give empty strings, which stand for empty
    // targets. Text after the last null is dropped.
    for (size_t i = 0; i < data.size();) {
        const size_t nEnd = std::find(data.begin() + static_cast<std::ptrdiff_t>(i), data.end(), 0) - data.begin();
        if (nEnd == data.size()) break;
        strings.emplace_back(data.data() + i, nEnd - i);
        i = nEnd + 1;
    }
    std::vector<WCHAR> kept;
    bool bCancelled = false;
    for (size_t i = 0; i + 1 < strings.size() && !strings[i].empty(); i += 2) {  // an empty source ends the list
        if (strings[i + 1].empty() && PathInFolder(strings[i], strFolder)) {
            WriteSetupLog(WSZ("CancelPendingDeletion : %s"), strings[i].c_str());
            bCancelled = true;
            continue;
        }
        for (size_t k = i; k <= i + 1; ++k) {
            kept.insert(kept.end(), strings[k].begin(), strings[k].end());
            kept.push_back(0);
        }
    }
    // The value is written back only when something was cancelled. The extra null ends the list;
    // when nothing else remains (kept holds just that null), the value is deleted.
    if (bCancelled) {
        kept.push_back(0);
        const LONG lResult = kept.size() > 1 ? RegSetValueExW(hKey, pszValue, 0, REG_MULTI_SZ,
                                                              reinterpret_cast<const BYTE*>(kept.data()),
                                                              static_cast<DWORD>(kept.size() * sizeof(WCHAR)))
                                             : RegDeleteValueW(hKey, pszValue);
        if (lResult != ERROR_SUCCESS)
            WriteSetupFailure(WSZ("CancelPendingDeletion : the pending operations cannot be written (%d)"),
                              static_cast<int>(lResult));
    }
    RegCloseKey(hKey);
}

void CopyFilesOfUtilities(InstallContext&) {
    // The utilities folder is the model's name under the Windows folder.
    const NkWString strUtilities = WindowsFolder() + WSZ("\\") + LoadPackageName(IDS_MODEL_NAME);
    // Cancelled before the folder is filled, so that the next restart does not remove the new
    // files.
    CancelPendingDeletions(strUtilities);
    WriteSetupLog(WSZ("DIR PATH TO CREATE : %s"), strUtilities.c_str());
    CreateDirectoryWithSA(strUtilities.c_str(), FolderAccess::UsersAddFiles);
    const NkWString strPreview = strUtilities + WSZ("\\PreviewBin");
    WriteSetupLog(WSZ("DIR PATH TO CREATE : %s"), strPreview.c_str());
    CreateDirectoryWithSA(strPreview.c_str());
    const NkWString strCurrent = CurrentFolder();
    // Copies the files of the current folder (its subfolders are skipped) and then those of its
    // PreviewBin subfolder.
    CopyAllFilesToTargetDirectory(strCurrent.c_str(), strUtilities.c_str());
    CopyAllFilesToTargetDirectory((strCurrent + WSZ("\\PreviewBin")).c_str(), strPreview.c_str());
    WCHAR szSystem[MAX_PATH] = {};
    GetSystemDirectoryW(szSystem, MAX_PATH);
    const NkWString strFrom = strCurrent + WSZ("\\") + kConfigFile;
    const NkWString strTo = NkWString(szSystem) + WSZ("\\") + kConfigFile;
    if (!CopyFileW(strFrom.c_str(), strTo.c_str(), FALSE))
        WriteSetupFailure(WSZ("CopyFile (%s->%s) Error (%d)"), strFrom.c_str(), strTo.c_str(), LastError());
}

void RegisterUninstallInfo(InstallContext& ctx) {
    const NkWString strKey = LoadPackageName(IDS_UNINSTALL_REG);
    WriteSetupLog(WSZ("IDS_UNINSTALL_REG : %s"), strKey.c_str());
    // On WOW64, the 64-bit view of the registry is used for opening, deleting and creating the
    // key.
    const REGSAM samView = ctx.bWow64 ? KEY_WOW64_64KEY : 0;
    HKEY hKey = nullptr;
    // A registration of an earlier installation is replaced, not merged.
    const LONG lOpen = RegOpenKeyExW(HKEY_LOCAL_MACHINE, strKey.c_str(), 0,
                                     KEY_READ | KEY_CREATE_SUB_KEY | KEY_SET_VALUE | samView, &hKey);
    // A missing key is the normal case for a first installation and is not logged.
    if (lOpen != ERROR_SUCCESS && lOpen != ERROR_FILE_NOT_FOUND)
        WriteSetupFailure(WSZ("RegOpenKeyEx failed : %s, (%d)"), strKey.c_str(), static_cast<int>(lOpen));
    if (lOpen == ERROR_SUCCESS) {
        // The old key is deleted with its subkeys: through MyRegDeleteKeyEx in the 64-bit view,
        // otherwise through SHDeleteKeyW.
        if (ctx.bWow64) {
            const LONG lResult = MyRegDeleteKeyEx(HKEY_LOCAL_MACHINE, strKey.c_str(), KEY_WOW64_64KEY, 0);
            if (lResult != ERROR_SUCCESS)
                WriteSetupFailure(WSZ("MyRegDeleteKeyEx failed : %s, (%d)"), strKey.c_str(), static_cast<int>(lResult));
        } else {
            const LONG lResult = SHDeleteKeyW(HKEY_LOCAL_MACHINE, strKey.c_str());
            if (lResult != ERROR_SUCCESS)
                WriteSetupFailure(WSZ("SHDeleteKey failed : %s , (%d)"), strKey.c_str(), static_cast<int>(lResult));
        }
        RegCloseKey(hKey);
    }
    hKey = nullptr;
    // The key is then created afresh, so only the values below remain.
    const LONG lCreate =
        ctx.bWow64 ? RegCreateKeyExW(HKEY_LOCAL_MACHINE, strKey.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE,
                                     KEY_WRITE | KEY_WOW64_64KEY, nullptr, &hKey, nullptr)
                   : RegCreateKeyW(HKEY_LOCAL_MACHINE, strKey.c_str(), &hKey);
    if (lCreate != ERROR_SUCCESS) {
        WriteSetupFailure(ctx.bWow64 ? WSZ("RegCreateKeyEx failed : %s, (%d)") : WSZ("RegCreateKeyEx failed : %s , (%d)"),
                      strKey.c_str(), static_cast<int>(lCreate));
        return;
    }
    // Ends with a backslash, so that the icon and uninstaller file names append directly.
    const NkWString strFolder = WindowsFolder() + WSZ("\\") + LoadPackageName(IDS_MODEL_NAME) + WSZ("\\");
    const struct {
        const WCHAR* pszName;
        const WCHAR* pszLog;
        NkWString strValue;
    } values[] = {
        {WSZ("DisplayVersion"), WSZ("DisplayVersion : %s"), PackageVersion()},
        {WSZ("DisplayName"), WSZ("DisplayName : %s"),
         ctx.strMakerName + WSZ(" ") + LoadPackageName(IDS_MODEL_NAME) + WSZ(" Windows Driver")},
        {WSZ("DisplayIcon"), WSZ("DisplayIcon : %s"), strFolder + LoadPackageName(IDS_ICON_FILE)},
        {WSZ("Publisher"), WSZ("Publisher : %s"), LoadPackageName(IDS_PUBLISHER)},
        {WSZ("UninstallString"), WSZ("UninstallString : %s"), strFolder + LoadPackageName(IDS_UNINSTALLER_FILE)},
        {WSZ("InfFile"), WSZ("INF FILE NAME : %s"), ctx.strInfName},
    };
    for (const auto& v : values) {
        if (v.strValue.empty()) continue;  // only "InfFile" can be empty
        // A value that cannot be written is logged, and the following values are still written.
        if (!SetStringValue(hKey, v.pszName, v.strValue))
            WriteSetupFailure(WSZ("RegSetValueEx failed : %s"), v.pszName);
        WriteSetupLog(v.pszLog, v.strValue.c_str());
    }
    RegCloseKey(hKey);
}

// Whether the printer set-up tool did its work: the printer named after the driver exists (for
// USB, where the tool installs the driver only, the driver). Its exit code tells one case for
// sure: the spooler was not running, so it made nothing. Its other codes are not relied on:
// a successful tool may end with another one, so the result is looked for. When not there, the
// failure is logged with its reason.
bool SetupToolResultExists(HANDLE hProcess, const InstallContext& ctx, int nPortType, const NkWString& strPort) {
    DWORD dwExitCode = 0;
    // Exit code 6 is taken to mean the spooler was stopped, so the tool made nothing.
    if (GetExitCodeProcess(hProcess, &dwExitCode) && dwExitCode == kSetupToolSpoolerStopped) {
        WriteSetupFailure(WSZ("InstallUsingCmdPrompt : the printer set-up tool ended with exit code %u, the \"Spooler\" "
                              "service is not running"),
                          static_cast<unsigned>(dwExitCode));
        return false;
    }
    if (nPortType == PORT_TYPE_USB) {
        if (PrinterDriverInstalled(ctx.strDriverName.c_str())) return true;
        WriteSetupFailure(WSZ("InstallUsingCmdPrompt : the driver %s was not installed"), ctx.strDriverName.c_str());
        return false;
    }
    // The printer carries the driver's name (the tool's /b), so opening it with read access tells
    // whether it was created. It is closed at once.
    std::vector<WCHAR> printerName(ctx.strDriverName.begin(), ctx.strDriverName.end());
    printerName.push_back(0);
    HANDLE hPrinter = nullptr;
    PRINTER_DEFAULTSW defaults = {nullptr, nullptr, PRINTER_READ};
    if (OpenPrinterW(printerName.data(), &hPrinter, &defaults)) {
        ClosePrinter(hPrinter);
        return true;
    }
    WriteSetupFailure(WSZ("InstallUsingCmdPrompt : the printer %s on the port %s was not created (%d)"),
                      ctx.strDriverName.c_str(), strPort.c_str(), LastError());
    return false;
}

bool InstallUsingCmdPrompt(InstallContext& ctx, int nPortType, bool bShowMessages) {
    WriteSetupLog(WSZ("InstallUsingCmdPrompt START"));
    // Whether the driver was installed before decides the whole flow: the cleanup of leftovers,
    // the " /u" option, skipping the tool for USB, copying the utilities, restarting the spooler
    // and registering.
    const bool bDriverExisted = PrinterDrvExist(ctx.strDriverName.c_str(), ctx.nOSVersion);
    ShowProgressStep(WSZ("Preparing for installation...\r\n"), kStepPauseMs);
    // Leftovers are removed only for a new installation, and the USB data only on systems before
    // OS_VISTA.
    if (!bDriverExisted) {
        DeleteVidPid();
        DeletePrnDrvPnPDirectory();
        if (ctx.nOSVersion < OS_VISTA) Delete_USB_Info(ctx.bWow64);
    }
    ShowProgressStep(WSZ("Installing printer...\r\n"), kStepPauseMs);
    const NkWString strPort = PortNameOf(nPortType, ctx);
    WriteSetupLog(WSZ("InstallUsingCmdPrompt : strPort = %s"), strPort.c_str());
    // When a COM port is not in the port list, the spooler is restarted before the tool runs.
    if (nPortType >= 0 && nPortType <= PORT_TYPE_COM18 && !PrinterPortExist(strPort.c_str()))
        RestartSpooler(ctx.nOSVersion);
    // Before OS_VISTA on WOW64, the files of Driver64 are copied over those of Driver32.
    if (ctx.nOSVersion < OS_VISTA && ctx.bWow64) {
        const NkWString strCurrent = CurrentFolder();
        CopyFilesToDest((strCurrent + WSZ("\\Driver64")).c_str(), (strCurrent + WSZ("\\Driver32")).c_str());
    }
    NkWString strCommand = SetupToolCommand(nPortType, ctx, strPort);
    // " /u" is appended only when the driver was already installed.
    if (bDriverExisted) strCommand += WSZ(" /u");
    WriteSetupLog(WSZ("COMMAND LINE : %s\r\n"), strCommand.c_str());
    ShowProgressStep(WSZ("Creates a new process \r\n"), kStepPauseMs);

    bool bInstalled = true;
    // USB with an existing driver runs no tool, and bInstalled stays true.
    if (!(nPortType == PORT_TYPE_USB && bDriverExisted)) {
        if (!bDriverExisted) CopyFilesOfUtilities(ctx);
        STARTUPINFOW si = {};
        si.cb = sizeof si;
        si.dwFlags = STARTF_USESHOWWINDOW | STARTF_FORCEONFEEDBACK;
        si.wShowWindow = SW_HIDE;
        PROCESS_INFORMATION pi = {};
        // CreateProcessW may write into its command line, so a writable, null-terminated copy is
        // made.
        std::vector<WCHAR> commandLine(strCommand.begin(), strCommand.end());
        commandLine.push_back(0);
        if (!CreateProcessW(nullptr, commandLine.data(), nullptr, nullptr, FALSE, NORMAL_PRIORITY_CLASS, nullptr,
                            nullptr, &si, &pi)) {
            bInstalled = false;
            WriteSetupFailure(WSZ("CreateProcess failed. (%d)"), LastError());
            if (bShowMessages) Ask(ctx, WSZ("CreateProcess failed.\r\n"), MessageIcon::None, false);
        } else {
            ShowProgressStep(WSZ("The new process is running...\r\n"), kRunningPauseMs);
            ShowProgressStep(WSZ("Waiting until the process has finished processing ...\r\n"), 0);
            if (WaitForSingleObject(pi.hProcess, kProcessWaitMs) == WAIT_TIMEOUT) WriteSetupFailure(WSZ("WAIT_TIMEOUT"));
            // The INF section is the maker's name, with ".NTamd64" added on WOW64. When no copied
            // INF holds the driver's line there, the package's INF is copied into the store.
            const NkWString strSection = ctx.strMakerName + (ctx.bWow64 ? WSZ(".NTamd64") : WSZ(""));
            if (!INFFileExist(ctx, strSection.c_str(), ctx.strDriverName.c_str())) CopyINFFile(ctx);
            bInstalled = SetupToolResultExists(pi.hProcess, ctx, nPortType, strPort);
            CloseHandle(pi.hProcess);
            CloseHandle(pi.hThread);
        }
        // After a new installation, the spooler is restarted whether or not the tool succeeded.
        if (!bDriverExisted) RestartSpooler(ctx.nOSVersion);
    }
    if (bDriverExisted) {
        EnsureSpoolerRunning(ctx.nOSVersion);
    } else if (!bInstalled) {
        // What was installed stays registered, so that the uninstaller can remove it.
        RegisterUninstallInfo(ctx);
    } else {
        RegisterUninstallInfo(ctx);
        ShowProgressDone(WSZ("The driver has been successfully installed."));
        if (nPortType == PORT_TYPE_USB) {
            if (bShowMessages)
                Ask(ctx, WSZ("Please turn-off the printer and then turn-on again."), MessageIcon::Information, false);
            ScanForHardwareChanges();
        } else if (bShowMessages &&
                   Ask(ctx,
                       WSZ("Restarting your computer can take effect.\nPlease restart your computer.\n\n[Yes] I want to "
                           "restart my computer now.\n[No] I will restart my computer later."),
                       MessageIcon::Question, true) == MessageAnswer::Yes) {
            WriteSetupLog(WSZ("InstallUsingWin32APIs END"));
            RebootSystem();
        }
    }
    WriteSetupLog(WSZ("InstallUsingCmdPrompt END"));
    ShowProgressDone(WSZ("Completed."));
    // The spooler is started at the end of every path.
    StartCommandLine("net start spooler", SW_HIDE);
    Sleep(kFinalPauseMs);
    // The answer is true on every path, so the outcome shows only in the logged failures.
    return true;
}
