// The headless window manager of the simulated platform (see nk/winuser.h).
#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <optional>

#include "nk/sim.h"
#include "nk/winuser.h"
#include "user/desktop.h"

namespace {

using nk::plat::Desktop;
using nk::sim::FoldName;

// One entry per window of this process, stored in Windows() under its own address as its handle.
// For a child, hParent is its parent; for a top-level window it is the owner. pfnProc is copied
// from the class when the window is created, and dwThreadId names the queue that PostMessageW
// fills.
struct Window {
    std::u16string className;  // folded
    WNDPROC pfnProc = nullptr;
    std::u16string text;
    HWND hParent = nullptr;
    int nId = 0;
    DWORD dwStyle = 0;
    DWORD dwThreadId = 0;
    // A top-level window: its entry in the table of windows the machine's programs share (its
    // title, visibility and minimised state are kept there). dwSharedId 0: not published.
    std::shared_ptr<Desktop> pDesktop;
    DWORD dwSharedId = 0;
    // progress bar state
    int nLow = 0, nHigh = 100, nPos = 0, nStep = 10;
};

// A thread's message queue. Queues()[id] creates it on first use, under g_queueMutex, and
// GetMessageW waits on ready until it holds a message.
struct Queue {
    std::deque<MSG> messages;
    std::condition_variable ready;
};

// Recursive because ProgressProc holds it while it passes other messages to DefWindowProcW, whose
// text cases lock it again.
std::recursive_mutex g_mutex;  // windows and classes
// Separate from g_mutex so that a GetMessageW blocked on a queue never holds the window lock.
std::mutex g_queueMutex;       // message queues

// Allocated once and never freed, so the map is still there while other static objects run their
// destructors.
std::map<HWND, std::unique_ptr<Window>>& Windows() {
    static auto* p = new std::map<HWND, std::unique_ptr<Window>>();
    return *p;
}
std::map<std::u16string, WNDPROC>& Classes() {
    static auto* p = new std::map<std::u16string, WNDPROC>();
    return *p;
}
std::map<DWORD, Queue>& Queues() {
    static auto* p = new std::map<DWORD, Queue>();
    return *p;
}

// The caller holds g_mutex. Unknown handles answer null, and so do odd handles, which are never
// keys here.
Window* Find(HWND h) {
    auto it = Windows().find(h);
    return it == Windows().end() ? nullptr : it->second.get();
}

LRESULT StaticProc(HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam) {
    return DefWindowProcW(hWnd, uMsg, wParam, lParam);
}

// Keeps the range, position and step in the Window and answers each message under g_mutex. The
// upper bound of clamp is max(nLow, nHigh), so std::clamp never gets lo above hi: with a range of
// 50..20, every position becomes 50.
LRESULT ProgressProc(HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam) {
    std::lock_guard lock(g_mutex);
    Window* w = Find(hWnd);
    if (!w) return 0;
    const int nOld = w->nPos;
    auto clamp = [w](int n) { return std::clamp(n, w->nLow, std::max(w->nLow, w->nHigh)); };
    switch (uMsg) {
        case PBM_SETRANGE: {
            // The old range is packed into one LPARAM, low word first; PBM_SETRANGE takes 16-bit
            // unsigned ends from lParam.
            LRESULT old = MAKELPARAM(w->nLow, w->nHigh);
            w->nLow = LOWORD(lParam);
            w->nHigh = HIWORD(lParam);
            w->nPos = clamp(w->nPos);
            return old;
        }
        case PBM_SETRANGE32: {
            LRESULT old = MAKELPARAM(w->nLow, w->nHigh);
            w->nLow = static_cast<int>(wParam);
            w->nHigh = static_cast<int>(lParam);
            w->nPos = clamp(w->nPos);
            return old;
        }
        // A nonzero wParam asks for the low end, zero for the high end.
        case PBM_GETRANGE: return wParam ? w->nLow : w->nHigh;
        case PBM_SETPOS: w->nPos = clamp(static_cast<int>(wParam)); return nOld;
        case PBM_DELTAPOS: w->nPos = clamp(w->nPos + static_cast<int>(wParam)); return nOld;
        case PBM_GETPOS: return w->nPos;
        case PBM_SETSTEP: {
            int nOldStep = w->nStep;
            w->nStep = static_cast<int>(wParam);
            return nOldStep;
        }
        // Example with range 0..100 and step 10: a position of 95 becomes 105, which is past 100,
        // so it wraps to 0 + 5 = 5.
        case PBM_STEPIT:
            w->nPos += w->nStep;
            if (w->nPos > w->nHigh) w->nPos = w->nLow + (w->nPos - w->nHigh);  // wraps, as the control does
            w->nPos = clamp(w->nPos);
            return nOld;
        default: return DefWindowProcW(hWnd, uMsg, wParam, lParam);
    }
}

// Reads the procedure under the lock so that SendMessageW can call it unlocked. Odd handles have
// no procedure here.
WNDPROC ProcOf(HWND h) {
    std::lock_guard lock(g_mutex);
    Window* w = Find(h);
    return w ? w->pfnProc : nullptr;
}

// Runs once per process, before any user class is registered or any window is created, so the
// built-in names are taken first.
void RegisterBuiltIns() {
    static std::once_flag once;
    std::call_once(once, [] {
        std::lock_guard lock(g_mutex);
        Classes()[u"STATIC"] = &StaticProc;
        Classes()[FoldName(PROGRESS_CLASSW)] = &ProgressProc;
    });
}

// A window of another process is known by an odd handle made of its id in the machine's table of
// windows; the layer's own windows are objects, whose addresses are even.
bool IsOtherProcessWindow(HWND h) { return (reinterpret_cast<uintptr_t>(h) & 1) != 0; }

// A window's entry in a machine table: the table itself plus its id there.
struct TopLevel {
    std::shared_ptr<Desktop> pDesktop;
    DWORD dwId = 0;  // 0: not a live top-level window
};

// The top-level window of a handle: the window itself, or the top-level ancestor of a child.
TopLevel ResolveTopLevel(HWND h) {
    // The id is the handle shifted right one bit: handle 15 names id 7. It is kept only while the
    // table still holds that window.
    if (IsOtherProcessWindow(h)) {
        TopLevel top{Desktop::OfCurrentMachine(), static_cast<DWORD>(reinterpret_cast<uintptr_t>(h) >> 1)};
        if (!top.pDesktop->Window(top.dwId)) top.dwId = 0;
        return top;
    }
    std::lock_guard lock(g_mutex);
    Window* w = Find(h);
    while (w && (w->dwStyle & WS_CHILD) && w->hParent) w = Find(w->hParent);
    return w ? TopLevel{w->pDesktop, w->dwSharedId} : TopLevel{};
}

// The handle of a window of the table: this process's own window, or an odd handle.
HWND HandleOf(const std::shared_ptr<Desktop>& pDesktop, DWORD dwId) {
    // An id of 0, or one the table no longer holds, gives null. A window of another process gets
    // the odd handle (id << 1) | 1, the inverse of ResolveTopLevel; one of this process is found
    // by a linear search of Windows().
    const auto window = dwId ? pDesktop->Window(dwId) : std::nullopt;
    if (!window) return nullptr;
    if (!window->bThisProcess) return reinterpret_cast<HWND>((static_cast<uintptr_t>(dwId) << 1) | 1);
    std::lock_guard lock(g_mutex);
    for (auto& [h, w] : Windows())
        if (w->pDesktop == pDesktop && w->dwSharedId == dwId) return h;
    return nullptr;
}

}  // namespace

// Ids are process-local, handed out from 1 in the order threads first call this. The thread_local
// initialiser takes a number once per thread.
DWORD GetCurrentThreadId() {
    static std::atomic<DWORD> s_dwNext{1};
    thread_local DWORD t_dwId = s_dwNext++;
    return t_dwId;
}

// Names are compared folded, so two names that fold alike clash. The atom is 0xC000 plus the class
// count after insertion, built-ins included: the first user class after the two built-ins gets
// 0xC003.
ATOM RegisterClassExW(const WNDCLASSEXW* lpwcx) {
    RegisterBuiltIns();
    if (!lpwcx || lpwcx->cbSize != sizeof(WNDCLASSEXW) || !lpwcx->lpszClassName || !lpwcx->lpfnWndProc) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    std::lock_guard lock(g_mutex);
    std::u16string name = FoldName(std::u16string(lpwcx->lpszClassName));
    if (Classes().count(name)) {
        SetLastError(ERROR_CLASS_ALREADY_EXISTS);
        return 0;
    }
    Classes()[name] = lpwcx->lpfnWndProc;
    return static_cast<ATOM>(0xC000 + Classes().size());
}

// Extended style, position, size, instance and creation parameter are ignored.
HWND CreateWindowExW(DWORD, LPCWSTR lpClassName, LPCWSTR lpWindowName, DWORD dwStyle, int, int, int, int,
                     HWND hWndParent, HMENU hMenu, HINSTANCE, LPVOID) {
    RegisterBuiltIns();
    HWND h = nullptr;
    {
        std::lock_guard lock(g_mutex);
        if (!lpClassName || !Classes().count(FoldName(std::u16string(lpClassName)))) {
            SetLastError(ERROR_CANNOT_FIND_WND_CLASS);
            return nullptr;
        }
        if (hWndParent && !Find(hWndParent)) {
            SetLastError(ERROR_INVALID_WINDOW_HANDLE);
            return nullptr;
        }
        auto w = std::make_unique<Window>();
        w->className = FoldName(std::u16string(lpClassName));
        w->pfnProc = Classes()[w->className];
        w->text = lpWindowName ? std::u16string(lpWindowName) : std::u16string();
        w->hParent = hWndParent;
        // A child's id comes from hMenu; a top-level window has id 0.
        w->nId = (dwStyle & WS_CHILD) ? static_cast<int>(reinterpret_cast<INT_PTR>(hMenu)) : 0;
        w->dwStyle = dwStyle;
        w->dwThreadId = GetCurrentThreadId();
        // A top-level window is published in its owner's table when the owner has one, else in the
        // current machine's. The owner's shared id, 0 if it has none, is recorded as owner, and
        // WS_VISIBLE sets the visible flag.
        if (!(dwStyle & WS_CHILD)) {
            Window* pOwner = hWndParent ? Find(hWndParent) : nullptr;
            w->pDesktop = pOwner && pOwner->pDesktop ? pOwner->pDesktop : Desktop::OfCurrentMachine();
            w->dwSharedId = w->pDesktop->AddWindow(w->className, w->text, pOwner ? pOwner->dwSharedId : 0,
                                                   (dwStyle & WS_VISIBLE) ? nk::plat::kWindowVisible : 0);
        }
        h = reinterpret_cast<HWND>(w.get());
        Windows()[h] = std::move(w);
    }
    // Sent after the lock is released so that the procedure can call back into this layer. Its
    // answer is ignored: the window exists regardless.
    SendMessageW(h, WM_CREATE, 0, 0);
    return h;
}

// Children are gathered under the lock and then destroyed unlocked, depth first, so each gets
// WM_DESTROY before its parent does.
BOOL DestroyWindow(HWND hWnd) {
    std::vector<HWND> children;
    {
        std::lock_guard lock(g_mutex);
        if (!Find(hWnd)) {
            SetLastError(ERROR_INVALID_WINDOW_HANDLE);
            return FALSE;
        }
        for (auto& [h, w] : Windows())
            if (w->hParent == hWnd) children.push_back(h);
    }
    for (HWND hChild : children) DestroyWindow(hChild);
    SendMessageW(hWnd, WM_DESTROY, 0, 0);
    std::lock_guard lock(g_mutex);
    // The window is looked up again because its WM_DESTROY handler may already have destroyed it.
    // A published window is removed from its table before its entry is freed.
    if (Window* w = Find(hWnd); w && w->dwSharedId) w->pDesktop->RemoveWindow(w->dwSharedId);
    Windows().erase(hWnd);
    return TRUE;
}

BOOL IsWindow(HWND hWnd) {
    if (IsOtherProcessWindow(hWnd)) return ResolveTopLevel(hWnd).dwId ? TRUE : FALSE;
    std::lock_guard lock(g_mutex);
    return Find(hWnd) ? TRUE : FALSE;
}

// Handles only the text messages and WM_CLOSE; every other message answers 0.
LRESULT DefWindowProcW(HWND hWnd, UINT Msg, WPARAM wParam, LPARAM lParam) {
    switch (Msg) {
        case WM_SETTEXT: {
            std::lock_guard lock(g_mutex);
            Window* w = Find(hWnd);
            if (!w) return FALSE;
            auto* psz = reinterpret_cast<LPCWSTR>(lParam);
            w->text = psz ? std::u16string(psz) : std::u16string();
            // A published window's title in the machine table follows its text.
            if (w->dwSharedId) w->pDesktop->SetTitle(w->dwSharedId, w->text);
            return TRUE;
        }
        case WM_GETTEXT: {
            std::lock_guard lock(g_mutex);
            Window* w = Find(hWnd);
            auto* pBuffer = reinterpret_cast<LPWSTR>(lParam);
            // wParam is the buffer size in characters; a zero size or a null buffer copies
            // nothing.
            if (!w || !pBuffer || wParam == 0) return 0;
            return static_cast<LRESULT>(NkWcsCopy(pBuffer, wParam, w->text.c_str()));
        }
        case WM_GETTEXTLENGTH: {
            std::lock_guard lock(g_mutex);
            Window* w = Find(hWnd);
            return w ? static_cast<LRESULT>(w->text.size()) : 0;
        }
        case WM_CLOSE: DestroyWindow(hWnd); return 0;
        default: return 0;
    }
}

// Calls the procedure directly on the caller's thread, whichever thread created the window, with
// no lock held.
LRESULT SendMessageW(HWND hWnd, UINT Msg, WPARAM wParam, LPARAM lParam) {
    WNDPROC pfn = ProcOf(hWnd);
    if (!pfn) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return 0;
    }
    return pfn(hWnd, Msg, wParam, lParam);
}

namespace {
// notify_all wakes any GetMessageW waiting on that thread's queue.
void Post(DWORD dwThreadId, const MSG& msg) {
    std::lock_guard lock(g_queueMutex);
    Queue& q = Queues()[dwThreadId];
    q.messages.push_back(msg);
    q.ready.notify_all();
}
}  // namespace

// Only this process's windows can be posted to. The message goes to the queue of the window's
// creating thread, with time and point zero.
BOOL PostMessageW(HWND hWnd, UINT Msg, WPARAM wParam, LPARAM lParam) {
    DWORD dwThreadId = 0;
    {
        std::lock_guard lock(g_mutex);
        Window* w = Find(hWnd);
        if (!w) {
            SetLastError(ERROR_INVALID_WINDOW_HANDLE);
            return FALSE;
        }
        dwThreadId = w->dwThreadId;
    }
    Post(dwThreadId, MSG{hWnd, Msg, wParam, lParam, 0, POINT{0, 0}});
    return TRUE;
}

// The null hwnd makes DispatchMessageW skip this message.
void PostQuitMessage(int nExitCode) {
    Post(GetCurrentThreadId(), MSG{nullptr, WM_QUIT, static_cast<WPARAM>(nExitCode), 0, 0, POINT{0, 0}});
}

// The window and range filters are ignored. The call waits without limit, answers FALSE for
// WM_QUIT and -1 for a null lpMsg.
BOOL GetMessageW(LPMSG lpMsg, HWND, UINT, UINT) {
    if (!lpMsg) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return -1;
    }
    std::unique_lock lock(g_queueMutex);
    Queue& q = Queues()[GetCurrentThreadId()];
    q.ready.wait(lock, [&] { return !q.messages.empty(); });
    *lpMsg = q.messages.front();
    q.messages.pop_front();
    return lpMsg->message == WM_QUIT ? FALSE : TRUE;
}

// Never waits. Without PM_REMOVE the message stays at the front, and a null lpMsg only tests for
// one.
BOOL PeekMessageW(LPMSG lpMsg, HWND, UINT, UINT, UINT wRemoveMsg) {
    std::lock_guard lock(g_queueMutex);
    Queue& q = Queues()[GetCurrentThreadId()];
    if (q.messages.empty()) return FALSE;
    if (lpMsg) *lpMsg = q.messages.front();
    if (wRemoveMsg & PM_REMOVE) q.messages.pop_front();
    return TRUE;
}

// Produces no extra messages; always answers FALSE.
BOOL TranslateMessage(const MSG*) { return FALSE; }

LRESULT DispatchMessageW(const MSG* lpMsg) {
    if (!lpMsg || !lpMsg->hwnd) return 0;
    return SendMessageW(lpMsg->hwnd, lpMsg->message, lpMsg->wParam, lpMsg->lParam);
}

// For an odd handle IsWindow can pass, but SendMessageW finds no procedure and answers 0.
BOOL SetWindowTextW(HWND hWnd, LPCWSTR lpString) {
    if (!IsWindow(hWnd)) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return FALSE;
    }
    return static_cast<BOOL>(SendMessageW(hWnd, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(lpString)));
}

int GetWindowTextW(HWND hWnd, LPWSTR lpString, int nMaxCount) {
    // Another process's title is read straight from the machine table. This process's windows go
    // through WM_GETTEXT so that a class procedure can answer.
    if (IsOtherProcessWindow(hWnd)) {
        const TopLevel top = ResolveTopLevel(hWnd);
        const auto window = top.dwId ? top.pDesktop->Window(top.dwId) : std::nullopt;
        if (!window) {
            SetLastError(ERROR_INVALID_WINDOW_HANDLE);
            return 0;
        }
        if (!lpString || nMaxCount <= 0) return 0;
        return static_cast<int>(NkWcsCopy(lpString, static_cast<size_t>(nMaxCount), window->title.c_str()));
    }
    if (!IsWindow(hWnd)) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return 0;
    }
    return static_cast<int>(
        SendMessageW(hWnd, WM_GETTEXT, static_cast<WPARAM>(nMaxCount), reinterpret_cast<LPARAM>(lpString)));
}

// Scans every window; if several children share an id, the one with the lowest handle wins.
HWND GetDlgItem(HWND hDlg, int nIDDlgItem) {
    std::lock_guard lock(g_mutex);
    for (auto& [h, w] : Windows())
        if (w->hParent == hDlg && w->nId == nIDDlgItem) return h;
    SetLastError(1421);  // ERROR_CONTROL_ID_NOT_FOUND
    return nullptr;
}

BOOL SetDlgItemTextW(HWND hDlg, int nIDDlgItem, LPCWSTR lpString) {
    HWND hItem = GetDlgItem(hDlg, nIDDlgItem);
    return hItem ? SetWindowTextW(hItem, lpString) : FALSE;
}

// Unknown windows and top-level windows answer 0.
int GetDlgCtrlID(HWND hWnd) {
    std::lock_guard lock(g_mutex);
    Window* w = Find(hWnd);
    return w ? w->nId : 0;
}

// ---- top-level windows across the programs of the machine ----------------------------------
HWND FindWindowW(LPCWSTR lpClassName, LPCWSTR lpWindowName) {
    // A null argument means "any"; the strings exist only so that a pointer can be passed for a
    // non-null one.
    const std::u16string className = lpClassName ? lpClassName : u"";
    const std::u16string title = lpWindowName ? lpWindowName : u"";
    const std::shared_ptr<Desktop> pDesktop = Desktop::OfCurrentMachine();
    HWND h = HandleOf(pDesktop, pDesktop->FindWindow(lpClassName ? &className : nullptr,
                                                     lpWindowName ? &title : nullptr));
    if (!h) SetLastError(ERROR_FILE_NOT_FOUND);
    return h;
}

namespace {
// The flags of a top-level window, or of a child kept in its style; nullopt for no window.
std::optional<DWORD> WindowFlags(HWND hWnd) {
    // This process's unpublished windows, the children, take visibility from WS_VISIBLE and are
    // never minimised. Published windows and odd handles read their flags from the table.
    if (!IsOtherProcessWindow(hWnd)) {
        std::lock_guard lock(g_mutex);
        Window* w = Find(hWnd);
        if (!w) return std::nullopt;
        if (!w->dwSharedId) return (w->dwStyle & WS_VISIBLE) ? nk::plat::kWindowVisible : 0;
    }
    const TopLevel top = ResolveTopLevel(hWnd);
    const auto window = top.dwId ? top.pDesktop->Window(top.dwId) : std::nullopt;
    return window ? std::optional<DWORD>(window->dwFlags) : std::nullopt;
}
}  // namespace

BOOL IsIconic(HWND hWnd) {
    const auto flags = WindowFlags(hWnd);
    return flags && (*flags & nk::plat::kWindowMinimised) ? TRUE : FALSE;
}

BOOL IsWindowVisible(HWND hWnd) {
    const auto flags = WindowFlags(hWnd);
    return flags && (*flags & nk::plat::kWindowVisible) ? TRUE : FALSE;
}

BOOL ShowWindow(HWND hWnd, int nCmdShow) {
    using nk::plat::kWindowMinimised;
    using nk::plat::kWindowVisible;
    // SW_HIDE clears only the visible flag and leaves minimised as it was; SW_SHOWNORMAL and
    // SW_RESTORE also clear minimised.
    DWORD dwMask = 0, dwValue = 0;
    switch (nCmdShow) {
        case SW_HIDE: dwMask = kWindowVisible; break;
        case SW_SHOWNORMAL:
        case SW_RESTORE: dwMask = kWindowVisible | kWindowMinimised, dwValue = kWindowVisible; break;
        case SW_SHOWMINIMIZED:
        case SW_MINIMIZE: dwMask = dwValue = kWindowVisible | kWindowMinimised; break;
        case SW_SHOW: dwMask = dwValue = kWindowVisible; break;
        default: SetLastError(ERROR_INVALID_PARAMETER); return FALSE;
    }
    std::optional<DWORD> old;
    {
        std::lock_guard lock(g_mutex);
        // The style is updated for own windows so that WindowFlags stays right for children. The
        // answer is the previous visibility: from the style for an unpublished window, from the
        // flags ChangeFlags answers otherwise.
        Window* w = IsOtherProcessWindow(hWnd) ? nullptr : Find(hWnd);
        if (w) {
            const bool bWasVisible = (w->dwStyle & WS_VISIBLE) != 0;
            w->dwStyle = (dwValue & kWindowVisible) ? (w->dwStyle | WS_VISIBLE) : (w->dwStyle & ~WS_VISIBLE);
            if (!w->dwSharedId) return bWasVisible ? TRUE : FALSE;
            old = w->pDesktop->ChangeFlags(w->dwSharedId, dwMask, dwValue);
        }
    }
    // Another process's window is changed in the table directly.
    if (IsOtherProcessWindow(hWnd)) {
        const TopLevel top = ResolveTopLevel(hWnd);
        if (top.dwId) old = top.pDesktop->ChangeFlags(top.dwId, dwMask, dwValue);
    }
    if (!old) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return FALSE;
    }
    return (*old & kWindowVisible) ? TRUE : FALSE;
}

HWND GetLastActivePopup(HWND hWnd) {
    const TopLevel top = ResolveTopLevel(hWnd);
    if (!top.dwId) {
        // A window of this process alone (no table) has no pop-ups the table knows of.
        return IsWindow(hWnd) ? hWnd : nullptr;
    }
    // The table's answer is mapped back to a handle, which is null when none is known.
    return HandleOf(top.pDesktop, top.pDesktop->LastActivePopup(top.dwId));
}

BOOL SetForegroundWindow(HWND hWnd) {
    // A child resolves to its top-level ancestor, which is what becomes foreground.
    const TopLevel top = ResolveTopLevel(hWnd);
    if (!top.dwId || !top.pDesktop->SetForeground(top.dwId)) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return FALSE;
    }
    return TRUE;
}

HWND GetForegroundWindow() {
    const std::shared_ptr<Desktop> pDesktop = Desktop::OfCurrentMachine();
    // Null when the table names no foreground window or one it no longer holds.
    return HandleOf(pDesktop, pDesktop->Foreground());
}
