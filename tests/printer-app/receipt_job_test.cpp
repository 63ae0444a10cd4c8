// Pages from raster rows: the printable span of each roll, the checks of a page, rows in both
// formats, the blank tail and blank runs, and jobs printed through the loaded plug-in.
#include <gtest/gtest.h>

#include <algorithm>

#include "receipt_job.h"

namespace {

using nk::app::PageFormat;
using nk::app::ReceiptJob;

// The grey rows of page p of a job, top first.
std::vector<std::vector<uint8_t>> PageRows(const ReceiptJob& job, size_t p) {
    const nk::host::PageSpec& page = job.Spec().pages.at(p);
    const nk::host::Picture& picture = *page.images.at(0).picture;
    std::vector<std::vector<uint8_t>> rows;
    for (int y = 0; y < picture.keptHeight; ++y) {
        auto first = picture.gray.begin() + static_cast<long>(y) * picture.keptWidth;
        rows.emplace_back(first, first + picture.keptWidth);
    }
    return rows;
}

TEST(ReceiptJobTest, PrintableSpanIsTheRollsWidthInTheMiddle) {
    struct Case {
        int rasterWidth;
        int left;
        int width;
    };
    // 80 mm at 203 dpi is 639 dots (576 printable), 58 mm is 463 (384 printable).
    const Case cases[] = {{639, 31, 576}, {640, 32, 576}, {576, 0, 576}, {463, 39, 384}, {575, 95, 384}, {384, 0, 384},
                          {200, 0, 200}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.rasterWidth);
        auto span = nk::app::PrintableSpanOf(c.rasterWidth);
        EXPECT_EQ(span.left, c.left);
        EXPECT_EQ(span.width, c.width);
    }
}

TEST(ReceiptJobTest, PagesThePrinterCannotPrintAreRefusedWithTheReason) {
    struct Case {
        const char* name;
        PageFormat format;
        const char* message;
    };
    const Case cases[] = {
        {"wider than 80 mm", {641, 100, 8}, "the page of 641 x 100 dots is wider than the 80 mm roll (640 dots at 203 dpi)"},
        {"no width", {0, 100, 8}, "the page of 0 x 100 dots is wider than the 80 mm roll (640 dots at 203 dpi)"},
        {"too long", {576, 65536, 1}, "the page of 576 x 65536 dots is longer than 65535 rows"},
        {"no rows", {576, 0, 1}, "the page of 576 x 0 dots is longer than 65535 rows"},
        {"colour", {576, 10, 24}, "a page of 24 bits per pixel cannot be printed (1-bit black and 8-bit grey only)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ReceiptJob job("P", {}, 0);
        std::string error;
        EXPECT_FALSE(job.StartPage(c.format, &error));
        EXPECT_EQ(error, c.message);
        EXPECT_EQ(job.PageCount(), 0);
    }
}

TEST(ReceiptJobTest, OneBitRowsAreBlackWhereTheBitIsSetAndCutToThePrintableSpan) {
    // A 58 mm page of 463 dots: the printable 384 start at dot 39 (byte 4, bit 7 of the row).
    ReceiptJob job("P", {}, 0);
    std::string error;
    ASSERT_TRUE(job.StartPage({463, 1, 1}, &error)) << error;
    std::vector<uint8_t> row((463 + 7) / 8, 0);
    row[4] = 0x01;  // dot 39: the first printable one
    row[5] = 0x80;  // dot 40
    row[52] = 0x10; // dot 419: 380 into the span
    row[0] = 0xFF;  // dots 0-7: in the margin
    job.WriteRow(0, row.data());
    ASSERT_TRUE(job.EndPage(&error)) << error;
    auto rows = PageRows(job, 0);
    ASSERT_EQ(rows.size(), 1u);
    ASSERT_EQ(rows[0].size(), 384u);
    std::vector<uint8_t> expected(384, 255);
    expected[0] = expected[1] = expected[380] = 0;
    EXPECT_EQ(rows[0], expected);
    EXPECT_EQ(job.Spec().pages[0].bitsPerPixel, 1);
}

TEST(ReceiptJobTest, BlankTailIsDroppedAndLongBlankRunsAreShortenedWhenAsked) {
    // Rows of an 8-bit page: 'B' a row with one grey dot, '.' a blank row.
    struct Case {
        const char* name;
        const char* page;
        int blankRunRows;
        const char* expected;
    };
    const Case cases[] = {
        {"blank tail dropped", "B..B......", 0, "B..B"},
        {"runs kept by default", "B.....B", 0, "B.....B"},
        {"runs shortened", "B.....B..B", 2, "B..B..B"},
        {"leading run shortened too", "....B", 1, ".B"},
        {"all blank: one row", ".....", 0, "."},
        {"all blank, runs shortened", ".....", 2, "."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string page = c.page;
        ReceiptJob job("P", {}, c.blankRunRows);
        std::string error;
        ASSERT_TRUE(job.StartPage({576, static_cast<int>(page.size()), 8}, &error)) << error;
        for (size_t y = 0; y < page.size(); ++y) {
            std::vector<uint8_t> row(576, 255);
            if (page[y] == 'B') row[y % 576] = 128;  // each marked row differs, so that order shows
            job.WriteRow(static_cast<int>(y), row.data());
        }
        ASSERT_TRUE(job.EndPage(&error)) << error;
        std::string got;
        for (const auto& row : PageRows(job, 0)) {
            auto dark = std::find_if(row.begin(), row.end(), [](uint8_t v) { return v != 255; });
            got += dark == row.end() ? '.' : 'B';
        }
        EXPECT_EQ(got, c.expected);
        EXPECT_EQ(job.Spec().pages[0].height, static_cast<int>(std::string(c.expected).size()));
    }
}

TEST(ReceiptJobTest, APageWhoseRowsDidNotAllArriveIsRefused) {
    ReceiptJob job("P", {}, 0);
    std::string error;
    ASSERT_TRUE(job.StartPage({576, 3, 8}, &error)) << error;
    std::vector<uint8_t> row(576, 0);
    job.WriteRow(0, row.data());
    job.WriteRow(1, row.data());
    EXPECT_FALSE(job.EndPage(&error));
    EXPECT_EQ(error, "page 1 is damaged: 2 of its 3 rows arrived");
    EXPECT_EQ(job.PageCount(), 0);
}

class PrintedReceiptTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        s_pEngine = new nk::app::PrintEngine();
        std::string error;
        ASSERT_TRUE(s_pEngine->Load(NK_PLUGIN_PATH, &error)) << error;
    }
    static void TearDownTestSuite() {
        delete s_pEngine;
        s_pEngine = nullptr;
    }
    static std::vector<uint8_t> Print(ReceiptJob& job) {
        std::vector<uint8_t> bytes;
        std::string error;
        EXPECT_TRUE(job.Print(*s_pEngine, &bytes, &error)) << error;
        return bytes;
    }
    static nk::app::PrintEngine* s_pEngine;
};
nk::app::PrintEngine* PrintedReceiptTest::s_pEngine = nullptr;

TEST_F(PrintedReceiptTest, AJobWithoutPagesIsTheDocumentStartAndEndWithTheDrawerPulse) {
    // Document start: initialise (ESC @, ESC = 1), then the drawer pulse on pin 2 (settings
    // bytes 6 and 7) ESC p 0 t FF with the on-time t = 40 = 0x28.
    ReceiptJob withDrawer("P", {{6, 1}, {7, 40}}, 0);
    ReceiptJob withoutDrawer("P", {{6, 0}, {7, 40}}, 0);
    const std::vector<uint8_t> start = {0x1B, 0x40, 0x1B, 0x3D, 0x01, 0x1B, 0x70, 0x00, 0x28, 0xFF};
    auto bytes = Print(withDrawer);
    auto plain = Print(withoutDrawer);
    ASSERT_GE(bytes.size(), start.size());
    EXPECT_TRUE(std::equal(start.begin(), start.end(), bytes.begin()));
    ASSERT_GE(plain.size(), 5u);
    EXPECT_TRUE(std::equal(start.begin(), start.begin() + 5, plain.begin()));
    const std::vector<uint8_t> pulse = {0x1B, 0x70};
    EXPECT_EQ(std::search(plain.begin(), plain.end(), pulse.begin(), pulse.end()), plain.end());
}

TEST_F(PrintedReceiptTest, FixedLengthPageWithBlankTailPrintsAsTheReceiptAlone) {
    // The same bar of black on a page 2376 rows long (297 mm) and on one just as long as the bar.
    auto printBar = [&](int pageRows, int barRows) {
        ReceiptJob job("P", {}, 0);
        std::string error;
        EXPECT_TRUE(job.StartPage({639, pageRows, 8}, &error)) << error;
        std::vector<uint8_t> black(639, 0), white(639, 255);
        for (int y = 0; y < pageRows; ++y) job.WriteRow(y, y >= 10 && y < 10 + barRows ? black.data() : white.data());
        EXPECT_TRUE(job.EndPage(&error)) << error;
        return Print(job);
    };
    auto fixed = printBar(2376, 20);
    auto exact = printBar(30, 20);
    auto blank = printBar(30, 0);
    EXPECT_NE(exact, blank);  // the bar reaches the printer
    EXPECT_EQ(fixed, exact);
}

}  // namespace
