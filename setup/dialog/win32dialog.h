// win32dialog.h - the dialog layer's Win32 backend (Windows builds only): the dialogs of the
// program's compiled resources run by the system's dialog manager, their controls read and
// written through the window functions, and what the programs' worker threads need to reach
// a dialog from outside its thread. The headless backend (dialog.h) stays for this machine and
// the silent runs; the data exchange and its checks (dialog.h) are the same for both.
//
//   InitWin32Dialogs();                                   // once, before the first dialog
//   class CPortHandler : public CWin32DialogHandler { ... };
//   INT_PTR nResult = RunModalDialog(IDD_PORT_DIALOG, hOwner, handler);
//   CWin32Dialog controls(hDlg);                          // IDialogControls of a dialog window
//   CDataExchange dx(controls, true);
//   CMainDialogLook look;                                 // busy cursor, hidden until shown
//
// Threads: a dialog's windows belong to the thread that runs it. A worker reaches it through
// CallOnDialogThread (waits; message boxes, a nested dialog) and PostTimer (does not wait);
// window functions that send messages (texts, list reads, enabling) work from any thread while
// the dialog's thread runs its message loop.
//
// Check lists: an owner-drawn list box of a dialog run here draws each item with a check box
// in front of its text; the check mark is the item's data (1 checked, 0 not). A click in an
// item's box or the space bar on the selected item toggles it, and the list then tells its
// dialog LBN_SELCHANGE, as a selection change does.
#pragma once

#ifdef _WIN32
#include <atomic>
#include <functional>

#include "dialog.h"

// Common controls (the Windows 95 set and the IP address control) registered as the system
// wants them, and the process marked as aware of the system's DPI, so that the dialogs, which
// are laid out in dialog units of their font, scale with it.
void InitWin32Dialogs();

// The controls of one dialog window, through the window functions. Radio groups are walked
// in the window order from the control with WS_GROUP to the next one, as the dialog manager
// does.
class CWin32Dialog : public IDialogControls {
public:
    explicit CWin32Dialog(HWND hDlg = nullptr) : m_hDlg(hDlg) {}
    HWND Window() const { return m_hDlg; }

    bool SetText(int nId, const NkWString& strText) override;
    NkWString GetText(int nId) const override;
    int GetRadioIndex(int nFirstId) const override;
    bool SetRadioIndex(int nFirstId, int nIndex) override;
    bool SetAddress(int nId, const BYTE octets[4]) override;
    int GetAddress(int nId, BYTE octets[4]) const override;
    bool ClearAddress(int nId) override;
    // Writes the field's own edit, as typing does.
    bool SetAddressField(int nId, int nField, int nValue, NkWString* pstrMessage) override;

    bool EnableControl(int nId, bool bEnable);

    // A check list (owner-drawn list box): items and their check marks.
    bool ResetList(int nId);
    int AddListItem(int nId, const NkWString& strText);
    int ListItemCount(int nId) const;
    NkWString ListItemText(int nId, int nIndex) const;
    bool SetListItemCheck(int nId, int nIndex, bool bChecked);
    bool IsListItemChecked(int nId, int nIndex) const;

private:
    // The four field edits of IP address control nId, left to right (empty when it has none).
    std::vector<HWND> AddressFields(int nId) const;
    // The radio buttons of the group of control nId, in window order.
    std::vector<HWND> RadioGroup(int nId) const;
    HWND m_hDlg;
};

// The messages of one dialog run by RunModalDialog.
class CWin32DialogHandler {
public:
    virtual ~CWin32DialogHandler() = default;
    // WM_INITDIALOG; TRUE lets the dialog manager put the focus on the first tab stop.
    virtual BOOL OnInitDialog(HWND hDlg) = 0;
    // Any later message; true when handled, with lResult the message's result.
    virtual bool OnMessage(HWND hDlg, UINT uMsg, WPARAM wParam, LPARAM lParam, LRESULT& lResult) = 0;
};

// What the setup programs' main dialogs share: the wait cursor (IDC_WAIT) over the dialog while
// its worker runs, and the dialog kept hidden until its flow lets it show (a show request is
// removed from the window's position change while the flow says it is not to be visible).
// SetBusy may be called from any thread; OnMessage goes first in the dialog's message handler.
class CMainDialogLook {
public:
    void SetBusy(bool bBusy) { m_bBusy = bBusy; }
    // WM_SETCURSOR while busy: the wait cursor, handled (lResult TRUE). WM_WINDOWPOSCHANGING
    // while !bVisible: the show request taken out, the message left to the dialog manager.
    // True when the message is handled.
    bool OnMessage(UINT uMsg, LPARAM lParam, bool bVisible, LRESULT& lResult);

private:
    std::atomic<bool> m_bBusy{false};
};

// Runs dialog nTemplateId of the program's resources modally, owned by hOwner (none for a
// top-level dialog), centred on its owner or, without one, on the work area of its monitor.
// Answers the value given to EndDialog, -1 when the dialog could not be made (logged).
INT_PTR RunModalDialog(int nTemplateId, HWND hOwner, CWin32DialogHandler& handler);

// Runs fn on the thread of the dialog hDlg and waits for it; on that thread itself it runs at
// once. The dialog's loop goes on meanwhile, so fn may show a message box or a dialog.
void CallOnDialogThread(HWND hDlg, const std::function<void()>& fn);
// Sets the dialog's timer from any thread (the timer message then comes to the dialog).
void PostTimer(HWND hDlg, UINT_PTR nIdEvent, UINT uElapseMs);
// Kills it from any thread.
void PostKillTimer(HWND hDlg, UINT_PTR nIdEvent);
#endif
