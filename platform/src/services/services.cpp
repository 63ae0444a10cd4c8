// Service control manager of the simulated platform (see nk/winsvc.h).
#include <cstring>

#include "base/handles.h"
#include "nk/winsvc.h"
#include "system/calls.h"

namespace {

using nk::plat::Wide;

// Implements the service-control calls over the current simulated machine. OpenSCManagerW hands
// out a ManagerHandle, OpenServiceW turns one into a ServiceHandle that keeps the service's name,
// and CloseServiceHandle releases either kind from the platform handle table. Every service call
// then goes through BeginServiceCall, which checks the machine, the handle and an injected failure
// for the call's name, settles services and looks the name up again. Status structures are never
// stored: FillStatus builds them on each query from the service's state and the machine clock.
struct ManagerHandle : nk::plat::HandleObject {
    DWORD dwAccess = 0;
};

// Keeps the name rather than a pointer, so each call looks the service up afresh and one removed
// since OpenServiceW gives ERROR_SERVICE_DOES_NOT_EXIST.
struct ServiceHandle : nk::plat::HandleObject {
    std::u16string name;
    DWORD dwAccess = 0;
};

SC_HANDLE ToSc(HANDLE h) { return reinterpret_cast<SC_HANDLE>(h); }
HANDLE FromSc(SC_HANDLE h) { return reinterpret_cast<HANDLE>(h); }

// The machine, the failure plan and the service behind the handle; sets the last error.
nk::sim::Service* BeginServiceCall(const char* pszCall, SC_HANDLE hService, nk::sim::Machine*& pMachine) {
    // Checks run in a fixed order: no machine gives ERROR_NOT_SUPPORTED, and a handle that is not
    // a ServiceHandle (a manager handle too) gives ERROR_INVALID_HANDLE. Only then is the injected
    // failure for pszCall consulted. pMachine is set from the first step on, so callers may use it
    // whenever a service comes back.
    pMachine = nk::sim::CurrentMachine();
    if (!pMachine) {
        SetLastError(ERROR_NOT_SUPPORTED);
        return nullptr;
    }
    auto* pHandle = nk::plat::LookupHandleAs<ServiceHandle>(FromSc(hService));
    if (!pHandle) {
        SetLastError(ERROR_INVALID_HANDLE);
        return nullptr;
    }
    if (nk::plat::InjectedFailureSetsLastError(pszCall)) return nullptr;
    // Runs before the lookup, so every caller reads service state after SettleServices.
    pMachine->SettleServices();
    nk::sim::Service* pService = pMachine->services.Find(pHandle->name);
    if (!pService) SetLastError(ERROR_SERVICE_DOES_NOT_EXIST);
    return pService;
}

void FillStatus(const nk::sim::Machine& machine, const nk::sim::Service& s, SERVICE_STATUS& status) {
    std::memset(&status, 0, sizeof status);
    status.dwServiceType = SERVICE_WIN32_SHARE_PROCESS;
    status.dwCurrentState = s.dwState;
    // Stop is offered only while running and only if the service accepts it; pending and stopped
    // services accept no control.
    status.dwControlsAccepted = (s.dwState == SERVICE_RUNNING && s.bAcceptsStop) ? SERVICE_ACCEPT_STOP : 0;
    status.dwWin32ExitCode = s.dwExitCode;
    const bool bPending = s.dwState == SERVICE_START_PENDING || s.dwState == SERVICE_STOP_PENDING;
    if (bPending) {
        int64_t elapsed = nk::plat::MachineMs(machine) - s.llPendingSinceMs;
        // Counts the dwCheckPointMs steps since the pending state began, starting at 1. Pending
        // for 1000 ms with 300 ms steps gives 1 + 1000/300 = 4; a zero step keeps it at 1. Other
        // states leave checkpoint and hint at 0 from the memset.
        status.dwCheckPoint = s.dwCheckPointMs ? static_cast<DWORD>(1 + elapsed / s.dwCheckPointMs) : 1;
        status.dwWaitHint = s.dwWaitHint;
    }
}

}  // namespace

SC_HANDLE OpenSCManagerW(LPCWSTR lpMachineName, LPCWSTR, DWORD dwDesiredAccess) {
    if (!nk::sim::CurrentMachine()) {
        SetLastError(ERROR_NOT_SUPPORTED);
        return nullptr;
    }
    if (nk::plat::InjectedFailureSetsLastError("OpenSCManagerW")) return nullptr;
    // Only the local machine, a null or empty name, can be opened; the database name and access
    // mask are not checked here.
    if (lpMachineName && *lpMachineName) {
        SetLastError(RPC_S_SERVER_UNAVAILABLE);
        return nullptr;
    }
    auto pHandle = std::make_unique<ManagerHandle>();
    pHandle->dwAccess = dwDesiredAccess;
    return ToSc(nk::plat::RegisterHandle(std::move(pHandle)));
}

SC_HANDLE OpenServiceW(SC_HANDLE hSCManager, LPCWSTR lpServiceName, DWORD dwDesiredAccess) {
    nk::sim::Machine* pMachine = nk::sim::CurrentMachine();
    // A wrong manager handle and a missing machine both report ERROR_INVALID_HANDLE.
    if (!nk::plat::LookupHandleAs<ManagerHandle>(FromSc(hSCManager)) || !pMachine) {
        SetLastError(ERROR_INVALID_HANDLE);
        return nullptr;
    }
    if (!lpServiceName) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    if (nk::plat::InjectedFailureSetsLastError("OpenServiceW")) return nullptr;
    nk::sim::Service* pService = pMachine->services.Find(Wide(lpServiceName));
    if (!pService) {
        SetLastError(ERROR_SERVICE_DOES_NOT_EXIST);
        return nullptr;
    }
    auto pHandle = std::make_unique<ServiceHandle>();
    // Stores the service's own name, not the caller's spelling.
    pHandle->name = pService->name;
    pHandle->dwAccess = dwDesiredAccess;
    return ToSc(nk::plat::RegisterHandle(std::move(pHandle)));
}

BOOL CloseServiceHandle(SC_HANDLE hSCObject) {
    HANDLE h = FromSc(hSCObject);
    // Either handle kind is accepted; anything else fails and nothing is closed.
    if (!nk::plat::LookupHandleAs<ManagerHandle>(h) && !nk::plat::LookupHandleAs<ServiceHandle>(h)) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    nk::plat::CloseRegisteredHandle(h);
    return TRUE;
}

BOOL QueryServiceStatusEx(SC_HANDLE hService, SC_STATUS_TYPE InfoLevel, LPBYTE lpBuffer, DWORD cbBufSize,
                          LPDWORD pcbBytesNeeded) {
    nk::sim::Machine* pMachine = nullptr;
    nk::sim::Service* pService = BeginServiceCall("QueryServiceStatusEx", hService, pMachine);
    if (!pService) return FALSE;
    // A wrong level is reported before a null size pointer.
    if (InfoLevel != SC_STATUS_PROCESS_INFO || !pcbBytesNeeded) {
        SetLastError(InfoLevel != SC_STATUS_PROCESS_INFO ? ERROR_INVALID_LEVEL : ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    *pcbBytesNeeded = sizeof(SERVICE_STATUS_PROCESS);
    // The size is written before this check, so a caller probing with a null buffer learns how
    // much to allocate.
    if (!lpBuffer || cbBufSize < sizeof(SERVICE_STATUS_PROCESS)) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return FALSE;
    }
    SERVICE_STATUS status;
    FillStatus(*pMachine, *pService, status);
    SERVICE_STATUS_PROCESS process{};
    // SERVICE_STATUS_PROCESS starts with the fields of SERVICE_STATUS, so copying that prefix
    // fills them; the rest stay zero from the initializer.
    std::memcpy(&process, &status, sizeof status);
    // A non-stopped service reports an id derived from its name length, e.g. "Spooler" gives 1007;
    // a stopped one reports 0.
    process.dwProcessId = pService->dwState == SERVICE_STOPPED ? 0 : 1000 + static_cast<DWORD>(pService->name.size());
    std::memcpy(lpBuffer, &process, sizeof process);
    return TRUE;
}

BOOL QueryServiceStatus(SC_HANDLE hService, LPSERVICE_STATUS lpServiceStatus) {
    nk::sim::Machine* pMachine = nullptr;
    nk::sim::Service* pService = BeginServiceCall("QueryServiceStatus", hService, pMachine);
    if (!pService) return FALSE;
    if (!lpServiceStatus) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    FillStatus(*pMachine, *pService, *lpServiceStatus);
    return TRUE;
}

BOOL StartServiceW(SC_HANDLE hService, DWORD, LPCWSTR*) {
    nk::sim::Machine* pMachine = nullptr;
    nk::sim::Service* pService = BeginServiceCall("StartServiceW", hService, pMachine);
    if (!pService) return FALSE;
    // Start arguments are ignored; the machine's result code becomes the last error.
    DWORD dwError = pMachine->RequestServiceStart(pService->name);
    if (dwError != ERROR_SUCCESS) {
        SetLastError(dwError);
        return FALSE;
    }
    return TRUE;
}

BOOL ControlService(SC_HANDLE hService, DWORD dwControl, LPSERVICE_STATUS lpServiceStatus) {
    nk::sim::Machine* pMachine = nullptr;
    nk::sim::Service* pService = BeginServiceCall("ControlService", hService, pMachine);
    if (!pService) return FALSE;
    DWORD dwError = ERROR_SUCCESS;
    // Only stop and interrogate are handled; interrogate fails just for a stopped service, and any
    // other code fails with ERROR_INVALID_SERVICE_CONTROL.
    if (dwControl == SERVICE_CONTROL_STOP)
        dwError = pMachine->RequestServiceStop(pService->name);
    else if (dwControl == SERVICE_CONTROL_INTERROGATE)
        dwError = pService->dwState == SERVICE_STOPPED ? ERROR_SERVICE_NOT_ACTIVE : ERROR_SUCCESS;
    else
        dwError = ERROR_INVALID_SERVICE_CONTROL;
    // The status is filled whatever the outcome, including a failed control.
    if (lpServiceStatus) FillStatus(*pMachine, *pService, *lpServiceStatus);
    if (dwError != ERROR_SUCCESS) {
        SetLastError(dwError);
        return FALSE;
    }
    return TRUE;
}

BOOL EnumDependentServicesW(SC_HANDLE hService, DWORD dwServiceState, LPENUM_SERVICE_STATUSW lpServices,
                            DWORD cbBufSize, LPDWORD pcbBytesNeeded, LPDWORD lpServicesReturned) {
    nk::sim::Machine* pMachine = nullptr;
    nk::sim::Service* pService = BeginServiceCall("EnumDependentServicesW", hService, pMachine);
    if (!pService) return FALSE;
    if (!pcbBytesNeeded || !lpServicesReturned) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    *lpServicesReturned = 0;
    // Held across collection and filling, so the names and statuses written come from one
    // consistent view of the list.
    std::lock_guard lock(pMachine->services.Mutex());
    std::vector<nk::sim::Service*> dependents;
    for (auto& p : pMachine->services.All()) {
        bool bActive = p->dwState != SERVICE_STOPPED;
        // SERVICE_ACTIVE selects any state but stopped, SERVICE_INACTIVE selects stopped; both
        // bits select all.
        if (!((bActive && (dwServiceState & SERVICE_ACTIVE)) || (!bActive && (dwServiceState & SERVICE_INACTIVE))))
            continue;
        // Only direct dependents are listed, compared with FoldName on both sides; break keeps
        // each one from being added twice.
        for (const auto& dep : p->dependsOn)
            if (nk::sim::FoldName(dep) == nk::sim::FoldName(pService->name)) {
                dependents.push_back(p.get());
                break;
            }
    }
    // Example: one dependent named "Ab" shown as "Ab svc" needs sizeof(ENUM_SERVICE_STATUSW) +
    // (2+1+6+1)*2 = that size plus 20 bytes.
    size_t cb = dependents.size() * sizeof(ENUM_SERVICE_STATUSW);
    for (auto* p : dependents) cb += (p->name.size() + 1 + p->displayName.size() + 1) * sizeof(WCHAR);
    *pcbBytesNeeded = static_cast<DWORD>(cb);
    if (!lpServices || cbBufSize < cb) {
        SetLastError(ERROR_MORE_DATA);
        return FALSE;
    }
    // Strings are packed after the struct array inside the caller's buffer, and the struct fields
    // point into it.
    auto* pText = reinterpret_cast<WCHAR*>(reinterpret_cast<BYTE*>(lpServices) +
                                           dependents.size() * sizeof(ENUM_SERVICE_STATUSW));
    for (size_t i = 0; i < dependents.size(); ++i) {
        const nk::sim::Service& s = *dependents[i];
        for (auto [pTarget, pSource] : {std::pair{&lpServices[i].lpServiceName, &s.name},
                                        std::pair{&lpServices[i].lpDisplayName, &s.displayName}}) {
            *pTarget = pText;
            std::memcpy(pText, pSource->c_str(), (pSource->size() + 1) * sizeof(WCHAR));
            pText += pSource->size() + 1;
        }
        FillStatus(*pMachine, s, lpServices[i].ServiceStatus);
    }
    *lpServicesReturned = static_cast<DWORD>(dependents.size());
    return TRUE;
}
