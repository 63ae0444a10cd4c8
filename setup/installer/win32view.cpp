// The installer's windows on Windows (see win32view.h).
#ifdef _WIN32
#include "win32view.h"

#include "consoleview.h"
#include "../../resources/installer/resource.h"

namespace {

// Title of every message box this view shows, whichever window owns it.
const WCHAR* const kMessageCaption = L"NRPK70_Installer";
// Posted rather than handled inside the IP address control's notification, so the message box
// opens only after that notification has returned.
constexpr UINT WM_PORT_REFUSAL = WM_APP + 20;  // shows the refusal of an IP address field

// Builds the MessageBoxW style from two choices: MB_YESNO or MB_OK, plus one icon flag. Error maps
// to the exclamation icon, and None adds no icon. Example: Question with bYesNo gives MB_YESNO |
// MB_ICONQUESTION.
UINT MessageStyle(MessageIcon icon, bool bYesNo) {
    UINT uStyle = bYesNo ? MB_YESNO : MB_OK;
    switch (icon) {
        case MessageIcon::Information: uStyle |= MB_ICONINFORMATION; break;
        case MessageIcon::Question: uStyle |= MB_ICONQUESTION; break;
        case MessageIcon::Error: uStyle |= MB_ICONEXCLAMATION; break;
        case MessageIcon::None: break;
    }
    return uStyle;
}

// Loads IDR_MAINFRAME twice, at the system's large and small icon sizes. LR_SHARED leaves the
// icons to the system, so they are never destroyed here. An icon that fails to load is skipped and
// the window keeps its default.
void SetProgramIcons(HWND hDlg) {
    HINSTANCE hInstance = GetModuleHandleW(nullptr);
    auto hBig = static_cast<HICON>(LoadImageW(hInstance, MAKEINTRESOURCEW(IDR_MAINFRAME), IMAGE_ICON,
                                              GetSystemMetrics(SM_CXICON), GetSystemMetrics(SM_CYICON), LR_SHARED));
    auto hSmall = static_cast<HICON>(LoadImageW(hInstance, MAKEINTRESOURCEW(IDR_MAINFRAME), IMAGE_ICON,
                                                GetSystemMetrics(SM_CXSMICON), GetSystemMetrics(SM_CYSMICON), LR_SHARED));
    if (hBig) SendMessageW(hDlg, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(hBig));
    if (hSmall) SendMessageW(hDlg, WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(hSmall));
}

}  // namespace

// If template IDD_PORT_DIALOG cannot be loaded, m_hiddenPort stays default-constructed and the
// hidden use works on that.
CWin32InstallerView::CWin32InstallerView() {
    DialogTemplate portTemplate;
    if (LoadDialogTemplate("NRPK70_Installer", IDD_PORT_DIALOG, portTemplate)) m_hiddenPort = CDialog(portTemplate);
}

// m_pDlg must be set before the dialog runs because CMainHandler::OnInitDialog dereferences it.
// After the dialog ends, both members are cleared, so MainWindow answers null.
int CWin32InstallerView::RunModal(CVTXPOS_InstallerDlg& dlg) {
    m_pDlg = &dlg;
    const INT_PTR nResult = RunModalDialog(IDD_VTXPOS_INSTALLER_DIALOG, nullptr, m_mainHandler);
    m_hMain = nullptr;
    m_pDlg = nullptr;
    return static_cast<int>(nResult);
}

// The handle is stored before the dialog's OnInitDialog, because that call reaches the window
// through the view's methods, which all use m_hMain.
BOOL CWin32InstallerView::CMainHandler::OnInitDialog(HWND hDlg) {
    m_view.m_hMain = hDlg;
    SetProgramIcons(hDlg);
    m_view.m_pDlg->OnInitDialog();
    return TRUE;
}

bool CWin32InstallerView::CMainHandler::OnMessage(HWND hDlg, UINT uMsg, WPARAM wParam, LPARAM lParam,
                                                  LRESULT& lResult) {
    CVTXPOS_InstallerDlg& dlg = *m_view.m_pDlg;
    // The shared look gets each message first and is told whether the dialog is visible. A message
    // it handles goes no further.
    if (m_view.m_look.OnMessage(uMsg, lParam, dlg.IsVisible(), lResult)) return true;
    switch (uMsg) {
        case WM_PROGRESS_REFRESH: dlg.OnProgressRefresh(wParam); return true;
        case WM_INSTALLER_CLOSE_LATER: dlg.OnCloseLater(); return true;
        // The timer is killed before OnTimer, so a timer that OnTimer arms again with the same id
        // survives.
        case WM_TIMER:
            KillTimer(hDlg, wParam);
            dlg.OnTimer(wParam);
            return true;
        case WM_COMMAND:
            // Enter and Escape are swallowed: the dialog cannot be closed from the keyboard.
            return LOWORD(wParam) == IDOK || LOWORD(wParam) == IDCANCEL;
        default: return false;
    }
}

HWND CWin32InstallerView::ProgressBar() { return GetDlgItem(m_hMain, IDC_PROGRESS); }

void CWin32InstallerView::SetDriverTexts(const NkWString& strName, const NkWString& strVersion) {
    SetDlgItemTextW(m_hMain, IDC_DRIVER_NAME, strName.c_str());
    SetDlgItemTextW(m_hMain, IDC_DRIVER_VERSION, strVersion.c_str());
}

void CWin32InstallerView::SetStepText(const NkWString& strText) {
    SetDlgItemTextW(m_hMain, IDC_MESSAGE, strText.c_str());
}

void CWin32InstallerView::Show(bool bShow) { ShowWindow(m_hMain, bShow ? SW_SHOW : SW_HIDE); }

void CWin32InstallerView::EndDialog(int nResult) { ::EndDialog(m_hMain, nResult); }

// Runs on the dialog's thread, since the caller may be a worker. The answer is true only when the
// dialog ended with IDOK. Clearing m_hPort afterwards sends PortControls, EnableNetworkFields and
// the message owner back to the hidden dialog and the main window.
bool CWin32InstallerView::RunPortDialog(CPort_Dlg& dlg) {
    bool bConfirmed = false;
    CallOnDialogThread(m_hMain, [&] {
        m_pPortDlg = &dlg;
        bConfirmed = RunModalDialog(IDD_PORT_DIALOG, m_hMain, m_portHandler) == IDOK;
        m_hPort = nullptr;
        m_pPortDlg = nullptr;
    });
    return bConfirmed;
}

// m_portWindow is filled before m_hPort is set, so any code that sees m_hPort non-null finds the
// window ready. Both are set before OnInitDialog, whose calls go through PortControls.
BOOL CWin32InstallerView::CPortHandler::OnInitDialog(HWND hDlg) {
    m_view.m_portWindow = CWin32Dialog(hDlg);
    m_view.m_hPort = hDlg;
    m_view.m_pPortDlg->OnInitDialog();
    return TRUE;
}

bool CWin32InstallerView::CPortHandler::OnMessage(HWND hDlg, UINT uMsg, WPARAM wParam, LPARAM lParam,
                                                  LRESULT& lResult) {
    CPort_Dlg& dlg = *m_view.m_pPortDlg;
    if (uMsg == WM_COMMAND) {
        const int nId = LOWORD(wParam);
        // Only BN_CLICKED from the radio range counts. Other notifications from those buttons fall
        // through to the checks below and are not handled.
        if (nId >= IDC_RADIO_COM1 && nId <= IDC_RADIO_WLAN && HIWORD(wParam) == BN_CLICKED) {
            dlg.OnBnClickedRadio();
            return true;
        }
        if (nId == IDOK) {
            // The dialog stays open when OnBnClickedNext answers false.
            if (dlg.OnBnClickedNext()) ::EndDialog(hDlg, IDOK);
            return true;
        }
        if (nId == IDCANCEL) {
            ::EndDialog(hDlg, IDCANCEL);
            return true;
        }
        return false;
    }
    if (uMsg == WM_NOTIFY) {
        // Only the common header is read until the sender and code show that the notification
        // really is an NMIPADDRESS.
        auto* pNotify = reinterpret_cast<NMIPADDRESS*>(lParam);
        if (pNotify->hdr.idFrom != IDC_IPADDRESS || pNotify->hdr.code != IPN_FIELDCHANGED) return false;
        // Keeps the index inside the four-element m_addressFields.
        if (pNotify->iField < 0 || pNotify->iField > 3) return false;
        const size_t nField = static_cast<size_t>(pNotify->iField);
        NkWString strMessage;
        // An accepted value is recorded so a later refusal can put it back. Example: a field at
        // 192 typed as 300 is refused and iValue returns to 192.
        if (CheckAddressField(pNotify->iValue, strMessage)) {
            m_view.m_addressFields[nField] = pNotify->iValue;
        } else {
            // Refused: the field keeps its value, and the message comes once the control is done.
            pNotify->iValue = m_view.m_addressFields[nField];
            // Only one refusal is held; a second one before the posted message arrives overwrites
            // it.
            m_view.m_strRefusal = strMessage;
            PostMessageW(hDlg, WM_PORT_REFUSAL, 0, 0);
        }
        lResult = 0;
        return true;
    }
    if (uMsg == WM_PORT_REFUSAL) {
        m_view.ShowCheckMessage(m_view.m_strRefusal);
        return true;
    }
    return false;
}

IDialogControls& CWin32InstallerView::PortControls() {
    if (m_hPort.load()) return m_portWindow;
    return m_hiddenPort;
}

// One data exchange over whichever controls PortControls picks. Answers the first failed check's
// message, empty when all passed.
NkWString CWin32InstallerView::ExchangeData(bool bSaveAndValidate, const std::function<void(CDataExchange&)>& exchange) {
    CDataExchange dx(PortControls(), bSaveAndValidate);
    exchange(dx);
    return dx.FailMessage();
}

// The octets also become the last accepted fields, so a refusal restores the address set here and
// not an older typed one.
void CWin32InstallerView::SetIpAddress(const BYTE octets[4]) {
    for (size_t i = 0; i < 4; ++i) m_addressFields[i] = octets[i];
    PortControls().SetAddress(IDC_IPADDRESS, octets);
}

void CWin32InstallerView::GetIpAddress(BYTE octets[4]) { PortControls().GetAddress(IDC_IPADDRESS, octets); }

void CWin32InstallerView::EnableNetworkFields(bool bEnable) {
    if (m_hPort.load()) {
        m_portWindow.EnableControl(IDC_IPADDRESS, bEnable);
        m_portWindow.EnableControl(IDC_PORT_NUMBER, bEnable);
    } else {
        m_hiddenPort.EnableControl(IDC_IPADDRESS, bEnable);
        m_hiddenPort.EnableControl(IDC_PORT_NUMBER, bEnable);
    }
}

void CWin32InstallerView::ShowCheckMessage(const NkWString& strText) {
    ShowMessage(strText, MessageIcon::Error, false);
}

// For an OK box the answer is always Ok. For a yes/no box, any result other than IDYES counts as
// No.
MessageAnswer CWin32InstallerView::ShowMessage(const NkWString& strText, MessageIcon icon, bool bYesNo) {
    int nAnswer = IDOK;
    CallOnDialogThread(m_hMain, [&] {
        HWND hOwner = m_hPort.load() ? m_hPort.load() : m_hMain;
        nAnswer = MessageBoxW(hOwner, strText.c_str(), kMessageCaption, MessageStyle(icon, bYesNo));
    });
    if (!bYesNo) return MessageAnswer::Ok;
    return nAnswer == IDYES ? MessageAnswer::Yes : MessageAnswer::No;
}

// "/si" is tested before InitWin32Dialogs, so a silent run never initialises the Win32 dialogs.
int InstallerWinMain(const std::vector<NkWString>& argv) {
    if (IsSwitch(argv, L"/si")) return InstallerMain(argv);
    InitWin32Dialogs();
    CWin32InstallerView view;
    CWin32InstallerHost host(view);
    CVTXPOS_InstallerApp app(host);
    app.InitInstance(argv);
    return app.ExitInstance();
}
#endif
