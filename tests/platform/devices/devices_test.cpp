// Conformance of the simulated device information sets and configuration manager.
#include <gtest/gtest.h>

#include "nk/sim.h"

namespace {

constexpr DWORD kMarker = 0xDEADBEEF;

class DevicesTest : public ::testing::Test {
protected:
    nk::sim::ScopedMachine machine;
    void SetUp() override {
        machine->devices.nodes.push_back(nk::sim::DeviceNode{u"USB\\VID_7C12&PID_0A3E\\5&1&0&1", u"USB", u"USB",
                                                             {u"USB\\VID_7C12&PID_0A3E&REV_0100", u"USB\\VID_7C12&PID_0A3E"},
                                                             u"USB Printing Support", u""});
    }
};

TEST_F(DevicesTest, EnumeratorNarrowsTheSetAndPropertiesRead) {
    HDEVINFO hSet = SetupDiGetClassDevsW(nullptr, u"usb", nullptr, DIGCF_ALLCLASSES);
    ASSERT_NE(hSet, INVALID_HANDLE_VALUE);
    SP_DEVINFO_DATA data{};
    data.cbSize = sizeof data;
    std::vector<std::u16string> firstIds;
    DWORD i = 0;
    for (; SetupDiEnumDeviceInfo(hSet, i, &data); ++i) {
        BYTE buf[256];
        DWORD dwType = 0, cbNeeded = 0;
        ASSERT_TRUE(SetupDiGetDeviceRegistryPropertyW(hSet, &data, SPDRP_HARDWAREID, &dwType, buf, sizeof buf,
                                                      &cbNeeded));
        EXPECT_EQ(dwType, static_cast<DWORD>(REG_MULTI_SZ));
        firstIds.push_back(reinterpret_cast<const WCHAR*>(buf));
    }
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NO_MORE_ITEMS));
    // The default machine's root hub and the printer; the ACPI serial ports are not "USB".
    EXPECT_EQ(firstIds, (std::vector<std::u16string>{u"USB\\ROOT_HUB30&VID8086&PID9D2F", u"USB\\VID_7C12&PID_0A3E&REV_0100"}));
    EXPECT_TRUE(SetupDiDestroyDeviceInfoList(hSet));
}

TEST_F(DevicesTest, PropertyBufferTooSmallTellsTheSize) {
    HDEVINFO hSet = SetupDiGetClassDevsW(nullptr, u"USB", nullptr, DIGCF_ALLCLASSES);
    SP_DEVINFO_DATA data{};
    data.cbSize = sizeof data;
    ASSERT_TRUE(SetupDiEnumDeviceInfo(hSet, 1, &data));
    BYTE buf[8];
    DWORD cbNeeded = 0;
    SetLastError(kMarker);
    EXPECT_FALSE(SetupDiGetDeviceRegistryPropertyW(hSet, &data, SPDRP_HARDWAREID, nullptr, buf, sizeof buf, &cbNeeded));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
    // "USB\VID_7C12&PID_0A3E&REV_0100" (30 characters) and "USB\VID_7C12&PID_0A3E" (21), each
    // with its zero, and the closing zero: 54 characters.
    EXPECT_EQ(cbNeeded, 54u * 2);
    SP_DEVINFO_DATA bad{};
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
    EXPECT_FALSE(SetupDiRemoveDevice(hSet, &data));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NO_SUCH_DEVINST));
    SetupDiDestroyDeviceInfoList(hSet);
    EXPECT_EQ(machine->devices.removed, (std::vector<std::u16string>{u"USB\\VID_7C12&PID_0A3E\\5&1&0&1"}));
    EXPECT_EQ(machine->devices.nodes.size(), 3u);
}

TEST_F(DevicesTest, ClassGuidSelectsTheClass) {
    const GUID ports = {0x4D36E978, 0xE325, 0x11CE, {0xBF, 0xC1, 0x08, 0x00, 0x2B, 0xE1, 0x03, 0x18}};
    HDEVINFO hSet = SetupDiGetClassDevsW(&ports, nullptr, nullptr, DIGCF_PRESENT);
    SP_DEVINFO_DATA data{};
    data.cbSize = sizeof data;
    DWORD n = 0;
    while (SetupDiEnumDeviceInfo(hSet, n, &data)) ++n;
    EXPECT_EQ(n, 2u);
    SetupDiDestroyDeviceInfoList(hSet);
}

TEST_F(DevicesTest, RootReenumerationIsCountedAndFailsOnDemand) {
    DEVINST root = 0;
    ASSERT_EQ(CM_Locate_DevNodeW(&root, nullptr, CM_LOCATE_DEVNODE_NORMAL), static_cast<CONFIGRET>(CR_SUCCESS));
    EXPECT_EQ(CM_Reenumerate_DevNode(root, 0), static_cast<CONFIGRET>(CR_SUCCESS));
    EXPECT_EQ(machine->devices.nReenumerations, 1u);
    machine->failures.FailCall("CM_Reenumerate_DevNode", CR_FAILURE);
    EXPECT_EQ(CM_Reenumerate_DevNode(root, 0), static_cast<CONFIGRET>(CR_FAILURE));
    EXPECT_EQ(machine->devices.nReenumerations, 1u);
    machine->failures.FailCall("SetupDiGetClassDevsW", ERROR_INVALID_PARAMETER);
    SetLastError(kMarker);
    EXPECT_EQ(SetupDiGetClassDevsW(nullptr, u"USB", nullptr, DIGCF_ALLCLASSES), INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
}

}  // namespace
