// Tests of the diagnostic log: file names, line format, byte order mark, the 259-character
// cut, dropped lines on an unshared file, the switch, and the folder clean-up by date and size.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "bytes.h"
#include "debuglog.h"
#include "nk/sim.h"
#include "plugin_fixture.h"

namespace nktest {
namespace {

namespace fs = std::filesystem;

// UTF-16LE bytes of a string (code unit by code unit, low byte first).
Bytes Utf16Le(const std::u16string& text) {
    Bytes bytes;
    for (char16_t c : text) {
        bytes.push_back(static_cast<uint8_t>(c & 0xFF));
        bytes.push_back(static_cast<uint8_t>(c >> 8));
    }
    return bytes;
}

// A log file's bytes once the writers have closed it (until then lines wait in their buffers).
Bytes LogFileBytes(const char* pszName) {
    CloseLogFiles();
    return ReadFileBytes(LogFolder() / pszName);
}

class DebugLogTest : public ::testing::Test {
protected:
    void SetUp() override {
        m_machine->clock.Freeze(true);  // frozen first, so the time set is exact
        m_machine->clock.SetLocal(kFixtureTime);  // 2024-03-14 15:30:12.345
        SetLogEnabled(true);
        SetLogJobId(0);
    }
    void TearDown() override {
        SetLogEnabled(true);
        SetLogJobId(0);
    }
    nk::sim::ScopedMachine m_machine;
};

TEST_F(DebugLogTest, FileNamesFollowWriterAndJobId) {
    struct Case {
        const char* name;
        bool bWide;
        DWORD dwJobId;
        const char* expectedFile;
    };
    // Clock 2024-03-14 15:30: MMDD = 0314, hhmm = 1530, job as %05u.
    const Case cases[] = {
        {"ANSI without job: one file per minute", false, 0, "NRP-K70_0314_1530_OEMUNI.LOG"},
        {"ANSI with job 12", false, 12, "NRP-K70_0314_00012_OEMUNI.LOG"},
        {"ANSI with a six-digit job id", false, 123456, "NRP-K70_0314_123456_OEMUNI.LOG"},
        {"UTF-16 without job", true, 0, "NRP-K70_0314_1530_OEMUNI_W.LOG"},
        {"UTF-16 with job 12", true, 12, "NRP-K70_0314_00012_OEMUNI_W.LOG"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(LogFolder());
        SetLogJobId(c.dwJobId);
        if (c.bWide)
            LogMessageW(WSZ("line"));
        else
            LogMessage("line");
        ASSERT_TRUE(fs::is_directory(LogFolder()));
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(LogFolder())) names.push_back(entry.path().filename().string());
        ASSERT_EQ(names.size(), 1u);
        EXPECT_EQ(names[0], c.expectedFile);
    }
}

TEST_F(DebugLogTest, AnsiLineFormatAndAppending) {
    SetLastError(1234);
    LogMessage("SendStartDocCmd : dwSize = %d", 5);
    LogMessage("DebugDeleteFilesbyDate : szFileName = %s", CLogAnsiText(WSZ("a.LOG")).Get());
    // The caller's last error survives the log call.
    EXPECT_EQ(GetLastError(), 1234u);
    // "hh:mm:ss:mmm: message \r\n" with the frozen time 15:30:12.345.
    Bytes expected = TextBytes("15:30:12:345: SendStartDocCmd : dwSize = 5 \r\n"
                               "15:30:12:345: DebugDeleteFilesbyDate : szFileName = a.LOG \r\n");
    EXPECT_TRUE(BytesEqual(LogFileBytes("NRP-K70_0314_1530_OEMUNI.LOG"), expected));
}

TEST_F(DebugLogTest, WideFileBeginsWithByteOrderMarkOnce) {
    LogMessageW(WSZ("OEMStartDoc : pwszDocName = %s"), WSZ("Doc \u00FC"));
    LogMessageW(WSZ("OEMEndDoc : dwJobId = %d"), 7);
    // FF FE, then each line in UTF-16LE; the second line gets no second mark.
    Bytes expected = Cat({Hex("FF FE"), Utf16Le(u"15:30:12:345: OEMStartDoc : pwszDocName = Doc \u00FC \r\n"),
                          Utf16Le(u"15:30:12:345: OEMEndDoc : dwJobId = 7 \r\n")});
    EXPECT_TRUE(BytesEqual(LogFileBytes("NRP-K70_0314_1530_OEMUNI_W.LOG"), expected));
}

TEST_F(DebugLogTest, LongMessageCutTo259CharacterLineKeepingLineEnd) {
    // 14 characters of time stamp + message + 3 of line end = at most 259: 242 message characters.
    LogMessage("%s", std::string(300, 'x').c_str());
    Bytes expected = TextBytes("15:30:12:345: " + std::string(242, 'x') + " \r\n");
    Bytes got = LogFileBytes("NRP-K70_0314_1530_OEMUNI.LOG");
    EXPECT_EQ(got.size(), 259u);
    EXPECT_TRUE(BytesEqual(got, expected));

    std::u16string wide(300, u'y');
    LogMessageW(WSZ("%s"), wide.c_str());
    Bytes expectedWide = Cat({Hex("FF FE"), Utf16Le(u"15:30:12:345: " + std::u16string(242, u'y') + u" \r\n")});
    EXPECT_TRUE(BytesEqual(LogFileBytes("NRP-K70_0314_1530_OEMUNI_W.LOG"), expectedWide));
}

TEST_F(DebugLogTest, MessagesInDifferentMinutesGoToTwoFiles) {
    LogMessage("first");
    m_machine->clock.Advance(60 * 1000);
    LogMessage("second");
    EXPECT_TRUE(BytesEqual(LogFileBytes("NRP-K70_0314_1530_OEMUNI.LOG"),
                           TextBytes("15:30:12:345: first \r\n")));
    EXPECT_TRUE(BytesEqual(LogFileBytes("NRP-K70_0314_1531_OEMUNI.LOG"),
                           TextBytes("15:31:12:345: second \r\n")));
}

TEST_F(DebugLogTest, LogLongerThanItsBufferIsWholeAndInOrder) {
    // 3000 lines of 46 bytes (138,000 bytes: the 64 KiB buffer fills twice and the rest goes out
    // at the close), both writers interleaved: each file holds exactly its lines, in order.
    Bytes expected;
    Bytes expectedWide = Hex("FF FE");
    for (int i = 0; i < 3000; ++i) {
        LogMessage("Buffered : line = %04d ......", i);
        LogMessageW(WSZ("Wide : line = %d"), i);
        const std::string number = std::to_string(10000 + i).substr(1);
        const Bytes line = TextBytes("15:30:12:345: Buffered : line = " + number + " ...... \r\n");
        expected.insert(expected.end(), line.begin(), line.end());
        const std::string wide = "15:30:12:345: Wide : line = " + std::to_string(i) + " \r\n";
        const Bytes wideLine = Utf16Le(std::u16string(wide.begin(), wide.end()));
        expectedWide.insert(expectedWide.end(), wideLine.begin(), wideLine.end());
    }
    Bytes got = LogFileBytes("NRP-K70_0314_1530_OEMUNI.LOG");
    EXPECT_EQ(got.size(), 138000u);
    EXPECT_TRUE(BytesEqual(got, expected));
    EXPECT_TRUE(BytesEqual(LogFileBytes("NRP-K70_0314_1530_OEMUNI_W.LOG"), expectedWide));
}

TEST_F(DebugLogTest, LineMeetingUnsharedOpenFileIsDropped) {
    // Another writer holds the file unshared when the log comes to open it: the line is dropped,
    // and the next line, after the file is free, is written.
    LogMessage("created");
    CloseLogFiles();
    HANDLE hHeld = CreateFileW(u"C:\\Windows\\Temp\\NRP-K70\\NRP-K70_0314_1530_OEMUNI.LOG", GENERIC_READ, 0, nullptr,
                               OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(hHeld, INVALID_HANDLE_VALUE);
    LogMessage("dropped");
    CloseHandle(hHeld);
    LogMessage("kept");
    EXPECT_TRUE(BytesEqual(LogFileBytes("NRP-K70_0314_1530_OEMUNI.LOG"),
                           TextBytes("15:30:12:345: created \r\n15:30:12:345: kept \r\n")));
}

TEST_F(DebugLogTest, OpenLogIsReadableAndFreeAfterTheDocument) {
    // While a job writes, readers may open the log; once the job id is cleared (document end) or
    // the files are closed (device disable), the file is free for any writer and complete.
    SetLogJobId(42);
    LogMessage("first");
    HANDLE hReader = CreateFileW(u"C:\\Windows\\Temp\\NRP-K70\\NRP-K70_0314_00042_OEMUNI.LOG", GENERIC_READ,
                                 FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL,
                                 nullptr);
    EXPECT_NE(hReader, INVALID_HANDLE_VALUE);
    if (hReader != INVALID_HANDLE_VALUE) CloseHandle(hReader);
    LogMessage("second");
    SetLogJobId(0);
    HANDLE hWriter = CreateFileW(u"C:\\Windows\\Temp\\NRP-K70\\NRP-K70_0314_00042_OEMUNI.LOG", GENERIC_WRITE, 0,
                                 nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    EXPECT_NE(hWriter, INVALID_HANDLE_VALUE);
    if (hWriter != INVALID_HANDLE_VALUE) CloseHandle(hWriter);
    EXPECT_TRUE(BytesEqual(LogFileBytes("NRP-K70_0314_00042_OEMUNI.LOG"),
                           TextBytes("15:30:12:345: first \r\n15:30:12:345: second \r\n")));

    LogMessage("per minute");
    CloseLogFiles();
    hWriter = CreateFileW(u"C:\\Windows\\Temp\\NRP-K70\\NRP-K70_0314_1530_OEMUNI.LOG", GENERIC_WRITE, 0, nullptr,
                          OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    EXPECT_NE(hWriter, INVALID_HANDLE_VALUE);
    if (hWriter != INVALID_HANDLE_VALUE) CloseHandle(hWriter);
}

TEST_F(DebugLogTest, SwitchedOffLogWritesNothing) {
    SetLogEnabled(false);
    LogMessage("not written");
    LogMessageW(WSZ("not written"));
    EXPECT_FALSE(fs::exists(LogFolder() / "NRP-K70_0314_1530_OEMUNI.LOG"));
    EXPECT_FALSE(fs::exists(LogFolder() / "NRP-K70_0314_1530_OEMUNI_W.LOG"));
}

// Creates a file in the log folder whose last-write time is the given local (= UTC) time.
void WriteLogFolderFileAt(nk::sim::Machine& machine, const SYSTEMTIME& stWritten, const std::u16string& name) {
    machine.clock.SetLocal(stWritten);
    CreateDirectoryW(u"C:\\Windows\\Temp\\NRP-K70", nullptr);
    std::u16string path = u"C:\\Windows\\Temp\\NRP-K70\\" + name;
    HANDLE h = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    DWORD cb = 0;
    WriteFile(h, "data", 4, &cb, nullptr);
    CloseHandle(h);
}

TEST(DebugLogCleanUp, DeletesByDateOnlyLogAndDumpFiles) {
    struct Case {
        const char* name;
        SYSTEMTIME stWritten;
        SYSTEMTIME stToday;
        std::u16string file;
        bool bDeleted;
    };
    // Rule: a ".LOG"/".BIN" file goes when its year or month differs from today's or its day
    // lies more than 3 days away.
    const Case cases[] = {
        {"last day of the previous month, today the 1st", {2024, 2, 4, 29, 18, 0, 0, 0}, {2024, 3, 5, 1, 9, 0, 0, 0},
         u"NRP-K70_0229_1800_OEMUNI.LOG", true},
        {"the 27th is kept on the 30th", {2024, 3, 3, 27, 10, 0, 0, 0}, {2024, 3, 6, 30, 10, 0, 0, 0},
         u"NRP-K70_0327_1000_OEMUNI.LOG", false},
        {"the 27th is deleted on the 31st", {2024, 3, 3, 27, 10, 0, 0, 0}, {2024, 3, 0, 31, 10, 0, 0, 0},
         u"NRP-K70_0327_1000_OEMUNI.LOG", true},
        {"same date a year before", {2023, 3, 2, 14, 10, 0, 0, 0}, {2024, 3, 4, 14, 10, 0, 0, 0},
         u"NRP-K70_0314_00007_OEMUNI_W.LOG", true},
        {"a dump file of last month", {2024, 2, 4, 1, 10, 0, 0, 0}, {2024, 3, 4, 14, 10, 0, 0, 0}, u"dump.BIN", true},
        {"note.txt is never deleted", {2023, 1, 0, 1, 10, 0, 0, 0}, {2024, 3, 4, 14, 10, 0, 0, 0}, u"note.txt", false},
        {"names compare case-sensitively", {2024, 2, 4, 1, 10, 0, 0, 0}, {2024, 3, 4, 14, 10, 0, 0, 0}, u"old.log",
         false},
        {"a day 4 ahead of today", {2024, 3, 3, 20, 10, 0, 0, 0}, {2024, 3, 6, 16, 10, 0, 0, 0},
         u"NRP-K70_0320_1000_OEMUNI.LOG", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        nk::sim::ScopedMachine machine;
        machine->clock.Freeze(true);
        SetLogEnabled(true);
        SetLogJobId(0);
        WriteLogFolderFileAt(*machine, c.stWritten, c.file);
        machine->clock.SetLocal(c.stToday);
        DebugDeleteFilesbyDate();
        EXPECT_EQ(fs::exists(LogFolder() / NkToUtf8(c.file.c_str())), !c.bDeleted);
        // Each file looked at is logged (this also proves the walk reached it).
        EXPECT_TRUE(LogHasLine("DebugDeleteFilesbyDate : szFileName = " + NkToUtf8(c.file.c_str())));
    }
}

TEST(DebugLogCleanUp, DeletesAllLogFilesAbove100MiBCountingEveryFile) {
    struct Case {
        const char* name;
        uintmax_t cbNote;  // size of note.txt
        bool bDeleted;
    };
    // note.txt + 11 bytes of a.LOG + 4 bytes of b.BIN against the limit 104857600.
    const Case cases[] = {
        {"exactly at the limit: kept", 104857600 - 15, false},
        {"one byte above the limit: log and dump files deleted", 104857600 - 14, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        nk::sim::ScopedMachine machine;
        SetLogEnabled(true);
        SetLogJobId(0);
        fs::create_directories(LogFolder());
        WriteFileBytes(LogFolder() / "a.LOG", TextBytes("eleven byte"));
        WriteFileBytes(LogFolder() / "b.BIN", TextBytes("four"));
        WriteFileBytes(LogFolder() / "note.txt", {});
        fs::resize_file(LogFolder() / "note.txt", c.cbNote);  // sparse on disk
        DebugDeleteFilesbySize();
        EXPECT_EQ(fs::exists(LogFolder() / "a.LOG"), !c.bDeleted);
        EXPECT_EQ(fs::exists(LogFolder() / "b.BIN"), !c.bDeleted);
        EXPECT_TRUE(fs::exists(LogFolder() / "note.txt"));
    }
}

TEST(DebugLogCleanUp, SizeCheckCreatesMissingLogFolder) {
    nk::sim::ScopedMachine machine;
    fs::remove_all(HostPathOf(u"C:\\Windows\\Temp"));
    DebugDeleteFilesbySize();
    EXPECT_TRUE(fs::is_directory(LogFolder()));
}

}  // namespace
}  // namespace nktest
