// Conformance of the simulated service control manager: states that move with the machine
// clock, wait hints and check points, dependents, the spooler switched with its service, and
// injected failures.
#include <gtest/gtest.h>

#include "nk/sim.h"

namespace {

// Put into the last error before calls, so the checks see which error the call itself wrote.
constexpr DWORD kMarker = 0xDEADBEEF;

class ServicesTest : public ::testing::Test {
protected:
    nk::sim::ScopedMachine machine;
    SC_HANDLE hManager = nullptr;
    SC_HANDLE hSpooler = nullptr;
    // Points at the machine's own record of the spooler, used to set its pending times and read
    // its stop count, while the handles go through the simulated API.
    nk::sim::Service* pSpooler = nullptr;
    void SetUp() override {
        // Freezes the machine clock, so pending states move only when a test calls Sleep.
        machine->clock.Freeze(true);
        pSpooler = machine->services.Find(u"Spooler");
        hManager = OpenSCManagerW(nullptr, nullptr, SC_MANAGER_ALL_ACCESS);
        ASSERT_NE(hManager, nullptr);
        // Opened as "spooler" though found as "Spooler" above, so service names are matched
        // without regard to case.
        hSpooler = OpenServiceW(hManager, u"spooler", SERVICE_ALL_ACCESS);
        ASSERT_NE(hSpooler, nullptr);
    }
    void TearDown() override {
        CloseServiceHandle(hSpooler);
        CloseServiceHandle(hManager);
    }
    // Reads the spooler's status and checks that the call reports exactly the size of the record.
    SERVICE_STATUS_PROCESS Query() {
        SERVICE_STATUS_PROCESS ssp{};
        DWORD cb = 0;
        EXPECT_TRUE(QueryServiceStatusEx(hSpooler, SC_STATUS_PROCESS_INFO, reinterpret_cast<BYTE*>(&ssp), sizeof ssp,
                                         &cb));
        EXPECT_EQ(cb, sizeof ssp);
        return ssp;
    }
    // A spooler call: answers when the spooler runs.
    DWORD SpoolerCallError() {
        DWORD cbNeeded = 0, cReturned = 0;
        SetLastError(kMarker);
        // With no buffer, a running spooler with drivers fails with ERROR_INSUFFICIENT_BUFFER and
        // one without drivers succeeds; both mean it answered, so both map to ERROR_SUCCESS, and
        // any other error is returned as is.
        if (EnumPrinterDriversW(nullptr, nullptr, 3, nullptr, 0, &cbNeeded, &cReturned)) return ERROR_SUCCESS;
        return GetLastError() == ERROR_INSUFFICIENT_BUFFER ? ERROR_SUCCESS : GetLastError();
    }
};

TEST_F(ServicesTest, RunningSpoolerReportsNoPendingValues) {
    SERVICE_STATUS_PROCESS ssp = Query();
    EXPECT_EQ(ssp.dwCurrentState, static_cast<DWORD>(SERVICE_RUNNING));
    EXPECT_EQ(ssp.dwCheckPoint, 0u);
    EXPECT_EQ(ssp.dwWaitHint, 0u);
    // Only a stop is accepted, and the running service has a process id.
    EXPECT_EQ(ssp.dwControlsAccepted, static_cast<DWORD>(SERVICE_ACCEPT_STOP));
    EXPECT_NE(ssp.dwProcessId, 0u);
}

TEST_F(ServicesTest, StopPendsForItsTimeWithGrowingCheckPointAndSpoolerDown) {
    // The stop takes 3000 ms, the status advertises a 5000 ms wait hint, and the check point grows
    // by one every 500 ms.
    pSpooler->dwStopPendingMs = 3000;
    pSpooler->dwWaitHint = 5000;
    pSpooler->dwCheckPointMs = 500;
    SERVICE_STATUS status{};
    SetLastError(kMarker);
    ASSERT_TRUE(ControlService(hSpooler, SERVICE_CONTROL_STOP, &status));
    EXPECT_EQ(status.dwCurrentState, static_cast<DWORD>(SERVICE_STOP_PENDING));
    EXPECT_EQ(status.dwWaitHint, 5000u);
    // The check point starts at 1 as soon as the stop begins.
    EXPECT_EQ(status.dwCheckPoint, 1u);
    // The spooler stops answering as soon as the stop is pending, not only once it is stopped.
    EXPECT_EQ(SpoolerCallError(), static_cast<DWORD>(RPC_S_SERVER_UNAVAILABLE));
    Sleep(1000);  // advances the machine clock: 1 + 1000 / 500
    EXPECT_EQ(Query().dwCheckPoint, 3u);
    // 1000 + 2000 ms reaches the 3000 ms stop time, so the next query sees the service stopped.
    Sleep(2000);
    SERVICE_STATUS_PROCESS ssp = Query();
    EXPECT_EQ(ssp.dwCurrentState, static_cast<DWORD>(SERVICE_STOPPED));
    // A stopped service reports neither a check point nor a process.
    EXPECT_EQ(ssp.dwCheckPoint, 0u);
    EXPECT_EQ(ssp.dwProcessId, 0u);
    // The finished stop is counted once.
    EXPECT_EQ(pSpooler->nStops, 1u);

    // Stopping it again: not active.
    SetLastError(kMarker);
    EXPECT_FALSE(ControlService(hSpooler, SERVICE_CONTROL_STOP, &status));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SERVICE_NOT_ACTIVE));
}

TEST_F(ServicesTest, StartPendsThenTheSpoolerAnswers) {
    // Stops the spooler first so that there is something to start.
    machine->SetSpoolerService(false);
    pSpooler->dwStartPendingMs = 1500;
    ASSERT_TRUE(StartServiceW(hSpooler, 0, nullptr));
    // The start stays pending for 1500 ms, and the spooler does not answer in the meantime.
    EXPECT_EQ(Query().dwCurrentState, static_cast<DWORD>(SERVICE_START_PENDING));
    EXPECT_EQ(SpoolerCallError(), static_cast<DWORD>(RPC_S_SERVER_UNAVAILABLE));
    Sleep(1500);
    // Any spooler call settles the service first.
    EXPECT_EQ(SpoolerCallError(), static_cast<DWORD>(ERROR_SUCCESS));
    EXPECT_EQ(Query().dwCurrentState, static_cast<DWORD>(SERVICE_RUNNING));
    SetLastError(kMarker);
    // A second start of the running service is refused.
    EXPECT_FALSE(StartServiceW(hSpooler, 0, nullptr));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SERVICE_ALREADY_RUNNING));
}

TEST_F(ServicesTest, HungServiceNeverLeavesPendingAndItsCheckPointStays) {
    // The largest DWORD as the stop time; the 600000 ms slept below stays far short of it.
    pSpooler->dwStopPendingMs = 0xFFFFFFFF;
    // With a zero interval the check point never grows beyond its first value of 1.
    pSpooler->dwCheckPointMs = 0;
    ASSERT_TRUE(ControlService(hSpooler, SERVICE_CONTROL_STOP, nullptr));
    Sleep(600000);
    SERVICE_STATUS_PROCESS ssp = Query();
    EXPECT_EQ(ssp.dwCurrentState, static_cast<DWORD>(SERVICE_STOP_PENDING));
    EXPECT_EQ(ssp.dwCheckPoint, 1u);
}

TEST_F(ServicesTest, ActiveDependentsBlockTheStopAndAreListed) {
    // Fax depends on the spooler, so marking it running makes it an active dependent.
    machine->services.Find(u"Fax")->dwState = SERVICE_RUNNING;
    SetLastError(kMarker);
    EXPECT_FALSE(ControlService(hSpooler, SERVICE_CONTROL_STOP, nullptr));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_DEPENDENT_SERVICES_RUNNING));

    DWORD cbNeeded = 0, nReturned = 0;
    // A size query with no buffer fails with ERROR_MORE_DATA and reports the bytes needed.
    EXPECT_FALSE(EnumDependentServicesW(hSpooler, SERVICE_ACTIVE, nullptr, 0, &cbNeeded, &nReturned));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_MORE_DATA));
    // One record and the strings "Fax" and "Fax" with their zeros.
    EXPECT_EQ(cbNeeded, sizeof(ENUM_SERVICE_STATUSW) + 2 * 4 * sizeof(WCHAR));
    std::vector<BYTE> buffer(cbNeeded);
    // Records come first in the buffer and their names after them, as the size above counts.
    auto* pList = reinterpret_cast<ENUM_SERVICE_STATUSW*>(buffer.data());
    ASSERT_TRUE(EnumDependentServicesW(hSpooler, SERVICE_ACTIVE, pList, cbNeeded, &cbNeeded, &nReturned));
    ASSERT_EQ(nReturned, 1u);
    EXPECT_EQ(std::u16string(pList[0].lpServiceName), u"Fax");
    EXPECT_EQ(pList[0].ServiceStatus.dwCurrentState, static_cast<DWORD>(SERVICE_RUNNING));
    // Inactive ones are listed only when asked for.
    machine->services.Find(u"Fax")->dwState = SERVICE_STOPPED;
    // The same buffer and size are reused; only the state filter leaves the stopped Fax out.
    ASSERT_TRUE(EnumDependentServicesW(hSpooler, SERVICE_ACTIVE, pList, cbNeeded, &cbNeeded, &nReturned));
    EXPECT_EQ(nReturned, 0u);
    // With no active dependent left, the stop now goes through.
    EXPECT_TRUE(ControlService(hSpooler, SERVICE_CONTROL_STOP, nullptr));
}

TEST_F(ServicesTest, UnknownServiceAndBadHandles) {
    SetLastError(kMarker);
    EXPECT_EQ(OpenServiceW(hManager, u"NoSuchService", SERVICE_ALL_ACCESS), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SERVICE_DOES_NOT_EXIST));
    SetLastError(kMarker);
    // A service handle is passed where a manager handle is expected.
    EXPECT_EQ(OpenServiceW(reinterpret_cast<SC_HANDLE>(hSpooler), u"Spooler", SERVICE_ALL_ACCESS), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
    SERVICE_STATUS_PROCESS ssp;
    DWORD cb = 0;
    SetLastError(kMarker);
    // 8 bytes are too few; cb still reports the full size the record needs.
    EXPECT_FALSE(QueryServiceStatusEx(hSpooler, SC_STATUS_PROCESS_INFO, reinterpret_cast<BYTE*>(&ssp), 8, &cb));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
    EXPECT_EQ(cb, sizeof ssp);
    // A remote machine name is answered like an unreachable server.
    EXPECT_EQ(OpenSCManagerW(u"\\\\OTHER", nullptr, SC_MANAGER_ALL_ACCESS), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(RPC_S_SERVER_UNAVAILABLE));
}

TEST_F(ServicesTest, InjectedFailures) {
    // Each planned failure makes the next call of that name fail with the given error.
    machine->failures.FailCall("OpenSCManagerW", ERROR_ACCESS_DENIED);
    SetLastError(kMarker);
    EXPECT_EQ(OpenSCManagerW(nullptr, nullptr, SC_MANAGER_ALL_ACCESS), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
    machine->failures.FailCall("ControlService", ERROR_INVALID_SERVICE_CONTROL);
    EXPECT_FALSE(ControlService(hSpooler, SERVICE_CONTROL_STOP, nullptr));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_SERVICE_CONTROL));
    // The refused control leaves the service running.
    EXPECT_EQ(Query().dwCurrentState, static_cast<DWORD>(SERVICE_RUNNING));
}

}  // namespace
