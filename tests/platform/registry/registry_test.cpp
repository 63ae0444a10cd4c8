// Conformance of the simulated registry: keys, values, the 32- and 64-bit views of a WOW64
// process, deletion rules, enumeration and injected failures.
#include <gtest/gtest.h>

#include "nk/sim.h"

namespace {

// Written as the last error before a call, so a later GetLastError check shows whether the call
// overwrote it.
constexpr DWORD kMarker = 0xDEADBEEF;
// A key below SOFTWARE, where WOW64 keeps two views; the test opens it with KEY_WOW64_64KEY.
const char16_t* const kUninstall = u"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\VORTELA_NRP-K70";

// gtest builds a new fixture for each TEST_F, so each test gets its own machine member and starts
// with no keys left over from another test.
class RegistryTest : public ::testing::Test {
protected:
    nk::sim::ScopedMachine machine;
    // Creates or opens a key below HKEY_LOCAL_MACHINE and returns the handle as the call left it.
    // A failure is only recorded with EXPECT, so the test goes on; callers that need the handle
    // ASSERT on it.
    HKEY Create(const char16_t* pszKey, REGSAM sam = KEY_ALL_ACCESS, DWORD* pdwDisposition = nullptr) {
        HKEY h = nullptr;
        EXPECT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, pszKey, 0, nullptr, REG_OPTION_NON_VOLATILE, sam, nullptr, &h,
                                  pdwDisposition),
                  ERROR_SUCCESS);
        return h;
    }
    // Takes the stored path, with the hive spelled out and any WOW6432Node segment included, and
    // looks it up in the machine's registry directly rather than through the Reg* calls.
    bool Exists(const std::u16string& physical) { return machine->registry.Find(physical) != nullptr; }
};

TEST_F(RegistryTest, CreateSetQueryAndReopen) {
    SetLastError(kMarker);
    DWORD dwDisposition = 0;
    HKEY h = Create(kUninstall, KEY_ALL_ACCESS | KEY_WOW64_64KEY, &dwDisposition);
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(dwDisposition, static_cast<DWORD>(REG_CREATED_NEW_KEY));
    const WCHAR szVersion[] = u"1.0.8.0";
    EXPECT_EQ(RegSetValueExW(h, u"DisplayVersion", 0, REG_SZ, reinterpret_cast<const BYTE*>(szVersion),
                             sizeof szVersion),
              ERROR_SUCCESS);
    // cb starts at 4, below the 16 bytes the value takes. The first query also spells the name in
    // lower case, so it checks that value names match without regard to case.
    DWORD dwType = 0, cb = 4;
    BYTE small[4];
    // Too small: ERROR_MORE_DATA and the size needed (8 characters with the zero = 16 bytes).
    EXPECT_EQ(RegQueryValueExW(h, u"displayversion", nullptr, &dwType, small, &cb), ERROR_MORE_DATA);
    EXPECT_EQ(cb, 16u);
    WCHAR szRead[16] = {};
    // cb holds 16 after the short query; it is set back to the buffer's size, 16 characters or 32
    // bytes, before the retry.
    cb = sizeof szRead;
    EXPECT_EQ(RegQueryValueExW(h, u"DisplayVersion", nullptr, &dwType, reinterpret_cast<BYTE*>(szRead), &cb),
              ERROR_SUCCESS);
    EXPECT_EQ(dwType, static_cast<DWORD>(REG_SZ));
    EXPECT_EQ(std::u16string(szRead), u"1.0.8.0");
    // The type and data pointers may be null; a missing value still answers ERROR_FILE_NOT_FOUND.
    EXPECT_EQ(RegQueryValueExW(h, u"Missing", nullptr, nullptr, nullptr, &cb), ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(RegCloseKey(h), ERROR_SUCCESS);
    // After the first close the handle is no longer known, so the second close is rejected.
    EXPECT_EQ(RegCloseKey(h), ERROR_INVALID_HANDLE);
    // Registry calls leave the last error alone.
    EXPECT_EQ(GetLastError(), kMarker);

    // Creating the same path again opens it; the disposition tells the two cases apart.
    DWORD dwAgain = 0;
    HKEY hAgain = Create(kUninstall, KEY_ALL_ACCESS | KEY_WOW64_64KEY, &dwAgain);
    EXPECT_EQ(dwAgain, static_cast<DWORD>(REG_OPENED_EXISTING_KEY));
    RegCloseKey(hAgain);
}

TEST_F(RegistryTest, Wow64ProcessSeesTheThirtyTwoBitViewUnlessAskedForSixtyFour) {
    // WOW64 on and a 32-bit process: with both, a key below SOFTWARE that is opened with no view
    // flag lands under WOW6432Node, as the checks below show.
    machine->os.bWow64 = true;
    machine->SetProcess32Bit(true);
    HKEY h32 = Create(u"SOFTWARE\\Vendor", KEY_ALL_ACCESS);
    // KEY_WOW64_64KEY asks for the native view, so the same name gives a second, separate key.
    HKEY h64 = Create(u"SOFTWARE\\Vendor", KEY_ALL_ACCESS | KEY_WOW64_64KEY);
    RegCloseKey(h32);
    RegCloseKey(h64);
    EXPECT_TRUE(Exists(u"HKEY_LOCAL_MACHINE\\SOFTWARE\\WOW6432Node\\Vendor"));
    EXPECT_TRUE(Exists(u"HKEY_LOCAL_MACHINE\\SOFTWARE\\Vendor"));
    // Keys outside SOFTWARE have one view.
    HKEY hSys = Create(u"SYSTEM\\CurrentControlSet\\Enum\\USBPRINT\\VORTELA_NRP-K70");
    RegCloseKey(hSys);
    EXPECT_TRUE(Exists(u"HKEY_LOCAL_MACHINE\\SYSTEM\\CurrentControlSet\\Enum\\USBPRINT\\VORTELA_NRP-K70"));

    // RegDeleteKeyExW in the 64-bit view leaves the 32-bit key.
    EXPECT_EQ(RegDeleteKeyExW(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Vendor", KEY_WOW64_64KEY, 0), ERROR_SUCCESS);
    EXPECT_FALSE(Exists(u"HKEY_LOCAL_MACHINE\\SOFTWARE\\Vendor"));
    EXPECT_TRUE(Exists(u"HKEY_LOCAL_MACHINE\\SOFTWARE\\WOW6432Node\\Vendor"));
}

TEST_F(RegistryTest, WithoutWow64ThereIsOneView) {
    // With WOW64 off the key keeps its path and no WOW6432Node copy appears.
    machine->os.bWow64 = false;
    RegCloseKey(Create(u"SOFTWARE\\Vendor"));
    EXPECT_TRUE(Exists(u"HKEY_LOCAL_MACHINE\\SOFTWARE\\Vendor"));
    EXPECT_FALSE(Exists(u"HKEY_LOCAL_MACHINE\\SOFTWARE\\WOW6432Node\\Vendor"));
}

TEST_F(RegistryTest, PlainDeleteRefusesKeysWithSubkeysAndShDeleteKeyRemovesTheTree) {
    // Creating the deepest key also creates Test and A, so Test has a subkey.
    RegCloseKey(Create(u"SYSTEM\\Test\\A\\B"));
    // Both plain deletes, with and without a view flag, refuse a key that has subkeys and leave
    // the tree whole.
    EXPECT_EQ(RegDeleteKeyW(HKEY_LOCAL_MACHINE, u"SYSTEM\\Test"), ERROR_ACCESS_DENIED);
    EXPECT_EQ(RegDeleteKeyExW(HKEY_LOCAL_MACHINE, u"SYSTEM\\Test", KEY_WOW64_64KEY, 0), ERROR_ACCESS_DENIED);
    EXPECT_TRUE(Exists(u"HKEY_LOCAL_MACHINE\\SYSTEM\\Test\\A\\B"));
    EXPECT_EQ(SHDeleteKeyW(HKEY_LOCAL_MACHINE, u"SYSTEM\\Test"), ERROR_SUCCESS);
    EXPECT_FALSE(Exists(u"HKEY_LOCAL_MACHINE\\SYSTEM\\Test"));
    // Once the tree is gone, both kinds of delete answer ERROR_FILE_NOT_FOUND rather than success.
    EXPECT_EQ(SHDeleteKeyW(HKEY_LOCAL_MACHINE, u"SYSTEM\\Test"), ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(RegDeleteKeyW(HKEY_LOCAL_MACHINE, u"SYSTEM\\Test"), ERROR_FILE_NOT_FOUND);
}

TEST_F(RegistryTest, HandleToADeletedKeyAnswersKeyDeleted) {
    HKEY h = Create(u"SYSTEM\\Gone");
    EXPECT_EQ(RegDeleteKeyW(HKEY_LOCAL_MACHINE, u"SYSTEM\\Gone"), ERROR_SUCCESS);
    DWORD dw = 1;
    // The handle outlives its key: writes through it answer ERROR_KEY_DELETED, yet the close still
    // succeeds.
    EXPECT_EQ(RegSetValueExW(h, u"X", 0, REG_DWORD, reinterpret_cast<BYTE*>(&dw), 4), ERROR_KEY_DELETED);
    EXPECT_EQ(RegCloseKey(h), ERROR_SUCCESS);
}

TEST_F(RegistryTest, OpenMissingKeyAndBadHandles) {
    // Seeded with a non-null value so the check below proves that the failing open writes nullptr.
    HKEY h = reinterpret_cast<HKEY>(1);
    EXPECT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Nothing", 0, KEY_READ, &h), ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(h, nullptr);
    // 0x1234 is no handle the machine gave out, so the call fails on the root handle.
    EXPECT_EQ(RegOpenKeyExW(reinterpret_cast<HKEY>(0x1234), u"X", 0, KEY_READ, &h), ERROR_INVALID_HANDLE);
    // A null output pointer is refused with ERROR_INVALID_PARAMETER even though the key exists.
    EXPECT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"SOFTWARE", 0, KEY_READ, nullptr), ERROR_INVALID_PARAMETER);
}

TEST_F(RegistryTest, SubkeysEnumerateInNameOrder) {
    // Created in the order b, A, c, so the listing order cannot come from the order of creation.
    for (const char16_t* k : {u"SYSTEM\\E\\b", u"SYSTEM\\E\\A", u"SYSTEM\\E\\c"}) RegCloseKey(Create(k));
    HKEY h = nullptr;
    ASSERT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"SYSTEM\\E", 0, KEY_READ, &h), ERROR_SUCCESS);
    std::vector<std::u16string> names;
    // cch is reset on each pass because the call writes back the name's length without its zero,
    // which is 1 here.
    WCHAR sz[8];
    for (DWORD i = 0;; ++i) {
        DWORD cch = 8;
        LSTATUS ls = RegEnumKeyExW(h, i, sz, &cch, nullptr, nullptr, nullptr, nullptr);
        // The loop ends on ERROR_NO_MORE_ITEMS, which comes at index 3.
        if (ls == ERROR_NO_MORE_ITEMS) break;
        ASSERT_EQ(ls, ERROR_SUCCESS);
        EXPECT_EQ(cch, 1u);
        names.push_back(sz);
    }
    EXPECT_EQ(names, (std::vector<std::u16string>{u"A", u"b", u"c"}));
    RegCloseKey(h);
}

TEST_F(RegistryTest, InjectedFailuresAnswerTheirError) {
    // Arms a failure of RegCreateKeyExW with the given code.
    machine->failures.FailCall("RegCreateKeyExW", ERROR_ACCESS_DENIED);
    HKEY h = nullptr;
    EXPECT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, u"SOFTWARE\\X", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &h, nullptr),
              ERROR_ACCESS_DENIED);
    // The failed create leaves the output handle null.
    EXPECT_EQ(h, nullptr);
    // One failure only: the next call works.
    EXPECT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, u"SOFTWARE\\X", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &h, nullptr),
              ERROR_SUCCESS);
    RegCloseKey(h);
    // The first call below, on a missing key, answers for itself; the second call gets the
    // injected error.
    machine->failures.FailCall("SHDeleteKeyW", ERROR_ACCESS_DENIED, 1, 1);  // the second call fails
    EXPECT_EQ(SHDeleteKeyW(HKEY_LOCAL_MACHINE, u"SOFTWARE\\None"), ERROR_FILE_NOT_FOUND);
    // SOFTWARE\X exists from the create above, so ERROR_ACCESS_DENIED here can only come from the
    // injection.
    EXPECT_EQ(SHDeleteKeyW(HKEY_LOCAL_MACHINE, u"SOFTWARE\\X"), ERROR_ACCESS_DENIED);
}

}  // namespace
