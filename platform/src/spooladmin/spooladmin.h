// spooladmin.h - shared start of the spooler administration calls (internal to platform/src).
#pragma once

#include "nk/sim.h"

namespace nk::plat {

// The current machine when its spooler answers the call: the services settled, the spooler
// running, a local server name, the failure plan not failing pszCall, a known environment.
// Otherwise NULL with the last error set (RPC_S_SERVER_UNAVAILABLE, the injected error, or
// ERROR_INVALID_ENVIRONMENT). *pCallEnvironment gets the environment the call acts on: the one
// named ("Windows x64", "Windows NT x86" or "all"), or for none the caller's
// (Machine::CallerEnvironment).
nk::sim::Machine* AnsweringSpooler(const char* pszCall, LPCWSTR pName, LPCWSTR pEnvironment,
                                   std::u16string* pCallEnvironment = nullptr);
// The environment a call names (canonical spelling, "all" for "all"), or the caller's for none;
// false for one the machine's spooler does not serve.
bool CallEnvironment(const nk::sim::Machine& machine, LPCWSTR pEnvironment, std::u16string& environment);

// The port monitor's transceiver handles, opened and closed through OpenPrinterW/ClosePrinter.
bool IsXcvName(LPCWSTR pPrinterName);
BOOL OpenXcv(LPCWSTR pPrinterName, LPHANDLE phPrinter, const PRINTER_DEFAULTSW* pDefault);
bool CloseXcv(HANDLE hPrinter);

// The spooler's configuration keys (physical registry path) and the environment it serves.
inline const std::u16string kSpoolerKey = u"HKEY_LOCAL_MACHINE\\SYSTEM\\CurrentControlSet\\Control\\Print";

}  // namespace nk::plat
