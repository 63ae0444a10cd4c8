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
//
// Top-level windows and named shared sections are seen by every program running on the same
// simulated machine, each in a process of its own, as on one Windows desktop: a second copy of a
// setup program counts the copies in a section and finds the first copy's window (see the two
// sections at the end).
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

// ---- top-level windows across the programs of the machine ----------------------------------
// A window created without WS_CHILD is top-level: it is published in the machine folder's table
// of windows (platform/src/user/desktop.h), so that the programs running on the same machine
// find it, read its title, restore it and bring it forward. Without a current machine it is seen
// by its own process only. A window of a process that ended, crashed or not, is gone.
// Deviation: a window of another process answers IsWindow, GetWindowTextW, IsIconic,
// IsWindowVisible, ShowWindow, GetLastActivePopup and SetForegroundWindow; messages cannot be
// sent or posted to it and it cannot be destroyed (ERROR_INVALID_WINDOW_HANDLE).
#define SW_HIDE 0
#define SW_SHOWNORMAL 1
#define SW_SHOWMINIMIZED 2
#define SW_SHOW 5
#define SW_MINIMIZE 6
#define SW_RESTORE 9

// The top-level window whose class name and title match (each without case; NULL matches every
// window); the one activated or made last first. NULL with ERROR_FILE_NOT_FOUND (2) for none.
HWND FindWindowW(LPCWSTR lpClassName, LPCWSTR lpWindowName);
BOOL IsIconic(HWND hWnd);
BOOL IsWindowVisible(HWND hWnd);
// SW_HIDE hides; SW_SHOWNORMAL and SW_RESTORE show and restore from minimised; SW_SHOWMINIMIZED
// and SW_MINIMIZE show minimised; SW_SHOW shows as it is. Answers TRUE when it was visible.
BOOL ShowWindow(HWND hWnd, int nCmdShow);
// The pop-up owned by the window (created with it as parent, without WS_CHILD) that was activated
// or made last, else the window itself.
HWND GetLastActivePopup(HWND hWnd);
// Makes the window (a child: its top-level window) the machine's foreground window.
BOOL SetForegroundWindow(HWND hWnd);
// The machine's foreground window, NULL when there is none.
HWND GetForegroundWindow();

// ---- shared sections (kernel32): memory that the running programs of the machine share ------
// A named section lives in the machine folder ("sections/<name>") while a handle or a view of it
// is open in any process; the system gives up a process's hold when it ends, crashed or not, so
// a section is never kept alive by a process that is gone. The first CreateFileMappingW of a name
// makes it zero-filled (last error ERROR_SUCCESS); later ones while it lives open the same memory
// with ERROR_ALREADY_EXISTS (183), as on Windows. CloseHandle closes the handle.
// Deviation: only named sections in the paging file (hFile INVALID_HANDLE_VALUE, PAGE_READWRITE,
// at most 1 MiB; "Local\" and "Global\" name one namespace) and views from offset 0.
// Failures: ERROR_INVALID_PARAMETER, ERROR_INVALID_NAME (123: a backslash in the name),
// ERROR_NOT_SUPPORTED without a current machine, ERROR_ACCESS_DENIED when the machine folder
// cannot hold the section.
#define PAGE_READONLY 0x02
#define PAGE_READWRITE 0x04
#define FILE_MAP_WRITE 0x0002
#define FILE_MAP_READ 0x0004
#define FILE_MAP_ALL_ACCESS 0xF001F
#define ERROR_INVALID_ADDRESS 487L
HANDLE CreateFileMappingW(HANDLE hFile, LPSECURITY_ATTRIBUTES lpFileMappingAttributes, DWORD flProtect,
                          DWORD dwMaximumSizeHigh, DWORD dwMaximumSizeLow, LPCWSTR lpName);
// A view of the whole section (dwNumberOfBytesToMap 0) or of its first bytes; the memory stays
// shared until UnmapViewOfFile (ERROR_INVALID_ADDRESS for an address that is not a view).
LPVOID MapViewOfFile(HANDLE hFileMappingObject, DWORD dwDesiredAccess, DWORD dwFileOffsetHigh,
                     DWORD dwFileOffsetLow, SIZE_T dwNumberOfBytesToMap);
BOOL UnmapViewOfFile(LPCVOID lpBaseAddress);
