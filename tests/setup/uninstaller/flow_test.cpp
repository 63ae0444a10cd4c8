// The uninstaller's flow: the silent switch, the list and its choices, the partial and the
// full removal, the question and the restart, the special starts, the single instance and the
// cooperative stop of the removal thread.
#include <condition_variable>
#include <future>
#include <thread>

#include "consoleview.h"
#include "package_fixture.h"

namespace {

using namespace uninstalltest;

// Step text shown at the end of both a full and a partial removal.
const char* const kCompleted = "The uninstallation has been completed.";
// The restart question asked after a full interactive removal; a partial removal and a silent run
// never show it.
const char* const kQuestion =
    "Restarting your computer can take effect.\nPlease restart your computer."
    "\n\n[Yes] I want to restart my computer now.\n[No] I want to restart my computer later.";

class FlowTest : public PackageTest {
protected:
    // Turns UTF-8 arguments into the wide strings the dialog takes as its command line.
    std::vector<NkWString> Args(std::initializer_list<const char*> args) {
        std::vector<NkWString> v;
        for (const char* p : args) v.push_back(NkFromUtf8(p));
        return v;
    }
    // Runs the program's dialog with a script; answers the view for inspection.
    std::unique_ptr<CConsoleUninstallerView> Run(std::initializer_list<const char*> args,
                                                 std::vector<std::string> script) {
        // The script lines are the console view's input. The view is returned in a unique_ptr
        // because it outlives the local dialog. Every run expects kUninstallerDialogCancelled from
        // RunModal whatever the flow, so how a run ended is read from the dialog's ExitCode
        // instead (see ExitCodeSaysHowTheRunEnded).
        auto pView = std::make_unique<CConsoleUninstallerView>(std::move(script), nullptr, false);
        CVTXPOS_UninstallerDlg dlg(*pView, Args(args));
        EXPECT_EQ(pView->RunModal(dlg), kUninstallerDialogCancelled);
        return pView;
    }
    // The oem3.inf check counts only where the platform gives SetupUninstallOEMInfW; elsewhere the
    // INF may remain and the package still counts as removed.
    bool PackageRemoved() {
        // The OEM INF goes through SetupUninstallOEMInfW, where the platform offers it to
        // GetProcAddress (its own test says when it does not).
        HMODULE hSetupApi = GetModuleHandleW(u"setupapi");
        const bool bInfRemovable = hSetupApi && GetProcAddress(hSetupApi, "SetupUninstallOEMInfW");
        return !machine->printSystem.FindDriver(kDriverName) && !KeyExists(kUninstallKey) &&
               !Exists(u"C:\\Windows\\NRP-K70") && !Exists(u"C:\\Windows\\System32\\NKMON70.dll") &&
               !Exists(machine->PrintProcessorDir() + u"\\NKPRO70.dll") &&
               !(bInfRemovable && Exists(u"C:\\Windows\\inf\\oem3.inf"));
    }
    // The package counts as kept only if the driver, the uninstall key, the uninstaller program
    // and the OEM INF are all still there.
    bool PackageKept() {
        return machine->printSystem.FindDriver(kDriverName) && KeyExists(kUninstallKey) &&
               Exists(u"C:\\Windows\\NRP-K70\\NRPK70_Uninstaller.exe") && Exists(u"C:\\Windows\\inf\\oem3.inf");
    }
    // Counts every ExitWindowsEx launch the machine has recorded since it started, so a test that
    // reinstalls in a loop compares counts before and after.
    size_t Reboots() {
        size_t n = 0;
        for (const auto& launch : machine->Launches()) n += launch.kind == "ExitWindowsEx";
        return n;
    }
};

// Only the first argument is looked at, and it must begin with "/su" in any case: "/sux" and "/Su
// more" are silent, while "su" and "/x /su" are not.
TEST_F(FlowTest, SilentSwitchInAnyCase) {
    struct Case {
        std::vector<const char*> args;
        bool bSilent;
    };
    const Case cases[] = {
        {{"/su"}, true}, {{"/SU"}, true}, {{"/Su", "more"}, true}, {{"/sux"}, true},
        {{"/u"}, false}, {{"su"}, false},  {{}, false},           {{"/x", "/su"}, false},
    };
    for (const Case& c : cases) {
        std::vector<NkWString> args;
        for (const char* p : c.args) args.push_back(NkFromUtf8(p));
        SCOPED_TRACE(c.args.empty() ? "(none)" : c.args.front());
        EXPECT_EQ(IsSilentSwitch(args), c.bSilent);
    }
}

// A second printer on the driver, with four queued jobs, goes along with the package in a silent
// run: no window, no message, no restart, progress at 100 and the spooler running again.
TEST_F(FlowTest, SilentRunRemovesPrintersAndPackageWithoutWindowOrQuestion) {
    InstallPackage();
    AddPrinterOnDriver(u"Kitchen", u"IP_10.0.0.7");
    AddJob(u"Kitchen", 4);
    auto pView = Run({"/SU"}, {});
    EXPECT_TRUE(pView->IsHidden());
    EXPECT_TRUE(pView->Messages().empty());
    EXPECT_TRUE(machine->spooler.PrinterNames().empty());
    EXPECT_TRUE(machine->printSystem.jobs.empty());
    EXPECT_TRUE(PackageRemoved());
    EXPECT_EQ(Reboots(), 0u);
    EXPECT_EQ(NkToUtf8(pView->StepText()), kCompleted);
    EXPECT_EQ(pView->ProgressPosition(), 100);
    EXPECT_EQ(NkToUtf8(pView->Title()), "VORTELA NRP-K70 Uninstaller");
    EXPECT_FALSE(pView->IsBusyLook());
    EXPECT_TRUE(machine->spooler.IsRunning());
    // Both printers were listed and checked before the thread took them.
    const auto entries = pView->Entries();
    // Two entries, the driver's own printer and Kitchen; the sorted list puts "Kitchen" before
    // "VORTELA NRP-K70".
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(NkToUtf8(entries[0].strText), "Kitchen");  // the list is sorted
    EXPECT_TRUE(entries[0].bChecked && entries[1].bChecked);
    // The timer events and the thread's start line must all be in the log.
    for (const char* line : {"OnTimer / EVENT : PROC_DISPLAY_PRINTER", "OnTimer / EVENT : PROC_UNINSTALL",
                             "RUN THREAD, Uninstall driver", "OnTimer / EVENT : PROC_CLOSE"})
        EXPECT_TRUE(LogHas(line)) << line;
}

// Only the checked printer goes. With a printer left on the driver, the package steps never start
// ("DeletePrinterDrv START" is absent) and no restart question follows.
TEST_F(FlowTest, UncheckedPrinterKeepsDriverPackageAndRegistration) {
    InstallPackage();
    AddPrinterOnDriver(u"Kitchen");
    auto pView = Run({"/u"}, {"uncheck Kitchen", "uninstall"});
    EXPECT_FALSE(pView->IsHidden());
    EXPECT_EQ(machine->spooler.FindPrinter(kDriverName), nullptr);
    EXPECT_NE(machine->spooler.FindPrinter(u"Kitchen"), nullptr);
    EXPECT_TRUE(PackageKept());
    EXPECT_TRUE(pView->Messages().empty());  // no restart question after a partial removal
    EXPECT_EQ(NkToUtf8(pView->StepText()), kCompleted);
    EXPECT_TRUE(LogHas("RUN THREAD : 1 of 2 printers selected"));
    EXPECT_FALSE(LogHas("DeletePrinterDrv START"));
}

// Unchecking the only printer disables Uninstall, so the scripted click changes nothing. The input
// then ends, PROC_UNINSTALL never fires and nothing is removed.
TEST_F(FlowTest, UncheckingEveryPrinterDisablesUninstall) {
    InstallPackage();
    auto pView = Run({}, {"uncheck VORTELA NRP-K70", "uninstall"});  // "uninstall" is refused, then the input ends
    EXPECT_FALSE(pView->IsUninstallEnabled());
    EXPECT_TRUE(PackageKept());
    EXPECT_NE(machine->spooler.FindPrinter(kDriverName), nullptr);
    EXPECT_FALSE(LogHas("OnTimer / EVENT : PROC_UNINSTALL"));
}

// Run once per answer on the same machine, reinstalling each time. The list is shown with one
// printer, then "Late" is added. After the removal the list is rebuilt, so Late goes too, and the
// first printer, tried again, only logs OpenPrinter's 1801. A reboot is launched only for "yes".
TEST_F(FlowTest, FullRemovalRebuildsTheListTakesLatePrintersAndAsks) {
    for (const char* pszAnswer : {"no", "yes"}) {
        SCOPED_TRACE(pszAnswer);
        InstallPackage();
        CConsoleUninstallerView view({"uninstall", pszAnswer}, nullptr, false);
        CVTXPOS_UninstallerDlg dlg(view, {});
        dlg.OnInitDialog();
        dlg.OnTimer(PROC_DISPLAY_PRINTER);
        ASSERT_EQ(view.Entries().size(), 1u);
        AddPrinterOnDriver(u"Late");  // appears while the list is shown
        // Reboots() counts across both passes, so only the difference belongs to this pass.
        const size_t nRebootsBefore = Reboots();
        view.RunEvents(dlg);
        EXPECT_EQ(machine->spooler.FindPrinter(u"Late"), nullptr);
        EXPECT_TRUE(PackageRemoved());
        ASSERT_EQ(view.Messages().size(), 1u);
        EXPECT_EQ(NkToUtf8(view.Messages()[0].strText), kQuestion);
        EXPECT_EQ(view.Messages()[0].icon, UninstallerIcon::Question);
        EXPECT_EQ(Reboots() - nRebootsBefore, std::string(pszAnswer) == "yes" ? 1u : 0u);
        // The printer removed first is tried again after the rebuild: it only logs.
        EXPECT_TRUE(LogHas("RemovePrinterObjects : OpenPrinter failed with 1801"));
        EXPECT_TRUE(LogHas("RemovePrinterObjects : Late has been removed."));
    }
}

// With no printer on the driver the list stays empty, Cancel is disabled and the only timer is
// PROC_UNINSTALL, due 1000 ms after now. Timers() maps a timer id to its absolute due time, which
// RunEvents then reaches.
TEST_F(FlowTest, DriverWithoutPrintersIsRemovedAfterASecond) {
    InstallPackage();
    machine->spooler.RemovePrinter(kDriverName);
    machine->registry.Delete(std::u16string(kPrintKey) + u"\\Printers\\" + kDriverName, true);
    CConsoleUninstallerView view({}, nullptr, false);
    CVTXPOS_UninstallerDlg dlg(view, {});
    dlg.OnInitDialog();
    dlg.OnTimer(PROC_DISPLAY_PRINTER);
    EXPECT_TRUE(view.Entries().empty());
    EXPECT_FALSE(view.IsCancelEnabled());
    ASSERT_EQ(view.Timers().size(), 1u);
    EXPECT_EQ(view.Timers().begin()->first, PROC_UNINSTALL);
    EXPECT_EQ(view.Timers().begin()->second, static_cast<ULONGLONG>(NowMs()) + 1000);
    view.RunEvents(dlg);
    EXPECT_TRUE(PackageRemoved());
    EXPECT_TRUE(view.Messages().size() == 1);  // the restart question (interactive run)
    EXPECT_TRUE(LogHas("RUN THREAD : 0 of 0 printers selected"));
}

// Only the uninstall key with its DisplayName is present. Both runs delete the key; only the
// interactive run shows the notice, answered by the scripted "ok", and neither starts the removal
// thread.
TEST_F(FlowTest, NothingInstalledGivesTheNoticeAndRemovesTheRegistration) {
    for (bool bSilent : {false, true}) {
        SCOPED_TRACE(bSilent);
        machine->registry.SetString(kUninstallKey, u"DisplayName", u"VORTELA NRP-K70 Windows Driver");
        auto pView = bSilent ? Run({"/su"}, {}) : Run({}, {"ok"});
        EXPECT_FALSE(KeyExists(kUninstallKey));
        if (bSilent) {
            EXPECT_TRUE(pView->Messages().empty());
        } else {
            ASSERT_EQ(pView->Messages().size(), 1u);
            EXPECT_EQ(NkToUtf8(pView->Messages()[0].strText), "The NRP-K70 driver does not exist on this system.");
            EXPECT_EQ(pView->Messages()[0].icon, UninstallerIcon::Information);
        }
        EXPECT_FALSE(LogHas("RUN THREAD, Uninstall driver"));
    }
}

// Two failed EnumPrintersW calls make the program close on its own, silently and with nothing
// removed.
TEST_F(FlowTest, PrintersThatCannotBeListedEndTheProgram) {
    InstallPackage();
    machine->failures.FailCall("EnumPrintersW", RPC_S_CALL_FAILED, 2);
    auto pView = Run({}, {});
    EXPECT_TRUE(pView->Messages().empty());
    EXPECT_TRUE(PackageKept());
    EXPECT_NE(machine->spooler.FindPrinter(kDriverName), nullptr);
    EXPECT_TRUE(LogHas("OnTimer / EVENT : PROC_CLOSE"));
    EXPECT_FALSE(LogHas("RUN THREAD, Uninstall driver"));
}

// Both the Cancel button and closing the window end the dialog with the package and its printer in
// place.
TEST_F(FlowTest, CancelAndEscapeEndWithoutRemoving) {
    for (const char* pszAction : {"cancel", "close"}) {
        SCOPED_TRACE(pszAction);
        InstallPackage();
        auto pView = Run({}, {pszAction});
        EXPECT_TRUE(pView->HasEnded());
        EXPECT_TRUE(PackageKept());
        EXPECT_NE(machine->spooler.FindPrinter(kDriverName), nullptr);
    }
}

// The elapsed time must equal 300 ms exactly, so any added delay on the close path, or the close
// waiting for the list shown at 100 ms, fails the test.
TEST_F(FlowTest, PostedCloseRequestEndsTheProgramAfter300Ms) {
    InstallPackage();
    CConsoleUninstallerView view({}, nullptr, false);
    CVTXPOS_UninstallerDlg dlg(view, {});
    dlg.OnInitDialog();
    const ULONGLONG ullStart = static_cast<ULONGLONG>(NowMs());
    ASSERT_TRUE(PostMessageW(view.MainWindow(), WM_UNINSTALLER_CLOSE, 0, 0));
    view.RunEvents(dlg);
    EXPECT_TRUE(view.HasEnded());
    // The list shows at 100 ms; nobody acts; PROC_CLOSE fires 300 ms after the request.
    EXPECT_EQ(static_cast<ULONGLONG>(NowMs()) - ullStart, 300u);
    EXPECT_TRUE(PackageKept());
    EXPECT_TRUE(LogHas("OnTimer / EVENT : PROC_CLOSE"));
}

// ---- the application object ------------------------------------------------------------------
class FakeHost : public IUninstallerAppHost {
public:
    // The counter starts at the number of copies already running. The cases show the app runs its
    // dialog only when the incremented count is 1.
    explicit FakeHost(LONG lRunning) : m_lCounter(lRunning) {}
    LONG IncrementInstanceCounter() override { return ++m_lCounter; }
    // Records each title searched and reports a window found only on the m_nFoundAt-th search;
    // with 0 no search finds one.
    bool ActivateWindow(const WCHAR* pszTitle) override {
        m_searched.push_back(NkToUtf8(pszTitle));
        return m_searched.size() == m_nFoundAt;
    }
    IUninstallerView& View() override { return m_view; }
    // Counts dialog runs so the test can tell whether this copy ran its dialog at all.
    int RunModal(CVTXPOS_UninstallerDlg& dlg) override {
        ++m_nRuns;
        return m_view.RunModal(dlg);
    }
    LONG m_lCounter;
    size_t m_nFoundAt = 0;  // the search that finds a window (1 or 2), 0 for none
    std::vector<std::string> m_searched;
    int m_nRuns = 0;
    // Scripted "cancel" gives the first copy's dialog an input line it can end on.
    CConsoleUninstallerView m_view{{"cancel"}, nullptr, false};
};

// A later copy searches for the window title first and then for the class title, stopping at the
// first found. Whether or not one is found, it ends with SETUP_EXIT_ALREADY_RUNNING and runs no
// dialog. InitInstance returns false in every case.
TEST_F(FlowTest, SecondCopyShowsTheFirstAndEnds) {
    struct Case {
        const char* pszName;
        LONG lRunning;
        size_t nFoundAt;
        std::vector<std::string> searched;
        int nRuns;
        int nExitCode;
    };
    // Nothing is installed: the first copy's dialog ends with nothing to do.
    const Case cases[] = {
        {"first copy runs the dialog", 0, 0, {}, 1, SETUP_EXIT_DONE},
        {"second copy finds the titled window", 1, 1, {"VORTELA NRP-K70 Uninstaller"}, 0, SETUP_EXIT_ALREADY_RUNNING},
        {"second copy finds the class title", 1, 2, {"VORTELA NRP-K70 Uninstaller", "NRPK70_Uninstaller"}, 0,
         SETUP_EXIT_ALREADY_RUNNING},
        {"a later copy finds nothing", 5, 0, {"VORTELA NRP-K70 Uninstaller", "NRPK70_Uninstaller"}, 0,
         SETUP_EXIT_ALREADY_RUNNING},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pszName);
        FakeHost host(c.lRunning);
        host.m_nFoundAt = c.nFoundAt;
        CVTXPOS_UninstallerApp app(host);
        EXPECT_FALSE(app.InitInstance({}));
        EXPECT_EQ(host.m_searched, c.searched);
        EXPECT_EQ(host.m_nRuns, c.nRuns);
        EXPECT_EQ(host.m_lCounter, c.lRunning + 1);  // incremented, never decremented
        EXPECT_EQ(app.ExitInstance(), c.nExitCode);
    }
}

// Every way the dialog ends has its own exit code; the flow is the one the other tests check.
TEST_F(FlowTest, ExitCodeSaysHowTheRunEnded) {
    // Each call makes a new view and dialog on the same machine, so installs and injected failures
    // carry over from one call to the next.
    const auto exitCode = [this](std::initializer_list<const char*> args, std::vector<std::string> script) {
        CConsoleUninstallerView view(std::move(script), nullptr, false);
        CVTXPOS_UninstallerDlg dlg(view, Args(args));
        view.RunModal(dlg);
        return dlg.ExitCode();
    };
    // Checked before InstallPackage, so nothing is installed yet.
    EXPECT_EQ(exitCode({"/su"}, {}), SETUP_EXIT_DONE) << "nothing installed";
    InstallPackage();
    EXPECT_EQ(exitCode({}, {"cancel"}), SETUP_EXIT_CANCELLED);
    EXPECT_EQ(exitCode({}, {"close"}), SETUP_EXIT_CANCELLED);
    // The two injected failures are used up by this run, so the next run lists printers again.
    machine->failures.FailCall("EnumPrintersW", RPC_S_CALL_FAILED, 2);
    EXPECT_EQ(exitCode({"/su"}, {}), SETUP_EXIT_STEP_FAILED) << "printers not listed";
    // The OEM INF stays in the store.
    machine->failures.FailCall("SetupUninstallOEMInfW", ERROR_ACCESS_DENIED);
    EXPECT_EQ(exitCode({"/su"}, {}), SETUP_EXIT_STEP_FAILED);
    EXPECT_TRUE(LogHas("fnSetupUninstallOEMInf failed, oem3.inf, 5"));
    // A fresh install before the last run, which removes everything and answers "no" to the
    // restart question.
    InstallPackage();
    EXPECT_EQ(exitCode({}, {"uninstall", "no"}), SETUP_EXIT_DONE);
    EXPECT_TRUE(PackageRemoved());
}

// ---- the busy dialog and the cooperative stop -------------------------------------------------
// A view whose first button change from the removal thread waits until the test lets it go.
class HeldView : public CConsoleUninstallerView {
public:
    // The view records the constructing thread as the dialog thread, so it must be built on the
    // thread that drives the dialog.
    HeldView() : CConsoleUninstallerView({}, nullptr, false) {}
    // Only a disable coming from another thread blocks. It marks the view held, wakes
    // WaitUntilHeld and waits for Release. Since m_bReleased never resets, later disables after
    // Release pass straight through.
    void EnableUninstall(bool bEnable) override {
        if (!bEnable && std::this_thread::get_id() != m_dialogThread) {
            std::unique_lock lock(m_holdMutex);
            m_bHeld = true;
            m_changed.notify_all();
            m_changed.wait(lock, [this] { return m_bReleased; });
        }
        CConsoleUninstallerView::EnableUninstall(bEnable);
    }
    // Blocks the test until the removal thread is parked in EnableUninstall.
    void WaitUntilHeld() {
        std::unique_lock lock(m_holdMutex);
        m_changed.wait(lock, [this] { return m_bHeld; });
    }
    // Sets the flag under the mutex before notifying, so a waiter cannot miss the wake-up.
    void Release() {
        std::lock_guard lock(m_holdMutex);
        m_bReleased = true;
        m_changed.notify_all();
    }
    std::thread::id m_dialogThread = std::this_thread::get_id();

private:
    std::mutex m_holdMutex;
    std::condition_variable m_changed;
    bool m_bHeld = false, m_bReleased = false;
};

// Drives the dialog by hand: list the printers, click Uninstall, fire PROC_UNINSTALL, then wait
// until the removal thread is parked. While it is busy, Escape does not end the dialog.
TEST_F(FlowTest, BusyDialogSwallowsEscapeAndCloseStopsTheThreadBetweenSteps) {
    InstallPackage();
    HeldView view;
    CVTXPOS_UninstallerDlg dlg(view, {});
    dlg.OnInitDialog();
    dlg.OnTimer(PROC_DISPLAY_PRINTER);
    dlg.OnUninstallClicked();
    dlg.OnTimer(PROC_UNINSTALL);
    view.WaitUntilHeld();
    EXPECT_TRUE(dlg.IsBusy());
    EXPECT_TRUE(view.IsBusyLook());
    dlg.OnEscape();
    EXPECT_FALSE(view.HasEnded());

    // PROC_CLOSE while the thread is held: after 3000 ms of machine time it asks the thread to
    // stop; the thread finishes the printer step it is in and stops before the package.
    std::thread releaser([&] {
        // Moving the machine clock by 3000 ms ends PROC_CLOSE's wait. The releaser then spins
        // until the dialog asks for the stop and only then lets the thread go, so the request
        // comes before the thread's next step.
        machine->clock.Advance(3000);
        while (!dlg.IsStopRequested()) std::this_thread::yield();
        view.Release();
    });
    // Runs on the test thread, the dialog thread, while the releaser works; it returns once the
    // dialog has ended.
    dlg.OnTimer(PROC_CLOSE);
    releaser.join();
    EXPECT_TRUE(view.HasEnded());
    EXPECT_FALSE(dlg.IsRemovalRunning());
    EXPECT_FALSE(dlg.IsBusy());
    // The printer step the thread was in completed, yet the package stays, because the thread
    // stopped before DeleteForms.
    EXPECT_EQ(machine->spooler.FindPrinter(kDriverName), nullptr);
    EXPECT_TRUE(PackageKept());
    EXPECT_TRUE(LogHas("RUN THREAD : stopped before DeleteForms"));
    EXPECT_TRUE(LogHas("OnTimer / PROC_CLOSE : the removal thread has not ended, it stops after its step"));
}

}  // namespace
