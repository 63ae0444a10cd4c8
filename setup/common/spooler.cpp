// Spooler service control and the installed-driver test (see spooler.h).
#include "common/spooler.h"

#include <algorithm>
#include <vector>

#include "common/setuplog.h"
#include "common/setupprogram.h"
#include "common/systemcheck.h"

namespace {

const WCHAR* const kSpoolerName = WSZ("Spooler");
// With these bounds, a wait hint of 3000 ms gives 1000 ms pauses and one of 200000 ms gives 10000
// ms.
constexpr DWORD kMinPendingSleepMs = 1000;
constexpr DWORD kMaxPendingSleepMs = 10000;
// One budget per call of StopSpoolerService or StopActiveDependents, counted from the start of
// that call, so all waits inside it share the same 30 s.
constexpr DWORD kStopBudgetMs = 30000;
// A service that reports no wait hint is still given this pause between its queries, so that
// the wait does not turn into a busy loop.
constexpr DWORD kMinHintSleepMs = 100;
// WinExec returns once the command has started, not when it ends, so this pause gives net time to
// act.
constexpr DWORD kNetCommandPauseMs = 2000;
constexpr UINT kWinExecFailedMax = 31;  // WinExec answers a value above 31 when it started the command
constexpr DWORD kRpcServerUnavailable = 1722;
constexpr DWORD kRpcCallFailed = 1726;

// Closes a service or manager handle at the end of the scope.
class CServiceHandle {
public:
    // Owns the handle; objects are destroyed in reverse order, so a service opened after its
    // manager is closed before the manager.
    explicit CServiceHandle(SC_HANDLE h) : m_h(h) {}
    ~CServiceHandle() {
        if (m_h) CloseServiceHandle(m_h);
    }
    CServiceHandle(const CServiceHandle&) = delete;
    CServiceHandle& operator=(const CServiceHandle&) = delete;
    SC_HANDLE Get() const { return m_h; }
    explicit operator bool() const { return m_h != nullptr; }

private:
    SC_HANDLE m_h;
};

// One tenth of the wait hint, within 1000 to 10000 ms.
DWORD PendingSleep(DWORD dwWaitHint) { return std::clamp<DWORD>(dwWaitHint / 10, kMinPendingSleepMs, kMaxPendingSleepMs); }

bool Query(SC_HANDLE hService, SERVICE_STATUS_PROCESS& ssp) {
    DWORD cbNeeded = 0;
    // One call into a fixed structure; a failure is logged as a step failure and so counts for the
    // exit code.
    if (QueryServiceStatusEx(hService, SC_STATUS_PROCESS_INFO, reinterpret_cast<LPBYTE>(&ssp), sizeof ssp,
                             &cbNeeded))
        return true;
    WriteSetupFailure(WSZ("QueryServiceStatusEx failed (%d)\r\n"), static_cast<int>(GetLastError()));
    return false;
}

// Waits while the service stays in dwPendingState, as long as its check point grows at least
// once per wait hint. ssp holds the last known status.
enum class WaitEnd { Left, Timeout, QueryFailed };
WaitEnd WaitWhilePending(SC_HANDLE hService, SERVICE_STATUS_PROCESS& ssp, DWORD dwPendingState) {
    // Returns Left at once when the service is not in dwPendingState.
    DWORD dwStart = GetTickCount();
    DWORD dwOldCheckPoint = ssp.dwCheckPoint;
    while (ssp.dwCurrentState == dwPendingState) {
        Sleep(PendingSleep(ssp.dwWaitHint));
        if (!Query(hService, ssp)) return WaitEnd::QueryFailed;
        // A service that left the pending state reports neither check point nor wait hint:
        // it is done, not late.
        if (ssp.dwCurrentState != dwPendingState) break;
        // The clock restarts each time the check point grows: with a wait hint of 5000 ms the wait
        // pauses 1000 ms per query and gives up once the check point has stood still for more than
        // 5000 ms. Unsigned subtraction keeps the elapsed time right across a GetTickCount wrap.
        if (ssp.dwCheckPoint > dwOldCheckPoint) {
            dwStart = GetTickCount();
            dwOldCheckPoint = ssp.dwCheckPoint;
        } else if (GetTickCount() - dwStart > ssp.dwWaitHint) {
            return WaitEnd::Timeout;
        }
    }
    return WaitEnd::Left;
}

void RunNetCommand(const char* pszCommand) {
    // Whether the command started is only logged; the pause follows either way.
    StartCommandLine(pszCommand, SW_HIDE);
    Sleep(kNetCommandPauseMs);
}

}  // namespace

bool StartCommandLine(const char* pszCommand, UINT uCmdShow) {
    WriteSetupLog(WSZ("RUN COMMAND : %S"), pszCommand);
    const UINT uStarted = WinExec(pszCommand, uCmdShow);
    // Answers of 31 and below are WinExec's errors.
    if (uStarted > kWinExecFailedMax) return true;
    WriteSetupFailure(WSZ("WinExec failed (%u) : %S"), uStarted, pszCommand);
    return false;
}

bool StartSpoolerService() {
    WriteSetupLog(WSZ("StartSpoolerService : START"));
    CServiceHandle manager(OpenSCManagerW(nullptr, nullptr, SC_MANAGER_ALL_ACCESS));
    if (!manager) {
        WriteSetupFailure(WSZ("OpenSCManager failed (%d)\r\n"), static_cast<int>(GetLastError()));
        return false;
    }
    CServiceHandle service(OpenServiceW(manager.Get(), kSpoolerName, SERVICE_ALL_ACCESS));
    if (!service) {
        WriteSetupFailure(WSZ("OpenService failed (%d)\r\n"), static_cast<int>(GetLastError()));
        return false;
    }
    SERVICE_STATUS_PROCESS ssp = {};
    if (!Query(service.Get(), ssp)) return false;
    // Any state other than stopped or stop-pending, such as start-pending or paused, counts as
    // running and is left as it is.
    if (ssp.dwCurrentState != SERVICE_STOPPED && ssp.dwCurrentState != SERVICE_STOP_PENDING) {
        WriteSetupLog(WSZ("Cannot start the service because it is already running\r\n"));
        return true;
    }
    // A stop still under way is waited out first, since the service manager does not start a
    // service that is still stopping.
    switch (WaitWhilePending(service.Get(), ssp, SERVICE_STOP_PENDING)) {
        case WaitEnd::QueryFailed: return false;
        case WaitEnd::Timeout: WriteSetupFailure(WSZ("Timeout waiting for service to stop\r\n")); return false;
        case WaitEnd::Left: break;
    }
    if (!StartServiceW(service.Get(), 0, nullptr)) {
        WriteSetupFailure(WSZ("StartService failed (%d)\r\n"), static_cast<int>(GetLastError()));
        return false;
    }
    WriteSetupLog(WSZ("Service start pending...\r\n"));
    // The outcome of this wait is not used; only the state last queried decides. When the first
    // query fails, ssp still says stopped and the answer is false.
    if (Query(service.Get(), ssp)) WaitWhilePending(service.Get(), ssp, SERVICE_START_PENDING);
    if (ssp.dwCurrentState == SERVICE_RUNNING) {
        WriteSetupLog(WSZ("Service started successfully.\r\n"));
        WriteSetupLog(WSZ("StartSpoolerService : END"));
        return true;
    }
    // These lines go through WriteSetupLog, so a start that did not finish does not by itself mark
    // a step failed; RestartSpooler and EnsureSpoolerRunning then fall back to "net start".
    WriteSetupLog(WSZ("Service not started. \r\n"));
    WriteSetupLog(WSZ("  Current State: %d\r\n"), static_cast<int>(ssp.dwCurrentState));
    WriteSetupLog(WSZ("  Exit Code: %d\r\n"), static_cast<int>(ssp.dwWin32ExitCode));
    WriteSetupLog(WSZ("  Check Point: %d\r\n"), static_cast<int>(ssp.dwCheckPoint));
    WriteSetupLog(WSZ("  Wait Hint: %d\r\n"), static_cast<int>(ssp.dwWaitHint));
    return false;
}

bool StopActiveDependents(SC_HANDLE hService, SC_HANDLE hSCManager) {
    const DWORD dwStart = GetTickCount();
    DWORD cbNeeded = 0, dwCount = 0;
    // A first call with no buffer succeeds only when there are no dependents.
    if (EnumDependentServicesW(hService, SERVICE_ACTIVE, nullptr, 0, &cbNeeded, &dwCount)) return true;
    if (GetLastError() != ERROR_MORE_DATA) {
        WriteSetupFailure(WSZ("StopActiveDependents : EnumDependentServices failed (%d)"), static_cast<int>(GetLastError()));
        return false;
    }
    // LPTR gives zeroed memory, which is freed on every path below.
    auto* pDependents = static_cast<ENUM_SERVICE_STATUSW*>(LocalAlloc(LPTR, cbNeeded));
    if (!pDependents) return false;
    bool bResult = EnumDependentServicesW(hService, SERVICE_ACTIVE, pDependents, cbNeeded, &cbNeeded, &dwCount);
    if (!bResult)
        WriteSetupFailure(WSZ("StopActiveDependents : EnumDependentServices failed (%d)"), static_cast<int>(GetLastError()));
    for (DWORD i = 0; bResult && i < dwCount; ++i) {
        // Each dependent is opened only with the rights needed to stop it and watch its state.
        CServiceHandle dependent(OpenServiceW(hSCManager, pDependents[i].lpServiceName, SERVICE_STOP | SERVICE_QUERY_STATUS));
        SERVICE_STATUS_PROCESS ssp = {};
        // ControlService fills the leading SERVICE_STATUS fields of ssp, which the wait below
        // starts from.
        if (!dependent || !ControlService(dependent.Get(), SERVICE_CONTROL_STOP, reinterpret_cast<LPSERVICE_STATUS>(&ssp))) {
            WriteSetupFailure(WSZ("StopActiveDependents : %s not stopped (%d)"), pDependents[i].lpServiceName,
                              static_cast<int>(GetLastError()));
            bResult = false;
            break;
        }
        while (ssp.dwCurrentState != SERVICE_STOPPED) {
            // Unlike PendingSleep, this sleeps the full wait hint, and at least 100 ms.
            Sleep(std::max(ssp.dwWaitHint, kMinHintSleepMs));
            // The 30 s budget counts from the start of the call, so the dependents share it: if
            // the first takes 25 s, the next has 5 s left. The first dependent that fails ends the
            // loop.
            if (!Query(dependent.Get(), ssp) || (ssp.dwCurrentState != SERVICE_STOPPED &&
                                                 GetTickCount() - dwStart > kStopBudgetMs)) {
                bResult = false;
                break;
            }
        }
    }
    LocalFree(pDependents);
    return bResult;
}

bool StopSpoolerService() {
    WriteSetupLog(WSZ("StopSpoolerService : START"));
    // The same 30 s covers the pending wait, the dependents and the stop below.
    const DWORD dwStart = GetTickCount();
    CServiceHandle manager(OpenSCManagerW(nullptr, nullptr, SC_MANAGER_ALL_ACCESS));
    if (!manager) {
        WriteSetupFailure(WSZ("OpenSCManager failed (%d)\r\n"), static_cast<int>(GetLastError()));
        return false;
    }
    CServiceHandle service(
        OpenServiceW(manager.Get(), kSpoolerName, SERVICE_STOP | SERVICE_QUERY_STATUS | SERVICE_ENUMERATE_DEPENDENTS));
    if (!service) {
        WriteSetupFailure(WSZ("OpenService failed (%d)\r\n"), static_cast<int>(GetLastError()));
        return false;
    }
    SERVICE_STATUS_PROCESS ssp = {};
    if (!Query(service.Get(), ssp)) return false;
    if (ssp.dwCurrentState == SERVICE_STOPPED) {
        WriteSetupLog(WSZ("Service is already stopped.\r\n"));
        return true;
    }
    // A stop already under way is waited for rather than requested again.
    while (ssp.dwCurrentState == SERVICE_STOP_PENDING) {
        WriteSetupLog(WSZ("Service stop pending...\r\n"));
        Sleep(PendingSleep(ssp.dwWaitHint));
        // When the query fails, the answer comes from the status ssp last held.
        if (!Query(service.Get(), ssp)) return ssp.dwCurrentState == SERVICE_STOPPED;
        if (ssp.dwCurrentState == SERVICE_STOPPED) {
            WriteSetupLog(WSZ("Service stopped successfully.\r\n"));
            return true;
        }
        if (GetTickCount() - dwStart > kStopBudgetMs) {
            WriteSetupLog(WSZ("Service stop timed out.\r\n"));
            return false;
        }
    }
    // Active dependents are stopped first, since the service manager will not stop a service while
    // a dependent runs; the stop request below is sent whatever they answer.
    StopActiveDependents(service.Get(), manager.Get());
    if (!ControlService(service.Get(), SERVICE_CONTROL_STOP, reinterpret_cast<LPSERVICE_STATUS>(&ssp))) {
        WriteSetupFailure(WSZ("ControlService failed (%d)\r\n"), static_cast<int>(GetLastError()));
        return ssp.dwCurrentState == SERVICE_STOPPED;
    }
    // A failed query or the spent budget ends the wait; the answer is then the state ssp last
    // held.
    while (ssp.dwCurrentState != SERVICE_STOPPED) {
        Sleep(std::max(ssp.dwWaitHint, kMinHintSleepMs));
        if (!Query(service.Get(), ssp)) break;
        if (ssp.dwCurrentState == SERVICE_STOPPED) break;
        if (GetTickCount() - dwStart > kStopBudgetMs) {
            WriteSetupLog(WSZ("Wait timed out\r\n"));
            break;
        }
    }
    if (ssp.dwCurrentState == SERVICE_STOPPED) WriteSetupLog(WSZ("Service stopped successfully\r\n"));
    WriteSetupLog(WSZ("StopSpoolerService : END"));
    return ssp.dwCurrentState == SERVICE_STOPPED;
}

void RestartSpooler(int nOSVersion) {
    WriteSetupLog(WSZ("RestartSpooler : START (nOSVersion = %d)"), nOSVersion);
    // Systems below OS_WINXP go straight to "net"; on newer ones the command is only the fallback
    // when the service call fails. The start is tried whatever the stop did.
    if (nOSVersion < OS_WINXP || !StopSpoolerService()) RunNetCommand("net stop spooler");
    if (nOSVersion < OS_WINXP || !StartSpoolerService()) RunNetCommand("net start spooler");
    WriteSetupLog(WSZ("RestartSpooler : END"));
}

void EnsureSpoolerRunning(int nOSVersion) {
    WriteSetupLog(WSZ("EnsureSpoolerRunning : START (nOSVersion = %d)"), nOSVersion);
    // Only a start is tried here; a running spooler is left as it is.
    if (nOSVersion < OS_WINXP || !StartSpoolerService()) RunNetCommand("net start spooler");
    WriteSetupLog(WSZ("EnsureSpoolerRunning : END"));
}

namespace {

// The installed drivers at level 3; false with the error when the spooler refuses.
bool EnumDriversLevel3(std::vector<BYTE>& buffer, DWORD& dwCount, DWORD& dwError) {
    DWORD cbNeeded = 0;
    dwCount = 0;
    // A first call without a buffer succeeds only when no driver is installed, which leaves an
    // empty list of zero drivers.
    if (EnumPrinterDriversW(nullptr, NativeSpoolerEnvironment(), 3, nullptr, 0, &cbNeeded, &dwCount)) {
        buffer.clear();
        return true;
    }
    dwError = GetLastError();
    // Any error other than a too-small buffer means the spooler refused; dwError tells which.
    if (dwError != ERROR_INSUFFICIENT_BUFFER) return false;
    buffer.assign(cbNeeded, 0);
    if (EnumPrinterDriversW(nullptr, NativeSpoolerEnvironment(), 3, buffer.data(), cbNeeded, &cbNeeded, &dwCount)) return true;
    dwError = GetLastError();
    return false;
}

bool DriverListed(const std::vector<BYTE>& buffer, DWORD dwCount, const WCHAR* pszName) {
    const auto* pDrivers = reinterpret_cast<const DRIVER_INFO_3W*>(buffer.data());
    // A null name matches nothing, and an entry without a name is skipped.
    for (DWORD i = 0; pszName && i < dwCount; ++i)
        if (pDrivers[i].pName && NkWcsCmp(pDrivers[i].pName, pszName) == 0) return true;
    return false;
}

bool SpoolerUnreachable(DWORD dwError) {
    // 1722 counts for both programs, 1726 only when the uninstaller runs.
    return dwError == kRpcServerUnavailable || (!IsInstallerProgram() && dwError == kRpcCallFailed);
}

}  // namespace

bool PrinterDrvExist(const WCHAR* pszName, int nOSVersion) {
    const bool bInstaller = IsInstallerProgram();
    // Only the installer shows this step, with a pause of 250 ms.
    if (bInstaller) ShowProgressStep(WSZ("Checking existing drivers...\r\n"), 250);
    WriteSetupLog(WSZ("PrinterDrvExist : START"));
    std::vector<BYTE> buffer;
    DWORD dwCount = 0, dwError = 0;
    bool bListed = EnumDriversLevel3(buffer, dwCount, dwError);
    // An unreachable spooler is started and the list is read once more; other errors are not
    // retried.
    if (!bListed && SpoolerUnreachable(dwError)) {
        WriteSetupLog(WSZ("PrinterDrvExist : EnumPrinterDrivers failed (%d), starting the spooler"),
                      static_cast<int>(dwError));
        EnsureSpoolerRunning(nOSVersion);
        bListed = EnumDriversLevel3(buffer, dwCount, dwError);
    }
    bool bExists = false;
    if (!bListed) {
        // Failing to list the drivers marks a step failed and answers that the driver does not
        // exist.
        WriteSetupFailure(WSZ("PrinterDrvExist : EnumPrinterDrivers failed (%d)"), static_cast<int>(dwError));
    } else {
        bExists = DriverListed(buffer, dwCount, pszName);
    }
    // The uninstaller logs only a driver that exists.
    if (bExists)
        WriteSetupLog(WSZ("%s PRINTER DRIVER EXISTS."), pszName);
    else if (bInstaller)
        WriteSetupLog(WSZ("%s PRINTER DRIVER DOES NOT EXIST."), pszName);
    WriteSetupLog(WSZ("PrinterDrvExist : END"));
    return bExists;
}

bool PrinterDriverInstalled(const WCHAR* pszName) {
    std::vector<BYTE> buffer;
    DWORD dwCount = 0, dwError = 0;
    // No logging, no progress step and no spooler start: any failure to list the drivers answers
    // false.
    return EnumDriversLevel3(buffer, dwCount, dwError) && DriverListed(buffer, dwCount, pszName);
}
