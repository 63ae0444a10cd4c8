// The uninstaller's window without a screen (see consoleview.h).
#include "consoleview.h"

#include <chrono>
#include <iostream>
#include <thread>

#include "../../resources/uninstaller/resource.h"

namespace {

// Class of the hidden window that receives the posted messages; it is registered once for every
// view.
const WCHAR* const kMainClass = WSZ("NRPK70_UninstallerDlg");
// Pause of the event loop while the removal thread runs.
constexpr auto kWorkerPoll = std::chrono::milliseconds(1);

// Guards the map from window handle to view. The constructor adds, the destructor removes, and the
// window procedure looks up under it.
std::mutex g_viewsMutex;
std::map<HWND, CConsoleUninstallerView*>& Views() {
    static std::map<HWND, CConsoleUninstallerView*> s_views;
    return s_views;
}

std::string Utf8(const NkWString& s) { return NkToUtf8(s); }

// ASCII only: bytes outside A..Z, including UTF-8 sequences, are left unchanged.
std::string Lower(std::string s) {
    for (auto& c : s)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return s;
}

// Strips space, tab, CR and LF at both ends; an all-blank text gives empty. Example: "
// uninstall\r" becomes "uninstall".
std::string Trim(const std::string& s) {
    const size_t first = s.find_first_not_of(" \t\r\n");
    if (first == std::string::npos) return std::string();
    return s.substr(first, s.find_last_not_of(" \t\r\n") - first + 1);
}

}  // namespace

// The dialog's window procedure: the posted refresh and close requests go to the dialog.
static LRESULT CALLBACK UninstallerWndProc(HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam) {
    // The lock is dropped before the call. A message for a window whose view is already erased is
    // dropped but still answers 0.
    if (uMsg == WM_PROGRESS_REFRESH || uMsg == WM_UNINSTALLER_CLOSE) {
        CConsoleUninstallerView* pView = nullptr;
        {
            std::lock_guard lock(g_viewsMutex);
            auto it = Views().find(hWnd);
            if (it != Views().end()) pView = it->second;
        }
        if (pView) pView->OnWindowMessage(uMsg, wParam);
        return 0;
    }
    return DefWindowProcW(hWnd, uMsg, wParam, lParam);
}

CConsoleUninstallerView::CConsoleUninstallerView(std::vector<std::string> script, std::ostream* pOut, bool bTerminal)
    : m_script(script.begin(), script.end()), m_pOut(pOut), m_bTerminal(bTerminal) {
    // Registered once per process; the static's initialisation is thread-safe and its result is
    // not used.
    static const ATOM s_class = [] {
        WNDCLASSEXW wc = {};
        wc.cbSize = sizeof wc;
        wc.lpfnWndProc = &UninstallerWndProc;
        wc.lpszClassName = kMainClass;
        return RegisterClassExW(&wc);
    }();
    (void)s_class;
    DialogTemplate tmpl;
    if (LoadDialogTemplate("NRPK70_Uninstaller", IDD_VTXPOS_UNINSTALLER_DIALOG, tmpl)) m_dialog = CDialog(tmpl);
    // A popup window that is never shown: it is the target of posted messages and the progress
    // bar's parent.
    m_hMain = CreateWindowExW(0, kMainClass, WSZ("Uninstaller"), WS_POPUP, 0, 0, 283, 161, nullptr, nullptr, nullptr,
                              nullptr);
    // Each position set on the progress bar is copied into the headless dialog under m_mutex,
    // where ProgressPosition reads it.
    m_pProgressBar = std::make_unique<CProgressBarWindow>(m_hMain, IDC_PROGRESS, [this](int nPosition) {
        std::lock_guard lock(m_mutex);
        m_dialog.SetPosition(IDC_PROGRESS, nPosition);
    });
    std::lock_guard lock(g_viewsMutex);
    Views()[m_hMain] = this;
}

// The view leaves the map first, so the window procedure can no longer reach it during teardown.
// The progress bar goes before its parent window.
CConsoleUninstallerView::~CConsoleUninstallerView() {
    {
        std::lock_guard lock(g_viewsMutex);
        Views().erase(m_hMain);
    }
    m_pProgressBar.reset();
    if (m_hMain) DestroyWindow(m_hMain);
}

// m_pDlg is read under the lock but called without it, because the dialog's handlers call back
// into view methods that lock m_mutex, which is not recursive. With no modal loop running, the
// message is dropped.
void CConsoleUninstallerView::OnWindowMessage(UINT uMsg, WPARAM wParam) {
    CVTXPOS_UninstallerDlg* pDlg = nullptr;
    {
        std::lock_guard lock(m_mutex);
        pDlg = m_pDlg;
    }
    if (!pDlg) return;
    if (uMsg == WM_PROGRESS_REFRESH) pDlg->OnProgressRefresh(wParam);
    if (uMsg == WM_UNINSTALLER_CLOSE) pDlg->OnCloseLater();
}

// Every caller in this file holds m_mutex. Nothing prints while hidden or without a stream.
void CConsoleUninstallerView::Print(const std::string& text) {
    if (m_pOut && !m_bHidden) *m_pOut << text << std::endl;
}

// ---- the modal loop ----------------------------------------------------------------------------
void CConsoleUninstallerView::PumpMessages() {
    // Dispatches every message queued for this thread without waiting, and returns once the queue
    // is empty.
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
    }
}

// m_bEnded is reset so a view reused for a second dialog does not end at once.
int CConsoleUninstallerView::RunModal(CVTXPOS_UninstallerDlg& dlg) {
    {
        std::lock_guard lock(m_mutex);
        m_pDlg = &dlg;
        m_bEnded = false;
    }
    dlg.OnInitDialog();
    return RunEvents(dlg);
}

int CConsoleUninstallerView::RunEvents(CVTXPOS_UninstallerDlg& dlg) {
    {
        std::lock_guard lock(m_mutex);
        m_pDlg = &dlg;
        // The dialog refuses to be shown while it is not visible (the silent run).
        m_bHidden = m_bHidden || !dlg.IsVisible();
        Print("[" + Utf8(m_strTitle) + "]");
    }
    for (;;) {
        PumpMessages();
        UINT_PTR nDue = 0;
        ULONGLONG ullDue = 0;
        {
            std::lock_guard lock(m_mutex);
            if (m_bEnded) break;
            // Picks the earliest due time. Example: {1: 5000, 2: 3000} gives nDue 2 due at 3000.
            for (const auto& [nId, ullAt] : m_timers)
                if (!nDue || ullAt < ullDue) {
                    nDue = nId;
                    ullDue = ullAt;
                }
        }
        const ULONGLONG ullNow = GetTickCount64();
        // The timer is not removed here. It fires on every pass once due, until the dialog kills
        // or sets it again.
        if (nDue && ullDue <= ullNow) {
            PumpMessages();  // as in a message loop, a timer comes after the messages posted before it
            dlg.OnTimer(nDue);
            continue;
        }
        if (dlg.IsRemovalRunning()) {
            // The thread moves the clock with its own pauses; give it the processor.
            std::this_thread::sleep_for(kWorkerPoll);
            continue;
        }
        if (nDue) {
            // ullDue is later than ullNow here. Example: due 3000, now 2400 sleeps 600 ms.
            Sleep(static_cast<DWORD>(ullDue - ullNow));  // nothing else runs: on to the timer
            continue;
        }
        // Reached only with no timer and no removal running, so script lines are used only when
        // the dialog waits for the user.
        DoUserAction(dlg);
    }
    // Messages posted before EndDialog are still delivered while m_pDlg is set.
    PumpMessages();
    std::lock_guard lock(m_mutex);
    m_pDlg = nullptr;
    return m_nResult;
}

// Script lines come first, then standard input only for a terminal. The lock is released around
// getline. At the end of input the terminal is turned off, so later calls answer false without
// reading.
bool CConsoleUninstallerView::NextLine(std::string& line, const char* pszPrompt) {
    {
        std::lock_guard lock(m_mutex);
        if (!m_script.empty()) {
            line = Trim(m_script.front());
            m_script.pop_front();
            return true;
        }
        if (!m_bTerminal) return false;
        if (m_pOut) *m_pOut << pszPrompt << std::flush;
    }
    if (!std::getline(std::cin, line)) {
        std::lock_guard lock(m_mutex);
        if (m_pOut) *m_pOut << std::endl;
        m_bTerminal = false;
        return false;
    }
    line = Trim(line);
    return true;
}

void CConsoleUninstallerView::DoUserAction(CVTXPOS_UninstallerDlg& dlg) {
    std::string line;
    if (!NextLine(line, "uninstall | cancel | check NAME | uncheck NAME > ")) {
        // The end of the input: the user leaves.
        if (IsCancelEnabled())
            dlg.OnCancelClicked();
        else
            dlg.OnEscape();
        return;
    }
    // Command is the first word, lowercased; argument is the trimmed rest. Example: "Check Printer
    // A" gives "check" and "Printer A". A disabled button's command falls to "not possible now".
    const std::string command = Lower(line.substr(0, line.find(' ')));
    const std::string argument = line.find(' ') == std::string::npos ? std::string() : Trim(line.substr(line.find(' ')));
    if (command == "uninstall" && IsUninstallEnabled()) {
        dlg.OnUninstallClicked();
    } else if (command == "cancel" && IsCancelEnabled()) {
        dlg.OnCancelClicked();
    } else if (command == "close") {
        dlg.OnEscape();
    } else if (command == "check" || command == "uncheck") {
        // The match is exact and case-sensitive. Every matching entry is set, but the dialog hears
        // of the change only once.
        bool bFound = false;
        for (int i = 0; i < PrinterEntryCount(); ++i)
            if (Utf8(PrinterEntryText(i)) == argument) {
                CheckPrinterEntry(i, command == "check");
                bFound = true;
            }
        if (bFound) dlg.OnPrinterListChanged();
        std::lock_guard lock(m_mutex);
        if (!bFound) Print("no printer \"" + argument + "\" in the list");
    } else {
        std::lock_guard lock(m_mutex);
        Print("\"" + line + "\" is not possible now");
    }
}

// ---- IUninstallerView --------------------------------------------------------------------------
void CConsoleUninstallerView::SetTitle(const NkWString& strTitle) {
    std::lock_guard lock(m_mutex);
    m_strTitle = strTitle;
    SetWindowTextW(m_hMain, strTitle.c_str());
}

void CConsoleUninstallerView::Hide() {
    std::lock_guard lock(m_mutex);
    m_bHidden = true;
}

void CConsoleUninstallerView::SetBusyLook(bool bBusy) {
    std::lock_guard lock(m_mutex);
    m_bBusyLook = bBusy;
}

// The due time is an absolute tick count; setting the same id again replaces its due time.
void CConsoleUninstallerView::SetTimer(UINT_PTR nIdEvent, UINT uElapseMs) {
    std::lock_guard lock(m_mutex);
    m_timers[nIdEvent] = GetTickCount64() + uElapseMs;
}

void CConsoleUninstallerView::KillTimer(UINT_PTR nIdEvent) {
    std::lock_guard lock(m_mutex);
    m_timers.erase(nIdEvent);
}

// Clearing the timers keeps any timer from firing after the end; the loop stops at its next pass.
void CConsoleUninstallerView::EndDialog(int nResult) {
    std::lock_guard lock(m_mutex);
    m_bEnded = true;
    m_nResult = nResult;
    m_timers.clear();
}

// An unchanged text is skipped, so repeated refreshes print once. An empty text is stored but not
// printed.
void CConsoleUninstallerView::SetStepText(const NkWString& strText) {
    std::lock_guard lock(m_mutex);
    if (strText == m_dialog.GetText(IDC_STATIC_MESSAGE)) return;
    m_dialog.SetText(IDC_STATIC_MESSAGE, strText);
    if (!strText.empty()) Print("  " + Utf8(strText));
}

void CConsoleUninstallerView::ResetPrinterList() {
    std::lock_guard lock(m_mutex);
    m_dialog.ResetList(IDC_LIST_PRINTER);
}

void CConsoleUninstallerView::AddPrinterEntry(const NkWString& strName) {
    std::lock_guard lock(m_mutex);
    m_dialog.AddListItem(IDC_LIST_PRINTER, strName);  // a sorted list box
    Print("  [ ] " + Utf8(strName));
}

int CConsoleUninstallerView::PrinterEntryCount() {
    std::lock_guard lock(m_mutex);
    return m_dialog.ListItemCount(IDC_LIST_PRINTER);
}

NkWString CConsoleUninstallerView::PrinterEntryText(int nIndex) {
    std::lock_guard lock(m_mutex);
    return m_dialog.ListItemText(IDC_LIST_PRINTER, nIndex);
}

bool CConsoleUninstallerView::IsPrinterEntryChecked(int nIndex) {
    std::lock_guard lock(m_mutex);
    return m_dialog.IsListItemChecked(IDC_LIST_PRINTER, nIndex);
}

void CConsoleUninstallerView::CheckPrinterEntry(int nIndex, bool bCheck) {
    std::lock_guard lock(m_mutex);
    // Prints only when SetListItemCheck answers true.
    if (!m_dialog.SetListItemCheck(IDC_LIST_PRINTER, nIndex, bCheck)) return;
    Print(std::string(bCheck ? "  [x] " : "  [ ] ") + Utf8(m_dialog.ListItemText(IDC_LIST_PRINTER, nIndex)));
}

void CConsoleUninstallerView::EnableUninstall(bool bEnable) {
    std::lock_guard lock(m_mutex);
    m_dialog.EnableControl(IDC_BUTTON_UNINSTALL, bEnable);
}

void CConsoleUninstallerView::EnableCancel(bool bEnable) {
    std::lock_guard lock(m_mutex);
    m_dialog.EnableControl(IDC_BUTTON_CANCEL, bEnable);
}

UninstallerAnswer CConsoleUninstallerView::ShowMessage(const NkWString& strText, UninstallerIcon icon, bool bYesNo) {
    // The steps made before the message are printed before it (by the dialog's thread).
    if (CProgressView* pProgress = GetProgressView()) pProgress->WaitForRefreshes();
    {
        std::lock_guard lock(m_mutex);
        if (m_pOut)  // a message box shows even in a hidden dialog
            *m_pOut << (icon == UninstallerIcon::Question ? "[?] " : "[i] ") << Utf8(strText) << std::endl;
    }
    // Only "yes", in any case, gives Yes. Any other line or the end of input gives No, or Ok for
    // an OK box. Each message is recorded with its answer.
    UninstallerAnswer answer = bYesNo ? UninstallerAnswer::No : UninstallerAnswer::Ok;
    std::string line;
    if (NextLine(line, bYesNo ? "yes | no > " : "ok > ")) {
        const std::string word = Lower(line);
        if (bYesNo && word == "yes") answer = UninstallerAnswer::Yes;
    }
    std::lock_guard lock(m_mutex);
    m_messages.push_back(Message{strText, icon, answer});
    return answer;
}

// ---- what a test looks at ----------------------------------------------------------------------
NkWString CConsoleUninstallerView::Title() {
    std::lock_guard lock(m_mutex);
    return m_strTitle;
}
bool CConsoleUninstallerView::IsHidden() {
    std::lock_guard lock(m_mutex);
    return m_bHidden;
}
bool CConsoleUninstallerView::IsBusyLook() {
    std::lock_guard lock(m_mutex);
    return m_bBusyLook;
}
NkWString CConsoleUninstallerView::StepText() {
    std::lock_guard lock(m_mutex);
    return m_dialog.GetText(IDC_STATIC_MESSAGE);
}
std::vector<CConsoleUninstallerView::Entry> CConsoleUninstallerView::Entries() {
    std::lock_guard lock(m_mutex);
    std::vector<Entry> entries;
    for (int i = 0; i < m_dialog.ListItemCount(IDC_LIST_PRINTER); ++i)
        entries.push_back(Entry{m_dialog.ListItemText(IDC_LIST_PRINTER, i), m_dialog.IsListItemChecked(IDC_LIST_PRINTER, i)});
    return entries;
}
bool CConsoleUninstallerView::IsUninstallEnabled() {
    std::lock_guard lock(m_mutex);
    return m_dialog.IsControlEnabled(IDC_BUTTON_UNINSTALL);
}
bool CConsoleUninstallerView::IsCancelEnabled() {
    std::lock_guard lock(m_mutex);
    return m_dialog.IsControlEnabled(IDC_BUTTON_CANCEL);
}
bool CConsoleUninstallerView::HasEnded() {
    std::lock_guard lock(m_mutex);
    return m_bEnded;
}
std::vector<CConsoleUninstallerView::Message> CConsoleUninstallerView::Messages() {
    std::lock_guard lock(m_mutex);
    return m_messages;
}
std::map<UINT_PTR, ULONGLONG> CConsoleUninstallerView::Timers() {
    std::lock_guard lock(m_mutex);
    return m_timers;
}
int CConsoleUninstallerView::ProgressPosition() {
    std::lock_guard lock(m_mutex);
    return m_dialog.GetPosition(IDC_PROGRESS);
}
// Answers a copy of the headless dialog taken under the lock.
CDialog CConsoleUninstallerView::Dialog() {
    std::lock_guard lock(m_mutex);
    return m_dialog;
}

