// Job files: what a good file gives, and one clear message naming the field for a bad one.
#include <gtest/gtest.h>

#include <fstream>

#include "host/jobfile.h"
#include "nk/sim.h"

namespace {

using nk::host::JobSpec;
using nk::host::ParseJob;

const char* kPage = R"({"width": 16, "height": 8})";

TEST(JobFileTest, DefaultsAndFields) {
    JobSpec job;
    std::string error;
    ASSERT_TRUE(ParseJob(R"({
        "printerName": "Counter 2", "jobId": 77, "documentName": "Bill", "clock": "2024-02-29T23:59:58",
        "ansiCodePage": 949, "orientation": "LANDSCAPE_CC270", "inputBin": "Option2", "copies": 3,
        "printerData": {"StartDoc": "1b 40 0A"}, "settings": {"19": 2, "46": 1},
        "textKeys": [["KEY", "_NULL_", "ALT", "_NULL_"]], "configFile": {"PREFERENCE[19]": "3"},
        "files": {"NRP-K70\\LOGO.bin": "1D 2F 00"},
        "pages": [{"width": 576, "height": 100, "bitsPerPixel": 8, "bandHeight": 30,
                   "rects": [{"x": 1, "y": 2, "width": 3, "height": 4}],
                   "text": [{"font": "FontA11", "device": true, "x": 5, "y": 6, "height": 24, "text": "Caf\u00e9"}]}]
    })",
                         ".", &job, &error))
        << error;
    EXPECT_EQ(job.printerName, u"Counter 2");
    EXPECT_EQ(job.jobId, 77u);
    ASSERT_TRUE(job.clock.has_value());
    EXPECT_EQ(job.clock->wMonth, 2);
    EXPECT_EQ(job.clock->wDay, 29);
    EXPECT_EQ(job.clock->wSecond, 58);
    EXPECT_EQ(job.ansiCodePage, 949u);
    EXPECT_EQ(job.oemCodePage, 437u);
    EXPECT_EQ(job.copies, 3);
    EXPECT_EQ(job.printerData[u"StartDoc"], (std::vector<uint8_t>{0x1B, 0x40, 0x0A}));
    EXPECT_EQ(job.settings.at(19), 2);
    EXPECT_EQ(job.textKeys.at(0).at(2), u"ALT");
    EXPECT_EQ(job.files.at("NRP-K70\\LOGO.bin").size(), 3u);
    ASSERT_EQ(job.pages.size(), 1u);
    EXPECT_EQ(job.pages[0].bandHeight, 30);
    EXPECT_EQ(job.pages[0].text.at(0).text, u"Caf\u00e9");
    EXPECT_TRUE(job.pages[0].text.at(0).device);
    EXPECT_EQ(job.pages[0].text.at(0).weight, 400);

    JobSpec minimal;
    ASSERT_TRUE(ParseJob(std::string(R"({"pages": [)") + kPage + "]}", ".", &minimal, &error)) << error;
    EXPECT_EQ(minimal.printerName, u"VORTELA NRP-K70");
    EXPECT_EQ(minimal.orientation, "PORTRAIT");
    EXPECT_EQ(minimal.inputBin, "Option1");
    EXPECT_EQ(minimal.pages[0].bitsPerPixel, 1);
    EXPECT_EQ(minimal.pages[0].bandHeight, 8);
    EXPECT_FALSE(minimal.clock.has_value());
}

TEST(JobFileTest, BadFieldsAreNamed) {
    struct Case {
        const char* name;
        std::string json;
        std::string message;
    } cases[] = {
        {"not JSON", "{pages:", "(job): not valid JSON"},
        {"not an object", "[1]", "(job): must be a JSON object"},
        {"no pages", "{}", "pages: is missing"},
        {"empty pages", R"({"pages": []})", "pages: must be an array of 1 to 1000 pages"},
        {"unknown field", R"({"pages": [{"width": 1, "height": 1}], "colour": 1})", "(job).colour: is not a known field"},
        {"width as string", R"({"pages": [{"width": "576", "height": 8}]})",
         "pages[0].width: must be a whole number from 1 to 8192"},
        {"huge height", R"({"pages": [{"width": 576, "height": 100000000}]})",
         "pages[0].height: must be a whole number from 1 to 65535"},
        {"huge page", R"({"pages": [{"width": 8192, "height": 65535}]})",
         "pages[0]: width x height must not exceed 67108864 pixels"},
        {"bits per pixel", R"({"pages": [{"width": 8, "height": 8, "bitsPerPixel": 4}]})",
         "pages[0].bitsPerPixel: must be 1 or 8"},
        {"band taller than page", R"({"pages": [{"width": 8, "height": 8, "bandHeight": 9}]})",
         "pages[0].bandHeight: must be a whole number from 1 to 8"},
        {"device flag", R"({"pages": [{"width": 8, "height": 8, "text": [{"font": "A", "device": "yes", "x": 0, "y": 0, "height": 9, "text": "x"}]}]})",
         "pages[0].text[0].device: must be true or false"},
        {"unknown font flag", R"({"pages": [{"width": 8, "height": 8, "text": [{"font": "A", "bold": true, "x": 0, "y": 0, "height": 9, "text": "x"}]}]})",
         "pages[0].text[0].bold: is not a known field"},
        {"text height", R"({"pages": [{"width": 8, "height": 8, "text": [{"font": "A", "x": 0, "y": 0, "height": 0, "text": "x"}]}]})",
         "pages[0].text[0].height: must be a whole number from 1 to 4096"},
        {"missing picture", R"({"pages": [{"width": 8, "height": 8, "images": [{"file": "none.png"}]}]})",
         "pages[0].images[0].file: 'none.png': "},
        {"bad call", R"({"pages": [{"width": 8, "height": 8, "images": [{"file": "x.png", "call": "PlgBlt"}]}]})",
         "pages[0].images[0].file: 'x.png': "},
        {"hex", R"({"printerData": {"MISC": "1G"}, "pages": [{"width": 8, "height": 8}]})",
         "printerData.MISC: must be a hex byte string such as \"1B 40 0A\""},
        {"odd hex", R"({"printerData": {"MISC": "1B 4"}, "pages": [{"width": 8, "height": 8}]})",
         "printerData.MISC: must be a hex byte string such as \"1B 40 0A\""},
        {"settings index", R"({"settings": {"47": 1}, "pages": [{"width": 8, "height": 8}]})",
         "settings.47: is not a settings index from 0 to 46"},
        {"settings value", R"({"settings": {"3": 256}, "pages": [{"width": 8, "height": 8}]})",
         "settings.3: must be a whole number from 0 to 255"},
        {"clock", R"({"clock": "2023-02-29T10:00:00", "pages": [{"width": 8, "height": 8}]})",
         "clock: must be a local time like \"2024-03-14T15:30:12\""},
        {"code page", R"({"ansiCodePage": 12345, "pages": [{"width": 8, "height": 8}]})",
         "ansiCodePage: must be a Windows code page such as 1252, 437, 932, 936, 949 or 950"},
        {"text key", R"({"textKeys": [["a", "b", "c"]], "pages": [{"width": 8, "height": 8}]})",
         "textKeys[0]: must be an array of four strings"},
        {"file outside", R"({"files": {"..\\x": "00"}, "pages": [{"width": 8, "height": 8}]})",
         "files...\\x: must be a path relative to the Windows folder, without \"..\""},
        {"negative x", R"({"pages": [{"width": 8, "height": 8, "rects": [{"x": -1, "y": 0, "width": 1, "height": 1}]}]})",
         "pages[0].rects[0].x: must be a whole number from 0 to 7"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        JobSpec job;
        std::string error;
        EXPECT_FALSE(ParseJob(c.json, ".", &job, &error));
        EXPECT_EQ(error.substr(0, c.message.size()), c.message) << error;
    }
}

TEST(JobFileTest, PicturesAreReadAsGreyOnWhite) {
    // A 2x1 PNG, grey + alpha: an opaque black pixel and a fully transparent one.
    const unsigned char png[] = {
        0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A, 0x00, 0x00, 0x00, 0x0D, 0x49, 0x48, 0x44, 0x52,
        0x00, 0x00, 0x00, 0x02, 0x00, 0x00, 0x00, 0x01, 0x08, 0x04, 0x00, 0x00, 0x00, 0x5E, 0x2B, 0xB7,
        0x01, 0x00, 0x00, 0x00, 0x0D, 0x49, 0x44, 0x41, 0x54, 0x78, 0xDA, 0x63, 0x60, 0xF8, 0xFF, 0x9F,
        0x01, 0x00, 0x05, 0x00, 0x01, 0xFF, 0xD6, 0x24, 0x54, 0x3D, 0x00, 0x00, 0x00, 0x00, 0x49, 0x45,
        0x4E, 0x44, 0xAE, 0x42, 0x60, 0x82};
    auto dir = nk::sim::MakeTempDir("nkjob-");
    std::ofstream(dir / "p.png", std::ios::binary).write(reinterpret_cast<const char*>(png), sizeof png);
    JobSpec job;
    std::string error;
    ASSERT_TRUE(ParseJob(R"({"pages": [{"width": 8, "height": 8, "images": [{"file": "p.png", "x": 1, "y": 2, "call": "StretchBlt", "width": 4}]}]})",
                         dir, &job, &error))
        << error;
    const auto& image = job.pages[0].images.at(0);
    EXPECT_EQ(image.srcWidth, 2);
    EXPECT_EQ(image.srcHeight, 1);
    EXPECT_EQ(image.width, 4);
    EXPECT_EQ(image.height, 1);
    EXPECT_EQ(image.gray, (std::vector<uint8_t>{0, 255}));
    // A BitBlt cannot scale.
    EXPECT_FALSE(ParseJob(R"({"pages": [{"width": 8, "height": 8, "images": [{"file": "p.png", "width": 4}]}]})",
                          dir, &job, &error));
    EXPECT_EQ(error, "pages[0].images[0]: a BitBlt transfers the picture at its own size; use StretchBlt to scale it");
    std::filesystem::remove_all(dir);
}

}  // namespace

namespace {

// Damaged job files (bytes changed, cut short, fields swapped for other types) are refused or
// accepted, never a crash: a fixed-seed sweep over the receipt example.
TEST(JobFileTest, DamagedFilesNeverCrashTheReader) {
    std::ifstream in(std::string(NK_EXAMPLES_DIR) + "/receipt.json", std::ios::binary);
    std::string original((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ASSERT_FALSE(original.empty());
    uint32_t seed = 12345;
    auto next = [&seed] {
        seed = seed * 1103515245u + 12345u;
        return (seed >> 8) & 0xFFFFFF;
    };
    const char kReplacements[] = {'"', '{', '}', '[', ']', ',', ':', '-', '9', 'e', '\\', '\0', ' '};
    int nAccepted = 0;
    for (int i = 0; i < 400; ++i) {
        std::string text = original;
        switch (i % 3) {
            case 0:
                text[next() % text.size()] = kReplacements[next() % sizeof kReplacements];
                break;
            case 1:
                text.resize(next() % text.size());
                break;
            default: {
                size_t at = next() % text.size();
                text.insert(at, std::to_string(next()) + "e308");
                break;
            }
        }
        nk::host::JobSpec job;
        std::string error;
        if (nk::host::ParseJob(text, NK_EXAMPLES_DIR, &job, &error)) ++nAccepted;
        else EXPECT_FALSE(error.empty());
    }
    EXPECT_LT(nAccepted, 400);  // damage is noticed
}

}  // namespace
