// uninstallerdlg.h - the uninstaller's dialog (resource 102 "Uninstaller"): the printers of the
// driver in a check list, the removal on a worker thread, and the three timer events that
// drive the program.
//
//   CConsoleUninstallerView view(...);            // or any IUninstallerView
//   CVTXPOS_UninstallerDlg dlg(view, args);       // args: the command line after the program
//   view.RunModal(dlg);                           // OnInitDialog, then events until EndDialog
//
// Flow: OnInitDialog sets PROC_DISPLAY_PRINTER (201, 100 ms), which lists the printers
// (AddPrinterObjectsToList) and checks them all. The Uninstall button, the silent switch "/su"
// or a driver without printers set PROC_UNINSTALL (202), which starts the removal thread: the
// checked printers go; when every printer was checked the list is rebuilt from the spooler,
// what appeared meanwhile goes too, and then the package (removalsteps.h). The thread ends
// with "The uninstallation has been completed." and PROC_CLOSE (203), which waits for it and
// ends the dialog. Cancel sets PROC_CLOSE at once.
//
// The view is the window: controls, timers, message boxes. Everything the thread does to it
// (buttons, list reads, timers, the question) may come from the thread, so a view is
// thread-safe. Steps report through the setup library's progress step, attached to the view's
// main window and progress bar; the view hands the posted refresh (WM_PROGRESS_REFRESH) to
// OnProgressRefresh on the dialog's thread.
//
// Closing: PROC_CLOSE waits up to 3000 ms for the removal thread. A thread still running then
// is asked to stop and ends after the step it is in (it checks between steps); it is never
// terminated, so no step is cut off in the middle of a file or key.
#pragma once

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include "common/exitcode.h"
#include "common/setupprogram.h"
#include "removalcontext.h"

// Timer events of the dialog.
enum : UINT_PTR {
    PROC_DISPLAY_PRINTER = 201,
    PROC_UNINSTALL = 202,
    PROC_CLOSE = 203,
};
// Posted to the dialog: close in 300 ms (nothing in the system sends it).
constexpr UINT WM_UNINSTALLER_CLOSE = WM_USER + 4;
// The dialog's result when it ends (IDCANCEL).
constexpr int kUninstallerDialogCancelled = 2;

enum class UninstallerIcon { Information, Question };
enum class UninstallerAnswer { Ok, Yes, No };

class CVTXPOS_UninstallerDlg;

class IUninstallerView {
public:
    virtual ~IUninstallerView() = default;
    // The main window (receives WM_PROGRESS_REFRESH and WM_UNINSTALLER_CLOSE on the dialog's
    // thread) and its progress bar (1001).
    virtual HWND MainWindow() = 0;
    virtual HWND ProgressBar() = 0;
    virtual void SetTitle(const NkWString& strTitle) = 0;
    virtual void Hide() = 0;
    // Busy: wait cursor, no Close item in the system menu, Escape swallowed.
    virtual void SetBusyLook(bool bBusy) = 0;
    virtual void SetTimer(UINT_PTR nIdEvent, UINT uElapseMs) = 0;
    virtual void KillTimer(UINT_PTR nIdEvent) = 0;
    virtual void EndDialog(int nResult) = 0;
    // The step text control (1002).
    virtual void SetStepText(const NkWString& strText) = 0;
    // The check list (1000): sorted, with check boxes.
    virtual void ResetPrinterList() = 0;
    virtual void AddPrinterEntry(const NkWString& strName) = 0;
    virtual int PrinterEntryCount() = 0;
    virtual NkWString PrinterEntryText(int nIndex) = 0;
    virtual bool IsPrinterEntryChecked(int nIndex) = 0;
    virtual void CheckPrinterEntry(int nIndex, bool bCheck) = 0;
    virtual void EnableUninstall(bool bEnable) = 0;  // 1004
    virtual void EnableCancel(bool bEnable) = 0;     // 1003
    // A message box: OK, or Yes and No.
    virtual UninstallerAnswer ShowMessage(const NkWString& strText, UninstallerIcon icon, bool bYesNo) = 0;
};

// True when the first argument, in lower case, begins with "/su".
bool IsSilentSwitch(const std::vector<NkWString>& args);

class CVTXPOS_UninstallerDlg : public CRemovalContext {
public:
    CVTXPOS_UninstallerDlg(IUninstallerView& view, std::vector<NkWString> args);
    ~CVTXPOS_UninstallerDlg();
    CVTXPOS_UninstallerDlg(const CVTXPOS_UninstallerDlg&) = delete;
    CVTXPOS_UninstallerDlg& operator=(const CVTXPOS_UninstallerDlg&) = delete;

    // ---- events (dialog thread) ----
    void OnInitDialog();
    void OnTimer(UINT_PTR nIdEvent);
    void OnUninstallClicked();
    void OnCancelClicked();
    void OnPrinterListChanged();
    // The refresh posted for step nStep (wParam of WM_PROGRESS_REFRESH; 0: the current text).
    void OnProgressRefresh(WPARAM nStep);
    void OnCloseLater();
    // Escape or the Close item: ends the dialog unless the removal runs (then swallowed).
    void OnEscape();

    // ---- state ----
    bool IsBusy() const { return m_bBusy; }
    bool IsSilent() const { return m_bSilent; }
    // A show request is refused while this is false (silent run).
    bool IsVisible() const { return m_bVisible; }
    int PrinterCount() const { return m_nPrinterCount; }
    // The removal thread was started and has not ended.
    bool IsRemovalRunning() const;
    // PROC_CLOSE found the thread still running and asked it to stop after its step.
    bool IsStopRequested() const { return m_bStop; }
    CProgressView& Progress() { return m_progress; }
    // How the dialog ended (exitcode.h): cancelled when printers were listed and the removal
    // never started; a failed step when the removal was stopped or a step logged a failure
    // (also when the printers could not be listed); otherwise done.
    SetupExitCode ExitCode() const { return m_exitCode; }

private:
    void DisplayPrinters();
    void StartRemovalThread();
    void RemovalThread();
    // The package steps in their order; false when a stop was asked before all ran.
    bool RemovePackage();
    void AskForRestart();
    void FinishRemoval();
    void CloseDialog();
    void SetBusy(bool bBusy);

    IUninstallerView& m_view;
    std::vector<NkWString> m_args;
    CProgressView m_progress;  // the message text and the progress bar
    std::thread m_worker;
    mutable std::mutex m_workerMutex;
    std::condition_variable m_workerEnded;
    bool m_bWorkerRunning = false;  // guarded by m_workerMutex
    std::atomic<bool> m_bStop{false};
    std::atomic<bool> m_bBusy{false};
    std::atomic<bool> m_bVisible{true};
    std::atomic<bool> m_bSilent{false};
    std::atomic<int> m_nPrinterCount{0};
    std::atomic<SetupExitCode> m_exitCode{SETUP_EXIT_DONE};
};
