// Barcode and 2D-code commands: the name table, 1D symbologies with Code128 packing, the six 2D
// kinds with their scaling limits, and the preview block.
#include <cstring>

#include "barcode.h"
#include "textfixture.h"

namespace nktext {
namespace {

using nktest::BytesEqual;
using nktest::Cat;
using nktest::Hex;
using nktest::Repeat;

// Fixture that calls the barcode builders on the UI settings in state->m_UIInfo and captures both
// the allocated command and the text the builders rewrite in place.
class BarcodeTest : public TextTest {
protected:
    // dwCommand is the returned command length, command a copy of the allocated bytes, text the
    // first dwLength bytes of the buffer after the call, and nHeight the height passed in and out.
    struct Result {
        DWORD dwCommand = 0;
        Bytes command;
        Bytes text;       // the text's length bytes
        Bytes rest;       // the capacity behind the text
        int nHeight = 0;
    };
    // Runs a builder on a text inside a block of dwCapacity bytes filled with 0xEE behind it.
    Result Build(bool b2d, const char* szFontName, BYTE byType, const Bytes& text, DWORD dwCapacity, DWORD x,
                 FLOAT fScale) {
        // The 8 bytes past the capacity stay 0xEE unless a builder writes beyond the capacity it
        // was given.
        std::vector<char> buffer(dwCapacity + 8, static_cast<char>(0xEE));
        memcpy(buffer.data(), text.data(), text.size());
        DWORD dwLength = static_cast<DWORD>(text.size());
        PBYTE pCommand = nullptr;
        Result r;
        // 24 goes in as the height; 1D builders overwrite it and 2D builders leave it.
        r.nHeight = 24;
        // Both builders take the same arguments, so one pointer serves both.
        auto builder = b2d ? Get2dCodeCommand : Get1dCodeCommand;
        r.dwCommand = builder(&state->m_UIInfo, &pCommand, szFontName, buffer.data(), &dwLength, dwCapacity, byType,
                              &r.nHeight, x, fScale);
        // The builder allocates the command; it is copied before being released with LocalFree.
        if (pCommand) r.command.assign(pCommand, pCommand + r.dwCommand);
        LocalFree(pCommand);
        // The builder replaces the text in place and updates dwLength, so the text and the rest
        // are split at the new length.
        r.text.assign(buffer.begin(), buffer.begin() + dwLength);
        r.rest.assign(buffer.begin() + dwLength, buffer.end());
        return r;
    }
    Result Build1d(const char* szFontName, const std::string& text, DWORD x = 0, FLOAT fScale = 1.0f) {
        // The type comes from the name lookup; the capacity is twice the text plus 1026, e.g. 1036
        // for five characters.
        return Build(false, szFontName, GetBarcodeType(szFontName), Ascii(text),
                     2 * static_cast<DWORD>(text.size()) + 1026, x, fScale);
    }
    Result Build2d(const char* szFontName, const Bytes& data, DWORD x = 0, FLOAT fScale = 1.0f) {
        return Build(true, szFontName, GetBarcodeType(szFontName), data, 2 * static_cast<DWORD>(data.size()) + 1026,
                     x, fScale);
    }
    void SetBarcodeInfo(int k, const Bytes& record) {
        // Five-byte records numbered from 1: slot 3 fills bytes 10 to 14.
        memcpy(state->m_UIInfo.BarcodeInfo + (k - 1) * 5, record.data(), 5);
    }
    void SetCodeData(int k, const Bytes& record) {
        // Twenty-byte records numbered from 1: slot 2 fills bytes 20 to 39.
        memcpy(state->m_UIInfo.CodeData + (k - 1) * 20, record.data(), 20);
    }
    // The built-in 2D record with some bytes changed.
    static Bytes CodeRecord(std::initializer_list<std::pair<int, BYTE>> changes) {
        Bytes r = Hex("00 00 03 00 03 00 00 01 03 00 34 03 32 02 02 20 02 02 31 00");
        // Each pair sets byte i (0 to 19) of the copy to v, applied in the given order.
        for (auto [i, v] : changes) r[i] = v;
        return r;
    }
};

TEST_F(BarcodeTest, NamesMatchWholeAndIgnoringCase) {
    struct Case {
        const char* name;
        BYTE expected;
    };
    const Case cases[] = {
        {"UPC-A", 65}, {"upc-e", 66}, {"JAN13(EAN)", 67}, {"JAN13 (EAN)", 67}, {"jan8 (ean)", 68},
        {"Code39", 69}, {"ITF", 70}, {"Codabar", 71}, {"Code93", 72}, {"code128", 73},
        {"Code128X", 0}, {"Code 128", 0}, {"XCode39", 0},
        {"Barcode1", 129}, {"BARCODE9", 129}, {"Barcode10", 0},
        {"PDF417", 130}, {"QR Code", 131}, {"qr code", 131}, {"QRCode", 0},
        {"DATAMATRIX Code", 132}, {"datamatrix", 132},
        {"MAXI Code", 133}, {"MAXI Code[Mode2]", 134}, {"MAXI Code[Mode3]", 135}, {"MAXI Code[Mode4]", 136},
        {"GS1 Databar", 137}, {"GS1 Databar Omnidirect", 138}, {"GS1 Databar Truncated", 139},
        {"GS1 Databar Stacked", 140}, {"GS1 Databar Stacked Omnidirect", 141}, {"GS1 Databar UPC-A", 142},
        {"GS1 Databar UPC-E", 143}, {"GS1 Databar EAN-13", 144}, {"GS1 Databar EAN-8", 145},
        {"GS1 Databar UCC/EAN-128&CC-A/B", 146}, {"GS1 Databar UCC/EAN-128&CC-C", 147},
        {"Aztec", 148}, {"Aztec[DataMode]", 149}, {"Aztec[GS1Mode]", 150}, {"Aztec[UnicodeMode]", 151},
        {"2D-Code1", 152}, {"2d-code8", 152}, {"2D-Code9", 0}, {"", 0},
    };
    // Names must match whole and ignore case; extra spaces, prefixes or suffixes give 0, every
    // Barcode1 to Barcode9 gives 129 and every 2D-Code1 to 2D-Code8 gives 152.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(GetBarcodeType(c.name), c.expected);
    }
    // A null name answers 0, the same as an unknown one.
    EXPECT_EQ(GetBarcodeType(nullptr), 0);
    // 51 names and the empty closing entry.
    EXPECT_EQ(g_BarcodeFlag[BARCODE_FLAG_COUNT - 1].dwType, 0u);
    EXPECT_EQ(g_BarcodeFlag[BARCODE_FLAG_COUNT - 1].szFlag[0], '\0');
    // Every entry before the last has a nonzero type, so the last is the only closing entry.
    for (DWORD i = 0; i + 1 < BARCODE_FLAG_COUNT; ++i) EXPECT_NE(g_BarcodeFlag[i].dwType, 0u) << i;
}

TEST_F(BarcodeTest, OneDimensionalCommands) {
    struct Case {
        const char* name;
        const char* font;
        std::string text;
        DWORD x;
        FLOAT scale;
        Bytes command;
        Bytes text2;
        int height;
    };
    const Case cases[] = {
        // w 2, h 32 (50), GS H / GS f replaced by six zero bytes, X 10; GS k 45 (code 69) n 5.
        {"Code39 12345", "Code39", "12345", 10, 1.0f, Hex("1D 77 02 1D 68 32 00 00 00 00 00 00 1B 24 0A 00"),
         Hex("1D 6B 45 05 31 32 33 34 35"), 50},
        {"UPC-A", "UPC-A", "01234567890", 0x0102, 1.0f, Hex("1D 77 02 1D 68 32 00 00 00 00 00 00 1B 24 02 01"),
         Cat({Hex("1D 6B 41 0B"), Ascii("01234567890")}), 50},
        // {C then 12 34 56: (0x31 * 10 + 0x32 - 528) = 12 = 0C, 34 = 22, 56 = 38; length 8 / 2 + 1 = 5.
        {"Code128 set C", "Code128", "{C123456", 0, 1.0f, Hex("1D 77 02 1D 68 32 00 00 00 00 00 00 1B 24 00 00"),
         Hex("1D 6B 49 05 7B 43 0C 22 38"), 50},
        {"Code128 odd length", "Code128", "{C12345", 0, 1.0f, Hex("1D 77 02 1D 68 32 00 00 00 00 00 00 1B 24 00 00"),
         Hex("1D 6B 49 07 7B 43 31 32 33 34 35"), 50},
        {"Code128 set B", "Code128", "{B1234", 0, 1.0f, Hex("1D 77 02 1D 68 32 00 00 00 00 00 00 1B 24 00 00"),
         Hex("1D 6B 49 06 7B 42 31 32 33 34"), 50},
        {"Code128 only the prefix", "Code128", "{C", 0, 1.0f, Hex("1D 77 02 1D 68 32 00 00 00 00 00 00 1B 24 00 00"),
         Hex("1D 6B 49 02 7B 43"), 50},
        // Scale 0.5: w trunc(1.5) = 1 raised to 2; h trunc(25.5) = 25 = 19; X trunc(51.0) = 51 = 33.
        {"Code39 at 50 %", "Code39", "1", 101, 0.5f, Hex("1D 77 02 1D 68 19 00 00 00 00 00 00 1B 24 33 00"),
         Hex("1D 6B 45 01 31"), 25},
        // A scale of 1 or more changes nothing.
        {"Code39 at 100 %", "Code39", "1", 101, 1.0f, Hex("1D 77 02 1D 68 32 00 00 00 00 00 00 1B 24 65 00"),
         Hex("1D 6B 45 01 31"), 50},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Result r = Build1d(c.font, c.text, c.x, c.scale);
        // Every 1D case yields a command of the same 16 bytes; the cases differ only in the field
        // values.
        EXPECT_EQ(r.dwCommand, 16u);
        EXPECT_TRUE(BytesEqual(r.command, c.command));
        EXPECT_TRUE(BytesEqual(r.text, c.text2));
        EXPECT_EQ(r.nHeight, c.height);
        // The whole capacity behind the text is cleared; the bytes behind it stay.
        const DWORD dwCapacity = 2 * static_cast<DWORD>(c.text.size()) + 1026;
        EXPECT_TRUE(BytesEqual(r.rest, Cat({Repeat(0, dwCapacity - r.text.size()), Repeat(0xEE, 8)})));
    }
    // The log line comes from the odd-length subset C case, whose digits stay unpacked.
    EXPECT_TRUE(LogHas("Get1dCodeCommand : not satisfy conditions for code128 subset C."));
}

TEST_F(BarcodeTest, UserBarcodesTakeEveryParameterFromTheirRecord) {
    struct Case {
        const char* name;
        const char* font;
        Bytes record;
        std::string text;
        Bytes command;
        Bytes text2;
        int height;
    };
    const Case cases[] = {
        // index 8 -> m = 41 + 8 = 49 (Code128 rules apply); w 3, h 64, GS H 2, GS f 1; X 0x0102.
        {"Barcode3 as Code128", "Barcode3", Hex("08 03 64 02 01"), "{C1234",
         Hex("1D 77 03 1D 68 64 1D 48 02 1D 66 01 1B 24 02 01"), Hex("1D 6B 49 04 7B 43 0C 22"), 100},
        // w 9 limited to 6, h 0 raised to 1; index C0 -> m = (41 + C0) mod 256 = 01.
        {"limits", "Barcode9", Hex("C0 09 00 00 00"), "1", Hex("1D 77 06 1D 68 01 1D 48 00 1D 66 00 1B 24 02 01"),
         Hex("1D 6B 01 01 31"), 1},
        {"module width 1 raised to 2", "Barcode1", Hex("04 01 10 01 00"), "1",
         Hex("1D 77 02 1D 68 10 1D 48 01 1D 66 00 1B 24 02 01"), Hex("1D 6B 45 01 31"), 16},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // font[7] is the digit after "Barcode", so "Barcode3" writes its record into slot 3.
        SetBarcodeInfo(c.font[7] - '0', c.record);
        // Every case places the code at X 0x0102, which shows up as the last two command bytes 02
        // 01.
        Result r = Build1d(c.font, c.text, 0x0102);
        EXPECT_TRUE(BytesEqual(r.command, c.command));
        EXPECT_TRUE(BytesEqual(r.text, c.text2));
        EXPECT_EQ(r.nHeight, c.height);
    }
}

TEST_F(BarcodeTest, OneDimensionalLimitsAndFailures) {
    // Capacity must hold the data and the 4 bytes of GS k.
    Result r = Build(false, "Code39", 69, Ascii("12345"), 8, 0, 1.0f);
    EXPECT_EQ(r.dwCommand, 0u);
    EXPECT_TRUE(LogHas("Get1dCodeCommand : BUFFER SIZE IS NOT ENOUGH. (dwAnsiTextBufSize)"));
    r = Build(false, "Code39", 69, Ascii("12345"), 9, 0, 1.0f);
    EXPECT_EQ(r.dwCommand, 16u);
    EXPECT_TRUE(BytesEqual(r.text, Hex("1D 6B 45 05 31 32 33 34 35")));

    // n is one byte: 255 data bytes print, 256 print nothing.
    r = Build1d("Code39", std::string(255, '7'));
    EXPECT_EQ(r.dwCommand, 16u);
    // Only the header is compared; FF is the data length 255.
    EXPECT_TRUE(BytesEqual(Bytes(r.text.begin(), r.text.begin() + 4), Hex("1D 6B 45 FF")));
    r = Build1d("Code39", std::string(256, '7'));
    EXPECT_EQ(r.dwCommand, 0u);
    EXPECT_TRUE(LogHas("Get1dCodeCommand : the barcode data of 256 bytes is too long; nothing is printed."));
    // Code128 set C packing brings 258 characters to 130: printable.
    r = Build1d("Code128", "{C" + std::string(256, '9'));
    EXPECT_EQ(r.dwCommand, 16u);
    // The 256 nines pack pairwise into 128 bytes of 99; with the two prefix bytes the length is
    // 130 = 82.
    EXPECT_TRUE(BytesEqual(r.text, Cat({Hex("1D 6B 49 82 7B 43"), Repeat(99, 128)})));

    // A 2D type given to the 1D builder is rejected.
    r = Build(false, "PDF417", 130, Ascii("1"), 1028, 0, 1.0f);
    EXPECT_EQ(r.dwCommand, 0u);
    EXPECT_TRUE(LogHas("Get1dCodeCommand : NOT SUPPORTTED BARCODE TYPE."));

    // With a simulated allocation failure the builder returns 0 and gives no command, so Build
    // leaves command empty.
    machine->failures.FailAllocation(1);
    r = Build1d("Code39", "1");
    EXPECT_EQ(r.dwCommand, 0u);
    EXPECT_TRUE(r.command.empty());
    EXPECT_TRUE(LogHas("Get1dCodeCommand : failed to allocate the buffer. (pbyBuffer)"));
}

TEST_F(BarcodeTest, QrCodeCommandAndFraming) {
    const Bytes data = Ascii("0123456789");
    Result r = Build2d("QR Code", data, 0);
    // ESC $ 0 0; fn 41 model (byte 7 = 1 -> 32) with n2 00; fn 43 module 03; fn 45 level 30.
    EXPECT_EQ(r.dwCommand, 29u);
    EXPECT_TRUE(BytesEqual(r.command, Hex("1B 24 00 00 1D 28 6B 04 00 31 41 32 00 1D 28 6B 03 00 31 43 03"
                                          "1D 28 6B 03 00 31 45 30")));
    // Store: pL pH = 10 + 3 = 0D 00; print: 1D 28 6B 03 00 31 51 30.
    EXPECT_TRUE(BytesEqual(r.text, Cat({Hex("1D 28 6B 0D 00 31 50 30"), data, Hex("1D 28 6B 03 00 31 51 30")})));
    EXPECT_EQ(r.nHeight, 24);  // a 2D code leaves the height alone
}

TEST_F(BarcodeTest, EveryTwoDimensionalKind) {
    struct Case {
        const char* name;
        const char* font;
        Bytes command;  // after ESC $ 50 01
        BYTE cn;
    };
    const Case cases[] = {
        // Built-in record: columns 00, rows 00, width 03, row height 03, level -> 30 30, options 00.
        {"PDF417", "PDF417",
         Hex("1D 28 6B 03 00 30 41 00 1D 28 6B 03 00 30 42 00 1D 28 6B 03 00 30 43 03 1D 28 6B 03 00 30 44 03"
             "1D 28 6B 04 00 30 45 30 30 1D 28 6B 03 00 30 46 00"),
         0x30},
        {"Data Matrix", "DATAMATRIX Code", Hex("1D 28 6B 03 00 33 43 03"), 0x33},
        {"MaxiCode mode 34", "MAXI Code", Hex("1D 28 6B 03 00 32 41 34"), 0x32},
        {"MaxiCode mode 2", "MAXI Code[Mode2]", Hex("1D 28 6B 03 00 32 41 32"), 0x32},
        {"MaxiCode mode 3", "MAXI Code[Mode3]", Hex("1D 28 6B 03 00 32 41 33"), 0x32},
        {"MaxiCode mode 4", "MAXI Code[Mode4]", Hex("1D 28 6B 03 00 32 41 34"), 0x32},
        // GS1: type 34 for Stacked; the two widths with length bytes 04 00; fn 44 20; fn 46 02.
        {"GS1 DataBar Stacked", "GS1 Databar Stacked",
         Hex("1D 28 6B 03 00 34 41 34 1D 28 6B 04 00 34 42 02 02 1D 28 6B 03 00 34 44 20 1D 28 6B 03 00 34 46 02"),
         0x34},
        {"GS1 DataBar EAN-13", "GS1 Databar EAN-13",
         Hex("1D 28 6B 03 00 34 41 3A 1D 28 6B 04 00 34 42 02 02 1D 28 6B 03 00 34 44 20 1D 28 6B 03 00 34 46 02"),
         0x34},
        {"GS1 DataBar CC-C", "GS1 Databar UCC/EAN-128&CC-C",
         Hex("1D 28 6B 03 00 34 41 3D 1D 28 6B 04 00 34 42 02 02 1D 28 6B 03 00 34 44 20 1D 28 6B 03 00 34 46 02"),
         0x34},
        {"Aztec", "Aztec", Hex("1D 28 6B 03 00 35 41 02 1D 28 6B 03 00 35 42 31 1D 28 6B 03 00 35 43 00"), 0x35},
        {"Aztec GS1 mode", "Aztec[GS1Mode]",
         Hex("1D 28 6B 03 00 35 41 02 1D 28 6B 03 00 35 42 31 1D 28 6B 03 00 35 43 01"), 0x35},
        {"Aztec Unicode mode", "Aztec[UnicodeMode]",
         Hex("1D 28 6B 03 00 35 41 02 1D 28 6B 03 00 35 42 31 1D 28 6B 03 00 35 43 02"), 0x35},
    };
    const Bytes data = Ascii("AB");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Result r = Build2d(c.font, data, 0x0150);
        const Bytes expected = Cat({Hex("1B 24 50 01"), c.command});
        EXPECT_EQ(r.dwCommand, expected.size());
        EXPECT_TRUE(BytesEqual(r.command, expected));
        // The store block length is the data plus 3: "AB" gives 05 00; the kind's byte cn appears
        // in both the store and print blocks.
        const Bytes framed = Cat({Hex("1D 28 6B 05 00"), Bytes{c.cn}, Hex("50 30 41 42 1D 28 6B 03 00"), Bytes{c.cn},
                                  Hex("51 30")});
        EXPECT_TRUE(BytesEqual(r.text, framed));
    }
}

TEST_F(BarcodeTest, UserTwoDimensionalRecordsAndScaling) {
    struct Case {
        const char* name;
        Bytes record;
        DWORD x;
        FLOAT scale;
        Bytes command;
    };
    const Case cases[] = {
        // PDF417 columns 40 rows 4 width 9 row height 1 level 5 options 1, unscaled: no limits apply.
        {"PDF417 unscaled", CodeRecord({{1, 0x40}, {2, 9}, {3, 4}, {4, 1}, {5, 5}, {6, 1}}), 101, 1.0f,
         Hex("1B 24 65 00 1D 28 6B 03 00 30 41 40 1D 28 6B 03 00 30 42 04 1D 28 6B 03 00 30 43 09"
             "1D 28 6B 03 00 30 44 01 1D 28 6B 04 00 30 45 30 35 1D 28 6B 03 00 30 46 01")},
        // At 50 %: columns trunc(32.5) = 32 limited to 1E; rows trunc(2.5) = 2 < 3 -> 0; width
        // trunc(5.0) = 5; row height trunc(1.0) = 1 raised to 2; X trunc(51.0) = 51 = 33.
        {"PDF417 at 50 %", CodeRecord({{1, 0x40}, {2, 9}, {3, 4}, {4, 1}, {5, 5}, {6, 1}}), 101, 0.5f,
         Hex("1B 24 33 00 1D 28 6B 03 00 30 41 1E 1D 28 6B 03 00 30 42 00 1D 28 6B 03 00 30 43 05"
             "1D 28 6B 03 00 30 44 02 1D 28 6B 04 00 30 45 30 35 1D 28 6B 03 00 30 46 01")},
        // Rows 200 at 50 % = 100 limited to 5A; width 20 -> 10 limited to 8; level 9 -> 30.
        {"PDF417 upper limits", CodeRecord({{2, 20}, {3, 200}, {4, 20}, {5, 9}}), 0, 0.5f,
         Hex("1B 24 00 00 1D 28 6B 03 00 30 41 00 1D 28 6B 03 00 30 42 5A 1D 28 6B 03 00 30 43 08"
             "1D 28 6B 03 00 30 44 08 1D 28 6B 04 00 30 45 30 30 1D 28 6B 03 00 30 46 00")},
        // QR model 2 -> 31, module 20 at 50 % -> 10 limited to 8, level 3 -> 33.
        {"QR scaled", CodeRecord({{0, 1}, {7, 2}, {8, 20}, {9, 3}}), 0, 0.5f,
         Hex("1B 24 00 00 1D 28 6B 04 00 31 41 31 00 1D 28 6B 03 00 31 43 08 1D 28 6B 03 00 31 45 33")},
        // QR module 1 at 25 %: trunc(0.75) = 0 raised to 1; level 4 -> 30.
        {"QR lower limit", CodeRecord({{0, 1}, {8, 1}, {9, 4}}), 0, 0.25f,
         Hex("1B 24 00 00 1D 28 6B 04 00 31 41 32 00 1D 28 6B 03 00 31 43 01 1D 28 6B 03 00 31 45 30")},
        // Data Matrix module 10 at 50 % -> 5 limited to 3; module 3 at 25 % -> 1 raised to 2.
        {"Data Matrix upper", CodeRecord({{0, 2}, {11, 10}}), 0, 0.5f, Hex("1B 24 00 00 1D 28 6B 03 00 33 43 03")},
        {"Data Matrix lower", CodeRecord({{0, 2}, {11, 3}}), 0, 0.25f, Hex("1B 24 00 00 1D 28 6B 03 00 33 43 02")},
        // MaxiCode mode 37 is limited to 34, mode 10 to 32, scaled or not.
        {"MaxiCode 37", CodeRecord({{0, 3}, {10, 0x37}}), 0, 1.0f, Hex("1B 24 00 00 1D 28 6B 03 00 32 41 34")},
        {"MaxiCode 10", CodeRecord({{0, 3}, {10, 0x10}}), 0, 1.0f, Hex("1B 24 00 00 1D 28 6B 03 00 32 41 32")},
        // GS1 widths 10, 20 at 50 % -> 5, 10 limited to 8; fn 44 32 -> 16 = 10.
        {"GS1 scaled", CodeRecord({{0, 4}, {12, 0x33}, {13, 10}, {14, 20}, {15, 32}, {16, 7}}), 0, 0.5f,
         Hex("1B 24 00 00 1D 28 6B 03 00 34 41 33 1D 28 6B 04 00 34 42 05 08 1D 28 6B 03 00 34 44 10"
             "1D 28 6B 03 00 34 46 07")},
        // GS1 width 1 and fn 44 1 at 25 %: trunc(0.75) = 0 raised to 1.
        {"GS1 lower limits", CodeRecord({{0, 4}, {13, 1}, {14, 1}, {15, 1}}), 0, 0.25f,
         Hex("1B 24 00 00 1D 28 6B 03 00 34 41 32 1D 28 6B 04 00 34 42 01 01 1D 28 6B 03 00 34 44 01"
             "1D 28 6B 03 00 34 46 02")},
        // Aztec fn 41 20 at 50 % -> 10 limited to 8.
        {"Aztec scaled", CodeRecord({{0, 5}, {17, 20}, {18, 0x33}, {19, 2}}), 0, 0.5f,
         Hex("1B 24 00 00 1D 28 6B 03 00 35 41 08 1D 28 6B 03 00 35 42 33 1D 28 6B 03 00 35 43 02")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Every case writes slot 2, the record "2D-Code2" reads.
        SetCodeData(2, c.record);
        Result r = Build2d("2D-Code2", Ascii("1"), c.x, c.scale);
        // The command length depends on the kind, from 12 bytes for Data Matrix to 52 for PDF417.
        EXPECT_EQ(r.dwCommand, c.command.size());
        EXPECT_TRUE(BytesEqual(r.command, c.command));
    }
}

TEST_F(BarcodeTest, TwoDimensionalFailures) {
    // Kind 6 follows the six kinds 0 to 5 and is rejected.
    SetCodeData(4, CodeRecord({{0, 6}}));
    Result r = Build2d("2D-Code4", Ascii("1"));
    EXPECT_EQ(r.dwCommand, 0u);
    EXPECT_TRUE(LogHas("Get2dCodeCommand : NOT SUPPORTTED 2D CODE KIND. (6)"));

    // Capacity must hold the data and the 16 framing bytes.
    r = Build(true, "QR Code", 131, Ascii("0123456789"), 25, 0, 1.0f);
    EXPECT_EQ(r.dwCommand, 0u);
    EXPECT_TRUE(LogHas("Get2dCodeCommand : BUFFER SIZE IS NOT ENOUGH. (AnsiTextBufSize)"));
    r = Build(true, "QR Code", 131, Ascii("0123456789"), 26, 0, 1.0f);
    EXPECT_EQ(r.dwCommand, 29u);

    // With a simulated allocation failure the 2D builder also returns 0 and logs the buffer.
    machine->failures.FailAllocation(1);
    r = Build2d("QR Code", Ascii("1"));
    EXPECT_EQ(r.dwCommand, 0u);
    EXPECT_TRUE(LogHas("Get2dCodeCommand : failed to allocate the buffer. (pbyBuffer)"));
}

TEST_F(BarcodeTest, SettingRecordsByName) {
    SetBarcodeInfo(3, Hex("01 02 03 04 05"));
    BYTE bar[5] = {9, 9, 9, 9, 9};
    // For a user barcode the slot's five bytes are copied out; the 2D record pointer may be null
    // here.
    EXPECT_TRUE(Get1d2dCodeSetting(&state->m_UIInfo, "Barcode3", 129, bar, nullptr));
    EXPECT_TRUE(BytesEqual(Bytes(bar, bar + 5), Hex("01 02 03 04 05")));
    BYTE untouched[5] = {9, 9, 9, 9, 9};
    // Slot 0 does not exist, so the call fails and leaves the output bytes as they were.
    EXPECT_FALSE(Get1d2dCodeSetting(&state->m_UIInfo, "Barcode0", 129, untouched, nullptr));
    EXPECT_TRUE(BytesEqual(Bytes(untouched, untouched + 5), Hex("09 09 09 09 09")));
    EXPECT_TRUE(LogHas("Get1d2dCodeSetting : NOT SUPPORTTED BARCODE NUMBER"));
    // A null name fails as well.
    EXPECT_FALSE(Get1d2dCodeSetting(&state->m_UIInfo, nullptr, 129, bar, nullptr));

    // A fixed 2D kind sets byte 0 and its one fixed byte; the rest stays as the caller filled it.
    BYTE rec[20] = {};
    // For a 2D kind the 1D record pointer may be null.
    EXPECT_TRUE(Get1d2dCodeSetting(&state->m_UIInfo, "GS1 Databar Truncated", 139, nullptr, rec));
    Bytes expected(20, 0);
    expected[0] = 4;
    expected[12] = 0x33;
    EXPECT_TRUE(BytesEqual(Bytes(rec, rec + 20), expected));
}

TEST_F(BarcodeTest, PreviewBlockFollowsTheData) {
    struct Case {
        const char* name;
        const char* font;
        const char16_t* file;
    };
    const Case cases[] = {
        {"1D", "Code39", u"1D_CODE.bin"},           {"user 1D", "Barcode2", u"1D_CODE.bin"},
        {"PDF417", "PDF417", u"2D_PDF417.bin"},     {"QR Code", "QR Code", u"2D_QRCODE.bin"},
        {"Data Matrix", "DATAMATRIX", u"2D_DATAMATRIX.bin"}, {"MaxiCode", "MAXI Code[Mode3]", u"2D_MAXICODE.bin"},
        {"GS1", "GS1 Databar", u"2D_GS1DATABAR.bin"}, {"Aztec", "Aztec", u"2D_AZTEC.bin"},
    };
    // Each case writes a distinct three-byte file (10 11 12, then 20 21 22, ...), so the output
    // shows which file was read.
    BYTE by = 0x10;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Bytes file = {by, static_cast<BYTE>(by + 1), static_cast<BYTE>(by + 2)};
        by = static_cast<BYTE>(by + 0x10);
        // Preview files live in the simulated machine under PreviewBin, one per family; user 1D
        // barcodes share the 1D file.
        WriteWindowsFile(std::u16string(u"C:\\Windows\\NRP-K70\\PreviewBin\\") + c.file, file);
        PSTR pszText = static_cast<PSTR>(LocalAlloc(LPTR, 8));
        memcpy(pszText, "XY", 2);
        DWORD dwLength = 2, dwCapacity = 8;
        // The text grows from 2 to 19 bytes, past its capacity of 8, so the call gets the buffer,
        // length and capacity by pointer.
        ASSERT_TRUE(AddBarCodePreviewData(&devobj, c.font, &pszText, &dwLength, &dwCapacity, GetBarcodeType(c.font)));
        // 00 00 00 1B 40, 3 + 14 = 17 = 11 00, "VORTELA", the file.
        EXPECT_TRUE(BytesEqual(Bytes(pszText, pszText + dwLength),
                               Cat({Ascii("XY"), Hex("00 00 00 1B 40 11 00 56 4F 52 54 45 4C 41"), file})));
        // 2 text bytes + 14 record bytes + 3 file bytes = 19.
        EXPECT_EQ(dwLength, 19u);
        // The pointer freed is whatever the call left in pszText.
        LocalFree(pszText);
    }
}

TEST_F(BarcodeTest, PreviewFailuresLeaveTheText) {
    PSTR pszText = static_cast<PSTR>(LocalAlloc(LPTR, 200));
    memcpy(pszText, "XY", 2);
    DWORD dwLength = 2, dwCapacity = 200;
    const PSTR pBefore = pszText;

    // No file.
    EXPECT_FALSE(AddBarCodePreviewData(&devobj, "Code39", &pszText, &dwLength, &dwCapacity, 69));
    EXPECT_TRUE(LogHas("AddBarCodePreviewData : CreateFile failed with (3)"));  // no PreviewBin folder yet: ERROR_PATH_NOT_FOUND
    // A 2D record of an unknown kind.
    SetCodeData(1, CodeRecord({{0, 7}}));
    EXPECT_FALSE(AddBarCodePreviewData(&devobj, "2D-Code1", &pszText, &dwLength, &dwCapacity, 152));
    EXPECT_TRUE(LogHas("AddBarCodePreviewData : no preview for the kind 7."));
    // The record's text block would reach 65536 bytes: 2 + 14 + 65520.
    WriteWindowsFile(u"C:\\Windows\\NRP-K70\\PreviewBin\\1D_CODE.bin", Repeat(0x55, 65520));
    EXPECT_FALSE(AddBarCodePreviewData(&devobj, "Code39", &pszText, &dwLength, &dwCapacity, 69));
    EXPECT_TRUE(LogHas("AddBarCodePreviewData : the preview of 65520 bytes does not fit the text record."));
    // An allocation failure.
    WriteWindowsFile(u"C:\\Windows\\NRP-K70\\PreviewBin\\1D_CODE.bin", Hex("01"));
    machine->failures.FailAllocation(1);
    EXPECT_FALSE(AddBarCodePreviewData(&devobj, "Code39", &pszText, &dwLength, &dwCapacity, 69));
    // An allocation failure also fails the call.
    EXPECT_TRUE(LogHas("AddBarCodePreviewData : failed to allocate the buffer. (18)"));

    // None of the four failures changed the buffer pointer, length or capacity.
    EXPECT_EQ(pszText, pBefore);
    EXPECT_EQ(dwLength, 2u);
    EXPECT_EQ(dwCapacity, 200u);

    // 2 + 14 + 65519 = 65535 still fits.
    WriteWindowsFile(u"C:\\Windows\\NRP-K70\\PreviewBin\\1D_CODE.bin", Repeat(0x55, 65519));
    // The text now reaches 65535 bytes, far past the starting capacity of 200.
    EXPECT_TRUE(AddBarCodePreviewData(&devobj, "Code39", &pszText, &dwLength, &dwCapacity, 69));
    EXPECT_EQ(dwLength, 65535u);
    // LL HH = 65519 + 14 = 65533 = FD FF.
    EXPECT_TRUE(BytesEqual(Bytes(pszText + 2, pszText + 16), Hex("00 00 00 1B 40 FD FF 56 4F 52 54 45 4C 41")));
    // The pointer freed is whatever the successful call left in pszText.
    LocalFree(pszText);
}

}  // namespace
}  // namespace nktext
