// dialog.h - the dialog layer's headless dialog: a dialog built from its template
// (dialogtemplate.h) whose controls hold their state, and the data exchange between the
// controls and a dialog's members with the dialog framework's checks. The data exchange and its
// checks work on IDialogControls, which both backends answer: the headless CDialog here and the
// Win32 dialog of win32dialog.h (Windows builds only), so the checks and their messages are
// the same whatever draws the dialog.
//
//   DialogTemplate tmpl;
//   LoadDialogTemplate("NRPK70_Installer", IDD_PORT_DIALOG, tmpl);
//   CDialog dlg(tmpl);
//   dlg.ClickButton(1019);                        // the user picks COM3
//   CDataExchange dx(dlg, true);                  // controls -> members, with checks
//   ExchangeRadio(dx, IDC_RADIO_COM1, nType);     // 2
//   ExchangeInt(dx, IDC_PORT_NUMBER, nNumber);
//   CheckIntRange(dx, nNumber, 0, 10000);
//   if (dx.HasFailed()) show(dx.FailMessage());   // "Please enter an integer between 0 and 10000."
//
// Control state: every control has its text, enabled and visible flags (from WS_DISABLED and
// WS_VISIBLE of its style); buttons a check state; the IP address control ("SysIPAddress32")
// four fields, each blank or 0..255; progress bars ("msctls_progress32") a position; list boxes
// their items, each with a check mark. Radio
// groups are those of Windows: a group begins at a control with WS_GROUP and runs to the next
// one; clicking an automatic radio button checks it and clears the other radio buttons of its
// group, clicking an automatic check box toggles it. A radio group's value is the index of its
// checked radio button among the group's radio buttons (other controls in the group do not
// count), -1 when none is checked.
//
// Failure behaviour: a call naming an id that the dialog does not have does nothing and answers
// false / empty / -1. The data exchange stops at its first failed check: later exchange calls do
// nothing and FailMessage holds the framework's message (a text that is no integer leaves the
// member as it was; a range check runs on the value already moved, as in the framework). Not
// thread-safe: the owner serialises calls.
#pragma once

#include <array>
#include <functional>
#include <vector>

#include "dialogtemplate.h"

struct DialogListItem {
    NkWString strText;
    bool bChecked = false;  // the check mark of an owner-drawn check list
};

struct DialogControl {
    DialogControlTemplate tmpl;
    NkWString strText;
    bool bChecked = false;
    bool bEnabled = true;
    bool bVisible = true;
    std::array<int, 4> addressFields = {-1, -1, -1, -1};  // IP address control; -1 blank
    int nPosition = 0;                                     // progress bar
    std::vector<DialogListItem> items;                     // list box
};

// The largest value of a field of the IP address control.
constexpr int kIpAddressFieldMax = 255;

// The controls of one dialog as the data exchange reads and writes them.
class IDialogControls {
public:
    virtual ~IDialogControls() = default;
    virtual bool SetText(int nId, const NkWString& strText) = 0;
    virtual NkWString GetText(int nId) const = 0;
    // The radio group that nFirstId belongs to: the index of its checked radio button, -1 for none.
    virtual int GetRadioIndex(int nFirstId) const = 0;
    virtual bool SetRadioIndex(int nFirstId, int nIndex) = 0;
    // The IP address control: all four fields; GetAddress answers the fields that are not blank.
    virtual bool SetAddress(int nId, const BYTE octets[4]) = 0;
    virtual int GetAddress(int nId, BYTE octets[4]) const = 0;
    // Blanks all four fields.
    virtual bool ClearAddress(int nId) = 0;
    // One field as the user types it: a value outside 0..kIpAddressFieldMax is refused (the
    // field keeps its value) and pstrMessage gets the framework's message (CheckAddressField).
    virtual bool SetAddressField(int nId, int nField, int nValue, NkWString* pstrMessage) = 0;
};

class CDialog : public IDialogControls {
public:
    CDialog() = default;
    explicit CDialog(const DialogTemplate& tmpl);

    const NkWString& Caption() const { return m_strCaption; }
    // The controls in template order (nullptr for an unknown id; the first of a repeated id).
    const std::vector<DialogControl>& Controls() const { return m_controls; }
    const DialogControl* FindControl(int nId) const;

    bool SetText(int nId, const NkWString& strText) override;
    NkWString GetText(int nId) const override;
    bool EnableControl(int nId, bool bEnable);
    bool IsControlEnabled(int nId) const;
    bool ShowControl(int nId, bool bShow);
    bool IsControlVisible(int nId) const;

    // Buttons. SetCheck sets the state alone (no group rule), as BM_SETCHECK does.
    bool SetCheck(int nId, bool bChecked);
    bool IsChecked(int nId) const;
    // The user's click: the automatic radio button and check box rules above.
    bool ClickButton(int nId);

    // The radio group that nFirstId belongs to.
    int GetRadioIndex(int nFirstId) const override;
    // Checks the nIndex-th radio button of the group and clears the others (none for an index
    // outside the group).
    bool SetRadioIndex(int nFirstId, int nIndex) override;
    // The id of the nIndex-th radio button of the group; 0 for none.
    int GetRadioId(int nFirstId, int nIndex) const;

    // The IP address control. SetAddress fills all four fields; ClearAddress blanks them;
    // GetAddress answers the number of fields that are not blank (blank ones read as 0).
    bool SetAddress(int nId, const BYTE octets[4]) override;
    bool ClearAddress(int nId) override;
    int GetAddress(int nId, BYTE octets[4]) const override;
    // One field as the user types it: a value outside 0..255 is refused, the field keeps its
    // value and pstrMessage gets "Please enter an integer between 0 and 255.".
    bool SetAddressField(int nId, int nField, int nValue, NkWString* pstrMessage) override;

    // A progress bar's position, held as the owner sets it (the range and step rules are the
    // progress control's own); GetPosition answers 0 for an unknown id.
    bool SetPosition(int nId, int nPosition);
    int GetPosition(int nId) const;

    // A list box's items, each with a check mark. AddListItem answers the new item's index (-1
    // for an unknown id): a list box with LBS_SORT puts it before the first item that sorts
    // after it, ignoring case; others append it. An index outside the list reads empty / false.
    bool ResetList(int nId);
    int AddListItem(int nId, const NkWString& strText);
    int ListItemCount(int nId) const;
    NkWString ListItemText(int nId, int nIndex) const;
    bool SetListItemCheck(int nId, int nIndex, bool bChecked);
    bool IsListItemChecked(int nId, int nIndex) const;

private:
    DialogControl* Find(int nId);
    // The indexes into m_controls of the radio buttons of the group of control nId.
    std::vector<size_t> RadioGroup(int nId) const;

    NkWString m_strCaption;
    std::vector<DialogControl> m_controls;
};

// A progress bar window for a headless dialog: the window the program's progress code sends
// its PBM_ messages to. Each message goes on to the platform's progress control behind it
// (which keeps the range and step rules), and the position that results is handed to
// onPosition, on the sending thread. The window is a child of hParent with id nId; it is
// destroyed with the object.
class CProgressBarWindow {
public:
    CProgressBarWindow(HWND hParent, int nId, std::function<void(int)> onPosition);
    ~CProgressBarWindow();
    CProgressBarWindow(const CProgressBarWindow&) = delete;
    CProgressBarWindow& operator=(const CProgressBarWindow&) = delete;
    HWND Window() const { return m_hBar; }

private:
    static LRESULT CALLBACK Proc(HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam);
    HWND m_hBar = nullptr;
    HWND m_hControl = nullptr;
    std::function<void(int)> m_onPosition;
};

// One data exchange: bSaveAndValidate true moves the controls to the members with checks,
// false moves the members to the controls.
class CDataExchange {
public:
    CDataExchange(IDialogControls& dlg, bool bSaveAndValidate) : m_dlg(dlg), m_bSaveAndValidate(bSaveAndValidate) {}
    IDialogControls& Dialog() { return m_dlg; }
    bool IsSaving() const { return m_bSaveAndValidate; }
    bool HasFailed() const { return m_bFailed; }
    const NkWString& FailMessage() const { return m_strFailMessage; }
    void Fail(const NkWString& strMessage);

private:
    IDialogControls& m_dlg;
    bool m_bSaveAndValidate;
    bool m_bFailed = false;
    NkWString m_strFailMessage;
};

// The radio group of nFirstId <-> its index.
void ExchangeRadio(CDataExchange& dx, int nFirstId, int& nValue);
// An edit's text <-> an integer. Saving takes blanks, a sign and decimal digits, blanks; anything
// else or a value beyond the int range fails with "Please enter an integer.".
void ExchangeInt(CDataExchange& dx, int nId, int& nValue);
// After a saving exchange of nValue: outside nMin..nMax fails with "Please enter an integer
// between nMin and nMax.".
void CheckIntRange(CDataExchange& dx, int nValue, int nMin, int nMax);
// The IP address control <-> four octets (blank fields are saved as 0).
void ExchangeAddress(CDataExchange& dx, int nId, BYTE octets[4]);
// "Please enter an integer between nMin and nMax."
NkWString IntRangeMessage(int nMin, int nMax);
// One field of the IP address control as the user types it: true for 0..255; otherwise false
// with the framework's message "Please enter an integer between 0 and 255.".
bool CheckAddressField(int nValue, NkWString& strMessage);
