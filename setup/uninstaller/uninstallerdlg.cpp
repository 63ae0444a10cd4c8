// The uninstaller's dialog and its removal thread (see uninstallerdlg.h).
#include "uninstallerdlg.h"

#include <chrono>
#include <functional>

#include "common/cleanup.h"
#include "common/setuplog.h"
#include "common/spooler.h"
#include "common/systemcheck.h"
#include "removalsteps.h"

namespace {

// Delay before a timer event; each click or step hands on to the next step through such a timer,
// not by a direct call.
constexpr UINT kTimerShortMs = 100;
constexpr UINT kTimerDriverOnlyMs = 1000;  // no printer but the driver: removal by itself
constexpr UINT kTimerCloseLaterMs = 300;
// Sleep after a step's text or the completion text, so the text stays visible before the next
// step.
constexpr DWORD kStepPauseMs = 1000;
constexpr DWORD kFinishPauseMs = 2000;
// Upper bound for CloseDialog's wait for the removal thread, applied to machine time and to real
// time alike.
constexpr DWORD kCloseWaitMs = 3000;
// Written in lower case because IsSilentSwitch lowers the argument before it compares.
const WCHAR* const kSilentSwitch = WSZ("/su");
const WCHAR* const kCompleted = WSZ("The uninstallation has been completed.");
const WCHAR* const kRestartQuestion =
    WSZ("Restarting your computer can take effect.\nPlease restart your computer."
        "\n\n[Yes] I want to restart my computer now.\n[No] I want to restart my computer later.");

}  // namespace

// Only the first argument counts, with A to Z lowered and matched as a prefix: "/SU" and "/su1"
// are silent, while "/s" and an empty list are not.
bool IsSilentSwitch(const std::vector<NkWString>& args) {
    if (args.empty()) return false;
    NkWString strFirst = args.front();
    for (auto& c : strFirst)
        if (c >= WSZ('A') && c <= WSZ('Z')) c = static_cast<WCHAR>(c - WSZ('A') + WSZ('a'));
    return strFirst.compare(0, NkWcsLen(kSilentSwitch), kSilentSwitch) == 0;
}

CVTXPOS_UninstallerDlg::CVTXPOS_UninstallerDlg(IUninstallerView& view, std::vector<NkWString> args)
    : m_view(view), m_args(std::move(args)) {}

// Sets the stop flag and joins so the thread never outlives the dialog it uses; the global
// progress view is cleared only while it is still this dialog's.
CVTXPOS_UninstallerDlg::~CVTXPOS_UninstallerDlg() {
    if (m_worker.joinable()) {
        m_bStop = true;
        m_worker.join();
    }
    if (GetProgressView() == &m_progress) SetProgressView(nullptr);
}

void CVTXPOS_UninstallerDlg::OnInitDialog() {
    // The log is opened first so that every later step, including the spooler check, can write to
    // it.
    InitSetupLog(WSZ("NRP-K70_UnInstaller.txt"), CreateDirectoryWithSA);
    m_progress.Attach(m_view.MainWindow(), m_view.ProgressBar());  // range 0 to 100, step 8
    SetProgressView(&m_progress);
    m_nOSVersion = CheckOS();
    m_bWow64 = IsWow64();
    m_nPrinterCount = 0;
    m_bBusy = false;
    m_bSilent = false;
    m_bVisible = true;
    // The spooler is checked before the first timer, because DisplayPrinters enumerates printers
    // through it.
    EnsureSpoolerRunning(m_nOSVersion);
    m_view.SetTitle(LoadPackageName(IDS_DRIVER_NAME) + WSZ(" Uninstaller"));
    if (IsSilentSwitch(m_args)) {
        m_bSilent = true;
        m_bVisible = false;
        m_view.Hide();
    }
    m_view.SetTimer(PROC_DISPLAY_PRINTER, kTimerShortMs);
}

void CVTXPOS_UninstallerDlg::OnTimer(UINT_PTR nIdEvent) {
    // Killing the timer first makes every event fire once; ids not listed here are ignored.
    m_view.KillTimer(nIdEvent);
    switch (nIdEvent) {
        case PROC_DISPLAY_PRINTER:
            WriteSetupLog(WSZ("OnTimer / EVENT : PROC_DISPLAY_PRINTER"));
            DisplayPrinters();
            break;
        case PROC_UNINSTALL:
            WriteSetupLog(WSZ("OnTimer / EVENT : PROC_UNINSTALL"));
            StartRemovalThread();
            break;
        case PROC_CLOSE:
            WriteSetupLog(WSZ("OnTimer / EVENT : PROC_CLOSE"));
            CloseDialog();
            break;
        default:
            break;
    }
}

void CVTXPOS_UninstallerDlg::OnUninstallClicked() { m_view.SetTimer(PROC_UNINSTALL, kTimerShortMs); }

void CVTXPOS_UninstallerDlg::OnCancelClicked() { m_view.SetTimer(PROC_CLOSE, kTimerShortMs); }

void CVTXPOS_UninstallerDlg::OnPrinterListChanged() {
    bool bAnyChecked = false;
    // Uninstall is enabled while at least one entry is checked; an empty list leaves it disabled.
    for (int i = 0; i < m_view.PrinterEntryCount(); ++i) bAnyChecked = bAnyChecked || m_view.IsPrinterEntryChecked(i);
    m_view.EnableUninstall(bAnyChecked);
}

void CVTXPOS_UninstallerDlg::OnProgressRefresh(WPARAM nStep) {
    m_progress.RefreshStep(nStep, [this](const NkWString& strText) { m_view.SetStepText(strText); });
}

void CVTXPOS_UninstallerDlg::OnCloseLater() { m_view.SetTimer(PROC_CLOSE, kTimerCloseLaterMs); }

void CVTXPOS_UninstallerDlg::OnEscape() {
    if (m_bBusy) return;
    // m_worker stays joinable after the thread has ended until CloseDialog joins it, so an Escape
    // after a finished removal still answers the completed code.
    m_exitCode = m_worker.joinable() ? CompletedExitCode() : SETUP_EXIT_CANCELLED;
    m_view.EndDialog(kUninstallerDialogCancelled);
}

bool CVTXPOS_UninstallerDlg::IsRemovalRunning() const {
    // The removal thread clears m_bWorkerRunning under this same mutex.
    std::lock_guard lock(m_workerMutex);
    return m_bWorkerRunning;
}

void CVTXPOS_UninstallerDlg::SetBusy(bool bBusy) {
    m_bBusy = bBusy;
    m_view.SetBusyLook(bBusy);
}

// ---- displaying the printers (PROC_DISPLAY_PRINTER) ------------------------------------------
void CVTXPOS_UninstallerDlg::DisplayPrinters() {
    m_progress.SetMessageText(NkWString());
    m_nPrinterCount = 0;
    m_printerNames.clear();
    m_view.ResetPrinterList();
    m_view.EnableCancel(true);

    // The dialog is the removal context, so this fills m_printerNames with the printers of the
    // package's driver.
    const int nCount = AddPrinterObjectsToList(*this);
    m_nPrinterCount = nCount;
    // A negative count means the printers could not be enumerated: nothing is listed and the
    // program closes.
    if (nCount < 0) {  // the printers cannot be enumerated: the program ends (the log holds why)
        m_view.SetTimer(PROC_CLOSE, kTimerShortMs);
        return;
    }
    if (nCount > 0) {
        m_view.EnableUninstall(false);
        for (const NkWString& strName : m_printerNames) m_view.AddPrinterEntry(strName);
        for (int i = 0; i < m_view.PrinterEntryCount(); ++i) m_view.CheckPrinterEntry(i, true);
        m_view.EnableUninstall(true);
        // A silent run checks every printer and starts the removal without a click.
        if (m_bSilent) m_view.SetTimer(PROC_UNINSTALL, kTimerShortMs);
        OnProgressRefresh(0);
        return;
    }
    // No printer but the driver still installed: Cancel is disabled and the removal starts by
    // itself, and since zero of zero printers are selected the package goes.
    if (PrinterDrvExist(LoadPackageName(IDS_DRIVER_NAME).c_str(), m_nOSVersion)) {
        m_view.EnableCancel(false);
        m_view.SetTimer(PROC_UNINSTALL, kTimerDriverOnlyMs);
        return;
    }
    if (!m_bSilent)
        m_view.ShowMessage(WSZ("The ") + LoadPackageName(IDS_MODEL_NAME) + WSZ(" driver does not exist on this system."),
                           UninstallerIcon::Information, false);
    // Nothing of the driver is left, so only the uninstall registration is removed.
    DeleteUninstallationInfo(*this);
    m_view.SetTimer(PROC_CLOSE, kTimerShortMs);
}

// ---- the removal thread (PROC_UNINSTALL) -----------------------------------------------------
void CVTXPOS_UninstallerDlg::StartRemovalThread() {
    std::lock_guard lock(m_workerMutex);
    // The thread runs at most once per start; a second PROC_UNINSTALL while it runs or after
    // it ended (a double click) does nothing.
    if (m_worker.joinable()) return;
    m_bWorkerRunning = true;
    SetBusy(true);
    m_worker = std::thread([this] {
        RemovalThread();
        // The end is published under the mutex and notified, which wakes the CloseDialog loop
        // before its limit runs out.
        std::lock_guard endLock(m_workerMutex);
        m_bWorkerRunning = false;
        m_workerEnded.notify_all();
    });
}

void CVTXPOS_UninstallerDlg::RemovalThread() {
    WriteSetupLog(WSZ("RUN THREAD, Uninstall driver"));
    m_printerNames.clear();
    m_view.EnableUninstall(false);
    m_view.EnableCancel(false);
    for (int i = 0; i < m_view.PrinterEntryCount(); ++i)
        if (m_view.IsPrinterEntryChecked(i)) m_printerNames.push_back(m_view.PrinterEntryText(i));
    // Example: three printers listed and two checked gives false, so only those two printers go
    // and the package stays; zero of zero gives true.
    const bool bAllSelected = static_cast<int>(m_printerNames.size()) == m_nPrinterCount;
    WriteSetupLog(WSZ("RUN THREAD : %d of %d printers selected"), static_cast<int>(m_printerNames.size()),
                  static_cast<int>(m_nPrinterCount));

    if (m_nPrinterCount != 0) {
        ShowProgressStep(WSZ("Deleting printer-driver objects..."), kStepPauseMs);
        RemovePrinterObjects(*this);
        // A second enumeration and removal pass takes printers added since the list was shown,
        // only when the package will be removed too.
        if (bAllSelected && !IsStopRequested()) {
            // Printers that appeared since the list was shown go too.
            AddPrinterObjectsToList(*this);
            RemovePrinterObjects(*this);
        }
    }
    if (bAllSelected) {
        // Returning here skips FinishRemoval: no completion text and no PROC_CLOSE timer, which is
        // fine because a stop comes only from CloseDialog or the destructor, and both go on to
        // join.
        if (!RemovePackage()) return;
        AskForRestart();
    }
    FinishRemoval();
}

bool CVTXPOS_UninstallerDlg::RemovePackage() {
    ShowProgressStep(WSZ("Removing printer-drivers..."), kStepPauseMs);
    struct Step {
        const WCHAR* pszName;
        std::function<void()> run;
    };
    // The steps run in table order and the names are for the log only; the USB information is
    // removed only before Vista and the hardware rescan runs only from Windows 8 on.
    const Step steps[] = {
        {WSZ("DeleteForms"), [] { DeleteForms(); }},
        {WSZ("DeletePrinterDrv"), [this] { DeletePrinterDrv(*this); }},
        {WSZ("DeleteLanguageMonitor"), [this] { DeleteLanguageMonitor(*this); }},
        {WSZ("DeleteProcessor"), [this] { DeleteProcessor(*this); }},
        {WSZ("DeleteDriverComponent"), [this] { DeleteDriverComponent(*this); }},
        {WSZ("DeleteINFFile"), [this] { DeleteINFFile(*this); }},
        {WSZ("DeleteUninstallationInfo"), [this] { DeleteUninstallationInfo(*this); }},
        {WSZ("DeleteVidPid"), [] { DeleteVidPid(); }},
        {WSZ("Delete_USB_Info"), [this] { if (m_nOSVersion < OS_VISTA) Delete_USB_Info(m_bWow64); }},
        {WSZ("ScanForHardwareChanges"), [this] { if (m_nOSVersion >= OS_WIN8) ScanForHardwareChanges(); }},
        {WSZ("DeleteFilesOfUtilities"), [] { DeleteFilesOfUtilities(); }},
        {WSZ("DeletePrnDrvPnPDirectory"), [] { DeletePrnDrvPnPDirectory(); }},
        {WSZ("DeleteInstalledDirectory"), [] { DeleteInstalledDirectory(); }},
    };
    for (const Step& step : steps) {
        // Stop is checked between steps only, so a step that has begun always finishes first.
        if (IsStopRequested()) {
            WriteSetupLog(WSZ("RUN THREAD : stopped before %s"), step.pszName);
            return false;
        }
        step.run();
    }
    return true;
}

void CVTXPOS_UninstallerDlg::AskForRestart() {
    ShowProgressDone(kCompleted);
    m_printerNames.clear();
    Sleep(kStepPauseMs);
    // A silent run never asks and never restarts; answering No or failing to restart still ends in
    // the close timer.
    if (!m_bSilent && m_view.ShowMessage(kRestartQuestion, UninstallerIcon::Question, true) == UninstallerAnswer::Yes) {
        SetBusy(false);
        ShowProgressDone(kCompleted);
        Sleep(kStepPauseMs);
        if (!RebootSystem()) WriteSetupFailure(WSZ("RebootSystem failed"));
    }
    m_view.SetTimer(PROC_CLOSE, kTimerShortMs);
}

void CVTXPOS_UninstallerDlg::FinishRemoval() {
    ShowProgressDone(kCompleted);
    m_printerNames.clear();
    SetBusy(false);
    // The pause keeps the completion text on screen before the close timer starts.
    Sleep(kFinishPauseMs);
    m_view.SetTimer(PROC_CLOSE, kTimerShortMs);
    WriteSetupLog(WSZ("RUN THREAD : END"));
}

// ---- closing (PROC_CLOSE) --------------------------------------------------------------------
void CVTXPOS_UninstallerDlg::CloseDialog() {
    {
        std::unique_lock lock(m_workerMutex);
        // Up to 3000 ms of machine time (the thread's own pauses move that clock), and as long
        // in real time, for a thread that waits on something else.
        const ULONGLONG ullStart = GetTickCount64();
        const auto realDeadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kCloseWaitMs);
        // Waits in 5 ms slices and ends at whichever comes first: the thread's end or 3000 ms of
        // the machine's tick count or of real time.
        while (m_bWorkerRunning && GetTickCount64() - ullStart < kCloseWaitMs &&
               std::chrono::steady_clock::now() < realDeadline)
            m_workerEnded.wait_for(lock, std::chrono::milliseconds(5));
        if (m_bWorkerRunning) {
            WriteSetupLog(WSZ("OnTimer / PROC_CLOSE : the removal thread has not ended, it stops after its step"));
            // The join below then waits for the step in progress; RemovePackage stops before the
            // next one.
            m_bStop = true;
        }
    }
    const bool bRemovalRan = m_worker.joinable();
    if (bRemovalRan) m_worker.join();
    // A listed printer with no removal means the user cancelled; a stop means the removal was cut
    // short; every other path, including a failed enumeration or a missing driver, answers the
    // completed code.
    if (!bRemovalRan && m_nPrinterCount > 0)
        m_exitCode = SETUP_EXIT_CANCELLED;
    else if (m_bStop)
        m_exitCode = SETUP_EXIT_STEP_FAILED;
    else
        m_exitCode = CompletedExitCode();
    SetBusy(false);
    // Every path ends the dialog with the same result; the outcome is carried by m_exitCode, which
    // ExitCode hands to the application.
    m_view.EndDialog(kUninstallerDialogCancelled);
}
