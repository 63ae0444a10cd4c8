// Windows paths map into the machine folder or nowhere: hostile names (drives outside A-Z, UNC
// and device names, NT prefixes, links on the disk) are refused by the mapping, by the file calls
// and by the restart's pending renames, and no file outside the machine folder is touched.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "nk/sim.h"

namespace {

namespace fs = std::filesystem;

TEST(PathMapTest, NamesMapInsideTheMachineFolderOrNowhere) {
    struct Case {
        const char* pszName;
        std::u16string winPath;
        const char* pszHost;  // below the machine folder; nullptr: refused
    };
    const Case cases[] = {
        {"DrivePath", u"C:\\Windows\\a.txt", "c/Windows/a.txt"},
        {"OtherDriveLowerCase", u"d:/x/y", "d/x/y"},
        {"Relative", u"Windows\\a.txt", "c/Windows/a.txt"},
        {"DotDotStopsAtTheRoot", u"C:\\..\\..\\etc\\passwd", "c/etc/passwd"},
        {"LongPathPrefix", u"\\\\?\\C:\\Windows\\a.txt", "c/Windows/a.txt"},
        {"NtPrefix", u"\\??\\C:\\Windows\\a.txt", "c/Windows/a.txt"},
        {"DevicePrefixBeforeADrive", u"\\\\.\\C:\\a", "c/a"},
        {"TrailingDotsAreAName", u"C:\\...\\a", "c/.../a"},
        // U+012F: its low byte is "/", and once cut to it the path became the host's own root.
        {"DriveWhoseLowByteIsSlash", u"\u012F:\\etc\\passwd", nullptr},
        {"DriveWhoseLowByteIsDot", u"\u012E:\\x", nullptr},
        {"DriveDigit", u"1:\\x", nullptr},
        {"DriveSlash", u"/:/etc/passwd", nullptr},
        {"DriveColon", u"::\\x", nullptr},
        {"UncName", u"\\\\server\\share\\x", nullptr},
        {"UncForwardSlashes", u"//server/share/x", nullptr},
        {"LongUncName", u"\\\\?\\UNC\\server\\share\\x", nullptr},
        {"NtPrefixWithoutDrive", u"\\??\\\u012F:\\etc", nullptr},
        {"NtPrefixUnc", u"\\??\\UNC\\server\\share", nullptr},
        {"DeviceNamespace", u"\\\\.\\COM1", nullptr},
        {"DeviceName", u"C:\\Windows\\NUL", nullptr},
        {"DeviceNameWithExtension", u"C:\\Windows\\com1.txt", nullptr},
        {"DeviceNameWithSpaces", u"C:\\con  .log", nullptr},
        {"DeviceFolder", u"C:\\lpt9\\x", nullptr},
        {"RelativeDeviceName", u"aux", nullptr},
        {"StreamName", u"C:\\Windows\\a.txt:stream", nullptr},
        {"EmbeddedNul", std::u16string(u"C:\\Windows\\a\0b", 14), nullptr},
        {"ControlCharacter", u"C:\\Windows\\a\nb", nullptr},
    };
    nk::sim::ScopedMachine machine;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pszName);
        const std::optional<fs::path> host = machine->MapPath(c.winPath);
        if (!c.pszHost) {
            EXPECT_FALSE(host.has_value());
            EXPECT_THROW(machine->HostPath(c.winPath), std::invalid_argument);
            // The file calls refuse the name alike (their names end at the first NUL).
            const std::u16string path = c.winPath;
            if (path.find(u'\0') != std::u16string::npos) continue;
            SetLastError(0);
            EXPECT_EQ(CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr),
                      INVALID_HANDLE_VALUE);
            EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_NAME));
            EXPECT_EQ(GetFileAttributesW(path.c_str()), INVALID_FILE_ATTRIBUTES);
            EXPECT_FALSE(DeleteFileW(path.c_str()));
            continue;
        }
        ASSERT_TRUE(host.has_value());
        EXPECT_EQ(*host, machine->RootDir() / c.pszHost);
    }
}

TEST(PathMapTest, ALinkOnTheDiskLeadsNowhere) {
    nk::sim::ScopedMachine machine;
    const fs::path outside = nk::sim::MakeTempDir("nkoutside-");
    nk::sim::WriteHostFile(outside / "victim.txt", {'v'});
    fs::create_directory_symlink(outside, machine->RootDir() / "c" / "Windows" / "link");
    EXPECT_FALSE(machine->MapPath(u"C:\\Windows\\link\\victim.txt").has_value());
    EXPECT_FALSE(machine->MapPath(u"c:\\windows\\LINK\\victim.txt").has_value());  // found by folding case
    EXPECT_FALSE(DeleteFileW(u"C:\\Windows\\link\\victim.txt"));
    EXPECT_TRUE(fs::exists(outside / "victim.txt"));
    fs::remove_all(outside);
}

// A machine file's pending renames name files outside the machine folder: the restart leaves
// them, says "not done", and still carries out the renames that are sound.
TEST(PathMapTest, TheRestartTouchesNothingOutsideTheMachineFolder) {
    nk::sim::ScopedMachine machine;
    const fs::path outside = nk::sim::MakeTempDir("nkoutside-");
    nk::sim::WriteHostFile(outside / "victim.txt", {'v'});
    nk::sim::WriteHostFile(outside / "second.txt", {'s'});
    // The host path with backslashes, behind a drive letter whose low byte is "/".
    std::u16string hostile = NkFromUtf8((outside / "victim.txt").string());
    std::replace(hostile.begin(), hostile.end(), u'/', u'\\');
    std::u16string second = NkFromUtf8((outside / "second.txt").string());
    std::replace(second.begin(), second.end(), u'/', u'\\');
    nk::sim::WriteHostFile(machine->HostPath(u"C:\\Windows\\old.txt"), {'o'});
    machine->ScheduleAtRestart(u"\u012F:" + hostile, u"");
    machine->ScheduleAtRestart(u"\\\\?\\UNC\\host" + second, u"");
    machine->ScheduleAtRestart(u"C:\\Windows\\old.txt", u"\u012F:" + second + u".moved");
    machine->ScheduleAtRestart(u"\u012F:" + second, u"C:\\Windows\\taken.txt");
    machine->ScheduleAtRestart(u"C:\\NUL", u"");
    const std::vector<std::string> lines = machine->Restart();
    ASSERT_EQ(lines.size(), 5u);
    for (const std::string& line : lines) EXPECT_EQ(line.rfind("not done: ", 0), 0u) << line;
    EXPECT_TRUE(fs::exists(outside / "victim.txt"));
    EXPECT_TRUE(fs::exists(outside / "second.txt"));
    EXPECT_FALSE(fs::exists(outside / "second.txt.moved"));
    EXPECT_TRUE(fs::exists(machine->HostPath(u"C:\\Windows\\old.txt")));
    EXPECT_FALSE(fs::exists(machine->HostPath(u"C:\\Windows\\taken.txt")));
    fs::remove_all(outside);
}

}  // namespace
