// Wide formatting with the Windows runtime's string conversions, and the code pages.
#include <gtest/gtest.h>

#include "nk/sim.h"

namespace {

TEST(FormatTest, NarrowFormatterTakesWideStringsWithWsAndS) {
    nk::sim::ScopedMachine machine;
    char sz[64];
    // In the narrow formatter %ws takes a wide string and %s a narrow one, so both arguments print
    // as given.
    NkFormatA(sz, sizeof sz, "%ws|%s", WSZ("wide"), "narrow");
    EXPECT_STREQ(sz, "wide|narrow");
    // %S in the narrow formatter takes the other width, which is a wide string here.
    NkFormatA(sz, sizeof sz, "[%S]", WSZ("x"));
    EXPECT_STREQ(sz, "[x]");
    // %05u pads 12 to five digits as 00012, %02X prints 0xAB in upper case as AB, %x prints 255 as
    // ff, and %% writes one percent sign.
    NkFormatA(sz, sizeof sz, "%d %u %05u %02X %x %ld %c%%", -3, 7u, 12u, 0xABu, 255u, static_cast<LONG>(70000), 'z');
    EXPECT_STREQ(sz, "-3 7 00012 AB ff 70000 z%");
    // A null pointer for %s prints as (null) rather than being read.
    NkFormatA(sz, sizeof sz, "%s", static_cast<const char*>(nullptr));
    EXPECT_STREQ(sz, "(null)");
}

TEST(FormatTest, WideFormatterTakesNarrowStringsWithS) {
    nk::sim::ScopedMachine machine;
    WCHAR sz[64];
    // In the wide formatter the widths swap: %s is wide, while %S and %hs both take narrow
    // strings.
    NkFormatW(sz, 64, WSZ("%s/%S/%hs/%d"), WSZ("w"), "n1", "n2", 42);
    EXPECT_EQ(std::u16string(sz), u"w/n1/n2/42");
}

TEST(FormatTest, PrecisionStopsAtItsCountWithoutATerminator) {
    nk::sim::ScopedMachine machine;
    const char abc[3] = {'a', 'b', 'c'};  // no terminator
    const WCHAR xyz[2] = {u'x', u'y'};
    char sz[16];
    // The precision is the most the formatter may read, so these unterminated arrays print whole
    // with no read past their end.
    NkFormatA(sz, sizeof sz, "[%.3s|%.2ws]", abc, xyz);
    EXPECT_STREQ(sz, "[abc|xy]");
    WCHAR wsz[16];
    // %.* takes the precision 2 from the argument list, before the string.
    NkFormatW(wsz, 16, WSZ("%.*s"), 2, xyz);
    EXPECT_EQ(std::u16string(wsz), u"xy");
}

TEST(FormatTest, OutputIsCutToTheBufferAndTerminated) {
    char sz[8];
    // Eight bytes hold seven characters and the terminator, and the return is the seven written,
    // not the ten asked for.
    int n = NkFormatA(sz, sizeof sz, "%s", "0123456789");
    EXPECT_EQ(n, 7);
    EXPECT_STREQ(sz, "0123456");
    WCHAR wsz[4];
    NkFormatW(wsz, 4, WSZ("%s"), WSZ("abcdef"));
    EXPECT_EQ(std::u16string(wsz), u"abc");
}

TEST(CodePageTest, AnsiConversionFollowsTheMachineCodePage) {
    nk::sim::ScopedMachine machine;
    struct Case {
        UINT cp;
        std::u16string text;
        std::string bytes;
    } cases[] = {
        {1252, u"caf\u00e9 \u20ac", "caf\xE9 \x80"},
        {949, u"\uD55C\uAE00", "\xC7\xD1\xB1\xDB"},   // Hangul "han-geul" in CP949
        {936, u"\u4E2D\u6587", "\xD6\xD0\xCE\xC4"},   // "zhong-wen" in GBK
        {932, u"\u65E5\u672C", "\x93\xFA\x96\x7B"},   // "ni-hon" in Shift-JIS
        {950, u"\u4E2D\u6587", "\xA4\xA4\xA4\xE5"},   // in Big5
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.cp);
        // CP_ACP in the calls below resolves through this machine field, so each case converts
        // with its own code page.
        machine->ansiCodePage = c.cp;
        char sz[32] = {};
        int n = WideCharToMultiByte(CP_ACP, 0, c.text.c_str(), -1, sz, sizeof sz, nullptr, nullptr);
        // A length of -1 counts the terminator, hence the byte length plus one.
        EXPECT_EQ(n, static_cast<int>(c.bytes.size()) + 1);
        EXPECT_EQ(std::string(sz), c.bytes);
        WCHAR wsz[32] = {};
        n = MultiByteToWideChar(CP_ACP, 0, c.bytes.c_str(), -1, wsz, 32);
        // The wide count is in UTF-16 units, one for each of these characters, plus the
        // terminator.
        EXPECT_EQ(n, static_cast<int>(c.text.size()) + 1);
        EXPECT_EQ(std::u16string(wsz), c.text);
    }
    machine->ansiCodePage = 949;
    // 0xC7 is the first byte of the CP949 case above, while 0x41 is an ASCII byte and leads
    // nothing.
    EXPECT_TRUE(IsDBCSLeadByteEx(CP_ACP, 0xC7));
    EXPECT_FALSE(IsDBCSLeadByteEx(CP_ACP, 0x41));
}

TEST(CodePageTest, UnmappableCharactersBecomeTheDefaultCharacter) {
    nk::sim::ScopedMachine machine;
    BOOL bUsed = FALSE;
    char sz[8] = {};
    int n = WideCharToMultiByte(CP_ACP, 0, WSZ("a\u4E2Db"), -1, sz, sizeof sz, nullptr, &bUsed);
    // The three bytes a?b plus the terminator give 4, and the unmappable middle character became
    // the default character and set bUsed.
    EXPECT_EQ(n, 4);
    EXPECT_STREQ(sz, "a?b");
    EXPECT_TRUE(bUsed);
    // Too small a buffer fails with its error; size 0 asks for the size.
    SetLastError(0);
    // Two bytes cannot hold abc and its terminator, so the call returns 0 rather than a cut
    // string.
    EXPECT_EQ(WideCharToMultiByte(CP_ACP, 0, WSZ("abc"), -1, sz, 2, nullptr, nullptr), 0);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
    // A null buffer with size 0 returns the size needed: two UTF-8 bytes for the character and one
    // for the terminator.
    EXPECT_EQ(WideCharToMultiByte(CP_UTF8, 0, WSZ("\u00e9"), -1, nullptr, 0, nullptr, nullptr), 3);
    machine->oemCodePage = 437;
    // CP_OEMCP follows oemCodePage, not ansiCodePage, and a length of 1 counts no terminator, so
    // one byte comes back.
    EXPECT_EQ(WideCharToMultiByte(CP_OEMCP, 0, WSZ("\u00e9"), 1, sz, sizeof sz, nullptr, nullptr), 1);
    EXPECT_EQ(static_cast<unsigned char>(sz[0]), 0x82);
}

TEST(WideStringTest, Helpers) {
    EXPECT_EQ(NkWcsLen(WSZ("abc")), 3u);
    EXPECT_EQ(NkWcsLen(nullptr), 0u);
    EXPECT_EQ(NkWcsICmp(WSZ("Option1"), WSZ("OPTION1")), 0);
    EXPECT_NE(NkWcsCmp(WSZ("Option1"), WSZ("OPTION1")), 0);
    const WCHAR* psz = WSZ("LANDSCAPE_CC270");
    // The match starts after the ten characters of LANDSCAPE_.
    EXPECT_EQ(NkWcsStr(psz, WSZ("CC270")), psz + 10);
    // A needle longer than the haystack finds nothing.
    EXPECT_EQ(NkWcsStr(WSZ("ab"), WSZ("abc")), nullptr);
    WCHAR buf[4];
    // The copy is cut to three characters and the terminator, and it returns the three it copied.
    EXPECT_EQ(NkWcsCopy(buf, 4, WSZ("abcdef")), 3u);
    EXPECT_EQ(std::u16string(buf), u"abc");
    EXPECT_EQ(NkToUtf8(WSZ("\u00e9")), "\xC3\xA9");
}

}  // namespace
