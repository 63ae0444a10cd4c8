// winuser.h - windows, messages, string resources and the progress bar of the simulated
// platform: a headless window manager for the setup programs' dialogs.
//
// Windows exist only as objects here (nothing is drawn): each keeps its class, procedure,
// text, id, parent, style and the thread that created it. Posted messages go to the queue of
// that thread and are taken out with GetMessageW / PeekMessageW and handed to the window
// procedure with DispatchMessageW, as on Windows.
// Deviation: SendMessageW runs the window procedure on the calling thread (under the window
// manager's lock for the built-in controls), where Windows would switch to the window's thread.
//
// Built-in classes: "STATIC" (text only) and "msctls_progress32" (range, position, step:
// PBM_SETRANGE, PBM_SETRANGE32, PBM_GETRANGE, PBM_SETPOS, PBM_GETPOS, PBM_DELTAPOS,
// PBM_SETSTEP, PBM_STEPIT; the position is clamped to the range and PBM_STEPIT wraps to the
// low end when it passes the high end, as the common control does).
//
// String resources: LoadStringW reads the string table of the program's resource script
// (resources/*.rc, registered for the program by nk/resources.h).
#pragma once

#include "nk/winbase.h"

typedef LONG_PTR LRESULT;
typedef UINT_PTR WPARAM;
typedef LONG_PTR LPARAM;
typedef WORD ATOM;
typedef LRESULT (*WNDPROC)(HWND, UINT, WPARAM, LPARAM);

#define WM_NULL 0x0000
#define WM_CREATE 0x0001
#define WM_DESTROY 0x0002
#define WM_SETTEXT 0x000C
#define WM_GETTEXT 0x000D
#define WM_GETTEXTLENGTH 0x000E
#define WM_CLOSE 0x0010
#define WM_QUIT 0x0012
#define WM_COMMAND 0x0111
#define WM_TIMER 0x0113
#define WM_USER 0x0400

#define WS_CHILD 0x40000000L
#define WS_VISIBLE 0x10000000L
#define WS_DISABLED 0x08000000L
#define WS_POPUP 0x80000000L

#define PM_NOREMOVE 0x0000
#define PM_REMOVE 0x0001

typedef struct tagMSG {
    HWND hwnd;
    UINT message;
    WPARAM wParam;
    LPARAM lParam;
    DWORD time;
    POINT pt;
} MSG, *PMSG, *LPMSG;

typedef struct tagWNDCLASSEXW {
    UINT cbSize;
    UINT style;
    WNDPROC lpfnWndProc;
    int cbClsExtra;
    int cbWndExtra;
    HINSTANCE hInstance;
    HICON hIcon;
    HCURSOR hCursor;
    HBRUSH hbrBackground;
    LPCWSTR lpszMenuName;
    LPCWSTR lpszClassName;
    HICON hIconSm;
} WNDCLASSEXW;

// Class names compare case-insensitively. Registering a name twice fails with
// ERROR_CLASS_ALREADY_EXISTS (1410).
ATOM RegisterClassExW(const WNDCLASSEXW* lpwcx);
// hMenu is the control id of a child window. Sends WM_CREATE; ERROR_CANNOT_FIND_WND_CLASS
// (1407) for an unknown class.
HWND CreateWindowExW(DWORD dwExStyle, LPCWSTR lpClassName, LPCWSTR lpWindowName, DWORD dwStyle, int X, int Y,
                     int nWidth, int nHeight, HWND hWndParent, HMENU hMenu, HINSTANCE hInstance, LPVOID lpParam);
// Destroys the window and its children (children first), sending WM_DESTROY to each.
BOOL DestroyWindow(HWND hWnd);
BOOL IsWindow(HWND hWnd);
LRESULT DefWindowProcW(HWND hWnd, UINT Msg, WPARAM wParam, LPARAM lParam);
LRESULT SendMessageW(HWND hWnd, UINT Msg, WPARAM wParam, LPARAM lParam);
// Queues the message for the window's thread; ERROR_INVALID_WINDOW_HANDLE (1400) for a bad window.
BOOL PostMessageW(HWND hWnd, UINT Msg, WPARAM wParam, LPARAM lParam);
// Waits for a message of the calling thread; answers 0 for WM_QUIT. hWnd and the filter range
// are ignored (deviation: every message of the thread is taken in order).
BOOL GetMessageW(LPMSG lpMsg, HWND hWnd, UINT wMsgFilterMin, UINT wMsgFilterMax);
BOOL PeekMessageW(LPMSG lpMsg, HWND hWnd, UINT wMsgFilterMin, UINT wMsgFilterMax, UINT wRemoveMsg);
BOOL TranslateMessage(const MSG* lpMsg);
LRESULT DispatchMessageW(const MSG* lpMsg);
void PostQuitMessage(int nExitCode);
BOOL SetWindowTextW(HWND hWnd, LPCWSTR lpString);
int GetWindowTextW(HWND hWnd, LPWSTR lpString, int nMaxCount);
HWND GetDlgItem(HWND hDlg, int nIDDlgItem);
BOOL SetDlgItemTextW(HWND hDlg, int nIDDlgItem, LPCWSTR lpString);
int GetDlgCtrlID(HWND hWnd);
DWORD GetCurrentThreadId();
#define ERROR_INVALID_WINDOW_HANDLE 1400L
#define ERROR_CANNOT_FIND_WND_CLASS 1407L
#define ERROR_CLASS_ALREADY_EXISTS 1410L

// ---- progress bar (comctl32) ---------------------------------------------------------------
#define PROGRESS_CLASSW u"msctls_progress32"
#define PBM_SETRANGE (WM_USER + 1)
#define PBM_SETPOS (WM_USER + 2)
#define PBM_DELTAPOS (WM_USER + 3)
#define PBM_SETSTEP (WM_USER + 4)
#define PBM_STEPIT (WM_USER + 5)
#define PBM_SETRANGE32 (WM_USER + 6)
#define PBM_GETRANGE (WM_USER + 7)
#define PBM_GETPOS (WM_USER + 8)
#define MAKELPARAM(l, h) ((LPARAM)(DWORD)(((WORD)(l)) | (((DWORD)(WORD)(h)) << 16)))

// ---- string resources ----------------------------------------------------------------------
// Copies string uID of the module's string table (hInstance NULL or GetModuleHandleW(NULL)) and
// answers its length; a longer string is cut to cchBufferMax - 1 characters. 0 with
// ERROR_RESOURCE_NAME_NOT_FOUND (1814) when there is no such string. Deviation: cchBufferMax 0
// (a pointer to the resource itself) is not offered.
int LoadStringW(HINSTANCE hInstance, UINT uID, LPWSTR lpBuffer, int cchBufferMax);
#define ERROR_RESOURCE_NAME_NOT_FOUND 1814L
