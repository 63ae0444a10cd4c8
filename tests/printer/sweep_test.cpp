// Damaged streams: every example cut off at every byte, and examples with random bytes changed,
// go through the decoder and the renderer. Nothing stops or crashes (the sanitizer build runs
// these too), every byte stays accounted for, and a cut inside a command is listed as damage.
#include <gtest/gtest.h>

#include <random>

#include "decoder/printer_commands.h"
#include "printer_test_support.h"
#include "render/paper.h"

namespace {

using nk::printer::CommandKind;
using nk::printer::DecodePrinterStream;
using nk::printer::DescribeCommand;
using nk::printer::PrinterCommand;

void ExpectCoversStream(const std::vector<PrinterCommand>& commands, size_t size)
{
    size_t next = 0;
    for (const PrinterCommand& c : commands) {
        ASSERT_EQ(c.offset, next);
        ASSERT_GT(c.length, 0u);
        next += c.length;
    }
    ASSERT_EQ(next, size);
}

// Commands whose first bytes already say how long they are: a cut inside one is damage. (Text
// and unknown bytes have no length; 00-led commands are only recognised whole.)
bool HasDeclaredLength(const PrinterCommand& c)
{
    return c.length > 1 && c.kind != CommandKind::Text && c.kind != CommandKind::Unknown &&
           c.kind != CommandKind::PageIdentifier && c.kind != CommandKind::PreviewMarker;
}

TEST(PrinterDamage, ExamplesCutOffAtEveryByte)
{
    // The receipt is cut at every byte; the other examples (the photo alone is 13 KB of
    // multi-tone strips) at every 17th byte, to keep the run short.
    nk::printer::PaperOptions options;
    options.maxRows = 4000;
    for (const std::string& name : printertest::ExampleNames()) {
        SCOPED_TRACE(name);
        const auto bytes = printertest::PrintExample(name);
        const auto whole = DecodePrinterStream(bytes);
        const size_t step = name == "receipt.json" ? 1 : 17;
        size_t index = 0;  // the whole stream's command that holds the cut
        for (size_t cut = 1; cut < bytes.size(); cut += step) {
            while (whole[index].offset + whole[index].length <= cut) ++index;
            const std::vector<uint8_t> part(bytes.begin(), bytes.begin() + long(cut));
            const auto commands = DecodePrinterStream(part);
            ExpectCoversStream(commands, cut);
            // Everything before the command that holds the cut reads as before (but the one
            // right before it, which may take the cut-off bytes in, as 00 does with 08).
            for (size_t i = 0; i + 1 < index && i < commands.size(); ++i)
                ASSERT_EQ(commands[i].kind, whole[i].kind) << "cut at " << cut;
            const PrinterCommand& held = whole[index];
            if (held.offset < cut && HasDeclaredLength(held)) {
                EXPECT_FALSE(commands.back().damage.empty())
                    << "cut at " << cut << " inside " << DescribeCommand(held) << " read as "
                    << DescribeCommand(commands.back());
            }
            if (cut % 61 == 0) {
                const nk::printer::Paper paper = nk::printer::RenderPaper(commands, options);
                EXPECT_GT(paper.canvas.Height(), 0);
            }
        }
    }
}

TEST(PrinterDamage, RandomBytesInExamples)
{
    std::mt19937 rng(11);
    const auto names = printertest::ExampleNames();
    for (const std::string& name : names) {
        SCOPED_TRACE(name);
        const auto original = printertest::PrintExample(name);
        for (int round = 0; round < 6; ++round) {
            auto bytes = original;
            const int changes = 1 + int(rng() % 16);
            for (int k = 0; k < changes; ++k) bytes[rng() % bytes.size()] = uint8_t(rng());
            const auto commands = DecodePrinterStream(bytes);
            ExpectCoversStream(commands, bytes.size());
            nk::printer::PaperOptions options;
            options.maxRows = 4000;  // a changed length may ask for paper without end
            const nk::printer::Paper paper = nk::printer::RenderPaper(commands, options);
            EXPECT_GT(paper.canvas.Height(), 0);
        }
    }
}

}  // namespace
