// The printer-side decoder: each command of the language cut out of a stream with its values,
// read from byte sequences written by hand from the command rules; damaged and unknown bytes.
#include <gtest/gtest.h>

#include <random>

#include "bytes.h"
#include "decoder/printer_commands.h"

namespace {

using nk::printer::CommandKind;
using nk::printer::DecodePrinterStream;
using nk::printer::DescribeCommand;
using nk::printer::PrinterCommand;
using nktest::Bytes;
using nktest::Hex;

// Joins one DescribeCommand line per command. The tests stream it after a failing assertion so the
// whole decode can be seen.
std::string Listing(const std::vector<PrinterCommand>& commands)
{
    std::string s;
    for (const PrinterCommand& c : commands) s += DescribeCommand(c) + "\n";
    return s;
}

// Every byte belongs to exactly one command, in order.
void ExpectCoversStream(const std::vector<PrinterCommand>& commands, size_t size)
{
    // next is the offset where the following command must begin. Each command must start there and
    // be at least one byte long, and together they must end exactly at size. An empty stream with
    // no commands passes. The ASSERTs return only from this helper.
    size_t next = 0;
    for (const PrinterCommand& c : commands) {
        ASSERT_EQ(c.offset, next) << Listing(commands);
        ASSERT_GT(c.length, 0u) << Listing(commands);
        next += c.length;
    }
    EXPECT_EQ(next, size);
}

// Expected decode of one whole command. When data is nullptr, the command's data must be empty.
struct Case {
    const char* name;
    const char* bytes;
    CommandKind kind;
    std::vector<unsigned> values;
    const char* data;  // hex, or nullptr for none
};

// The values follow the command rules. Two-byte numbers are little-endian: "2C 01" is 0x012C =
// 300. For GS !, 0x10 gives width 1+1 = 2 and height 0+1 = 1, and 0x77 gives 8 x 8. Raster values
// are mode, bytes per row and rows. A plane gives 0, dots, rows and bytes per row. Code39 function
// 4 reads up to the 00, which counts in the length but not in the data. In "QR store", pL pH = 5
// covers 31 50 30 plus two data bytes.
TEST(PrinterDecoder, EachCommandWithItsValues)
{
    // Each input is one whole command; its values are read off the command rules (two-byte
    // numbers low byte first; GS ! n: width factor = bits 4..6 + 1, height = bits 0..2 + 1).
    const Case cases[] = {
        {"initialize", "1B 40", CommandKind::Initialize, {}, nullptr},
        {"select peripheral", "1B 3D 01", CommandKind::SelectPeripheral, {1}, nullptr},
        {"drawer pin 5", "1B 70 01 19 FF", CommandKind::DrawerPulse, {1, 0x19, 0xFF}, nullptr},
        {"beeper", "1B 42 00 05", CommandKind::Beeper, {0, 5}, nullptr},
        {"print and feed 130", "1B 4A 82", CommandKind::PrintAndFeed, {130}, nullptr},
        {"line spacing 0", "1B 33 00", CommandKind::LineSpacing, {0}, nullptr},
        {"default line spacing", "1B 32", CommandKind::DefaultLineSpacing, {}, nullptr},
        {"code table 16", "1B 74 10", CommandKind::CodeTable, {16}, nullptr},
        {"position 300", "1B 24 2C 01", CommandKind::AbsolutePosition, {300}, nullptr},
        {"emphasis on", "1B 45 01", CommandKind::Emphasis, {1}, nullptr},
        {"underline", "1B 2D 01", CommandKind::Underline, {1}, nullptr},
        {"centre", "1B 61 01", CommandKind::Align, {1}, nullptr},
        {"buzzer", "1B 23 6D 00 60 00", CommandKind::Buzzer, {0x6D, 0, 0x60, 0}, nullptr},
        {"double-byte on", "1C 26", CommandKind::DoubleByteOn, {}, nullptr},
        {"double-byte off", "1C 2E", CommandKind::DoubleByteOff, {}, nullptr},
        {"Shift JIS", "1C 43 01", CommandKind::DoubleByteCodeSystem, {1}, nullptr},
        {"stored bit image 3", "1C 70 03 00", CommandKind::StoredBitImage, {3, 0}, nullptr},
        {"font B", "08 4D 00 42", CommandKind::FontSelect, {'B'}, nullptr},
        {"size 2 x 1", "1D 21 10", CommandKind::CharacterSize, {2, 1}, nullptr},
        {"size 8 x 8", "1D 21 77", CommandKind::CharacterSize, {8, 8}, nullptr},
        {"reverse", "1D 42 01", CommandKind::Reverse, {1}, nullptr},
        {"text below", "1D 48 02", CommandKind::HriPosition, {2}, nullptr},
        {"text font B", "1D 66 01", CommandKind::HriFont, {1}, nullptr},
        {"barcode height 50", "1D 68 32", CommandKind::BarcodeHeight, {50}, nullptr},
        {"module width 2", "1D 77 02", CommandKind::BarcodeModuleWidth, {2}, nullptr},
        {"cut", "1D 56 01", CommandKind::Cut, {1}, nullptr},
        {"feed and cut", "1D 56 42 00", CommandKind::Cut, {0x42, 0}, nullptr},
        {"Code39 counted", "1D 6B 45 05 31 32 33 34 35", CommandKind::Barcode, {0x45}, "31 32 33 34 35"},
        {"Code39 to NUL", "1D 6B 04 41 42 00", CommandKind::Barcode, {4}, "41 42"},
        {"Code128 set C", "1D 6B 49 05 7B 43 0C 22 38", CommandKind::Barcode, {0x49}, "7B 43 0C 22 38"},
        {"stored graphics key 30 32", "1D 28 4C 06 00 30 45 30 32 01 01", CommandKind::StoredGraphics,
         {0x30, 0x45, 0x30, 0x32, 1, 1}, nullptr},
        {"QR model 2", "1D 28 6B 04 00 31 41 32 00", CommandKind::Code2D, {0x31, 0x41, 0x32, 0}, nullptr},
        {"QR store", "1D 28 6B 05 00 31 50 30 41 42", CommandKind::Code2D, {0x31, 0x50, 0x30}, "41 42"},
        {"QR print", "1D 28 6B 03 00 31 51 30", CommandKind::Code2D, {0x31, 0x51, 0x30}, nullptr},
        // 2 bytes per row, 2 rows: 4 data bytes.
        {"raster 2 x 2", "1D 76 30 00 02 00 02 00 F0 0F 80 01", CommandKind::RasterImage, {0, 2, 2},
         "F0 0F 80 01"},
        // 16 dots (2 bytes) x 2 rows = 4 bytes: 00 02 = two 00, 41, FF 01 = one FF.
        {"compressed plane", "08 43 52 00 00 00 00 00 10 00 02 00 00 02 41 FF 01", CommandKind::CompressedRaster,
         {0, 16, 2, 2}, "00 00 41 FF"},
        {"strip end", "08 43 52 FF 00", CommandKind::CompressedStripEnd, {}, nullptr},
        {"page 256", "00 08 00 01", CommandKind::PageIdentifier, {256}, nullptr},
        // Marker 14 bytes + picture 2 bytes: LL HH = 16.
        {"preview marker", "00 00 00 1B 40 10 00 56 4F 52 54 45 4C 41 AA BB", CommandKind::PreviewMarker, {16},
         "AA BB"},
        {"text", "43 61 66 E9", CommandKind::Text, {}, "43 61 66 E9"},
    };
    // Each case must come out as exactly one undamaged command spanning every input byte.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Bytes bytes = Hex(c.bytes);
        const auto commands = DecodePrinterStream(bytes);
        // A second command here would mean the decoder stopped short of the rule's length or read
        // past it.
        ASSERT_EQ(commands.size(), 1u) << Listing(commands);
        EXPECT_EQ(commands[0].kind, c.kind) << Listing(commands);
        EXPECT_EQ(commands[0].length, bytes.size());
        EXPECT_EQ(commands[0].values, c.values) << Listing(commands);
        EXPECT_EQ(commands[0].data, c.data ? Hex(c.data) : Bytes{});
        EXPECT_EQ(commands[0].damage, "") << Listing(commands);
    }
}

// Traced: ESC J 18 is followed by a 00 listed as Nul. The plane (8 dots x 1 row, run "00 01")
// comes next, then the strip end. Each of the next two 00 bytes is another Nul, after ESC 3 0 and
// after ESC J 82. ESC 2 and 0C (form feed) follow, then "00 08 01 00".
TEST(PrinterDecoder, JobFramingInOrder)
{
    // Document start, a printer-font line ending in 00, the compressed tag right after that 00
    // (not a page identifier), the page-end feed with the identifier of page 1.
    const Bytes bytes = Hex("1B 40 1B 3D 01  41 42 1B 4A 18 00  08 43 52 00 00 00 00 00 08 00 01 00 00 01"
                            "08 43 52 FF 00  00 1B 33 00 00 1B 4A 82 1B 32 0C 00 08 01 00");
    const auto commands = DecodePrinterStream(bytes);
    const std::vector<CommandKind> expected = {
        CommandKind::Initialize, CommandKind::SelectPeripheral, CommandKind::Text, CommandKind::PrintAndFeed,
        CommandKind::Nul, CommandKind::CompressedRaster, CommandKind::CompressedStripEnd, CommandKind::Nul,
        CommandKind::LineSpacing, CommandKind::Nul, CommandKind::PrintAndFeed, CommandKind::DefaultLineSpacing,
        CommandKind::FormFeed, CommandKind::PageIdentifier};
    std::vector<CommandKind> got;
    for (const auto& c : commands) got.push_back(c.kind);
    EXPECT_EQ(got, expected) << Listing(commands);
    // The framing bytes must also cover the stream with no gaps.
    ExpectCoversStream(commands, bytes.size());
    // The page identifier's "01 00" is little-endian, so page 1; "00 08 00 01" above reads as 256.
    EXPECT_EQ(commands.back().values, std::vector<unsigned>{1});
}

// A damaged command still ends where it needs to or at the stream's end, and the next command
// follows it.
TEST(PrinterDecoder, DamageIsListedWithItsOffsetAndDecodingGoesOn)
{
    struct DamageCase {
        const char* name;
        const char* bytes;
        size_t damagedIndex;  // which command carries the damage
        size_t offset;
        const char* damage;
    };
    // Worked sizes: raster at offset 2 needs 8 header bytes + 10 x 10 = 108, and only 12 - 2 = 10
    // remain. The barcode needs 4 + 5 = 9 of 6. The 2D code needs pL 0x40 = 64 + 5 = 69 of 8. The
    // lone ESC at offset 1 needs 2 of 1. The preview's declared 2 is below its 14-byte marker.
    const DamageCase cases[] = {
        // 10 x 10 = 100 data bytes declared, 2 present: the command takes the rest.
        {"raster cut off", "1B 40 1D 76 30 00 0A 00 0A 00 FF FF", 1, 2, "cut off: needs 108 bytes, 10 left"},
        {"barcode cut off", "1D 6B 45 05 31 32", 0, 0, "cut off: needs 9 bytes, 6 left"},
        {"2D length beyond the end", "1D 28 6B 40 00 31 50 30", 0, 0, "cut off: needs 69 bytes, 8 left"},
        {"lone ESC", "41 1B", 1, 1, "cut off: needs 2 bytes, 1 left"},
        // 8 dots x 1 row = 1 byte, but the run says 5.
        {"run beyond the plane", "08 43 52 00 00 00 00 00 08 00 01 00 00 05 1B 40", 0, 0,
         "a run crosses the end of the plane"},
        {"plane cut off", "08 43 52 00 00 00 00 00 10 00 01 00 41", 0, 0, "cut off: the plane has 1 of 2 bytes"},
        {"preview size too small", "00 00 00 1B 40 02 00 56 4F 52 54 45 4C 41", 0, 0,
         "declared size 2 is smaller than the marker"},
    };
    for (const DamageCase& c : cases) {
        SCOPED_TRACE(c.name);
        const Bytes bytes = Hex(c.bytes);
        const auto commands = DecodePrinterStream(bytes);
        ExpectCoversStream(commands, bytes.size());
        ASSERT_GT(commands.size(), c.damagedIndex) << Listing(commands);
        EXPECT_EQ(commands[c.damagedIndex].offset, c.offset);
        EXPECT_EQ(commands[c.damagedIndex].damage, c.damage) << Listing(commands);
        // The listing line marks damage with "[damaged: ", so it shows in the listing as well as
        // in the field.
        EXPECT_NE(DescribeCommand(commands[c.damagedIndex]).find("[damaged: "), std::string::npos);
    }
    // After a bad run the decoder resumes at the next byte: ESC @ is found.
    const auto commands = DecodePrinterStream(Hex("08 43 52 00 00 00 00 00 08 00 01 00 00 05 1B 40"));
    // The damaged plane ends at the bad run, leaving "1B 40" as a second command.
    ASSERT_EQ(commands.size(), 2u);
    EXPECT_EQ(commands[1].kind, CommandKind::Initialize);
}

// Worked values: ESC ! B9 is 1011 1001, which sets bits 0, 3, 4, 5 and 7, so every mode is on. GS
// ! 21 has bits 4..6 = 2 and bits 0..2 = 1, giving 3 x 2. ESC a 31 and ESC M 32 take the ASCII
// digits '1' and '2' as 1 and 2. DLE DC4 keeps m and t in values but not the function byte 01.
TEST(PrinterDecoder, CommandsOfUserCommandStrings)
{
    // The commands users put in their start and end command strings, one per case, with its
    // values and its listing line. Values from the command rules: nL nH little-endian; ESC ! n
    // bit 0 font B, bit 3 emphasis, bit 4 double height, bit 5 double width, bit 7 underline;
    // ESC R n the international set (2 Germany); DLE DC4 1 m t: pin (m 1 = pin 5), t x 100 ms.
    struct UserCase {
        const char* name;
        const char* bytes;
        CommandKind kind;
        std::vector<unsigned> values;
        const char* listing;
    };
    const UserCase cases[] = {
        {"left margin 64", "1D 4C 40 00", CommandKind::LeftMargin, {64}, "GS L       left margin: 64 dots"},
        {"left margin 300", "1D 4C 2C 01", CommandKind::LeftMargin, {300}, "GS L       left margin: 300 dots"},
        {"print area 512", "1D 57 00 02", CommandKind::PrintAreaWidth, {512}, "GS W       print area width: 512 dots"},
        {"justify right", "1B 61 02", CommandKind::Align, {2}, "ESC a      justification: right"},
        {"justify centre ASCII", "1B 61 31", CommandKind::Align, {0x31}, "ESC a      justification: centre"},
        {"print mode all", "1B 21 B9", CommandKind::PrintMode, {0xB9},
         "ESC !      print mode: font B, emphasised, double height, double width, underlined"},
        {"print mode plain", "1B 21 00", CommandKind::PrintMode, {0}, "ESC !      print mode: font A"},
        {"character size 3 x 2", "1D 21 21", CommandKind::CharacterSize, {3, 2}, "GS !       character size: 3 x 2"},
        {"character font B", "1B 4D 01", CommandKind::CharacterFont, {1}, "ESC M      character font: font B"},
        {"character font C ASCII", "1B 4D 32", CommandKind::CharacterFont, {0x32}, "ESC M      character font: font C"},
        {"emphasis on", "1B 45 01", CommandKind::Emphasis, {1}, "ESC E      emphasis: on"},
        {"double-strike on", "1B 47 01", CommandKind::DoubleStrike, {1}, "ESC G      double-strike: on"},
        {"underline 2 dots", "1B 2D 02", CommandKind::Underline, {2}, "ESC -      underline: 2 dots"},
        {"reverse on", "1D 42 01", CommandKind::Reverse, {1}, "GS B       reverse printing: on"},
        {"upside-down on", "1B 7B 01", CommandKind::UpsideDown, {1}, "ESC {      upside-down printing: on"},
        {"upside-down off", "1B 7B 00", CommandKind::UpsideDown, {0}, "ESC {      upside-down printing: off"},
        {"line spacing 40", "1B 33 28", CommandKind::LineSpacing, {40}, "ESC 3      line spacing: 40 dots"},
        {"default line spacing", "1B 32", CommandKind::DefaultLineSpacing, {}, "ESC 2      default line spacing"},
        {"feed 3 lines", "1B 64 03", CommandKind::FeedLines, {3}, "ESC d      print and feed lines: 3 lines"},
        {"feed 24 dots", "1B 4A 18", CommandKind::PrintAndFeed, {24}, "ESC J      print and feed: 24 dots"},
        {"code table 16", "1B 74 10", CommandKind::CodeTable, {16}, "ESC t      character code table: table 16"},
        {"international Germany", "1B 52 02", CommandKind::InternationalSet, {2},
         "ESC R      international character set: set 2 (Germany)"},
        {"international Korea", "1B 52 0D", CommandKind::InternationalSet, {13},
         "ESC R      international character set: set 13 (Korea)"},
        {"cut", "1D 56 00", CommandKind::Cut, {0}, "GS V       cut: mode 00"},
        {"feed and cut", "1D 56 41 20", CommandKind::Cut, {0x41, 0x20}, "GS V       cut: mode 41 20"},
        {"full cut no feed", "1B 69", CommandKind::FullCut, {}, "ESC i      full cut"},
        {"partial cut no feed", "1B 6D", CommandKind::PartialCut, {}, "ESC m      partial cut"},
        {"drawer pin 2", "1B 70 00 32 FF", CommandKind::DrawerPulse, {0, 0x32, 0xFF},
         "ESC p      drawer pulse: pin 2, on 50, off 255"},
        {"real-time pulse pin 5", "10 14 01 01 02", CommandKind::RealTimePulse, {1, 2},
         "DLE DC4    real-time drawer pulse: pin 5, 2 x 100 ms"},
        {"beeper", "1B 42 00 05", CommandKind::Beeper, {0, 5}, "ESC B      beeper: n = 0, time 5"},
        {"buzzer", "1B 23 6D 00 60 00", CommandKind::Buzzer, {0x6D, 0, 0x60, 0}, "ESC #      buzzer: 6D 00 60 00"},
    };
    // Each case also fixes the listing text, so the describer is checked along with the decoder.
    for (const UserCase& c : cases) {
        SCOPED_TRACE(c.name);
        const Bytes bytes = Hex(c.bytes);
        const auto commands = DecodePrinterStream(bytes);
        ASSERT_EQ(commands.size(), 1u) << Listing(commands);
        EXPECT_EQ(commands[0].kind, c.kind);
        EXPECT_EQ(commands[0].length, bytes.size());
        EXPECT_EQ(commands[0].values, c.values);
        EXPECT_EQ(commands[0].damage, "");
        // A listing line is the eight-digit hex offset, two spaces, then the command name padded
        // so that every description starts in the same column.
        EXPECT_EQ(DescribeCommand(commands[0]), std::string("00000000  ") + c.listing);
    }
}

// A user command cut off by the stream's end keeps its kind and is marked damaged. A DLE sequence
// outside the known form falls back to Unknown without damage.
TEST(PrinterDecoder, UserCommandsCutOffOrUnknownStayListedAsSuch)
{
    struct EdgeCase {
        const char* name;
        const char* bytes;
        CommandKind kind;
        const char* damage;
    };
    const EdgeCase cases[] = {
        {"left margin cut off", "1D 4C 40", CommandKind::LeftMargin, "cut off: needs 4 bytes, 3 left"},
        {"feed lines cut off", "1B 64", CommandKind::FeedLines, "cut off: needs 3 bytes, 2 left"},
        {"real-time pulse cut off", "10 14 01 01", CommandKind::RealTimePulse, "cut off: needs 5 bytes, 4 left"},
        // DLE DC4 with another function (2: power off) is no command the viewer knows.
        {"other real-time function", "10 14 02", CommandKind::Unknown, ""},
        // DLE without DC4.
        {"DLE alone", "10 41", CommandKind::Unknown, ""},
    };
    for (const EdgeCase& c : cases) {
        SCOPED_TRACE(c.name);
        const Bytes bytes = Hex(c.bytes);
        const auto commands = DecodePrinterStream(bytes);
        // Cut-off and unknown commands must still cover every byte.
        ExpectCoversStream(commands, bytes.size());
        EXPECT_EQ(commands[0].kind, c.kind) << Listing(commands);
        EXPECT_EQ(commands[0].damage, c.damage);
    }
}

// Unknown bytes run together into one Unknown command up to the next byte that starts something
// known. That is why ESC z joins 01 02, and text 41 starts the second command.
TEST(PrinterDecoder, UnknownBytesAreGroupedAndListed)
{
    // 01 02 are no command; ESC z is no command of the language; then text.
    const auto commands = DecodePrinterStream(Hex("01 02 1B 7A 41"));
    ASSERT_EQ(commands.size(), 2u) << Listing(commands);
    EXPECT_EQ(commands[0].kind, CommandKind::Unknown);
    EXPECT_EQ(commands[0].data, Hex("01 02 1B 7A"));
    EXPECT_EQ(DescribeCommand(commands[0]), "00000000  ?          unknown bytes: 01 02 1B 7A");
    EXPECT_EQ(commands[1].kind, CommandKind::Text);
}

// The fixed seed 7 makes the 300 rounds the same on every run. Lengths run from 0 to 599 bytes.
// The decoder must cover each stream fully and describe each command with a non-empty line.
TEST(PrinterDecoder, RandomBytesNeverStopTheDecoder)
{
    std::mt19937 rng(7);
    for (int round = 0; round < 300; ++round) {
        Bytes bytes(rng() % 600);
        // Bias towards prefix bytes so that commands start often.
        for (auto& by : bytes) {
            // Values 0 to 3 pick ESC, GS, 08 or 00, so about half the bytes start or frame a
            // command; the other half are any byte.
            const unsigned r = rng() % 8;
            by = r == 0 ? 0x1B : r == 1 ? 0x1D : r == 2 ? 0x08 : r == 3 ? 0x00 : uint8_t(rng());
        }
        const auto commands = DecodePrinterStream(bytes);
        ExpectCoversStream(commands, bytes.size());
        for (const auto& c : commands) EXPECT_FALSE(DescribeCommand(c).empty());
    }
}

}  // namespace
