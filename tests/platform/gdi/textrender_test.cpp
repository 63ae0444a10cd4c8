// The hosts' text renderer: face choice, drawing into 1-bit and 8-bit rows, clipping at the
// surface's edges, and several threads drawing at once.
#include "nk/textrender.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

namespace {

using nk::text::CTextRenderer;
using nk::text::FontSpec;
using nk::text::TextSurface;

std::string BaseName(const std::string& strPath) { return strPath.substr(strPath.find_last_of('/') + 1); }

TEST(TextRender, WindowsFaceNamesFindMetricCompatibleFaces) {
    struct Case {
        const char* name;
        FontSpec spec;
        const char* file;  // the font file drawn with
    } cases[] = {
        {"Arial", {u"Arial", 20}, "LiberationSans-Regular.ttf"},
        {"Arial, other case", {u"ARIAL", 20}, "LiberationSans-Regular.ttf"},
        {"Arial bold", {u"Arial", 20, 700}, "LiberationSans-Bold.ttf"},
        {"Arial italic", {u"Arial", 20, 400, true}, "LiberationSans-Italic.ttf"},
        {"Arial bold italic", {u"Arial", 20, 700, true}, "LiberationSans-BoldItalic.ttf"},
        {"Times New Roman", {u"Times New Roman", 20}, "LiberationSerif-Regular.ttf"},
        {"Courier New", {u"Courier New", 20}, "LiberationMono-Regular.ttf"},
        {"Courier New bold", {u"Courier New", 20, 700}, "LiberationMono-Bold.ttf"},
        // Windows interface faces, through the layer's own aliases.
        {"MS Shell Dlg", {u"MS Shell Dlg", 20}, "LiberationSans-Regular.ttf"},
        {"Microsoft Sans Serif", {u"Microsoft Sans Serif", 20}, "LiberationSans-Regular.ttf"},
        {"Lucida Console", {u"Lucida Console", 20}, "LiberationMono-Regular.ttf"},
        // An installed face is itself.
        {"DejaVu Sans", {u"DejaVu Sans", 20}, "DejaVuSans.ttf"},
        {"DejaVu Sans Mono", {u"DejaVu Sans Mono", 20}, "DejaVuSansMono.ttf"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CTextRenderer font(c.spec);
        ASSERT_TRUE(font.IsValid());
        EXPECT_EQ(BaseName(font.FontFile()), c.file);
    }
}

TEST(TextRender, UnknownFaceFallsBackAndNeverFails) {
    CTextRenderer unknown({u"Definitely Not Installed", 20});
    CTextRenderer empty({u"", 20});
    CTextRenderer sans({u"sans-serif", 20});
    ASSERT_TRUE(unknown.IsValid());
    ASSERT_TRUE(empty.IsValid());
    EXPECT_FALSE(unknown.FontFile().empty());
    EXPECT_EQ(unknown.FontFile(), sans.FontFile());  // the default face
    EXPECT_EQ(empty.FontFile(), sans.FontFile());
    EXPECT_GT(unknown.MeasureWidth(u"abc"), 0);
}

TEST(TextRender, MetricsOfLiberationSans) {
    // em 40: ascent round(1854 x 40 / 2048) = 36, descent round(434 x 40 / 2048) = 8.
    CTextRenderer font({u"Arial", 40});
    EXPECT_EQ(font.Metrics().nAscent, 36);
    EXPECT_EQ(font.Metrics().nDescent, 8);
    EXPECT_EQ(font.Metrics().nHeight, 44);
    EXPECT_EQ(font.MeasureWidth(u"IIII"), 4 * font.MeasureWidth(u"I"));
    EXPECT_EQ(font.MeasureWidth(u""), 0);
    // A surrogate pair is one character, an unpaired surrogate one replacement character.
    CTextRenderer mono({u"Courier New", 40});
    EXPECT_EQ(mono.MeasureWidth(u"\U0001F600"), mono.MeasureWidth(u"a"));
    const char16_t lone[] = {0xD800, u'a', 0};
    EXPECT_EQ(mono.MeasureWidth(lone), 2 * mono.MeasureWidth(u"a"));
}

TEST(TextRender, DrawsTheSameInkIntoOneBitAndEightBitRows) {
    CTextRenderer font({u"Arial", 24, 400, false, true});
    const int nWidth = 100, nHeight = 40;
    std::vector<uint8_t> one(13 * nHeight, 0);  // 13 bytes hold 100 pixels
    std::vector<uint8_t> eight(static_cast<size_t>(nWidth) * nHeight, 0x11);
    TextSurface s1{one.data(), nWidth, nHeight, 13, 1};
    TextSurface s8{eight.data(), nWidth, nHeight, nWidth, 8};
    ASSERT_TRUE(font.Draw(u"Ab-1", s1, 3, 2, 1));
    ASSERT_TRUE(font.Draw(u"Ab-1", s8, 3, 2, 0x80));
    int nInk = 0;
    for (int y = 0; y < nHeight; ++y)
        for (int x = 0; x < nWidth; ++x) {
            bool bBit = (one[y * 13 + x / 8] >> (7 - x % 8)) & 1;
            uint8_t by = eight[static_cast<size_t>(y) * nWidth + x];
            ASSERT_TRUE(by == 0x80 || by == 0x11);
            ASSERT_EQ(bBit, by == 0x80) << x << "," << y;
            nInk += bBit;
        }
    EXPECT_GT(nInk, 50);
    // Nothing lands before the text's cell: rows 0 and 1, columns 0 to 2 stay clear.
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < nWidth; ++x) EXPECT_EQ(eight[static_cast<size_t>(y) * nWidth + x], 0x11);
    // Ink value 0 clears the same bits again.
    ASSERT_TRUE(font.Draw(u"Ab-1", s1, 3, 2, 0));
    EXPECT_EQ(one, std::vector<uint8_t>(one.size(), 0));
}

TEST(TextRender, ClipsAtTheSurfaceEdges) {
    // The surface is one part of a larger buffer with guard bytes around it: ASan and the
    // guards both catch a write outside.
    CTextRenderer font({u"Arial", 60, 700, true, true, true});
    const int nWidth = 30, nHeight = 20, nStride = 8;  // 4 bytes of pixels, 4 of padding never touched
    std::vector<uint8_t> buffer(nStride * (nHeight + 2), 0);
    TextSurface s{buffer.data() + nStride, nWidth, nHeight, nStride, 1};
    for (int x : {-50, -10, 0, 10, 25, 29}) {
        for (int y : {-60, -30, -5, 0, 10, 19}) {
            EXPECT_TRUE(font.Draw(u"WMW", s, x, y, 1));
        }
    }
    for (int y = 0; y < nHeight + 2; ++y)
        for (int b = 0; b < nStride; ++b) {
            bool bInside = y >= 1 && y <= nHeight && b < 4;
            uint8_t by = buffer[static_cast<size_t>(y) * nStride + b];
            if (!bInside) {
                EXPECT_EQ(by, 0) << y << "," << b;
            } else if (b == 3) {
                EXPECT_EQ(by & 0x03, 0) << y;  // columns 30 and 31 lie beyond the width
            }
        }
}

TEST(TextRender, RefusesSurfacesItCannotDrawOn) {
    CTextRenderer font({u"Arial", 20});
    std::vector<uint8_t> bits(400, 0);
    struct Case {
        const char* name;
        TextSurface surface;
    } cases[] = {
        {"no bits", {nullptr, 10, 10, 10, 8}},
        {"4 bits", {bits.data(), 10, 10, 10, 4}},
        {"short stride", {bits.data(), 100, 2, 12, 1}},
        {"zero width", {bits.data(), 0, 10, 10, 8}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_FALSE(font.Draw(u"x", c.surface, 0, 0, 1));
    }
    EXPECT_EQ(bits, std::vector<uint8_t>(400, 0));
}

TEST(TextRender, TwoThreadsDrawAtOnceWithTheSameResult) {
    // Two devices drawing on two threads: each result equals the one drawn alone.
    auto draw = [](const FontSpec& spec, const std::u16string& text) {
        CTextRenderer font(spec);
        std::vector<uint8_t> bits(200 * 60, 0);
        font.Draw(text, TextSurface{bits.data(), 200, 60, 200, 8}, 0, 0, 1);
        return bits;
    };
    FontSpec specA{u"Arial", 30, 700};
    FontSpec specB{u"Times New Roman", 34, 400, true, true};
    std::vector<uint8_t> refA = draw(specA, u"Thread A 0123");
    std::vector<uint8_t> refB = draw(specB, u"Thread B 4567");
    bool bSameA = true, bSameB = true;
    std::thread a([&] {
        for (int i = 0; i < 30; ++i) bSameA = bSameA && draw(specA, u"Thread A 0123") == refA;
    });
    std::thread b([&] {
        for (int i = 0; i < 30; ++i) bSameB = bSameB && draw(specB, u"Thread B 4567") == refB;
    });
    a.join();
    b.join();
    EXPECT_TRUE(bSameA);
    EXPECT_TRUE(bSameB);
}

}  // namespace
