// win32view.h - the uninstaller's window on Windows (Windows builds only): dialog 102
// "Uninstaller" of the program's resources, run by the dialog layer's Win32 backend
// (dialog/win32dialog.h).
//
//   int WINAPI wWinMain(...) { return UninstallerWinMain(args); }  // the arguments after the program
//
// The printer list is the backend's check list (a click in an item's box or the space bar
// toggles it and tells the dialog OnPrinterListChanged); Uninstall, Cancel, and Escape or the
// close box (OnEscape) go to the dialog; the posted WM_PROGRESS_REFRESH and WM_UNINSTALLER_CLOSE
// too. While busy: the wait cursor and no Close item in the system menu. Hidden until the flow
// makes it visible. The wait cursor and the hidden state are the backend's CMainDialogLook,
// shared with the installer.
// The removal thread's requests reach the dialog's thread: message boxes through
// CallOnDialogThread, timers and the busy look through posted messages; the list and the
// buttons through the window functions.
//
// Message boxes: MessageBoxW with the program's name "NRPK70_Uninstaller" as caption, owned by
// the dialog.
#pragma once

#ifdef _WIN32
#include "common/singlecopy.h"
#include "dialog/win32dialog.h"
#include "uninstallerapp.h"

class CWin32UninstallerView : public IUninstallerView, private CWin32DialogHandler {
public:
    CWin32UninstallerView() = default;
    CWin32UninstallerView(const CWin32UninstallerView&) = delete;
    CWin32UninstallerView& operator=(const CWin32UninstallerView&) = delete;

    // Runs dialog 102 modally with dlg's events; answers its result.
    int RunModal(CVTXPOS_UninstallerDlg& dlg);

    // ---- IUninstallerView ----
    HWND MainWindow() override { return m_controls.Window(); }
    HWND ProgressBar() override;
    void SetTitle(const NkWString& strTitle) override;
    void Hide() override;
    void SetBusyLook(bool bBusy) override;
    void SetTimer(UINT_PTR nIdEvent, UINT uElapseMs) override { PostTimer(MainWindow(), nIdEvent, uElapseMs); }
    void KillTimer(UINT_PTR nIdEvent) override { PostKillTimer(MainWindow(), nIdEvent); }
    void EndDialog(int nResult) override;
    void SetStepText(const NkWString& strText) override;
    void ResetPrinterList() override;
    void AddPrinterEntry(const NkWString& strName) override;
    int PrinterEntryCount() override;
    NkWString PrinterEntryText(int nIndex) override;
    bool IsPrinterEntryChecked(int nIndex) override;
    void CheckPrinterEntry(int nIndex, bool bCheck) override;
    void EnableUninstall(bool bEnable) override;
    void EnableCancel(bool bEnable) override;
    UninstallerAnswer ShowMessage(const NkWString& strText, UninstallerIcon icon, bool bYesNo) override;

private:
    BOOL OnInitDialog(HWND hDlg) override;
    bool OnMessage(HWND hDlg, UINT uMsg, WPARAM wParam, LPARAM lParam, LRESULT& lResult) override;

    CVTXPOS_UninstallerDlg* m_pDlg = nullptr;
    CWin32Dialog m_controls;
    CMainDialogLook m_look;
};

// The program's host on Windows: the Win32 view, the instance counter of the running copies
// (common/singlecopy.h) and the other copy's window brought forward with the window functions.
class CWin32UninstallerHost : public IUninstallerAppHost {
public:
    explicit CWin32UninstallerHost(CWin32UninstallerView& view) : m_view(view) {}
    CWin32UninstallerHost(const CWin32UninstallerHost&) = delete;
    CWin32UninstallerHost& operator=(const CWin32UninstallerHost&) = delete;
    LONG IncrementInstanceCounter() override { return m_instances.Increment(); }
    bool ActivateWindow(const WCHAR* pszTitle) override { return ActivateProgramWindow(pszTitle); }
    IUninstallerView& View() override { return m_view; }
    int RunModal(CVTXPOS_UninstallerDlg& dlg) override { return m_view.RunModal(dlg); }

private:
    CWin32UninstallerView& m_view;
    CInstanceCounter m_instances{L"NRPK70_Uninstaller.Instances"};
};

// The program on Windows (args: the arguments after the program): the silent run ("/su") on
// the headless view (no window, no message box), every other run on the Win32 view. Answers
// the exit code.
int UninstallerWinMain(const std::vector<NkWString>& args);
#endif
