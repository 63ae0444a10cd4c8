// The paper drawn from the commands users put in their start and end command strings: margins
// and print area, justification, print modes and fonts, upside-down lines, feeds in lines,
// international sets, cuts and pulses. Positions follow from the cells (font A 12 x 24, font B
// 9 x 17 dots) and the line spacing (30 dots by default), as each case says.
#include <gtest/gtest.h>

#include "bytes.h"
#include "decoder/printer_commands.h"
#include "render/paper.h"

namespace {

using nk::printer::PaperItem;
using nktest::Hex;

nk::printer::Paper Draw(const std::string& hex)
{
    return nk::printer::RenderPaper(nk::printer::DecodePrinterStream(Hex(hex)), nk::printer::PaperOptions{});
}

std::vector<PaperItem> Items(const nk::printer::Paper& paper, PaperItem::What what)
{
    std::vector<PaperItem> items;
    for (const PaperItem& item : paper.items)
        if (item.what == what) items.push_back(item);
    return items;
}

struct LineCase {
    const char* name;
    const char* bytes;
    std::vector<std::string> texts;
    std::vector<int> xs, ys, widths, heights;
};

TEST(PaperUserCommands, TextLinesLandWhereTheCommandsPutThem)
{
    const LineCase cases[] = {
        // GS L 64: the line starts 64 dots in.
        {"left margin", "1D 4C 40 00 41 42 0A", {"AB"}, {64}, {0}, {24}, {24}},
        // ESC $ 10 counts from the margin: 64 + 10.
        {"position from the margin", "1D 4C 40 00 1B 24 0A 00 41 0A", {"A"}, {74}, {0}, {12}, {24}},
        // GS W 120: ten 12-dot cells fit across, the eleventh and twelfth wrap (LF feeds 30).
        {"print area width", "1D 57 78 00 41 42 43 44 45 46 47 48 49 4A 4B 4C 0A", {"ABCDEFGHIJ", "KL"}, {0, 0},
         {0, 30}, {120, 24}, {24, 24}},
        // Margin 100, area 200, centred "AB" (24 dots): 100 + (300 - 124) / 2 = 188.
        {"centred in the area", "1D 4C 64 00 1D 57 C8 00 1B 61 01 41 42 0A", {"AB"}, {188}, {0}, {24}, {24}},
        // Right-justified in the same area: 100 + 200 - 24 = 276.
        {"right in the area", "1D 4C 64 00 1D 57 C8 00 1B 61 02 41 42 0A", {"AB"}, {276}, {0}, {24}, {24}},
        // ESC d 3 after "A": max(30, 24) + 2 x 30 = 90 dots down to "B".
        {"feed three lines", "41 1B 64 03 42 0A", {"A", "B"}, {0, 0}, {0, 90}, {12, 12}, {24, 24}},
        // ESC d 0 prints the line and feeds nothing.
        {"feed no line", "41 1B 64 00 42 0A", {"A", "B"}, {0, 0}, {0, 0}, {12, 12}, {24, 24}},
        // ESC ! 30: double width and height, font A: 24 x 48 cells.
        {"print mode double", "1B 21 30 41 0A", {"A"}, {0}, {0}, {24}, {48}},
        // ESC ! 01: font B, 9 x 17.
        {"print mode font B", "1B 21 01 41 42 0A", {"AB"}, {0}, {0}, {18}, {17}},
        // ESC M 1: font B as well.
        {"character font B", "1B 4D 01 41 42 0A", {"AB"}, {0}, {0}, {18}, {17}},
        // ESC @ ends the margin and the modes.
        {"initialize resets", "1D 4C 40 00 1B 21 30 1B 40 41 0A", {"A"}, {0}, {0}, {12}, {24}},
        // ESC { 1: the line is turned within the paper (0..575): "A" at 0..11 lands at 564..575.
        {"upside-down", "1B 7B 01 41 0A", {"A"}, {564}, {0}, {12}, {24}},
        // ESC R 2, Germany: [ \ ] { | } ~ @ print as the German letters.
        {"international set Germany", "1B 52 02 5B 5C 5D 7B 7C 7D 7E 40 0A",
         {"\u00C4\u00D6\u00DC\u00E4\u00F6\u00FC\u00DF\u00A7"}, {0}, {0}, {96}, {24}},
        // ESC R 3, UK: # prints as the pound sign.
        {"international set UK", "1B 52 03 23 0A", {"\u00A3"}, {0}, {0}, {12}, {24}},
    };
    for (const LineCase& c : cases) {
        SCOPED_TRACE(c.name);
        const auto lines = Items(Draw(c.bytes), PaperItem::What::TextLine);
        ASSERT_EQ(lines.size(), c.texts.size());
        for (size_t i = 0; i < lines.size(); ++i) {
            SCOPED_TRACE(i);
            EXPECT_EQ(lines[i].text, c.texts[i]);
            EXPECT_EQ(lines[i].x, c.xs[i]);
            EXPECT_EQ(lines[i].y, c.ys[i]);
            EXPECT_EQ(lines[i].width, c.widths[i]);
            EXPECT_EQ(lines[i].height, c.heights[i]);
        }
    }
}

// Dark dots in columns [from, to) of rows [0, rows).
int DarkDots(const nk::printer::Paper& paper, int from, int to, int rows)
{
    int n = 0;
    for (int y = 0; y < rows; ++y)
        for (int x = from; x < to; ++x) n += paper.canvas.Get(x, y) < 0x80;
    return n;
}

TEST(PaperUserCommands, UpsideDownLineIsDrawnAtTheOtherEnd)
{
    // "L" drawn upright at the left edge; turned, its dots are at the right edge, none at the left.
    const auto upright = Draw("4C 0A"), turned = Draw("1B 7B 01 4C 0A");
    EXPECT_GT(DarkDots(upright, 0, 12, 24), 0);
    EXPECT_EQ(DarkDots(upright, 564, 576, 24), 0);
    EXPECT_EQ(DarkDots(turned, 0, 12, 24), 0);
    EXPECT_EQ(DarkDots(turned, 564, 576, 24), DarkDots(upright, 0, 12, 24));
    // Turned half round: each dot (x, y) of the upright cell is at (575 - x, 23 - y).
    for (int y = 0; y < 24; ++y)
        for (int x = 0; x < 12; ++x) EXPECT_EQ(turned.canvas.Get(575 - x, 23 - y), upright.canvas.Get(x, y));
}

TEST(PaperUserCommands, DoubleStrikeDarkensLikeEmphasis)
{
    const int plain = DarkDots(Draw("41 0A"), 0, 24, 24);
    EXPECT_GT(DarkDots(Draw("1B 47 01 41 0A"), 0, 24, 24), plain);
    EXPECT_EQ(DarkDots(Draw("1B 47 01 41 0A"), 0, 24, 24), DarkDots(Draw("1B 45 01 41 0A"), 0, 24, 24));
    EXPECT_EQ(DarkDots(Draw("1B 47 01 1B 47 00 41 0A"), 0, 24, 24), plain);
}

TEST(PaperUserCommands, CutsAndPulsesAreMarkedInTheMargin)
{
    // ESC i and ESC m cut where the paper is (no feed); DLE DC4 1 1 t pulses pin 5.
    const auto marks = Items(Draw("1B 69 1B 6D 10 14 01 01 02 10 14 01 00 01"), PaperItem::What::Mark);
    std::vector<std::string> labels;
    for (const PaperItem& mark : marks) labels.push_back(mark.text);
    EXPECT_EQ(labels, (std::vector<std::string>{"CUT", "CUT", "PIN5", "PIN2"}));
}

TEST(PaperUserCommands, RasterStartsAtTheLeftMargin)
{
    // GS L 16, then GS v 0 of one byte 80 (the leftmost dot) x 1 row: the dot is at x 16.
    const auto paper = Draw("1D 4C 10 00 1D 76 30 00 01 00 01 00 80");
    EXPECT_EQ(paper.canvas.Get(16, 0), 0);
    EXPECT_EQ(paper.canvas.Get(0, 0), 0xFF);
    const auto rasters = Items(paper, PaperItem::What::Raster);
    ASSERT_EQ(rasters.size(), 1u);
    EXPECT_EQ(rasters[0].x, 16);
}

}  // namespace
