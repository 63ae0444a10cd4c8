// consoleview.h - the installer's windows without a screen: the main dialog's and the port
// dialog's controls held as state, timers run on the machine clock, message boxes and the
// user's choices answered from a script or at the terminal. The program uses it on this
// machine; tests drive the dialogs through it.
//
//   CConsoleInstallerView view({"select COM3", "next", "no"}, &std::cout, false);
//   CVTXPOS_InstallerDlg dlg(view, argv);
//   view.RunModal(dlg);
//
// Script lines, taken in order: in the port dialog "select COM1".."select COM18", "select
// USB", "select WLAN" (a radio button), "ip A.B.C.D", "portnumber TEXT", "next", "close" (the
// close box); when a message box is up "yes", "no" or "ok". With the script used up, lines are
// read from the terminal when asked to (bTerminal); at the end of the input the port dialog is
// closed, a question is answered No and a notice OK.
//
// RunModal: OnInitDialog, then in turn the posted messages of the dialog's thread and the
// timer that is due (the machine clock is moved on to it when nothing else runs), until
// EndDialog. Step texts and messages are printed to the output stream (when given) while the
// window is shown.
//
// The main dialog's controls (driver name 1003, driver version 1002, step text 1001, progress bar
// 1000) are a headless dialog of the dialog layer built from dialog 102 of the installer's
// resources. The progress bar window handed to the dialog (ProgressBar) passes its messages to
// the platform's progress control, which keeps the range and step rules, and the position that
// results is held in the progress bar of dialog 102.
//
// The port dialog's controls are a headless dialog of the dialog layer (setup/dialog) built from
// dialog 130 of the installer's resources: "select" clicks the radio button (its group clears
// the others), "ip" types the four fields of the IP address control (a field outside 0..255 is
// refused with the framework's message, shown as a check message), "portnumber" sets the edit's
// text. Should the template not load, the dialog has no controls: the radio group reads -1 and
// the texts read empty, so the port dialog's checks keep it open.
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
#include "installerapp.h"

class CConsoleInstallerView : public IInstallerView, public IPortDialogView {
public:
    struct Message {
        NkWString strText;
        MessageIcon icon;
        MessageAnswer answer;
    };

    CConsoleInstallerView(std::vector<std::string> script, std::ostream* pOut, bool bTerminal);
    ~CConsoleInstallerView() override;
    CConsoleInstallerView(const CConsoleInstallerView&) = delete;
    CConsoleInstallerView& operator=(const CConsoleInstallerView&) = delete;

    int RunModal(CVTXPOS_InstallerDlg& dlg);

    // ---- IInstallerView ----
    HWND MainWindow() override { return m_hMain; }
    HWND ProgressBar() override { return m_pProgressBar ? m_pProgressBar->Window() : nullptr; }
    void SetDriverTexts(const NkWString& strName, const NkWString& strVersion) override;
    void SetStepText(const NkWString& strText) override;
    void Show(bool bShow) override;
    void SetBusyLook(bool bBusy) override;
    void SetTimer(UINT_PTR nIdEvent, UINT uElapseMs) override;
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

    // ---- what a test looks at ----
    NkWString DriverName();
    NkWString DriverVersion();
    NkWString StepText();
    bool IsShown();
    bool IsBusyLook();
    bool HasEnded();
    int Result();
    bool WasPortDialogShown();
    bool AreNetworkFieldsEnabled();
    std::vector<Message> Messages();
    int ProgressPosition();
    CDialog MainDialog();  // a copy of dialog 102's controls

private:
    bool NextLine(std::string& line, const char* pszPrompt);
    NkWString TypeIpAddress(const std::string& text);
    void Print(const std::string& text);

    std::mutex m_mutex;
    CVTXPOS_InstallerDlg* m_pDlg = nullptr;
    HWND m_hMain = nullptr;
    std::unique_ptr<CProgressBarWindow> m_pProgressBar;  // its position goes to dialog 102
    std::deque<std::string> m_script;
    std::ostream* m_pOut;
    bool m_bTerminal;
    bool m_bShown = false;
    bool m_bBusyLook = false;
    bool m_bEnded = false;
    int m_nResult = 0;
    bool m_bPortDialogShown = false;
    CDialog m_mainDialog;  // dialog 102's controls
    CDialog m_portDialog;  // dialog 130's controls
    std::vector<Message> m_messages;
    std::map<UINT_PTR, ULONGLONG> m_timers;  // id -> machine-clock time (ms) when due
};

// The program's host: the console view, and the instance counter in the named section
// "NRPK70_Installer.Instances" that every running copy of the program holds (on this machine in
// the machine folder, seen by the copies running on the same machine). The section lives while a
// copy holds it, so a copy that ended, crashed or not, no longer counts once no copy is left;
// when the section cannot be made the copy runs as the only one. A window of another copy is
// found by its title and brought forward with the platform's window calls.
class CConsoleInstallerHost : public IInstallerAppHost {
public:
    explicit CConsoleInstallerHost(CConsoleInstallerView& view) : m_view(view) {}
    CConsoleInstallerHost(const CConsoleInstallerHost&) = delete;
    CConsoleInstallerHost& operator=(const CConsoleInstallerHost&) = delete;
    LONG IncrementInstanceCounter() override { return m_instances.Increment(); }
    bool ActivateWindow(const WCHAR* pszTitle) override { return ActivateProgramWindow(pszTitle); }
    IInstallerView& View() override { return m_view; }
    int RunModal(CVTXPOS_InstallerDlg& dlg) override { return m_view.RunModal(dlg); }

private:
    CConsoleInstallerView& m_view;
    CInstanceCounter m_instances{WSZ("NRPK70_Installer.Instances")};
};

// The program's body on the console view, with the script of NRPK70_SCRIPT. Answers the exit
// code (2 when the script cannot be read).
int InstallerMain(const std::vector<NkWString>& argv);
