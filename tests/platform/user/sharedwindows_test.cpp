// Top-level windows seen by every process of the machine: another process finds a window by its
// title, reads it, restores it and brings its last pop-up forward; a window of a killed process
// is gone.
#include <gtest/gtest.h>

#include <csignal>

#include "nk/sim.h"
#include "peer.h"

namespace {

using usertest::RunPeer;

class SharedWindowsTest : public ::testing::Test {
protected:
    static HWND Popup(const char16_t* pszTitle, HWND hOwner, DWORD dwStyle = WS_POPUP | WS_VISIBLE) {
        return CreateWindowExW(0, u"STATIC", pszTitle, dwStyle, 0, 0, 0, 0, hOwner, nullptr, nullptr, nullptr);
    }
    nk::sim::ScopedMachine machine;
};

TEST_F(SharedWindowsTest, AnotherProcessRestoresTheWindowAndBringsItsPopupForward) {
    HWND hMain = Popup(u"Installation Progress", nullptr);
    HWND hPort = Popup(u"Port Type", hMain);
    ASSERT_TRUE(hMain && hPort);
    HWND hOther = Popup(u"Another program", nullptr);
    ASSERT_TRUE(SetForegroundWindow(hOther));
    EXPECT_TRUE(ShowWindow(hMain, SW_MINIMIZE));  // answers: it was visible
    ASSERT_TRUE(IsIconic(hMain));

    EXPECT_EQ(RunPeer(*machine, {"activate", "installation progress", "Port Type"}), 3);  // titles as stored
    EXPECT_EQ(RunPeer(*machine, {"activate", "Installation Progress", "Port Type"}), 0);
    EXPECT_FALSE(IsIconic(hMain));
    EXPECT_TRUE(IsWindowVisible(hMain));
    EXPECT_EQ(GetForegroundWindow(), hPort);

    // Without the pop-up, the window itself comes forward.
    ASSERT_TRUE(SetForegroundWindow(hOther));
    DestroyWindow(hPort);
    EXPECT_EQ(GetLastActivePopup(hMain), hMain);
    EXPECT_EQ(RunPeer(*machine, {"activate", "Installation Progress", "Installation Progress"}), 0);
    EXPECT_EQ(GetForegroundWindow(), hMain);
    DestroyWindow(hOther);
    DestroyWindow(hMain);
    EXPECT_EQ(RunPeer(*machine, {"find", "Installation Progress"}), 1);
}

TEST_F(SharedWindowsTest, WindowsOfAKilledProcessAreGone) {
    EXPECT_EQ(RunPeer(*machine, {"window-and-die", "Ghost"}), -SIGKILL);
    SetLastError(0);
    EXPECT_EQ(FindWindowW(nullptr, u"Ghost"), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
    EXPECT_EQ(RunPeer(*machine, {"find", "Ghost"}), 1);
    // A new window of this process takes the table's place without the dead one showing again.
    HWND h = Popup(u"Alive", nullptr);
    EXPECT_EQ(FindWindowW(nullptr, u"alive"), h);
    EXPECT_EQ(FindWindowW(nullptr, u"Ghost"), nullptr);
    DestroyWindow(h);
}

TEST_F(SharedWindowsTest, ChildrenAreNotTopLevelAndShowStatesFollowTheCommands) {
    HWND hMain = Popup(u"Main", nullptr, WS_POPUP);
    HWND hChild = CreateWindowExW(0, u"STATIC", u"Child", WS_CHILD, 0, 0, 0, 0, hMain,
                                  reinterpret_cast<HMENU>(static_cast<INT_PTR>(5)), nullptr, nullptr);
    ASSERT_TRUE(hMain && hChild);
    EXPECT_EQ(FindWindowW(nullptr, u"Child"), nullptr);
    EXPECT_EQ(FindWindowW(u"static", u"Main"), hMain);
    EXPECT_EQ(FindWindowW(u"button", u"Main"), nullptr);
    struct Case {
        const char* name;
        int nCmdShow;
        BOOL bAnswer;  // visible before
        BOOL bVisible, bIconic;
    };
    const Case cases[] = {
        {"show from hidden", SW_SHOW, FALSE, TRUE, FALSE},
        {"minimise", SW_MINIMIZE, TRUE, TRUE, TRUE},
        {"show keeps minimised", SW_SHOW, TRUE, TRUE, TRUE},
        {"restore", SW_RESTORE, TRUE, TRUE, FALSE},
        {"hide", SW_HIDE, TRUE, FALSE, FALSE},
        {"show minimised", SW_SHOWMINIMIZED, FALSE, TRUE, TRUE},
        {"show normal", SW_SHOWNORMAL, TRUE, TRUE, FALSE},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ShowWindow(hMain, c.nCmdShow), c.bAnswer);
        EXPECT_EQ(IsWindowVisible(hMain), c.bVisible);
        EXPECT_EQ(IsIconic(hMain), c.bIconic);
    }
    // A child brings its top-level window forward.
    EXPECT_TRUE(SetForegroundWindow(hChild));
    EXPECT_EQ(GetForegroundWindow(), hMain);
    DestroyWindow(hMain);
    EXPECT_EQ(GetForegroundWindow(), nullptr);
}

}  // namespace
