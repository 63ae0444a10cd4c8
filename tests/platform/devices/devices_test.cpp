// Conformance of the simulated device information sets and configuration manager.
#include <gtest/gtest.h>

#include "nk/sim.h"

namespace {

// This value is set as the last error before a call, so a test can tell whether the call changed
// it.
constexpr DWORD kMarker = 0xDEADBEEF;

// Each test gets its own machine from the member, and SetUp appends a USB printer node after the
// default machine's nodes, so the printer enumerates after the root hub.
class DevicesTest : public ::testing::Test {
protected:
    nk::sim::ScopedMachine machine;
    void SetUp() override {
        // RemovedDeviceLeavesTheMachine looks for this instance ID in the removed list, and
        // PropertyBufferTooSmallTellsTheSize counts the bytes of these two hardware IDs.
        machine->devices.nodes.push_back(nk::sim::DeviceNode{u"USB\\VID_7C12&PID_0A3E\\5&1&0&1", u"USB", u"USB",
                                                             {u"USB\\VID_7C12&PID_0A3E&REV_0100", u"USB\\VID_7C12&PID_0A3E"},
                                                             u"USB Printing Support", u""});
    }
};

TEST_F(DevicesTest, EnumeratorNarrowsTheSetAndPropertiesRead) {
    // The enumerator is given in lower case and still matches the USB nodes, so the match ignores
    // case.
    HDEVINFO hSet = SetupDiGetClassDevsW(nullptr, u"usb", nullptr, DIGCF_ALLCLASSES);
    ASSERT_NE(hSet, INVALID_HANDLE_VALUE);
    SP_DEVINFO_DATA data{};
    data.cbSize = sizeof data;
    std::vector<std::u16string> firstIds;
    DWORD i = 0;
    // The loop runs until enumeration fails, which leaves i as the member count.
    for (; SetupDiEnumDeviceInfo(hSet, i, &data); ++i) {
        BYTE buf[256];
        DWORD dwType = 0, cbNeeded = 0;
        ASSERT_TRUE(SetupDiGetDeviceRegistryPropertyW(hSet, &data, SPDRP_HARDWAREID, &dwType, buf, sizeof buf,
                                                      &cbNeeded));
        EXPECT_EQ(dwType, static_cast<DWORD>(REG_MULTI_SZ));
        // Building the string from the pointer stops at the first zero, so only the first ID of
        // the REG_MULTI_SZ list is kept.
        firstIds.push_back(reinterpret_cast<const WCHAR*>(buf));
    }
    // The failing enumeration call sets this error, not the property reads.
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NO_MORE_ITEMS));
    // The default machine's root hub and the printer; the ACPI serial ports are not "USB".
    EXPECT_EQ(firstIds, (std::vector<std::u16string>{u"USB\\ROOT_HUB30&VID8086&PID9D2F", u"USB\\VID_7C12&PID_0A3E&REV_0100"}));
    EXPECT_TRUE(SetupDiDestroyDeviceInfoList(hSet));
}

TEST_F(DevicesTest, PropertyBufferTooSmallTellsTheSize) {
    HDEVINFO hSet = SetupDiGetClassDevsW(nullptr, u"USB", nullptr, DIGCF_ALLCLASSES);
    SP_DEVINFO_DATA data{};
    data.cbSize = sizeof data;
    // Index 1 is the printer, which comes after the root hub.
    ASSERT_TRUE(SetupDiEnumDeviceInfo(hSet, 1, &data));
    BYTE buf[8];
    DWORD cbNeeded = 0;
    SetLastError(kMarker);
    // The type pointer may be null, and the call still reports the needed size in cbNeeded.
    EXPECT_FALSE(SetupDiGetDeviceRegistryPropertyW(hSet, &data, SPDRP_HARDWAREID, nullptr, buf, sizeof buf, &cbNeeded));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
    // "USB\VID_7C12&PID_0A3E&REV_0100" (30 characters) and "USB\VID_7C12&PID_0A3E" (21), each
    // with its zero, and the closing zero: 54 characters.
    EXPECT_EQ(cbNeeded, 54u * 2);
    SP_DEVINFO_DATA bad{};
    // A record whose cbSize is zero is refused with its own error.
    EXPECT_FALSE(SetupDiEnumDeviceInfo(hSet, 0, &bad));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_USER_BUFFER));
    SetupDiDestroyDeviceInfoList(hSet);
}

TEST_F(DevicesTest, RemovedDeviceLeavesTheMachine) {
    HDEVINFO hSet = SetupDiGetClassDevsW(nullptr, u"USB", nullptr, DIGCF_ALLCLASSES);
    SP_DEVINFO_DATA data{};
    data.cbSize = sizeof data;
    ASSERT_TRUE(SetupDiEnumDeviceInfo(hSet, 1, &data));
    EXPECT_TRUE(SetupDiRemoveDevice(hSet, &data));
    SetLastError(kMarker);
    // The node is already gone, so the same record no longer names a device.
    EXPECT_FALSE(SetupDiRemoveDevice(hSet, &data));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NO_SUCH_DEVINST));
    SetupDiDestroyDeviceInfoList(hSet);
    // The removal records the instance ID, and three nodes remain in nodes.
    EXPECT_EQ(machine->devices.removed, (std::vector<std::u16string>{u"USB\\VID_7C12&PID_0A3E\\5&1&0&1"}));
    EXPECT_EQ(machine->devices.nodes.size(), 3u);
}

TEST_F(DevicesTest, ClassGuidSelectsTheClass) {
    const GUID ports = {0x4D36E978, 0xE325, 0x11CE, {0xBF, 0xC1, 0x08, 0x00, 0x2B, 0xE1, 0x03, 0x18}};
    // With a class GUID and no enumerator, the set is drawn from that class, and DIGCF_PRESENT
    // keeps its present members.
    HDEVINFO hSet = SetupDiGetClassDevsW(&ports, nullptr, nullptr, DIGCF_PRESENT);
    SP_DEVINFO_DATA data{};
    data.cbSize = sizeof data;
    DWORD n = 0;
    while (SetupDiEnumDeviceInfo(hSet, n, &data)) ++n;
    // The two members are COM1 and COM2, neither of them a USB node.
    EXPECT_EQ(n, 2u);
    SetupDiDestroyDeviceInfoList(hSet);
}

TEST_F(DevicesTest, RootReenumerationIsCountedAndFailsOnDemand) {
    DEVINST root = 0;
    // A null device ID locates the root node.
    ASSERT_EQ(CM_Locate_DevNodeW(&root, nullptr, CM_LOCATE_DEVNODE_NORMAL), static_cast<CONFIGRET>(CR_SUCCESS));
    EXPECT_EQ(CM_Reenumerate_DevNode(root, 0), static_cast<CONFIGRET>(CR_SUCCESS));
    // A successful reenumeration of the root adds one to nReenumerations.
    EXPECT_EQ(machine->devices.nReenumerations, 1u);
    // FailCall plans a failure of the named call, and the next call to it returns the given code.
    machine->failures.FailCall("CM_Reenumerate_DevNode", CR_FAILURE);
    EXPECT_EQ(CM_Reenumerate_DevNode(root, 0), static_cast<CONFIGRET>(CR_FAILURE));
    // A planned failure is not counted, so the count stays at 1.
    EXPECT_EQ(machine->devices.nReenumerations, 1u);
    machine->failures.FailCall("SetupDiGetClassDevsW", ERROR_INVALID_PARAMETER);
    SetLastError(kMarker);
    // For SetupDiGetClassDevsW the planned code becomes the last error, and the handle is
    // INVALID_HANDLE_VALUE.
    EXPECT_EQ(SetupDiGetClassDevsW(nullptr, u"USB", nullptr, DIGCF_ALLCLASSES), INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
}

// The first "Ports" member of a fresh set, COM1 of the default machine given a port name and
// three compatible drivers: one installed, one excluded from selection, one plain.
class DeviceDriversTest : public DevicesTest {
protected:
    // The handle stays INVALID_HANDLE_VALUE until SetUp opens the set, and TearDown destroys
    // whatever it holds.
    HDEVINFO hSet = INVALID_HANDLE_VALUE;
    SP_DEVINFO_DATA data{};
    void SetUp() override {
        // The base SetUp runs first, so the printer node exists before the nodes are walked.
        DevicesTest::SetUp();
        // Only the first Ports node is changed before the loop breaks, so COM2 keeps no compatible
        // drivers.
        for (auto& node : machine->devices.nodes)
            if (node.setupClass == u"Ports") {
                node.portName = u"COM7";  // not the default machine's "COM1": read from the node
                // The two flags of each driver are installed, then excluded: the first entry is
                // installed, Old Port is excluded and Plain Port is neither, as the cases in
                // InstallFlagsSelectTheCompatibleDrivers expect.
                node.compatibleDrivers = {{u"Communications Port", u"(Standard port types)", u"Microsoft", true, false},
                                          {u"Old Port", u"Old Maker", u"Old Provider", false, true},
                                          {u"Plain Port", u"Plain Maker", u"Plain Provider", false, false}};
                break;
            }
        const GUID ports = {0x4D36E978, 0xE325, 0x11CE, {0xBF, 0xC1, 0x08, 0x00, 0x2B, 0xE1, 0x03, 0x18}};
        hSet = SetupDiGetClassDevsW(&ports, nullptr, nullptr, DIGCF_PRESENT);
        // A fatal failure here stops SetUp, and Google Test then skips the test body.
        ASSERT_NE(hSet, INVALID_HANDLE_VALUE);
        data.cbSize = sizeof data;
        // Index 0 is the first Ports member, the node given COM7 and the three drivers.
        ASSERT_TRUE(SetupDiEnumDeviceInfo(hSet, 0, &data));
    }
    void TearDown() override { SetupDiDestroyDeviceInfoList(hSet); }
    // The descriptions the member's list gives after a build with these extended flags.
    std::vector<std::u16string> BuildWith(DWORD dwFlagsEx) {
        SP_DEVINSTALL_PARAMS_W params{};
        params.cbSize = sizeof params;
        EXPECT_TRUE(SetupDiGetDeviceInstallParamsW(hSet, &data, &params));
        // FlagsEx is replaced, not combined, so each call builds with exactly the flags passed in.
        params.FlagsEx = dwFlagsEx;
        EXPECT_TRUE(SetupDiSetDeviceInstallParamsW(hSet, &data, &params));
        // Each call rebuilds the member's list, so an earlier build leaves nothing behind, as the
        // differing cases show.
        EXPECT_TRUE(SetupDiBuildDriverInfoList(hSet, &data, SPDIT_COMPATDRIVER));
        std::vector<std::u16string> descriptions;
        SP_DRVINFO_DATA_W info{};
        info.cbSize = sizeof info;
        // The marker lets the check after the loop show that reaching the end of the list set
        // ERROR_NO_MORE_ITEMS.
        SetLastError(kMarker);
        for (DWORD i = 0; SetupDiEnumDriverInfoW(hSet, &data, SPDIT_COMPATDRIVER, i, &info); ++i) {
            EXPECT_EQ(info.DriverType, static_cast<DWORD>(SPDIT_COMPATDRIVER));
            descriptions.push_back(info.Description);
        }
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NO_MORE_ITEMS));
        return descriptions;
    }
};

TEST_F(DeviceDriversTest, DeviceKeyHoldsThePortName) {
    SetLastError(kMarker);
    HKEY hKey = SetupDiOpenDevRegKey(hSet, &data, DICS_FLAG_GLOBAL, 0, DIREG_DEV, KEY_READ);
    ASSERT_NE(hKey, INVALID_HANDLE_VALUE);
    BYTE buf[520] = {};
    DWORD dwType = 0, cb = sizeof buf;
    // cb works both ways: it passes in the buffer size and comes back as the value's size in
    // bytes.
    ASSERT_EQ(RegQueryValueExW(hKey, u"PortName", nullptr, &dwType, buf, &cb), ERROR_SUCCESS);
    EXPECT_EQ(dwType, static_cast<DWORD>(REG_SZ));
    EXPECT_EQ(std::u16string(reinterpret_cast<const WCHAR*>(buf)), u"COM7");
    EXPECT_EQ(cb, 10u);  // "COM7" and its terminator, two bytes each
    EXPECT_EQ(RegCloseKey(hKey), ERROR_SUCCESS);

    SetLastError(kMarker);
    // A key type other than DIREG_DEV is refused with ERROR_INVALID_FLAGS.
    EXPECT_EQ(SetupDiOpenDevRegKey(hSet, &data, DICS_FLAG_GLOBAL, 0, 2, KEY_READ), INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_FLAGS));
    // A plan on SetupDiOpenDevRegKey itself fails the open with the planned code.
    machine->failures.FailCall("SetupDiOpenDevRegKey", ERROR_ACCESS_DENIED);
    SetLastError(kMarker);
    EXPECT_EQ(SetupDiOpenDevRegKey(hSet, &data, DICS_FLAG_GLOBAL, 0, DIREG_DEV, KEY_READ), INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
}

// The layer opens the device key with its own registry call: a registry failure the program
// planned is not used up inside SetupDiOpenDevRegKey but hits the program's own next call.
TEST_F(DeviceDriversTest, DeviceKeyOpensWithoutUsingUpARegistryPlan) {
    // This plan stays pending through the device key open below.
    machine->failures.FailCall("RegOpenKeyExW", ERROR_ACCESS_DENIED);
    HKEY hKey = SetupDiOpenDevRegKey(hSet, &data, DICS_FLAG_GLOBAL, 0, DIREG_DEV, KEY_READ);
    ASSERT_NE(hKey, INVALID_HANDLE_VALUE);
    EXPECT_EQ(RegCloseKey(hKey), ERROR_SUCCESS);
    HKEY hSoftware = nullptr;
    // The first RegOpenKeyExW the test makes itself takes the planned failure.
    EXPECT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"SOFTWARE", 0, KEY_READ, &hSoftware), ERROR_ACCESS_DENIED);
}

TEST_F(DeviceDriversTest, InstallFlagsSelectTheCompatibleDrivers) {
    struct Case {
        const char* name;
        DWORD dwFlagsEx;
        std::vector<std::u16string> expected;
    };
    // With no flags the excluded driver is dropped, DI_FLAGSEX_ALLOWEXCLUDEDDRVS lets it in, and
    // DI_FLAGSEX_INSTALLEDDRIVER keeps only the installed driver even when the allowance is also
    // set.
    const Case cases[] = {
        {"no flags: the excluded driver left out", 0, {u"Communications Port", u"Plain Port"}},
        {"excluded allowed: all three", DI_FLAGSEX_ALLOWEXCLUDEDDRVS, {u"Communications Port", u"Old Port", u"Plain Port"}},
        {"installed only", DI_FLAGSEX_INSTALLEDDRIVER, {u"Communications Port"}},
        {"installed and excluded allowed", DI_FLAGSEX_INSTALLEDDRIVER | DI_FLAGSEX_ALLOWEXCLUDEDDRVS,
         {u"Communications Port"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(BuildWith(c.dwFlagsEx), c.expected);
    }
    SP_DRVINFO_DATA_W info{};
    info.cbSize = sizeof info;
    // The list left over is the last case's build, installed only, so index 0 is the installed
    // driver.
    ASSERT_TRUE(SetupDiEnumDriverInfoW(hSet, &data, SPDIT_COMPATDRIVER, 0, &info));
    EXPECT_EQ(std::u16string(info.MfgName), u"(Standard port types)");
    EXPECT_EQ(std::u16string(info.ProviderName), u"Microsoft");
    // A record of four bytes is too small, and the call fails with the user buffer error.
    info.cbSize = 4;
    SetLastError(kMarker);
    EXPECT_FALSE(SetupDiEnumDriverInfoW(hSet, &data, SPDIT_COMPATDRIVER, 0, &info));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_USER_BUFFER));
    // cbSize is restored, so the next failure comes from the destroyed list and not from the
    // record.
    info.cbSize = sizeof info;
    EXPECT_TRUE(SetupDiDestroyDriverInfoList(hSet, &data, SPDIT_COMPATDRIVER));
    SetLastError(kMarker);
    // After the destroy the list is empty, so index 0 is already past its end.
    EXPECT_FALSE(SetupDiEnumDriverInfoW(hSet, &data, SPDIT_COMPATDRIVER, 0, &info));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NO_MORE_ITEMS));
    // A planned build failure hands back its code as the last error.
    machine->failures.FailCall("SetupDiBuildDriverInfoList", ERROR_NOT_ENOUGH_MEMORY);
    SetLastError(kMarker);
    EXPECT_FALSE(SetupDiBuildDriverInfoList(hSet, &data, SPDIT_COMPATDRIVER));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NOT_ENOUGH_MEMORY));
}

TEST_F(DeviceDriversTest, NoCompatibleDriversAndBadRecords) {
    // This reuses the fixture's record for index 1, COM2, which SetUp gave no compatible drivers.
    ASSERT_TRUE(SetupDiEnumDeviceInfo(hSet, 1, &data));  // COM2: no compatible drivers
    // Even with excluded drivers allowed the list is empty, and the first enumeration already ends
    // it.
    EXPECT_EQ(BuildWith(DI_FLAGSEX_ALLOWEXCLUDEDDRVS), std::vector<std::u16string>{});
    SP_DEVINSTALL_PARAMS_W params{};
    // Eight bytes are too small for the install parameters record.
    params.cbSize = 8;
    SetLastError(kMarker);
    EXPECT_FALSE(SetupDiGetDeviceInstallParamsW(hSet, &data, &params));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_USER_BUFFER));
    SetLastError(kMarker);
    // A build needs a device record, and null is refused with ERROR_INVALID_PARAMETER.
    EXPECT_FALSE(SetupDiBuildDriverInfoList(hSet, nullptr, SPDIT_COMPATDRIVER));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
}

}  // namespace
