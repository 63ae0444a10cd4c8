// setupprogram.h - which setup program links the library, its package identity strings, and
// the progress step that both main dialogs show.
//
// Both programs link one library; where their behaviour differs (log file name, extra log
// lines, progress steps shown by a helper, the spooler errors retried, the step size of the
// progress bar), the helpers ask CurrentSetupProgram(). Each program selects itself first
// thing, with the numbers of its own string table:
//
//   SelectSetupProgram({SetupProgramKind::Installer, IDS_USB_VID_PID, IDS_USB_ENUM_KEY,
//                       IDS_PNP_DIR_1, IDS_PNP_DIR_2});
//   NkWString strDriver = LoadPackageName(IDS_DRIVER_NAME);    // "VORTELA NRP-K70"
//
// Progress: the main dialog owns a CProgressView (its message text and progress bar) and
// attaches it; a step sets the text, steps the bar (PBM_STEPIT), posts WM_PROGRESS_REFRESH to
// the main window, whose handler runs on the dialog thread and puts the step's text into the
// step text control, and then sleeps for the caller's pause. Steps may come from any thread;
// the text is guarded, the control update always runs on the dialog thread.
//
// Each posted refresh carries its step's number (wParam) and shows that step's text
// (RefreshStep), not whatever text is current when the dialog thread gets to it: a worker
// that makes several steps before the dialog thread runs still has every step shown once, in
// order.
#pragma once

#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>
#include <string>

#include "nkplatform.h"


enum class SetupProgramKind { Installer, Uninstaller };

struct SetupProgramTraits {
    SetupProgramKind kind = SetupProgramKind::Installer;
    UINT uUsbVidPid = 0;   // PackageNames: USB vendor and product id
    UINT uUsbEnumKey = 0;  // PackageNames: USB print enumeration key
    UINT uPnpDir1 = 0;     // PackageNames: first PnP staging folder
    UINT uPnpDir2 = 0;     // PackageNames: second PnP staging folder
};

void SelectSetupProgram(const SetupProgramTraits& traits);
SetupProgramTraits CurrentSetupProgram();
bool IsInstallerProgram();

// String uId of the program's string table; empty when it is missing (logged).
NkWString LoadPackageName(UINT uId);

// Posted to the main window: refresh the controls from the dialog's members.
#define WM_PROGRESS_REFRESH (WM_USER + 1)

class CProgressView {
public:
    // Binds the main window and its progress bar; sets the bar's range 0 to 100 and the step
    // of the program (installer 10, uninstaller 8).
    void Attach(HWND hMainWnd, HWND hProgress);
    void Detach();
    HWND MainWnd() const;
    HWND ProgressBar() const;
    void SetMessageText(const NkWString& strText);
    NkWString GetMessageText() const;
    // Sets the text as a step whose refresh is still to come; answers the step's number (> 0).
    WPARAM QueueStep(const NkWString& strText);
    // The refresh of step nStep: show gets the step's text (step 0, a refresh that no step
    // posted, and a step no longer waiting get the current text); once show has returned, the
    // steps up to nStep are done.
    void RefreshStep(WPARAM nStep, const std::function<void(const NkWString&)>& show);
    // Waits (at most 2 s of real time) until every queued step had its refresh shown, so that
    // what a worker shows next comes after the steps it made. Answers at once on the thread that
    // attached the view (the dialog's thread, which handles the refreshes).
    void WaitForRefreshes();

private:
    mutable std::mutex m_mutex;
    std::condition_variable m_refreshed;
    HWND m_hMainWnd = nullptr;
    HWND m_hProgress = nullptr;
    DWORD m_dwDialogThread = 0;
    NkWString m_strMessage;
    WPARAM m_nLastStep = 0;
    std::map<WPARAM, NkWString> m_pendingSteps;  // step number -> text, until its refresh
};

// The view the helpers' progress steps go to (NULL: steps only pause).
void SetProgressView(CProgressView* pView);
CProgressView* GetProgressView();

// Sets the step text, steps the bar, posts the refresh and sleeps dwPauseMs.
void ShowProgressStep(const WCHAR* pszText, DWORD dwPauseMs);
// The final step: the text, the bar set to 100, the refresh; no pause.
void ShowProgressDone(const WCHAR* pszText);
