// calls.h - helpers shared by the setup-side areas of the layer (internal to platform/src).
#pragma once

#include <string>

#include "nk/sim.h"

namespace nk::plat {

// True, with the error to report, when the current machine's failure plan fails this call
// (nk::sim::FailurePlan::FailCall). No machine: never.
inline bool InjectedFailure(const char* pszCall, DWORD* pdwError) {
    nk::sim::Machine* pMachine = nk::sim::CurrentMachine();
    return pMachine && pMachine->failures.NextCallFails(pszCall, pdwError);
}

// As InjectedFailure, and sets the last error when the call fails.
inline bool InjectedFailureSetsLastError(const char* pszCall) {
    DWORD dwError = 0;
    if (!InjectedFailure(pszCall, &dwError)) return false;
    SetLastError(dwError);
    return true;
}

inline std::u16string Wide(LPCWSTR psz) { return psz ? std::u16string(psz, NkWcsLen(psz)) : std::u16string(); }

// Milliseconds of the machine clock.
inline int64_t MachineMs(const nk::sim::Machine& machine) {
    return static_cast<int64_t>(machine.clock.UtcFileTime() / 10000);
}

// Records the access rules of a folder created with a security descriptor (security area);
// a folder created without one, or removed, loses its record.
void RecordFolderSecurity(LPCWSTR pszPath, LPSECURITY_ATTRIBUTES pSa);
void ForgetFolderSecurity(LPCWSTR pszPath);

}  // namespace nk::plat
