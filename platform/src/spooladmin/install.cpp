// Installation calls of the simulated spooler: ports, print processors, plain printer data and
// the standard TCP/IP port monitor's transceiver (see the installation section of
// nk/winspool_admin.h).
#include <cstring>

#include "base/handles.h"
#include "nk/tcpxcv.h"
#include "nk/winspool_admin.h"
#include "spooladmin/spooladmin.h"
#include "system/calls.h"

namespace {

// The monitor name given to new ports and used in their registry key path.
const char16_t* const kTcpMonitor = u"Standard TCP/IP Port";
// The only transceiver name OpenXcv accepts, compared without regard to case. The leading comma is
// what IsXcvName looks for.
const char16_t* const kXcvTcpName = u",XcvMonitor Standard TCP/IP Port";

struct XcvHandle : nk::plat::HandleObject {
    // Taken from the open's defaults, or 0 without them. A handle opened with no defaults is
    // therefore refused AddPort.
    DWORD dwAccess = 0;
};

size_t TextBytes(const std::u16string& s) { return (s.size() + 1) * sizeof(WCHAR); }

// Moves the caller's pointer past the copy and its terminator, so consecutive calls pack strings
// back to back.
LPWSTR PutText(LPBYTE& pText, const std::u16string& s) {
    auto* p = reinterpret_cast<LPWSTR>(pText);
    std::memcpy(pText, s.c_str(), TextBytes(s));
    pText += TextBytes(s);
    return p;
}

BOOL Fail(DWORD dwError) {
    SetLastError(dwError);
    return FALSE;
}

// A zero-ended text of at most cch characters from a fixed field.
std::u16string FieldText(const WCHAR* psz, size_t cch) {
    // Stops at the first zero or at cch. A field filled to the end with no terminator yields all
    // cch characters and is not read past.
    size_t n = 0;
    while (n < cch && psz[n]) ++n;
    return std::u16string(psz, n);
}

}  // namespace

namespace nk::plat {

bool IsXcvName(LPCWSTR pPrinterName) { return pPrinterName && pPrinterName[0] == u','; }

// When reached from OpenPrinterW, the spooler has already been checked there. No spooler lock is
// taken, since only a handle is made.
BOOL OpenXcv(LPCWSTR pPrinterName, LPHANDLE phPrinter, const PRINTER_DEFAULTSW* pDefault) {
    if (NkWcsICmp(pPrinterName, kXcvTcpName) != 0) return Fail(ERROR_INVALID_PRINTER_NAME);
    auto pHandle = std::make_unique<XcvHandle>();
    pHandle->dwAccess = pDefault ? pDefault->DesiredAccess : 0;
    *phPrinter = RegisterHandle(std::move(pHandle));
    return TRUE;
}

bool CloseXcv(HANDLE hPrinter) {
    // Returns false for any other handle, which lets ClosePrinter go on to printer handles.
    if (!LookupHandleAs<XcvHandle>(hPrinter)) return false;
    CloseRegisteredHandle(hPrinter);
    return true;
}

}  // namespace nk::plat

BOOL EnumPortsW(LPWSTR pName, DWORD Level, LPBYTE pPort, DWORD cbBuf, LPDWORD pcbNeeded, LPDWORD pcReturned) {
    // No environment is passed, since the ports are not filtered by environment.
    nk::sim::Machine* pMachine = nk::plat::AnsweringSpooler("EnumPortsW", pName, nullptr);
    if (!pMachine) return FALSE;
    if (Level != 2) return Fail(ERROR_INVALID_LEVEL);
    if (!pcbNeeded || !pcReturned) return Fail(ERROR_INVALID_PARAMETER);
    *pcReturned = 0;
    std::lock_guard lock(pMachine->spooler.Mutex());
    const auto& ports = pMachine->printSystem.ports;
    size_t cb = ports.size() * sizeof(PORT_INFO_2W);
    for (const auto& p : ports) cb += TextBytes(p.name) + TextBytes(p.monitor) + TextBytes(p.description);
    *pcbNeeded = static_cast<DWORD>(cb);
    // As in the other enumerations, an empty list needs 0 bytes and succeeds with a null buffer.
    // Records come first, and PutText writes the text after them.
    if ((!pPort && cb > 0) || cbBuf < cb) return Fail(ERROR_INSUFFICIENT_BUFFER);
    LPBYTE pText = pPort + ports.size() * sizeof(PORT_INFO_2W);
    for (size_t i = 0; i < ports.size(); ++i) {
        PORT_INFO_2W info{};
        info.pPortName = PutText(pText, ports[i].name);
        info.pMonitorName = PutText(pText, ports[i].monitor);
        info.pDescription = PutText(pText, ports[i].description);
        info.fPortType = ports[i].dwType;
        std::memcpy(pPort + i * sizeof info, &info, sizeof info);
    }
    *pcReturned = static_cast<DWORD>(ports.size());
    return TRUE;
}

BOOL EnumPrintProcessorsW(LPWSTR pName, LPWSTR pEnvironment, DWORD Level, LPBYTE pPrintProcessorInfo, DWORD cbBuf,
                          LPDWORD pcbNeeded, LPDWORD pcReturned) {
    std::u16string environment;
    nk::sim::Machine* pMachine = nk::plat::AnsweringSpooler("EnumPrintProcessorsW", pName, pEnvironment, &environment);
    if (!pMachine) return FALSE;
    if (Level != 1) return Fail(ERROR_INVALID_LEVEL);
    if (!pcbNeeded || !pcReturned) return Fail(ERROR_INVALID_PARAMETER);
    *pcReturned = 0;
    std::lock_guard lock(pMachine->spooler.Mutex());
    std::vector<nk::sim::ProcessorEntry> processors;
    // "all" keeps every processor. Otherwise environments are compared after FoldName.
    for (const auto& p : pMachine->printSystem.processors)
        if (environment == u"all" || nk::sim::FoldName(p.environment) == nk::sim::FoldName(environment))
            processors.push_back(p);
    size_t cb = processors.size() * sizeof(PRINTPROCESSOR_INFO_1W);
    for (const auto& p : processors) cb += TextBytes(p.name);
    *pcbNeeded = static_cast<DWORD>(cb);
    if ((!pPrintProcessorInfo && cb > 0) || cbBuf < cb) return Fail(ERROR_INSUFFICIENT_BUFFER);
    LPBYTE pText = pPrintProcessorInfo + processors.size() * sizeof(PRINTPROCESSOR_INFO_1W);
    for (size_t i = 0; i < processors.size(); ++i) {
        PRINTPROCESSOR_INFO_1W info{PutText(pText, processors[i].name)};
        std::memcpy(pPrintProcessorInfo + i * sizeof info, &info, sizeof info);
    }
    *pcReturned = static_cast<DWORD>(processors.size());
    return TRUE;
}

DWORD GetPrinterDataW(HANDLE hPrinter, LPWSTR pValueName, LPDWORD pType, LPBYTE pData, DWORD nSize,
                      LPDWORD pcbNeeded) {
    // Plain printer data is the "PrinterDriverData" key of the extended data, so the size and
    // return rules are those of GetPrinterDataExW.
    return GetPrinterDataExW(hPrinter, u"PrinterDriverData", pValueName, pType, pData, nSize, pcbNeeded);
}

// Returns FALSE only when the call itself cannot be made: a bad handle, an unanswering spooler or
// missing arguments. Past those checks it returns TRUE and puts the request's outcome in
// *pdwStatus.
BOOL XcvDataW(HANDLE hXcv, PCWSTR pszDataName, PBYTE pInputData, DWORD cbInputData, PBYTE, DWORD,
              PDWORD pcbOutputNeeded, PDWORD pdwStatus) {
    auto* pHandle = nk::plat::LookupHandleAs<XcvHandle>(hXcv);
    if (!pHandle) return Fail(ERROR_INVALID_HANDLE);
    // The handle is looked up before the spooler is asked, so a bad handle is reported even while
    // the spooler is stopped.
    nk::sim::Machine* pMachine = nk::plat::AnsweringSpooler("XcvDataW", nullptr, nullptr);
    if (!pMachine) return FALSE;
    if (!pszDataName || !pdwStatus) return Fail(ERROR_INVALID_PARAMETER);
    if (pcbOutputNeeded) *pcbOutputNeeded = 0;
    // Only "AddPort" is handled, matched with case. Any other name is reported unsupported.
    if (NkWcsCmp(pszDataName, u"AddPort") != 0) {
        *pdwStatus = ERROR_NOT_SUPPORTED;
        return TRUE;
    }
    if (!(pHandle->dwAccess & SERVER_ACCESS_ADMINISTER)) {
        *pdwStatus = ERROR_ACCESS_DENIED;
        return TRUE;
    }
    PORT_DATA_1 data;
    // The input must be exactly one PORT_DATA_1. It is copied into a local, so the caller's buffer
    // need not be aligned.
    if (!pInputData || cbInputData != sizeof data) {
        *pdwStatus = ERROR_INVALID_PARAMETER;
        return TRUE;
    }
    std::memcpy(&data, pInputData, sizeof data);
    const std::u16string name = FieldText(data.sztPortName, MAX_PORTNAME_LEN);
    const std::u16string host = FieldText(data.sztHostAddress, MAX_NETWORKNAME_LEN);
    if (data.dwVersion != 1 || name.empty() || host.empty() ||
        (data.dwProtocol != PROTOCOL_RAWTCP_TYPE && data.dwProtocol != PROTOCOL_LPR_TYPE)) {
        *pdwStatus = ERROR_INVALID_PARAMETER;
        return TRUE;
    }
    std::lock_guard lock(pMachine->spooler.Mutex());
    // The duplicate check and the insert happen under one lock, so both see the same port list.
    if (pMachine->printSystem.FindPort(name)) {
        *pdwStatus = ERROR_ALREADY_EXISTS;
        return TRUE;
    }
    pMachine->printSystem.ports.push_back(
        nk::sim::PortEntry{name, kTcpMonitor, kTcpMonitor, 3, host, data.dwPortNumber, data.dwProtocol});
    // The port's settings are mirrored under the spooler key, one subkey per port below the TCP
    // monitor's Ports key.
    const std::u16string key = nk::plat::kSpoolerKey + u"\\Monitors\\" + kTcpMonitor + u"\\Ports\\" + name;
    pMachine->registry.SetString(key, u"HostName", host);
    const DWORD dwValues[] = {data.dwPortNumber, data.dwProtocol, data.dwSNMPEnabled};
    const char16_t* const pszNames[] = {u"PortNumber", u"Protocol", u"SNMP Enabled"};
    for (int i = 0; i < 3; ++i) {
        const DWORD dw = dwValues[i];
        // Each DWORD is stored as 4 little-endian bytes: port 9100 (0x238C) is written as 8C 23 00
        // 00.
        pMachine->registry.SetValue(key, pszNames[i], REG_DWORD,
                                    {static_cast<BYTE>(dw), static_cast<BYTE>(dw >> 8), static_cast<BYTE>(dw >> 16),
                                     static_cast<BYTE>(dw >> 24)});
    }
    *pdwStatus = ERROR_SUCCESS;
    return TRUE;
}
