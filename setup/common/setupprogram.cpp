// The selected setup program, its package names and the progress step.
#include "common/setupprogram.h"

#include <atomic>

#include "common/setuplog.h"

namespace {
std::mutex g_programMutex;
SetupProgramTraits g_traits;
std::atomic<CProgressView*> g_pProgressView{nullptr};

constexpr int kInstallerStep = 10;
constexpr int kUninstallerStep = 8;
constexpr int kProgressMax = 100;
constexpr int kPackageNameMax = 512;
}  // namespace

void SelectSetupProgram(const SetupProgramTraits& traits) {
    std::lock_guard lock(g_programMutex);
    g_traits = traits;
}

SetupProgramTraits CurrentSetupProgram() {
    std::lock_guard lock(g_programMutex);
    return g_traits;
}

bool IsInstallerProgram() { return CurrentSetupProgram().kind == SetupProgramKind::Installer; }

NkWString LoadPackageName(UINT uId) {
    WCHAR szText[kPackageNameMax] = {};
    if (LoadStringW(GetModuleHandleW(nullptr), uId, szText, kPackageNameMax) <= 0) {
        WriteSetupFailure(WSZ("LoadPackageName : string %u not found (%d)"), uId, static_cast<int>(GetLastError()));
        return NkWString();
    }
    return NkWString(szText);
}

// ---- progress ------------------------------------------------------------------------------
void CProgressView::Attach(HWND hMainWnd, HWND hProgress) {
    {
        std::lock_guard lock(m_mutex);
        m_hMainWnd = hMainWnd;
        m_hProgress = hProgress;
    }
    SendMessageW(hProgress, PBM_SETRANGE, 0, MAKELPARAM(0, kProgressMax));
    SendMessageW(hProgress, PBM_SETSTEP, static_cast<WPARAM>(IsInstallerProgram() ? kInstallerStep : kUninstallerStep),
                 0);
}

void CProgressView::Detach() {
    std::lock_guard lock(m_mutex);
    m_hMainWnd = nullptr;
    m_hProgress = nullptr;
}

HWND CProgressView::MainWnd() const {
    std::lock_guard lock(m_mutex);
    return m_hMainWnd;
}

HWND CProgressView::ProgressBar() const {
    std::lock_guard lock(m_mutex);
    return m_hProgress;
}

void CProgressView::SetMessageText(const NkWString& strText) {
    std::lock_guard lock(m_mutex);
    m_strMessage = strText;
}

NkWString CProgressView::GetMessageText() const {
    std::lock_guard lock(m_mutex);
    return m_strMessage;
}

void SetProgressView(CProgressView* pView) { g_pProgressView = pView; }
CProgressView* GetProgressView() { return g_pProgressView.load(); }

void ShowProgressStep(const WCHAR* pszText, DWORD dwPauseMs) {
    if (CProgressView* pView = GetProgressView()) {
        pView->SetMessageText(pszText ? pszText : WSZ(""));
        if (HWND hProgress = pView->ProgressBar()) SendMessageW(hProgress, PBM_STEPIT, 0, 0);
        if (HWND hMain = pView->MainWnd()) PostMessageW(hMain, WM_PROGRESS_REFRESH, 0, 0);
    }
    Sleep(dwPauseMs);
}

void ShowProgressDone(const WCHAR* pszText) {
    if (CProgressView* pView = GetProgressView()) {
        pView->SetMessageText(pszText ? pszText : WSZ(""));
        if (HWND hProgress = pView->ProgressBar()) SendMessageW(hProgress, PBM_SETPOS, kProgressMax, 0);
        if (HWND hMain = pView->MainWnd()) PostMessageW(hMain, WM_PROGRESS_REFRESH, 0, 0);
    }
}
