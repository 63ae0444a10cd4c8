// The host's page surface: drawing and the bands it hands to the plug-in.
#include <gtest/gtest.h>

#include "bytes.h"
#include "host/pagesurface.h"

namespace {

using nktest::Bytes;
using nktest::BytesEqual;
using nktest::Hex;

// In 1-bit bands a set bit is white and the leftmost dot is the top bit of its byte: the dot at x
// 0 of row 1 makes 7F, and the dot at x 9 of row 2 is bit 1 of the second byte, BF. The 5 x 5
// rectangle at (9, 2) keeps only the one dot inside the page.
TEST(PageSurfaceTest, OneBitBandsPackWhiteAsOneWithWhitePadding) {
    nk::host::PageSurface page(10, 3);
    page.FillRect(0, 1, 1, 1, 0);  // one black dot at (0, 1)
    page.FillRect(9, 2, 5, 5, 0);  // clipped to (9, 2)
    bool bBlank = true;
    Bytes band = page.ExtractBand(0, 3, 1, &bBlank);
    // Rows are padded to 4 bytes; 10 dots use 2 bytes, every other bit is white (1).
    EXPECT_TRUE(BytesEqual(band, Hex("FF FF FF FF  7F FF FF FF  FF BF FF FF")));
    EXPECT_FALSE(bBlank);
    // A band of row 0 alone holds no dark dot, so the blank flag is reset to true even though the
    // previous call left it false.
    band = page.ExtractBand(0, 1, 1, &bBlank);
    EXPECT_TRUE(bBlank);
    EXPECT_TRUE(BytesEqual(band, Hex("FF FF FF FF")));
}

// Eight-bit rows carry one byte per dot with the value FillRect was given; the 5-dot row starting
// at row 1 is padded to 8 bytes with zeros, not with the white used in 1-bit padding.
TEST(PageSurfaceTest, EightBitBandsCarryTheGreyIndex) {
    nk::host::PageSurface page(5, 2);
    page.FillRect(1, 1, 2, 1, 0x80);
    bool bBlank = true;
    Bytes band = page.ExtractBand(1, 1, 8, &bBlank);
    EXPECT_TRUE(BytesEqual(band, Hex("FF 80 80 FF FF 00 00 00")));
    EXPECT_FALSE(bBlank);
}

// The 2 x 1 picture stretched to the 4 x 2 rectangle doubles each dot across and repeats the row
// down, so both rows read 0 0 255 255.
TEST(PageSurfaceTest, PicturesScaleToTheirDestination) {
    nk::host::PageSurface page(4, 2);
    const uint8_t picture[] = {0, 255};  // 2x1: black, white
    page.DrawPicture(picture, 2, 1, 2, RECTL{0, 0, 4, 2});
    EXPECT_EQ(std::vector<uint8_t>(page.Row(0), page.Row(0) + 4), (std::vector<uint8_t>{0, 0, 255, 255}));
    EXPECT_EQ(std::vector<uint8_t>(page.Row(1), page.Row(1) + 4), (std::vector<uint8_t>{0, 0, 255, 255}));
}

TEST(PageSurfaceTest, TextLeavesInkInsideItsCell) {
    nk::host::PageSurface page(200, 40);
    nk::host::TextStyle style{"Arial", 24, 400, false, false, false};
    int width = page.MeasureText(u"HELLO", style);
    EXPECT_GT(width, 40);
    EXPECT_LT(width, 120);
    page.DrawText(u"HELLO", style, 10, 5);
    // The bounds start outside the page, so a page with no black dot leaves inkRight at -1 and the
    // assert reports it before the range checks run.
    int inkLeft = 200, inkRight = -1, inkTop = 40, inkBottom = -1;
    for (int y = 0; y < 40; ++y)
        for (int x = 0; x < 200; ++x)
            if (page.Row(y)[x] == 0) {
                inkLeft = std::min(inkLeft, x);
                inkRight = std::max(inkRight, x);
                inkTop = std::min(inkTop, y);
                inkBottom = std::max(inkBottom, y);
            }
    ASSERT_GE(inkRight, 0) << "no ink drawn";
    // Ink must stay right of and below the origin (10, 5), end no further right than the width
    // MeasureText gave, and end within 30 rows of the top.
    EXPECT_GE(inkLeft, 10);
    EXPECT_LE(inkRight, 10 + width);
    EXPECT_GE(inkTop, 5);
    EXPECT_LE(inkBottom, 5 + 30);
}

}  // namespace
