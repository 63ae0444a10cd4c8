// The headless dialog and its data exchange (see dialog.h).
#include "dialog.h"

#include <algorithm>
#include <climits>
#include <map>
#include <mutex>
#include <utility>

namespace {

// The class name is compared ignoring case; the button type sits in the style bits under
// kButtonTypeMask.
bool IsRadio(const DialogControl& c) {
    const DWORD dwType = c.tmpl.dwStyle & kButtonTypeMask;
    return NkWcsICmp(c.tmpl.strClass.c_str(), WSZ("Button")) == 0 && (dwType == kButtonRadio || dwType == kButtonAutoRadio);
}

bool IsButtonType(const DialogControl& c, DWORD dwType) {
    return NkWcsICmp(c.tmpl.strClass.c_str(), WSZ("Button")) == 0 && (c.tmpl.dwStyle & kButtonTypeMask) == dwType;
}

// Blanks, a sign, decimal digits, blanks; false for anything else or a value beyond int.
bool ReadStrictInt(const NkWString& strText, int& nValue) {
    // Example: " -2147483648 " accumulates 2147483648 (INT_MAX + 1, which the loop still allows),
    // is negated to INT_MIN and is accepted, while "+2147483648" is refused by the final range
    // test. Stopping the loop early keeps a long digit run from overflowing the long long.
    size_t i = 0;
    auto skipBlanks = [&] {
        while (i < strText.size() && (strText[i] == WSZ(' ') || strText[i] == WSZ('\t'))) ++i;
    };
    skipBlanks();
    bool bNegative = false;
    if (i < strText.size() && (strText[i] == WSZ('-') || strText[i] == WSZ('+'))) bNegative = strText[i++] == WSZ('-');
    // Marks where the digits start: no progress past it means no digit, so "", "  " and "-" fail.
    const size_t nDigits = i;
    long long n = 0;
    for (; i < strText.size() && strText[i] >= WSZ('0') && strText[i] <= WSZ('9'); ++i) {
        n = n * 10 + (strText[i] - WSZ('0'));
        if (n > static_cast<long long>(INT_MAX) + 1) return false;
    }
    if (i == nDigits) return false;
    skipBlanks();
    if (i != strText.size()) return false;
    n = bNegative ? -n : n;
    if (n > INT_MAX || n < INT_MIN) return false;
    nValue = static_cast<int>(n);
    return true;
}

}  // namespace

// Each control starts from its template: its text, enabled unless WS_DISABLED, visible only with
// WS_VISIBLE. It is also unchecked, its address fields are blank, its position is 0 and it has no
// items.
CDialog::CDialog(const DialogTemplate& tmpl) : m_strCaption(tmpl.strCaption) {
    for (const DialogControlTemplate& t : tmpl.controls) {
        DialogControl c;
        c.tmpl = t;
        c.strText = t.strText;
        c.bEnabled = (t.dwStyle & kStyleDisabled) == 0;
        c.bVisible = (t.dwStyle & kStyleVisible) != 0;
        m_controls.push_back(std::move(c));
    }
}

// A linear search in template order; the first control with the id wins.
const DialogControl* CDialog::FindControl(int nId) const {
    for (const DialogControl& c : m_controls)
        if (c.tmpl.nId == nId) return &c;
    return nullptr;
}

// Shares the search with FindControl. Pointers stay valid because only the constructor adds to
// m_controls.
DialogControl* CDialog::Find(int nId) { return const_cast<DialogControl*>(std::as_const(*this).FindControl(nId)); }

bool CDialog::SetText(int nId, const NkWString& strText) {
    DialogControl* p = Find(nId);
    if (p) p->strText = strText;
    return p != nullptr;
}

NkWString CDialog::GetText(int nId) const {
    const DialogControl* p = FindControl(nId);
    return p ? p->strText : NkWString();
}

bool CDialog::EnableControl(int nId, bool bEnable) {
    DialogControl* p = Find(nId);
    if (p) p->bEnabled = bEnable;
    return p != nullptr;
}

bool CDialog::IsControlEnabled(int nId) const {
    const DialogControl* p = FindControl(nId);
    return p && p->bEnabled;
}

bool CDialog::ShowControl(int nId, bool bShow) {
    DialogControl* p = Find(nId);
    if (p) p->bVisible = bShow;
    return p != nullptr;
}

bool CDialog::IsControlVisible(int nId) const {
    const DialogControl* p = FindControl(nId);
    return p && p->bVisible;
}

bool CDialog::SetCheck(int nId, bool bChecked) {
    DialogControl* p = Find(nId);
    if (p) p->bChecked = bChecked;
    return p != nullptr;
}

bool CDialog::IsChecked(int nId) const {
    const DialogControl* p = FindControl(nId);
    return p && p->bChecked;
}

bool CDialog::ClickButton(int nId) {
    DialogControl* p = Find(nId);
    // A disabled or hidden control takes no click.
    if (!p || !p->bEnabled || !p->bVisible) return false;
    // Only the automatic kinds change state. Other buttons, plain radio buttons among them, just
    // report that the click was taken.
    if (IsButtonType(*p, kButtonAutoRadio)) {
        for (size_t i : RadioGroup(nId)) m_controls[i].bChecked = false;
        p->bChecked = true;
    } else if (IsButtonType(*p, kButtonAutoCheckBox)) {
        p->bChecked = !p->bChecked;
    }
    return true;
}

// The group is found through the control's position in template order. Example: index 1 is a radio
// with WS_GROUP, 2 and 3 are radios, and 4 is an edit with WS_GROUP. For the id at index 3 the
// search walks back to 1, collects 1, 2 and 3, and stops at 4; after clicking index 3
// GetRadioIndex gives 2.
std::vector<size_t> CDialog::RadioGroup(int nId) const {
    size_t nAt = m_controls.size();
    // The condition stops at the first control with the id.
    for (size_t i = 0; i < m_controls.size() && nAt == m_controls.size(); ++i)
        if (m_controls[i].tmpl.nId == nId) nAt = i;
    std::vector<size_t> group;
    if (nAt == m_controls.size()) return group;
    size_t nStart = nAt;
    while (nStart > 0 && !(m_controls[nStart].tmpl.dwStyle & kStyleGroup)) --nStart;
    for (size_t i = nStart; i < m_controls.size(); ++i) {
        // The start control's own WS_GROUP must not end the group, hence i > nStart.
        if (i > nStart && (m_controls[i].tmpl.dwStyle & kStyleGroup)) break;
        if (IsRadio(m_controls[i])) group.push_back(i);
    }
    return group;
}

int CDialog::GetRadioIndex(int nFirstId) const {
    const std::vector<size_t> group = RadioGroup(nFirstId);
    for (size_t n = 0; n < group.size(); ++n)
        if (m_controls[group[n]].bChecked) return static_cast<int>(n);
    return -1;
}

bool CDialog::SetRadioIndex(int nFirstId, int nIndex) {
    const std::vector<size_t> group = RadioGroup(nFirstId);
    // An index outside the group clears every button and still answers true when the group has
    // any.
    for (size_t n = 0; n < group.size(); ++n) m_controls[group[n]].bChecked = static_cast<int>(n) == nIndex;
    return !group.empty();
}

int CDialog::GetRadioId(int nFirstId, int nIndex) const {
    const std::vector<size_t> group = RadioGroup(nFirstId);
    if (nIndex < 0 || static_cast<size_t>(nIndex) >= group.size()) return 0;
    return m_controls[group[static_cast<size_t>(nIndex)]].tmpl.nId;
}

bool CDialog::SetAddress(int nId, const BYTE octets[4]) {
    DialogControl* p = Find(nId);
    if (!p) return false;
    for (size_t i = 0; i < 4; ++i) p->addressFields[i] = octets[i];
    return true;
}

bool CDialog::ClearAddress(int nId) {
    DialogControl* p = Find(nId);
    if (p) p->addressFields.fill(-1);
    return p != nullptr;
}

int CDialog::GetAddress(int nId, BYTE octets[4]) const {
    const DialogControl* p = FindControl(nId);
    int nFilled = 0;
    for (size_t i = 0; i < 4; ++i) {
        // An unknown id reads as four blank fields: octets all 0 and a count of 0.
        const int n = p ? p->addressFields[i] : -1;
        octets[i] = static_cast<BYTE>(n < 0 ? 0 : n);
        nFilled += n < 0 ? 0 : 1;
    }
    return nFilled;
}

bool CDialog::SetAddressField(int nId, int nField, int nValue, NkWString* pstrMessage) {
    DialogControl* p = Find(nId);
    // A field number outside 0..3 is refused without a message.
    if (!p || nField < 0 || nField > 3) return false;
    NkWString strMessage;
    if (!CheckAddressField(nValue, strMessage)) {
        if (pstrMessage) *pstrMessage = strMessage;
        return false;
    }
    p->addressFields[static_cast<size_t>(nField)] = nValue;
    return true;
}

bool CDialog::SetPosition(int nId, int nPosition) {
    DialogControl* p = Find(nId);
    if (p) p->nPosition = nPosition;
    return p != nullptr;
}

int CDialog::GetPosition(int nId) const {
    const DialogControl* p = FindControl(nId);
    return p ? p->nPosition : 0;
}

bool CDialog::ResetList(int nId) {
    DialogControl* p = Find(nId);
    if (p) p->items.clear();
    return p != nullptr;
}

int CDialog::AddListItem(int nId, const NkWString& strText) {
    DialogControl* p = Find(nId);
    if (!p) return -1;
    auto it = p->items.end();
    // Finds the first item that sorts after the new text ignoring case, so equal texts go after
    // existing ones. Example: with "Apple" and "Cherry", "banana" goes before "Cherry" at index 1.
    if (p->tmpl.dwStyle & kListBoxSort)
        it = std::find_if(p->items.begin(), p->items.end(), [&](const DialogListItem& item) {
            return NkWcsICmp(strText.c_str(), item.strText.c_str()) < 0;
        });
    it = p->items.insert(it, DialogListItem{strText, false});
    return static_cast<int>(it - p->items.begin());
}

int CDialog::ListItemCount(int nId) const {
    const DialogControl* p = FindControl(nId);
    return p ? static_cast<int>(p->items.size()) : 0;
}

NkWString CDialog::ListItemText(int nId, int nIndex) const {
    const DialogControl* p = FindControl(nId);
    if (!p || nIndex < 0 || nIndex >= static_cast<int>(p->items.size())) return NkWString();
    return p->items[static_cast<size_t>(nIndex)].strText;
}

bool CDialog::SetListItemCheck(int nId, int nIndex, bool bChecked) {
    DialogControl* p = Find(nId);
    if (!p || nIndex < 0 || nIndex >= static_cast<int>(p->items.size())) return false;
    p->items[static_cast<size_t>(nIndex)].bChecked = bChecked;
    return true;
}

bool CDialog::IsListItemChecked(int nId, int nIndex) const {
    const DialogControl* p = FindControl(nId);
    return p && nIndex >= 0 && nIndex < static_cast<int>(p->items.size()) &&
           p->items[static_cast<size_t>(nIndex)].bChecked;
}

namespace {

const WCHAR* const kProgressBarClass = WSZ("NkDialogProgressBar");

// Guards the map from bar window to object, since Proc runs on whichever thread sends the message.
std::mutex g_barsMutex;
std::map<HWND, CProgressBarWindow*>& Bars() {
    // The map is never deleted, so it stays usable by destructors that run during static teardown.
    static auto* p = new std::map<HWND, CProgressBarWindow*>();
    return *p;
}

}  // namespace

CProgressBarWindow::CProgressBarWindow(HWND hParent, int nId, std::function<void(int)> onPosition)
    : m_onPosition(std::move(onPosition)) {
    // The window class is registered once, on the first construction, through a function-local
    // static.
    static const bool s_bClass = [] {
        WNDCLASSEXW wc = {};
        wc.cbSize = sizeof wc;
        wc.lpfnWndProc = &CProgressBarWindow::Proc;
        wc.lpszClassName = kProgressBarClass;
        return RegisterClassExW(&wc) != 0;
    }();
    (void)s_bClass;
    // A zero-size child that is never shown; its id travels in the HMENU argument, as child
    // windows take it.
    m_hBar = CreateWindowExW(0, kProgressBarClass, WSZ(""), WS_CHILD, 0, 0, 0, 0, hParent,
                             reinterpret_cast<HMENU>(static_cast<INT_PTR>(nId)), nullptr, nullptr);
    m_hControl = CreateWindowExW(0, PROGRESS_CLASSW, WSZ(""), WS_CHILD, 0, 0, 0, 0, m_hBar, nullptr, nullptr, nullptr);
    // The object is registered only after both windows exist. Messages during creation find no
    // entry and go to DefWindowProcW.
    std::lock_guard lock(g_barsMutex);
    Bars()[m_hBar] = this;
}

CProgressBarWindow::~CProgressBarWindow() {
    {
        std::lock_guard lock(g_barsMutex);
        // Removed from the map before the windows are destroyed, so messages sent during
        // destruction no longer reach this object.
        Bars().erase(m_hBar);
    }
    if (m_hControl) DestroyWindow(m_hControl);
    if (m_hBar) DestroyWindow(m_hBar);
}

LRESULT CALLBACK CProgressBarWindow::Proc(HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam) {
    CProgressBarWindow* pBar = nullptr;
    {
        std::lock_guard lock(g_barsMutex);
        auto it = Bars().find(hWnd);
        if (it != Bars().end()) pBar = it->second;
    }
    if (!pBar || !pBar->m_hControl) return DefWindowProcW(hWnd, uMsg, wParam, lParam);
    // Every message is forwarded unchanged to the progress control, not only PBM_ messages.
    const LRESULT lResult = SendMessageW(pBar->m_hControl, uMsg, wParam, lParam);
    // The position is queried and reported after each forwarded message, even one that did not
    // move it.
    if (pBar->m_onPosition) pBar->m_onPosition(static_cast<int>(SendMessageW(pBar->m_hControl, PBM_GETPOS, 0, 0)));
    return lResult;
}

// Only the first failure's message is kept.
void CDataExchange::Fail(const NkWString& strMessage) {
    if (m_bFailed) return;
    m_bFailed = true;
    m_strFailMessage = strMessage;
}

void ExchangeRadio(CDataExchange& dx, int nFirstId, int& nValue) {
    if (dx.HasFailed()) return;
    if (dx.IsSaving())
        nValue = dx.Dialog().GetRadioIndex(nFirstId);
    else
        dx.Dialog().SetRadioIndex(nFirstId, nValue);
}

void ExchangeInt(CDataExchange& dx, int nId, int& nValue) {
    if (dx.HasFailed()) return;
    if (!dx.IsSaving()) {
        WCHAR sz[16];
        // Sixteen characters hold the longest int, "-2147483648", and its terminator.
        NkFormatW(sz, 16, WSZ("%d"), nValue);
        dx.Dialog().SetText(nId, sz);
        return;
    }
    int n = 0;
    // A refused text leaves nValue as it was.
    if (!ReadStrictInt(dx.Dialog().GetText(nId), n)) {
        dx.Fail(WSZ("Please enter an integer."));
        return;
    }
    nValue = n;
}

void CheckIntRange(CDataExchange& dx, int nValue, int nMin, int nMax) {
    // Only the saving direction checks; loading never fails.
    if (dx.HasFailed() || !dx.IsSaving()) return;
    if (nValue < nMin || nValue > nMax) dx.Fail(IntRangeMessage(nMin, nMax));
}

void ExchangeAddress(CDataExchange& dx, int nId, BYTE octets[4]) {
    if (dx.HasFailed()) return;
    // The count of filled fields is dropped; blank fields arrive as 0.
    if (dx.IsSaving())
        dx.Dialog().GetAddress(nId, octets);
    else
        dx.Dialog().SetAddress(nId, octets);
}

NkWString IntRangeMessage(int nMin, int nMax) {
    WCHAR sz[80];
    // Eighty characters hold the fixed text plus two 11-character ints.
    NkFormatW(sz, 80, WSZ("Please enter an integer between %d and %d."), nMin, nMax);
    return sz;
}

bool CheckAddressField(int nValue, NkWString& strMessage) {
    if (nValue >= 0 && nValue <= kIpAddressFieldMax) return true;
    strMessage = IntRangeMessage(0, kIpAddressFieldMax);
    return false;
}
