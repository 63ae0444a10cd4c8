// Job files: what a good file gives, and one clear message naming the field for a bad one.
#include <gtest/gtest.h>

#include <fstream>

#include <png.h>
#include <zlib.h>

#include "host/jobfile.h"
#include "nk/sim.h"

namespace {

using nk::host::JobSpec;
using nk::host::ParseJob;
using nk::host::Picture;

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

std::string Repeat(const std::string& s, int n) {
    std::string out;
    for (int i = 0; i < n; ++i) out += s;
    return out;
}
const std::string kHan = "\xE6\xBC\xA2";  // U+6F22 in UTF-8

TEST(JobFileTest, BadFieldsAreNamed) {
    struct Case {
        const char* name;
        std::string json;
        std::string message;
    } cases[] = {
        {"not JSON", "{pages:", "(job): not valid JSON: line 1, column 2: "},
        {"JSON fault on line 3", "{\n  \"pages\": [\n    {\"width\": 8,, \"height\": 8}]}",
         "(job): not valid JSON: line 3, column 17: syntax error"},
        {"JSON cut short", "{\"pages\": [", "(job): not valid JSON: line 1, column 12: "},
        {"not an object", "[1]", "(job): must be a JSON object"},
        {"no pages", "{}", "pages: is missing"},
        {"pages not an array", R"({"pages": {}})", "pages: must be an array of at most 1000 pages"},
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
        {"settings name", R"({"settings": {"drawer": 1}, "pages": []})",
         "settings.drawer: is not a settings index from 0 to 46 nor one of the names endLineFeeds, endDrawerPin2, "},
        {"settings index 00", R"({"settings": {"00": 1}, "pages": []})",
         "settings.00: is not a settings index from 0 to 46"},
        {"settings index with a leading zero", R"({"settings": {"07": 1}, "pages": []})",
         "settings.07: is not a settings index from 0 to 46"},
        {"settings index with a sign", R"({"settings": {"+1": 1}, "pages": []})",
         "settings.+1: is not a settings index from 0 to 46 nor one of the names endLineFeeds, "},
        {"settings byte twice", R"({"settings": {"46": 1, "diagnosticLog": 0}, "pages": []})",
         "settings.diagnosticLog: sets byte 46 a second time"},
        {"settings value by name", R"({"settings": {"endLineFeeds": -1}, "pages": []})",
         "settings.endLineFeeds: must be a whole number from 0 to 255"},
        {"orientation", R"({"orientation": "sideways", "pages": []})",
         "orientation: must be \"portrait\" or \"landscape\" (any case), or the option keyword \"PORTRAIT\" or "
         "\"LANDSCAPE_CC270\""},
        {"orientation keyword in another case", R"({"orientation": "landscape_cc270", "pages": []})",
         "orientation: must be \"portrait\" or \"landscape\" (any case)"},
        {"input bin", R"({"inputBin": "Option3", "pages": []})",
         "inputBin: must be \"receipt\" or \"ticket\" (any case), or the option keyword \"Option1\" or \"Option2\""},
        {"clock", R"({"clock": "2023-02-29T10:00:00", "pages": [{"width": 8, "height": 8}]})",
         "clock: must be a local time like \"2024-03-14T15:30:12\""},
        {"code page", R"({"ansiCodePage": 12345, "pages": [{"width": 8, "height": 8}]})",
         "ansiCodePage: must be a Windows code page such as 1252, 437, 932, 936, 949 or 950"},
        {"text key", R"({"textKeys": [["a", "b", "c"]], "pages": [{"width": 8, "height": 8}]})",
         "textKeys[0]: must be an array of four strings"},
        {"file outside", R"({"files": {"..\\x": "00"}, "pages": [{"width": 8, "height": 8}]})",
         "files...\\x: must be a path relative to the Windows folder, without \"..\""},
        // "C:\\Windows\\" and the path fit MAX_PATH (260 with the terminator): 248 characters.
        {"files path too long", R"({"files": {")" + std::string(249, 'a') + R"(": "00"}, "pages": []})",
         "files." + std::string(40, 'a') + "...: is a path of 249 characters; a path below the Windows folder has "
         "at most 248"},
        // 100 characters, but a name of 300 bytes (3 each in UTF-8), more than a disk stores; the
        // field shows the first 40 bytes cut back to a whole character: "x\\" and 12 of them.
        {"files name too long", R"({"files": {"x\\)" + Repeat(kHan, 100) + R"(": "00"}, "pages": []})",
         "files.x\\" + Repeat(kHan, 12) + "...: has a name of 300 bytes; a folder or file name has at most 255"},
        // Names the machine's path mapping refuses: devices, control characters, a root.
        {"file is a device", R"({"files": {"NRP-K70\\NUL": "00"}, "pages": []})",
         "files.NRP-K70\\NUL: must be a path relative to the Windows folder, without \"..\""},
        {"file is a device with extension", R"({"files": {"com1.bin": "00"}, "pages": []})",
         "files.com1.bin: must be a path relative to the Windows folder, without \"..\""},
        {"file with a control character", R"({"files": {"a\u0001b": "00"}, "pages": []})",
         "files.a\u0001b: must be a path relative to the Windows folder, without \"..\""},
        {"file with a NUL", R"({"files": {"a\u0000b": "00"}, "pages": []})", std::string("files.a\0b: must be a path", 25)},
        {"file with a forward slash start", R"({"files": {"/etc/passwd": "00"}, "pages": []})",
         "files./etc/passwd: must be a path relative to the Windows folder, without \"..\""},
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

// The longest files key that fits a Windows path below the Windows folder is taken.
TEST(JobFileTest, FilesPathOfTheLongestLengthIsTaken) {
    JobSpec job;
    std::string error;
    const std::string rel = "NRP-K70\\" + std::string(240, 'b');  // 248 characters
    EXPECT_TRUE(ParseJob(R"({"files": {"NRP-K70\\)" + std::string(240, 'b') + R"(": "00"}, "pages": []})", ".",
                         &job, &error))
        << error;
    EXPECT_EQ(job.files.count(rel), 1u);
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
    EXPECT_EQ(image.picture->width, 2);
    EXPECT_EQ(image.picture->height, 1);
    EXPECT_EQ(image.width, 4);
    EXPECT_EQ(image.height, 1);
    EXPECT_EQ(image.picture->gray, (std::vector<uint8_t>{0, 255}));
    // A picture's default call is StretchBlt, as an application's picture arrives; it scales.
    ASSERT_TRUE(ParseJob(R"({"pages": [{"width": 8, "height": 8, "images": [{"file": "p.png", "width": 4}]}]})", dir,
                         &job, &error))
        << error;
    EXPECT_EQ(job.pages[0].images.at(0).call, "StretchBlt");
    // A BitBlt cannot scale.
    EXPECT_FALSE(ParseJob(
        R"({"pages": [{"width": 8, "height": 8, "images": [{"file": "p.png", "width": 4, "call": "BitBlt"}]}]})", dir,
        &job, &error));
    EXPECT_EQ(error, "pages[0].images[0]: a BitBlt transfers the picture at its own size; use StretchBlt to scale it");
    std::filesystem::remove_all(dir);
}

// Writes a grey PNG whose pixel (x, y) is (x + 3 * y) % 256.
void WriteGradientPng(const std::filesystem::path& path, int width, int height) {
    std::vector<uint8_t> pixels(static_cast<size_t>(width) * height);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) pixels[static_cast<size_t>(y) * width + x] = static_cast<uint8_t>((x + 3 * y) % 256);
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    image.width = static_cast<png_uint_32>(width);
    image.height = static_cast<png_uint_32>(height);
    image.format = PNG_FORMAT_GRAY;
    ASSERT_TRUE(png_image_write_to_file(&image, path.c_str(), 0, pixels.data(), 0, nullptr)) << image.message;
}

// A PNG file whose header describes a grey picture of width x height and whose first row has a
// filter type that does not exist: enough for the size; decoding fails at once.
void WriteHeaderOnlyPng(const std::filesystem::path& path, uint32_t width, uint32_t height) {
    std::vector<uint8_t> file = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
    auto chunk = [&file](const char* type, std::vector<uint8_t> data) {
        uint32_t n = static_cast<uint32_t>(data.size());
        for (int s = 24; s >= 0; s -= 8) file.push_back(static_cast<uint8_t>(n >> s));
        std::vector<uint8_t> typed(type, type + 4);
        typed.insert(typed.end(), data.begin(), data.end());
        file.insert(file.end(), typed.begin(), typed.end());
        uint32_t crc = static_cast<uint32_t>(crc32(0, typed.data(), static_cast<uInt>(typed.size())));
        for (int s = 24; s >= 0; s -= 8) file.push_back(static_cast<uint8_t>(crc >> s));
    };
    std::vector<uint8_t> ihdr;
    for (uint32_t v : {width, height})
        for (int s = 24; s >= 0; s -= 8) ihdr.push_back(static_cast<uint8_t>(v >> s));
    ihdr.insert(ihdr.end(), {8, 0, 0, 0, 0});  // 8-bit grey, deflate, no filter method, not interlaced
    chunk("IHDR", ihdr);
    std::vector<uint8_t> row(width + 1, 0);
    row[0] = 0xFF;  // no such filter type
    uLongf n = compressBound(static_cast<uLong>(row.size()));
    std::vector<uint8_t> idat(n);
    compress(idat.data(), &n, row.data(), static_cast<uLong>(row.size()));
    idat.resize(n);
    chunk("IDAT", idat);
    chunk("IEND", {});
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(file.data()),
                                                static_cast<std::streamsize>(file.size()));
}

// A picture file is decoded once however often it is referenced, and only the pixels that land
// on a page are kept: here a 100 x 60 picture whose references reach columns 10..39 and rows
// 5..59 of it (page 1: at x = -..., see below), never the rest.
TEST(JobFileTest, PicturesAreDecodedOnceAndKeepWhatLands) {
    auto dir = nk::sim::MakeTempDir("nkjob-");
    WriteGradientPng(dir / "g.png", 100, 60);
    JobSpec job;
    std::string error;
    // Page 0 (40 x 20): a BitBlt at (10, 0) shows picture columns 0..29, rows 0..19.
    // Page 1 (50 x 100): a BitBlt at (20, 50) shows columns 0..29, rows 0..49; a StretchBlt of
    // the picture to 200 x 120 at (0, 0) shows destination columns 0..49 (picture columns
    // 0..24, each 50 x 100 / 200) and rows 0..99 (picture rows 0..49, d x 60 / 120).
    // The union: columns 0..29, rows 0..49.
    ASSERT_TRUE(ParseJob(R"({"pages": [
        {"width": 40, "height": 20, "images": [{"file": "g.png", "x": 10, "y": 0}]},
        {"width": 50, "height": 100, "images": [{"file": "g.png", "x": 20, "y": 50},
                                                {"file": "./g.png", "call": "StretchBlt", "width": 200, "height": 120}]}]})",
                         dir, &job, &error))
        << error;
    const auto& picture = job.pages[0].images.at(0).picture;
    EXPECT_EQ(job.pages[1].images.at(0).picture, picture);
    EXPECT_EQ(job.pages[1].images.at(1).picture, picture);
    EXPECT_EQ(picture->width, 100);
    EXPECT_EQ(picture->height, 60);
    EXPECT_EQ(picture->keptLeft, 0);
    EXPECT_EQ(picture->keptTop, 0);
    EXPECT_EQ(picture->keptWidth, 30);
    EXPECT_EQ(picture->keptHeight, 50);
    ASSERT_EQ(picture->gray.size(), 30u * 50u);
    EXPECT_EQ(picture->gray[0], 0);
    EXPECT_EQ(picture->gray[49 * 30 + 29], (29 + 3 * 49) % 256);

    // A picture placed where only its lower right part lands: a StretchBlt of the 100 x 60
    // picture to 100 x 60 at (90, 50) on a 100 x 55 page shows destination columns 0..9 and
    // rows 0..4, picture columns 0..9 and rows 0..4.
    ASSERT_TRUE(ParseJob(R"({"pages": [{"width": 100, "height": 55,
        "images": [{"file": "g.png", "x": 90, "y": 50, "call": "StretchBlt"}]}]})",
                         dir, &job, &error))
        << error;
    const Picture& corner = *job.pages[0].images.at(0).picture;
    EXPECT_EQ(corner.keptWidth, 10);
    EXPECT_EQ(corner.keptHeight, 5);
    ASSERT_EQ(corner.gray.size(), 50u);
    for (int y = 0; y < 5; ++y)
        for (int x = 0; x < 10; ++x) EXPECT_EQ(corner.gray[y * 10 + x], (x + 3 * y) % 256) << x << "," << y;
    std::filesystem::remove_all(dir);
}

// The budget: the distinct picture files of a job, each at its full decoded size. One picture
// of the largest size fits however often it is referenced; a second one does not.
TEST(JobFileTest, PicturesBeyondTheBudgetAreRefused) {
    auto dir = nk::sim::MakeTempDir("nkjob-");
    WriteHeaderOnlyPng(dir / "a.png", 8192, 65535);
    WriteHeaderOnlyPng(dir / "b.png", 8192, 65535);
    JobSpec job;
    std::string error;
    // Eight references to one file count once: the job passes the budget and fails only when the
    // file's pixels are decoded (this one has none).
    std::string images;
    for (int i = 0; i < 8; ++i) images += std::string(i ? "," : "") + R"({"file": "a.png", "x": )" + std::to_string(i) + "}";
    EXPECT_FALSE(ParseJob(R"({"pages": [{"width": 8192, "height": 8192, "images": [)" + images + "]}]}", dir, &job,
                          &error));
    EXPECT_EQ(error.find("the job's pictures"), std::string::npos) << error;
    EXPECT_EQ(error.rfind("pages[0].images[0].file: 'a.png': ", 0), 0u) << error;
    EXPECT_FALSE(ParseJob(R"({"pages": [{"width": 8192, "height": 8192, "images": [{"file": "a.png"}]},
                                        {"width": 8192, "height": 8192, "images": [{"file": "b.png"}]}]})",
                          dir, &job, &error));
    EXPECT_EQ(error,
              "pages[1].images[0].file: 'b.png': the job's pictures would need more than 536870912 bytes decoded "
              "(each file counts once, at its full size)");
    std::filesystem::remove_all(dir);
}

// Values nested far deeper than the format has are refused by name before anything copies
// them (a settings value 10,000 arrays deep once exhausted the stack).
TEST(JobFileTest, DeepNestingIsRefusedByName) {
    struct Case {
        const char* name;
        std::string json;
        std::string message;
    } cases[] = {
        {"settings value", R"({"pages": [], "settings": {"0": )" + std::string(10000, '[') + std::string(10000, ']') + "}}",
         "settings.0[0][0][0]: is nested deeper than a job file needs (5 levels of objects and arrays)"},
        {"string of a page", R"({"pages": [{"width": 8, "height": 8, "text": [{"text": )" + std::string(100000, '[') +
                                 std::string(100000, ']') + "}]}]}",
         "pages[0].text[0].text: is nested deeper than a job file needs (5 levels of objects and arrays)"},
        {"objects", R"({"pages": [], "configFile": )" + [] {
             std::string s;
             for (int i = 0; i < 20000; ++i) s += R"({"a": )";
             return s + "1" + std::string(20000, '}');
         }() + "}",
         "configFile.a.a.a.a: is nested deeper than a job file needs (5 levels of objects and arrays)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        JobSpec job;
        std::string error;
        EXPECT_FALSE(ParseJob(c.json, ".", &job, &error));
        EXPECT_EQ(error, c.message);
    }
    // The deepest a job file goes is accepted.
    JobSpec job;
    std::string error;
    EXPECT_TRUE(ParseJob(R"({"pages": [{"width": 8, "height": 8, "rects": [{"x": 0, "y": 0, "width": 1, "height": 1}]}]})",
                         ".", &job, &error))
        << error;
}

// Friendly names for the feature options and the settings bytes, besides the keywords and indexes.
TEST(JobFileTest, FriendlyNamesForOptionsAndSettings) {
    struct Case {
        const char* json;
        const char* orientation;
        const char* inputBin;
    } cases[] = {
        {R"({"pages": []})", "PORTRAIT", "Option1"},
        {R"({"orientation": "Landscape", "inputBin": "TICKET", "pages": []})", "LANDSCAPE_CC270", "Option2"},
        {R"({"orientation": "portrait", "inputBin": "receipt", "pages": []})", "PORTRAIT", "Option1"},
        {R"({"orientation": "LANDSCAPE_CC270", "inputBin": "Option2", "pages": []})", "LANDSCAPE_CC270", "Option2"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.json);
        JobSpec job;
        std::string error;
        ASSERT_TRUE(ParseJob(c.json, ".", &job, &error)) << error;
        EXPECT_EQ(job.orientation, c.orientation);
        EXPECT_EQ(job.inputBin, c.inputBin);
        EXPECT_TRUE(job.pages.empty());
    }
    JobSpec job;
    std::string error;
    ASSERT_TRUE(ParseJob(R"({"settings": {"endLineFeeds": 3, "startDrawerPin5Time": 40, "diagnosticLog": 1, "19": 2},
                             "pages": []})",
                         ".", &job, &error))
        << error;
    EXPECT_EQ(job.settings, (std::map<int, int>{{0, 3}, {9, 40}, {19, 2}, {46, 1}}));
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
