// Conformance of the simulated file, folder, time and profile calls: results and last errors as
// Win32 gives them, share modes across handles, last-write times from the machine clock.
#include <gtest/gtest.h>

#include "bytes.h"
#include "nk/sim.h"

namespace {

// Set as the last error before a call, so a following check proves the call wrote its own error
// and did not leave an earlier one.
constexpr DWORD kMarker = 0xDEADBEEF;

// Each test gets a fresh simulated machine whose clock is frozen in SetUp, so file stamps and the
// tick count change only when a test moves the clock or sleeps.
class FilesTest : public ::testing::Test {
protected:
    nk::sim::ScopedMachine machine;
    void SetUp() override {
        machine->clock.Freeze(true);  // frozen first, so the time set is exact
        // SYSTEMTIME fields run year, month, day of week, day, hour, minute, second, millisecond;
        // later tests rely on hour 15, minute 30, day 14 and day of week 4 from this value.
        machine->clock.SetLocal({2024, 3, 4, 14, 15, 30, 12, 0});
    }
    // Returns INVALID_HANDLE_VALUE on failure with the reason left in the last error; no security
    // attributes or template file are passed.
    HANDLE Open(const WCHAR* path, DWORD access, DWORD share, DWORD disposition) {
        return CreateFileW(path, access, share, nullptr, disposition, FILE_ATTRIBUTE_NORMAL, nullptr);
    }
};

TEST_F(FilesTest, WindowsPathsMapCaseInsensitivelyIntoTheMachineFolder) {
    HANDLE h = Open(WSZ("C:\\Windows\\Temp\\Note.TXT"), GENERIC_WRITE, 0, CREATE_ALWAYS);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    DWORD dwWritten = 0;
    ASSERT_TRUE(WriteFile(h, "abc", 3, &dwWritten, nullptr));
    EXPECT_EQ(dwWritten, 3u);
    ASSERT_TRUE(CloseHandle(h));
    // The drive letter becomes a lower-case folder under the machine root, while the rest of the
    // path keeps the spelling of the call that created it.
    EXPECT_TRUE(std::filesystem::exists(machine->RootDir() / "c" / "Windows" / "Temp" / "Note.TXT"));
    // Another spelling finds the same file.
    h = Open(WSZ("c:/WINDOWS/temp/note.txt"), GENERIC_READ, FILE_SHARE_READ, OPEN_EXISTING);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    char buf[8] = {};
    DWORD dwRead = 0;
    EXPECT_TRUE(ReadFile(h, buf, sizeof buf, &dwRead, nullptr));
    EXPECT_EQ(dwRead, 3u);
    EXPECT_STREQ(buf, "abc");
    CloseHandle(h);
    // ".." never leaves the drive.
    EXPECT_EQ(machine->HostPath(u"C:\\..\\..\\etc\\passwd"), machine->RootDir() / "c" / "etc" / "passwd");
}

TEST_F(FilesTest, UnsharedOpenBlocksASecondOpenUntilClosed) {
    HANDLE h1 = Open(WSZ("C:\\Windows\\a.jnl"), GENERIC_READ | GENERIC_WRITE, 0, OPEN_ALWAYS);
    ASSERT_NE(h1, INVALID_HANDLE_VALUE);
    // Share mode 0 on h1 refuses a second open of the same file under any case of its name, and a
    // delete as well; both report ERROR_SHARING_VIOLATION.
    SetLastError(kMarker);
    HANDLE h2 = Open(WSZ("C:\\Windows\\A.JNL"), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, OPEN_ALWAYS);
    EXPECT_EQ(h2, INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SHARING_VIOLATION));
    SetLastError(kMarker);
    EXPECT_FALSE(DeleteFileW(WSZ("C:\\Windows\\a.jnl")));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SHARING_VIOLATION));
    CloseHandle(h1);
    // Once h1 is closed, the file that OPEN_ALWAYS created opens again with OPEN_EXISTING and
    // share mode 0.
    h2 = Open(WSZ("C:\\Windows\\a.jnl"), GENERIC_WRITE, 0, OPEN_EXISTING);
    EXPECT_NE(h2, INVALID_HANDLE_VALUE);
    CloseHandle(h2);
}

TEST_F(FilesTest, SharedReadersCoexistButAWriterNeedsWriteSharing) {
    HANDLE r1 = Open(WSZ("C:\\Windows\\s.txt"), GENERIC_READ, FILE_SHARE_READ, CREATE_ALWAYS);
    ASSERT_NE(r1, INVALID_HANDLE_VALUE);
    HANDLE r2 = Open(WSZ("C:\\Windows\\s.txt"), GENERIC_READ, FILE_SHARE_READ, OPEN_EXISTING);
    EXPECT_NE(r2, INVALID_HANDLE_VALUE);
    // Both readers share only reading, so a new handle asking for write access is refused, even
    // though its own share mode admits the existing readers.
    HANDLE w = Open(WSZ("C:\\Windows\\s.txt"), GENERIC_WRITE, FILE_SHARE_READ, OPEN_EXISTING);
    EXPECT_EQ(w, INVALID_HANDLE_VALUE);
    CloseHandle(r1);
    CloseHandle(r2);
}

TEST_F(FilesTest, LockedFileFailsEveryOpen) {
    // The failure switch marks this path so that opens fail as if another handle held it; the
    // upper-case spelling below still matches the marked path.
    machine->failures.LockFile(u"C:\\Windows\\locked.log");
    SetLastError(kMarker);
    EXPECT_EQ(Open(WSZ("C:\\WINDOWS\\LOCKED.LOG"), GENERIC_WRITE, 0, OPEN_ALWAYS), INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SHARING_VIOLATION));
}

TEST_F(FilesTest, MissingFolderAndFileGiveTheirErrors) {
    SetLastError(kMarker);
    // A missing parent folder gives ERROR_PATH_NOT_FOUND even with OPEN_ALWAYS; a missing file in
    // an existing folder gives ERROR_FILE_NOT_FOUND, both for an open and as a copy source.
    EXPECT_EQ(Open(WSZ("C:\\Windows\\NoSuchFolder\\x.jnl"), GENERIC_WRITE, 0, OPEN_ALWAYS), INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_PATH_NOT_FOUND));
    SetLastError(kMarker);
    EXPECT_EQ(Open(WSZ("C:\\Windows\\x.jnl"), GENERIC_READ, 0, OPEN_EXISTING), INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
    SetLastError(kMarker);
    EXPECT_FALSE(CopyFileW(WSZ("C:\\Windows\\x.jnl"), WSZ("C:\\Windows\\y.jnl"), FALSE));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
    SetLastError(kMarker);
    // CreateDirectoryW makes one level only, so a\b fails while a is absent; creating a again
    // under another case reports ERROR_ALREADY_EXISTS.
    EXPECT_FALSE(CreateDirectoryW(WSZ("C:\\Windows\\a\\b"), nullptr));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_PATH_NOT_FOUND));
    EXPECT_TRUE(CreateDirectoryW(WSZ("C:\\Windows\\a"), nullptr));
    SetLastError(kMarker);
    EXPECT_FALSE(CreateDirectoryW(WSZ("C:\\Windows\\A"), nullptr));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ALREADY_EXISTS));
}

TEST_F(FilesTest, SeekSizeAppendAndCopy) {
    HANDLE h = Open(WSZ("C:\\Windows\\j.jnl"), GENERIC_READ | GENERIC_WRITE, 0, OPEN_ALWAYS);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    DWORD n = 0;
    WriteFile(h, "12345", 5, &n, nullptr);
    EXPECT_EQ(GetFileSize(h, nullptr), 5u);
    // SetFilePointer returns the new position: 0 at the start, then 5 at the end after five bytes,
    // so the two appended bytes follow them and the copy holds 1 to 7.
    EXPECT_EQ(SetFilePointer(h, 0, nullptr, FILE_BEGIN), 0u);
    char buf[5];
    ReadFile(h, buf, 5, &n, nullptr);
    EXPECT_EQ(n, 5u);
    EXPECT_EQ(SetFilePointer(h, 0, nullptr, FILE_END), 5u);
    WriteFile(h, "67", 2, &n, nullptr);
    CloseHandle(h);
    EXPECT_TRUE(CopyFileW(WSZ("C:\\Windows\\j.jnl"), WSZ("C:\\Windows\\copy.prn"), FALSE));
    EXPECT_TRUE(nktest::BytesEqual(nk::sim::ReadHostFile(machine->HostPath(u"C:\\Windows\\copy.prn")),
                                   nktest::Bytes{'1', '2', '3', '4', '5', '6', '7'}));
    SetLastError(kMarker);
    // With bFailIfExists TRUE, an existing target makes the copy fail with ERROR_FILE_EXISTS.
    EXPECT_FALSE(CopyFileW(WSZ("C:\\Windows\\j.jnl"), WSZ("C:\\Windows\\copy.prn"), TRUE));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_EXISTS));
}

TEST_F(FilesTest, FindWalksEntriesWithSizesAndLastWriteTimesFromTheClock) {
    HANDLE h = Open(WSZ("C:\\Windows\\Temp\\b.LOG"), GENERIC_WRITE, 0, CREATE_ALWAYS);
    DWORD n = 0;
    WriteFile(h, "xyz", 3, &n, nullptr);
    CloseHandle(h);
    // Moving the frozen clock between the two writes gives the files different stamps: b.LOG keeps
    // the SetUp fields (month 3, day 14, hour 15) and a.txt gets month 2, day 29.
    machine->clock.SetLocal({2024, 2, 4, 29, 8, 0, 0, 0});
    h = Open(WSZ("C:\\Windows\\Temp\\a.txt"), GENERIC_WRITE, 0, CREATE_ALWAYS);
    CloseHandle(h);

    WIN32_FIND_DATAW fd;
    // The *.* pattern also matches the dot entries, which the expected list places first, ahead of
    // a.txt and b.LOG.
    HANDLE hFind = FindFirstFileW(WSZ("C:\\Windows\\Temp\\*.*"), &fd);
    ASSERT_NE(hFind, INVALID_HANDLE_VALUE);
    std::vector<std::u16string> names;
    do {
        names.emplace_back(fd.cFileName);
        if (names.back() == u"b.LOG") {
            EXPECT_EQ(fd.nFileSizeLow, 3u);
            SYSTEMTIME st;
            ASSERT_TRUE(FileTimeToSystemTime(&fd.ftLastWriteTime, &st));
            EXPECT_EQ(st.wYear, 2024);
            EXPECT_EQ(st.wMonth, 3);
            EXPECT_EQ(st.wDay, 14);
            EXPECT_EQ(st.wHour, 15);
        }
        if (names.back() == u"a.txt") {
            SYSTEMTIME st;
            FileTimeToSystemTime(&fd.ftLastWriteTime, &st);
            EXPECT_EQ(st.wMonth, 2);
            EXPECT_EQ(st.wDay, 29);
        }
    } while (FindNextFileW(hFind, &fd));
    // The loop ends when FindNextFileW returns FALSE, and the reason it leaves must be
    // ERROR_NO_MORE_FILES.
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NO_MORE_FILES));
    FindClose(hFind);
    EXPECT_EQ(names, (std::vector<std::u16string>{u".", u"..", u"a.txt", u"b.LOG"}));

    SetLastError(kMarker);
    // A pattern with no match fails in FindFirstFileW itself with ERROR_FILE_NOT_FOUND.
    EXPECT_EQ(FindFirstFileW(WSZ("C:\\Windows\\Temp\\*.jnl"), &fd), INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
}

// Every clock a job can set (1601 to 9999) stamps files exactly, to the millisecond: beyond
// 1677 and 2262 (where nanoseconds in 64 bits end) and beyond what the disk keeps itself.
TEST_F(FilesTest, LastWriteTimesAreExactFrom1601To9999) {
    // Milliseconds such as 999 and 1 would show any rounding while the stamp passes through
    // coarser units; the day of week is given but not checked after the round trip.
    const SYSTEMTIME kTimes[] = {
        {1601, 1, 1, 1, 0, 0, 0, 0},         {1677, 9, 2, 21, 0, 12, 43, 145}, {1901, 12, 5, 13, 20, 45, 51, 999},
        {1969, 12, 3, 31, 23, 59, 59, 999}, {2024, 3, 4, 14, 15, 30, 12, 7},  {2262, 4, 5, 11, 23, 47, 16, 855},
        {2446, 5, 4, 11, 0, 0, 0, 1},       {9999, 12, 5, 31, 23, 59, 59, 999},
    };
    for (const SYSTEMTIME& time : kTimes) {
        SCOPED_TRACE(time.wYear);
        machine->clock.SetLocal(time);
        HANDLE h = Open(WSZ("C:\\Windows\\Temp\\t.LOG"), GENERIC_WRITE, 0, CREATE_ALWAYS);
        ASSERT_NE(h, INVALID_HANDLE_VALUE);
        DWORD n = 0;
        WriteFile(h, "x", 1, &n, nullptr);
        CloseHandle(h);
        WIN32_FIND_DATAW fd;
        // The find handle is closed at once, since only the stamp copied into fd is needed.
        HANDLE hFind = FindFirstFileW(WSZ("C:\\Windows\\Temp\\t.LOG"), &fd);
        ASSERT_NE(hFind, INVALID_HANDLE_VALUE);
        FindClose(hFind);
        FILETIME expected;
        // SystemTimeToFileTime gives the expected count, compared in both 32-bit halves, and
        // converting the stamp back must return the same year, month, day and milliseconds.
        ASSERT_TRUE(SystemTimeToFileTime(&time, &expected));
        EXPECT_EQ(fd.ftLastWriteTime.dwHighDateTime, expected.dwHighDateTime);
        EXPECT_EQ(fd.ftLastWriteTime.dwLowDateTime, expected.dwLowDateTime);
        SYSTEMTIME st;
        ASSERT_TRUE(FileTimeToSystemTime(&fd.ftLastWriteTime, &st));
        EXPECT_EQ(st.wYear, time.wYear);
        EXPECT_EQ(st.wMonth, time.wMonth);
        EXPECT_EQ(st.wDay, time.wDay);
        EXPECT_EQ(st.wMilliseconds, time.wMilliseconds);
    }
}

TEST_F(FilesTest, UtcIsLocalTimePlusTheBias) {
    // UTC is local time plus the bias, so local 15:30 with -540 minutes gives 06:30 and only the
    // hour differs in the checks.
    machine->clock.SetBiasMinutes(-540);  // UTC+9
    SYSTEMTIME local, utc;
    GetLocalTime(&local);
    GetSystemTime(&utc);
    EXPECT_EQ(local.wHour, 15);
    EXPECT_EQ(utc.wHour, 6);
    EXPECT_EQ(local.wDayOfWeek, 4);  // 2024-03-14 was a Thursday
}

TEST_F(FilesTest, SleepAdvancesTheFrozenClock) {
    // The frozen clock moves only through Sleep, so the tick difference is exactly the 5000 ms
    // slept.
    DWORD dwBefore = GetTickCount();
    Sleep(5000);
    EXPECT_EQ(GetTickCount() - dwBefore, 5000u);
}

TEST_F(FilesTest, AllocationFailsOnTheChosenCall) {
    // Only the second allocation after FailAllocation(2) fails; the third succeeds again, LPTR
    // zero-fills it so its last byte reads 0, and LocalFree returns NULL on success.
    machine->failures.FailAllocation(2);
    HLOCAL p1 = LocalAlloc(LPTR, 16);
    SetLastError(kMarker);
    HLOCAL p2 = LocalAlloc(LPTR, 16);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NOT_ENOUGH_MEMORY));
    HLOCAL p3 = LocalAlloc(LPTR, 16);
    EXPECT_NE(p1, nullptr);
    EXPECT_EQ(p2, nullptr);
    EXPECT_NE(p3, nullptr);
    EXPECT_EQ(static_cast<BYTE*>(p3)[15], 0);
    EXPECT_EQ(LocalFree(p1), nullptr);
    EXPECT_EQ(LocalFree(p3), nullptr);
}

TEST_F(FilesTest, ProfileStringsFollowTheWindowsRules) {
    // The file holds section nrpk70 with key PREF[1] written with spaces round the equals sign,
    // and key Q with a quoted value on a line ended by LF alone.
    nk::sim::WriteHostFile(machine->HostPath(u"C:\\Windows\\cfg.ini"),
                           {'[', 'n', 'r', 'p', 'k', '7', '0', ']', '\r', '\n', 'P', 'R', 'E', 'F', '[', '1', ']', ' ',
                            '=', ' ', '3', '0', '0', '\r', '\n', 'Q', '=', '"', 'a', ' ', 'b', '"', '\n'});
    const WCHAR* file = WSZ("C:\\Windows\\cfg.ini");
    WCHAR sz[16];
    SetLastError(kMarker);
    // Section and key match without regard to case, the spaces round the value are dropped, and
    // the return counts characters without the terminator, so 300 gives 3.
    EXPECT_EQ(GetPrivateProfileStringW(WSZ("NRPK70"), WSZ("pref[1]"), nullptr, sz, 16, file), 3u);
    EXPECT_EQ(std::u16string(sz), u"300");
    // The surrounding quotes are stripped, leaving a b, three characters.
    EXPECT_EQ(GetPrivateProfileStringW(WSZ("NRPK70"), WSZ("Q"), nullptr, sz, 16, file), 3u);
    EXPECT_EQ(std::u16string(sz), u"a b");
    // Cut to the buffer.
    EXPECT_EQ(GetPrivateProfileStringW(WSZ("NRPK70"), WSZ("PREF[1]"), nullptr, sz, 3, file), 2u);
    EXPECT_EQ(std::u16string(sz), u"30");
    // Missing key: default, ERROR_FILE_NOT_FOUND.
    SetLastError(kMarker);
    // The default is copied and counted like a found value: dflt returns 4.
    EXPECT_EQ(GetPrivateProfileStringW(WSZ("NRPK70"), WSZ("none"), WSZ("dflt"), sz, 16, file), 4u);
    EXPECT_EQ(std::u16string(sz), u"dflt");
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
    // Missing file: empty with no default.
    SetLastError(kMarker);
    // A missing file with no default leaves an empty result, count 0, and still sets
    // ERROR_FILE_NOT_FOUND.
    EXPECT_EQ(GetPrivateProfileStringA("NRPK70", "PREF[1]", nullptr, reinterpret_cast<char*>(sz), 16,
                                       "C:\\Windows\\none.ini"),
              0u);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
    char szA[16];
    // The ANSI call matches the same way: a lower-case section and an upper-case path still find
    // 300.
    EXPECT_EQ(GetPrivateProfileStringA("nrpk70", "PREF[1]", "", szA, 16, "C:\\WINDOWS\\CFG.INI"), 3u);
    EXPECT_STREQ(szA, "300");
}

}  // namespace
