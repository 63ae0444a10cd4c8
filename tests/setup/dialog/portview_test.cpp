// The installer's port dialog on the console view, whose controls are the dialog layer's: the
// script clicks a radio button and types an IP address whose third field the control refuses.
#include "installer_fixture.h"

namespace {

TEST_F(InstallerTest, PortDialogAddressFieldRefusesAValueAbove255) {
    Run({u"/x", u"USB"}, {"select WLAN", "ip 192.168.300.5", "ok", "ip 192.168.1.5", "portnumber 9101", "next"});
    EXPECT_TRUE(pView->AreNetworkFieldsEnabled());  // the Wireless LAN button enabled them
    const auto messages = pView->Messages();
    ASSERT_GE(messages.size(), 1u);
    EXPECT_EQ(NkToUtf8(messages[0].strText), "Please enter an integer between 0 and 255.");
    EXPECT_EQ(messages[0].icon, MessageIcon::Error);
    const auto* pPrinter = machine->spooler.FindPrinter(u"VORTELA NRP-K70");
    ASSERT_NE(pPrinter, nullptr);
    EXPECT_EQ(pPrinter->portName, u"IP_192.168.1.5");
}

// A script's address is checked like one from the command line: one the control cannot hold is
// refused with the control's message (a message box, answered "ok"), and "next" keeps the dialog
// open with the message again until an address is taken; when the script ends the dialog is
// closed, nothing installed.
TEST_F(InstallerTest, PortDialogScriptAddressIsCheckedLikeTheCommandLine) {
    struct Case {
        const char* pszName;
        std::vector<std::string> script;
        int nExit;
        const char16_t* pszPort;  // nullptr: nothing installed
    };
    const Case cases[] = {
        {"five fields", {"select WLAN", "ip 1.2.3.4.5", "ok", "next", "ok"}, SETUP_EXIT_CANCELLED, nullptr},
        {"empty field", {"select WLAN", "ip 1..2.3", "ok", "next", "ok"}, SETUP_EXIT_CANCELLED, nullptr},
        {"empty", {"select WLAN", "ip", "ok", "next", "ok"}, SETUP_EXIT_CANCELLED, nullptr},
        {"blank", {"select WLAN", "ip  ", "ok", "next", "ok"}, SETUP_EXIT_CANCELLED, nullptr},
        {"three fields", {"select WLAN", "ip 1.2.3", "ok", "next", "ok"}, SETUP_EXIT_CANCELLED, nullptr},
        {"first field above 255", {"select WLAN", "ip 300.1.1.1", "ok", "next", "ok"}, SETUP_EXIT_CANCELLED, nullptr},
        {"refused then taken", {"select WLAN", "ip 1.2.3.4.5", "ok", "next", "ok", "ip 10.0.0.7", "next"}, SETUP_EXIT_DONE,
         u"IP_10.0.0.7"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pszName);
        EXPECT_EQ(Run({u"/x", u"USB"}, c.script), c.nExit);
        const auto messages = pView->Messages();
        ASSERT_GE(messages.size(), 2u);  // the refusal, again at "next"
        EXPECT_EQ(NkToUtf8(messages[0].strText), "Please enter an integer between 0 and 255.");
        EXPECT_EQ(NkToUtf8(messages[1].strText), "Please enter an integer between 0 and 255.");
        const auto* pPrinter = machine->spooler.FindPrinter(u"VORTELA NRP-K70");
        if (!c.pszPort) {
            EXPECT_EQ(pPrinter, nullptr);
            for (const auto& port : machine->printSystem.ports) EXPECT_NE(NkToUtf8(port.name).rfind("IP_", 0), 0u);
            continue;
        }
        ASSERT_NE(pPrinter, nullptr);
        EXPECT_EQ(pPrinter->portName, c.pszPort);
    }
}

}  // namespace
