// installerdlg.h - the installer's main dialog (resource 102 "Installation Progress") and its
// worker thread Installprinter, which checks the system and the installed driver, chooses the
// mode and the port, and installs (installsteps.h).
//
//   CConsoleInstallerView view(...);              // or any IInstallerView
//   CVTXPOS_InstallerDlg dlg(view, argv);         // argv[0] the program, then its arguments
//   view.RunModal(dlg);                           // OnInitDialog, then events until EndDialog
//
// Modes (argument 1, its first three characters in lower case): none - the configuration
// file's PORTDLG decides; "/si" silent; "/di" default (window shown, no questions); "/su" hands
// over to the uninstaller; anything else interactive. Every path of the worker ends by setting
// a close timer (201 cancelled, 202 confirmed), which waits up to 3000 ms for the worker; a
// worker still running then is asked to stop and ends after its current step (it is never
// terminated, so no step is cut off in the middle of a file or key).
#pragma once

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include "common/exitcode.h"
#include "installcontext.h"
#include "portdlg.h"

enum : UINT_PTR { TIMER_CLOSE_CANCEL = 201, TIMER_CLOSE_OK = 202 };
constexpr UINT WM_INSTALLER_CLOSE_LATER = WM_USER + 4;  // timer 201 in 300 ms
constexpr int kDialogOk = 1;
constexpr int kDialogCancel = 2;

class CVTXPOS_InstallerDlg;

// The dialog's window: controls, timers, message boxes, and the port dialog.
class IInstallerView : public IMessageSink {
public:
    // The main window (gets WM_PROGRESS_REFRESH on the dialog's thread) and its progress bar (1000).
    virtual HWND MainWindow() = 0;
    virtual HWND ProgressBar() = 0;
    // Controls 1003 (driver name) and 1002 (driver version).
    virtual void SetDriverTexts(const NkWString& strName, const NkWString& strVersion) = 0;
    // Control 1001.
    virtual void SetStepText(const NkWString& strText) = 0;
    // Shows or hides the main window; a show request is refused while the dialog says it is
    // not to be visible (CVTXPOS_InstallerDlg::IsVisible).
    virtual void Show(bool bShow) = 0;
    virtual void SetBusyLook(bool bBusy) = 0;
    virtual void SetTimer(UINT_PTR nIdEvent, UINT uElapseMs) = 0;
    virtual void EndDialog(int nResult) = 0;
    // The port dialog's controls, and its modal run: true when it ended with "Next".
    virtual IPortDialogView& PortView() = 0;
    virtual bool RunPortDialog(CPort_Dlg& dlg) = 0;
};

// True when the switch (argument 1) begins, in lower case, with pszSwitch's three characters.
bool IsSwitch(const std::vector<NkWString>& argv, const WCHAR* pszSwitch);

class CDriverVersion {
public:
    // 0: an older or unidentifiable installation (or its leftovers), 1: a newer one, 2: no
    // driver, 3: the same version.
    static int CheckDriverVersion(const WCHAR* pszDriver, const WCHAR* pszProcessor, DWORD dwMajor, DWORD dwMinor,
                                  DWORD dwBuild, DWORD dwExtra, int nOSVersion);
};

class CVTXPOS_InstallerDlg {
public:
    CVTXPOS_InstallerDlg(IInstallerView& view, std::vector<NkWString> argv);
    ~CVTXPOS_InstallerDlg();
    CVTXPOS_InstallerDlg(const CVTXPOS_InstallerDlg&) = delete;
    CVTXPOS_InstallerDlg& operator=(const CVTXPOS_InstallerDlg&) = delete;

    // ---- events (dialog thread) ----
    void OnInitDialog();
    void OnTimer(UINT_PTR nIdEvent);
    // The refresh posted for step nStep (wParam of WM_PROGRESS_REFRESH) shows that step's text.
    void OnProgressRefresh(WPARAM nStep);
    void OnCloseLater();

    bool IsBusy() const { return m_bBusy; }
    bool IsVisible() const { return m_bVisible; }
    bool IsWorkerRunning() const;
    const InstallContext& Context() const { return m_ctx; }
    CProgressView& Progress() { return m_progress; }
    // How the flow ended (exitcode.h); SETUP_EXIT_DONE until the worker says otherwise.
    SetupExitCode ExitCode() const { return m_exitCode; }

private:
    void Installprinter();
    bool CheckDriverVersion();
    bool StopRequested() const { return m_bStop; }
    void CloseWith(int nResult);

    IInstallerView& m_view;
    std::vector<NkWString> m_argv;
    CProgressView m_progress;
    InstallContext m_ctx;
    std::thread m_worker;
    mutable std::mutex m_workerMutex;
    std::condition_variable m_workerEnded;
    bool m_bWorkerRunning = false;  // guarded by m_workerMutex
    std::atomic<bool> m_bStop{false};
    std::atomic<bool> m_bBusy{false};
    std::atomic<bool> m_bVisible{false};
    std::atomic<SetupExitCode> m_exitCode{SETUP_EXIT_DONE};
};
