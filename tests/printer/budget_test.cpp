// Streams that cost far more than their size: a compressed plane declaring more than its input
// can hold, megabytes of line feeds, a stored 2D code printed again and again, a raster wider
// than the paper. The decoder allocates only what the input can stand for; the renderer stops
// when the paper is full; a job over its time or memory budget (or stopped) is drawn as far as
// it got and says why, in the paper, the problems and the listing.
#include <gtest/gtest.h>

#include <atomic>
#include <sstream>

#include "bytes.h"
#include "decoder/printer_commands.h"
#include "render/job_files.h"
#include "render/paper.h"

namespace {

using nk::printer::BudgetMeter;
using nk::printer::CommandKind;
using nk::printer::DecodePrinterStream;
using nk::printer::JobBudget;
using nk::printer::PaperItem;
using nk::printer::PaperOptions;
using nk::printer::PrinterCommand;
using nktest::Bytes;
using nktest::Cat;
using nktest::Hex;
using nktest::Repeat;

std::string Listing(const std::vector<PrinterCommand>& commands, const nk::printer::Paper& paper)
{
    std::ostringstream out;
    nk::printer::WriteListing(out, commands, paper);
    return out.str();
}

// 08 43 52 00, four reserved 00, then width and rows little-endian, then the run-length code.
Bytes PlaneHeader(unsigned width, unsigned rows)
{
    return Cat({Hex("08 43 52 00 00 00 00 00"), Bytes{uint8_t(width), uint8_t(width >> 8), uint8_t(rows), uint8_t(rows >> 8)}});
}

TEST(PrinterBombs, PlaneDeclaringMoreThanItsInputHoldsIsNotFilledOut)
{
    // 65535 x 65535 dots declare 8192 x 65535 = 536,862,720 bytes; the 44 bytes of code after
    // the 12-byte header are 22 runs 00 FF of 255 bytes each, 5610 bytes at most.
    Bytes code;
    for (int i = 0; i < 22; ++i) code = Cat({code, Hex("00 FF")});
    const Bytes bytes = Cat({PlaneHeader(65535, 65535), code});
    ASSERT_EQ(bytes.size(), 56u);
    const auto commands = DecodePrinterStream(bytes);
    ASSERT_EQ(commands.size(), 1u);
    EXPECT_EQ(commands[0].kind, CommandKind::CompressedRaster);
    EXPECT_EQ(commands[0].values, (std::vector<unsigned>{0, 65535, 65535, 8192}));
    EXPECT_EQ(commands[0].data, Repeat(0, 5610));
    EXPECT_EQ(commands[0].damage, "cut off: the plane has 5610 of 536862720 bytes");

    // The renderer draws what there is: the declared 65535 rows do not fit the paper.
    const nk::printer::Paper paper = nk::printer::RenderPaper(commands, PaperOptions{});
    EXPECT_LE(paper.canvas.Height(), PaperOptions{}.maxRows);
    EXPECT_NE(Listing(commands, paper).find("problem: 00000000: the paper is longer than 60000 rows; the rest is not drawn"),
              std::string::npos);
}

TEST(PrinterBombs, DamagedPlaneDrawsWhatItHoldsAndBlankForTheRest)
{
    // 16 dots x 4 rows declared (8 bytes); the code gives FF FF (row 0 black) and the stream
    // ends: rows 1 to 3 are blank, and the strip without its end is noted.
    const auto commands = DecodePrinterStream(Cat({PlaneHeader(16, 4), Hex("FF 02")}));
    ASSERT_EQ(commands.size(), 1u);
    EXPECT_EQ(commands[0].data, Hex("FF FF"));
    const nk::printer::Paper paper = nk::printer::RenderPaper(commands, PaperOptions{});
    ASSERT_GE(paper.canvas.Height(), 4);
    for (int x = 0; x < 16; ++x) {
        EXPECT_EQ(paper.canvas.Get(x, 0), 0) << x;
        for (int y = 1; y < 4; ++y) EXPECT_EQ(paper.canvas.Get(x, y), 0xFF) << x << "," << y;
    }
}

TEST(PrinterBombs, RenderingStopsWhenThePaperIsFull)
{
    // 20,000 line feeds of 30 dots (ESC 2, the default spacing) would need 600,000 rows: the
    // paper ends after 60000 / 30 = 2000 of them, and a mark after that is not drawn either.
    const Bytes bytes = Cat({Repeat(0x0A, 20000), Hex("1D 56 01")});
    const auto commands = DecodePrinterStream(bytes);
    const nk::printer::Paper paper = nk::printer::RenderPaper(commands, PaperOptions{});
    for (const PaperItem& item : paper.items) EXPECT_NE(item.text, "CUT");
    // The 2001st feed (offset 2000) runs off the paper.
    EXPECT_EQ(paper.problems, std::vector<std::string>{"000007D0: the paper is longer than 60000 rows; the rest is not drawn"});
    EXPECT_EQ(paper.unfinished, "");
}

TEST(PrinterBombs, StoredCodePrintedAgainAndAgainEndsWithThePaper)
{
    // QR Code, module 3: store "NRP-K70" once, print it 1000 times. Version 1 is 21 modules,
    // 63 dots a print; 60000 / 63 = 952 prints fit, the 953rd finds the paper full.
    Bytes bytes = Hex("1D 28 6B 03 00 31 43 03  1D 28 6B 0A 00 31 50 30 4E 52 50 2D 4B 37 30");
    for (int i = 0; i < 1000; ++i) bytes = Cat({bytes, Hex("1D 28 6B 03 00 31 51 30")});
    const auto commands = DecodePrinterStream(bytes);
    const nk::printer::Paper paper = nk::printer::RenderPaper(commands, PaperOptions{});
    size_t codes = 0;
    for (const PaperItem& item : paper.items)
        if (item.what == PaperItem::What::Code2D) {
            EXPECT_EQ(item.height, 63);
            ++codes;
        }
    EXPECT_EQ(codes, 952u);
    EXPECT_EQ(paper.problems.size(), 1u);
}

struct BudgetCase {
    const char* name;
    Bytes bytes;
    JobBudget budget;
    bool bStop;
    bool bReadsSome;            // commands are read before the budget runs out
    const char* unfinished;     // the paper's reason
};

TEST(PrinterBombs, JobOverItsBudgetIsDrawnAsFarAsItGotAndSaysSo)
{
    // Line spacing 0 (ESC 3 0), then 1 Mi line feeds that feed nothing: the paper never fills.
    const Bytes feeds = Cat({Hex("1B 33 00"), Repeat(0x0A, 1 << 20)});
    const BudgetCase cases[] = {
        // No time at all: nothing is read.
        {"time", Hex("1B 40 41 0A"), JobBudget{0, size_t{256} << 20}, false, false,
         "the job's time budget of 0 ms ran out; the rest of the stream is not read"},
        // The network printer's shutdown: the same at once.
        {"stop", Hex("1B 40 41 0A"), JobBudget{}, true, false,
         "the printer is stopping; the rest of the stream is not read"},
        // Half of 16 MiB (the decoder's share) holds fewer than the 1 Mi line feeds' records:
        // the decoder stops among them.
        {"memory", feeds, JobBudget{20000, size_t{16} << 20}, false, true,
         "the job's memory budget of 16 MiB is used up; the rest of the stream is not read"},
    };
    for (const BudgetCase& c : cases) {
        SCOPED_TRACE(c.name);
        const std::atomic<bool> stop{c.bStop};
        BudgetMeter meter(c.budget, &stop);
        const auto commands = DecodePrinterStream(c.bytes, &meter);
        ASSERT_FALSE(commands.empty());
        const PrinterCommand& last = commands.back();
        EXPECT_EQ(last.kind, CommandKind::Unread);
        EXPECT_EQ(last.offset + last.length, c.bytes.size());
        if (c.bReadsSome) {
            EXPECT_GT(last.offset, 0u);
        } else {
            EXPECT_EQ(last.offset, 0u);
        }
        PaperOptions options;
        options.budget = c.budget;
        const nk::printer::Paper paper = nk::printer::RenderPaper(commands, options, &meter);
        EXPECT_EQ(paper.unfinished, c.unfinished);
        const std::string listing = Listing(commands, paper);
        EXPECT_NE(listing.find("unread     not read: the last " + std::to_string(last.length) + " bytes"), std::string::npos)
            << listing.substr(listing.size() > 400 ? listing.size() - 400 : 0);
        char problem[32];
        std::snprintf(problem, sizeof problem, "problem: %08zX: ", last.offset);
        EXPECT_NE(listing.find(problem + std::string(c.unfinished)), std::string::npos);
        EXPECT_GT(paper.canvas.Height(), 0);
    }
}

TEST(PrinterBombs, DrawingThatOutrunsTheMemoryBudgetEndsThere)
{
    // Budget 1 MiB; the canvas is 576 + 72 = 648 dots wide, so about 1618 rows are paid for:
    // 10 raster blocks of 255 rows (2550) cannot all be drawn.
    Bytes block = Hex("1D 76 30 00 01 00 FF 00");
    block = Cat({block, Repeat(0x80, 255)});
    Bytes bytes;
    for (int i = 0; i < 10; ++i) bytes = Cat({bytes, block});
    PaperOptions options;
    options.budget.memoryBytes = size_t{1} << 20;
    BudgetMeter meter(options.budget);
    const auto commands = DecodePrinterStream(bytes, &meter);
    ASSERT_EQ(commands.size(), 10u);
    const nk::printer::Paper paper = nk::printer::RenderPaper(commands, options, &meter);
    EXPECT_EQ(paper.unfinished, "the job's memory budget of 1 MiB is used up; the paper is drawn as far as it got");
    EXPECT_LT(paper.canvas.Height(), 2550);
    EXPECT_GE(paper.canvas.Height(), 255);
    EXPECT_EQ(paper.canvas.Get(0, 0), 0);
}

TEST(PrinterBombs, RasterWiderThanThePaperIsCutAtItsEdge)
{
    // GS v 0, 200 bytes (1600 dots) x 2 rows, all black: the paper of 576 dots is black across,
    // the grey margin beyond it untouched.
    const Bytes bytes = Cat({Hex("1D 76 30 00 C8 00 02 00"), Repeat(0xFF, 400)});
    const nk::printer::Paper paper = nk::printer::RenderPaper(DecodePrinterStream(bytes), PaperOptions{});
    EXPECT_EQ(paper.canvas.Width(), 576 + nk::printer::PAPER_MARGIN);
    EXPECT_EQ(paper.canvas.Get(575, 1), 0);
    EXPECT_EQ(paper.canvas.Get(576, 1), 0xD8);
}

}  // namespace
