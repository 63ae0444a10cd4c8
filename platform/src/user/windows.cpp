// The headless window manager of the simulated platform (see nk/winuser.h).
#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <map>
#include <memory>
#include <mutex>

#include "nk/sim.h"
#include "nk/winuser.h"

namespace {

using nk::sim::FoldName;

struct Window {
    std::u16string className;  // folded
    WNDPROC pfnProc = nullptr;
    std::u16string text;
    HWND hParent = nullptr;
    int nId = 0;
    DWORD dwStyle = 0;
    DWORD dwThreadId = 0;
    // progress bar state
    int nLow = 0, nHigh = 100, nPos = 0, nStep = 10;
};

struct Queue {
    std::deque<MSG> messages;
    std::condition_variable ready;
};

std::recursive_mutex g_mutex;  // windows and classes
std::mutex g_queueMutex;       // message queues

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

Window* Find(HWND h) {
    auto it = Windows().find(h);
    return it == Windows().end() ? nullptr : it->second.get();
}

LRESULT StaticProc(HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam) {
    return DefWindowProcW(hWnd, uMsg, wParam, lParam);
}

LRESULT ProgressProc(HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam) {
    std::lock_guard lock(g_mutex);
    Window* w = Find(hWnd);
    if (!w) return 0;
    const int nOld = w->nPos;
    auto clamp = [w](int n) { return std::clamp(n, w->nLow, std::max(w->nLow, w->nHigh)); };
    switch (uMsg) {
        case PBM_SETRANGE: {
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
        case PBM_GETRANGE: return wParam ? w->nLow : w->nHigh;
        case PBM_SETPOS: w->nPos = clamp(static_cast<int>(wParam)); return nOld;
        case PBM_DELTAPOS: w->nPos = clamp(w->nPos + static_cast<int>(wParam)); return nOld;
        case PBM_GETPOS: return w->nPos;
        case PBM_SETSTEP: {
            int nOldStep = w->nStep;
            w->nStep = static_cast<int>(wParam);
            return nOldStep;
        }
        case PBM_STEPIT:
            w->nPos += w->nStep;
            if (w->nPos > w->nHigh) w->nPos = w->nLow + (w->nPos - w->nHigh);  // wraps, as the control does
            w->nPos = clamp(w->nPos);
            return nOld;
        default: return DefWindowProcW(hWnd, uMsg, wParam, lParam);
    }
}

WNDPROC ProcOf(HWND h) {
    std::lock_guard lock(g_mutex);
    Window* w = Find(h);
    return w ? w->pfnProc : nullptr;
}

void RegisterBuiltIns() {
    static std::once_flag once;
    std::call_once(once, [] {
        std::lock_guard lock(g_mutex);
        Classes()[u"STATIC"] = &StaticProc;
        Classes()[FoldName(PROGRESS_CLASSW)] = &ProgressProc;
    });
}

}  // namespace

DWORD GetCurrentThreadId() {
    static std::atomic<DWORD> s_dwNext{1};
    thread_local DWORD t_dwId = s_dwNext++;
    return t_dwId;
}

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
        w->nId = (dwStyle & WS_CHILD) ? static_cast<int>(reinterpret_cast<INT_PTR>(hMenu)) : 0;
        w->dwStyle = dwStyle;
        w->dwThreadId = GetCurrentThreadId();
        h = reinterpret_cast<HWND>(w.get());
        Windows()[h] = std::move(w);
    }
    SendMessageW(h, WM_CREATE, 0, 0);
    return h;
}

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
    Windows().erase(hWnd);
    return TRUE;
}

BOOL IsWindow(HWND hWnd) {
    std::lock_guard lock(g_mutex);
    return Find(hWnd) ? TRUE : FALSE;
}

LRESULT DefWindowProcW(HWND hWnd, UINT Msg, WPARAM wParam, LPARAM lParam) {
    switch (Msg) {
        case WM_SETTEXT: {
            std::lock_guard lock(g_mutex);
            Window* w = Find(hWnd);
            if (!w) return FALSE;
            auto* psz = reinterpret_cast<LPCWSTR>(lParam);
            w->text = psz ? std::u16string(psz) : std::u16string();
            return TRUE;
        }
        case WM_GETTEXT: {
            std::lock_guard lock(g_mutex);
            Window* w = Find(hWnd);
            auto* pBuffer = reinterpret_cast<LPWSTR>(lParam);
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

LRESULT SendMessageW(HWND hWnd, UINT Msg, WPARAM wParam, LPARAM lParam) {
    WNDPROC pfn = ProcOf(hWnd);
    if (!pfn) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return 0;
    }
    return pfn(hWnd, Msg, wParam, lParam);
}

namespace {
void Post(DWORD dwThreadId, const MSG& msg) {
    std::lock_guard lock(g_queueMutex);
    Queue& q = Queues()[dwThreadId];
    q.messages.push_back(msg);
    q.ready.notify_all();
}
}  // namespace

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

void PostQuitMessage(int nExitCode) {
    Post(GetCurrentThreadId(), MSG{nullptr, WM_QUIT, static_cast<WPARAM>(nExitCode), 0, 0, POINT{0, 0}});
}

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

BOOL PeekMessageW(LPMSG lpMsg, HWND, UINT, UINT, UINT wRemoveMsg) {
    std::lock_guard lock(g_queueMutex);
    Queue& q = Queues()[GetCurrentThreadId()];
    if (q.messages.empty()) return FALSE;
    if (lpMsg) *lpMsg = q.messages.front();
    if (wRemoveMsg & PM_REMOVE) q.messages.pop_front();
    return TRUE;
}

BOOL TranslateMessage(const MSG*) { return FALSE; }

LRESULT DispatchMessageW(const MSG* lpMsg) {
    if (!lpMsg || !lpMsg->hwnd) return 0;
    return SendMessageW(lpMsg->hwnd, lpMsg->message, lpMsg->wParam, lpMsg->lParam);
}

BOOL SetWindowTextW(HWND hWnd, LPCWSTR lpString) {
    if (!IsWindow(hWnd)) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return FALSE;
    }
    return static_cast<BOOL>(SendMessageW(hWnd, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(lpString)));
}

int GetWindowTextW(HWND hWnd, LPWSTR lpString, int nMaxCount) {
    if (!IsWindow(hWnd)) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return 0;
    }
    return static_cast<int>(
        SendMessageW(hWnd, WM_GETTEXT, static_cast<WPARAM>(nMaxCount), reinterpret_cast<LPARAM>(lpString)));
}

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

int GetDlgCtrlID(HWND hWnd) {
    std::lock_guard lock(g_mutex);
    Window* w = Find(hWnd);
    return w ? w->nId : 0;
}
