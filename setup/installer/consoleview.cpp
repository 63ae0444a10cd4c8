// The installer's windows without a screen (see consoleview.h).
#include "consoleview.h"

#include <cstdlib>
#include <iostream>

#include "../../resources/installer/resource.h"
#include "common/script.h"

namespace {

const WCHAR* const kMainClass = WSZ("NRPK70InstallerConsole");
const WCHAR* const kPortClass = WSZ("NRPK70InstallerPortConsole");
// MainProc leaves this message to DefWindowProcW. It matters only because it makes a blocked
// GetMessageW in RunModal return, so the loop looks at the timers again.
constexpr UINT kWakeUp = WM_USER + 100;  // posted to wake the dialog thread for a timer

std::mutex g_viewsMutex;
// The map is allocated once and never freed, so window procedures that run late in process exit
// still find it whatever order the statics are destroyed in.
std::map<HWND, CConsoleInstallerView*>& Views() {
    static auto* p = new std::map<HWND, CConsoleInstallerView*>();
    return *p;
}
// Maps a view to the dialog it is running. RunModal fills it and the destructor removes it;
// MainProc also adds a null entry for a view that has not run a dialog yet.
std::map<CConsoleInstallerView*, CVTXPOS_InstallerDlg*>& Dialogs() {
    static auto* p = new std::map<CConsoleInstallerView*, CVTXPOS_InstallerDlg*>();
    return *p;
}

// The dialog is looked up under g_viewsMutex, but its handler is called after the lock is
// released, so a handler may create or destroy views without deadlocking. A window with no dialog
// yet falls through to DefWindowProcW.
LRESULT CALLBACK MainProc(HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam) {
    CVTXPOS_InstallerDlg* pDlg = nullptr;
    {
        std::lock_guard lock(g_viewsMutex);
        auto it = Views().find(hWnd);
        if (it != Views().end()) pDlg = Dialogs()[it->second];
    }
    if (pDlg && uMsg == WM_PROGRESS_REFRESH) {
        pDlg->OnProgressRefresh(wParam);
        return 0;
    }
    if (pDlg && uMsg == WM_INSTALLER_CLOSE_LATER) {
        pDlg->OnCloseLater();
        return 0;
    }
    return DefWindowProcW(hWnd, uMsg, wParam, lParam);
}

ULONGLONG NowMs() { return GetTickCount64(); }

// Case does not matter: "com3" gives 2, "Usb" gives 18 and "wlan" gives 19. "COM19" or "COM" give
// -2, because atoi yields 19 or 0, both outside 1..18.
int PortTypeOf(const std::string& text) {
    std::string upper;
    for (char c : text) upper += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    if (upper == "USB") return PORT_TYPE_USB;
    if (upper == "WLAN") return PORT_TYPE_NETWORK;
    if (upper.rfind("COM", 0) == 0) {
        const int n = std::atoi(upper.c_str() + 3);
        if (n >= 1 && n <= 18) return n - 1;
    }
    return -2;  // not a port
}

}  // namespace

// When a template fails to load, that dialog stays a default CDialog with no controls. The two
// window classes are registered once per process; the result is not checked.
CConsoleInstallerView::CConsoleInstallerView(std::vector<std::string> script, std::ostream* pOut, bool bTerminal)
    : m_script(script.begin(), script.end()), m_pOut(pOut), m_bTerminal(bTerminal) {
    DialogTemplate mainTemplate;
    if (LoadDialogTemplate("NRPK70_Installer", IDD_VTXPOS_INSTALLER_DIALOG, mainTemplate))
        m_mainDialog = CDialog(mainTemplate);
    DialogTemplate portTemplate;
    if (LoadDialogTemplate("NRPK70_Installer", IDD_PORT_DIALOG, portTemplate)) m_portDialog = CDialog(portTemplate);
    static const bool s_bClasses = [] {
        WNDCLASSEXW wc = {};
        wc.cbSize = sizeof wc;
        wc.lpfnWndProc = &MainProc;
        wc.lpszClassName = kMainClass;
        const bool bMain = RegisterClassExW(&wc) != 0;
        wc.lpfnWndProc = &DefWindowProcW;
        wc.lpszClassName = kPortClass;
        return RegisterClassExW(&wc) != 0 && bMain;
    }();
    (void)s_bClasses;
    m_hMain = CreateWindowExW(0, kMainClass, WSZ("Installation Progress"), WS_POPUP, 0, 0, 0, 0, nullptr, nullptr,
                              nullptr, nullptr);
    // The callback locks m_mutex, which is a plain std::mutex. Code on this thread must therefore
    // not drive the progress bar window while it holds m_mutex.
    m_pProgressBar = std::make_unique<CProgressBarWindow>(m_hMain, IDC_PROGRESS, [this](int nPosition) {
        std::lock_guard lock(m_mutex);
        m_mainDialog.SetPosition(IDC_PROGRESS, nPosition);
    });
    // The view is registered last, so MainProc never finds a view that is only half built.
    std::lock_guard lock(g_viewsMutex);
    Views()[m_hMain] = this;
}

// The view is unregistered first, so MainProc stops reaching this object before it goes. The
// progress bar is destroyed before m_hMain, its parent window.
CConsoleInstallerView::~CConsoleInstallerView() {
    {
        std::lock_guard lock(g_viewsMutex);
        Views().erase(m_hMain);
        Dialogs().erase(this);
    }
    m_pProgressBar.reset();
    DestroyWindow(m_hMain);
}

int CConsoleInstallerView::RunModal(CVTXPOS_InstallerDlg& dlg) {
    {
        std::lock_guard lock(g_viewsMutex);
        Dialogs()[this] = &dlg;
    }
    m_pDlg = &dlg;
    dlg.OnInitDialog();
    // Each pass dispatches every posted message, then handles at most one timer. Only when no
    // timer is pending does it block in GetMessageW.
    while (!HasEnded()) {
        MSG msg;
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&msg);
        if (HasEnded()) break;
        UINT_PTR nDue = 0;
        ULONGLONG ullDue = 0;
        {
            std::lock_guard lock(m_mutex);
            if (!m_timers.empty()) {
                auto first = m_timers.begin();
                for (auto it = m_timers.begin(); it != m_timers.end(); ++it)
                    if (it->second < first->second) first = it;
                nDue = first->first;
                ullDue = first->second;
                // The timer is removed before it fires, so each timer fires once. OnTimer has to
                // call SetTimer again to repeat it.
                m_timers.erase(first);
            }
        }
        if (nDue) {
            const ULONGLONG ullNow = NowMs();
            // Example: due at 1500 with the clock at 1200, the thread sleeps 300 ms. A timer
            // already past due fires without sleeping.
            if (ullDue > ullNow) Sleep(static_cast<DWORD>(ullDue - ullNow));  // the clock moves on to the timer
            // As in a message loop, a timer comes after the messages posted before it.
            while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&msg);
            dlg.OnTimer(nDue);
            continue;
        }
        if (GetMessageW(&msg, nullptr, 0, 0)) DispatchMessageW(&msg);
    }
    m_pDlg = nullptr;
    return Result();
}

void CConsoleInstallerView::SetDriverTexts(const NkWString& strName, const NkWString& strVersion) {
    std::lock_guard lock(m_mutex);
    m_mainDialog.SetText(IDC_DRIVER_NAME, strName);
    m_mainDialog.SetText(IDC_DRIVER_VERSION, strVersion);
}

void CConsoleInstallerView::SetStepText(const NkWString& strText) {
    {
        std::lock_guard lock(m_mutex);
        m_mainDialog.SetText(IDC_MESSAGE, strText);
    }
    // IsShown takes m_mutex itself, so it is called only after the scoped lock above has been
    // released.
    if (IsShown()) Print("  " + NkToUtf8(strText));
}

void CConsoleInstallerView::Show(bool bShow) {
    // A show request is refused while the dialog is not to be visible.
    const bool bAllowed = !bShow || (m_pDlg && m_pDlg->IsVisible());
    // The window is hidden whenever the request is refused, and m_bShown records the state that
    // results, not the state asked for.
    ShowWindow(m_hMain, bShow && bAllowed ? SW_SHOW : SW_HIDE);
    std::lock_guard lock(m_mutex);
    m_bShown = bShow && bAllowed;
}

void CConsoleInstallerView::SetBusyLook(bool bBusy) {
    std::lock_guard lock(m_mutex);
    m_bBusyLook = bBusy;
}

void CConsoleInstallerView::SetTimer(UINT_PTR nIdEvent, UINT uElapseMs) {
    {
        std::lock_guard lock(m_mutex);
        // Setting an id that is already pending replaces its due time, so only one entry per id
        // exists.
        m_timers[nIdEvent] = NowMs() + uElapseMs;
    }
    // Wakes the dialog thread if it is blocked in GetMessageW, so a timer set from a worker is
    // noticed.
    PostMessageW(m_hMain, kWakeUp, 0, 0);
}

// This only records the result. RunModal notices it at its next HasEnded check.
void CConsoleInstallerView::EndDialog(int nResult) {
    std::lock_guard lock(m_mutex);
    m_bEnded = true;
    m_nResult = nResult;
}

bool CConsoleInstallerView::RunPortDialog(CPort_Dlg& dlg) {
    {
        std::lock_guard lock(m_mutex);
        m_bPortDialogShown = true;
    }
    Print("Port Type");
    // The dialog's window, a pop-up of the main window while the dialog runs: the window a second
    // copy of the program looks for first.
    struct CPortWindow {
        HWND h;
        ~CPortWindow() {
            if (h) DestroyWindow(h);
        }
    } portWindow{CreateWindowExW(0, kPortClass, WSZ("Port Type"), WS_POPUP | WS_VISIBLE, 0, 0, 0, 0, m_hMain,
                                 nullptr, nullptr, nullptr)};
    dlg.OnInitDialog();
    std::string line;
    NkWString strAddressRefusal;  // of the last address typed, until one is taken
    while (NextLine(line, "port> ")) {
        if (line == "next") {
            // While the last typed address stands refused, "next" only repeats the refusal and
            // OnBnClickedNext is not called.
            if (!strAddressRefusal.empty())
                ShowCheckMessage(strAddressRefusal);
            else if (dlg.OnBnClickedNext())
                return true;
        } else if (line == "close") {
            return false;
        } else if (line.rfind("select ", 0) == 0 && PortTypeOf(line.substr(7)) >= 0) {
            bool bClicked = false;
            {
                std::lock_guard lock(m_mutex);
                bClicked = m_portDialog.ClickButton(m_portDialog.GetRadioId(IDC_RADIO_COM1, PortTypeOf(line.substr(7))));
            }
            if (bClicked) dlg.OnBnClickedRadio();
        } else if (line == "ip" || line.rfind("ip ", 0) == 0) {
            // A bare "ip" hands an empty string to TypeIpAddress, which checks it like any other
            // text.
            const std::string address = line.size() > 3 ? line.substr(3) : std::string();
            strAddressRefusal = TypeIpAddress(address);
        } else if (line.rfind("portnumber ", 0) == 0) {
            std::lock_guard lock(m_mutex);
            // The eleven characters of "portnumber " are dropped, and the rest is stored
            // unchecked. Checks happen only when the dialog's data exchange reads it.
            m_portDialog.SetText(IDC_PORT_NUMBER, NkFromUtf8(line.substr(11)));
        } else {
            Print("port dialog: unknown action \"" + line + "\"");
        }
    }
    return false;  // the end of the input closes the dialog
}

MessageAnswer CConsoleInstallerView::ShowMessage(const NkWString& strText, MessageIcon icon, bool bYesNo) {
    // The steps made before the message are printed before it (by the dialog's thread).
    if (CProgressView* pProgress = GetProgressView()) pProgress->WaitForRefreshes();
    Print("[message] " + NkToUtf8(strText));
    // This default is the answer when the input ends before a valid reply: No to a question, OK to
    // a notice.
    MessageAnswer answer = bYesNo ? MessageAnswer::No : MessageAnswer::Ok;
    std::string line;
    while (NextLine(line, bYesNo ? "yes/no> " : "ok> ")) {
        if (bYesNo && (line == "yes" || line == "no")) {
            answer = line == "yes" ? MessageAnswer::Yes : MessageAnswer::No;
            break;
        }
        if (!bYesNo && line == "ok") break;
        Print("message box: unknown answer \"" + line + "\"");
    }
    std::lock_guard lock(m_mutex);
    // A message is recorded only once it is answered, with the answer given, so Messages() shows
    // them in the order they were closed.
    m_messages.push_back({strText, icon, answer});
    return answer;
}

NkWString CConsoleInstallerView::ExchangeData(bool bSaveAndValidate,
                                              const std::function<void(CDataExchange&)>& exchange) {
    // m_mutex is held while exchange runs, so the callback must not call any method of this view
    // that locks m_mutex. That would deadlock on the non-recursive mutex.
    std::lock_guard lock(m_mutex);
    CDataExchange dx(m_portDialog, bSaveAndValidate);
    exchange(dx);
    return dx.FailMessage();
}

void CConsoleInstallerView::SetIpAddress(const BYTE octets[4]) {
    std::lock_guard lock(m_mutex);
    m_portDialog.SetAddress(IDC_IPADDRESS, octets);
}

void CConsoleInstallerView::GetIpAddress(BYTE octets[4]) {
    std::lock_guard lock(m_mutex);
    m_portDialog.GetAddress(IDC_IPADDRESS, octets);
}

void CConsoleInstallerView::EnableNetworkFields(bool bEnable) {
    std::lock_guard lock(m_mutex);
    m_portDialog.EnableControl(IDC_IPADDRESS, bEnable);
    m_portDialog.EnableControl(IDC_PORT_NUMBER, bEnable);
}

void CConsoleInstallerView::ShowCheckMessage(const NkWString& strText) { ShowMessage(strText, MessageIcon::Error, false); }

NkWString CConsoleInstallerView::DriverName() {
    std::lock_guard lock(m_mutex);
    return m_mainDialog.GetText(IDC_DRIVER_NAME);
}
NkWString CConsoleInstallerView::DriverVersion() {
    std::lock_guard lock(m_mutex);
    return m_mainDialog.GetText(IDC_DRIVER_VERSION);
}
NkWString CConsoleInstallerView::StepText() {
    std::lock_guard lock(m_mutex);
    return m_mainDialog.GetText(IDC_MESSAGE);
}
bool CConsoleInstallerView::IsShown() {
    std::lock_guard lock(m_mutex);
    return m_bShown;
}
bool CConsoleInstallerView::IsBusyLook() {
    std::lock_guard lock(m_mutex);
    return m_bBusyLook;
}
bool CConsoleInstallerView::HasEnded() {
    std::lock_guard lock(m_mutex);
    return m_bEnded;
}
int CConsoleInstallerView::Result() {
    std::lock_guard lock(m_mutex);
    return m_nResult;
}
bool CConsoleInstallerView::WasPortDialogShown() {
    std::lock_guard lock(m_mutex);
    return m_bPortDialogShown;
}
bool CConsoleInstallerView::AreNetworkFieldsEnabled() {
    std::lock_guard lock(m_mutex);
    return m_portDialog.IsControlEnabled(IDC_IPADDRESS) && m_portDialog.IsControlEnabled(IDC_PORT_NUMBER);
}
std::vector<CConsoleInstallerView::Message> CConsoleInstallerView::Messages() {
    std::lock_guard lock(m_mutex);
    return m_messages;
}
int CConsoleInstallerView::ProgressPosition() {
    std::lock_guard lock(m_mutex);
    return m_mainDialog.GetPosition(IDC_PROGRESS);
}
// This returns a copy taken under the lock, so a test may inspect it while the dialog thread goes
// on changing the original.
CDialog CConsoleInstallerView::MainDialog() {
    std::lock_guard lock(m_mutex);
    return m_mainDialog;
}

// Script lines come first. The terminal is read only when bTerminal is set, and the prompt is
// written only before a terminal read.
bool CConsoleInstallerView::NextLine(std::string& line, const char* pszPrompt) {
    {
        std::lock_guard lock(m_mutex);
        if (!m_script.empty()) {
            line = m_script.front();
            m_script.pop_front();
            return true;
        }
    }
    if (!m_bTerminal) return false;
    if (m_pOut) *m_pOut << pszPrompt << std::flush;
    return static_cast<bool>(std::getline(std::cin, line));
}

// "A.B.C.D": the four fields typed in turn, checked like an address from the command line. An
// address the control cannot hold is refused with its message and keeps "next" from ending the
// dialog until an address is taken.
NkWString CConsoleInstallerView::TypeIpAddress(const std::string& text) {
    int fields[4] = {0, 0, 0, 0};
    // The whole address is checked before any field is written, so a refused address leaves the
    // control as it was.
    if (const NkWString strRefusal = CheckIpAddress(NkFromUtf8(text), fields); !strRefusal.empty()) {
        Print("port dialog: not an IP address \"" + text + "\"");
        ShowCheckMessage(strRefusal);
        return strRefusal;
    }
    for (int i = 0; i < 4; ++i) {
        NkWString strMessage;
        bool bTaken = false;
        {
            std::lock_guard lock(m_mutex);
            bTaken = m_portDialog.SetAddressField(IDC_IPADDRESS, i, fields[i], &strMessage);
        }
        // A field the control does not take shows its message, but the loop goes on with the next
        // field and the answer stays empty. Such a refusal does not block "next".
        if (!bTaken && !strMessage.empty()) ShowCheckMessage(strMessage);
    }
    return NkWString();
}

void CConsoleInstallerView::Print(const std::string& text) {
    if (m_pOut) *m_pOut << text << std::endl;
}

// When the script cannot be read, the program exits with SETUP_EXIT_NO_MACHINE. Otherwise the
// objects are built in the order view, host, app, since each holds a reference to the one before.
int InstallerMain(const std::vector<NkWString>& argv) {
    std::vector<std::string> script;
    if (!ReadScript("NRPK70_Installer", &script)) return SETUP_EXIT_NO_MACHINE;
    CConsoleInstallerView view(std::move(script), &std::cout, true);
    CConsoleInstallerHost host(view);
    CVTXPOS_InstallerApp app(host);
    app.InitInstance(argv);
    return app.ExitInstance();
}
