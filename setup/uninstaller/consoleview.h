// consoleview.h - the uninstaller's window without a screen: the dialog's controls held as
// state, timers run on the machine clock, message boxes answered from a script or at the
// terminal. The program uses it on this machine; tests drive the dialog through it.
//
//   CConsoleUninstallerView view({"uncheck Kitchen", "uninstall", "no"}, &std::cout, false);
//   CVTXPOS_UninstallerDlg dlg(view, args);
//   view.RunModal(dlg);
//
// Script lines, taken in order: when the dialog waits for the user, "uninstall", "cancel",
// "close" (Escape), "check NAME" or "uncheck NAME" (a printer of the list); when a message box
// is up, "yes", "no" or "ok". With the script used up, lines are read from the terminal when
// asked to (bTerminal); at the end of the input the dialog is cancelled (or closed when Cancel
// is disabled), a question is answered No and a notice OK.
//
// RunModal: OnInitDialog, then in turn the posted messages of the dialog's thread, the timer
// that is due (the machine clock is moved on to it when nothing else runs), and the user's
// next action, until EndDialog. Everything is printed to the output stream (when given) unless
// the dialog refuses to be shown (silent run).
//
// The dialog's controls (printer check list 1000, progress bar 1001, step text 1002, Cancel 1003,
// Uninstall 1004) are a headless dialog of the dialog layer (setup/dialog) built from dialog 102
// of the uninstaller's resources; the progress bar window handed to the dialog (ProgressBar)
// passes its messages to the platform's progress control and the position that results is held
// in the dialog. Should the template not load, the dialog has no controls: the list stays empty
// and both buttons read disabled.
#pragma once

#include <deque>
#include <iosfwd>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "common/singlecopy.h"
#include "dialog/dialog.h"
#include "uninstallerapp.h"

class CConsoleUninstallerView : public IUninstallerView {
public:
    struct Entry {
        NkWString strText;
        bool bChecked = false;
    };
    struct Message {
        NkWString strText;
        UninstallerIcon icon;
        UninstallerAnswer answer;
    };

    CConsoleUninstallerView(std::vector<std::string> script, std::ostream* pOut, bool bTerminal);
    ~CConsoleUninstallerView() override;
    CConsoleUninstallerView(const CConsoleUninstallerView&) = delete;
    CConsoleUninstallerView& operator=(const CConsoleUninstallerView&) = delete;

    int RunModal(CVTXPOS_UninstallerDlg& dlg);
    // The loop of RunModal without OnInitDialog, for a dialog already started.
    int RunEvents(CVTXPOS_UninstallerDlg& dlg);
    // The main window's posted messages (refresh, close later), on the dialog's thread.
    void OnWindowMessage(UINT uMsg, WPARAM wParam);

    // ---- IUninstallerView ----
    HWND MainWindow() override { return m_hMain; }
    HWND ProgressBar() override { return m_pProgressBar ? m_pProgressBar->Window() : nullptr; }
    void SetTitle(const NkWString& strTitle) override;
    void Hide() override;
    void SetBusyLook(bool bBusy) override;
    void SetTimer(UINT_PTR nIdEvent, UINT uElapseMs) override;
    void KillTimer(UINT_PTR nIdEvent) override;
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

    // ---- what a test looks at ----
    NkWString Title();
    bool IsHidden();
    bool IsBusyLook();
    NkWString StepText();
    std::vector<Entry> Entries();
    bool IsUninstallEnabled();
    bool IsCancelEnabled();
    bool HasEnded();
    std::vector<Message> Messages();
    // Timers set and not yet fired: id -> machine-clock time (ms) when due.
    std::map<UINT_PTR, ULONGLONG> Timers();
    int ProgressPosition();
    CDialog Dialog();  // a copy of dialog 102's controls

private:
    void PumpMessages();
    // The next line of the script or the terminal; false at the end of the input.
    bool NextLine(std::string& line, const char* pszPrompt);
    void DoUserAction(CVTXPOS_UninstallerDlg& dlg);
    void Print(const std::string& text);

    std::mutex m_mutex;
    CVTXPOS_UninstallerDlg* m_pDlg = nullptr;
    HWND m_hMain = nullptr;
    std::unique_ptr<CProgressBarWindow> m_pProgressBar;  // its position goes to m_dialog
    std::deque<std::string> m_script;
    std::ostream* m_pOut;
    bool m_bTerminal;
    NkWString m_strTitle;
    bool m_bHidden = false;
    bool m_bBusyLook = false;
    CDialog m_dialog;  // dialog 102's controls
    bool m_bEnded = false;
    int m_nResult = 0;
    std::vector<Message> m_messages;
    std::map<UINT_PTR, ULONGLONG> m_timers;
};

// The program's host: the console view, the shared instance counter
// "NRPK70_Uninstaller.Instances" of the running copies (common/singlecopy.h), and the other
// copy's window found by its title.
class CConsoleUninstallerHost : public IUninstallerAppHost {
public:
    explicit CConsoleUninstallerHost(CConsoleUninstallerView& view) : m_view(view) {}
    CConsoleUninstallerHost(const CConsoleUninstallerHost&) = delete;
    CConsoleUninstallerHost& operator=(const CConsoleUninstallerHost&) = delete;
    LONG IncrementInstanceCounter() override { return m_instances.Increment(); }
    bool ActivateWindow(const WCHAR* pszTitle) override { return ActivateProgramWindow(pszTitle); }
    IUninstallerView& View() override { return m_view; }
    int RunModal(CVTXPOS_UninstallerDlg& dlg) override { return m_view.RunModal(dlg); }

private:
    CConsoleUninstallerView& m_view;
    CInstanceCounter m_instances{WSZ("NRPK70_Uninstaller.Instances")};
};
