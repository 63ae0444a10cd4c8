// Whole pages through the host and job files: the prepared page image and its composition as
// the printer receives them. Each page's stream is cut into raster stretches (rows of plane bytes)
// and the printer-font lines between them; the pages are drawn with black rectangles on known
// rows so that every stretch shows which rows it holds.
#include "oemuni.h"
#include "host/unidrv.h"
#include "rastertest_support.h"

namespace {

using nktest::Bytes;
using nktest::BytesEqual;
using nktest::Hex;
using nktest::Repeat;
using rastertest::PageSegment;
using rastertest::RasterTest;
using rastertest::SplitPage;

// Document start with default settings, and the page-end and document-end feeds of page 1.
const Bytes DOC_START = Hex("1B 40 1B 3D 01");
const Bytes PAGE_END = Hex("00 1B 33 00 00 1B 4A 82 1B 32 0C 00 08 01 00");
const Bytes DOC_END = Hex("00 1B 33 00 00 1B 4A 82 1B 32 0C");

class PagesTest : public RasterTest {
protected:
    // Runs a one-page job and answers the page's part of the stream, cut into segments.
    std::vector<PageSegment> PrintPage(const std::string& json)
    {
        nk::host::JobSpec job;
        std::string error;
        EXPECT_TRUE(nk::host::ParseJob(json, ".", &job, &error)) << error;
        nk::host::PrepareMachine(*machine, job);
        nk::host::JobOutcome outcome;
        EXPECT_TRUE(nk::host::RunJob(new OemUniPlugin(), job, &outcome, &error)) << error;
        const Bytes& s = outcome.bytes;
        const size_t framing = DOC_START.size() + PAGE_END.size() + DOC_END.size();
        if (s.size() < framing) {
            ADD_FAILURE() << "no page was printed: " << nktest::ToHex(s);
            return {};
        }
        EXPECT_TRUE(BytesEqual(Bytes(s.begin(), s.begin() + long(DOC_START.size())), DOC_START));
        EXPECT_TRUE(BytesEqual(Bytes(s.end() - long(PAGE_END.size() + DOC_END.size()), s.end()),
                               nktest::Cat({PAGE_END, DOC_END})));
        return SplitPage(Bytes(s.begin() + long(DOC_START.size()), s.end() - long(PAGE_END.size() + DOC_END.size())));
    }
};

// Rows of a stretch that carry dots.
std::vector<size_t> DarkRows(const PageSegment& segment)
{
    std::vector<size_t> rows;
    for (size_t r = 0; r < segment.rows.size(); ++r) {
        for (BYTE by : segment.rows[r]) {
            if (by) {
                rows.push_back(r);
                break;
            }
        }
    }
    return rows;
}

using Rows = std::vector<size_t>;

TEST_F(PagesTest, PrinterFontLineSitsBetweenTwoStretches)
{
    // Ticket paper, 400 rows, a line at Y 100 of height 24: rows 0 .. 98, the line, rows 124 .. 399.
    // Marks on rows 98 and 124: the last row of the first stretch and the first of the second.
    const auto page = PrintPage(R"({"inputBin": "Option2", "pages": [{"width": 64, "height": 400,
        "rects": [{"x": 0, "y": 98, "width": 64, "height": 1}, {"x": 0, "y": 124, "width": 64, "height": 1}],
        "text": [{"font": "FontA11", "device": true, "x": 0, "y": 100, "height": 24, "text": "AB"}]}]})");
    ASSERT_EQ(page.size(), 3u);
    EXPECT_EQ(page[0].rows.size(), 99u);
    EXPECT_EQ(DarkRows(page[0]), (Rows{98}));
    ASSERT_FALSE(page[1].bRaster);
    EXPECT_EQ(page[1].other.back(), 0x00);  // every line ends with 00
    EXPECT_EQ(page[2].rows.size(), 276u);
    EXPECT_EQ(DarkRows(page[2]), (Rows{0}));
    EXPECT_EQ(page[2].dwBytesPerRow, 8u);
}

TEST_F(PagesTest, BarcodeLineAdvancesNothing)
{
    const auto page = PrintPage(R"({"inputBin": "Option2", "pages": [{"width": 64, "height": 400,
        "rects": [{"x": 0, "y": 100, "width": 64, "height": 1}],
        "text": [{"font": "Code128", "device": true, "x": 0, "y": 100, "height": 80, "text": "{C123456"}]}]})");
    ASSERT_EQ(page.size(), 3u);
    EXPECT_EQ(page[0].rows.size(), 99u);
    EXPECT_EQ(page[2].rows.size(), 300u);  // from row 100 on
    EXPECT_EQ(DarkRows(page[2]), (Rows{0}));
}

TEST_F(PagesTest, ReceiptBottomIsCutBelowTheContentOrTheLowestText)
{
    // Receipt paper, 1000 rows, content down to row 639.
    struct Case {
        const char* name;
        int nLineY;
        size_t nFirst, nLast;  // rows of the two stretches
        Rows darkFirst, darkLast;
    };
    const Case cases[] = {
        // Text ends at 600: rows 0 .. 640 kept (641); line at 576: 0 .. 574, then 600 .. 640.
        {"text above the content", 576, 575, 41, {}, {39}},
        // Text ends at 700: rows 0 .. 701 kept (702); line at 676: 0 .. 674, then 700 .. 701.
        {"text below the content", 676, 675, 2, {639}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto page = PrintPage(R"({"pages": [{"width": 64, "height": 1000,
            "rects": [{"x": 0, "y": 639, "width": 8, "height": 1}],
            "text": [{"font": "FontA11", "device": true, "x": 0, "y": )" + std::to_string(c.nLineY) +
                                    R"(, "height": 24, "text": "AB"}]}]})");
        ASSERT_EQ(page.size(), 3u);
        EXPECT_EQ(page[0].rows.size(), c.nFirst);
        EXPECT_EQ(DarkRows(page[0]), c.darkFirst);
        EXPECT_EQ(page[2].rows.size(), c.nLast);
        EXPECT_EQ(DarkRows(page[2]), c.darkLast);
    }
}

TEST_F(PagesTest, TopAndBottomCropRows)
{
    struct Case {
        const char* name;
        const char* settings;
        size_t nRows;
        Rows dark;
    };
    // 500 rows with marks on rows 11, 480 and 499.
    const Case cases[] = {
        {"top 10: rows 11 .. 499", R"("23": 1, "24": 10)", 489, {0, 469, 488}},
        {"top 10, bottom 20: rows 11 .. 480", R"("23": 1, "24": 10, "25": 1, "26": 20)", 470, {0, 469}},
        {"crop larger than the page: no crop", R"("23": 1, "24": 255, "25": 1, "26": 255)", 500, {11, 480, 499}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto page = PrintPage(std::string(R"({"inputBin": "Option2", "settings": {)") + c.settings +
                                    R"(}, "pages": [{"width": 64, "height": 500, "rects": [
            {"x": 0, "y": 11, "width": 8, "height": 1}, {"x": 0, "y": 480, "width": 8, "height": 1},
            {"x": 0, "y": 499, "width": 8, "height": 1}]}]})");
        ASSERT_EQ(page.size(), 1u);
        EXPECT_EQ(page[0].rows.size(), c.nRows);
        EXPECT_EQ(DarkRows(page[0]), c.dark);
    }
}

TEST_F(PagesTest, QuarterTurnOfAWhiteReceiptKeepsAWidthOfRows)
{
    // Rotation 1, receipt paper, nothing drawn, 384 wide: rows 1 .. 384 are kept and turned:
    // 384 x 384, 48 bytes per row, all white.
    const auto page = PrintPage(R"({"settings": {"21": 1}, "pages": [{"width": 384, "height": 1000}]})");
    ASSERT_EQ(page.size(), 1u);
    EXPECT_EQ(page[0].dwBytesPerRow, 48u);
    EXPECT_EQ(page[0].rows.size(), 384u);
    EXPECT_TRUE(DarkRows(page[0]).empty());
}

TEST_F(PagesTest, ReductionToThreeQuartersResamplesTheWholePage)
{
    // 576 x 1000 at 0.75: 432 x 750. Rows 996 .. 999 black: new row 749 takes old row 998.
    const auto page = PrintPage(R"({"inputBin": "Option2", "settings": {"38": 1, "40": 1}, "pages": [
        {"width": 576, "height": 1000, "rects": [{"x": 0, "y": 996, "width": 576, "height": 4}]}]})");
    ASSERT_EQ(page.size(), 1u);
    EXPECT_EQ(page[0].dwBytesPerRow, 54u);
    ASSERT_EQ(page[0].rows.size(), 750u);
    EXPECT_EQ(DarkRows(page[0]), (Rows{747, 748, 749}));
    EXPECT_TRUE(BytesEqual(page[0].rows[749], Repeat(0xFF, 54)));
}

TEST_F(PagesTest, BarcodeOnAHalfSizePageIsPlacedAtItsScaledRow)
{
    // 0.5: page Y 301 -> row 151 of a 200-row image. Marks on page rows 298 and 302 land on rows
    // 149 and 151: rows 0 .. 149, the barcode, rows 151 .. 199.
    const auto page = PrintPage(R"({"inputBin": "Option2", "settings": {"38": 1, "40": 2}, "pages": [
        {"width": 64, "height": 400, "rects": [{"x": 0, "y": 298, "width": 64, "height": 1},
                                               {"x": 0, "y": 302, "width": 64, "height": 1}],
         "text": [{"font": "Code128", "device": true, "x": 0, "y": 301, "height": 80, "text": "{C123456"}]}]})");
    ASSERT_EQ(page.size(), 3u);
    EXPECT_EQ(page[0].rows.size(), 150u);
    EXPECT_EQ(DarkRows(page[0]), (Rows{149}));
    EXPECT_EQ(page[2].rows.size(), 49u);
    EXPECT_EQ(DarkRows(page[2]), (Rows{0}));
}

TEST_F(PagesTest, LandscapePageIsTurnedBeforeTheBlankCrop)
{
    // 64 x 48 label with columns 10 and 11 black, turned a quarter clockwise: rows 10 and 11 of a
    // 48-dot-wide image; the blank crop of the turned page keeps rows 0 .. 12.
    const auto page = PrintPage(R"({"orientation": "LANDSCAPE_CC270", "pages": [{"width": 64, "height": 48,
        "rects": [{"x": 10, "y": 0, "width": 2, "height": 48}]}]})");
    ASSERT_EQ(page.size(), 1u);
    EXPECT_EQ(page[0].dwBytesPerRow, 6u);
    EXPECT_EQ(page[0].rows.size(), 13u);
    EXPECT_EQ(DarkRows(page[0]), (Rows{10, 11}));
    EXPECT_TRUE(BytesEqual(page[0].rows[10], Repeat(0xFF, 6)));
}

}  // namespace
