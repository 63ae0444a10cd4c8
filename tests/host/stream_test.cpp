// Whole jobs through the loaded plug-in, compared byte for byte with streams worked out by hand
// from the printer's command rules. Each expected stream is written as its parts:
//   document start   1B 40 1B 3D 01                      initialize, printer selected
//   page             the page's raster and text commands, then
//                    00 1B 33 00 00 1B 4A 82 1B 32 0C   feed to the tear position (byte 37 on)
//                    00 08 p0 p1                         page identifier, page p
//   document end     00 1B 33 00 00 1B 4A 82 1B 32 0C   the tear-position feed again
#include <gtest/gtest.h>

#include "bytes.h"
#include "loaded_module.h"

namespace {

using nktest::Bytes;
using nktest::BytesEqual;
using nktest::Cat;
using nktest::Hex;
using nktest::Repeat;

const Bytes kDocStart = Hex("1B 40 1B 3D 01");
const Bytes kTearFeed = Hex("00 1B 33 00 00 1B 4A 82 1B 32 0C");
Bytes PageId(int page) { return Bytes{0x00, 0x08, static_cast<uint8_t>(page & 0xFF), static_cast<uint8_t>(page >> 8)}; }

class StreamTest : public nktest::LoadedModuleTest {
protected:
    static Bytes Print(const std::string& json) { return PrintJob(json).bytes; }
};

// A 16 x 4 receipt page with eight black dots at the left of row 1. On receipt paper the blank
// bottom is cut below the lowest dark row plus one white row: rows 0..2 remain, 2 bytes each:
//   00 00 | FF 00 | 00 00
TEST_F(StreamTest, PlainRasterPage) {
    Bytes got = Print(R"({"settings": {"46": 0, "36": 0},
        "pages": [{"width": 16, "height": 4, "rects": [{"x": 0, "y": 1, "width": 8, "height": 1}]}]})");
    // Plain raster block: 1B 4A 00, 1D 76 30 00, width 2 bytes (02 00), 3 rows (03 00), data.
    Bytes raster = Hex("1B 4A 00 1D 76 30 00 02 00 03 00  00 00 FF 00 00 00");
    EXPECT_TRUE(BytesEqual(got, Cat({kDocStart, raster, kTearFeed, PageId(1), kTearFeed})));
}

TEST_F(StreamTest, CompressedRasterPage) {
    Bytes got = Print(R"({"settings": {"46": 0},
        "pages": [{"width": 16, "height": 4, "rects": [{"x": 0, "y": 1, "width": 8, "height": 1}]}]})");
    // Compressed block: 08 43 52, plane 00, 00 00 00 00, 16 dots (10 00), 3 rows (03 00), the
    // run-length code of 00 00 FF 00 00 00 = 00 02 FF 01 00 03, then the trailer 08 43 52 FF 00.
    Bytes raster = Hex("08 43 52 00 00 00 00 00 10 00 03 00  00 02 FF 01 00 03  08 43 52 FF 00");
    EXPECT_TRUE(BytesEqual(got, Cat({kDocStart, raster, kTearFeed, PageId(1), kTearFeed})));
}

// A printer-font line on an otherwise blank receipt page of 40 x 64 rows. "FontA11" is the
// standard font A at size 1x1: ESC t 16 (code table), 08 4D 00 41 (font A), GS ! 00 (size),
// ESC $ 08 00 (x = 8); then the text, ESC J 18 (feed the 24-dot height) and a 00 byte.
// The page is all white, so the blank tail is not cut: the rows above the line (y = 10: rows
// 0..8, 9 rows of 5 bytes = 45 zero bytes) go out as image, nothing after the line.
TEST_F(StreamTest, PrinterFontLineBetweenImageRows) {
    Bytes got = Print(R"({"settings": {"46": 0},
        "pages": [{"width": 40, "height": 64, "bandHeight": 16,
                   "text": [{"font": "FontA11", "device": true, "x": 8, "y": 10, "height": 24, "text": "Hi"}]}]})");
    Bytes image = Hex("08 43 52 00 00 00 00 00 28 00 09 00  00 2D  08 43 52 FF 00");
    Bytes line = Cat({Hex("1B 74 10 08 4D 00 41 1D 21 00 1B 24 08 00"), Hex("48 69"), Hex("1B 4A 18"), Hex("00")});
    EXPECT_TRUE(BytesEqual(got, Cat({kDocStart, image, line, kTearFeed, PageId(1), kTearFeed})));
}

// Two pages, the second blank: a blank page sends nothing but is still counted, so the next
// printed page would carry 3. Document-end commands: three line feeds (byte 0 = 3) after the
// drawer pulse on pin 2 (1B 70 00 19 FF), then the tear-position feed.
TEST_F(StreamTest, BlankPageIsCountedButNotSent) {
    Bytes got = Print(R"({"settings": {"46": 0, "36": 0, "0": 3, "1": 1},
        "pages": [{"width": 8, "height": 2, "rects": [{"x": 0, "y": 0, "width": 1, "height": 1}]},
                  {"width": 8, "height": 2},
                  {"width": 8, "height": 2, "rects": [{"x": 7, "y": 0, "width": 1, "height": 1}]}]})");
    // 8 dots wide = 1 byte per row; rows 0..1 remain (the dark row 0 and one white row).
    Bytes page1 = Cat({Hex("1B 4A 00 1D 76 30 00 01 00 02 00 80 00"), kTearFeed, PageId(1)});
    Bytes page3 = Cat({Hex("1B 4A 00 1D 76 30 00 01 00 02 00 01 00"), kTearFeed, PageId(3)});
    Bytes docEnd = Hex("1B 70 00 19 FF 0A 0A 0A");
    EXPECT_TRUE(BytesEqual(got, Cat({kDocStart, page1, page3, docEnd, kTearFeed})));
}

// A document without pages, as point-of-sale programs send to open the cash drawer or sound
// the buzzer, with every document switch on. Worked out from the job-command rules:
//   document start, one block: initialize; drawer pulse pin 2 (settings 6, on-time 7 = 0x14):
//     1B 70 00 14 FF; pin 5 (8, on-time 9 = 0x1E): 1B 70 01 1E FF; beeper (10, time 11 = 5):
//     1B 42 00 05; the StartDoc bytes and ESC J 0; stored image 3 (15), graphics form
//     (20 on): 1D 28 4C 06 00 30 45 30 32 01 01, or bit-image form (20 off): 1C 70 03 00.
//   the document-start buzzer (44) goes into the print command buffer, which only a page sends:
//     with no page it never reaches the printer. Page-start and page-end commands and the
//     stored images of 16 and 17 belong to pages: none.
//   document end, one block: the EndDoc bytes and ESC J 0; stored image 7 (18): ... 30 36 01 01
//     or 1C 70 07 00; pulse pin 2 (1, on-time 2 = 0x28): 1B 70 00 28 FF; pin 5 (3, on-time
//     4 = 0x32): 1B 70 01 32 FF; beeper (12, time 13 = 9): 1B 42 00 09; two line feeds (0);
//     one form feed (43).
//   then the tear-position feed (37 on: 82) and the document-end buzzer (45): 1B 23 6D 00 60 00.
TEST_F(StreamTest, DocumentWithoutPagesSendsEveryDocumentSwitch) {
    struct Case {
        const char* name;
        int graphicsForm;
        Bytes startImage;
        Bytes endImage;
    } cases[] = {
        {"graphics form", 1, Hex("1D 28 4C 06 00 30 45 30 32 01 01"), Hex("1D 28 4C 06 00 30 45 30 36 01 01")},
        {"bit-image form", 0, Hex("1C 70 03 00"), Hex("1C 70 07 00")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        nk::host::JobOutcome outcome = PrintJob(R"({"settings": {"46": 0,
            "6": 1, "7": 20, "8": 1, "9": 30, "10": 1, "11": 5, "15": 3, "16": 4, "17": 5, "18": 7,
            "1": 1, "2": 40, "3": 1, "4": 50, "12": 1, "13": 9, "0": 2, "43": 1, "44": 1, "45": 1,
            "imageGraphicsForm": )" + std::to_string(c.graphicsForm) + R"(},
            "printerData": {"StartDoc": "1D 49 01", "StartPage": "AA", "EndPage": "BB", "EndDoc": "1B 61 01"},
            "pages": []})");
        Bytes docStart = Cat({kDocStart, Hex("1B 70 00 14 FF 1B 70 01 1E FF 1B 42 00 05 1D 49 01 1B 4A 00"),
                              c.startImage});
        Bytes docEnd = Cat({Hex("1B 61 01 1B 4A 00"), c.endImage,
                            Hex("1B 70 00 28 FF 1B 70 01 32 FF 1B 42 00 09 0A 0A 0C")});
        Bytes buzzer = Hex("1B 23 6D 00 60 00");
        EXPECT_TRUE(BytesEqual(outcome.bytes, Cat({docStart, docEnd, kTearFeed, buzzer})));
        ASSERT_EQ(outcome.writes.size(), 4u);
        EXPECT_TRUE(BytesEqual(outcome.writes[0].bytes, docStart));
        EXPECT_TRUE(BytesEqual(outcome.writes[1].bytes, docEnd));
    }
}

}  // namespace
