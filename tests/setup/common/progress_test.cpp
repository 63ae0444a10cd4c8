// The progress step of both dialogs on the headless window manager: the bar stepped directly,
// the text refreshed on the dialog's thread through the posted message.
#include <atomic>
#include <thread>
#include <vector>

#include "setup_fixture.h"

namespace {

using setuptest::SetupTest;

constexpr int kStepTextId = 1001;
constexpr int kProgressId = 1000;
CProgressView* g_pView = nullptr;
int g_nRefreshes = 0;
DWORD g_dwRefreshThread = 0;
std::vector<std::u16string> g_shown;  // the step texts in the order the refreshes showed them

// The main dialog's refresh handler: the step text control takes the text of the refresh's step.
LRESULT MainProc(HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam) {
    if (uMsg == WM_PROGRESS_REFRESH) {
        g_pView->RefreshStep(wParam, [hWnd](const std::u16string& text) {
            SetDlgItemTextW(hWnd, kStepTextId, text.c_str());
            g_shown.push_back(text);
        });
        ++g_nRefreshes;
        g_dwRefreshThread = GetCurrentThreadId();
        return 0;
    }
    return DefWindowProcW(hWnd, uMsg, wParam, lParam);
}

class ProgressTest : public SetupTest {
protected:
    HWND hMain = nullptr, hText = nullptr, hProgress = nullptr;
    CProgressView view;
    void CreateDialogWindows() {
        static const ATOM s_class = [] {
            WNDCLASSEXW wc = {};
            wc.cbSize = sizeof wc;
            wc.lpfnWndProc = &MainProc;
            wc.lpszClassName = u"ProgressTestMain";
            return RegisterClassExW(&wc);
        }();
        ASSERT_NE(s_class, 0);
        hMain = CreateWindowExW(0, u"ProgressTestMain", u"Installation Progress", WS_POPUP, 0, 0, 0, 0, nullptr,
                                nullptr, nullptr, nullptr);
        hText = CreateWindowExW(0, u"STATIC", u"Messages", WS_CHILD, 0, 0, 0, 0, hMain,
                                reinterpret_cast<HMENU>(static_cast<INT_PTR>(kStepTextId)), nullptr, nullptr);
        hProgress = CreateWindowExW(0, PROGRESS_CLASSW, u"", WS_CHILD, 0, 0, 0, 0, hMain,
                                    reinterpret_cast<HMENU>(static_cast<INT_PTR>(kProgressId)), nullptr, nullptr);
        g_pView = &view;
        g_nRefreshes = 0;
        g_shown.clear();
        view.Attach(hMain, hProgress);
        SetProgressView(&view);
    }
    void TearDown() override {
        SetProgressView(nullptr);
        if (hMain) DestroyWindow(hMain);
        SetupTest::TearDown();
    }
    // The dialog thread's message loop until n refreshes were handled.
    void PumpRefreshes(int n) {
        MSG msg;
        while (g_nRefreshes < n && GetMessageW(&msg, nullptr, 0, 0)) DispatchMessageW(&msg);
    }
    std::u16string StepText() {
        WCHAR sz[256] = {};
        GetWindowTextW(hText, sz, 256);
        return sz;
    }
    int Position() { return static_cast<int>(SendMessageW(hProgress, PBM_GETPOS, 0, 0)); }
};

TEST_F(ProgressTest, WorkerStepsTheBarAndTheDialogThreadRefreshesTheText) {
    CreateDialogWindows();
    const int64_t llStart = NowMs();
    std::thread worker([] {
        ShowProgressStep(WSZ("Checking existing drivers...\r\n"), 250);
        ShowProgressStep(WSZ("Preparing for installation...\r\n"), 250);
        ShowProgressStep(WSZ("Installing printer...\r\n"), 500);
    });
    worker.join();
    // The bar moved at once, by the installer's step of 10.
    EXPECT_EQ(Position(), 30);
    // The text waits for the dialog thread.
    EXPECT_EQ(StepText(), u"Messages");
    PumpRefreshes(3);
    EXPECT_EQ(g_dwRefreshThread, GetCurrentThreadId());
    EXPECT_EQ(StepText(), u"Installing printer...\r\n");
    // Handled after the worker had made all three steps, each refresh still showed its own step.
    EXPECT_EQ(g_shown, (std::vector<std::u16string>{u"Checking existing drivers...\r\n",
                                                    u"Preparing for installation...\r\n", u"Installing printer...\r\n"}));
    EXPECT_EQ(NowMs() - llStart, 1000);
    ShowProgressDone(WSZ("Completed."));
    EXPECT_EQ(Position(), 100);
    PumpRefreshes(4);
    EXPECT_EQ(StepText(), u"Completed.");
}

TEST_F(ProgressTest, AWorkerWaitsUntilItsStepsWereShown) {
    CreateDialogWindows();
    std::atomic<bool> bWaited{false};
    std::thread worker([&bWaited] {
        ShowProgressStep(WSZ("Installing printer...\r\n"), 250);
        ShowProgressStep(WSZ("Creates a new process \r\n"), 250);
        g_pView->WaitForRefreshes();
        bWaited = true;
    });
    PumpRefreshes(1);
    EXPECT_FALSE(bWaited);  // the second step is not shown yet
    PumpRefreshes(2);
    worker.join();
    EXPECT_TRUE(bWaited);
    EXPECT_EQ(g_shown.back(), u"Creates a new process \r\n");
}

TEST_F(ProgressTest, UninstallerStepsByEight) {
    Start(SetupProgramKind::Uninstaller);
    CreateDialogWindows();
    for (int i = 0; i < 13; ++i) ShowProgressStep(WSZ("Deleting printer-drivers..."), 100);
    // 12 steps reach 96; the 13th passes 100 and starts again from the beginning (104 - 100).
    EXPECT_EQ(Position(), 4);
    PumpRefreshes(13);
    EXPECT_EQ(StepText(), u"Deleting printer-drivers...");
}

TEST_F(ProgressTest, WithoutADialogAStepOnlyPauses) {
    const int64_t llStart = NowMs();
    ShowProgressStep(WSZ("Deleting the INF file..."), 100);
    ShowProgressDone(WSZ("done"));
    EXPECT_EQ(NowMs() - llStart, 100);
}

}  // namespace
