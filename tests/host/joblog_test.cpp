// The diagnostic log as the print command reads it: which lines report a failure, how the log is
// switched on without changing what else the plug-in reads, and the lines a job added.
#include <gtest/gtest.h>

#include <fstream>

#include "host/joblog.h"

namespace {

TEST(JobLogTest, FailureLinesAreThoseThatReportSomethingNotPrintedOrRefused) {
    struct Case {
        const char* message;
        bool bFailure;
    } cases[] = {
        {"Get1dCodeCommand : the barcode data of 300 bytes is too long; nothing is printed.", true},
        {"GetTextKeyImgBufFromFile : CreateFile failed with (2)", true},
        {"GetTextKeyImgBufFromFile : the image name 'a\\b' is refused.", true},
        {"SendCouponImageData : LOGO.bin cannot be loaded.", true},
        {"CommandCallback : VTX_ENDPAGE / AddImageDataPerEachPage is not S_OK", true},
        {"Get1dCodeCommand : NOT SUPPORTTED BARCODE TYPE.", true},
        {"SendMultipleCopies : m_hFileHandle is NULL.", true},
        {"AddPrintDataTobeSent : LocalAlloc failed (8)", true},
        {"ExtractTTFInfo : text of 40000 characters cut to 32767.", true},
        // Journal writes are logged by their byte counts only: fewer written than asked lost
        // part of the journal (a full disk).
        {"WritePrintDataToFile : dwCount = 168, dwWritten = 0", true},
        {"WritePrintDataToFile : dwCount = 168, dwWritten = 100", true},
        {"WritePrintDataToFile : dwCount = 168, dwWritten = 168", false},
        // The normal course: absent stored values fall back to their defaults.
        {"OEMEnablePDEV : failed to get data from the windows registry. (MISC)", false},
        {"OEMEnablePDEV : PREFERENCE[3], GetPrivateProfileString failed with 2", false},
        {"OEMEnablePDEV : GetPrinterDataEx failed. (2)", false},
        {"AddImageAndDevFontData : Device Fonts does not exist.", false},
        {"ImageProcessing : a blank band was NOT drawn", false},
        {"CommandCallback : VTX_ENDDOC / ShellExecute succeeded. (42)", false},
        {"SendStartDocCmd : START", false},
    };
    for (const Case& c : cases) EXPECT_EQ(nk::host::IsFailureLine(c.message), c.bFailure) << c.message;
}

// The failure lines as the print command repeats them: each names its page and, inside a string,
// the string (its first 24 characters) and its font; one line per cause; a page that sent nothing
// is said once after the plug-in's lines. The messages follow the plug-in's markers: the page
// start callback (2), the TextOut hook's START and END, the document end callback (4).
TEST(JobLogTest, FailuresNameTheirPageStringAndFontOncePerCause) {
    nk::host::JobSpec job;
    job.pages.resize(2);
    job.pages[0].text.push_back(nk::host::TextItem{});
    job.pages[0].text[0].font = "FontControl";
    job.pages[0].text[0].text = u"zz";
    job.pages[1].text.resize(2);
    job.pages[1].text[0].font = "FontA11";
    job.pages[1].text[0].text = u"Coffee";
    job.pages[1].text[1].font = "Code128";
    job.pages[1].text[1].text = std::u16string(300, u'1');
    const std::string kGeneric = "AddDevFontInfoToBuf : no command for the string; nothing is recorded.";
    const std::string kTooLong = "Get1dCodeCommand : the barcode data of 300 bytes is too long; nothing is printed.";
    const std::vector<std::string> messages = {
        "GetFileHandle : CreateFile failed.",
        "CommandCallback : dwCallbackID = 2",
        "OEMTextOut : START", kGeneric, "OEMTextOut : END",
        "CommandCallback : dwCallbackID = 3",
        "AddImageCommands : MakeImageCommandsWithRLE failed.",
        "CommandCallback : VTX_ENDPAGE / AddImageDataPerEachPage is not S_OK",
        "CommandCallback : dwCallbackID = 2",
        "OEMTextOut : START", "OEMTextOut : END",
        "OEMTextOut : START", kTooLong, kGeneric, "OEMTextOut : END",
        "CommandCallback : dwCallbackID = 3",
        "CommandCallback : dwCallbackID = 4",
        "SendMultipleCopies : m_hFileHandle is NULL.",
    };
    const std::vector<std::pair<std::string, bool>> expected = {
        {"GetFileHandle : CreateFile failed.", true},
        {"page 1, string \"zz\" (FontControl): " + kGeneric, true},
        {"page 1: AddImageCommands : MakeImageCommandsWithRLE failed.", true},
        {"page 1: CommandCallback : VTX_ENDPAGE / AddImageDataPerEachPage is not S_OK", true},
        {"page 1 was not sent to the printer: nothing on it gave printer commands", false},
        {"page 2, string \"111111111111111111111111...\" (Code128): " + kTooLong, true},
        {"SendMultipleCopies : m_hFileHandle is NULL.", true},
    };
    std::vector<std::pair<std::string, bool>> lines;
    for (const nk::host::FailureLine& line : nk::host::DescribeFailures(messages, job))
        lines.emplace_back(line.text, line.bFromPlugin);
    EXPECT_EQ(lines, expected);
}

TEST(JobLogTest, SwitchingTheLogOnKeepsWhatElseThePluginReads) {
    // Stored settings (given or built from the defaults): byte 46 of them.
    nk::host::JobSpec stored;
    stored.settings[0] = 3;
    stored.settings[46] = 0;
    nk::host::SwitchDiagnosticLogOn(&stored);
    EXPECT_EQ(stored.settings, (std::map<int, int>{{0, 3}, {46, 1}}));
    EXPECT_TRUE(stored.configFile.empty());
    // Only a configuration file: the plug-in reads it because "MISC" is missing, so it stays missing.
    nk::host::JobSpec configured;
    configured.configFile["PREFERENCE[19]"] = "3";
    nk::host::SwitchDiagnosticLogOn(&configured);
    EXPECT_TRUE(configured.settings.empty());
    EXPECT_EQ(configured.configFile.at("PREFERENCE[46]"), "1");
    // Neither: the defaults, stored, with byte 46 on.
    nk::host::JobSpec plain;
    nk::host::SwitchDiagnosticLogOn(&plain);
    EXPECT_EQ(plain.settings, (std::map<int, int>{{46, 1}}));
}

TEST(JobLogTest, TheWatchReadsOnlyTheLinesWrittenSinceItBegan) {
    auto dir = nk::sim::MakeTempDir("nklog-");
    std::ofstream(dir / "NRP-K70_0314_00001_OEMUNI.LOG", std::ios::binary) << "15:30:12:000: old line \r\n";
    std::ofstream(dir / "note.txt") << "not a log";
    nk::host::CLogWatch watch(dir);
    std::ofstream(dir / "NRP-K70_0314_00001_OEMUNI.LOG", std::ios::binary | std::ios::app)
        << "15:30:13:001: first : START \r\n15:30:13:002: first : END \r\n";
    // A new UTF-16 file: byte order mark, then UTF-16LE lines.
    std::u16string wide = u"\xFEFF" u"15:30:13:003: OEMTextOut : Caf\u00e9 \r\n";
    std::string bytes;
    for (char16_t c : wide) bytes += {static_cast<char>(c & 0xFF), static_cast<char>(c >> 8)};
    std::ofstream(dir / "NRP-K70_0314_00001_OEMUNI_W.LOG", std::ios::binary) << bytes;
    std::ofstream(dir / "NRP-K70_0314_1530_OEMUNI.LOG", std::ios::binary) << "";  // created, nothing written

    std::vector<nk::host::LogFile> files = watch.Written();
    ASSERT_EQ(files.size(), 2u);
    EXPECT_EQ(files[0].path.filename(), "NRP-K70_0314_00001_OEMUNI.LOG");
    EXPECT_EQ(files[0].messages, (std::vector<std::string>{"first : START", "first : END"}));
    EXPECT_EQ(files[1].path.filename(), "NRP-K70_0314_00001_OEMUNI_W.LOG");
    EXPECT_EQ(files[1].messages, (std::vector<std::string>{"OEMTextOut : Caf\xC3\xA9"}));
    std::filesystem::remove_all(dir);
}

// Whatever happened to a log file before the job (an older file of the same name, larger or
// not, replaced or cut meanwhile), the watch gives the lines the job wrote.
TEST(JobLogTest, TheWatchReadsAReplacedFileWhole) {
    const std::string kOld = "15:30:12:000: old : START \r\n15:30:12:001: old : END \r\n";
    struct Case {
        const char* name;
        std::string after;  // the file's bytes after the job
        std::vector<std::string> expected;
    } cases[] = {
        {"grown", kOld + "15:30:13:000: new : START \r\n", {"new : START"}},
        {"replaced by a shorter file", "15:30:13:000: A failed \r\n", {"A failed"}},
        {"replaced by a larger file",
         "15:30:13:000: first failed \r\n15:30:13:001: second \r\n15:30:13:002: third \r\n",
         {"first failed", "second", "third"}},
        {"unchanged", kOld, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto dir = nk::sim::MakeTempDir("nklog-");
        const auto path = dir / "NRP-K70_0314_00001_OEMUNI.LOG";
        std::ofstream(path, std::ios::binary) << kOld;
        nk::host::CLogWatch watch(dir);
        std::filesystem::remove(path);
        std::ofstream(path, std::ios::binary) << c.after;
        std::vector<nk::host::LogFile> files = watch.Written();
        if (c.expected.empty()) {
            EXPECT_TRUE(files.empty());
        } else {
            ASSERT_EQ(files.size(), 1u);
            EXPECT_EQ(files[0].messages, c.expected);
        }
        std::filesystem::remove_all(dir);
    }
}

}  // namespace
