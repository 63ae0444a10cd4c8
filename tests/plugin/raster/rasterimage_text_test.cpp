// RasterImage text drawing through the platform's device contexts and fonts, and the import of
// platform bitmaps.
#include "rasterimage.h"
#include "rastertest_support.h"

namespace {

using rastertest::MakeMonoImage;
using rastertest::MonoPicture;
using rastertest::RasterTest;
using rastertest::Rgb;
using Picture = std::vector<std::string>;

// Builds a normal-weight LOGFONTW with the given height, italic flag and face; value-initialising
// it leaves every other field zero, and the face copy is bounded by LF_FACESIZE.
LOGFONTW MakeFont(LONG lHeight, const char16_t* pszFace, BYTE byItalic = 0)
{
    LOGFONTW lf{};
    lf.lfHeight = lHeight;
    lf.lfWeight = 400;
    lf.lfItalic = byItalic;
    // The face arrives as char16_t text and is passed on as WCHAR text without conversion.
    NkWcsCopy(lf.lfFaceName, LF_FACESIZE, reinterpret_cast<const WCHAR*>(pszFace));
    return lf;
}

// The extent the platform measures for a text in a font.
SIZE MeasureText(const LOGFONTW& lf, const WCHAR* pszText)
{
    // A memory DC compatible with the screen, with the font selected into it, gives the extent GDI
    // itself measures; the tests compare DrawString's result and the drawn pixels against it.
    HDC hdc = CreateCompatibleDC(nullptr);
    HFONT hFont = CreateFontIndirectW(&lf);
    HGDIOBJ hOld = SelectObject(hdc, hFont);
    SIZE size{};
    GetTextExtentPoint32W(hdc, pszText, static_cast<int>(NkWcsLen(pszText)), &size);
    // The previous object goes back into the DC before the font is deleted, because a GDI object
    // still selected into a DC must not be deleted.
    SelectObject(hdc, hOld);
    DeleteObject(hFont);
    DeleteDC(hdc);
    return size;
}

// White 1-bit image of W x H.
void MakeWhiteImage(RasterImage& image, DWORD dwWidth, DWORD dwHeight)
{
    // Every pixel is '.', which MakeMonoImage writes as palette index 1 (white).
    MakeMonoImage(image, Picture(dwHeight, std::string(dwWidth, '.')));
}

struct Box {
    LONG left = 0, top = 0, right = 0, bottom = 0;  // black pixels lie in [left, right) x [top, bottom)
    // Number of black (index 0) pixels counted.
    int count = 0;
};

Box BlackBox(const RasterImage& image)
{
    // Starts inverted (left = W, top = H, right = bottom = 0) so the first black pixel sets all
    // four edges; an image with no black pixel leaves count 0 and left greater than right.
    Box box{LONG(image.GetWidth()), LONG(image.GetHeight()), 0, 0, 0};
    for (LONG y = 0; y < LONG(image.GetHeight()); ++y) {
        for (LONG x = 0; x < LONG(image.GetWidth()); ++x) {
            // Index 0 is black in images built by MakeMonoImage.
            if (image.ReadPixelIndex(x, y) != 0) continue;
            ++box.count;
            box.left = std::min(box.left, x);
            box.top = std::min(box.top, y);
            box.right = std::max(box.right, x + 1);
            box.bottom = std::max(box.bottom, y + 1);
        }
    }
    return box;
}

using RasterImageTextTest = RasterTest;

TEST_F(RasterImageTextTest, FromBitmapHandleKeepsTheBottomUpExportThatFlipRowsUndoes)
{
    // 8 x 3 monochrome bitmap, rows top first, each padded to 16 bits; a set bit is white:
    // 0F "####....", F0 "....####", FF "........".
    const BYTE rows[6] = {0x0F, 0x00, 0xF0, 0x00, 0xFF, 0x00};
    // One plane of 1 bit per pixel; the source rows are read word-aligned, which is why each
    // 8-pixel row takes two bytes.
    HBITMAP hbm = CreateBitmap(8, 3, 1, 1, rows);
    ASSERT_NE(hbm, nullptr);
    RasterImage image;
    ASSERT_TRUE(image.FromBitmapHandle(hbm));
    EXPECT_EQ(image.GetBpp(), 1u);
    // Row 0 of the export is the bottom row of the bitmap.
    EXPECT_EQ(MonoPicture(image), (Picture{"........", "....####", "####...."}));
    image.FlipRows();
    EXPECT_EQ(MonoPicture(image), (Picture{"####....", "....####", "........"}));
    DeleteObject(hbm);

    // A null handle fails even though the image held a valid picture just before, and the image is
    // left invalid rather than keeping that picture.
    EXPECT_FALSE(image.FromBitmapHandle(nullptr));
    EXPECT_STREQ(image.GetLastErrorText(), "GetDIBits failed");
    EXPECT_FALSE(image.IsValid());
}

TEST_F(RasterImageTextTest, StringDarkensPixelsOnlyInsideItsMeasuredBox)
{
    const WCHAR* pszText = WSZ("Receipt 42");
    LOGFONTW lf = MakeFont(-20, u"Arial");
    const SIZE size = MeasureText(lf, pszText);
    ASSERT_GT(size.cx, 40);
    ASSERT_GT(size.cy, 15);
    RasterImage image;
    MakeWhiteImage(image, 400, 100);
    // DrawString answers the row just below the text: y plus the measured height, here 20 + cy.
    EXPECT_EQ(image.DrawString(50, 20, pszText, &lf, 1.0f, 0), 20u + DWORD(size.cy));
    const Box box = BlackBox(image);
    EXPECT_GT(box.count, 100);
    EXPECT_GE(box.left, 50);
    EXPECT_GE(box.top, 20);
    // Black pixels must stay inside [x, x + cx) x [y, y + cy) of the measured extent.
    EXPECT_LE(box.right, 50 + size.cx);
    EXPECT_LE(box.bottom, 20 + size.cy);
    EXPECT_EQ(lf.lfHeight, -20);  // unchanged at scale 1
}

TEST_F(RasterImageTextTest, ScaleShrinksFontAndPositionAndWritesTheHeightBack)
{
    // -20 x 0.5 = -10, + 0.5 = -9.5, truncated toward zero: -9. 100 x 0.5 -> 50, 41 x 0.5 = 20.5 + 0.5 -> 21.
    const WCHAR* pszText = WSZ("ABC");
    LOGFONTW lf = MakeFont(-20, u"Arial");
    RasterImage image;
    MakeWhiteImage(image, 200, 80);
    const DWORD dwBelow = image.DrawString(100, 41, pszText, &lf, 0.5f, 0);
    // DrawString writes the scaled height back into the caller's LOGFONTW, so MeasureText below
    // measures with the scaled font.
    EXPECT_EQ(lf.lfHeight, -9);
    const SIZE size = MeasureText(lf, pszText);
    // 21 is the scaled y from the comment above; 50 on the next checks is the scaled x.
    EXPECT_EQ(dwBelow, 21u + DWORD(size.cy));
    const Box box = BlackBox(image);
    EXPECT_GT(box.count, 0);
    EXPECT_GE(box.left, 50);
    EXPECT_GE(box.top, 21);
    EXPECT_LE(box.right, 50 + size.cx);
}

TEST_F(RasterImageTextTest, QuarterTurnWidensTheImageAndItalicAddsTheHeight)
{
    const WCHAR* pszText = WSZ("A long line of text");
    for (const BYTE byItalic : {BYTE(0), BYTE(1)}) {
        SCOPED_TRACE(int(byItalic));
        LOGFONTW lf = MakeFont(-16, u"Arial", byItalic);
        const SIZE size = MeasureText(lf, pszText);
        // Italic text adds its own height to the width; for example cx 150 and cy 19 would give
        // 169.
        const LONG cx = size.cx + (byItalic ? size.cy : 0);
        RasterImage image;
        MakeWhiteImage(image, 20, 40);
        // With the last argument 1 the image grows to the right so the whole extent fits, while
        // its height stays 40.
        image.DrawString(5, 2, pszText, &lf, 1.0f, 1);
        EXPECT_EQ(LONG(image.GetWidth()), 5 + cx);  // widened by x + cx - W
        EXPECT_EQ(image.GetHeight(), 40u);
        const Box box = BlackBox(image);
        EXPECT_GE(box.left, 5);
        EXPECT_LE(box.right, 5 + cx);
        EXPECT_GT(box.right, 20);  // text beyond the old right edge was drawn
    }
}

TEST_F(RasterImageTextTest, WithoutRotationTextBeyondTheRightEdgeIsClipped)
{
    LOGFONTW lf = MakeFont(-16, u"Arial");
    RasterImage image;
    MakeWhiteImage(image, 20, 40);
    image.DrawString(5, 2, WSZ("A long line of text"), &lf, 1.0f, 0);
    // With the last argument 0 the 20-pixel width is kept and only the part inside it is drawn.
    EXPECT_EQ(image.GetWidth(), 20u);
    EXPECT_GT(BlackBox(image).count, 0);
}

TEST_F(RasterImageTextTest, UnknownFaceStillDrawsAndNoBitmapAnswersZero)
{
    LOGFONTW lf = MakeFont(-14, u"No Such Face At All");
    RasterImage image;
    MakeWhiteImage(image, 200, 40);
    // CreateFontIndirectW substitutes another face for an unknown name, so text still appears and
    // a nonzero row comes back.
    EXPECT_GT(image.DrawString(0, 0, WSZ("Text"), &lf, 1.0f, 0), 0u);
    EXPECT_GT(BlackBox(image).count, 0);
    RasterImage empty;
    // An image never created answers 0 without drawing.
    EXPECT_EQ(empty.DrawString(3, 4, WSZ("Text"), &lf, 1.0f, 0), 0u);
}

}  // namespace
