// The setup log: file, byte order mark, line format, cut lengths, recreation, folder rules,
// silent failures and writes from two threads.
#include <thread>

#include "setup_fixture.h"

namespace {

using setuptest::SetupTest;

// Decodes little-endian UTF-16 from byte offset from, normally 2 to skip the byte order mark.
std::u16string Text(const std::vector<BYTE>& bytes, size_t from) {
    std::u16string s;
    for (size_t i = from; i + 1 < bytes.size(); i += 2) s.push_back(static_cast<char16_t>(bytes[i] | (bytes[i + 1] << 8)));
    return s;
}

TEST(SetupLogFolderTest, DrivePartOfTheWindowsDirectory) {
    // The folder is the part before the first backslash plus \Temp.
    EXPECT_EQ(setuptest::Utf8(SetupLogFolder(u"C:\\Windows")), "C:\\Temp");
    EXPECT_EQ(setuptest::Utf8(SetupLogFolder(u"D:\\WINNT\\System")), "D:\\Temp");
    // No backslash: an empty drive part, "\Temp" on the current drive.
    EXPECT_EQ(setuptest::Utf8(SetupLogFolder(u"Windows")), "\\Temp");
    EXPECT_EQ(setuptest::Utf8(SetupLogFolder(u"")), "\\Temp");
}

TEST_F(SetupTest, LogStartsWithTheByteOrderMarkAndWritesTimedLines) {
    std::vector<BYTE> bytes = LogBytes();
    // A fresh log holds only the byte order mark.
    ASSERT_EQ(bytes, (std::vector<BYTE>{0xFF, 0xFE}));
    WriteSetupLog(WSZ("COMMAND LINE : %s (%d)\r\n"), WSZ("net start spooler"), 42);
    bytes = LogBytes();
    // The clock stands at 14:15:30; a blank ends the message before CR LF.
    EXPECT_EQ(Text(bytes, 2), u"14:15:30: COMMAND LINE : net start spooler (42)\r\n \r\n");
    // Written without a terminating zero: BOM + 2 bytes per character.
    EXPECT_EQ(bytes.size(), 2 + 2 * Text(bytes, 2).size());
}

TEST_F(SetupTest, LongMessagesAndLinesAreCut) {
    // 1010 characters: 10 + 1010 + 3 = 1023, the longest whole line.
    WriteSetupLog(WSZ("%s"), std::u16string(1010, u'a').c_str());
    // 2000 characters: the message is cut to 1022, the line to 1023 (no room for " \r\n").
    WriteSetupLog(WSZ("%s"), std::u16string(2000, u'b').c_str());
    std::u16string text = Text(LogBytes(), 2);
    ASSERT_EQ(text.size(), 1023u + 1023u);
    EXPECT_EQ(text.substr(0, 1023), u"14:15:30: " + std::u16string(1010, u'a') + u" \r\n");
    // The cut line has 10 + 1013 = 1023 characters: only 1013 of the 1022 message characters fit,
    // and the line gets no end.
    EXPECT_EQ(text.substr(1023), u"14:15:30: " + std::u16string(1013, u'b'));
}

TEST_F(SetupTest, EveryStartRecreatesTheLogAndKeepsTheTempFolder) {
    nk::sim::WriteHostFile(machine->HostPath(u"C:\\Temp\\keep.txt"), {'k'});
    WriteSetupLog(WSZ("first run"));
    // Starting again cuts the log back to the byte order mark but leaves other files in C:\Temp.
    setuptest::StartSetupLog();
    EXPECT_EQ(LogBytes(), (std::vector<BYTE>{0xFF, 0xFE}));
    EXPECT_EQ(nk::sim::ReadHostFile(machine->HostPath(u"C:\\Temp\\keep.txt")), (std::vector<BYTE>{'k'}));
}

TEST_F(SetupTest, LogFolderIsCreatedWithTheStandardRules) {
    auto security = machine->FolderSecurity();
    ASSERT_EQ(security.count(u"C:\\TEMP"), 1u);
    EXPECT_EQ(security[u"C:\\TEMP"].size(), 3u);
}

TEST_F(SetupTest, UninstallerWritesItsOwnLog) {
    Start(SetupProgramKind::Uninstaller);
    WriteSetupLog(WSZ("DeleteForms BEGIN"));
    EXPECT_EQ(LogMessages(), std::vector<std::string>{"DeleteForms BEGIN"});
    EXPECT_TRUE(std::filesystem::exists(machine->HostPath(u"C:\\Temp\\NRP-K70_UnInstaller.txt")));
}

TEST_F(SetupTest, WithoutALogFolderNothingIsWritten) {
    std::filesystem::remove_all(machine->HostPath(u"C:\\Temp"));
    // Every CreateDirectoryW fails, so the log has no folder and the write neither creates one nor
    // reports an error.
    machine->failures.FailCall("CreateDirectoryW", ERROR_ACCESS_DENIED, 0xFFFFFFFF);
    setuptest::StartSetupLog();
    WriteSetupLog(WSZ("lost"));
    EXPECT_FALSE(std::filesystem::exists(machine->HostPath(u"C:\\Temp")));
}

TEST_F(SetupTest, LineThatCannotBeWrittenIsLostSilently) {
    // While the file is locked the line is dropped. The next write after unlocking works, and
    // nothing of the lost line appears.
    machine->failures.LockFile(NkFromUtf8(LogPath()));
    WriteSetupLog(WSZ("lost"));
    machine->failures.UnlockFile(NkFromUtf8(LogPath()));
    WriteSetupLog(WSZ("kept"));
    EXPECT_EQ(LogMessages(), std::vector<std::string>{"kept"});
}

TEST_F(SetupTest, LinesFromTwoThreadsStayWhole) {
    constexpr int kLines = 200;
    auto writer = [](const WCHAR* pszWho) {
        for (int i = 0; i < kLines; ++i) WriteSetupLog(WSZ("%s line %d"), pszWho, i);
    };
    std::thread dialog(writer, WSZ("dialog"));
    std::thread worker(writer, WSZ("worker"));
    dialog.join();
    worker.join();
    auto messages = LogMessages();
    ASSERT_EQ(messages.size(), 2u * kLines);
    int nDialog = 0, nWorker = 0;
    // Each thread's lines must be whole and in its own order, but the two threads may interleave
    // in any way.
    for (const auto& m : messages) {
        if (m == "dialog line " + std::to_string(nDialog)) ++nDialog;
        else if (m == "worker line " + std::to_string(nWorker)) ++nWorker;
        else ADD_FAILURE() << "torn or out-of-order line: " << m;
    }
    EXPECT_EQ(nDialog, kLines);
    EXPECT_EQ(nWorker, kLines);
}

}  // namespace
