// The selected setup program, its package names and the progress step.
#include "common/setupprogram.h"

#include <atomic>
#include <chrono>

#include "common/setuplog.h"

namespace {
std::mutex g_programMutex;
// Copied whole under g_programMutex in both directions, so a reader never sees traits half
// replaced.
SetupProgramTraits g_traits;
// Only the pointer is stored; the view belongs to its dialog, and the helpers read it from any
// thread.
std::atomic<CProgressView*> g_pProgressView{nullptr};

constexpr int kInstallerStep = 10;
constexpr int kUninstallerStep = 8;
// With the range 0 to 100, a step of 10 fills the bar in ten steps, and a step of 8 reaches 96
// after twelve.
constexpr int kProgressMax = 100;
constexpr int kPackageNameMax = 512;
constexpr auto kRefreshWait = std::chrono::seconds(2);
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
    // LoadStringW answers 0 for a missing string; a longer string comes back cut to 511
    // characters.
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
        // The attaching thread is remembered as the one that handles WM_PROGRESS_REFRESH, which
        // WaitForRefreshes must not block.
        m_dwDialogThread = GetCurrentThreadId();
    }
    SendMessageW(hProgress, PBM_SETRANGE, 0, MAKELPARAM(0, kProgressMax));
    SendMessageW(hProgress, PBM_SETSTEP, static_cast<WPARAM>(IsInstallerProgram() ? kInstallerStep : kUninstallerStep),
                 0);
}

void CProgressView::Detach() {
    std::lock_guard lock(m_mutex);
    // Once the window is gone, PostStep finds no main window and finishes each step at once, so no
    // worker waits for a refresh that cannot come.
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

WPARAM CProgressView::QueueStep(const NkWString& strText) {
    std::lock_guard lock(m_mutex);
    m_strMessage = strText;
    // Pre-increment numbers the steps from 1, leaving 0 for refreshes that no step posted.
    m_pendingSteps[++m_nLastStep] = strText;
    return m_nLastStep;
}

void CProgressView::RefreshStep(WPARAM nStep, const std::function<void(const NkWString&)>& show) {
    NkWString strText;
    {
        std::lock_guard lock(m_mutex);
        auto it = m_pendingSteps.find(nStep);
        strText = it != m_pendingSteps.end() ? it->second : m_strMessage;
    }
    // show runs without the lock, so it may call GetMessageText or other members without locking
    // the mutex twice.
    show(strText);
    std::lock_guard lock(m_mutex);
    // Every step up to nStep is done: with steps 3, 4 and 5 waiting, the refresh of 4 removes 3
    // and 4 and leaves 5; step 0 removes nothing.
    m_pendingSteps.erase(m_pendingSteps.begin(), m_pendingSteps.upper_bound(nStep));
    if (m_pendingSteps.empty()) m_refreshed.notify_all();
}

void CProgressView::WaitForRefreshes() {
    std::unique_lock lock(m_mutex);
    // On the dialog thread a wait would hold up the very refreshes it waits for; with no main
    // window, no refresh will come.
    if (GetCurrentThreadId() == m_dwDialogThread || !m_hMainWnd) return;
    // The wait ends after 2 s even when steps are still waiting; the caller goes on either way.
    m_refreshed.wait_for(lock, kRefreshWait, [this] { return m_pendingSteps.empty(); });
}

void SetProgressView(CProgressView* pView) { g_pProgressView = pView; }
CProgressView* GetProgressView() { return g_pProgressView.load(); }

namespace {
// The text as a step of the view, the bar moved by uBarMessage, the step's refresh posted.
void PostStep(CProgressView& view, const WCHAR* pszText, UINT uBarMessage, WPARAM wBarParam) {
    // The step is queued before its refresh is posted, so the dialog thread always finds its text
    // waiting.
    const WPARAM nStep = view.QueueStep(pszText ? pszText : WSZ(""));
    if (HWND hProgress = view.ProgressBar()) SendMessageW(hProgress, uBarMessage, wBarParam, 0);
    HWND hMain = view.MainWnd();
    // A refresh that cannot be posted never comes: the step is not waited for.
    if (!hMain || !PostMessageW(hMain, WM_PROGRESS_REFRESH, nStep, 0)) view.RefreshStep(nStep, [](const NkWString&) {});
}
}  // namespace

void ShowProgressStep(const WCHAR* pszText, DWORD dwPauseMs) {
    if (CProgressView* pView = GetProgressView()) PostStep(*pView, pszText, PBM_STEPIT, 0);
    // The pause is taken even when no view is set.
    Sleep(dwPauseMs);
}

void ShowProgressDone(const WCHAR* pszText) {
    if (CProgressView* pView = GetProgressView()) PostStep(*pView, pszText, PBM_SETPOS, kProgressMax);
}
