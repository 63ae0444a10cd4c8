// The uninstaller's window on Windows (see win32view.h).
#ifdef _WIN32
#include "win32view.h"

#include "uninstallermain.h"
#include "../../resources/uninstaller/resource.h"

namespace {

const WCHAR* const kMessageCaption = L"NRPK70_Uninstaller";
// Private message that SetBusyLook posts so the system menu is changed on the dialog's thread,
// whichever thread asked; wParam is 1 for busy and 0 for not busy.
constexpr UINT WM_BUSY_LOOK = WM_APP + 20;  // wParam: busy

}  // namespace

// m_pDlg is set before the dialog runs, because OnInitDialog and OnMessage forward every event to
// it; afterwards the controls are reset to an empty CWin32Dialog and the pointer cleared, so
// neither still refers to the ended window or dialog.
int CWin32UninstallerView::RunModal(CVTXPOS_UninstallerDlg& dlg) {
    m_pDlg = &dlg;
    const INT_PTR nResult = RunModalDialog(IDD_VTXPOS_UNINSTALLER_DIALOG, nullptr, *this);
    m_controls = CWin32Dialog();
    m_pDlg = nullptr;
    return static_cast<int>(nResult);
}

BOOL CWin32UninstallerView::OnInitDialog(HWND hDlg) {
    // The controls are bound first, because the dialog's OnInitDialog already calls view functions
    // that go through m_controls (list, buttons, step text).
    m_controls = CWin32Dialog(hDlg);
    HINSTANCE hInstance = GetModuleHandleW(nullptr);
    // LR_SHARED leaves the icon to the system, so nothing here destroys it; both the big and the
    // small icon use the same image.
    if (auto hIcon = static_cast<HICON>(LoadImageW(hInstance, MAKEINTRESOURCEW(IDR_MAINFRAME), IMAGE_ICON, 0, 0,
                                                   LR_DEFAULTSIZE | LR_SHARED))) {
        SendMessageW(hDlg, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(hIcon));
        SendMessageW(hDlg, WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(hIcon));
    }
    m_pDlg->OnInitDialog();
    // TRUE lets the system give the default control the focus.
    return TRUE;
}

bool CWin32UninstallerView::OnMessage(HWND hDlg, UINT uMsg, WPARAM wParam, LPARAM lParam, LRESULT& lResult) {
    CVTXPOS_UninstallerDlg& dlg = *m_pDlg;
    // The shared look sees each message first (wait cursor, staying hidden while the dialog is not
    // visible); a message it handles reaches nothing below.
    if (m_look.OnMessage(uMsg, lParam, dlg.IsVisible(), lResult)) return true;
    switch (uMsg) {
        // wParam is the step number of the refresh, 0 for the current text.
        case WM_PROGRESS_REFRESH: dlg.OnProgressRefresh(wParam); return true;
        case WM_UNINSTALLER_CLOSE: dlg.OnCloseLater(); return true;
        // The timer id in wParam is one of the PROC_* events the dialog set through SetTimer.
        case WM_TIMER: dlg.OnTimer(wParam); return true;
        case WM_COMMAND:
            switch (LOWORD(wParam)) {
                case IDC_BUTTON_UNINSTALL: dlg.OnUninstallClicked(); return true;
                case IDC_BUTTON_CANCEL: dlg.OnCancelClicked(); return true;
                case IDCANCEL: dlg.OnEscape(); return true;  // Escape and the close box
                // Enter is taken and ignored, so it never ends the dialog.
                case IDOK: return true;
                case IDC_LIST_PRINTER:
                    // Only selection changes reach the dialog; every other notification of the
                    // list is consumed here.
                    if (HIWORD(wParam) == LBN_SELCHANGE) dlg.OnPrinterListChanged();
                    return true;
                // Other commands fall through to the backend's default handling.
                default: return false;
            }
        case WM_BUSY_LOOK: {
            // The Close item goes while busy; the system's own menu comes back afterwards.
            if (wParam)
                DeleteMenu(GetSystemMenu(hDlg, FALSE), SC_CLOSE, MF_BYCOMMAND);
            else
                GetSystemMenu(hDlg, TRUE);
            DrawMenuBar(hDlg);
            return true;
        }
        default: return false;
    }
}

HWND CWin32UninstallerView::ProgressBar() { return GetDlgItem(MainWindow(), IDC_PROGRESS); }

void CWin32UninstallerView::SetTitle(const NkWString& strTitle) { SetWindowTextW(MainWindow(), strTitle.c_str()); }

void CWin32UninstallerView::Hide() { ShowWindow(MainWindow(), SW_HIDE); }

void CWin32UninstallerView::SetBusyLook(bool bBusy) {
    // The look's state changes at once, from any thread; only the menu change is posted.
    m_look.SetBusy(bBusy);
    PostMessageW(MainWindow(), WM_BUSY_LOOK, bBusy ? 1 : 0, 0);
}

// The global function, not this member, ends the modal loop with nResult.
void CWin32UninstallerView::EndDialog(int nResult) { ::EndDialog(MainWindow(), nResult); }

void CWin32UninstallerView::SetStepText(const NkWString& strText) { m_controls.SetText(IDC_STATIC_MESSAGE, strText); }

void CWin32UninstallerView::ResetPrinterList() { m_controls.ResetList(IDC_LIST_PRINTER); }

void CWin32UninstallerView::AddPrinterEntry(const NkWString& strName) { m_controls.AddListItem(IDC_LIST_PRINTER, strName); }

int CWin32UninstallerView::PrinterEntryCount() { return m_controls.ListItemCount(IDC_LIST_PRINTER); }

NkWString CWin32UninstallerView::PrinterEntryText(int nIndex) { return m_controls.ListItemText(IDC_LIST_PRINTER, nIndex); }

bool CWin32UninstallerView::IsPrinterEntryChecked(int nIndex) {
    return m_controls.IsListItemChecked(IDC_LIST_PRINTER, nIndex);
}

void CWin32UninstallerView::CheckPrinterEntry(int nIndex, bool bCheck) {
    m_controls.SetListItemCheck(IDC_LIST_PRINTER, nIndex, bCheck);
}

void CWin32UninstallerView::EnableUninstall(bool bEnable) { m_controls.EnableControl(IDC_BUTTON_UNINSTALL, bEnable); }

void CWin32UninstallerView::EnableCancel(bool bEnable) { m_controls.EnableControl(IDC_BUTTON_CANCEL, bEnable); }

UninstallerAnswer CWin32UninstallerView::ShowMessage(const NkWString& strText, UninstallerIcon icon, bool bYesNo) {
    int nAnswer = IDOK;
    // The box is made on the dialog's thread and owned by the main window, so a question from the
    // removal thread is still modal to the dialog.
    CallOnDialogThread(MainWindow(), [&] {
        const UINT uStyle = (bYesNo ? MB_YESNO : MB_OK) |
                            (icon == UninstallerIcon::Question ? MB_ICONQUESTION : MB_ICONINFORMATION);
        nAnswer = MessageBoxW(MainWindow(), strText.c_str(), kMessageCaption, uStyle);
    });
    // An OK box answers Ok whatever MessageBoxW returned.
    if (!bYesNo) return UninstallerAnswer::Ok;
    // Any answer other than IDYES, such as a closed box, counts as No.
    return nAnswer == IDYES ? UninstallerAnswer::Yes : UninstallerAnswer::No;
}

int UninstallerWinMain(const std::vector<NkWString>& args) {
    // A silent run goes to the console view with its script, before InitWin32Dialogs, so no window
    // is created.
    if (IsSilentSwitch(args)) return UninstallerMain(args);
    InitWin32Dialogs();
    CWin32UninstallerView view;
    CWin32UninstallerHost host(view);
    CVTXPOS_UninstallerApp app(host);
    app.InitInstance(args);
    return app.ExitInstance();
}
#endif
