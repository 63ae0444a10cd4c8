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

}  // namespace
