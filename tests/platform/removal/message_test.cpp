// Conformance of the system message texts (FormatMessageW from the system).
#include <gtest/gtest.h>

#include "nk/sim.h"

namespace {

// IGNORE_INSERTS returns texts with inserts unformatted, so no argument list is needed.
constexpr DWORD kFromSystem = FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS;
// Language 1033; the static_assert below pins that value.
const DWORD kUsEnglish = MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_US);

TEST(FormatMessageTest, SystemTextsInUsEnglish) {
    static_assert(MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_US) == 1033);
    WCHAR szText[256];
    // 79 characters of text and "\r\n".
    EXPECT_EQ(FormatMessageW(kFromSystem, nullptr, ERROR_SHARING_VIOLATION, kUsEnglish, szText, 256, nullptr), 81u);
    EXPECT_EQ(std::u16string(szText),
              u"The process cannot access the file because it is being used by another process.\r\n");
    // Language 0 asks for the default search, and the check expects the same English text.
    EXPECT_GT(FormatMessageW(kFromSystem, nullptr, ERROR_FILE_NOT_FOUND, 0, szText, 256, nullptr), 0u);
    EXPECT_EQ(std::u16string(szText), u"The system cannot find the file specified.\r\n");

    SetLastError(0);
    // For a language other than 1033 there is no text: the call returns 0 with
    // ERROR_RESOURCE_LANG_NOT_FOUND.
    EXPECT_EQ(FormatMessageW(kFromSystem, nullptr, ERROR_FILE_NOT_FOUND, 1031, szText, 256, nullptr), 0u);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_RESOURCE_LANG_NOT_FOUND));
    // 0x7777 has no text, which the call reports as ERROR_MR_MID_NOT_FOUND.
    EXPECT_EQ(FormatMessageW(kFromSystem, nullptr, 0x7777, kUsEnglish, szText, 256, nullptr), 0u);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_MR_MID_NOT_FOUND));
    // The text is 44 characters plus its zero, so a buffer of 10 fails with
    // ERROR_INSUFFICIENT_BUFFER.
    EXPECT_EQ(FormatMessageW(kFromSystem, nullptr, ERROR_FILE_NOT_FOUND, kUsEnglish, szText, 10, nullptr), 0u);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
}

TEST(FormatMessageTest, AllocatedBuffer) {
    LPWSTR pszText = nullptr;
    // With ALLOCATE_BUFFER the buffer argument is the address of a pointer that the call fills,
    // the size 0 is a minimum, and the memory is freed with LocalFree.
    const DWORD cch = FormatMessageW(kFromSystem | FORMAT_MESSAGE_ALLOCATE_BUFFER, nullptr, ERROR_ACCESS_DENIED,
                                     kUsEnglish, reinterpret_cast<LPWSTR>(&pszText), 0, nullptr);
    ASSERT_NE(pszText, nullptr);
    // The count excludes the terminating zero, so the string is built from exactly cch characters.
    EXPECT_EQ(std::u16string(pszText, cch), u"Access is denied.\r\n");
    LocalFree(pszText);
}

}  // namespace
