// The dialog layer's Win32 backend (see win32dialog.h).
#ifdef _WIN32
#include "win32dialog.h"

#include <algorithm>

#include "common/setuplog.h"

namespace {

// Private messages of every dialog run here (above the programs' own WM_USER messages).
constexpr UINT WM_DIALOG_CALL = WM_APP + 1;        // lParam: const std::function<void()>*
// Timers are set and killed through posted messages, so SetTimer and KillTimer run in DialogProc
// on the thread that owns the dialog, whichever thread calls PostTimer.
constexpr UINT WM_DIALOG_SET_TIMER = WM_APP + 2;   // wParam: id, lParam: elapse in ms
constexpr UINT WM_DIALOG_KILL_TIMER = WM_APP + 3;  // wParam: id

// Window property holding the list box's previous window procedure; its presence also marks a list
// box as already subclassed.
const WCHAR* const kCheckListOldProc = L"NkCheckListOldProc";

bool IsClass(HWND hWnd, const WCHAR* pszClass) {
    // Class names longer than 63 characters are truncated before the case-insensitive compare.
    WCHAR szClass[64] = {};
    GetClassNameW(hWnd, szClass, 64);
    return lstrcmpiW(szClass, pszClass) == 0;
}

bool IsRadioButton(HWND hWnd) {
    // BS_TYPEMASK keeps the low type bits; both plain and automatic radio buttons count.
    const LONG_PTR style = GetWindowLongPtrW(hWnd, GWL_STYLE) & BS_TYPEMASK;
    return IsClass(hWnd, WC_BUTTONW) && (style == BS_RADIOBUTTON || style == BS_AUTORADIOBUTTON);
}

bool HasGroupStyle(HWND hWnd) { return (GetWindowLongPtrW(hWnd, GWL_STYLE) & WS_GROUP) != 0; }

// The check box of a check-list item: a square as high as the item, at its left.
RECT CheckBoxRect(const RECT& item) {
    // Example: an item with left 0, top 10 and bottom 26 gives side 16 and box {1, 11, 15, 25}.
    const LONG nSide = item.bottom - item.top;
    return RECT{item.left + 1, item.top + 1, item.left + nSide - 1, item.bottom - 1};
}

void ToggleCheckListItem(HWND hList, int nIndex) {
    // The check mark is the item data, 1 for checked and 0 for not. An nIndex of -1 (no selection)
    // or past the end is ignored.
    const LRESULT nCount = SendMessageW(hList, LB_GETCOUNT, 0, 0);
    if (nIndex < 0 || nIndex >= nCount) return;
    const LRESULT nChecked = SendMessageW(hList, LB_GETITEMDATA, nIndex, 0);
    SendMessageW(hList, LB_SETITEMDATA, nIndex, nChecked ? 0 : 1);
    RECT item;
    if (SendMessageW(hList, LB_GETITEMRECT, nIndex, reinterpret_cast<LPARAM>(&item)) != LB_ERR)
        InvalidateRect(hList, &item, FALSE);
    const int nId = GetDlgCtrlID(hList);
    // The parent gets LBN_SELCHANGE, so a handler learns of the check change through its usual
    // WM_COMMAND.
    SendMessageW(GetParent(hList), WM_COMMAND, MAKEWPARAM(nId, LBN_SELCHANGE), reinterpret_cast<LPARAM>(hList));
}

// The check list's own handling of a click in an item's box and of the space bar.
LRESULT CALLBACK CheckListProc(HWND hList, UINT uMsg, WPARAM wParam, LPARAM lParam) {
    // Read first because WM_NCDESTROY removes the property while the old procedure still has to be
    // called for that message.
    const auto oldProc = reinterpret_cast<WNDPROC>(GetPropW(hList, kCheckListOldProc));
    if (uMsg == WM_LBUTTONDOWN) {
        const POINT pt = {static_cast<short>(LOWORD(lParam)), static_cast<short>(HIWORD(lParam))};
        // LB_ITEMFROMPOINT puts the item index in the low word, and a nonzero high word when the
        // point lies outside the client area.
        const LRESULT nHit = SendMessageW(hList, LB_ITEMFROMPOINT, 0, lParam);
        RECT item;
        if (HIWORD(nHit) == 0 &&
            SendMessageW(hList, LB_GETITEMRECT, LOWORD(nHit), reinterpret_cast<LPARAM>(&item)) != LB_ERR) {
            const RECT box = CheckBoxRect(item);
            // A click from the item's left edge to 2 pixels past the box toggles the item. The
            // click still goes to the old procedure, so the selection moves as well.
            if (pt.x >= item.left && pt.x < box.right + 2) ToggleCheckListItem(hList, LOWORD(nHit));
        }
    } else if (uMsg == WM_KEYDOWN && wParam == VK_SPACE) {
        // Returning without calling the old procedure keeps the list box's own space-bar handling
        // from running.
        ToggleCheckListItem(hList, static_cast<int>(SendMessageW(hList, LB_GETCURSEL, 0, 0)));
        return 0;
    } else if (uMsg == WM_NCDESTROY) {
        RemovePropW(hList, kCheckListOldProc);
        // Puts the original procedure back as the window is destroyed; the message itself is still
        // passed on below.
        SetWindowLongPtrW(hList, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(oldProc));
    }
    return oldProc ? CallWindowProcW(oldProc, hList, uMsg, wParam, lParam) : DefWindowProcW(hList, uMsg, wParam, lParam);
}

// Gives every owner-drawn list box of a new dialog the check list's handling.
BOOL CALLBACK MakeCheckList(HWND hChild, LPARAM) {
    const LONG_PTR style = GetWindowLongPtrW(hChild, GWL_STYLE);
    if (IsClass(hChild, WC_LISTBOXW) && (style & (LBS_OWNERDRAWFIXED | LBS_OWNERDRAWVARIABLE)) &&
        !GetPropW(hChild, kCheckListOldProc)) {
        const LONG_PTR oldProc =
            SetWindowLongPtrW(hChild, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&CheckListProc));
        SetPropW(hChild, kCheckListOldProc, reinterpret_cast<HANDLE>(oldProc));
    }
    // TRUE keeps EnumChildWindows going over the remaining children.
    return TRUE;
}

void DrawCheckListItem(const DRAWITEMSTRUCT& di) {
    // itemID is -1 when an empty list only draws focus; nothing is drawn then.
    if (di.itemID == static_cast<UINT>(-1)) return;
    const bool bSelected = (di.itemState & ODS_SELECTED) != 0;
    FillRect(di.hDC, &di.rcItem, GetSysColorBrush(bSelected ? COLOR_HIGHLIGHT : COLOR_WINDOW));
    RECT box = CheckBoxRect(di.rcItem);
    // Only item data of exactly 1 counts as checked, matching IsListItemChecked.
    const bool bChecked = SendMessageW(di.hwndItem, LB_GETITEMDATA, di.itemID, 0) == 1;
    DrawFrameControl(di.hDC, &box, DFC_BUTTON, DFCS_BUTTONCHECK | DFCS_FLAT | (bChecked ? DFCS_CHECKED : 0));
    const LRESULT nLength = SendMessageW(di.hwndItem, LB_GETTEXTLEN, di.itemID, 0);
    if (nLength > 0) {
        // One extra character for the terminator that LB_GETTEXT writes.
        NkWString strText(static_cast<size_t>(nLength) + 1, L'\0');
        SendMessageW(di.hwndItem, LB_GETTEXT, di.itemID, reinterpret_cast<LPARAM>(strText.data()));
        RECT text = di.rcItem;
        text.left = box.right + 4;
        SetBkMode(di.hDC, TRANSPARENT);
        SetTextColor(di.hDC, GetSysColor(bSelected ? COLOR_HIGHLIGHTTEXT : COLOR_WINDOWTEXT));
        // The text starts 4 pixels right of the box; DT_NOPREFIX shows '&' literally, and long
        // texts end in an ellipsis.
        DrawTextW(di.hDC, strText.c_str(), static_cast<int>(nLength), &text,
                  DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX | DT_END_ELLIPSIS);
    }
    if (di.itemState & ODS_FOCUS) DrawFocusRect(di.hDC, &di.rcItem);
}

// Centres a dialog on its owner, or on the work area of its monitor when it has none, kept
// inside that work area.
void CentreWindow(HWND hWnd) {
    RECT window, area;
    GetWindowRect(hWnd, &window);
    MONITORINFO monitor = {};
    monitor.cbSize = sizeof monitor;
    // The dialog's own monitor is used, or the primary one if it lies on none.
    GetMonitorInfoW(MonitorFromWindow(hWnd, MONITOR_DEFAULTTOPRIMARY), &monitor);
    area = monitor.rcWork;
    RECT around = area;
    // A hidden or minimised owner is ignored, and the dialog is centred on the work area instead.
    if (HWND hOwner = GetWindow(hWnd, GW_OWNER); hOwner && IsWindowVisible(hOwner) && !IsIconic(hOwner))
        GetWindowRect(hOwner, &around);
    const LONG cx = window.right - window.left, cy = window.bottom - window.top;
    LONG x = around.left + (around.right - around.left - cx) / 2;
    LONG y = around.top + (around.bottom - around.top - cy) / 2;
    // Right and bottom are clamped before left and top, so a dialog larger than the work area sits
    // against its left or top edge. Example: a work area from 0 to 1920, an owner from 1700 to
    // 2100 and a dialog 600 wide give x = 1600, pulled back to 1320.
    if (x + cx > area.right) x = area.right - cx;
    if (y + cy > area.bottom) y = area.bottom - cy;
    if (x < area.left) x = area.left;
    if (y < area.top) y = area.top;
    SetWindowPos(hWnd, nullptr, x, y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

INT_PTR CALLBACK DialogProc(HWND hDlg, UINT uMsg, WPARAM wParam, LPARAM lParam) {
    if (uMsg == WM_INITDIALOG) {
        // lParam is the handler passed to DialogBoxParamW; storing it first lets each later
        // message find it. Messages before WM_INITDIALOG find no handler and get FALSE.
        SetWindowLongPtrW(hDlg, DWLP_USER, lParam);
        // The check lists are subclassed and the dialog centred before the handler's OnInitDialog
        // runs; its return value goes back as the WM_INITDIALOG result.
        EnumChildWindows(hDlg, &MakeCheckList, 0);
        CentreWindow(hDlg);
        return reinterpret_cast<CWin32DialogHandler*>(lParam)->OnInitDialog(hDlg);
    }
    switch (uMsg) {
        case WM_DIALOG_CALL:
            (*reinterpret_cast<const std::function<void()>*>(lParam))();
            return TRUE;
        case WM_DIALOG_SET_TIMER:
            ::SetTimer(hDlg, wParam, static_cast<UINT>(lParam), nullptr);
            return TRUE;
        case WM_DIALOG_KILL_TIMER:
            ::KillTimer(hDlg, wParam);
            return TRUE;
        case WM_DRAWITEM:
            // Every owner-drawn list box is drawn here as a check list; other owner-drawn controls
            // go on to the handler.
            if (reinterpret_cast<const DRAWITEMSTRUCT*>(lParam)->CtlType == ODT_LISTBOX) {
                DrawCheckListItem(*reinterpret_cast<const DRAWITEMSTRUCT*>(lParam));
                return TRUE;
            }
            break;
        default:
            break;
    }
    auto* pHandler = reinterpret_cast<CWin32DialogHandler*>(GetWindowLongPtrW(hDlg, DWLP_USER));
    LRESULT lResult = 0;
    // A dialog procedure returns a message's result through DWLP_MSGRESULT; FALSE leaves the
    // message to the default dialog handling.
    if (!pHandler || !pHandler->OnMessage(hDlg, uMsg, wParam, lParam, lResult)) return FALSE;
    SetWindowLongPtrW(hDlg, DWLP_MSGRESULT, lResult);
    return TRUE;
}

}  // namespace

void InitWin32Dialogs() {
    // ICC_INTERNET_CLASSES registers the IP address control that the address methods below talk
    // to; a failure is only logged.
    INITCOMMONCONTROLSEX icc = {sizeof icc, ICC_WIN95_CLASSES | ICC_INTERNET_CLASSES | ICC_STANDARD_CLASSES};
    if (!InitCommonControlsEx(&icc)) WriteSetupLog(L"InitCommonControlsEx failed.");
    SetProcessDPIAware();
}

INT_PTR RunModalDialog(int nTemplateId, HWND hOwner, CWin32DialogHandler& handler) {
    // The template is loaded by id from the running module's resources. The call blocks until the
    // dialog ends and returns its EndDialog value, or -1 when the dialog could not be created.
    const INT_PTR nResult = DialogBoxParamW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(nTemplateId), hOwner,
                                            &DialogProc, reinterpret_cast<LPARAM>(&handler));
    if (nResult == -1)
        WriteSetupLog(L"DialogBoxParam failed for dialog %d. (%d)", nTemplateId, static_cast<int>(GetLastError()));
    return nResult;
}

void CallOnDialogThread(HWND hDlg, const std::function<void()>& fn) {
    // With no dialog, or on the dialog's own thread, fn runs at once; otherwise SendMessageW
    // blocks until DialogProc has run it on the dialog's thread.
    if (!hDlg || GetWindowThreadProcessId(hDlg, nullptr) == GetCurrentThreadId()) {
        fn();
        return;
    }
    SendMessageW(hDlg, WM_DIALOG_CALL, 0, reinterpret_cast<LPARAM>(&fn));
}

void PostTimer(HWND hDlg, UINT_PTR nIdEvent, UINT uElapseMs) {
    PostMessageW(hDlg, WM_DIALOG_SET_TIMER, nIdEvent, uElapseMs);
}

void PostKillTimer(HWND hDlg, UINT_PTR nIdEvent) { PostMessageW(hDlg, WM_DIALOG_KILL_TIMER, nIdEvent, 0); }

bool CMainDialogLook::OnMessage(UINT uMsg, LPARAM lParam, bool bVisible, LRESULT& lResult) {
    // While busy, the wait cursor is shown over the whole dialog, and TRUE stops the default
    // cursor from replacing it.
    if (uMsg == WM_SETCURSOR && m_bBusy) {
        SetCursor(LoadCursorW(nullptr, IDC_WAIT));
        lResult = TRUE;
        return true;
    }
    // Clearing SWP_SHOWWINDOW keeps the window hidden when something shows it while bVisible is
    // false; returning false lets the message go on.
    if (uMsg == WM_WINDOWPOSCHANGING && !bVisible) reinterpret_cast<WINDOWPOS*>(lParam)->flags &= ~SWP_SHOWWINDOW;
    return false;
}

bool CWin32Dialog::SetText(int nId, const NkWString& strText) {
    return SetDlgItemTextW(m_hDlg, nId, strText.c_str()) != FALSE;
}

NkWString CWin32Dialog::GetText(int nId) const {
    HWND hControl = GetDlgItem(m_hDlg, nId);
    if (!hControl) return NkWString();
    const int nLength = GetWindowTextLengthW(hControl);
    // Room for the terminator; the string is then cut to the count actually copied, so no trailing
    // zeros remain.
    NkWString strText(static_cast<size_t>(nLength) + 1, L'\0');
    strText.resize(static_cast<size_t>(GetWindowTextW(hControl, strText.data(), nLength + 1)));
    return strText;
}

std::vector<HWND> CWin32Dialog::RadioGroup(int nId) const {
    std::vector<HWND> group;
    HWND hAt = GetDlgItem(m_hDlg, nId);
    if (!hAt) return group;
    HWND hStart = hAt;
    // Walks back in z-order (the template's tab order) to the nearest control with WS_GROUP, or to
    // the first sibling, then forward until the next WS_GROUP.
    while (!HasGroupStyle(hStart))
        if (HWND hPrev = GetWindow(hStart, GW_HWNDPREV))
            hStart = hPrev;
        else
            break;
    for (HWND h = hStart; h; h = GetWindow(h, GW_HWNDNEXT)) {
        if (h != hStart && HasGroupStyle(h)) break;
        // Only radio buttons are kept, so indexes count radio buttons, not controls. Example:
        // radio A with WS_GROUP, radios B and C, then D with WS_GROUP; from B the group is A, B,
        // C, and C has index 2.
        if (IsRadioButton(h)) group.push_back(h);
    }
    return group;
}

int CWin32Dialog::GetRadioIndex(int nFirstId) const {
    const std::vector<HWND> group = RadioGroup(nFirstId);
    for (size_t n = 0; n < group.size(); ++n)
        if (SendMessageW(group[n], BM_GETCHECK, 0, 0) == BST_CHECKED) return static_cast<int>(n);
    // Returns -1 when no button of the group is checked, or when no group is found.
    return -1;
}

bool CWin32Dialog::SetRadioIndex(int nFirstId, int nIndex) {
    const std::vector<HWND> group = RadioGroup(nFirstId);
    for (size_t n = 0; n < group.size(); ++n)
        SendMessageW(group[n], BM_SETCHECK, static_cast<int>(n) == nIndex ? BST_CHECKED : BST_UNCHECKED, 0);
    return !group.empty();
}

bool CWin32Dialog::SetAddress(int nId, const BYTE octets[4]) {
    HWND hControl = GetDlgItem(m_hDlg, nId);
    // MAKEIPADDRESS puts octets[0] in the highest byte, so the octets are given in written order.
    if (hControl) SendMessageW(hControl, IPM_SETADDRESS, 0, MAKEIPADDRESS(octets[0], octets[1], octets[2], octets[3]));
    return hControl != nullptr;
}

int CWin32Dialog::GetAddress(int nId, BYTE octets[4]) const {
    DWORD dwAddress = 0;
    HWND hControl = GetDlgItem(m_hDlg, nId);
    // IPM_GETADDRESS returns how many fields are not blank. Blank fields read as 0, and a missing
    // control gives 0 and four zero octets.
    const int nFilled =
        hControl ? static_cast<int>(SendMessageW(hControl, IPM_GETADDRESS, 0, reinterpret_cast<LPARAM>(&dwAddress))) : 0;
    octets[0] = static_cast<BYTE>(FIRST_IPADDRESS(dwAddress));
    octets[1] = static_cast<BYTE>(SECOND_IPADDRESS(dwAddress));
    octets[2] = static_cast<BYTE>(THIRD_IPADDRESS(dwAddress));
    octets[3] = static_cast<BYTE>(FOURTH_IPADDRESS(dwAddress));
    return nFilled;
}

bool CWin32Dialog::ClearAddress(int nId) {
    HWND hControl = GetDlgItem(m_hDlg, nId);
    if (hControl) SendMessageW(hControl, IPM_CLEARADDRESS, 0, 0);
    return hControl != nullptr;
}

std::vector<HWND> CWin32Dialog::AddressFields(int nId) const {
    std::vector<HWND> fields;
    HWND hControl = GetDlgItem(m_hDlg, nId);
    for (HWND h = hControl ? GetWindow(hControl, GW_CHILD) : nullptr; h; h = GetWindow(h, GW_HWNDNEXT))
        if (IsClass(h, WC_EDITW)) fields.push_back(h);
    // The edit fields are ordered by their left edge on screen, so index 0 is the leftmost field
    // whatever the child order. An address control without exactly four edit children yields an
    // empty list.
    std::sort(fields.begin(), fields.end(), [](HWND a, HWND b) {
        RECT ra, rb;
        GetWindowRect(a, &ra);
        GetWindowRect(b, &rb);
        return ra.left < rb.left;
    });
    if (fields.size() != 4) fields.clear();
    return fields;
}

bool CWin32Dialog::SetAddressField(int nId, int nField, int nValue, NkWString* pstrMessage) {
    const std::vector<HWND> fields = AddressFields(nId);
    if (fields.empty() || nField < 0 || nField > 3) return false;
    NkWString strMessage;
    // CheckAddressField's message is handed out only when it rejects the value; pstrMessage may be
    // null.
    if (!CheckAddressField(nValue, strMessage)) {
        if (pstrMessage) *pstrMessage = strMessage;
        return false;
    }
    WCHAR szValue[8];
    NkFormatW(szValue, 8, L"%d", nValue);
    return SetWindowTextW(fields[static_cast<size_t>(nField)], szValue) != FALSE;
}

bool CWin32Dialog::EnableControl(int nId, bool bEnable) {
    HWND hControl = GetDlgItem(m_hDlg, nId);
    // The result tells whether the control exists, not whether its state changed.
    if (hControl) EnableWindow(hControl, bEnable);
    return hControl != nullptr;
}

bool CWin32Dialog::ResetList(int nId) {
    HWND hList = GetDlgItem(m_hDlg, nId);
    if (hList) SendMessageW(hList, LB_RESETCONTENT, 0, 0);
    return hList != nullptr;
}

int CWin32Dialog::AddListItem(int nId, const NkWString& strText) {
    HWND hList = GetDlgItem(m_hDlg, nId);
    if (!hList) return -1;
    // With LBS_SORT, the returned index is the sorted position, not the end of the list; a
    // negative LB_ERR or LB_ERRSPACE becomes -1.
    const LRESULT nIndex = SendMessageW(hList, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(strText.c_str()));
    if (nIndex < 0) return -1;
    // New items start unchecked.
    SendMessageW(hList, LB_SETITEMDATA, nIndex, 0);
    return static_cast<int>(nIndex);
}

int CWin32Dialog::ListItemCount(int nId) const {
    HWND hList = GetDlgItem(m_hDlg, nId);
    const LRESULT nCount = hList ? SendMessageW(hList, LB_GETCOUNT, 0, 0) : 0;
    // LB_ERR is reported as an empty list.
    return nCount < 0 ? 0 : static_cast<int>(nCount);
}

NkWString CWin32Dialog::ListItemText(int nId, int nIndex) const {
    HWND hList = GetDlgItem(m_hDlg, nId);
    // An index out of range gives LB_ERR from LB_GETTEXTLEN, and an empty string is returned.
    const LRESULT nLength = hList ? SendMessageW(hList, LB_GETTEXTLEN, nIndex, 0) : LB_ERR;
    if (nLength < 0) return NkWString();
    NkWString strText(static_cast<size_t>(nLength) + 1, L'\0');
    const LRESULT nCopied = SendMessageW(hList, LB_GETTEXT, nIndex, reinterpret_cast<LPARAM>(strText.data()));
    strText.resize(nCopied < 0 ? 0 : static_cast<size_t>(nCopied));
    return strText;
}

bool CWin32Dialog::SetListItemCheck(int nId, int nIndex, bool bChecked) {
    HWND hList = GetDlgItem(m_hDlg, nId);
    // Sets item data to 1 or 0 and repaints the whole list; unlike a click, it sends no
    // LBN_SELCHANGE.
    if (!hList || SendMessageW(hList, LB_SETITEMDATA, nIndex, bChecked ? 1 : 0) == LB_ERR) return false;
    InvalidateRect(hList, nullptr, FALSE);
    return true;
}

bool CWin32Dialog::IsListItemChecked(int nId, int nIndex) const {
    HWND hList = GetDlgItem(m_hDlg, nId);
    // The index is checked against the count first, so an out-of-range index reads as unchecked.
    return hList && nIndex >= 0 && nIndex < ListItemCount(nId) && SendMessageW(hList, LB_GETITEMDATA, nIndex, 0) == 1;
}
#endif
