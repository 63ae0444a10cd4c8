// Conformance of the installation calls: ports, print processors, plain printer data, the
// TCP/IP port monitor's "AddPort", and copying an INF into the store.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>

#include "nk/sim.h"

namespace {

// Put into the last error before calls, so the checks see which error each call wrote.
constexpr DWORD kMarker = 0xDEADBEEF;

class InstallCallsTest : public ::testing::Test {
protected:
    nk::sim::ScopedMachine machine;
    // Returns all port names through two calls: the first, with no buffer, only fills cbNeeded, so
    // its result is not checked; the second fills a buffer of that size.
    std::vector<std::u16string> PortNames() {
        DWORD cbNeeded = 0, cReturned = 0;
        EnumPortsW(nullptr, 2, nullptr, 0, &cbNeeded, &cReturned);
        std::vector<BYTE> buffer(cbNeeded);
        EXPECT_TRUE(EnumPortsW(nullptr, 2, buffer.data(), cbNeeded, &cbNeeded, &cReturned));
        std::vector<std::u16string> names;
        auto* pPorts = reinterpret_cast<PORT_INFO_2W*>(buffer.data());
        // Copies each name out, since the records point into the buffer, which is gone on return.
        for (DWORD i = 0; i < cReturned; ++i) names.push_back(pPorts[i].pPortName);
        return names;
    }
    // Builds the input of the TCP/IP monitor's AddPort for a raw TCP port; the port name is "IP_"
    // followed by the address, the name the test then looks up.
    PORT_DATA_1 PortData(const char16_t* pszAddress, DWORD dwPort) {
        PORT_DATA_1 data{};
        // Each copy is bounded by the field's length in characters.
        NkWcsCopy(data.sztPortName, MAX_PORTNAME_LEN, (std::u16string(u"IP_") + pszAddress).c_str());
        NkWcsCopy(data.sztHostAddress, MAX_NETWORKNAME_LEN, pszAddress);
        data.dwVersion = 1;
        data.dwProtocol = PROTOCOL_RAWTCP_TYPE;
        // The full record size; an AddPort given fewer bytes is refused.
        data.cbSize = sizeof data;
        data.dwPortNumber = dwPort;
        data.dwSNMPDevIndex = 1;
        return data;
    }
};

TEST_F(InstallCallsTest, PortsAndPrintProcessors) {
    // The default ports in the order they are listed.
    EXPECT_EQ(PortNames(), (std::vector<std::u16string>{u"COM1:", u"COM2:", u"COM3:", u"COM4:", u"LPT1:", u"FILE:"}));
    DWORD cbNeeded = 0, cReturned = 0;
    SetLastError(kMarker);
    EXPECT_FALSE(EnumPrintProcessorsW(nullptr, nullptr, 1, nullptr, 0, &cbNeeded, &cReturned));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
    // One record (a pointer) and "winprint" with its zero.
    EXPECT_EQ(cbNeeded, sizeof(PRINTPROCESSOR_INFO_1W) + 9 * sizeof(WCHAR));
    // With the spooler stopped, the port list fails too.
    machine->SetSpoolerService(false);
    EXPECT_FALSE(EnumPortsW(nullptr, 2, nullptr, 0, &cbNeeded, &cReturned));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(RPC_S_SERVER_UNAVAILABLE));
}

TEST_F(InstallCallsTest, AddPortThroughTheTransceiver) {
    // A leading comma and "XcvMonitor " before a monitor's name open that monitor's transceiver
    // instead of a printer.
    WCHAR szMonitor[] = u",XcvMonitor Standard TCP/IP Port";
    // Administer access is what lets AddPort create the port; the test later opens without it.
    PRINTER_DEFAULTSW defaults{nullptr, nullptr, SERVER_ACCESS_ADMINISTER};
    HANDLE hXcv = nullptr;
    ASSERT_TRUE(OpenPrinterW(szMonitor, &hXcv, &defaults));
    PORT_DATA_1 data = PortData(u"10.0.0.7", 9101);
    BYTE out[964];
    DWORD cbNeeded = 0, dwStatus = kMarker;
    // TRUE means the call reached the monitor; the monitor's own result comes back in dwStatus.
    ASSERT_TRUE(XcvDataW(hXcv, u"AddPort", reinterpret_cast<BYTE*>(&data), sizeof data, out, sizeof out, &cbNeeded,
                         &dwStatus));
    EXPECT_EQ(dwStatus, static_cast<DWORD>(ERROR_SUCCESS));
    // The new port is found by the name PortData built from the address.
    const nk::sim::PortEntry* pPort = machine->printSystem.FindPort(u"IP_10.0.0.7");
    ASSERT_NE(pPort, nullptr);
    EXPECT_EQ(pPort->hostAddress, u"10.0.0.7");
    EXPECT_EQ(pPort->dwPortNumber, 9101u);
    // The monitor is recorded by its name without the XcvMonitor prefix.
    EXPECT_EQ(pPort->monitor, u"Standard TCP/IP Port");
    // The same port again: the call goes through, the monitor's status says it exists.
    ASSERT_TRUE(XcvDataW(hXcv, u"AddPort", reinterpret_cast<BYTE*>(&data), sizeof data, out, sizeof out, &cbNeeded,
                         &dwStatus));
    EXPECT_EQ(dwStatus, static_cast<DWORD>(ERROR_ALREADY_EXISTS));
    // 100 bytes are fewer than the record, so the monitor reports a bad parameter while the call
    // itself succeeds.
    ASSERT_TRUE(XcvDataW(hXcv, u"AddPort", reinterpret_cast<BYTE*>(&data), 100, out, sizeof out, &cbNeeded, &dwStatus));
    EXPECT_EQ(dwStatus, static_cast<DWORD>(ERROR_INVALID_PARAMETER));
    EXPECT_TRUE(ClosePrinter(hXcv));
    SetLastError(kMarker);
    // A closed handle fails the call itself, not only the status.
    EXPECT_FALSE(XcvDataW(hXcv, u"AddPort", reinterpret_cast<BYTE*>(&data), sizeof data, out, sizeof out, &cbNeeded,
                          &dwStatus));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
    // Without the administer right the monitor refuses.
    defaults.DesiredAccess = 0;
    ASSERT_TRUE(OpenPrinterW(szMonitor, &hXcv, &defaults));
    data = PortData(u"10.0.0.8", 9100);
    ASSERT_TRUE(XcvDataW(hXcv, u"AddPort", reinterpret_cast<BYTE*>(&data), sizeof data, out, sizeof out, &cbNeeded,
                         &dwStatus));
    // The open succeeded; the refusal comes at AddPort, through the status.
    EXPECT_EQ(dwStatus, static_cast<DWORD>(ERROR_ACCESS_DENIED));
    ClosePrinter(hXcv);
    WCHAR szOther[] = u",XcvMonitor Other";
    SetLastError(kMarker);
    // An unknown monitor name is refused as an invalid printer name.
    EXPECT_FALSE(OpenPrinterW(szOther, &hXcv, &defaults));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PRINTER_NAME));
}

TEST_F(InstallCallsTest, PlainPrinterDataIsTheDriverDataKey) {
    // Adds printer P with a DWORD 7, stored as little-endian bytes, under the PrinterDriverData
    // key.
    machine->spooler.AddPrinter(u"P").SetData(u"PrinterDriverData", u"ExtraVersion", REG_DWORD, {7, 0, 0, 0});
    HANDLE h = nullptr;
    WCHAR szName[] = u"P";
    ASSERT_TRUE(OpenPrinterW(szName, &h, nullptr));
    DWORD dwValue = 0, dwType = 0, cbNeeded = 0;
    WCHAR szValue[] = u"ExtraVersion";
    // GetPrinterDataW names no key, and the value is still found because plain printer data is
    // read from PrinterDriverData.
    EXPECT_EQ(GetPrinterDataW(h, szValue, &dwType, reinterpret_cast<BYTE*>(&dwValue), 4, &cbNeeded),
              static_cast<DWORD>(ERROR_SUCCESS));
    EXPECT_EQ(dwValue, 7u);
    ClosePrinter(h);
}

TEST_F(InstallCallsTest, InfCopiedIntoTheStoreOnce) {
    // Puts a copy of the package INF on the simulated C: drive through its host path.
    std::filesystem::copy(NK_SETUP_PACKAGE_DIR "/NRPK70.inf", machine->HostPath(u"C:\\NRPK70.inf"));
    WCHAR szDest[MAX_PATH] = {};
    DWORD cch = 0;
    PWSTR pszComponent = nullptr;
    // With an empty store, SP_COPY_NOOVERWRITE still lets the copy be made.
    ASSERT_TRUE(SetupCopyOEMInfW(u"C:\\NRPK70.inf", nullptr, SPOST_PATH, SP_COPY_NOOVERWRITE, szDest, MAX_PATH, &cch,
                                 &pszComponent));
    // oem0 is the first free number in an empty store.
    EXPECT_EQ(std::u16string(szDest), u"C:\\Windows\\inf\\oem0.inf");
    EXPECT_EQ(std::u16string(pszComponent), u"oem0.inf");
    EXPECT_EQ(cch, 24u);  // 23 characters and the zero
    // The same INF again: it is there already.
    SetLastError(kMarker);
    // Refused with ERROR_FILE_EXISTS, yet szDest is still filled with the name of the existing
    // copy.
    EXPECT_FALSE(SetupCopyOEMInfW(u"C:\\NRPK70.inf", nullptr, SPOST_PATH, SP_COPY_NOOVERWRITE, szDest, MAX_PATH, &cch,
                                  nullptr));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_EXISTS));
    EXPECT_EQ(std::u16string(szDest), u"C:\\Windows\\inf\\oem0.inf");
    // SP_COPY_REPLACEONLY succeeds because this INF is already in the store.
    EXPECT_TRUE(SetupCopyOEMInfW(u"C:\\NRPK70.inf", nullptr, SPOST_PATH, SP_COPY_REPLACEONLY, szDest, MAX_PATH, &cch,
                                 nullptr));
    // Another INF gets the next free number.
    nk::sim::WriteHostFile(machine->HostPath(u"C:\\Other.inf"), {'[', 'V', 'e', 'r', 's', 'i', 'o', 'n', ']'});
    // REPLACEONLY fails with ERROR_FILE_NOT_FOUND while no copy of this INF is in the store.
    EXPECT_FALSE(SetupCopyOEMInfW(u"C:\\Other.inf", nullptr, SPOST_PATH, SP_COPY_REPLACEONLY, szDest, MAX_PATH, &cch,
                                  nullptr));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
    // Without flags, the new INF takes oem1, the next free number.
    EXPECT_TRUE(SetupCopyOEMInfW(u"C:\\Other.inf", nullptr, SPOST_PATH, 0, szDest, MAX_PATH, &cch, nullptr));
    EXPECT_EQ(std::u16string(szDest), u"C:\\Windows\\inf\\oem1.inf");
    // A missing source file gives the same error.
    EXPECT_FALSE(SetupCopyOEMInfW(u"C:\\Missing.inf", nullptr, SPOST_PATH, 0, szDest, MAX_PATH, &cch, nullptr));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
}

// The store's folder is made inside SetupCopyOEMInfW: a folder failure the program planned is
// not used up there but hits the program's own next CreateDirectoryW.
TEST_F(InstallCallsTest, InfCopyDoesNotUseUpAFolderPlan) {
    std::filesystem::copy(NK_SETUP_PACKAGE_DIR "/NRPK70.inf", machine->HostPath(u"C:\\NRPK70.inf"));
    // Plans one folder failure before the INF copy.
    machine->failures.FailCall("CreateDirectoryW", ERROR_ACCESS_DENIED);
    WCHAR szDest[MAX_PATH] = {};
    // The copy succeeds although the store folder is made inside it.
    ASSERT_TRUE(SetupCopyOEMInfW(u"C:\\NRPK70.inf", nullptr, SPOST_PATH, 0, szDest, MAX_PATH, nullptr, nullptr));
    EXPECT_EQ(std::u16string(szDest), u"C:\\Windows\\inf\\oem0.inf");
    SetLastError(kMarker);
    // The plan is still waiting and hits this call.
    EXPECT_FALSE(CreateDirectoryW(u"C:\\Package", nullptr));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
}

}  // namespace
