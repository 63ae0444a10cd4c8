// Spooler service control on the simulated machine, in machine time: pending states, time-outs,
// dependents, the "net" fallbacks, and the installed-driver test with its retry rules.
#include "common/spooler.h"
#include "common/systemcheck.h"
#include "setup_fixture.h"

namespace {

using setuptest::SetupTest;

// Fixture for the spooler tests: after the base setup it gives the spooler a dwWaitHint of 2000
// and a dwCheckPointMs of 500, and the elapsed-time expectations below are worked out from these
// two values.
class SpoolerTest : public SetupTest {
protected:
    // The base setup runs first, so the two spooler values written after it are the ones every
    // test here starts from.
    void SetUp() override {
        SetupTest::SetUp();
        Spooler().dwWaitHint = 2000;
        Spooler().dwCheckPointMs = 500;
    }
    // The machine settles its services before the state is read, so a test compares against the
    // settled value and not one left over from the last step.
    DWORD State() {
        machine->SettleServices();
        return Spooler().dwState;
    }
    // Adds an entry with only its name set to the simulated print system's driver list.
    // PrinterDrvExist's lookups are checked against this list.
    void InstallDriver(const char16_t* pszName) {
        nk::sim::PrinterDriver driver;
        driver.name = pszName;
        machine->printSystem.drivers.push_back(driver);
    }
};

// ---- StartSpoolerService --------------------------------------------------------------------
TEST_F(SpoolerTest, StartWhenRunningDoesNotStartAgain) {
    // The spooler runs by default on the simulated machine; other tests stop it with
    // SetSpoolerService(false). So the call succeeds without sending a start, and nStarts stays 0.
    EXPECT_TRUE(StartSpoolerService());
    EXPECT_TRUE(LogHas("Cannot start the service because it is already running\r\n"));
    EXPECT_EQ(Spooler().nStarts, 0u);
}

TEST_F(SpoolerTest, StartWaitsThroughStartPending) {
    machine->SetSpoolerService(false);
    Spooler().dwStartPendingMs = 3000;
    const int64_t llStart = NowMs();
    EXPECT_TRUE(StartSpoolerService());
    // Sleeps of 1000 ms (a tenth of the 2000 ms hint, raised to 1000) until the 3000 ms are over.
    EXPECT_EQ(NowMs() - llStart, 3000);
    EXPECT_EQ(State(), static_cast<DWORD>(SERVICE_RUNNING));
    EXPECT_TRUE(machine->spooler.IsRunning());
    EXPECT_TRUE(LogHas("Service start pending...\r\n"));
    EXPECT_TRUE(LogHas("Service started successfully.\r\n"));
}

TEST_F(SpoolerTest, StartWithoutProgressGivesUpAfterTheWaitHint) {
    machine->SetSpoolerService(false);
    // 0xFFFFFFFF keeps the start pending for good. With dwCheckPointMs at 0 the check point stays
    // at 1, as logged below, so no progress is ever seen and only the wait hint ends the wait.
    Spooler().dwStartPendingMs = 0xFFFFFFFF;
    Spooler().dwCheckPointMs = 0;
    const int64_t llStart = NowMs();
    EXPECT_FALSE(StartSpoolerService());
    // 1000, 2000 (not more than the hint), 3000: more than 2000 ms without progress.
    EXPECT_EQ(NowMs() - llStart, 3000);
    EXPECT_TRUE(LogHas("Service not started. \r\n"));
    // State 2 is SERVICE_START_PENDING in the Windows service API.
    EXPECT_TRUE(LogHas("  Current State: 2\r\n"));
    EXPECT_TRUE(LogHas("  Check Point: 1\r\n"));
    EXPECT_TRUE(LogHas("  Wait Hint: 2000\r\n"));
}

TEST_F(SpoolerTest, StartWaitsForAStopInProgressFirst) {
    // The stop ends between two queries; the stopped service reports no wait hint, which must
    // not read as a time-out.
    Spooler().dwStopPendingMs = 2500;
    // The stop is requested straight through the machine, so StartSpoolerService first meets
    // STOP_PENDING. The single counted start shows it started the service only once, after the
    // 2500 ms stop ended.
    ASSERT_EQ(machine->RequestServiceStop(u"Spooler"), static_cast<DWORD>(ERROR_SUCCESS));
    EXPECT_TRUE(StartSpoolerService());
    EXPECT_EQ(State(), static_cast<DWORD>(SERVICE_RUNNING));
    EXPECT_EQ(Spooler().nStarts, 1u);
}

TEST_F(SpoolerTest, StartGivesUpOnAHungStop) {
    // With the stop never ending, the start gives up during its wait for the stop and never sends
    // a start control.
    Spooler().dwStopPendingMs = 0xFFFFFFFF;
    Spooler().dwCheckPointMs = 0;
    machine->RequestServiceStop(u"Spooler");
    EXPECT_FALSE(StartSpoolerService());
    EXPECT_TRUE(LogHas("Timeout waiting for service to stop\r\n"));
    EXPECT_EQ(Spooler().nStarts, 0u);
}

TEST_F(SpoolerTest, StartFailuresAreLogged) {
    // Each injected failure is used up by the call it fails: the next StartSpoolerService gets
    // past OpenSCManagerW and stops at the next injected failure. The logged numbers are Win32
    // codes: 5 is ERROR_ACCESS_DENIED and 1060 is ERROR_SERVICE_DOES_NOT_EXIST.
    machine->failures.FailCall("OpenSCManagerW", ERROR_ACCESS_DENIED);
    EXPECT_FALSE(StartSpoolerService());
    EXPECT_TRUE(LogHas("OpenSCManager failed (5)\r\n"));
    machine->failures.FailCall("OpenServiceW", ERROR_SERVICE_DOES_NOT_EXIST);
    EXPECT_FALSE(StartSpoolerService());
    EXPECT_TRUE(LogHas("OpenService failed (1060)\r\n"));
    machine->failures.FailCall("QueryServiceStatusEx", ERROR_ACCESS_DENIED);
    EXPECT_FALSE(StartSpoolerService());
    EXPECT_TRUE(LogHas("QueryServiceStatusEx failed (5)\r\n"));
    machine->SetSpoolerService(false);
    Spooler().bStartFails = true;
    EXPECT_FALSE(StartSpoolerService());
    // 1053 is ERROR_SERVICE_REQUEST_TIMEOUT, the code a start with bStartFails set is expected to
    // log.
    EXPECT_TRUE(LogHas("StartService failed (1053)\r\n"));
}

// ---- StopSpoolerService ---------------------------------------------------------------------
TEST_F(SpoolerTest, StopWhenStoppedSendsNoControl) {
    machine->SetSpoolerService(false);
    EXPECT_TRUE(StopSpoolerService());
    EXPECT_TRUE(LogHas("Service is already stopped.\r\n"));
    // nStops counts stop controls sent to the spooler, so 0 means the stopped state was detected
    // before any control.
    EXPECT_EQ(Spooler().nStops, 0u);
}

TEST_F(SpoolerTest, StopWaitsTheWaitHintUntilStopped) {
    Spooler().dwStopPendingMs = 3000;
    const int64_t llStart = NowMs();
    EXPECT_TRUE(StopSpoolerService());
    // Sleeps of the whole 2000 ms hint: 2000 (pending), 4000 (stopped).
    EXPECT_EQ(NowMs() - llStart, 4000);
    EXPECT_EQ(State(), static_cast<DWORD>(SERVICE_STOPPED));
    EXPECT_FALSE(machine->spooler.IsRunning());
    EXPECT_TRUE(LogHas("Service stopped successfully\r\n"));
}

TEST_F(SpoolerTest, StopStopsActiveDependentsFirst) {
    // Fax is set running so that it stands as an active dependent; it must reach SERVICE_STOPPED
    // along with the spooler.
    machine->services.Find(u"Fax")->dwState = SERVICE_RUNNING;
    machine->services.Find(u"Fax")->dwStopPendingMs = 1500;
    EXPECT_TRUE(StopSpoolerService());
    EXPECT_EQ(machine->services.Find(u"Fax")->dwState, static_cast<DWORD>(SERVICE_STOPPED));
    EXPECT_EQ(State(), static_cast<DWORD>(SERVICE_STOPPED));
}

TEST_F(SpoolerTest, DependentThatRefusesToStopKeepsTheSpoolerRunning) {
    machine->services.Find(u"Fax")->dwState = SERVICE_RUNNING;
    // 1051 is ERROR_DEPENDENT_SERVICES_RUNNING. While Fax refuses to stop, the spooler is expected
    // to keep running.
    machine->services.Find(u"Fax")->bAcceptsStop = false;
    EXPECT_FALSE(StopSpoolerService());
    EXPECT_TRUE(LogHas("ControlService failed (1051)\r\n"));
    EXPECT_EQ(State(), static_cast<DWORD>(SERVICE_RUNNING));
}

TEST_F(SpoolerTest, HungStopPendingEndsWithinTheBudget) {
    Spooler().dwStopPendingMs = 0xFFFFFFFF;
    // The stop is already pending when the call starts, so the call waits on it ("Service stop
    // pending..."). Thirty sleeps of 1000 ms reach exactly 30000, which is not yet more than the
    // budget, so the 31st sleep ends the wait.
    machine->RequestServiceStop(u"Spooler");
    const int64_t llStart = NowMs();
    EXPECT_FALSE(StopSpoolerService());
    EXPECT_TRUE(LogHas("Service stop pending...\r\n"));
    EXPECT_TRUE(LogHas("Service stop timed out.\r\n"));
    // Sleeps of 1000 ms until more than 30000 ms are spent.
    EXPECT_EQ(NowMs() - llStart, 31000);
}

TEST_F(SpoolerTest, StopThatNeverEndsTimesOut) {
    Spooler().dwStopPendingMs = 0xFFFFFFFF;
    // Here the call sends the stop itself, and this path reports "Wait timed out" rather than
    // "Service stop timed out.".
    EXPECT_FALSE(StopSpoolerService());
    EXPECT_TRUE(LogHas("Wait timed out\r\n"));
}

TEST_F(SpoolerTest, StopOfAServiceWithoutWaitHintEndsToo) {
    // A zero wait hint would make the wait a busy loop; it still ends within the budget.
    Spooler().dwStopPendingMs = 0xFFFFFFFF;
    Spooler().dwWaitHint = 0;
    const int64_t llStart = NowMs();
    EXPECT_FALSE(StopSpoolerService());
    EXPECT_TRUE(LogHas("Wait timed out\r\n"));
    // Only bounds are fixed for the end time: past the 30000 ms budget, and by no more than 100
    // ms.
    EXPECT_GT(NowMs() - llStart, 30000);
    EXPECT_LE(NowMs() - llStart, 30100);
}

// ---- RestartSpooler and EnsureSpoolerRunning ----------------------------------------------------
TEST_F(SpoolerTest, RestartThroughTheServiceManager) {
    // On OS_WIN10 the restart goes through the service manager: one stop, one start, and no
    // command line launched.
    RestartSpooler(OS_WIN10);
    EXPECT_EQ(Spooler().nStops, 1u);
    EXPECT_EQ(Spooler().nStarts, 1u);
    EXPECT_EQ(State(), static_cast<DWORD>(SERVICE_RUNNING));
    EXPECT_TRUE(LaunchedCommands().empty());
}

TEST_F(SpoolerTest, RestartBeforeXpUsesOnlyTheNetCommands) {
    const int64_t llStart = NowMs();
    // OS_WIN2000 takes only the net commands: neither service function logs its START line, and
    // the launches are expected hidden (SW_HIDE).
    RestartSpooler(OS_WIN2000);
    EXPECT_EQ(LaunchedCommands(), (std::vector<std::u16string>{u"net stop spooler", u"net start spooler"}));
    EXPECT_FALSE(LogHas("StopSpoolerService : START"));
    EXPECT_FALSE(LogHas("StartSpoolerService : START"));
    EXPECT_EQ(NowMs() - llStart, 4000);  // two pauses of 2000 ms
    EXPECT_EQ(State(), static_cast<DWORD>(SERVICE_RUNNING));
    for (const auto& launch : machine->Launches()) EXPECT_EQ(launch.nShowCmd, SW_HIDE);
}

TEST_F(SpoolerTest, RestartFallsBackToNetWhenTheManagerFails) {
    // The count 0xFFFFFFFF fails every OpenSCManagerW call, so both net commands are launched.
    // nStops of 1 shows that "net stop spooler" stopped the simulated service.
    machine->failures.FailCall("OpenSCManagerW", ERROR_ACCESS_DENIED, 0xFFFFFFFF);
    RestartSpooler(OS_WIN10);
    EXPECT_EQ(LaunchedCommands(), (std::vector<std::u16string>{u"net stop spooler", u"net start spooler"}));
    EXPECT_EQ(Spooler().nStops, 1u);
    EXPECT_EQ(State(), static_cast<DWORD>(SERVICE_RUNNING));
}

TEST_F(SpoolerTest, EnsureStartsAStoppedSpooler) {
    machine->SetSpoolerService(false);
    EnsureSpoolerRunning(OS_WIN10);
    EXPECT_EQ(State(), static_cast<DWORD>(SERVICE_RUNNING));
    EXPECT_TRUE(LaunchedCommands().empty());
    // Second round: the start fails through the manager, so only "net start spooler" is launched.
    // The single-entry list also shows the first round launched nothing.
    machine->SetSpoolerService(false);
    Spooler().bStartFails = true;
    EnsureSpoolerRunning(OS_WIN10);
    EXPECT_EQ(LaunchedCommands(), std::vector<std::u16string>{u"net start spooler"});
}

// ---- PrinterDrvExist ------------------------------------------------------------------------------
TEST_F(SpoolerTest, DriverNameMatchesExactly) {
    // A second driver is installed so the lookup must pick one name out of several. The
    // expectations make the match case-sensitive and rule out a prefix match.
    InstallDriver(u"VORTELA NRP-K70");
    InstallDriver(u"Generic / Text Only");
    EXPECT_TRUE(PrinterDrvExist(WSZ("VORTELA NRP-K70"), OS_WIN10));
    EXPECT_TRUE(LogHas("VORTELA NRP-K70 PRINTER DRIVER EXISTS."));
    EXPECT_FALSE(PrinterDrvExist(WSZ("vortela nrp-k70"), OS_WIN10));
    EXPECT_TRUE(LogHas("vortela nrp-k70 PRINTER DRIVER DOES NOT EXIST."));
    EXPECT_FALSE(PrinterDrvExist(WSZ("VORTELA NRP"), OS_WIN10));
}

TEST_F(SpoolerTest, InstallerShowsItsStepAndRetriesOnlyServerUnavailable) {
    InstallDriver(u"VORTELA NRP-K70");
    // A stopped spooler makes EnumPrinterDriversW fail with 1722 (RPC_S_SERVER_UNAVAILABLE). The
    // installer then starts the spooler and asks again.
    machine->SetSpoolerService(false);  // RPC_S_SERVER_UNAVAILABLE
    int64_t llStart = NowMs();
    EXPECT_TRUE(PrinterDrvExist(WSZ("VORTELA NRP-K70"), OS_WIN10));
    EXPECT_EQ(NowMs() - llStart, 250);  // the progress step's pause; the service starts at once
    EXPECT_TRUE(LogHas("PrinterDrvExist : EnumPrinterDrivers failed (1722), starting the spooler"));
    // 1726 is RPC_S_CALL_FAILED, which the installer does not retry: the result is false and
    // nStarts stays at the 1 from the first part.
    machine->failures.FailCall("EnumPrinterDriversW", RPC_S_CALL_FAILED);
    EXPECT_FALSE(PrinterDrvExist(WSZ("VORTELA NRP-K70"), OS_WIN10));
    EXPECT_TRUE(LogHas("PrinterDrvExist : EnumPrinterDrivers failed (1726)"));
    EXPECT_EQ(Spooler().nStarts, 1u);
}

TEST_F(SpoolerTest, UninstallerAlsoRetriesCallFailedAndShowsNoStep) {
    // As the uninstaller, 1726 is also retried, through EnsureSpoolerRunning. The logged 2016 is
    // the nOSVersion that OS_WIN10 maps to, and no time passes because no progress step is shown.
    Start(SetupProgramKind::Uninstaller);
    InstallDriver(u"VORTELA NRP-K70");
    machine->failures.FailCall("EnumPrinterDriversW", RPC_S_CALL_FAILED);
    const int64_t llStart = NowMs();
    EXPECT_TRUE(PrinterDrvExist(WSZ("VORTELA NRP-K70"), OS_WIN10));
    EXPECT_EQ(NowMs() - llStart, 0);
    EXPECT_TRUE(LogHas("EnsureSpoolerRunning : START (nOSVersion = 2016)"));
    // The uninstaller says nothing about a missing driver.
    EXPECT_FALSE(PrinterDrvExist(WSZ("OTHER"), OS_WIN10));
    EXPECT_FALSE(LogHas("OTHER PRINTER DRIVER DOES NOT EXIST."));
}

TEST_F(SpoolerTest, SecondFailureMeansNoDriver) {
    InstallDriver(u"VORTELA NRP-K70");
    // A count of 2 fails both the first call and its retry, so even an installed driver reads as
    // absent.
    machine->failures.FailCall("EnumPrinterDriversW", RPC_S_SERVER_UNAVAILABLE, 2);
    EXPECT_FALSE(PrinterDrvExist(WSZ("VORTELA NRP-K70"), OS_WIN10));
    // A failure of the second call of an enumeration (the list itself) counts the same.
    machine->failures.FailCall("EnumPrinterDriversW", ERROR_NOT_ENOUGH_MEMORY, 1, 1);
    EXPECT_FALSE(PrinterDrvExist(WSZ("VORTELA NRP-K70"), OS_WIN10));
    // 8 is ERROR_NOT_ENOUGH_MEMORY, the code injected for the second call of the enumeration.
    EXPECT_TRUE(LogHas("PrinterDrvExist : EnumPrinterDrivers failed (8)"));
}

}  // namespace
