// Conformance of the INF calls and the system INF store (C:\Windows\inf).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "nk/sim.h"

namespace {

// Written as the last error before a call, so the checks can see whether the call set a new one.
constexpr DWORD kMarker = 0xDEADBEEF;

class InfTest : public ::testing::Test {
protected:
    nk::sim::ScopedMachine machine;
    // Writes the text byte for byte, one byte per character, into the INF store at the machine's
    // host path.
    void Put(const std::u16string& name, const std::string& text) {
        std::vector<BYTE> bytes(text.begin(), text.end());
        nk::sim::WriteHostFile(machine->HostPath(u"C:\\Windows\\inf\\" + name), bytes);
    }
    // Writes the little-endian UTF-16 byte order mark FF FE, then each character low byte first,
    // so the store also holds a UTF-16 INF.
    void PutUtf16(const std::u16string& name, const std::u16string& text) {
        std::vector<BYTE> bytes{0xFF, 0xFE};
        for (char16_t c : text) {
            bytes.push_back(static_cast<BYTE>(c & 0xFF));
            bytes.push_back(static_cast<BYTE>(c >> 8));
        }
        nk::sim::WriteHostFile(machine->HostPath(u"C:\\Windows\\inf\\" + name), bytes);
    }
    // Two calls: the first, with no buffer, learns the size in characters, and the second fills a
    // buffer of that size. The result is a run of zero-ended names closed by one more zero; the
    // loop steps past each name and its zero and stops at the empty string. For example,
    // "oem1.inf" plus two zeros is 10 characters and yields one name.
    std::vector<std::u16string> List(DWORD dwStyle) {
        DWORD cch = 0;
        EXPECT_TRUE(SetupGetInfFileListW(nullptr, dwStyle, nullptr, 0, &cch));
        std::u16string buffer(cch, u'\0');
        EXPECT_TRUE(SetupGetInfFileListW(nullptr, dwStyle, buffer.data(), cch, &cch));
        std::vector<std::u16string> names;
        for (size_t i = 0; i < buffer.size() && buffer[i]; i += names.back().size() + 1)
            names.emplace_back(buffer.c_str() + i);
        return names;
    }
};

// The model line is the first line, index 0, of the third section, index 2. Its key is quoted,
// which the lookups below match without the quotes.
const char* const kModelInf =
    "; NRP-K70 package\r\n"
    "[Version]\r\n"
    "Signature=\"$Windows NT$\"  ; the Windows-4 style\r\n"
    "[Manufacturer]\r\n"
    "\"VORTELA\"=VORTELA,NTamd64\r\n"
    "[VORTELA.NTamd64]\r\n"
    "\"VORTELA NRP-K70\" = NRPK70.GPD, USBPRINT\\VORTELA_NRP-K70\r\n";

TEST_F(InfTest, ListByStyleOpenAndFindQuotedKeysWithoutCase) {
    Put(u"oem3.inf", kModelInf);
    PutUtf16(u"OEM7.INF", u"[Version]\r\nSignature=$Chicago$\r\n[VORTELA]\r\n\"VORTELA NRP-K70\"=NRPK70.GPD\r\n");
    Put(u"legacy.inf", "[Options]\r\nOEM=1\r\n");  // no signature: old NT style
    // Its content would pass as Win4, but it appears in neither list, so the listing goes by the
    // .inf extension.
    Put(u"notes.txt", "[Version]\r\nSignature=$Windows NT$\r\n");
    // The Win4 list holds the two files that have a Version signature, either kind. The expected
    // order puts OEM7.INF before oem3.inf, which matches a case-sensitive comparison.
    EXPECT_EQ(List(INF_STYLE_WIN4), (std::vector<std::u16string>{u"OEM7.INF", u"oem3.inf"}));
    EXPECT_EQ(List(INF_STYLE_OLDNT), (std::vector<std::u16string>{u"legacy.inf"}));

    // A bare file name is looked up in the INF store; both styles are accepted.
    HINF hInf = SetupOpenInfFileW(u"oem3.inf", nullptr, INF_STYLE_WIN4 | INF_STYLE_OLDNT, nullptr);
    ASSERT_NE(hInf, INVALID_HANDLE_VALUE);
    INFCONTEXT context{};
    // Section and key are given in lower case: the match ignores case and the quotes around the
    // key.
    EXPECT_TRUE(SetupFindFirstLineW(hInf, u"vortela.ntamd64", u"vortela nrp-k70", &context));
    EXPECT_EQ(context.Section, 2u);
    EXPECT_EQ(context.Line, 0u);
    SetLastError(kMarker);
    // A missing section sets ERROR_SECTION_NOT_FOUND; a missing key in an existing section sets
    // ERROR_LINE_NOT_FOUND instead.
    EXPECT_FALSE(SetupFindFirstLineW(hInf, u"VORTELA", u"VORTELA NRP-K70", &context));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SECTION_NOT_FOUND));
    EXPECT_FALSE(SetupFindFirstLineW(hInf, u"VORTELA.NTamd64", u"VORTELA NRP-K60", &context));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_LINE_NOT_FOUND));
    SetupCloseInfFile(hInf);

    // A full path is accepted too, and this file is the UTF-16 one.
    HINF hWide = SetupOpenInfFileW(u"C:\\Windows\\inf\\OEM7.INF", nullptr, INF_STYLE_WIN4, nullptr);
    ASSERT_NE(hWide, INVALID_HANDLE_VALUE);
    EXPECT_TRUE(SetupFindFirstLineW(hWide, u"VORTELA", u"VORTELA NRP-K70", &context));
    SetupCloseInfFile(hWide);

    SetLastError(kMarker);
    // legacy.inf has no signature, so opening it as Win4 only is refused with
    // ERROR_WRONG_INF_STYLE.
    EXPECT_EQ(SetupOpenInfFileW(u"legacy.inf", nullptr, INF_STYLE_WIN4, nullptr), INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_WRONG_INF_STYLE));
    // With the file locked, the open fails with ERROR_SHARING_VIOLATION.
    machine->failures.LockFile(u"C:\\Windows\\inf\\oem3.inf");
    EXPECT_EQ(SetupOpenInfFileW(u"oem3.inf", nullptr, INF_STYLE_WIN4, nullptr), INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SHARING_VIOLATION));
}

TEST_F(InfTest, ListTooSmallAndEmptyStore) {
    DWORD cch = 0;
    ASSERT_TRUE(SetupGetInfFileListW(nullptr, INF_STYLE_WIN4, nullptr, 0, &cch));
    EXPECT_EQ(cch, 2u);  // no store folder: an empty list
    Put(u"oem1.inf", kModelInf);
    ASSERT_TRUE(SetupGetInfFileListW(nullptr, INF_STYLE_WIN4, nullptr, 0, &cch));
    EXPECT_EQ(cch, 10u);  // "oem1.inf", its zero and the list's zero
    WCHAR szSmall[4];
    SetLastError(kMarker);
    // 4 characters cannot hold the 10 needed, so the call fails.
    EXPECT_FALSE(SetupGetInfFileListW(nullptr, INF_STYLE_WIN4, szSmall, 4, &cch));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
}

TEST_F(InfTest, UninstallOemInfRemovesItAndItsPnf) {
    Put(u"oem3.inf", kModelInf);
    Put(u"oem3.pnf", "compiled");
    Put(u"printer.inf", kModelInf);
    // The upper-case name still matches oem3.inf, and its .pnf is removed with it.
    EXPECT_TRUE(SetupUninstallOEMInfW(u"OEM3.INF", SUOI_FORCEDELETE, nullptr));
    EXPECT_EQ(GetFileAttributesW(u"C:\\Windows\\inf\\oem3.inf"), INVALID_FILE_ATTRIBUTES);
    EXPECT_EQ(GetFileAttributesW(u"C:\\Windows\\inf\\oem3.pnf"), INVALID_FILE_ATTRIBUTES);
    SetLastError(kMarker);
    // The file is already gone, so a second uninstall answers ERROR_FILE_NOT_FOUND.
    EXPECT_FALSE(SetupUninstallOEMInfW(u"oem3.inf", SUOI_FORCEDELETE, nullptr));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
    // printer.inf exists and has the same content as oem3.inf; only its name differs, and it is
    // refused as a parameter, not as missing.
    EXPECT_FALSE(SetupUninstallOEMInfW(u"printer.inf", SUOI_FORCEDELETE, nullptr));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
    // The file is gone, yet the error is ERROR_INVALID_PARAMETER, so a full path is refused before
    // the store is searched.
    EXPECT_FALSE(SetupUninstallOEMInfW(u"C:\\Windows\\inf\\oem3.inf", 0, nullptr));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
}

}  // namespace
