// Text keys: the key table in printer data, text replacement, replacement images splitting a
// string into records, coupon names, and the refusal of image names that leave the package
// folder.
#include <cstring>

#include "textkeys.h"
#include "textout.h"
#include "textrecord.h"
#include "textfixture.h"

namespace nktext {
namespace {

using nktest::BytesEqual;
using nktest::Cat;
using nktest::Hex;

// FontA11 at X 300: ESC t 16, font A, size 00, ESC $ 2C 01 (the standard prefix).
const Bytes kFontA11At300 = Hex("1B 74 10 08 4D 00 41 1D 21 00 1B 24 2C 01");

// Checks the text-key functions one by one and then through the text hook: splitting a table entry
// into tab-separated fields, reading printer data and converting it to a code page, replacing text
// inside a growable block, gathering coupon names, reading image files, and splitting a string
// into records around replacement images. The fixture wraps each text block in a zero-filled
// allocation with a length and a capacity, as the functions under test expect. Each case first
// writes the key table with SetTextKeys. It then checks the results through the device state,
// TextRecords, CouponList or LogHas. Cases that share the device state clear the coupon list or
// text buffer before they run.
class TextKeysTest : public TextTest {
protected:
    // Text in a block of the given capacity, as the device-font recorder hands it over.
    struct Text {
        // Passed by address so the function under test can swap in a larger block; the destructor
        // frees whichever block psz holds at the end.
        PSTR psz = nullptr;
        DWORD dwLength = 0;
        DWORD dwCapacity = 0;
        // LPTR zero-fills the block and only s.size() bytes are copied, so the text is terminated
        // whenever dwCap exceeds the length.
        Text(const std::string& s, DWORD dwCap) : dwLength(static_cast<DWORD>(s.size())), dwCapacity(dwCap) {
            psz = static_cast<PSTR>(LocalAlloc(LPTR, dwCap));
            memcpy(psz, s.data(), s.size());
        }
        // Copying is deleted so each block is freed exactly once.
        ~Text() { LocalFree(psz); }
        Text(const Text&) = delete;
        Text& operator=(const Text&) = delete;
        // Reads dwLength bytes rather than stopping at a zero, so a wrong length shows up in the
        // comparison.
        std::string Str() const { return std::string(psz, dwLength); }
    };
    std::string Replace(const std::string& s) {
        // Leaves 100 spare bytes. For "TOTAL 10" the capacity starts at 108; after "SUM 10" it
        // must be 106, so capacity moves with length.
        Text t(s, static_cast<DWORD>(s.size()) + 100);
        TextReplacementWithText(&devobj, &t.psz, &t.dwLength, &t.dwCapacity);
        EXPECT_EQ(t.dwCapacity - t.dwLength, 100u);  // the spare room stays
        return t.Str();
    }
    void SaveCoupons(const std::string& s) {
        // One spare byte gives the text its terminator; the names end up in the device state,
        // where CouponList reads them.
        Text t(s, static_cast<DWORD>(s.size()) + 1);
        SaveCouponImgName(&devobj, &t.psz, &t.dwLength);
    }
    DWORD SplitAroundImages(const std::string& s, CTestFont& font) {
        // The string object only supplies the position; the text that is split is the ANSI s. The
        // tests expect every record at x 300, y 40.
        CTestString str(u"ignored", 300, 40);
        return AddTextKeyImgBufAndDevFontData(&devobj, &surface, str.Get(), font.Get(), "FontA11", s.c_str(),
                                              static_cast<DWORD>(s.size()), 300);
    }
};

TEST_F(TextKeysTest, FieldsAreSeparatedByRunsOfTabs) {
    struct Case {
        const char* name;
        std::string value;
        DWORD field;
        const char* expected;  // nullptr = no such field
    };
    const Case cases[] = {
        {"first", "KEY\timg\talt\tcoupon", TEXT_KEY, "KEY"},
        {"fourth", "KEY\timg\talt\tcoupon", COUPON_IMAGE, "coupon"},
        {"leading and repeated tabs", "\t\tKEY\t\t\timg\talt\t\tcoupon", REPLACE_IMAGE, "img"},
        {"fields after the fourth are ignored", "K\ti\ta\tc\textra", COUPON_IMAGE, "c"},
        {"too few fields", "K\ti", ALTERNATE_TEXT, nullptr},
        {"trailing tab makes no field", "K\t", REPLACE_IMAGE, nullptr},
        {"no field at all", "\t\t", TEXT_KEY, nullptr},
        {"empty", "", TEXT_KEY, nullptr},
        {"field index beyond the fourth", "K\ti\ta\tc\textra", 4, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Preset to a nonzero value so the cases with no field prove that the call resets the
        // length to 0.
        DWORD dwLength = 99;
        // The size passed includes the terminating zero of the std::string.
        PSTR psz = GetTokenFromTextKeyData(c.value.c_str(), static_cast<DWORD>(c.value.size() + 1), &dwLength, c.field);
        if (c.expected) {
            ASSERT_NE(psz, nullptr);
            EXPECT_STREQ(psz, c.expected);
            EXPECT_EQ(dwLength, strlen(c.expected));
        } else {
            EXPECT_EQ(psz, nullptr);
            EXPECT_EQ(dwLength, 0u);
        }
        // Each token found is a separate allocation that the caller frees.
        LocalFree(psz);
    }
    EXPECT_TRUE(LogHas("GetTokenFromTextKeyData :  FIRST TOKEN-1 is NULL"));

    // The results show a prefix test: "_NULL_" and "_NULL_X" both mean unused, and so do empty and
    // null. "_NULL" is too short and "X_NULL_" does not start with the marker, so both count as
    // used.
    EXPECT_FALSE(IsTextKeyFieldUsed("_NULL_", 6));
    EXPECT_FALSE(IsTextKeyFieldUsed("_NULL_X", 7));
    EXPECT_FALSE(IsTextKeyFieldUsed("", 0));
    EXPECT_FALSE(IsTextKeyFieldUsed(nullptr, 0));
    EXPECT_TRUE(IsTextKeyFieldUsed("_NULL", 5));
    EXPECT_TRUE(IsTextKeyFieldUsed("X_NULL_", 7));
}

TEST_F(TextKeysTest, PrinterDataValuesAreConvertedToTheCodePage) {
    // A binary value of one byte, stored without a terminator, comes back as read.
    printer->SetData(u"TextKeyFunction", u"One", REG_BINARY, {0x07});
    // The UTF-16 value is stored with its two-byte zero. For "H" plus U+00E9, UTF-8 gives 48 C3 A9
    // and code page 437 gives 48 82.
    printer->SetData(u"TextKeyFunction", u"Wide", REG_SZ, Cat({Utf16Le(u"H\u00E9"), Hex("00 00")}));
    // Three Hangul syllables: 6 bytes of UTF-16 (+2 for the zero) become 9 bytes of UTF-8.
    printer->SetData(u"TextKeyFunction", u"Hangul", REG_SZ, Cat({Utf16Le(u"\uAC00\uB098\uB2E4"), Hex("00 00")}));
    struct Case {
        const char* name;
        const char16_t* value;
        UINT codePage;
        Bytes expected;  // with the terminating zero
    };
    const Case cases[] = {
        {"one byte as read", u"One", CP_UTF8, Hex("07 00")},
        {"UTF-8", u"Wide", CP_UTF8, Hex("48 C3 A9 00")},
        {"OEM code page 437", u"Wide", CP_OEMCP, Hex("48 82 00")},
        {"UTF-8 longer than the UTF-16 value", u"Hangul", CP_UTF8, Hex("EA B0 80 EB 82 98 EB 8B A4 00")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DWORD dwSize = 0;
        // char16_t and WCHAR are both 16-bit units on Windows, so the key name can be
        // reinterpreted directly.
        PBYTE p = GetPrinterDataFromReg(&devobj, reinterpret_cast<LPCWSTR>(c.value), &dwSize, c.codePage);
        ASSERT_NE(p, nullptr);
        EXPECT_TRUE(BytesEqual(Bytes(p, p + c.expected.size()), c.expected));
        // A one-byte value counts its byte; a string counts its bytes with the zero.
        EXPECT_EQ(dwSize, c.expected.size() - (c.expected.size() == 2 ? 1 : 0));
        LocalFree(p);
    }
}

TEST_F(TextKeysTest, PrinterDataFailures) {
    // Preset to 5 to show that a missing value resets the size to 0.
    DWORD dwSize = 5;
    EXPECT_EQ(GetPrinterDataFromReg(&devobj, WSZ("Missing"), &dwSize, CP_UTF8), nullptr);
    EXPECT_EQ(dwSize, 0u);
    EXPECT_TRUE(LogHas("GetPrinterDataFromReg : GetPrinterDataEx failed. (2)"));  // ERROR_FILE_NOT_FOUND

    printer->SetData(u"TextKeyFunction", u"Four", REG_BINARY, Hex("41 00 42 00"));
    // The first allocation fails. The log reports a 5-byte buffer for this 4-byte value.
    machine->failures.FailAllocation(1);
    EXPECT_EQ(GetPrinterDataFromReg(&devobj, WSZ("Four"), &dwSize, CP_UTF8), nullptr);
    EXPECT_TRUE(LogHas("GetPrinterDataFromReg : failed to allocate the buffer. (dwBufSize : 5)"));

    // A copy with no printer handle is refused before any read and logged.
    DEVOBJ noPrinter = devobj;
    noPrinter.hPrinter = nullptr;
    EXPECT_EQ(GetPrinterDataFromReg(&noPrinter, WSZ("Four"), &dwSize, CP_UTF8), nullptr);
    EXPECT_TRUE(LogHas("pdevobj->hPrinter is NULL."));
}

TEST_F(TextKeysTest, TextReplacement) {
    struct Case {
        const char* name;
        std::vector<std::u16string> entries;
        std::string text;
        std::string expected;
    };
    const Case cases[] = {
        {"shorter", {u"TOTAL\t_NULL_\tSUM\t_NULL_"}, "TOTAL 10", "SUM 10"},
        {"longer, inserted text not scanned again", {u"A\t_NULL_\tAA\t_NULL_"}, "A-A", "AA-AA"},
        {"same length", {u"ABC\t_NULL_\tXYZ\t_NULL_"}, "1ABC2ABC", "1XYZ2XYZ"},
        {"later entries see the earlier results", {u"AB\t_NULL_\tX\t_NULL_", u"X\t_NULL_\tYY\t_NULL_"}, "ABAB",
         "YYYY"},
        {"key at the very end", {u"END\t_NULL_\tFIN\t_NULL_"}, "THE END", "THE FIN"},
        {"key longer than the text", {u"LONGKEY\t_NULL_\tX\t_NULL_"}, "LONG", "LONG"},
        {"alternate text _NULL_X counts as empty", {u"TOTAL\t_NULL_\t_NULL_X\t_NULL_"}, "TOTAL", "TOTAL"},
        {"five fields", {u"K\t_NULL_\tV\tcoupon\textra"}, "KK", "VV"},
        // The OEM code page (437) holds U+00E9 as 82.
        {"OEM code page", {u"TOTAL\t_NULL_\t\u00E9\t_NULL_"}, "TOTAL 10", "\x82 10"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case replaces the whole table, so earlier entries do not carry over.
        SetTextKeys(c.entries);
        EXPECT_EQ(Replace(c.text), c.expected);
    }
    EXPECT_TRUE(LogHas("TextReplacementWithText : szAlternateText is NULL or dwAlternateTextLength is ZERO"));
}

TEST_F(TextKeysTest, ReplacementKeepsTheBlockWhenLengthsMatchAndGrowsItOtherwise) {
    SetTextKeys({u"TOTAL\t_NULL_\tSUM\t_NULL_"});
    // The capacity is far above the length. "TOTAL 10" (8) becomes "SUM 10" (6), and the capacity
    // also drops by 2, from 1034 to 1032.
    Text t("TOTAL 10", 1034);
    TextReplacementWithText(&devobj, &t.psz, &t.dwLength, &t.dwCapacity);
    EXPECT_EQ(t.Str(), "SUM 10");
    EXPECT_EQ(t.dwLength, 6u);
    EXPECT_EQ(t.dwCapacity, 1032u);  // both shrink by 2
    EXPECT_EQ(t.psz[6], '\0');       // still terminated

    // "SUM" and "XYZ" have equal lengths, so the same block is rewritten rather than reallocated.
    SetTextKeys({u"SUM\t_NULL_\tXYZ\t_NULL_"});
    const PSTR pBefore = t.psz;
    TextReplacementWithText(&devobj, &t.psz, &t.dwLength, &t.dwCapacity);
    EXPECT_EQ(t.psz, pBefore);  // overwritten in place
    EXPECT_EQ(t.Str(), "XYZ 10");
}

TEST_F(TextKeysTest, ReplacementSkipsMissingEntriesAndNeedsTheTable) {
    // With no table written, the call returns FALSE and logs the missing NumTextKey, leaving the
    // text untouched.
    Text t("TOTAL", 10);
    EXPECT_FALSE(TextReplacementWithText(&devobj, &t.psz, &t.dwLength, &t.dwCapacity));
    EXPECT_TRUE(LogHas("TextReplacementWithText : GetPrinterDataFromReg returned NULL. (NumTextKey)"));
    EXPECT_EQ(t.Str(), "TOTAL");

    // N = 3 but TextKey01 is missing: entries 0 and 2 still apply.
    SetTextKeys({u"A\t_NULL_\tB\t_NULL_", u"x", u"C\t_NULL_\tD\t_NULL_"});
    // Entry 1 is deleted after SetTextKeys wrote it; the loop logs it and moves on, so "AC" still
    // becomes "BD".
    printer->DeleteData(u"TextKeyFunction", u"TextKey01");
    EXPECT_EQ(Replace("AC"), "BD");
    EXPECT_TRUE(LogHas("TextReplacementWithText : GetPrinterDataFromReg returned NULL. (TextKey01)"));

    // An allocation failure stops the replacement, the text stays whole. Allocations before
    // it: "NumTextKey" (1), the entry read and converted (2, 3), its two fields (4, 5).
    SetTextKeys({u"A\t_NULL_\tLONGER\t_NULL_"});
    Text u("xAx", 10);
    // The sixth allocation is the grown block for "xLONGERx". The call still returns TRUE, and the
    // old block and capacity stay as they were.
    machine->failures.FailAllocation(6);
    EXPECT_TRUE(TextReplacementWithText(&devobj, &u.psz, &u.dwLength, &u.dwCapacity));
    EXPECT_EQ(u.Str(), "xAx");
    EXPECT_EQ(u.dwCapacity, 10u);
    EXPECT_TRUE(LogHas("TextReplacementWithText : failed to allocate the buffer. (15)"));  // 10 - 1 + 6
}

TEST_F(TextKeysTest, CouponNamesAreListedOnceInOrderOfFirstOccurrence) {
    struct Case {
        const char* name;
        std::vector<std::u16string> entries;
        std::vector<std::string> strings;
        std::string expected;
    };
    const Case cases[] = {
        {"same coupon in two strings", {u"#C\t_NULL_\t_NULL_\tcoupon1"}, {"x#Cy#C", "#C again"}, "coupon1"},
        {"a name is present only when equal", {u"K1\t_NULL_\t_NULL_\tab", u"K2\t_NULL_\t_NULL_\tb",
                                                u"K3\t_NULL_\t_NULL_\tb"},
         {"K1K2K3"}, "ab/b"},
        {"prefixes are different names", {u"K1\t_NULL_\t_NULL_\tab", u"K2\t_NULL_\t_NULL_\ta",
                                          u"K3\t_NULL_\t_NULL_\tac"},
         {"K3K2K1"}, "ab/a/ac"},
        {"keys not in the text add nothing", {u"K1\t_NULL_\t_NULL_\tab"}, {"none"}, ""},
        {"entry without coupon", {u"K1\t_NULL_\t_NULL_\t_NULL_"}, {"K1"}, ""},
        {"fifth field ignored", {u"K1\t_NULL_\t_NULL_\tc1\tc2"}, {"K1"}, "c1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The coupon list belongs to the device state and persists across calls, so each case
        // frees it and starts empty.
        LocalFree(state->szCouponImgName);
        state->szCouponImgName = nullptr;
        state->dwCouponImgNameLength = 0;
        SetTextKeys(c.entries);
        for (const std::string& s : c.strings) SaveCoupons(s);
        EXPECT_EQ(CouponList(), c.expected);
        // The length counts the terminating zero: "ab/b" gives 5, while an empty list has length
        // 0.
        EXPECT_EQ(state->dwCouponImgNameLength, c.expected.empty() ? 0u : c.expected.size() + 1);
    }
    // The first name is added unchecked. A later duplicate such as the second "coupon1" is logged
    // and skipped. An entry whose coupon field is "_NULL_" logs the empty-coupon line.
    EXPECT_TRUE(LogHas("SaveCouponImgName : adding a coupon name without checking at first time."));
    EXPECT_TRUE(LogHas("SaveCouponImgName : The coupon name, 'coupon1' already exist."));
    EXPECT_TRUE(LogHas("SaveCouponImgName : szCouponImage is NULL or dwCouponImageLength is ZERO"));
}

TEST_F(TextKeysTest, CouponListLookup) {
    // With no list yet, the lookup returns FALSE and logs it.
    EXPECT_FALSE(CheckCouponNameAlreadyExist(&devobj, "a", 1));
    EXPECT_TRUE(LogHas("pOemPDEV->szCouponImgName == NULL"));
    const char list[] = "ab/a/ac";
    // sizeof list is 8 and counts the zero, matching the length convention the coupon tests check.
    state->szCouponImgName = static_cast<PSTR>(LocalAlloc(LPTR, sizeof list));
    memcpy(state->szCouponImgName, list, sizeof list);
    state->dwCouponImgNameLength = sizeof list;
    // Names are compared whole between slashes. "b" is not found inside "ab", "ab/a" spans two
    // names, and an empty name matches nothing.
    EXPECT_TRUE(CheckCouponNameAlreadyExist(&devobj, "a", 1));
    EXPECT_TRUE(CheckCouponNameAlreadyExist(&devobj, "ab", 2));
    EXPECT_TRUE(CheckCouponNameAlreadyExist(&devobj, "ac", 2));
    EXPECT_FALSE(CheckCouponNameAlreadyExist(&devobj, "b", 1));
    EXPECT_FALSE(CheckCouponNameAlreadyExist(&devobj, "ab/a", 4));
    EXPECT_FALSE(CheckCouponNameAlreadyExist(&devobj, "", 0));

    // Saving coupons needs the table as well; with none written, the NumTextKey read fails and is
    // logged.
    SaveCoupons("no table");
    EXPECT_TRUE(LogHas("GetPrinterDataFromReg returned NULL. (NumTextKey)"));
}

TEST_F(TextKeysTest, ImageNamesThatLeaveThePackageFolderAreRefused) {
    // Both targets exist, so a refusal, not a missing file, is what the cases observe.
    WriteWindowsFile(u"C:\\Windows\\secret.bin", Hex("53 45"));
    WriteWindowsFile(u"C:\\Windows\\NRP-K70\\sub\\x.bin", Hex("53 45"));
    struct Case {
        const char* name;
    };
    // Any "..", backslash, slash or colon is refused, even "a..b", which names no parent folder.
    const Case cases[] = {{"..\\secret"}, {"../secret"}, {"sub\\x"}, {"sub/x"}, {"C:secret"}, {"a..b"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Both outputs are preset to nonzero values to show that a refusal clears them.
        PBYTE p = reinterpret_cast<PBYTE>(1);
        DWORD dwSize = 7;
        EXPECT_EQ(GetTextKeyImgBufFromFile(&devobj, c.name, &p, &dwSize), 0u);
        EXPECT_EQ(p, nullptr);
        EXPECT_EQ(dwSize, 0u);
        EXPECT_TRUE(LogHas(std::string("GetTextKeyImgBufFromFile : the image name '") + c.name + "' is refused."));
    }
    // A coupon name with a separator is not listed: it would also split into other names.
    SetTextKeys({u"K\t_NULL_\t_NULL_\t..\\secret", u"L\t_NULL_\t_NULL_\tsub/x"});
    SaveCoupons("KL");
    EXPECT_EQ(CouponList(), "");
    EXPECT_TRUE(LogHas("SaveCouponImgName : the coupon name '..\\secret' is refused."));
}

TEST_F(TextKeysTest, ImageFilesAreReadWhole) {
    WriteWindowsFile(u"C:\\Windows\\NRP-K70\\logo1.bin", Hex("1B 2A 01 02"));
    PBYTE p = nullptr;
    DWORD dwSize = 0;
    EXPECT_EQ(GetTextKeyImgBufFromFile(&devobj, "logo1", &p, &dwSize), 4u);
    ASSERT_NE(p, nullptr);
    EXPECT_TRUE(BytesEqual(Bytes(p, p + dwSize), Hex("1B 2A 01 02")));
    LocalFree(p);

    EXPECT_EQ(GetTextKeyImgBufFromFile(&devobj, "missing", &p, &dwSize), 0u);
    EXPECT_TRUE(LogHas("GetTextKeyImgBufFromFile : CreateFile failed with (2)"));  // ERROR_FILE_NOT_FOUND
    WriteWindowsFile(u"C:\\Windows\\NRP-K70\\empty.bin", {});
    // An empty file yields 0, the same as a missing one.
    EXPECT_EQ(GetTextKeyImgBufFromFile(&devobj, "empty", &p, &dwSize), 0u);
    // The buffer allocation fails: the pointer is cleared and the log gives the file size of 4.
    machine->failures.FailAllocation(1);
    EXPECT_EQ(GetTextKeyImgBufFromFile(&devobj, "logo1", &p, &dwSize), 0u);
    EXPECT_EQ(p, nullptr);
    EXPECT_TRUE(LogHas("GetTextKeyImgBufFromFile : failed to allocate the buffer. (4)"));
    // <Windows>\NRP-K70\ (19) + name + ".bin" (4) must stay below 256 characters.
    EXPECT_EQ(GetTextKeyImgBufFromFile(&devobj, std::string(233, 'n').c_str(), &p, &dwSize), 0u);
    EXPECT_TRUE(LogHas("GetTextKeyImgBufFromFile : the image path is too long. (256 characters)"));
    // 19 + 232 + 4 = 255 is accepted; the file is written so the read returns its 1 byte.
    WriteWindowsFile(u"C:\\Windows\\NRP-K70\\" + std::u16string(232, u'n') + u".bin", Hex("01"));
    EXPECT_EQ(GetTextKeyImgBufFromFile(&devobj, std::string(232, 'n').c_str(), &p, &dwSize), 1u);
    LocalFree(p);
}

TEST_F(TextKeysTest, ReplacementImageSplitsTheStringIntoRecords) {
    SetTextKeys({u"[LOGO]\tlogo1\t_NULL_\t_NULL_"});
    WriteWindowsFile(u"C:\\Windows\\NRP-K70\\logo1.bin", Hex("1B 2A 01 02"));
    CTestFont font(u"FontA11", FO_TYPE_DEVICE, 24);
    // Two commands of 14 bytes and an image of 4.
    EXPECT_EQ(SplitAroundImages("Hi[LOGO]Bye", font), 32u);
    // The text before the key and the text after it each get the font prefix. Their block 2 ends
    // with 1B 4A 18, where 0x18 is the font height 24. The image record has only block 1.
    std::vector<Record> records = TextRecords();
    ASSERT_EQ(records.size(), 3u);
    EXPECT_TRUE(BytesEqual(records[0].block1, kFontA11At300));
    EXPECT_TRUE(BytesEqual(records[0].block2, Cat({Ascii("Hi"), Hex("1B 4A 18")})));
    EXPECT_TRUE(BytesEqual(records[1].block1, Hex("1B 2A 01 02")));
    EXPECT_TRUE(records[1].block2.empty());
    EXPECT_TRUE(BytesEqual(records[2].block1, kFontA11At300));
    EXPECT_TRUE(BytesEqual(records[2].block2, Cat({Ascii("Bye"), Hex("1B 4A 18")})));
    // The image record carries the string's type, height and position like the text records.
    for (const Record& r : records) {
        EXPECT_EQ(r.type, FTYPE_DEVICE_FONT);
        EXPECT_EQ(r.height, 24);
        EXPECT_EQ(r.x, 300);
        EXPECT_EQ(r.y, 40);
    }
    EXPECT_TRUE(LogHas("AddTextKeyImgBufAndDevFontData : '[LOGO]' exists in the string."));
}

TEST_F(TextKeysTest, ImageSplittingCases) {
    WriteWindowsFile(u"C:\\Windows\\NRP-K70\\imgA.bin", Hex("AA"));
    WriteWindowsFile(u"C:\\Windows\\NRP-K70\\imgB.bin", Hex("BB"));
    struct Case {
        const char* name;
        std::vector<std::u16string> entries;
        std::string text;
        std::vector<Bytes> blocks1;  // block 1 of each record in order ("T" = the font command)
        DWORD total;
    };
    // 14-byte prefix; the cases' totals add 14 per text piece and 1 per image, e.g. "x[B]y[A]z" =
    // 3 × 14 + 2 = 44.
    const Bytes T = kFontA11At300;
    const Case cases[] = {
        {"key at the start", {u"[A]\timgA"}, "[A]x", {Hex("AA"), T}, 15},
        {"key at the end", {u"[A]\timgA"}, "x[A]", {T, Hex("AA")}, 15},
        {"adjacent keys", {u"[A]\timgA"}, "[A][A]", {Hex("AA"), Hex("AA")}, 2},
        {"no key: one piece", {u"[A]\timgA"}, "plain", {T}, 14},
        {"missing image drops the key", {u"[A]\tnone"}, "x[A]y", {T, T}, 28},
        // The key lying first in the string decides, whatever the table order.
        {"earliest key first", {u"[A]\timgA", u"[B]\timgB"}, "x[B]y[A]z", {T, Hex("BB"), T, Hex("AA"), T}, 44},
        {"entry without image is not a split key", {u"[A]\t_NULL_\tALT"}, "x[A]y", {T}, 14},
    };
    CTestFont font(u"FontA11", FO_TYPE_DEVICE, 24);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The text buffer accumulates across calls, so each case clears it before counting
        // records.
        LocalFree(state->pTxtBufStart);
        state->pTxtBufStart = nullptr;
        state->dwTxtBufSize = 0;
        SetTextKeys(c.entries);
        EXPECT_EQ(SplitAroundImages(c.text, font), c.total);
        std::vector<Record> records = TextRecords();
        ASSERT_EQ(records.size(), c.blocks1.size());
        for (size_t i = 0; i < records.size(); ++i) EXPECT_TRUE(BytesEqual(records[i].block1, c.blocks1[i])) << i;
    }
}

TEST_F(TextKeysTest, ImageSplittingNeedsTextAndTable) {
    CTestFont font(u"FontA11", FO_TYPE_DEVICE, 24);
    // With no table the call writes nothing and returns 0; a null text is refused the same way and
    // logged.
    EXPECT_EQ(SplitAroundImages("x", font), 0u);
    EXPECT_TRUE(LogHas("AddTextKeyImgBufAndDevFontData : GetPrinterDataFromReg returned NULL. (NumTextKey)"));
    CTestString str(u"x", 0, 0);
    EXPECT_EQ(AddTextKeyImgBufAndDevFontData(&devobj, &surface, str.Get(), font.Get(), "FontA11", nullptr, 0, 0), 0u);
    EXPECT_TRUE(LogHas("AddTextKeyImgBufAndDevFontData : szAnsiText is NULL."));
    EXPECT_EQ(state->dwTxtBufSize, 0u);
}

// ---- through the text hook ---------------------------------------------------------------------

class TextKeysHookTest : public TextKeysTest {
protected:
    void SetUp() override {
        TextKeysTest::SetUp();
        // One key of each kind: text replacement, a replacement image and a coupon.
        SetTextKeys({u"TOTAL\t_NULL_\tSUM\t_NULL_", u"[LOGO]\tlogo1\t_NULL_\t_NULL_", u"#C\t_NULL_\t_NULL_\tcoupon1"});
        WriteWindowsFile(u"C:\\Windows\\NRP-K70\\logo1.bin", Hex("1B 2A 01 02"));
    }
    void Draw(const std::u16string& text) {
        CTestFont font(u"FontA11", FO_TYPE_DEVICE, 24);
        CTestString str(text, 300, 40);
        // A device font at (300, 40); every other argument of the hook is null.
        TextOutHook(&surface, str.Get(), font.Get(), nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, 0);
    }
};

TEST_F(TextKeysHookTest, KeysActOnPrinterFontStrings) {
    // Settings byte 27 set. Replacement runs before the split, so the text before the image reads
    // "#C SUM". "#C" has no alternate text and stays, and nothing follows [LOGO], so only two
    // records remain.
    byteValue[27] = 1;
    Draw(u"#C TOTAL[LOGO]");
    std::vector<Record> records = TextRecords();
    ASSERT_EQ(records.size(), 2u);
    EXPECT_TRUE(BytesEqual(records[0].block2, Cat({Ascii("#C SUM"), Hex("1B 4A 18")})));
    EXPECT_TRUE(BytesEqual(records[1].block1, Hex("1B 2A 01 02")));
    EXPECT_EQ(CouponList(), "coupon1");
}

TEST_F(TextKeysHookTest, KeysOffChangeNothing) {
    // Byte 27 clear: one record holding the string exactly as drawn, and no coupon gathered.
    byteValue[27] = 0;
    Draw(u"#C TOTAL[LOGO]");
    std::vector<Record> records = TextRecords();
    ASSERT_EQ(records.size(), 1u);
    EXPECT_TRUE(BytesEqual(records[0].block1, kFontA11At300));
    EXPECT_TRUE(BytesEqual(records[0].block2, Cat({Ascii("#C TOTAL[LOGO]"), Hex("1B 4A 18")})));
    EXPECT_EQ(CouponList(), "");
}

TEST_F(TextKeysHookTest, ReducedPagesGatherCouponsButPrintTheStringAsDrawn) {
    byteValue[27] = 1;
    byteValue[38] = 1;
    byteValue[40] = 1;  // 75 %
    // The string is recorded as a TrueType record of UTF-16 text with a zero, unchanged. Its
    // coupon is still gathered.
    Draw(u"#C TOTAL[LOGO]");
    std::vector<Record> records = TextRecords();
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].type, FTYPE_TRUETYPE);
    EXPECT_TRUE(BytesEqual(records[0].block2, Cat({Utf16Le(u"#C TOTAL[LOGO]"), Hex("00 00")})));
    EXPECT_EQ(CouponList(), "coupon1");
}

}  // namespace
}  // namespace nktext
