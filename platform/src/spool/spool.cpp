// Spooler calls of the simulated platform: printer handles, printer data, the printer record,
// the print processor folder; and the shell start, which is recorded instead of run.
#include <cstring>
#include <mutex>
#include <string>

#include "base/handles.h"
#include "nk/sim.h"
#include "process/commands.h"
#include "spooladmin/spooladmin.h"
#include "system/calls.h"

namespace {

// A handle made by OpenPrinterW. It keeps the printer's name instead of a pointer, so each later
// call looks the printer up again under the spooler lock, and fails with ERROR_INVALID_HANDLE if
// the printer is gone. The print server handle keeps an empty name.
struct PrinterHandle : nk::plat::HandleObject {
    std::u16string name;
    // The access granted when the handle was opened. SetPrinterDataExW checks this value for
    // PRINTER_ACCESS_ADMINISTER.
    DWORD dwAccess = 0;
};

// A null pointer gives an empty string, so optional arguments can be converted without a separate
// check.
std::u16string Wide(LPCWSTR psz) { return psz ? std::u16string(psz, NkWcsLen(psz)) : std::u16string(); }

// The spooler of the current machine when it answers calls, else sets the RPC error.
nk::sim::Spooler* RunningSpooler(DWORD* pdwError) {
    nk::sim::Machine* pMachine = nk::sim::CurrentMachine();
    // Settling before the running check lets a service that has come up since the last call answer
    // this one.
    if (pMachine) pMachine->SettleServices();  // a pending "Spooler" service may have started
    if (!pMachine || !pMachine->spooler.IsRunning()) {
        *pdwError = RPC_S_SERVER_UNAVAILABLE;
        return nullptr;
    }
    return &pMachine->spooler;
}

}  // namespace

BOOL OpenPrinterW(LPWSTR pPrinterName, LPHANDLE phPrinter, LPPRINTER_DEFAULTSW pDefault) {
    // The output is cleared first, so the caller never keeps a stale handle when a later check
    // fails.
    if (phPrinter) *phPrinter = nullptr;
    if (!phPrinter) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    // A planned failure hits every handle (printers, the print server and the port monitor), also
    // while the spooler is stopped.
    if (nk::plat::InjectedFailureSetsLastError("OpenPrinterW")) return FALSE;
    DWORD dwError = 0;
    nk::sim::Spooler* pSpooler = RunningSpooler(&dwError);
    if (!pSpooler) {
        SetLastError(dwError);
        return FALSE;
    }
    // A null or empty name opens the server itself. It gets no access check against a printer, and
    // its name stays empty.
    if (!pPrinterName || !*pPrinterName) {
        // The local print server: forms and other server-wide objects are reached through it.
        auto pServer = std::make_unique<PrinterHandle>();
        pServer->dwAccess = pDefault ? pDefault->DesiredAccess : PRINTER_ACCESS_USE;
        *phPrinter = nk::plat::RegisterHandle(std::move(pServer));
        return TRUE;
    }
    // Names starting with a comma go to the port monitor before the spooler lock is taken, so an
    // unknown comma name fails there with ERROR_INVALID_PRINTER_NAME.
    if (nk::plat::IsXcvName(pPrinterName)) return nk::plat::OpenXcv(pPrinterName, phPrinter, pDefault);  // port monitor
    std::lock_guard lock(pSpooler->Mutex());
    nk::sim::Printer* pPrinter = pSpooler->FindPrinter(Wide(pPrinterName));
    if (!pPrinter) {
        SetLastError(ERROR_INVALID_PRINTER_NAME);
        return FALSE;
    }
    DWORD dwAccess = pDefault ? pDefault->DesiredAccess : PRINTER_ACCESS_USE;
    // Every requested bit must be granted. Asking for PRINTER_ACCESS_USE |
    // PRINTER_ACCESS_ADMINISTER on a printer that grants only PRINTER_ACCESS_USE loses a bit under
    // the mask, so the open is denied.
    if ((dwAccess & pPrinter->dwGrantedAccess) != dwAccess) {
        SetLastError(ERROR_ACCESS_DENIED);
        return FALSE;
    }
    auto pHandle = std::make_unique<PrinterHandle>();
    pHandle->name = pPrinter->name;
    pHandle->dwAccess = dwAccess;
    *phPrinter = nk::plat::RegisterHandle(std::move(pHandle));
    return TRUE;
}

BOOL ClosePrinter(HANDLE hPrinter) {
    // Port monitor handles are tried first. CloseXcv returns false for any other handle, so
    // printer and server handles go on to the lookup.
    if (nk::plat::CloseXcv(hPrinter)) return TRUE;  // a port monitor's transceiver handle
    if (!nk::plat::LookupHandleAs<PrinterHandle>(hPrinter)) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    return CloseHandle(hPrinter);
}

// Returns the error code itself instead of setting the last error. By the order of the checks, a
// stopped spooler is reported before a bad handle.
DWORD GetPrinterDataExW(HANDLE hPrinter, LPCWSTR pKeyName, LPCWSTR pValueName, LPDWORD pType, LPBYTE pData,
                        DWORD nSize, LPDWORD pcbNeeded) {
    DWORD dwError = 0;
    nk::sim::Spooler* pSpooler = RunningSpooler(&dwError);
    if (!pSpooler) return dwError;
    auto* pHandle = nk::plat::LookupHandleAs<PrinterHandle>(hPrinter);
    if (!pHandle) return ERROR_INVALID_HANDLE;
    if (!pKeyName || !pValueName || !pcbNeeded) return ERROR_INVALID_PARAMETER;
    std::lock_guard lock(pSpooler->Mutex());
    nk::sim::Printer* pPrinter = pSpooler->FindPrinter(pHandle->name);
    if (!pPrinter) return ERROR_INVALID_HANDLE;
    const nk::sim::PrinterValue* pValue = pPrinter->FindData(Wide(pKeyName), Wide(pValueName));
    if (!pValue) return ERROR_FILE_NOT_FOUND;
    *pcbNeeded = static_cast<DWORD>(pValue->data.size());
    if (pType) *pType = pValue->dwType;
    if (nSize < pValue->data.size() || (!pData && !pValue->data.empty())) return ERROR_MORE_DATA;
    if (!pValue->data.empty()) std::memcpy(pData, pValue->data.data(), pValue->data.size());
    return ERROR_SUCCESS;
}

DWORD SetPrinterDataExW(HANDLE hPrinter, LPCWSTR pKeyName, LPCWSTR pValueName, DWORD Type, LPBYTE pData,
                        DWORD cbData) {
    DWORD dwError = 0;
    nk::sim::Spooler* pSpooler = RunningSpooler(&dwError);
    if (!pSpooler) return dwError;
    auto* pHandle = nk::plat::LookupHandleAs<PrinterHandle>(hPrinter);
    if (!pHandle) return ERROR_INVALID_HANDLE;
    // A null pData is allowed only with cbData 0, which stores an empty value.
    if (!pKeyName || !pValueName || (!pData && cbData)) return ERROR_INVALID_PARAMETER;
    // This checks the access kept in the handle, not the printer's current grants.
    if (!(pHandle->dwAccess & PRINTER_ACCESS_ADMINISTER)) return ERROR_ACCESS_DENIED;
    std::lock_guard lock(pSpooler->Mutex());
    nk::sim::Printer* pPrinter = pSpooler->FindPrinter(pHandle->name);
    if (!pPrinter) return ERROR_INVALID_HANDLE;
    pPrinter->SetData(Wide(pKeyName), Wide(pValueName), Type, std::vector<BYTE>(pData, pData + cbData));
    return ERROR_SUCCESS;
}

BOOL GetPrinterW(HANDLE hPrinter, DWORD Level, LPBYTE pPrinter, DWORD cbBuf, LPDWORD pcbNeeded) {
    DWORD dwError = 0;
    nk::sim::Spooler* pSpooler = RunningSpooler(&dwError);
    if (!pSpooler) {
        SetLastError(dwError);
        return FALSE;
    }
    auto* pHandle = nk::plat::LookupHandleAs<PrinterHandle>(hPrinter);
    if (!pHandle) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    // Only level 2 is served. The level is tested first, so a wrong level with a null pcbNeeded
    // reports the level error.
    if (Level != 2 || !pcbNeeded) {
        SetLastError(Level != 2 ? 124 /* ERROR_INVALID_LEVEL */ : ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    std::lock_guard lock(pSpooler->Mutex());
    nk::sim::Printer* pInfo = pSpooler->FindPrinter(pHandle->name);
    if (!pInfo) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    const std::u16string* strings[] = {&pInfo->name, &pInfo->portName, &pInfo->driverName, &pInfo->printProcessor,
                                       &pInfo->datatype};
    // The record is followed by the five strings, each with its terminator. A printer named "P1"
    // adds (2 + 1) * 2 = 6 bytes for its name.
    size_t cb = sizeof(PRINTER_INFO_2W);
    for (auto* s : strings) cb += (s->size() + 1) * sizeof(WCHAR);
    *pcbNeeded = static_cast<DWORD>(cb);
    if (!pPrinter || cbBuf < cb) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return FALSE;
    }
    // Zeroing leaves every field not set below at zero or null.
    std::memset(pPrinter, 0, cb);
    auto* pInfo2 = reinterpret_cast<PRINTER_INFO_2W*>(pPrinter);
    // The text starts right after the record. Each pointer targets its copy inside the caller's
    // buffer, in the order of strings above.
    auto* pText = reinterpret_cast<WCHAR*>(pPrinter + sizeof(PRINTER_INFO_2W));
    LPWSTR* targets[] = {&pInfo2->pPrinterName, &pInfo2->pPortName, &pInfo2->pDriverName, &pInfo2->pPrintProcessor,
                         &pInfo2->pDatatype};
    for (size_t i = 0; i < 5; ++i) {
        *targets[i] = pText;
        std::memcpy(pText, strings[i]->c_str(), (strings[i]->size() + 1) * sizeof(WCHAR));
        pText += strings[i]->size() + 1;
    }
    pInfo2->Attributes = 0x40;  // PRINTER_ATTRIBUTE_LOCAL
    return TRUE;
}

BOOL GetPrintProcessorDirectoryW(LPWSTR, LPWSTR pEnvironment, DWORD Level, LPBYTE pPrintProcessorInfo, DWORD cbBuf,
                                 LPDWORD pcbNeeded) {
    DWORD dwError = 0;
    nk::sim::Spooler* pSpooler = RunningSpooler(&dwError);
    if (!pSpooler) {
        SetLastError(dwError);
        return FALSE;
    }
    if (Level != 1 || !pcbNeeded) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    // The folder of the environment named, or of the caller's (a 32-bit process under WOW64
    // gets "Windows NT x86").
    const nk::sim::Machine& machine = *nk::sim::CurrentMachine();
    std::u16string environment;
    // CallEnvironment accepts "all", but "all" names no single folder, so it is rejected here. The
    // dereference of CurrentMachine above relies on RunningSpooler having found a machine.
    if (!nk::plat::CallEnvironment(machine, pEnvironment, environment) || environment == u"all") {
        SetLastError(ERROR_INVALID_ENVIRONMENT);
        return FALSE;
    }
    const std::u16string folder = machine.PrintProcessorDirOf(environment);
    // The byte count includes the terminator, so a 20-character folder needs 42 bytes.
    DWORD cb = static_cast<DWORD>((folder.size() + 1) * sizeof(WCHAR));
    *pcbNeeded = cb;
    if (!pPrintProcessorInfo || cbBuf < cb) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return FALSE;
    }
    std::memcpy(pPrintProcessorInfo, folder.c_str(), cb);
    return TRUE;
}

BOOL GetPrintProcessorDirectoryA(LPSTR, LPSTR, DWORD Level, LPBYTE pPrintProcessorInfo, DWORD cbBuf,
                                 LPDWORD pcbNeeded) {
    // The wide result is fetched into a MAX_PATH buffer for the caller's own environment. The
    // server and environment given to this call are not passed on.
    WCHAR szFolder[MAX_PATH];
    DWORD cbWide = 0;
    if (!GetPrintProcessorDirectoryW(nullptr, nullptr, Level, reinterpret_cast<LPBYTE>(szFolder), sizeof szFolder,
                                     &cbWide)) {
        // On failure the reported size is the wide byte count, and the last error stays as the
        // wide call set it.
        if (pcbNeeded) *pcbNeeded = cbWide;
        return FALSE;
    }
    // With a null output buffer this returns the ANSI byte count including the terminator. That
    // count is both the needed size and the limit for the second conversion.
    int cb = WideCharToMultiByte(CP_ACP, 0, szFolder, -1, nullptr, 0, nullptr, nullptr);
    if (pcbNeeded) *pcbNeeded = static_cast<DWORD>(cb);
    if (!pPrintProcessorInfo || cbBuf < static_cast<DWORD>(cb)) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return FALSE;
    }
    WideCharToMultiByte(CP_ACP, 0, szFolder, -1, reinterpret_cast<LPSTR>(pPrintProcessorInfo), cb, nullptr, nullptr);
    return TRUE;
}

// Nothing is started. The request is recorded on the machine, and the result is the machine's
// configured shellExecuteResult.
HINSTANCE ShellExecuteW(HWND, LPCWSTR lpOperation, LPCWSTR lpFile, LPCWSTR lpParameters, LPCWSTR lpDirectory,
                        INT nShowCmd) {
    nk::sim::Machine* pMachine = nk::sim::CurrentMachine();
    if (!pMachine) {
        SetLastError(ERROR_FILE_NOT_FOUND);
        // With no machine, the result is the error code cast to a handle. ShellExecute callers
        // read values of 32 or less as failure.
        return reinterpret_cast<HINSTANCE>(static_cast<INT_PTR>(ERROR_FILE_NOT_FOUND));
    }
    nk::sim::Launch launch;
    launch.kind = "ShellExecute";
    launch.operation = Wide(lpOperation);
    launch.file = Wide(lpFile);
    launch.parameters = Wide(lpParameters);
    launch.directory = Wide(lpDirectory);
    launch.nShowCmd = nShowCmd;
    DWORD dwError = 0;
    if (nk::plat::InjectedFailure("ShellExecuteW", &dwError) || nk::plat::IsMissingHandOff(*pMachine, launch)) {
        // A planned error is kept only if it is within 1..32: a planned 5 is returned as is, while
        // 0 or 1722 becomes ERROR_FILE_NOT_FOUND.
        dwError = dwError && dwError <= 32 ? dwError : ERROR_FILE_NOT_FOUND;
        SetLastError(dwError);
        return reinterpret_cast<HINSTANCE>(static_cast<INT_PTR>(dwError));
    }
    pMachine->RecordLaunch(std::move(launch));
    INT_PTR result = pMachine->shellExecuteResult.load();
    // A failure result is also placed in the last error, so callers that test either one agree.
    if (result <= 32) SetLastError(static_cast<DWORD>(result));
    return reinterpret_cast<HINSTANCE>(result);
}
