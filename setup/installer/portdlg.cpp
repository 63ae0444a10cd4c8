// The port choice and the network port (see portdlg.h).
#include "portdlg.h"

#include <cstring>

#include "common/setuplog.h"
#include "configfile.h"
#include "../../resources/installer/resource.h"

namespace {

constexpr int kDefaultPortNumber = 9100;
constexpr int kPortTypeMax = 100;      // the framework's check of the radio group's value
constexpr int kPortNumberMax = 10000;  // the framework's check of the port number
constexpr DWORD kConfigChars = 256;
const WCHAR* const kDefaultCommunity = WSZ("qzrnvk");
constexpr DWORD kPortNameBytes = 520;  // the buffer for a serial device's "PortName"

// Uppercases ASCII letters only; every other character is kept as is. The string is taken by
// value, so the caller's copy is untouched.
NkWString Upper(NkWString s) {
    for (auto& c : s)
        if (c >= WSZ('a') && c <= WSZ('z')) c = static_cast<WCHAR>(c - WSZ('a') + WSZ('A'));
    return s;
}

// True when s begins with the prefix. A shorter s compares unequal, so "CO" does not start with
// "COM"; an empty prefix always matches.
bool StartsWith(const NkWString& s, const WCHAR* pszPrefix) { return s.compare(0, NkWcsLen(pszPrefix), pszPrefix) == 0; }

// "WLAN" and "ETHERNET" (trimmed, any case, at the start) name the network port.
bool IsNetworkPortText(const NkWString& strText) {
    // For example "  wlan 2" trims to "wlan 2", uppercases to "WLAN 2" and matches. "ETH" is too
    // short for "ETHERNET" and does not match.
    const NkWString strType = Upper(TrimBlanks(strText));
    return StartsWith(strType, WSZ("WLAN")) || StartsWith(strType, WSZ("ETHERNET"));
}

NkWString OctetsText(const BYTE octets[4]) {
    WCHAR sz[32];
    NkFormatW(sz, 32, WSZ("%d.%d.%d.%d"), octets[0], octets[1], octets[2], octets[3]);
    return sz;
}

// The compatible drivers the Setup API lists for one device, installed and excluded ones
// allowed. Log only.
void PrintDriverInformation(HDEVINFO hDevices, SP_DEVINFO_DATA& devInfo) {
    // cbSize must be set before the get call, or the Setup API rejects the structure.
    SP_DEVINSTALL_PARAMS_W params = {};
    params.cbSize = sizeof params;
    if (!SetupDiGetDeviceInstallParamsW(hDevices, &devInfo, &params)) {
        WriteSetupLog(WSZ("PrintDriverInformation : SetupDiGetDeviceInstallParams failed (%d)"),
                      static_cast<int>(GetLastError()));
        return;
    }
    // The extra flags are written back before the list is built, because
    // SetupDiBuildDriverInfoList reads the device's install parameters to decide which drivers to
    // include.
    params.FlagsEx |= DI_FLAGSEX_INSTALLEDDRIVER | DI_FLAGSEX_ALLOWEXCLUDEDDRVS;
    if (!SetupDiSetDeviceInstallParamsW(hDevices, &devInfo, &params)) {
        WriteSetupLog(WSZ("PrintDriverInformation : SetupDiSetDeviceInstallParams failed (%d)"),
                      static_cast<int>(GetLastError()));
        return;
    }
    if (!SetupDiBuildDriverInfoList(hDevices, &devInfo, SPDIT_COMPATDRIVER)) {
        WriteSetupLog(WSZ("PrintDriverInformation : SetupDiBuildDriverInfoList failed (%d)"),
                      static_cast<int>(GetLastError()));
        return;
    }
    SP_DRVINFO_DATA_W driverInfo = {};
    driverInfo.cbSize = sizeof driverInfo;
    DWORD i = 0;
    // Enumeration ends when the call fails; i is the driver's index, starting at 0.
    for (; SetupDiEnumDriverInfoW(hDevices, &devInfo, SPDIT_COMPATDRIVER, i, &driverInfo); ++i) {
        WriteSetupLog(WSZ("PrintDriverInformation : provider = %s"), driverInfo.ProviderName);
        WriteSetupLog(WSZ("PrintDriverInformation : manufacturer = %s"), driverInfo.MfgName);
        WriteSetupLog(WSZ("PrintDriverInformation : description = %s"), driverInfo.Description);
        WriteSetupLog(WSZ("PrintDriverInformation : driver type = %d"), static_cast<int>(driverInfo.DriverType));
    }
    // ERROR_NO_MORE_ITEMS is the normal end of the list. Any other last error means the
    // enumeration stopped early, and it is logged.
    if (GetLastError() != ERROR_NO_MORE_ITEMS)
        WriteSetupLog(WSZ("PrintDriverInformation : SetupDiEnumDriverInfo failed (%d)"), static_cast<int>(GetLastError()));
    // Only this path frees the list, because the early returns come before it was built.
    SetupDiDestroyDriverInfoList(hDevices, &devInfo, SPDIT_COMPATDRIVER);
}

// The serial-port report: every present device of the setup class "Ports" with its port name,
// its enumerator and its compatible drivers. Log only: nothing changes, whatever fails.
void PrintDeviceInformation() {
    const GUID portsClass = {0x4D36E978, 0xE325, 0x11CE, {0xBF, 0xC1, 0x08, 0x00, 0x2B, 0xE1, 0x03, 0x18}};
    // DIGCF_PRESENT limits the set to the devices currently attached.
    HDEVINFO hDevices = SetupDiGetClassDevsW(&portsClass, nullptr, nullptr, DIGCF_PRESENT);
    if (hDevices == INVALID_HANDLE_VALUE) {
        WriteSetupLog(WSZ("PrintDeviceInformation : SetupDiGetClassDevs failed (%d)"), static_cast<int>(GetLastError()));
        return;
    }
    SP_DEVINFO_DATA devInfo = {};
    devInfo.cbSize = sizeof devInfo;
    // Each pass reuses devInfo. A failed registry or property read is logged, and the device's
    // driver report still runs.
    for (DWORD i = 0; SetupDiEnumDeviceInfo(hDevices, i, &devInfo); ++i) {
        HKEY hKey = SetupDiOpenDevRegKey(hDevices, &devInfo, DICS_FLAG_GLOBAL, 0, DIREG_DEV, KEY_READ);
        if (hKey == INVALID_HANDLE_VALUE) {
            WriteSetupLog(WSZ("PrintDeviceInformation : SetupDiOpenDevRegKey failed (%d)"),
                          static_cast<int>(GetLastError()));
        } else {
            // 520 bytes, one kept for the terminator however the value was stored.
            WCHAR szPortName[kPortNameBytes / sizeof(WCHAR)] = {};
            DWORD dwType = 0;
            DWORD cbData = kPortNameBytes - sizeof(WCHAR);
            const LSTATUS ls = RegQueryValueExW(hKey, WSZ("PortName"), nullptr, &dwType,
                                                reinterpret_cast<LPBYTE>(szPortName), &cbData);
            if (ls == ERROR_SUCCESS)
                WriteSetupLog(WSZ("PrintDeviceInformation : PortName = %s"), szPortName);
            else
                WriteSetupLog(WSZ("PrintDeviceInformation : RegQueryValueEx failed (%d)"), static_cast<int>(ls));
            RegCloseKey(hKey);
        }
        WCHAR szEnumerator[260] = {};
        // The size passed leaves the last WCHAR of the zeroed buffer untouched, so the logged text
        // stays terminated.
        if (SetupDiGetDeviceRegistryPropertyW(hDevices, &devInfo, SPDRP_ENUMERATOR_NAME, nullptr,
                                              reinterpret_cast<PBYTE>(szEnumerator),
                                              sizeof szEnumerator - sizeof(WCHAR), nullptr))
            WriteSetupLog(WSZ("PrintDeviceInformation : enumerator = %s"), szEnumerator);
        else
            WriteSetupLog(WSZ("PrintDeviceInformation : SetupDiGetDeviceRegistryProperty failed (%d)"),
                          static_cast<int>(GetLastError()));
        PrintDriverInformation(hDevices, devInfo);
    }
    // As in PrintDriverInformation, only an error other than the end of the list is logged.
    if (GetLastError() != ERROR_NO_MORE_ITEMS)
        WriteSetupLog(WSZ("PrintDeviceInformation : SetupDiEnumDeviceInfo failed (%d)"), static_cast<int>(GetLastError()));
    SetupDiDestroyDeviceInfoList(hDevices);
}

}  // namespace

// Reads optional spaces or tabs, one optional sign, then digits, and stops at the first other
// character; no digits gives 0. For example, " -12ab" gives -12 and "abc" gives 0.
int ParseDecimal(const NkWString& strText) {
    size_t i = 0;
    while (i < strText.size() && (strText[i] == WSZ(' ') || strText[i] == WSZ('\t'))) ++i;
    bool bNegative = false;
    if (i < strText.size() && (strText[i] == WSZ('-') || strText[i] == WSZ('+'))) bNegative = strText[i++] == WSZ('-');
    // Clamping at each digit keeps n well inside long long. "99999999999" yields 2147483647, and
    // with a minus sign -2147483647.
    long long n = 0;
    for (; i < strText.size() && strText[i] >= WSZ('0') && strText[i] <= WSZ('9'); ++i) {
        n = n * 10 + (strText[i] - WSZ('0'));
        if (n > 0x7FFFFFFF) n = 0x7FFFFFFF;  // no overflow, whatever the text
    }
    return static_cast<int>(bNegative ? -n : n);
}

NkWString TrimBlanks(const NkWString& strText) {
    // Only spaces and tabs count as blanks. All-blank or empty text gives an empty string, and "
    // a b \t" gives "a b".
    const size_t a = strText.find_first_not_of(WSZ(" \t"));
    if (a == NkWString::npos) return NkWString();
    return strText.substr(a, strText.find_last_not_of(WSZ(" \t")) - a + 1);
}

void CPort_Dlg::OnInitDialog() {
    // The defaults are type 0 (COM1) and port 9100, kept unless the arguments or the configuration
    // file say otherwise.
    m_nPort_Type = 0;
    m_nPortNumber = kDefaultPortNumber;
    WriteSetupLog(WSZ("CPort_Dlg::OnInitDialog : START"));
    WriteSetupLog(WSZ("CPort_Dlg::OnInitDialog : __argc = %d"), static_cast<int>(m_args.size()));
    for (size_t i = 0; i < m_args.size(); ++i)
        WriteSetupLog(WSZ("CPort_Dlg::OnInitDialog : __targv[%d] = %s"), static_cast<int>(i), m_args[i].c_str());
    // Arguments 2, 3 and 4 are the port type, the IP address and the port number. A missing one
    // falls back to the configuration file.
    NkWString strPortType = m_args.size() > 2 ? m_args[2] : NkWString();
    NkWString strIp = TrimBlanks(m_args.size() > 3 ? m_args[3] : NkWString());
    const NkWString strNumber = TrimBlanks(m_args.size() > 4 ? m_args[4] : NkWString());
    WCHAR szConfig[kConfigChars];

    // Argument 4 wins over PORT_NUMBER. Non-numeric text parses to 0, which the check below turns
    // into 9100, as it does any negative number.
    if (!strNumber.empty())
        m_nPortNumber = ParseDecimal(strNumber);
    else if (GetDriverInfoFromFile(WSZ("PORT_NUMBER"), szConfig, kConfigChars))
        m_nPortNumber = ParseDecimal(szConfig);
    if (m_nPortNumber < 1) m_nPortNumber = kDefaultPortNumber;

    // Argument 3 wins over IP_ADDRESS only when it is non-blank, since strIp was trimmed.
    if (strIp.empty() && GetDriverInfoFromFile(WSZ("IP_ADDRESS"), szConfig, kConfigChars)) strIp = szConfig;
    BYTE octets[4] = {0, 0, 0, 0};
    if (!strIp.empty()) {
        // Pieces between dots, while the previous piece was not empty and fewer than four
        // octets are filled; a value outside 0..255 gives 0.
        size_t nStart = 0;
        for (int nOctet = 0; nOctet < 4; ++nOctet) {
            const size_t nDot = strIp.find(WSZ('.'), nStart);
            const NkWString strPiece = strIp.substr(nStart, nDot == NkWString::npos ? NkWString::npos : nDot - nStart);
            const int nValue = ParseDecimal(strPiece);
            octets[nOctet] = static_cast<BYTE>(nValue < 0 || nValue > 255 ? 0 : nValue);
            if (strPiece.empty() || nDot == NkWString::npos) break;
            nStart = nDot + 1;
        }
    }
    // The member text is rebuilt from the octets, so it always has four dotted numbers, whatever
    // the input was.
    m_strIpAddress = OctetsText(octets);
    m_view.SetIpAddress(octets);

    // Unlike the address and the number, the type text is not trimmed here. A blank argument 2
    // therefore still counts as given, PORT is not read, and the type falls to USB below.
    if (strPortType.empty() && GetDriverInfoFromFile(WSZ("PORT"), szConfig, kConfigChars)) strPortType = szConfig;
    if (!strPortType.empty()) {
        const NkWString strType = Upper(TrimBlanks(strPortType));
        if (StartsWith(strType, WSZ("COM"))) {
            const NkWString strRest = strType.substr(3);
            const int n = ParseDecimal(strRest);
            // COM1 to COM18 map to types 0 to 17. "com5" gives type 4, while "COM0", "COM19" or
            // "COMX" give type 0.
            m_nPort_Type = n >= 1 && n <= 18 ? n - 1 : 0;
            WriteSetupLog(WSZ("CPort_Dlg::OnInitDialog : strPortNumber = %s"), strRest.c_str());
            WriteSetupLog(WSZ("CPort_Dlg::OnInitDialog : nPortNumber = %d"), n);
        } else if (StartsWith(strType, WSZ("USB"))) {
            m_nPort_Type = PORT_TYPE_USB;
        } else if (IsNetworkPortText(strType)) {
            m_nPort_Type = PORT_TYPE_NETWORK;
        } else {
            m_nPort_Type = PORT_TYPE_USB;
        }
    }
    // The network fields are enabled or disabled before the values are pushed to the controls.
    EnableForType();
    UpdateData(false);
    WriteSetupLog(WSZ("CPort_Dlg::OnInitDialog : END"));
}

void CPort_Dlg::OnBnClickedRadio() {
    // A failed read has already shown its message, and the members and enabled fields stay as they
    // were.
    if (!UpdateData(true)) return;
    WriteSetupLog(WSZ("CPort_Dlg::OnBnClickedRadio : m_nPort_Type = %d"), m_nPort_Type);
    // The address control is read separately, because UpdateData exchanges only the type and the
    // number.
    ReadIpAddress();
    WriteSetupLog(WSZ("CPort_Dlg::OnBnClickedRadio : IP ADDRESS = %s"), m_strIpAddress.c_str());
    WriteSetupLog(WSZ("CPort_Dlg::OnBnClickedRadio : PORT NUMBER = %d"), m_nPortNumber);
    // A type above PORT_TYPE_NETWORK leaves the fields' enabled state unchanged.
    if (m_nPort_Type >= 0 && m_nPort_Type <= PORT_TYPE_NETWORK) EnableForType();
    UpdateData(false);
    // The serial-device report is logged only for a COM type, after the controls were refreshed.
    if (m_nPort_Type >= 0 && m_nPort_Type <= PORT_TYPE_COM18) PrintDeviceInformation();
}

bool CPort_Dlg::OnBnClickedNext() {
    // Returns false, keeping the page, when a control holds a value out of range.
    if (!UpdateData(true)) return false;
    ReadIpAddress();
    WriteSetupLog(WSZ("CPort_Dlg::OnBnClickedNext :IP ADDRESS : %s"), m_strIpAddress.c_str());
    WriteSetupLog(WSZ("CPort_Dlg::OnBnClickedNext :PORT NUMBER : %d"), m_nPortNumber);
    UpdateData(false);
    // The framework's OK handling checks the values once more.
    return UpdateData(true);
}

// true reads the controls into the members with the range checks; false writes the members to the
// controls.
bool CPort_Dlg::UpdateData(bool bSaveAndValidate) {
    // The members change only when every check passed.
    int nType = m_nPort_Type;
    int nNumber = m_nPortNumber;
    // ExchangeData returns an empty string when every exchange and check passed, and a failure
    // message otherwise.
    const NkWString strFailMessage = m_view.ExchangeData(bSaveAndValidate, [&](CDataExchange& dx) {
        ExchangeRadio(dx, IDC_RADIO_COM1, nType);
        // The type is checked against 0..kPortTypeMax, not against the number of radio buttons.
        CheckIntRange(dx, nType, 0, kPortTypeMax);
        ExchangeInt(dx, IDC_PORT_NUMBER, nNumber);
        CheckIntRange(dx, nNumber, 0, kPortNumberMax);
    });
    if (!strFailMessage.empty()) {
        m_view.ShowCheckMessage(strFailMessage);
        return false;
    }
    m_nPort_Type = nType;
    m_nPortNumber = nNumber;
    return true;
}

NkWString CheckIpAddress(const NkWString& strText, int fields[4]) {
    const NkWString strIp = TrimBlanks(strText);
    size_t nStart = 0;
    for (int nField = 0; nField < 4; ++nField) {
        const size_t nDot = strIp.find(WSZ('.'), nStart);
        const NkWString strPiece = strIp.substr(nStart, nDot == NkWString::npos ? NkWString::npos : nDot - nStart);
        // The control takes one to three digits a field, four fields.
        const bool bLast = nField == 3;
        if (strPiece.empty() || strPiece.size() > 3 || strPiece.find_first_not_of(WSZ("0123456789")) != NkWString::npos ||
            bLast != (nDot == NkWString::npos))
            return IntRangeMessage(0, kIpAddressFieldMax);
        fields[nField] = ParseDecimal(strPiece);
        // Three digits can still exceed the field maximum, as "256" does, so the value is refused
        // after parsing.
        if (fields[nField] > kIpAddressFieldMax) return IntRangeMessage(0, kIpAddressFieldMax);
        nStart = nDot + 1;
    }
    return NkWString();
}

// Puts the command-line address and number through the dialog's own controls and checks before the
// dialog is used. Returns an empty string when both pass, or the failure message. Nothing is
// checked when neither is given.
NkWString CPort_Dlg::CommandLineRefusal() {
    // The address OnInitDialog takes: argument 3 as given (empty too), or for a network port
    // without one the configuration file's.
    NkWString strIp = m_args.size() > 3 ? m_args[3] : NkWString();
    // An empty argument 3 still counts as given, and CheckIpAddress then refuses it.
    bool bAddressGiven = m_args.size() > 3;
    WCHAR szConfig[kConfigChars];
    // The configuration file's address is used only for a network port text, and only when it is
    // non-empty.
    if (!bAddressGiven && m_args.size() > 2 && IsNetworkPortText(m_args[2]) &&
        GetDriverInfoFromFile(WSZ("IP_ADDRESS"), szConfig, kConfigChars) && *szConfig) {
        strIp = szConfig;
        bAddressGiven = true;
    }
    const NkWString strNumber = TrimBlanks(m_args.size() > 4 ? m_args[4] : NkWString());
    // true makes the exchange read back from the controls after they were filled, so the controls'
    // own validation applies.
    return m_view.ExchangeData(true, [&](CDataExchange& dx) {
        IDialogControls& dlg = dx.Dialog();
        // Clearing first keeps an earlier address out of the check when none is given.
        dlg.ClearAddress(IDC_IPADDRESS);
        int fields[4] = {0, 0, 0, 0};
        if (bAddressGiven) {
            const NkWString strMessage = CheckIpAddress(strIp, fields);
            if (!strMessage.empty()) {
                dx.Fail(strMessage);
                return;
            }
            for (int nField = 0; nField < 4; ++nField) {
                NkWString strFieldMessage;
                // The control may refuse a field value, and its message becomes the failure.
                if (!dlg.SetAddressField(IDC_IPADDRESS, nField, fields[nField], &strFieldMessage)) {
                    dx.Fail(strFieldMessage);
                    return;
                }
            }
        }
        if (strNumber.empty()) return;
        // The text goes into the control as given, so the same parsing and range check as in
        // UpdateData apply to it.
        dlg.SetText(IDC_PORT_NUMBER, strNumber);
        int nNumber = 0;
        ExchangeInt(dx, IDC_PORT_NUMBER, nNumber);
        CheckIntRange(dx, nNumber, 0, kPortNumberMax);
    });
}

void CPort_Dlg::ReadIpAddress() {
    BYTE octets[4] = {0, 0, 0, 0};
    m_view.GetIpAddress(octets);
    m_strIpAddress = OctetsText(octets);
}

// Only the network type enables the address and port number fields; every other type disables
// them.
void CPort_Dlg::EnableForType() { m_view.EnableNetworkFields(m_nPort_Type == PORT_TYPE_NETWORK); }

// Creates a raw TCP port named "IP_" plus the address, the name PortNameOf gives type 19, through
// the Standard TCP/IP Port monitor's XcvData "AddPort". Returns false when the monitor cannot be
// opened or the call fails, and both cases are logged as failures.
bool AddEthernetPort(const NkWString& strIpAddress, int nPortNumber, InstallContext& ctx) {
    WriteSetupLog(WSZ("AddEthernetPort BEGIN"));
    // The context gets the address and number first, so it keeps them even when the port cannot be
    // created.
    ctx.strIpAddress = strIpAddress;
    ctx.nPortNumber = nPortNumber;
    WriteSetupLog(WSZ("IP ADDRESS : %s"), strIpAddress.c_str());
    WriteSetupLog(WSZ("PORT NUMBER : %d"), nPortNumber);
    PORT_DATA_1 data;
    // Zeroing leaves every field not set below at 0.
    std::memset(&data, 0, sizeof data);
    NkWcsCopy(data.sztPortName, MAX_PORTNAME_LEN, (WSZ("IP_") + strIpAddress).c_str());
    NkWcsCopy(data.sztHostAddress, MAX_NETWORKNAME_LEN, strIpAddress.c_str());
    // The community name is a setting of the configuration file, not a constant of the program;
    // it stays out of the log.
    WCHAR szCommunity[MAX_SNMP_COMMUNITY_STR_LEN];
    // A missing SNMP_COMMUNITY entry falls back to kDefaultCommunity.
    if (!GetDriverInfoFromFile(WSZ("SNMP_COMMUNITY"), szCommunity, MAX_SNMP_COMMUNITY_STR_LEN))
        NkWcsCopy(szCommunity, MAX_SNMP_COMMUNITY_STR_LEN, kDefaultCommunity);
    NkWcsCopy(data.sztSNMPCommunity, MAX_SNMP_COMMUNITY_STR_LEN, szCommunity);
    data.dwVersion = 1;
    data.dwProtocol = PROTOCOL_RAWTCP_TYPE;
    data.cbSize = sizeof data;
    data.dwReserved = 0;
    data.dwPortNumber = static_cast<DWORD>(nPortNumber);
    data.dwSNMPEnabled = 0;
    data.dwSNMPDevIndex = 1;
    WriteSetupLog(WSZ("pData.sztPortName : %s"), data.sztPortName);
    WriteSetupLog(WSZ("pData.sztHostAddress : %s"), data.sztHostAddress);

    // OpenPrinterW takes a non-const string, hence the array. The leading comma and the XcvMonitor
    // name open the monitor's transceiver interface on the local server.
    WCHAR szMonitor[] = WSZ(",XcvMonitor Standard TCP/IP Port");
    // Adding a port needs administer access to the server.
    PRINTER_DEFAULTSW defaults = {nullptr, nullptr, SERVER_ACCESS_ADMINISTER};
    HANDLE hXcv = nullptr;
    if (!OpenPrinterW(szMonitor, &hXcv, &defaults)) {
        WriteSetupFailure(WSZ("OpenPrinter failed. (%d)"), static_cast<int>(GetLastError()));
        return false;
    }
    BYTE output[sizeof(PORT_DATA_1)] = {};
    DWORD cbNeeded = 0, dwStatus = 0;
    const BOOL bResult = XcvDataW(hXcv, WSZ("AddPort"), reinterpret_cast<PBYTE>(&data), sizeof data, output,
                                  sizeof output, &cbNeeded, &dwStatus);
    if (bResult)
        WriteSetupLog(WSZ("XcvData succeeded."));
    else
        WriteSetupFailure(WSZ("XcvData failed. (%d)"), static_cast<int>(GetLastError()));
    // The handle is closed whichever way XcvData ended.
    ClosePrinter(hXcv);
    WriteSetupLog(WSZ("AddEthernetPort END"));
    return bResult != FALSE;
}
