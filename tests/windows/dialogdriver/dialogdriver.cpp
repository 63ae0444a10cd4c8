// dialogdriver - drives the setup programs' dialogs on a real Win32 (wine with a virtual
// display in CI) the way a user does, and checks what the programs show and do.
//
//   dialogdriver.exe PACKAGE_DIR PICTURE_DIR
//
// PACKAGE_DIR holds the package with NRPK70_Installer.exe and NRPK70_Uninstaller.exe; the
// programs run there as their current folder. Each case starts a program, finds its dialog by
// title, reads its controls through the window functions (texts, check states, the IP address
// fields, the progress position, the check list's marks), operates them (clicks, typed keys,
// the close box) and afterwards reads the setup log (C:\Temp\NRP-K70_*.txt) and the exit code.
// A picture of every dialog met is written to PICTURE_DIR as PNG: the window's place on the
// display copied into a DIB (PrintWindow cannot reach another process's window under wine).
// Prints "PASS name" or "FAIL name: what" per case, then "dialogdriver: N passed, N failed";
// exit code 0 when every case passed.
#include <windows.h>
#include <commctrl.h>
#include <winspool.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "png.h"

namespace {

// The programs' resource numbers (resources/installer/resource.h, resources/uninstaller/resource.h).
constexpr int kRadioCom1 = 1017, kRadioCom3 = 1019, kRadioWlan = 1038, kIpAddress = 1039, kPortNumber = 1040;
constexpr int kProgress = 1000, kStepText = 1001;
constexpr int kPrinterList = 1000, kUninstallProgress = 1001, kCancel = 1003, kUninstall = 1004;
const wchar_t* const kDriverName = L"VORTELA NRP-K70";
// The programs' exit codes (setup/common/exitcode.h).
constexpr int kExitDone = 0, kExitStepFailed = 1, kExitCancelled = 4, kExitAlreadyRunning = 6, kExitBadCommandLine = 7;

std::wstring g_package, g_pictures;
std::vector<std::string> g_failures;  // of the running case

std::string Narrow(const std::wstring& s) {
    std::string out;
    for (wchar_t c : s) out += c < 128 ? static_cast<char>(c) : '?';
    return out;
}

void Expect(bool bTrue, const std::string& what) {
    if (!bTrue) g_failures.push_back(what);
}

// Polls until pred is true or the time is up.
bool WaitFor(const std::function<bool()>& pred, DWORD dwTimeoutMs) {
    for (DWORD waited = 0;; waited += 100) {
        if (pred()) return true;
        if (waited >= dwTimeoutMs) return false;
        Sleep(100);
    }
}

std::wstring Text(HWND hWnd) {
    wchar_t sz[1024] = {};
    DWORD_PTR n = 0;
    SendMessageTimeoutW(hWnd, WM_GETTEXT, 1024, reinterpret_cast<LPARAM>(sz), SMTO_ABORTIFHUNG, 5000, &n);
    return sz;
}

std::wstring ClassOf(HWND hWnd) {
    wchar_t sz[64] = {};
    GetClassNameW(hWnd, sz, 64);
    return sz;
}

LRESULT Send(HWND hWnd, UINT uMsg, WPARAM wParam = 0, LPARAM lParam = 0) {
    DWORD_PTR result = 0;
    SendMessageTimeoutW(hWnd, uMsg, wParam, lParam, SMTO_ABORTIFHUNG, 5000, &result);
    return static_cast<LRESULT>(result);
}

struct Program {
    PROCESS_INFORMATION pi = {};
    bool bStarted = false;
};

Program Start(const std::wstring& strExe, const std::wstring& strArgs) {
    Program p;
    std::wstring strCommand = L"\"" + g_package + L"\\" + strExe + L"\" " + strArgs;
    STARTUPINFOW si = {};
    si.cb = sizeof si;
    p.bStarted = CreateProcessW(nullptr, strCommand.data(), nullptr, nullptr, FALSE, 0, nullptr, g_package.c_str(), &si,
                                &p.pi) != FALSE;
    Expect(p.bStarted, "cannot start " + Narrow(strExe));
    return p;
}

// The exit code, or -1 when the program has not ended in time (it is then ended).
int WaitExit(Program& p, DWORD dwTimeoutMs) {
    if (!p.bStarted) return -1;
    DWORD dwCode = static_cast<DWORD>(-1);
    if (WaitForSingleObject(p.pi.hProcess, dwTimeoutMs) != WAIT_OBJECT_0) {
        TerminateProcess(p.pi.hProcess, 99);
        WaitForSingleObject(p.pi.hProcess, 5000);
    } else {
        GetExitCodeProcess(p.pi.hProcess, &dwCode);
    }
    CloseHandle(p.pi.hProcess);
    CloseHandle(p.pi.hThread);
    p.bStarted = false;
    return static_cast<int>(dwCode);
}

BOOL CALLBACK CollectWindow(HWND h, LPARAM l) {
    reinterpret_cast<std::vector<HWND>*>(l)->push_back(h);
    return TRUE;
}

// The top-level windows (no parent) or the child windows of hParent.
std::vector<HWND> Windows(HWND hParent) {
    std::vector<HWND> windows;
    if (hParent)
        EnumChildWindows(hParent, CollectWindow, reinterpret_cast<LPARAM>(&windows));
    else
        EnumWindows(CollectWindow, reinterpret_cast<LPARAM>(&windows));
    return windows;
}

// A visible top-level window of the process with this title (any title when empty).
HWND FindTop(const Program& p, const std::wstring& strTitle) {
    for (HWND h : Windows(nullptr)) {
        DWORD dwPid = 0;
        GetWindowThreadProcessId(h, &dwPid);
        if (dwPid == p.pi.dwProcessId && IsWindowVisible(h) && (strTitle.empty() || Text(h) == strTitle)) return h;
    }
    return nullptr;
}

HWND WaitTop(const Program& p, const std::wstring& strTitle, DWORD dwTimeoutMs = 60000) {
    HWND h = nullptr;
    WaitFor([&] { return (h = FindTop(p, strTitle)) != nullptr; }, dwTimeoutMs);
    Expect(h != nullptr, "no window \"" + Narrow(strTitle) + "\"");
    return h;
}

// The texts of a message box's static controls.
std::wstring MessageText(HWND hBox) {
    std::wstring strText;
    for (HWND h : Windows(hBox))
        if (ClassOf(h) == L"Static") strText += Text(h);
    return strText;
}

// Waits for the program's message box, checks its text, saves its picture (when named) and
// presses its button nButton.
void AnswerMessage(const Program& p, const wchar_t* pszCaption, const std::wstring& strExpected, int nButton,
                   const wchar_t* pszPicture = nullptr);

bool IsChecked(HWND hDlg, int nId) { return Send(GetDlgItem(hDlg, nId), BM_GETCHECK) == BST_CHECKED; }

void Click(HWND hButton) { PostMessageW(hButton, BM_CLICK, 0, 0); }

// Types text into an edit as keys: all selected first, so the text replaces it.
void Type(HWND hEdit, const std::wstring& strText) {
    Send(hEdit, EM_SETSEL, 0, -1);
    for (wchar_t c : strText) Send(hEdit, WM_CHAR, c, 1);
}

// The four field edits of an IP address control, left to right.
std::vector<HWND> AddressFields(HWND hControl) {
    std::vector<HWND> fields = Windows(hControl);
    std::sort(fields.begin(), fields.end(), [](HWND a, HWND b) {
        RECT ra, rb;
        GetWindowRect(a, &ra);
        GetWindowRect(b, &rb);
        return ra.left < rb.left;
    });
    return fields;
}

std::wstring AddressText(HWND hControl) {
    std::wstring s;
    for (HWND h : AddressFields(hControl)) s += (s.empty() ? L"" : L".") + Text(h);
    return s;
}

void SavePicture(HWND hWnd, const std::wstring& strName) {
    RECT rc;
    if (!GetWindowRect(hWnd, &rc)) return;
    const int cx = rc.right - rc.left, cy = rc.bottom - rc.top;
    BITMAPINFO bmi = {};
    bmi.bmiHeader.biSize = sizeof bmi.bmiHeader;
    bmi.bmiHeader.biWidth = cx;
    bmi.bmiHeader.biHeight = -cy;  // top-down
    bmi.bmiHeader.biPlanes = 1;
    bmi.bmiHeader.biBitCount = 32;
    void* pBits = nullptr;
    HDC hScreen = GetDC(nullptr);
    HDC hMem = CreateCompatibleDC(hScreen);
    HBITMAP hBitmap = CreateDIBSection(hScreen, &bmi, DIB_RGB_COLORS, &pBits, nullptr, 0);
    bool bSaved = false;
    if (hBitmap && pBits) {
        HGDIOBJ hOld = SelectObject(hMem, hBitmap);
        // The window as the display shows it: brought to the top and repainted first.
        SetForegroundWindow(hWnd);
        RedrawWindow(hWnd, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW | RDW_ALLCHILDREN | RDW_FRAME);
        Sleep(500);
        BitBlt(hMem, 0, 0, cx, cy, hScreen, rc.left, rc.top, SRCCOPY);
        GdiFlush();
        std::vector<uint8_t> rgb(static_cast<size_t>(cx) * cy * 3);
        const auto* p = static_cast<const uint8_t*>(pBits);
        for (size_t i = 0; i < static_cast<size_t>(cx) * cy; ++i) {
            rgb[i * 3] = p[i * 4 + 2];
            rgb[i * 3 + 1] = p[i * 4 + 1];
            rgb[i * 3 + 2] = p[i * 4];
        }
        SelectObject(hMem, hOld);
        bSaved = WritePng(g_pictures + L"\\" + strName, cx, cy, rgb);
    }
    if (hBitmap) DeleteObject(hBitmap);
    DeleteDC(hMem);
    ReleaseDC(nullptr, hScreen);
    Expect(bSaved, "picture " + Narrow(strName) + " not written");
}

void AnswerMessage(const Program& p, const wchar_t* pszCaption, const std::wstring& strExpected, int nButton,
                   const wchar_t* pszPicture) {
    HWND hBox = WaitTop(p, pszCaption, 30000);
    if (!hBox) return;
    const std::wstring strText = MessageText(hBox);
    Expect(strText == strExpected, "message \"" + Narrow(strText) + "\", expected \"" + Narrow(strExpected) + "\"");
    if (pszPicture) SavePicture(hBox, pszPicture);
    Click(GetDlgItem(hBox, nButton));
    Expect(WaitFor([&] { return !IsWindow(hBox); }, 10000), "message box did not close");
}

std::wstring ReadLog(const wchar_t* pszName) {
    wchar_t szWindows[MAX_PATH] = {};
    GetWindowsDirectoryW(szWindows, MAX_PATH);
    std::wstring strPath = std::wstring(szWindows).substr(0, 2) + L"\\Temp\\" + pszName;
    std::wstring strText;
    if (FILE* f = _wfopen(strPath.c_str(), L"rb")) {
        wchar_t c;
        while (std::fread(&c, sizeof c, 1, f) == 1) strText += c;
        std::fclose(f);
    }
    return strText;
}

void ExpectLog(const std::wstring& strLog, const std::wstring& strLine) {
    Expect(strLog.find(strLine) != std::wstring::npos, "log lacks \"" + Narrow(strLine) + "\"");
}

// ---- cases ---------------------------------------------------------------------------------

// The port dialog: its start state, the radio group and the fields it enables, the framework's
// refusals of a port number out of range, of a text that is no number and of an IP address
// field above 255, and finally a network port chosen with Next; then the installation's
// progress dialog to its end.
void PortDialogAndProgress() {
    Program p = Start(L"NRPK70_Installer.exe", L"");
    HWND hPort = WaitTop(p, L"Port Type");
    if (!hPort) {
        WaitExit(p, 1000);
        return;
    }
    Expect(IsChecked(hPort, kRadioCom1), "COM1 is not preselected");
    Expect(!IsWindowEnabled(GetDlgItem(hPort, kIpAddress)), "IP address enabled for COM1");
    Expect(!IsWindowEnabled(GetDlgItem(hPort, kPortNumber)), "port number enabled for COM1");
    Expect(Text(GetDlgItem(hPort, kPortNumber)) == L"9100", "port number is not 9100");
    Expect(AddressText(GetDlgItem(hPort, kIpAddress)) == L"0.0.0.0", "IP address is not 0.0.0.0");

    Click(GetDlgItem(hPort, kRadioCom3));
    Expect(WaitFor([&] { return IsChecked(hPort, kRadioCom3) && !IsChecked(hPort, kRadioCom1); }, 5000),
           "COM3 did not take the group's check");
    Click(GetDlgItem(hPort, kRadioWlan));
    Expect(WaitFor([&] { return IsWindowEnabled(GetDlgItem(hPort, kIpAddress)); }, 5000),
           "Wireless LAN did not enable the IP address");
    Expect(IsWindowEnabled(GetDlgItem(hPort, kPortNumber)), "Wireless LAN did not enable the port number");
    Expect(!IsChecked(hPort, kRadioCom3), "COM3 still checked after Wireless LAN");

    HWND hNumber = GetDlgItem(hPort, kPortNumber);
    Type(hNumber, L"70000");
    Click(GetDlgItem(hPort, IDOK));
    AnswerMessage(p, L"NRPK70_Installer", L"Please enter an integer between 0 and 10000.", IDOK, L"port-refusal.png");
    Type(hNumber, L"91x");
    Click(GetDlgItem(hPort, IDOK));
    AnswerMessage(p, L"NRPK70_Installer", L"Please enter an integer.", IDOK);
    Expect(IsWindow(hPort), "the port dialog closed on a refused value");

    const std::vector<HWND> fields = AddressFields(GetDlgItem(hPort, kIpAddress));
    Expect(fields.size() == 4, "the IP address control has no four fields");
    if (fields.size() == 4) {
        Type(fields[0], L"300");
        AnswerMessage(p, L"NRPK70_Installer", L"Please enter an integer between 0 and 255.", IDOK);
        Expect(Text(fields[0]) == L"0", "the refused field changed to \"" + Narrow(Text(fields[0])) + "\"");
        const wchar_t* const octets[4] = {L"192", L"168", L"0", L"50"};
        for (int i = 0; i < 4; ++i) Type(fields[static_cast<size_t>(i)], octets[i]);
        Expect(AddressText(GetDlgItem(hPort, kIpAddress)) == L"192.168.0.50", "typed IP address not shown");
    }
    Type(hNumber, L"9100");
    SavePicture(hPort, L"port-dialog.png");
    Click(GetDlgItem(hPort, IDOK));
    Expect(WaitFor([&] { return !IsWindow(hPort); }, 10000), "Next did not end the port dialog");

    HWND hMain = WaitTop(p, L"Installation Progress", 20000);
    if (hMain) {
        HWND hBar = GetDlgItem(hMain, kProgress);
        Expect(WaitFor([&] { return Send(hBar, PBM_GETPOS) > 0; }, 60000), "the progress bar did not move");
        SavePicture(hMain, L"installer-progress.png");
        // Escape (the dialog manager's IDCANCEL) cannot stop the installation.
        PostMessageW(hMain, WM_COMMAND, IDCANCEL, 0);
        Sleep(500);
        Expect(IsWindowVisible(hMain) != FALSE, "Escape closed the progress dialog");
        Expect(!Text(GetDlgItem(hMain, kStepText)).empty(), "no step text");
        Expect(Text(GetDlgItem(hMain, 1003)) == kDriverName, "driver name not shown");
        Expect(Text(GetDlgItem(hMain, 1002)) == L"Driver Version : V1.0.8.0", "driver version not shown");
    }
    // The installation's own notices and questions: the pieces of Windows that wine lacks make
    // some steps fail with a notice; each is answered (No to a question) and listed. Meanwhile
    // the progress is followed to its end: the bar full. Wine's set-up tool cannot install a
    // driver ("/ia" is not implemented), so no printer is made and the installer must not say
    // that the driver was installed.
    bool bPictured = false, bSuccessShown = false;
    LRESULT nHighest = 0;
    const DWORD dwStart = GetTickCount();
    while (WaitForSingleObject(p.pi.hProcess, 200) == WAIT_TIMEOUT && GetTickCount() - dwStart < 180000) {
        if (hMain && IsWindow(hMain)) {
            nHighest = std::max(nHighest, Send(GetDlgItem(hMain, kProgress), PBM_GETPOS));
            bSuccessShown = bSuccessShown ||
                            Text(GetDlgItem(hMain, kStepText)) == L"The driver has been successfully installed.";
        }
        HWND hBox = FindTop(p, L"NRPK70_Installer");
        if (!hBox) continue;
        std::printf("  installer message: %s\n", Narrow(MessageText(hBox)).c_str());
        if (!bPictured) SavePicture(hBox, L"installer-message.png");
        bPictured = true;
        Click(GetDlgItem(hBox, GetDlgItem(hBox, IDNO) ? IDNO : IDOK));
        WaitFor([&] { return !IsWindow(hBox); }, 10000);
    }
    Expect(nHighest == 100, "the progress ended at " + std::to_string(nHighest) + ", not 100");
    Expect(!bSuccessShown, "the success text was shown, although no printer was made");
    // The printer that was not made is a failed step.
    const int nExit = WaitExit(p, 1000);
    Expect(nExit == kExitStepFailed, "installer exit code " + std::to_string(nExit));
    const std::wstring strLog = ReadLog(L"NRP-K70_Installer.txt");
    ExpectLog(strLog, L"CPort_Dlg::OnBnClickedRadio : m_nPort_Type = 2");
    ExpectLog(strLog, L"CPort_Dlg::OnBnClickedRadio : m_nPort_Type = 19");
    ExpectLog(strLog, L"CPort_Dlg::OnBnClickedNext :IP ADDRESS : 192.168.0.50");
    ExpectLog(strLog, L"CPort_Dlg::OnBnClickedNext :PORT NUMBER : 9100");
    ExpectLog(strLog, L"Installprinter : nPortType = 19");
    ExpectLog(strLog, L"pData.sztPortName : IP_192.168.0.50");
    ExpectLog(strLog, L"InstallUsingCmdPrompt : the printer VORTELA NRP-K70 on the port IP_192.168.0.50 was not created");
    ExpectLog(strLog, L"InstallUsingCmdPrompt END");
}

// A silent run: no window shows while it runs. Answers its exit code, as WaitExit.
int WaitExitSilent(Program& p, DWORD dwTimeoutMs) {
    bool bWindow = false;
    const DWORD dwStart = GetTickCount();
    while (p.bStarted && WaitForSingleObject(p.pi.hProcess, 100) == WAIT_TIMEOUT && GetTickCount() - dwStart < dwTimeoutMs)
        bWindow = bWindow || FindTop(p, L"") != nullptr;
    Expect(!bWindow, "the silent run showed a window");
    return WaitExit(p, 1000);
}

// The silent installation with a network address that the port dialog would refuse: the
// arguments after the program reach the installer's flow in their places, which refuses them
// without a window and installs nothing.
void SilentInstallerRefusal() {
    Program p = Start(L"NRPK70_Installer.exe", L"/si WLAN 192.168.0.300 9100");
    const int nExit = WaitExitSilent(p, 60000);
    Expect(nExit == kExitBadCommandLine, "installer exit code " + std::to_string(nExit));
    ExpectLog(ReadLog(L"NRP-K70_Installer.txt"),
              L"Installprinter : the command line is refused : Please enter an integer between 0 and 255. "
              L"(IP address \"192.168.0.300\", port number \"9100\")");
}

// The port dialog's close box cancels the installation with its notice.
void PortDialogCancel() {
    Program p = Start(L"NRPK70_Installer.exe", L"");
    if (HWND hPort = WaitTop(p, L"Port Type")) {
        PostMessageW(hPort, WM_SYSCOMMAND, SC_CLOSE, 0);
        AnswerMessage(p, L"NRPK70_Installer", L"The driver installation canceled.", IDOK);
    }
    const int nExit = WaitExit(p, 30000);
    Expect(nExit == kExitCancelled, "installer exit code " + std::to_string(nExit));
    ExpectLog(ReadLog(L"NRP-K70_Installer.txt"), L"Installprinter : The driver installation canceled.");
}

// A window of the driver's own, made the foreground window.
HWND MakeForegroundDecoy() {
    WNDCLASSW wc = {};
    wc.lpfnWndProc = DefWindowProcW;
    wc.lpszClassName = L"NkDriverDecoy";
    wc.hInstance = GetModuleHandleW(nullptr);
    RegisterClassW(&wc);
    HWND h = CreateWindowExW(0, wc.lpszClassName, L"decoy", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 200, 100, nullptr,
                             nullptr, wc.hInstance, nullptr);
    SetForegroundWindow(h);
    MSG msg;
    for (int i = 0; i < 20; ++i, Sleep(50))
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&msg);
    return h;
}

// A second installer started while the first shows its port dialog brings that dialog forward
// and ends at once.
void InstallerSecondCopy() {
    Program first = Start(L"NRPK70_Installer.exe", L"");
    HWND hPort = WaitTop(first, L"Port Type");
    if (hPort) {
        HWND hDecoy = MakeForegroundDecoy();
        Expect(GetForegroundWindow() == hDecoy, "the driver's window did not come to the foreground");
        Program second = Start(L"NRPK70_Installer.exe", L"");
        const int nExit = WaitExit(second, 30000);
        Expect(nExit == kExitAlreadyRunning, "second copy exit code " + std::to_string(nExit));
        Expect(WaitFor([&] { return GetForegroundWindow() == hPort; }, 5000),
               "the first copy's port dialog is not in the foreground");
        DestroyWindow(hDecoy);
        PostMessageW(hPort, WM_SYSCOMMAND, SC_CLOSE, 0);
        AnswerMessage(first, L"NRPK70_Installer", L"The driver installation canceled.", IDOK);
    }
    WaitExit(first, 30000);
}

// ---- the uninstaller ----

bool AddTestPrinter(const wchar_t* pszName) {
    PRINTER_INFO_2W info = {};
    info.pPrinterName = const_cast<wchar_t*>(pszName);
    info.pPortName = const_cast<wchar_t*>(L"FILE:");
    info.pDriverName = const_cast<wchar_t*>(kDriverName);
    info.pPrintProcessor = const_cast<wchar_t*>(L"winprint");
    info.pDatatype = const_cast<wchar_t*>(L"RAW");
    HANDLE h = AddPrinterW(nullptr, 2, reinterpret_cast<BYTE*>(&info));
    if (h) ClosePrinter(h);
    return h != nullptr || GetLastError() == ERROR_PRINTER_ALREADY_EXISTS;
}

bool PrinterExists(const wchar_t* pszName) {
    HANDLE h = nullptr;
    if (!OpenPrinterW(const_cast<wchar_t*>(pszName), &h, nullptr)) return false;
    ClosePrinter(h);
    return true;
}

// Two printers of the package's driver; the driver is installed with the package's files when
// the system has not got it yet.
bool SetUpPrinters() {
    DRIVER_INFO_3W driver = {};
    driver.cVersion = 3;
    driver.pName = const_cast<wchar_t*>(kDriverName);
    std::wstring strDriverPath = g_package + L"\\NRPK70.dll", strData = g_package + L"\\NRPK70.GPD";
    std::wstring strUi = g_package + L"\\NKUI70.dll";
    driver.pDriverPath = strDriverPath.data();
    driver.pDataFile = strData.data();
    driver.pConfigFile = strUi.data();
    if (!AddPrinterDriverExW(nullptr, 3, reinterpret_cast<BYTE*>(&driver), APD_COPY_NEW_FILES) &&
        GetLastError() != ERROR_PRINTER_DRIVER_ALREADY_INSTALLED)
        std::printf("  (AddPrinterDriverEx: %lu)\n", GetLastError());
    return AddTestPrinter(L"NRP-K70 Counter") && AddTestPrinter(L"NRP-K70 Kitchen");
}

// The vertical centre of list item nIndex, in the list's client coordinates.
int ItemCentre(HWND hList, int nIndex) {
    const int nHeight = static_cast<int>(Send(hList, LB_GETITEMHEIGHT, 0));
    const int nTop = static_cast<int>(Send(hList, LB_GETTOPINDEX));
    return (nIndex - nTop) * nHeight + nHeight / 2;
}

void ClickAt(HWND hWnd, int x, int y) {
    PostMessageW(hWnd, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(x, y));
    PostMessageW(hWnd, WM_LBUTTONUP, 0, MAKELPARAM(x, y));
}

HWND WaitUninstallerList(const Program& p, int nCount) {
    HWND hDlg = WaitTop(p, L"VORTELA NRP-K70 Uninstaller");
    if (!hDlg) return nullptr;
    HWND hList = GetDlgItem(hDlg, kPrinterList);
    Expect(WaitFor([&] { return Send(hList, LB_GETCOUNT) == nCount; }, 20000),
           "the list does not show " + std::to_string(nCount) + " printers");
    return hDlg;
}

// The list with both printers checked; the user unchecks one in its box and uninstalls: only
// the checked printer goes.
void UninstallerOnePrinterChecked() {
    Program p = Start(L"NRPK70_Uninstaller.exe", L"");
    HWND hDlg = WaitUninstallerList(p, 2);
    if (hDlg) {
        HWND hList = GetDlgItem(hDlg, kPrinterList);
        Expect(WaitFor([&] { return IsWindowEnabled(GetDlgItem(hDlg, kUninstall)) != FALSE; }, 10000),
               "Uninstall not enabled");
        wchar_t szFirst[128] = {};
        SendMessageW(hList, LB_GETTEXT, 0, reinterpret_cast<LPARAM>(szFirst));
        Expect(std::wstring(szFirst) == L"NRP-K70 Counter", "the list is not sorted");
        Expect(Send(hList, LB_GETITEMDATA, 0) == 1 && Send(hList, LB_GETITEMDATA, 1) == 1,
               "the printers are not all checked");
        ClickAt(hList, 6, ItemCentre(hList, 1));  // the box of "NRP-K70 Kitchen"
        Expect(WaitFor([&] { return Send(hList, LB_GETITEMDATA, 1) == 0; }, 5000), "the click did not uncheck Kitchen");
        Expect(Send(hList, LB_GETITEMDATA, 0) == 1, "Counter lost its check");
        Expect(IsWindowEnabled(GetDlgItem(hDlg, kUninstall)) != FALSE, "Uninstall disabled with one printer checked");
        SavePicture(hDlg, L"uninstaller-list.png");
        Click(GetDlgItem(hDlg, kUninstall));
        Expect(WaitFor([&] { return Send(GetDlgItem(hDlg, kUninstallProgress), PBM_GETPOS) == 100 || !IsWindow(hDlg); },
                       60000),
               "the progress did not reach 100");
    }
    const int nExit = WaitExit(p, 60000);
    // Under wine "net stop spooler" meets a locked service database, so the removal may report
    // a failed step (1) after it removed the checked printer.
    Expect(nExit == kExitDone || nExit == kExitStepFailed, "uninstaller exit code " + std::to_string(nExit));
    Expect(!PrinterExists(L"NRP-K70 Counter"), "the checked printer was not removed");
    Expect(PrinterExists(L"NRP-K70 Kitchen"), "the unchecked printer was removed");
    const std::wstring strLog = ReadLog(L"NRP-K70_UnInstaller.txt");
    ExpectLog(strLog, L"OnTimer / EVENT : PROC_UNINSTALL");
}

// Cancel ends the uninstaller and leaves the printers.
void UninstallerCancel() {
    Program p = Start(L"NRPK70_Uninstaller.exe", L"/u");
    if (HWND hDlg = WaitUninstallerList(p, 1)) Click(GetDlgItem(hDlg, kCancel));
    const int nExit = WaitExit(p, 30000);
    Expect(nExit == kExitCancelled, "uninstaller exit code " + std::to_string(nExit));
    Expect(PrinterExists(L"NRP-K70 Kitchen"), "Cancel removed the printer");
    ExpectLog(ReadLog(L"NRP-K70_UnInstaller.txt"), L"OnTimer / EVENT : PROC_CLOSE");
}

// The silent removal takes every printer of the driver without a window.
void SilentUninstaller() {
    Program p = Start(L"NRPK70_Uninstaller.exe", L"/su");
    const int nExit = WaitExitSilent(p, 60000);
    // As in the removal with the list, wine's service control may make a step fail.
    Expect(nExit == kExitDone || nExit == kExitStepFailed, "uninstaller exit code " + std::to_string(nExit));
    Expect(!PrinterExists(L"NRP-K70 Kitchen"), "the printer was not removed");
    ExpectLog(ReadLog(L"NRP-K70_UnInstaller.txt"), L"OnTimer / EVENT : PROC_UNINSTALL");
}

// A second uninstaller restores the first one's minimised window, brings it forward and ends.
void UninstallerSecondCopy() {
    Program first = Start(L"NRPK70_Uninstaller.exe", L"");
    if (HWND hDlg = WaitUninstallerList(first, 1)) {
        ShowWindow(hDlg, SW_MINIMIZE);
        Expect(WaitFor([&] { return IsIconic(hDlg) != FALSE; }, 5000), "the uninstaller did not minimise");
        Program second = Start(L"NRPK70_Uninstaller.exe", L"");
        const int nExit = WaitExit(second, 30000);
        Expect(nExit == kExitAlreadyRunning, "second copy exit code " + std::to_string(nExit));
        Expect(WaitFor([&] { return !IsIconic(hDlg) && GetForegroundWindow() == hDlg; }, 5000),
               "the first copy's window was not restored and brought forward");
        Click(GetDlgItem(hDlg, kCancel));
    }
    WaitExit(first, 30000);
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: dialogdriver PACKAGE_DIR PICTURE_DIR\n");
        return 2;
    }
    g_package = argv[1];
    g_pictures = argv[2];
    struct Case {
        const char* pszName;
        void (*run)();
    };
    // In this order: the refused and cancelled runs change nothing; the installation and the
    // uninstaller's printers come after them, the silent removal of what is left last.
    const Case cases[] = {
        {"silent installer refuses a bad address", SilentInstallerRefusal},
        {"port dialog cancelled", PortDialogCancel},
        {"installer second copy", InstallerSecondCopy},
        {"port dialog choices, refusals and the progress to its end", PortDialogAndProgress},
    };
    int nPassed = 0, nFailed = 0;
    auto report = [&](const char* pszName) {
        if (g_failures.empty()) {
            ++nPassed;
            std::printf("PASS %s\n", pszName);
        } else {
            ++nFailed;
            for (const std::string& f : g_failures) std::printf("FAIL %s: %s\n", pszName, f.c_str());
        }
        std::fflush(stdout);
        g_failures.clear();
    };
    for (const Case& c : cases) {
        c.run();
        report(c.pszName);
    }
    if (SetUpPrinters()) {
        const Case uninstallerCases[] = {
            {"uninstaller list with one printer checked", UninstallerOnePrinterChecked},
            {"uninstaller cancelled", UninstallerCancel},
            {"uninstaller second copy", UninstallerSecondCopy},
            {"silent uninstaller", SilentUninstaller},
        };
        for (const Case& c : uninstallerCases) {
            c.run();
            report(c.pszName);
        }
    } else {
        std::printf("FAIL uninstaller: the test printers cannot be made (%lu)\n", GetLastError());
        ++nFailed;
    }
    std::printf("dialogdriver: %d passed, %d failed\n", nPassed, nFailed);
    return nFailed == 0 ? 0 : 1;
}
