// One running copy of the installer at a time, across processes: a second copy started on the
// same machine while the first waits in its port dialog brings that dialog forward and ends
// without doing anything; once the first copy has ended, the next one runs normally. Programs
// that do run at the same time act on one machine: what one changes, the other does not undo.
#include <chrono>
#include <thread>

#include "common/exitcode.h"
#include "programs_fixture.h"

namespace {

using programstest::kInstaller;
using programstest::kUninstaller;
using programstest::ProgramsTest;

std::u16string TitleOf(HWND h) {
    WCHAR sz[128] = {};
    GetWindowTextW(h, sz, 128);
    return sz;
}

// Waits until the running program has a window of that title (at most 60 s: the program is
// another process, started a moment ago).
HWND AwaitWindow(const char16_t* pszTitle) {
    for (int i = 0; i < 3000; ++i) {
        if (HWND h = FindWindowW(nullptr, pszTitle)) return h;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return nullptr;
}

TEST_F(ProgramsTest, SecondInstallerBringsTheFirstOnesPortDialogForwardAndEnds) {
    // The sample configuration file says PORTDLG=TRUE: without arguments the port dialog waits
    // for the user, here the lines sent to the first copy's input.
    Start(kInstaller, {}, "first");
    Join();
    HWND hPort = AwaitWindow(u"Port Type");
    ASSERT_NE(hPort, nullptr) << Output("first");
    HWND hMain = FindWindowW(nullptr, u"Installation Progress");
    ASSERT_NE(hMain, nullptr);
    // The user has gone on to another window and minimised the port dialog.
    HWND hOther = CreateWindowExW(0, u"STATIC", u"Another program", WS_POPUP | WS_VISIBLE, 0, 0, 0, 0, nullptr,
                                  nullptr, nullptr, nullptr);
    ASSERT_TRUE(SetForegroundWindow(hOther));
    ShowWindow(hPort, SW_MINIMIZE);

    EXPECT_EQ(Run(kInstaller, {"/si", "USB"}, {}, "second"), SETUP_EXIT_ALREADY_RUNNING);
    EXPECT_FALSE(IsIconic(hPort));
    EXPECT_EQ(TitleOf(GetForegroundWindow()), u"Port Type");
    // The second copy neither installed nor wrote its log lines nor showed anything.
    EXPECT_EQ(Output("second").find("Installation"), std::string::npos) << Output("second");
    DestroyWindow(hOther);

    Send("close");
    EXPECT_EQ(Finish(), SETUP_EXIT_CANCELLED);
    EXPECT_NE(Output("first").find("Port Type"), std::string::npos);
    EXPECT_EQ(FindWindowW(nullptr, u"Port Type"), nullptr);
    EXPECT_EQ(Load()->printSystem.FindDriver(u"VORTELA NRP-K70"), nullptr);

    // No copy runs any more: the next one is the first again and installs the driver (the USB
    // printer itself comes with the device).
    EXPECT_EQ(Run(kInstaller, {"/si", "USB"}, {}, "third"), 0);
    EXPECT_NE(Load()->printSystem.FindDriver(u"VORTELA NRP-K70"), nullptr) << Output("third");
}

// An uninstaller run while an installer waits at its notice of the installed driver: the
// installer, ending afterwards, leaves the removal as it is (it once wrote back the machine it
// had loaded at its start, and the driver came back listed with its files deleted). The
// uninstaller the notice hands over to then finds nothing installed.
TEST_F(ProgramsTest, RemovalWhileAnInstallerWaitsIsNotUndoneByIt) {
    ASSERT_EQ(Run(kInstaller, {"/si", "USB"}, {}, "install"), 0) << Output("install");
    Start(kInstaller, {"/si", "USB"}, "waiting");
    Join();
    ASSERT_NE(AwaitWindow(u"Installation Progress"), nullptr) << Output("waiting");
    for (int i = 0; i < 3000 && Output("waiting").find("ok>") == std::string::npos; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    ASSERT_NE(Output("waiting").find("different version driver"), std::string::npos) << Output("waiting");
    ASSERT_EQ(Run(kUninstaller, {"/su"}, {}, "uninstall"), 0) << Output("uninstall");
    ASSERT_EQ(Load()->printSystem.FindDriver(u"VORTELA NRP-K70"), nullptr) << Output("uninstall");

    Send("ok");
    EXPECT_EQ(Finish(), SETUP_EXIT_VERSION_CONFLICT) << Output("waiting");
    EXPECT_NE(Output("waiting").find("The NRP-K70 driver does not exist on this system."), std::string::npos)
        << Output("waiting");
    auto pAfter = Load();
    EXPECT_EQ(pAfter->printSystem.FindDriver(u"VORTELA NRP-K70"), nullptr) << Output("waiting");
    EXPECT_EQ(pAfter->registry.Find(
                  u"HKEY_LOCAL_MACHINE\\SOFTWARE\\WOW6432Node\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\VORTELA_NRP-K70"),
              nullptr);
    EXPECT_EQ(pAfter->registry.Find(
                  u"HKEY_LOCAL_MACHINE\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\VORTELA_NRP-K70"),
              nullptr);
}

// The uninstaller the same way: a second copy started while the first shows its printer list
// brings the first one forward and ends without removing anything.
TEST_F(ProgramsTest, SecondUninstallerBringsTheFirstOneForwardAndEnds) {
    // A printer on a serial port, so that the first copy lists it and waits for the user.
    ASSERT_EQ(Run(kInstaller, {"/si", "COM3"}, {}, "install"), 0) << Output("install");
    Start(kUninstaller, {}, "first");
    Join();
    HWND hMain = AwaitWindow(u"VORTELA NRP-K70 Uninstaller");
    ASSERT_NE(hMain, nullptr) << Output("first");
    ShowWindow(hMain, SW_MINIMIZE);

    EXPECT_EQ(Run(kUninstaller, {"/su"}, {}, "second"), SETUP_EXIT_ALREADY_RUNNING) << Output("second");
    EXPECT_FALSE(IsIconic(hMain));
    EXPECT_NE(Load()->printSystem.FindDriver(u"VORTELA NRP-K70"), nullptr);  // nothing removed

    Send("cancel");
    EXPECT_EQ(Finish(), SETUP_EXIT_CANCELLED);
    EXPECT_NE(Load()->printSystem.FindDriver(u"VORTELA NRP-K70"), nullptr) << Output("first");
}

}  // namespace
