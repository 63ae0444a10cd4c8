// The port choice: port, IP and port number texts from the arguments and the configuration
// file, the radio and Next handlers with their checks, and the network port's creation.
#include <cstring>

#include "common/cleanup.h"
#include "common/setuplog.h"
#include "installer_fixture.h"
#include "installsteps.h"
#include "portdlg.h"
#include "../../../resources/installer/resource.h"

namespace {

// The port dialog's radio group and port number in dialog 130 built from its template, the rest
// as plain state.
class FakePortView : public IPortDialogView {
public:
    FakePortView() {
        DialogTemplate tmpl;
        EXPECT_TRUE(LoadDialogTemplate("NRPK70_Installer", IDD_PORT_DIALOG, tmpl));
        dlg = CDialog(tmpl);
    }
    CDialog dlg;
    BYTE octets[4] = {9, 9, 9, 9};
    bool bNetworkFields = true;
    std::vector<NkWString> messages;
    int Radio() const { return dlg.GetRadioIndex(IDC_RADIO_COM1); }
    void SetRadio(int n) { dlg.SetRadioIndex(IDC_RADIO_COM1, n); }
    void SetPortNumber(const NkWString& s) { dlg.SetText(IDC_PORT_NUMBER, s); }
    NkWString ExchangeData(bool bSave, const std::function<void(CDataExchange&)>& exchange) override {
        CDataExchange dx(dlg, bSave);
        exchange(dx);
        return dx.FailMessage();
    }
    void SetIpAddress(const BYTE o[4]) override { std::memcpy(octets, o, 4); }
    void GetIpAddress(BYTE o[4]) override { std::memcpy(o, octets, 4); }
    void EnableNetworkFields(bool b) override { bNetworkFields = b; }
    void ShowCheckMessage(const NkWString& s) override { messages.push_back(s); }
};

class PortDlgTest : public InstallerTest {
protected:
    void SetUp() override {
        InstallerTest::SetUp();
        SelectInstallerProgram();
        InitSetupLog(WSZ("NRP-K70_Installer.txt"), CreateDirectoryWithSA);
        WriteConfig("[NRPK70]\r\n");  // no keys: the built-in defaults
    }
};

struct PortCase {
    const char* name;
    std::vector<std::u16string> args;  // arguments 2 to 4
    int nType;
    const char* pszIp;
    int nPortNumber;
};

TEST_F(PortDlgTest, StartUpFromTheArguments) {
    // Each expected value follows the rules of the dialog's start-up: the type text trimmed and
    // in upper case, COM1..COM18 or COM1 for another number, USB for an unknown text; the IP
    // split at dots with bad octets 0; the port number 9100 when missing or below 1.
    const PortCase cases[] = {
        {"com3 in lower case", {u"com3"}, 2, "0.0.0.0", 9100},
        {"COM18", {u"COM18"}, 17, "0.0.0.0", 9100},
        {"COM25 is COM1", {u"COM25"}, 0, "0.0.0.0", 9100},
        {"COMX is COM1", {u"COMX"}, 0, "0.0.0.0", 9100},
        {"blanks only is USB", {u"   "}, 18, "0.0.0.0", 9100},
        {"usb", {u" usb "}, 18, "0.0.0.0", 9100},
        {"wlan alone", {u"wlan"}, 19, "0.0.0.0", 9100},
        {"ethernet with address and port", {u"ethernet", u"10.0.0.7", u"9101"}, 19, "10.0.0.7", 9101},
        {"unknown text is USB", {u"PARALLEL"}, 18, "0.0.0.0", 9100},
        {"three octets", {u"WLAN", u"192.168.1"}, 19, "192.168.1.0", 9100},
        {"octet above 255", {u"WLAN", u"300.1.1.1"}, 19, "0.1.1.1", 9100},
        {"five pieces", {u"WLAN", u"10.0.0.1.5"}, 19, "10.0.0.1", 9100},
        {"empty piece ends the split", {u"WLAN", u"10..5.5"}, 19, "10.0.0.0", 9100},
        {"port number with trailing text", {u"WLAN", u"1.2.3.4", u" 9102x7 "}, 19, "1.2.3.4", 9102},
        {"port number 0 is 9100", {u"WLAN", u"1.2.3.4", u"0"}, 19, "1.2.3.4", 9100},
        {"port number above the check passes here", {u"WLAN", u"1.2.3.4", u"20000"}, 19, "1.2.3.4", 20000},
    };
    for (const PortCase& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<NkWString> argv{u"NRPK70_Installer.exe", u"/si"};
        argv.insert(argv.end(), c.args.begin(), c.args.end());
        FakePortView view;
        CPort_Dlg dlg(view, argv);
        dlg.OnInitDialog();
        EXPECT_EQ(dlg.m_nPort_Type, c.nType);
        EXPECT_EQ(NkToUtf8(dlg.m_strIpAddress), c.pszIp);
        EXPECT_EQ(dlg.m_nPortNumber, c.nPortNumber);
        EXPECT_EQ(view.Radio(), c.nType);
        EXPECT_EQ(view.bNetworkFields, c.nType == 19);
    }
}

TEST_F(PortDlgTest, ConfigurationFileFillsWhatTheArgumentsLeaveOpen) {
    WriteConfig("[NRPK70]\r\nPORT=WLAN\r\nIP_ADDRESS=172.16.0.9\r\nPORT_NUMBER=9105\r\n");
    FakePortView view;
    CPort_Dlg dlg(view, {u"NRPK70_Installer.exe"});
    dlg.OnInitDialog();
    EXPECT_EQ(dlg.m_nPort_Type, 19);
    EXPECT_EQ(NkToUtf8(dlg.m_strIpAddress), "172.16.0.9");
    EXPECT_EQ(dlg.m_nPortNumber, 9105);
    EXPECT_EQ(view.octets[0], 172);
    EXPECT_EQ(view.octets[3], 9);
    EXPECT_TRUE(LogHas("CPort_Dlg::OnInitDialog : __argc = 1"));
    // An argument wins over the file.
    FakePortView view2;
    CPort_Dlg dlg2(view2, {u"NRPK70_Installer.exe", u"/di", u"COM2"});
    dlg2.OnInitDialog();
    EXPECT_EQ(dlg2.m_nPort_Type, 1);
    EXPECT_EQ(dlg2.m_nPortNumber, 9105);
}

TEST_F(PortDlgTest, RadioAndNextWithTheirChecks) {
    FakePortView view;
    CPort_Dlg dlg(view, {u"NRPK70_Installer.exe", u"x", u"WLAN"});
    dlg.OnInitDialog();
    EXPECT_TRUE(view.bNetworkFields);
    view.SetRadio(4);  // COM5 chosen: the network fields are disabled
    dlg.OnBnClickedRadio();
    EXPECT_EQ(dlg.m_nPort_Type, 4);
    EXPECT_FALSE(view.bNetworkFields);
    EXPECT_TRUE(LogHas("CPort_Dlg::OnBnClickedRadio : m_nPort_Type = 4"));
    view.SetRadio(19);
    dlg.OnBnClickedRadio();
    EXPECT_TRUE(view.bNetworkFields);
    const BYTE octets[4] = {10, 1, 2, 3};
    view.SetIpAddress(octets);
    view.SetPortNumber(u"10001");  // above the check
    EXPECT_FALSE(dlg.OnBnClickedNext());
    ASSERT_EQ(view.messages.size(), 1u);
    EXPECT_EQ(NkToUtf8(view.messages[0]), "Please enter an integer between 0 and 10000.");
    view.SetPortNumber(u"abc");
    EXPECT_FALSE(dlg.OnBnClickedNext());
    EXPECT_EQ(NkToUtf8(view.messages[1]), "Please enter an integer.");
    view.SetPortNumber(u"10000");
    EXPECT_TRUE(dlg.OnBnClickedNext());
    EXPECT_EQ(dlg.m_nPortNumber, 10000);
    EXPECT_EQ(NkToUtf8(dlg.m_strIpAddress), "10.1.2.3");
    EXPECT_TRUE(LogHas("CPort_Dlg::OnBnClickedNext :IP ADDRESS : 10.1.2.3"));
}

TEST_F(PortDlgTest, SerialChoiceReportsThePortsDevices) {
    // COM1 of the machine: its port name and one compatible driver, installed for it.
    nk::sim::DeviceNode* pCom1 = nullptr;
    for (auto& node : machine->devices.nodes)
        if (node.instanceId == u"ACPI\\PNP0501\\1") pCom1 = &node;
    ASSERT_NE(pCom1, nullptr);
    pCom1->portName = u"COM9";
    pCom1->compatibleDrivers = {{u"Serial Port Driver", u"Port Maker", u"Port Provider", true, false}};
    FakePortView view;
    CPort_Dlg dlg(view, {u"NRPK70_Installer.exe", u"x", u"USB"});
    dlg.OnInitDialog();
    view.SetRadio(2);  // COM3
    dlg.OnBnClickedRadio();
    EXPECT_TRUE(LogHas("PrintDeviceInformation : PortName = COM9"));
    EXPECT_TRUE(LogHas("PrintDeviceInformation : PortName = COM2"));  // the machine's second port
    EXPECT_TRUE(LogHas("PrintDeviceInformation : enumerator = ACPI"));
    EXPECT_TRUE(LogHas("PrintDriverInformation : provider = Port Provider"));
    EXPECT_TRUE(LogHas("PrintDriverInformation : manufacturer = Port Maker"));
    EXPECT_TRUE(LogHas("PrintDriverInformation : description = Serial Port Driver"));
    EXPECT_TRUE(LogHas("PrintDriverInformation : driver type = 2"));  // SPDIT_COMPATDRIVER
    for (const auto& m : LogMessages())  // no failure line of the report
        EXPECT_FALSE(m.starts_with("Print") && m.find("failed") != std::string::npos) << m;

    // Failures are logged and change nothing: the choice stays, the next device is still read.
    machine->failures.FailCall("SetupDiOpenDevRegKey", ERROR_ACCESS_DENIED);
    machine->failures.FailCall("SetupDiBuildDriverInfoList", ERROR_NOT_ENOUGH_MEMORY);
    dlg.OnBnClickedRadio();
    EXPECT_EQ(dlg.m_nPort_Type, 2);
    EXPECT_TRUE(LogHas("PrintDeviceInformation : SetupDiOpenDevRegKey failed (5)"));
    EXPECT_TRUE(LogHas("PrintDriverInformation : SetupDiBuildDriverInfoList failed (8)"));
    machine->failures.FailCall("SetupDiGetClassDevsW", ERROR_INVALID_PARAMETER);
    dlg.OnBnClickedRadio();
    EXPECT_TRUE(LogHas("PrintDeviceInformation : SetupDiGetClassDevs failed (87)"));
    EXPECT_EQ(dlg.m_nPort_Type, 2);
}

TEST_F(PortDlgTest, NetworkPortWithItsData) {
    InstallContext ctx;
    EXPECT_TRUE(AddEthernetPort(u"192.168.0.50", 9100, ctx));
    EXPECT_EQ(NkToUtf8(ctx.strIpAddress), "192.168.0.50");
    EXPECT_EQ(ctx.nPortNumber, 9100);
    const nk::sim::PortEntry* pPort = machine->printSystem.FindPort(u"IP_192.168.0.50");
    ASSERT_NE(pPort, nullptr);
    EXPECT_EQ(pPort->hostAddress, u"192.168.0.50");
    EXPECT_EQ(pPort->dwPortNumber, 9100u);
    EXPECT_EQ(pPort->dwProtocol, 1u);
    EXPECT_TRUE(LogHas("pData.sztPortName : IP_192.168.0.50"));
    EXPECT_TRUE(LogHas("XcvData succeeded."));
    // The community name never reaches the log.
    EXPECT_FALSE(LogContains("qzrnvk"));
    EXPECT_EQ(NkToUtf8(PortNameOf(PORT_TYPE_NETWORK, ctx)), "IP_192.168.0.50");
    machine->SetSpoolerService(false);
    EXPECT_FALSE(AddEthernetPort(u"10.0.0.1", 9100, ctx));
    EXPECT_TRUE(LogHas("OpenPrinter failed. (1722)"));
}

}  // namespace
