// win32view.h - the installer's windows on Windows (Windows builds only): the main dialog
// (resource 102 "Installation Progress") and the port dialog (resource 130 "Port Type") of the
// program's resources, run by the dialog layer's Win32 backend (dialog/win32dialog.h).
//
//   int WINAPI wWinMain(...) { return InstallerWinMain(CommandLineArguments()); }  // [0] the program
//
// The main dialog: hidden until the installer's flow makes it visible and the wait cursor
// while busy (both the backend's CMainDialogLook, shared with the uninstaller), Escape and
// Enter swallowed, the progress bar the real progress control, the posted WM_PROGRESS_REFRESH
// and WM_INSTALLER_CLOSE_LATER handed to the dialog, each timer killed when it fires. The worker's requests reach the dialog's thread: the port
// dialog and message boxes through CallOnDialogThread, timers through PostTimer.
//
// The port dialog: modal, owned by the main dialog; radio buttons 1017..1038 -> OnBnClickedRadio,
// Next -> OnBnClickedNext (ends the dialog when it confirms), the close box and Escape cancel.
// A field of the IP address control typed outside 0..255 is refused with the framework's
// message and keeps its value, as in the headless dialog. The port dialog's hidden use (no
// window) reads and writes a headless dialog built from template 130.
//
// Message boxes: MessageBoxW with the program's name "NRPK70_Installer" as caption, owned by
// the port dialog while it is up, else by the main dialog.
#pragma once

#ifdef _WIN32
#include <array>
#include <atomic>

#include "common/singlecopy.h"
#include "dialog/win32dialog.h"
#include "installerapp.h"

class CWin32InstallerView : public IInstallerView, public IPortDialogView {
public:
    CWin32InstallerView();
    CWin32InstallerView(const CWin32InstallerView&) = delete;
    CWin32InstallerView& operator=(const CWin32InstallerView&) = delete;

    // Runs dialog 102 modally with dlg's events; answers its result.
    int RunModal(CVTXPOS_InstallerDlg& dlg);

    // ---- IInstallerView ----
    HWND MainWindow() override { return m_hMain; }
    HWND ProgressBar() override;
    void SetDriverTexts(const NkWString& strName, const NkWString& strVersion) override;
    void SetStepText(const NkWString& strText) override;
    void Show(bool bShow) override;
    void SetBusyLook(bool bBusy) override { m_look.SetBusy(bBusy); }
    void SetTimer(UINT_PTR nIdEvent, UINT uElapseMs) override { PostTimer(m_hMain, nIdEvent, uElapseMs); }
    void EndDialog(int nResult) override;
    IPortDialogView& PortView() override { return *this; }
    bool RunPortDialog(CPort_Dlg& dlg) override;
    MessageAnswer ShowMessage(const NkWString& strText, MessageIcon icon, bool bYesNo) override;

    // ---- IPortDialogView ----
    NkWString ExchangeData(bool bSaveAndValidate, const std::function<void(CDataExchange&)>& exchange) override;
    void SetIpAddress(const BYTE octets[4]) override;
    void GetIpAddress(BYTE octets[4]) override;
    void EnableNetworkFields(bool bEnable) override;
    void ShowCheckMessage(const NkWString& strText) override;

private:
    class CMainHandler : public CWin32DialogHandler {
    public:
        explicit CMainHandler(CWin32InstallerView& view) : m_view(view) {}
        BOOL OnInitDialog(HWND hDlg) override;
        bool OnMessage(HWND hDlg, UINT uMsg, WPARAM wParam, LPARAM lParam, LRESULT& lResult) override;

    private:
        CWin32InstallerView& m_view;
    };
    class CPortHandler : public CWin32DialogHandler {
    public:
        explicit CPortHandler(CWin32InstallerView& view) : m_view(view) {}
        BOOL OnInitDialog(HWND hDlg) override;
        bool OnMessage(HWND hDlg, UINT uMsg, WPARAM wParam, LPARAM lParam, LRESULT& lResult) override;

    private:
        CWin32InstallerView& m_view;
    };

    // The port dialog's controls: its window while it is up, else the hidden (headless) one.
    IDialogControls& PortControls();

    CMainHandler m_mainHandler{*this};
    CPortHandler m_portHandler{*this};
    CVTXPOS_InstallerDlg* m_pDlg = nullptr;
    CPort_Dlg* m_pPortDlg = nullptr;
    HWND m_hMain = nullptr;
    std::atomic<HWND> m_hPort{nullptr};
    CWin32Dialog m_portWindow;
    CDialog m_hiddenPort;                          // template 130, for the hidden use
    std::array<int, 4> m_addressFields{};          // the IP address fields last taken
    NkWString m_strRefusal;                        // the refusal shown after the field's notice
    CMainDialogLook m_look;
};

// The program's host on Windows: the Win32 view, the instance counter of the running copies
// (common/singlecopy.h) and the other copy's window brought forward with the window functions.
class CWin32InstallerHost : public IInstallerAppHost {
public:
    explicit CWin32InstallerHost(CWin32InstallerView& view) : m_view(view) {}
    CWin32InstallerHost(const CWin32InstallerHost&) = delete;
    CWin32InstallerHost& operator=(const CWin32InstallerHost&) = delete;
    LONG IncrementInstanceCounter() override { return m_instances.Increment(); }
    bool ActivateWindow(const WCHAR* pszTitle) override { return ActivateProgramWindow(pszTitle); }
    IInstallerView& View() override { return m_view; }
    int RunModal(CVTXPOS_InstallerDlg& dlg) override { return m_view.RunModal(dlg); }

private:
    CWin32InstallerView& m_view;
    CInstanceCounter m_instances{L"NRPK70_Installer.Instances"};
};

// The program on Windows (argv: [0] the program, then its arguments): the silent installation
// ("/si") runs on the headless view (no window, no message box); every other run on the Win32
// view. Answers the exit code.
int InstallerWinMain(const std::vector<NkWString>& argv);
#endif
