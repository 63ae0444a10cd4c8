// The headless dialog built from the port dialog's template: radio groups, the IP address
// control, enabled and visible state, and the data exchange with the checks the port dialog
// needs (type 0 to 100, port number 0 to 10000, address fields 0 to 255); and the installer's
// console view holding the port dialog's controls in it.
#include <gtest/gtest.h>

#include "consoleview.h"
#include "dialog.h"

namespace {

// Ids of dialog 130 (resources/installer/resource.h).
constexpr int kCom1 = 1017, kCom3 = 1019, kCom17 = 1033, kUsb = 1034, kCom18 = 1037, kWlan = 1038;
constexpr int kIpAddress = 1039, kPortNumber = 1040, kNext = 1;

class PortDialogTest : public ::testing::Test {
protected:
    void SetUp() override {
        DialogTemplate tmpl;
        ASSERT_TRUE(LoadDialogTemplate("NRPK70_Installer", 130, tmpl));
        m_dlg = CDialog(tmpl);
    }
    CDialog m_dlg;
};

TEST_F(PortDialogTest, StartsFromTheTemplate) {
    EXPECT_EQ(NkToUtf8(m_dlg.Caption()), "Port Type");
    EXPECT_EQ(m_dlg.Controls().size(), 28u);
    EXPECT_EQ(NkToUtf8(m_dlg.GetText(kNext)), "Next");
    EXPECT_EQ(NkToUtf8(m_dlg.GetText(kCom18)), "COM18");
    EXPECT_EQ(m_dlg.GetRadioIndex(kCom1), -1);
    EXPECT_TRUE(m_dlg.IsControlEnabled(kPortNumber));
    EXPECT_TRUE(m_dlg.IsControlVisible(kPortNumber));
    BYTE octets[4] = {9, 9, 9, 9};
    EXPECT_EQ(m_dlg.GetAddress(kIpAddress, octets), 0);  // four blank fields read as 0
    EXPECT_EQ(std::vector<BYTE>(octets, octets + 4), std::vector<BYTE>(4, 0));
    // Unknown ids do nothing.
    EXPECT_FALSE(m_dlg.SetText(4242, WSZ("x")));
    EXPECT_TRUE(m_dlg.GetText(4242).empty());
    EXPECT_FALSE(m_dlg.ClickButton(4242));
    EXPECT_EQ(m_dlg.GetRadioIndex(4242), -1);
}

TEST_F(PortDialogTest, ClickingARadioButtonClearsTheOthersOfItsGroup) {
    // The group begins at COM1 (WS_GROUP) and ends before "IP Address : " (WS_GROUP); the group
    // boxes inside it are no radio buttons and do not count. Index: COM1..COM17 0..16, then the
    // template order COM18 (1037) 17, USB (1034) 18, Wireless LAN (1038) 19.
    struct Case {
        const char* pszName;
        int nClicked;
        int nIndex;
    };
    const Case cases[] = {{"COM3", kCom3, 2}, {"COM17", kCom17, 16}, {"COM18", kCom18, 17},
                          {"USB", kUsb, 18},  {"WLAN", kWlan, 19},   {"COM1", kCom1, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pszName);
        ASSERT_TRUE(m_dlg.ClickButton(c.nClicked));
        EXPECT_EQ(m_dlg.GetRadioIndex(kCom1), c.nIndex);
        EXPECT_EQ(m_dlg.GetRadioIndex(kWlan), c.nIndex);  // any member names the group
        EXPECT_EQ(m_dlg.GetRadioId(kCom1, c.nIndex), c.nClicked);
        int nChecked = 0;
        for (const DialogControl& control : m_dlg.Controls()) nChecked += control.bChecked ? 1 : 0;
        EXPECT_EQ(nChecked, 1);
    }
    // Setting the value checks one and clears the rest; a value outside the group clears all.
    EXPECT_TRUE(m_dlg.SetRadioIndex(kCom1, 18));
    EXPECT_TRUE(m_dlg.IsChecked(kUsb));
    EXPECT_FALSE(m_dlg.IsChecked(kCom1));
    EXPECT_TRUE(m_dlg.SetRadioIndex(kCom1, 20));
    EXPECT_EQ(m_dlg.GetRadioIndex(kCom1), -1);
    EXPECT_EQ(m_dlg.GetRadioId(kCom1, 20), 0);
    EXPECT_EQ(m_dlg.GetRadioId(kCom1, -1), 0);
}

TEST(DialogTest, SeparateGroupsAndDisabledButtons) {
    // Two groups of automatic radio buttons, and an automatic check box.
    const std::string script =
        "5 DIALOG 0,0,100,100\nBEGIN\n"
        "  CONTROL \"a1\",11,\"Button\",BS_AUTORADIOBUTTON | WS_GROUP,0,0,1,1\n"
        "  CONTROL \"a2\",12,\"Button\",BS_AUTORADIOBUTTON,0,0,1,1\n"
        "  CONTROL \"b1\",21,\"Button\",BS_AUTORADIOBUTTON | WS_GROUP,0,0,1,1\n"
        "  CONTROL \"b2\",22,\"Button\",BS_AUTORADIOBUTTON | WS_DISABLED,0,0,1,1\n"
        "  CONTROL \"c\",31,\"Button\",BS_AUTOCHECKBOX | WS_GROUP,0,0,1,1\n"
        "END\n";
    DialogTemplate tmpl;
    ASSERT_TRUE(ParseDialogTemplate(script, 5, tmpl));
    CDialog dlg(tmpl);
    dlg.ClickButton(12);
    dlg.ClickButton(21);
    EXPECT_EQ(dlg.GetRadioIndex(11), 1);  // the second group left the first alone
    EXPECT_EQ(dlg.GetRadioIndex(22), 0);
    EXPECT_FALSE(dlg.IsControlEnabled(22));
    EXPECT_FALSE(dlg.ClickButton(22));  // a disabled button takes no click
    EXPECT_EQ(dlg.GetRadioIndex(21), 0);
    dlg.EnableControl(22, true);
    EXPECT_TRUE(dlg.ClickButton(22));
    EXPECT_EQ(dlg.GetRadioIndex(21), 1);
    dlg.ShowControl(11, false);
    EXPECT_FALSE(dlg.ClickButton(11));  // nor a hidden one
    EXPECT_EQ(dlg.GetRadioIndex(11), 1);
    dlg.ClickButton(31);
    EXPECT_TRUE(dlg.IsChecked(31));
    dlg.ClickButton(31);
    EXPECT_FALSE(dlg.IsChecked(31));
    EXPECT_EQ(dlg.GetRadioIndex(31), -1);  // a check box is no radio button
}

TEST_F(PortDialogTest, PortNumberChecksRefuseWithTheFrameworkMessages) {
    struct Case {
        const char* pszName;
        const char16_t* pszText;
        int nExpected;          // the member after the exchange
        const char* pszMessage;  // nullptr: accepted
    };
    const Case cases[] = {
        {"default", u"9100", 9100, nullptr},
        {"low end", u"0", 0, nullptr},
        {"high end", u"10000", 10000, nullptr},
        {"blanks around", u"  42\t", 42, nullptr},
        {"sign", u"+7", 7, nullptr},
        {"one above", u"10001", 10001, "Please enter an integer between 0 and 10000."},
        {"negative", u"-1", -1, "Please enter an integer between 0 and 10000."},
        {"empty", u"", 5, "Please enter an integer."},
        {"letters", u"abc", 5, "Please enter an integer."},
        {"trailing letters", u"12a", 5, "Please enter an integer."},
        {"sign only", u"-", 5, "Please enter an integer."},
        {"beyond int", u"99999999999", 5, "Please enter an integer."},
        {"two numbers", u"1 2", 5, "Please enter an integer."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pszName);
        m_dlg.SetText(kPortNumber, c.pszText);
        CDataExchange dx(m_dlg, true);
        int nNumber = 5;
        ExchangeInt(dx, kPortNumber, nNumber);
        CheckIntRange(dx, nNumber, 0, 10000);
        EXPECT_EQ(nNumber, c.nExpected);
        EXPECT_EQ(dx.HasFailed(), c.pszMessage != nullptr);
        EXPECT_EQ(NkToUtf8(dx.FailMessage()), c.pszMessage ? c.pszMessage : "");
    }
}

TEST_F(PortDialogTest, PortTypeCheckAndTheFirstFailureStops) {
    // No radio button checked: -1, outside 0 to 100; the exchange after it leaves its member.
    m_dlg.SetText(kPortNumber, WSZ("123"));
    CDataExchange dx(m_dlg, true);
    int nType = 3, nNumber = 9100;
    ExchangeRadio(dx, kCom1, nType);
    CheckIntRange(dx, nType, 0, 100);
    ExchangeInt(dx, kPortNumber, nNumber);
    CheckIntRange(dx, nNumber, 0, 10000);
    EXPECT_EQ(nType, -1);
    EXPECT_EQ(nNumber, 9100);
    EXPECT_EQ(NkToUtf8(dx.FailMessage()), "Please enter an integer between 0 and 100.");

    m_dlg.ClickButton(kWlan);
    CDataExchange dxAgain(m_dlg, true);
    ExchangeRadio(dxAgain, kCom1, nType);
    CheckIntRange(dxAgain, nType, 0, 100);
    ExchangeInt(dxAgain, kPortNumber, nNumber);
    EXPECT_FALSE(dxAgain.HasFailed());
    EXPECT_EQ(nType, 19);
    EXPECT_EQ(nNumber, 123);
}

TEST_F(PortDialogTest, LoadingDirectionFillsTheControls) {
    CDataExchange dx(m_dlg, false);
    int nType = 18, nNumber = 9100;
    BYTE octets[4] = {192, 168, 0, 7};
    ExchangeRadio(dx, kCom1, nType);
    ExchangeInt(dx, kPortNumber, nNumber);
    ExchangeAddress(dx, kIpAddress, octets);
    CheckIntRange(dx, 500, 0, 100);  // checks run only when saving
    EXPECT_FALSE(dx.HasFailed());
    EXPECT_TRUE(m_dlg.IsChecked(kUsb));
    EXPECT_EQ(NkToUtf8(m_dlg.GetText(kPortNumber)), "9100");
    BYTE back[4] = {};
    CDataExchange dxSave(m_dlg, true);
    ExchangeAddress(dxSave, kIpAddress, back);
    EXPECT_EQ(std::vector<BYTE>(back, back + 4), (std::vector<BYTE>{192, 168, 0, 7}));
}

TEST_F(PortDialogTest, AddressFieldsRefuseValuesOutside0To255) {
    NkWString strMessage;
    EXPECT_TRUE(m_dlg.SetAddressField(kIpAddress, 0, 10, &strMessage));
    EXPECT_TRUE(m_dlg.SetAddressField(kIpAddress, 3, 255, &strMessage));
    EXPECT_TRUE(strMessage.empty());
    EXPECT_FALSE(m_dlg.SetAddressField(kIpAddress, 1, 256, &strMessage));
    EXPECT_EQ(NkToUtf8(strMessage), "Please enter an integer between 0 and 255.");
    strMessage.clear();
    EXPECT_FALSE(m_dlg.SetAddressField(kIpAddress, 2, -1, &strMessage));
    EXPECT_EQ(NkToUtf8(strMessage), "Please enter an integer between 0 and 255.");
    EXPECT_FALSE(m_dlg.SetAddressField(kIpAddress, 4, 1, nullptr));  // there are four fields
    BYTE octets[4] = {};
    EXPECT_EQ(m_dlg.GetAddress(kIpAddress, octets), 2);  // fields 1 and 2 stayed blank
    EXPECT_EQ(std::vector<BYTE>(octets, octets + 4), (std::vector<BYTE>{10, 0, 0, 255}));
    EXPECT_TRUE(m_dlg.ClearAddress(kIpAddress));
    EXPECT_EQ(m_dlg.GetAddress(kIpAddress, octets), 0);
}

TEST(ConsoleViewTest, PortControlsLiveInTheTemplateDialog) {
    CConsoleInstallerView view({}, nullptr, false);
    // The radio group and the port number go through the view's data exchange.
    auto radioAndNumber = [&view](bool bSave, int& nType, int& nNumber) {
        return view.ExchangeData(bSave, [&](CDataExchange& dx) {
            ExchangeRadio(dx, kCom1, nType);
            ExchangeInt(dx, kPortNumber, nNumber);
        });
    };
    int nType = 0, nNumber = 0;
    EXPECT_EQ(NkToUtf8(radioAndNumber(true, nType, nNumber)), "Please enter an integer.");  // empty edit
    EXPECT_EQ(nType, -1);  // none checked in the template
    nType = 19;
    nNumber = 9100;
    EXPECT_TRUE(radioAndNumber(false, nType, nNumber).empty());
    nType = nNumber = 0;
    EXPECT_TRUE(radioAndNumber(true, nType, nNumber).empty());
    EXPECT_EQ(nType, 19);
    EXPECT_EQ(nNumber, 9100);
    nType = 25;  // beyond the group: none checked
    EXPECT_TRUE(radioAndNumber(false, nType, nNumber).empty());
    EXPECT_TRUE(radioAndNumber(true, nType, nNumber).empty());
    EXPECT_EQ(nType, -1);
    const BYTE octets[4] = {10, 0, 0, 1};
    view.SetIpAddress(octets);
    BYTE back[4] = {};
    view.GetIpAddress(back);
    EXPECT_EQ(std::vector<BYTE>(back, back + 4), (std::vector<BYTE>{10, 0, 0, 1}));
    view.EnableNetworkFields(false);
    EXPECT_FALSE(view.AreNetworkFieldsEnabled());
    view.EnableNetworkFields(true);
    EXPECT_TRUE(view.AreNetworkFieldsEnabled());
}

TEST(ConsoleViewTest, MainControlsLiveInTheTemplateDialog) {
    // Dialog 102 of NRPK70_Installer.rc: two frames, driver name 1003, driver version 1002, the
    // "Progress : " label, step text 1001 and progress bar 1000.
    constexpr int kProgress = 1000, kMessage = 1001, kDriverVersion = 1002, kDriverName = 1003;
    CConsoleInstallerView view({}, nullptr, false);
    const CDialog start = view.MainDialog();
    EXPECT_EQ(NkToUtf8(start.Caption()), "Installation Progress");
    ASSERT_EQ(start.Controls().size(), 7u);
    struct Case {
        int nId;
        const char* pszClass;
        const char* pszText;
    };
    const Case cases[] = {
        {kDriverName, "Static", "Windows Driver"},
        {kDriverVersion, "Static", "Driver Version"},
        {kMessage, "Static", "Messages"},
        {kProgress, "msctls_progress32", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.nId);
        const DialogControl* p = start.FindControl(c.nId);
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(NkToUtf8(p->tmpl.strClass), c.pszClass);
        EXPECT_EQ(NkToUtf8(p->strText), c.pszText);
    }

    view.SetDriverTexts(WSZ("VORTELA NRP-K70"), WSZ("1.0.8.0"));
    view.SetStepText(WSZ("Installing printer..."));
    // The bar the dialog sends to: range 0..100, step 8; two steps give 16, a position beyond
    // the range is clamped to 100 by the progress control.
    HWND hBar = view.ProgressBar();
    SendMessageW(hBar, PBM_SETRANGE, 0, MAKELPARAM(0, 100));
    SendMessageW(hBar, PBM_SETSTEP, 8, 0);
    SendMessageW(hBar, PBM_STEPIT, 0, 0);
    SendMessageW(hBar, PBM_STEPIT, 0, 0);
    EXPECT_EQ(view.MainDialog().GetPosition(kProgress), 16);
    EXPECT_EQ(static_cast<int>(SendMessageW(hBar, PBM_GETPOS, 0, 0)), 16);
    SendMessageW(hBar, PBM_SETPOS, 150, 0);
    const CDialog after = view.MainDialog();
    EXPECT_EQ(after.GetPosition(kProgress), 100);
    EXPECT_EQ(view.ProgressPosition(), 100);
    EXPECT_EQ(NkToUtf8(after.GetText(kDriverName)), "VORTELA NRP-K70");
    EXPECT_EQ(NkToUtf8(after.GetText(kDriverVersion)), "1.0.8.0");
    EXPECT_EQ(NkToUtf8(after.GetText(kMessage)), "Installing printer...");
    EXPECT_EQ(NkToUtf8(view.StepText()), "Installing printer...");
}

}  // namespace
