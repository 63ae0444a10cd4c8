// Whole jobs through the loaded plug-in: every printer-font string of a page reaches the printer
// as its command bytes followed by its text, in the order of the strings' vertical positions.
// The bytes of each string are worked out from the font, barcode and text-key rules; what the
// page composition puts between them (raster strips) is not looked at here.
#include <gtest/gtest.h>

#include <algorithm>

#include "bytes.h"
#include "loaded_module.h"

namespace {

using nktest::Bytes;
using nktest::Cat;
using nktest::Hex;
using nktest::ToHex;

class TextJobTest : public nktest::LoadedModuleTest {
protected:
    static nk::host::JobOutcome Run(const std::string& json) { return PrintJob(json); }
};

// Each part occurs in the stream, whole, after the one before it.
::testing::AssertionResult ContainsInOrder(const Bytes& stream, const std::vector<Bytes>& parts) {
    auto from = stream.begin();
    for (size_t i = 0; i < parts.size(); ++i) {
        auto it = std::search(from, stream.end(), parts[i].begin(), parts[i].end());
        if (it == stream.end())
            return ::testing::AssertionFailure() << "part " << i << " (" << ToHex(parts[i])
                                                 << ") is missing or out of order";
        from = it + static_cast<std::ptrdiff_t>(parts[i].size());
    }
    return ::testing::AssertionSuccess();
}

Bytes Ascii(const std::string& s) { return Bytes(s.begin(), s.end()); }

TEST_F(TextJobTest, PrinterAndControlFontsOfAReceipt) {
    // Drawn out of order: the printer receives them by Y.
    const char* job = R"JSON({"clock": "2024-03-14T15:30:12", "settings": {"46": 0},
      "commandFile": {"47": "1C7001"},
      "pages": [{"width": 576, "height": 300, "text": [
        {"font": "FontB2x1", "device": true, "x": 40, "y": 50, "height": 17, "text": "VAT"},
        {"font": "FontA11", "device": true, "x": 0, "y": 10, "height": 24, "text": "Coffee"},
        {"font": "FontControlA", "device": true, "x": 0, "y": 120, "height": 24, "text": "G"},
        {"font": "FontControl", "device": true, "x": 0, "y": 90, "height": 24, "text": "(A)"}
      ]}]})JSON";
    nk::host::JobOutcome outcome = Run(job);
    EXPECT_TRUE(ContainsInOrder(outcome.bytes, {
        // font A 1x1, table 16, X 0; "Coffee", ESC J 24
        Cat({Hex("1B 74 10 08 4D 00 41 1D 21 00 1B 24 00 00"), Ascii("Coffee"), Hex("1B 4A 18")}),
        // font B, width 2 height 1 (S = 10), X 40 = 28 00; ESC J 17
        Cat({Hex("1B 74 10 08 4D 00 42 1D 21 10 1B 24 28 00"), Ascii("VAT"), Hex("1B 4A 11")}),
        // emphasis off, drawer pulse output 0 on-time 19, emphasis on
        Hex("1B 45 00 1B 70 00 19 FF 1B 45 01"),
        // key 47 of the command file
        Hex("1C 70 01"),
    }));
}

TEST_F(TextJobTest, DoubleByteFontsInTheirCodePages) {
    struct Case {
        const char* name;
        int codePage;
        const char* font;
        const char* text;  // UTF-8
        Bytes expected;
    };
    const Case cases[] = {
        // U+AC00 U+B098 in code page 949: B0 A1 B3 AA; Korean 1x2: S = 01; X 300 = 2C 01.
        {"Korean", 949, "Korean1x2", "\xEA\xB0\x80\xEB\x82\x98",
         Hex("1C 26 1D 21 01 1B 24 2C 01 B0 A1 B3 AA 1C 2E 1B 4A 18")},
        // U+4E2D U+6587: 936 D6 D0 CE C4, 950 A4 A4 A4 E5.
        {"Chinese GB2312", 936, "Chinese2312_1x1", "\xE4\xB8\xAD\xE6\x96\x87",
         Hex("1C 26 1D 21 00 1B 24 2C 01 D6 D0 CE C4 1C 2E 1B 4A 18")},
        {"Chinese Big5", 950, "ChineseBIG5_1x1", "\xE4\xB8\xAD\xE6\x96\x87",
         Hex("1C 26 1D 21 00 1B 24 2C 01 A4 A4 A4 E5 1C 2E 1B 4A 18")},
        // U+65E5 U+672C in 932: 93 FA 96 7B; FS C 1 after FS &.
        {"Japanese", 932, "Japanese2x2", "\xE6\x97\xA5\xE6\x9C\xAC",
         Hex("1C 26 1C 43 01 1D 21 11 1B 24 2C 01 93 FA 96 7B 1C 2E 1B 4A 18")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string job = std::string(R"({"clock": "2024-03-14T15:30:12", "settings": {"46": 0}, "ansiCodePage": )") +
                          std::to_string(c.codePage) + R"(, "pages": [{"width": 576, "height": 100, "text": [
            {"font": ")" + c.font + R"(", "device": true, "x": 300, "y": 10, "height": 24, "text": ")" + c.text +
                          R"("}]}]})";
        EXPECT_TRUE(ContainsInOrder(Run(job).bytes, {c.expected}));
    }
}

TEST_F(TextJobTest, EveryBarcodeKind) {
    struct Case {
        const char* font;
        const char* text;
        Bytes expected;
    };
    // 1D: w 2, h 50, no GS H / GS f, X 0; GS k m n data with m = the type code.
    const Bytes k1d = Hex("1D 77 02 1D 68 32 00 00 00 00 00 00 1B 24 00 00");
    // 2D: ESC $ 0 0, the kind's built-in options; store (data + 3), data, print.
    const Case cases[] = {
        {"UPC-A", "01234567890", Cat({k1d, Hex("1D 6B 41 0B"), Ascii("01234567890")})},
        {"UPC-E", "0123456", Cat({k1d, Hex("1D 6B 42 07"), Ascii("0123456")})},
        {"JAN13(EAN)", "490123456789", Cat({k1d, Hex("1D 6B 43 0C"), Ascii("490123456789")})},
        {"JAN8(EAN)", "4901234", Cat({k1d, Hex("1D 6B 44 07"), Ascii("4901234")})},
        {"Code39", "ABC", Cat({k1d, Hex("1D 6B 45 03"), Ascii("ABC")})},
        {"ITF", "1234", Cat({k1d, Hex("1D 6B 46 04"), Ascii("1234")})},
        {"Codabar", "A12B", Cat({k1d, Hex("1D 6B 47 04"), Ascii("A12B")})},
        {"Code93", "XYZ", Cat({k1d, Hex("1D 6B 48 03"), Ascii("XYZ")})},
        {"Code128", "{C123456", Cat({k1d, Hex("1D 6B 49 05 7B 43 0C 22 38")})},
        // Barcode1 from the default records (record 0 = 00 03 32 00 00): m 41, w 3, GS H 0, GS f 0.
        {"Barcode1", "12", Hex("1D 77 03 1D 68 32 1D 48 00 1D 66 00 1B 24 00 00 1D 6B 41 02 31 32")},
        {"PDF417", "AB",
         Hex("1B 24 00 00 1D 28 6B 03 00 30 41 00 1D 28 6B 03 00 30 42 00 1D 28 6B 03 00 30 43 03"
             "1D 28 6B 03 00 30 44 03 1D 28 6B 04 00 30 45 30 30 1D 28 6B 03 00 30 46 00"
             "1D 28 6B 05 00 30 50 30 41 42 1D 28 6B 03 00 30 51 30")},
        {"QR Code", "AB",
         Hex("1B 24 00 00 1D 28 6B 04 00 31 41 32 00 1D 28 6B 03 00 31 43 03 1D 28 6B 03 00 31 45 30"
             "1D 28 6B 05 00 31 50 30 41 42 1D 28 6B 03 00 31 51 30")},
        {"DATAMATRIX", "AB",
         Hex("1B 24 00 00 1D 28 6B 03 00 33 43 03 1D 28 6B 05 00 33 50 30 41 42 1D 28 6B 03 00 33 51 30")},
        {"MAXI Code", "AB",
         Hex("1B 24 00 00 1D 28 6B 03 00 32 41 34 1D 28 6B 05 00 32 50 30 41 42 1D 28 6B 03 00 32 51 30")},
        {"GS1 Databar", "AB",
         Hex("1B 24 00 00 1D 28 6B 03 00 34 41 32 1D 28 6B 04 00 34 42 02 02 1D 28 6B 03 00 34 44 20"
             "1D 28 6B 03 00 34 46 02 1D 28 6B 05 00 34 50 30 41 42 1D 28 6B 03 00 34 51 30")},
        {"Aztec", "AB",
         Hex("1B 24 00 00 1D 28 6B 03 00 35 41 02 1D 28 6B 03 00 35 42 31 1D 28 6B 03 00 35 43 00"
             "1D 28 6B 05 00 35 50 30 41 42 1D 28 6B 03 00 35 51 30")},
    };
    std::string text;
    int y = 0;
    for (const Case& c : cases) {
        if (!text.empty()) text += ",";
        text += std::string(R"({"font": ")") + c.font + R"(", "device": true, "x": 0, "y": )" + std::to_string(y) +
                R"(, "height": 24, "text": ")" + c.text + R"("})";
        y += 100;
    }
    std::string job = R"({"clock": "2024-03-14T15:30:12", "settings": {"46": 0}, "pages": [{"width": 576, "height": )" +
                      std::to_string(y) + R"(, "text": [)" + text + "]}]}";
    nk::host::JobOutcome outcome = Run(job);
    std::vector<Bytes> parts;
    for (const Case& c : cases) parts.push_back(c.expected);
    EXPECT_TRUE(ContainsInOrder(outcome.bytes, parts));
}

TEST_F(TextJobTest, TextKeysReplaceTextAndImagesAndPrintCouponsAtTheEnd) {
    const char* job = R"({"clock": "2024-03-14T15:30:12", "settings": {"46": 0, "27": 1},
      "textKeys": [["TOTAL", "_NULL_", "SUM", "_NULL_"], ["[LOGO]", "logo1", "_NULL_", "_NULL_"],
                   ["#C", "_NULL_", "_NULL_", "coupon1"]],
      "files": {"NRP-K70\\logo1.bin": "1B 2A 01 02", "NRP-K70\\coupon1.bin": "1D 2F 00 C0 C1"},
      "pages": [{"width": 576, "height": 200, "text": [
        {"font": "FontA11", "device": true, "x": 0, "y": 10, "height": 24, "text": "TOTAL 4.40"},
        {"font": "FontA11", "device": true, "x": 0, "y": 60, "height": 24, "text": "Hi[LOGO]Bye #C"}
      ]}]})";
    nk::host::JobOutcome outcome = Run(job);
    const Bytes fontA = Hex("1B 74 10 08 4D 00 41 1D 21 00 1B 24 00 00");
    EXPECT_TRUE(ContainsInOrder(outcome.bytes, {
        Cat({fontA, Ascii("SUM 4.40"), Hex("1B 4A 18")}),
        Cat({fontA, Ascii("Hi"), Hex("1B 4A 18")}),
        Hex("1B 2A 01 02"),
        Cat({fontA, Ascii("Bye #C"), Hex("1B 4A 18")}),
    }));
    // The coupon goes out at document end in one write of its own.
    auto it = std::find_if(outcome.writes.begin(), outcome.writes.end(),
                           [](const auto& w) { return Bytes(w.bytes.begin(), w.bytes.end()) == Hex("1D 2F 00 C0 C1"); });
    EXPECT_NE(it, outcome.writes.end());
}

}  // namespace
