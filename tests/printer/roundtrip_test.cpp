// Round trip: pages printed through the plug-in and read back by the printer-side decoder. The
// pages are drawn from black rectangles on white, so the page image the plug-in encodes is known
// exactly: the raster rows read back must equal it row for row (turned a quarter turn for
// landscape, every second row and column at 50 % reduction); printer-font lines must land where
// the plug-in put them between the raster stretches.
#include <gtest/gtest.h>

#include <random>

#include "decoder/printer_commands.h"
#include "printer_test_support.h"
#include "render/paper.h"

namespace {

using nk::printer::CommandKind;
using nk::printer::DecodePrinterStream;
using nk::printer::DescribeCommand;
using nk::printer::PaperItem;
using nk::printer::PrinterCommand;
using printertest::DotRow;
using printertest::RasterRows;

struct Rect {
    int x, y, w, h;
};

// Random rectangles on a 4-dot grid (so that a 50 % reduction keeps them exact).
std::vector<Rect> RandomRects(std::mt19937& rng, int width, int height)
{
    std::vector<Rect> rects;
    const int count = 3 + int(rng() % 6);
    for (int i = 0; i < count; ++i) {
        const int w = 4 * (1 + int(rng() % unsigned(width / 8))), h = 4 * (1 + int(rng() % unsigned(height / 8)));
        const int x = 4 * int(rng() % unsigned((width - w) / 4 + 1)), y = 4 * int(rng() % unsigned((height - h) / 4 + 1));
        rects.push_back({x, y, w, h});
    }
    return rects;
}

// The page as dot rows: 15 where a rectangle covers it (black prints at full strength), else 0.
std::vector<DotRow> PagePicture(const std::vector<Rect>& rects, int width, int height)
{
    std::vector<DotRow> rows(size_t(height), DotRow(size_t(width), 0));
    for (const Rect& r : rects)
        for (int y = r.y; y < r.y + r.h && y < height; ++y)
            for (int x = r.x; x < r.x + r.w && x < width; ++x) rows[size_t(y)][size_t(x)] = 15;
    return rows;
}

std::string RectsJson(const std::vector<Rect>& rects)
{
    std::string s;
    for (const Rect& r : rects) {
        if (!s.empty()) s += ", ";
        s += "{\"x\": " + std::to_string(r.x) + ", \"y\": " + std::to_string(r.y) + ", \"width\": " +
             std::to_string(r.w) + ", \"height\": " + std::to_string(r.h) + "}";
    }
    return s;
}

enum class Transform { None, QuarterTurn, Half };

// What the page becomes before encoding: landscape pages turn a quarter turn (new (x, y) =
// old (y, H - 1 - x)); a 50 % reduction keeps every second row and column.
std::vector<DotRow> Transformed(const std::vector<DotRow>& page, Transform transform)
{
    const size_t h = page.size(), w = page.empty() ? 0 : page[0].size();
    std::vector<DotRow> out;
    if (transform == Transform::None) return page;
    if (transform == Transform::QuarterTurn) {
        out.assign(w, DotRow(h, 0));
        for (size_t y = 0; y < w; ++y)
            for (size_t x = 0; x < h; ++x) out[y][x] = page[h - 1 - x][y];
        return out;
    }
    out.assign(h / 2, DotRow(w / 2, 0));
    for (size_t y = 0; y < h / 2; ++y)
        for (size_t x = 0; x < w / 2; ++x) out[y][x] = page[2 * y][2 * x];
    return out;
}

std::string Picture(const DotRow& row)
{
    std::string s;
    for (uint8_t d : row) s += d ? '#' : '.';
    return s;
}

void ExpectRowsEqual(const std::vector<DotRow>& got, const std::vector<DotRow>& expected)
{
    ASSERT_EQ(got.size(), expected.size()) << "rows read back";
    for (size_t y = 0; y < got.size(); ++y)
        ASSERT_EQ(got[y], expected[y]) << "row " << y << "\n got " << Picture(got[y]) << "\nwant " << Picture(expected[y]);
}

void ExpectCleanStream(const std::vector<PrinterCommand>& commands)
{
    for (const PrinterCommand& c : commands) {
        EXPECT_TRUE(c.damage.empty()) << DescribeCommand(c);
        EXPECT_NE(c.kind, CommandKind::Unknown) << DescribeCommand(c);
    }
}

struct PageCase {
    const char* name;
    int bitsPerPixel;
    const char* jobFields;  // settings and features of the job
    Transform transform;
    CommandKind rasterKind;
};

TEST(PrinterRoundTrip, RandomPagesReadBackRowForRow)
{
    // Ticket paper keeps the whole page (no blank cut). Widths 120 and 100 dots: 15 and 13 bytes
    // per row, the latter with 4 padding bits. Settings: 36 compression, 33 multi-tone, 38/40
    // reduction on at step 2 (50 %). The pages come in one band: in landscape mode the plug-in
    // drops blank bands before turning the page, which would close up the page's white bands.
    const PageCase cases[] = {
        {"1-bit plain", 1, R"("settings": {"36": 0})", Transform::None, CommandKind::RasterImage},
        {"1-bit compressed", 1, R"("settings": {"36": 1})", Transform::None, CommandKind::CompressedRaster},
        {"8-bit to one plane", 8, R"("settings": {"36": 1})", Transform::None, CommandKind::CompressedRaster},
        {"8-bit multi-tone", 8, R"("settings": {"36": 1, "33": 1})", Transform::None, CommandKind::CompressedRaster},
        {"landscape", 1, R"("settings": {"36": 1}, "orientation": "LANDSCAPE_CC270")", Transform::QuarterTurn,
         CommandKind::CompressedRaster},
        {"reduction 50 %", 1, R"("settings": {"36": 0, "38": 1, "40": 2})", Transform::Half, CommandKind::RasterImage},
    };
    std::mt19937 rng(2024);
    for (const PageCase& c : cases) {
        for (int width : {120, 100}) {
            const int height = 200 + 4 * int(rng() % 40);
            SCOPED_TRACE(std::string(c.name) + ", width " + std::to_string(width));
            const std::vector<Rect> rects = RandomRects(rng, width, height);
            const std::string json = std::string(R"({"inputBin": "Option2", )") + c.jobFields +
                                     R"(, "pages": [{"width": )" + std::to_string(width) + R"(, "height": )" +
                                     std::to_string(height) + R"(, "bandHeight": )" + std::to_string(height) + R"(, "bitsPerPixel": )" + std::to_string(c.bitsPerPixel) +
                                     R"(, "rects": [)" + RectsJson(rects) + "]}]}";
            const auto commands = DecodePrinterStream(printertest::PrintJob(json));
            ExpectCleanStream(commands);
            bool bKindSeen = false;
            for (const auto& command : commands) bKindSeen |= command.kind == c.rasterKind;
            EXPECT_TRUE(bKindSeen) << "no " << nk::printer::CommandName(c.rasterKind) << " command";
            const auto expected = Transformed(PagePicture(rects, width, height), c.transform);
            ExpectRowsEqual(RasterRows(commands, expected.empty() ? 0 : expected[0].size()), expected);
        }
    }
}

TEST(PrinterRoundTrip, PrinterFontLinesLandWhereThePlugInPlacedThem)
{
    // Lines at page rows Y = 100, 200, 300 (heights 24, 17, 48). The plug-in sends the image
    // rows above each line except the one right above it, the line (which feeds its height), and
    // goes on below the line: so the raster stretches are page rows [0, 99), [124, 199),
    // [217, 299), [348, 400), and on paper line k lands at Y - (k + 1).
    std::mt19937 rng(5);
    const int width = 120, height = 400;
    const std::vector<Rect> rects = RandomRects(rng, width, height);
    const std::string json = std::string(R"({"inputBin": "Option2", "pages": [{"width": 120, "height": 400, "rects": [)") +
                             RectsJson(rects) + R"(], "text": [
        {"font": "FontA11", "device": true, "x": 0, "y": 100, "height": 24, "text": "FIRST"},
        {"font": "FontB11", "device": true, "x": 8, "y": 200, "height": 17, "text": "second"},
        {"font": "FontA22", "device": true, "x": 0, "y": 300, "height": 48, "text": "3RD"}]}]})";
    const auto commands = DecodePrinterStream(printertest::PrintJob(json));
    ExpectCleanStream(commands);

    const auto page = PagePicture(rects, width, height);
    std::vector<DotRow> expected;
    for (auto [from, to] : {std::pair{0, 99}, {124, 199}, {217, 299}, {348, 400}})
        expected.insert(expected.end(), page.begin() + from, page.begin() + to);
    ExpectRowsEqual(RasterRows(commands, size_t(width)), expected);

    const nk::printer::Paper paper = nk::printer::RenderPaper(commands, {});
    std::vector<PaperItem> lines;
    for (const PaperItem& item : paper.items)
        if (item.what == PaperItem::What::TextLine) lines.push_back(item);
    ASSERT_EQ(lines.size(), 3u);
    const struct {
        const char* text;
        int y, x, height;
    } want[] = {{"FIRST", 99, 0, 24}, {"second", 198, 8, 17}, {"3RD", 297, 0, 48}};
    for (size_t k = 0; k < 3; ++k) {
        SCOPED_TRACE(want[k].text);
        EXPECT_EQ(lines[k].text, want[k].text);
        EXPECT_EQ(lines[k].y, want[k].y);
        EXPECT_EQ(lines[k].x, want[k].x);
        EXPECT_EQ(lines[k].height, want[k].height);
    }
    EXPECT_TRUE(paper.problems.empty()) << paper.problems.front();
}

TEST(PrinterRoundTrip, EveryExampleDecodesCleanAndRenders)
{
    for (const std::string& name : printertest::ExampleNames()) {
        SCOPED_TRACE(name);
        const auto bytes = printertest::PrintExample(name);
        ASSERT_FALSE(bytes.empty());
        const auto commands = DecodePrinterStream(bytes);
        ExpectCleanStream(commands);
        const nk::printer::Paper paper = nk::printer::RenderPaper(commands, {});
        EXPECT_TRUE(paper.problems.empty()) << paper.problems.front();
        bool bRaster = false;
        for (const PaperItem& item : paper.items) bRaster |= item.what == PaperItem::What::Raster;
        EXPECT_TRUE(bRaster);
    }
}

}  // namespace

namespace {

TEST(PrinterRoundTrip, PreviewMarkerAndItsPictureAreReadBack)
{
    // With the preview on (settings byte 29) the plug-in puts the barcode preview picture after
    // the barcode's data: 00 00 00 1B 40 LL HH "VORTELA" and the file; LL HH = 3 + 14 = 17.
    const auto commands = DecodePrinterStream(printertest::PrintJob(R"({"inputBin": "Option2",
        "settings": {"29": 1}, "files": {"NRP-K70\\PreviewBin\\1D_CODE.bin": "AA BB CC"},
        "pages": [{"width": 120, "height": 100, "rects": [{"x": 0, "y": 0, "width": 8, "height": 8}],
                   "text": [{"font": "Code39", "device": true, "x": 0, "y": 40, "height": 24, "text": "12345"}]}]})"));
    ExpectCleanStream(commands);
    size_t barcode = commands.size();
    for (size_t i = 0; i < commands.size(); ++i)
        if (commands[i].kind == CommandKind::Barcode) barcode = i;
    ASSERT_LT(barcode + 1, commands.size());
    EXPECT_EQ(commands[barcode].data, (std::vector<uint8_t>{'1', '2', '3', '4', '5'}));
    const PrinterCommand& marker = commands[barcode + 1];
    EXPECT_EQ(marker.kind, CommandKind::PreviewMarker) << DescribeCommand(marker);
    EXPECT_EQ(marker.values, std::vector<unsigned>{17});
    EXPECT_EQ(marker.data, (std::vector<uint8_t>{0xAA, 0xBB, 0xCC}));
    const nk::printer::Paper paper = nk::printer::RenderPaper(commands, {});
    bool bMarked = false;
    for (const PaperItem& item : paper.items) bMarked |= item.what == PaperItem::What::Mark && item.text == "PREVIEW";
    EXPECT_TRUE(bMarked);
}

}  // namespace

namespace {

TEST(PrinterRoundTrip, DoubleByteTextIsReadThroughItsCodePage)
{
    // The plug-in sends printer-font text in the machine's ANSI code page with double-byte mode
    // on (FS &); Japanese fonts also select Shift JIS (FS C 1). The printer side reads Korean
    // through code page 949 (its default) and Japanese through Shift JIS.
    struct Case {
        const char* font;
        int codePage;
        const char* text;
    };
    const Case cases[] = {{"Korean1x1", 949, "\xED\x95\x9C\xEA\xB8\x80 A1"}, {"Japanese1x1", 932, "\xE6\x97\xA5\xE6\x9C\xAC 2"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.font);
        const auto commands = DecodePrinterStream(printertest::PrintJob(
            std::string(R"({"inputBin": "Option2", "ansiCodePage": )") + std::to_string(c.codePage) +
            R"(, "pages": [{"width": 120, "height": 100, "rects": [{"x": 0, "y": 0, "width": 8, "height": 8}],
               "text": [{"font": ")" + c.font + R"(", "device": true, "x": 0, "y": 40, "height": 24, "text": ")" + c.text +
            R"("}]}]})"));
        ExpectCleanStream(commands);
        const nk::printer::Paper paper = nk::printer::RenderPaper(commands, {});
        std::vector<std::string> lines;
        for (const PaperItem& item : paper.items)
            if (item.what == PaperItem::What::TextLine) lines.push_back(item.text);
        EXPECT_EQ(lines, std::vector<std::string>{c.text});
    }
}

}  // namespace
