// Named shared sections: one memory for every process of the machine while any of them holds
// it, started anew once none does, whether the last holder closed it or was killed.
#include <gtest/gtest.h>

#include <csignal>

#include "nk/sim.h"
#include "peer.h"

namespace {

using usertest::RunPeer;

constexpr DWORD kMarker = 0xDEADBEEF;
const char16_t* const kName = u"NRPK70_Installer.Instances";

class SectionTest : public ::testing::Test {
protected:
    // Opens the section and maps its counter; answers the last error of the creation.
    DWORD Open(HANDLE& h, LONG volatile*& pl) {
        SetLastError(kMarker);
        h = CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, sizeof(LONG), kName);
        const DWORD dwError = GetLastError();
        EXPECT_NE(h, nullptr);
        pl = h ? static_cast<LONG volatile*>(MapViewOfFile(h, FILE_MAP_ALL_ACCESS, 0, 0, sizeof(LONG))) : nullptr;
        EXPECT_NE(pl, nullptr);
        return dwError;
    }
    void Close(HANDLE h, LONG volatile* pl) {
        EXPECT_TRUE(UnmapViewOfFile(const_cast<LONG*>(pl)));
        EXPECT_TRUE(CloseHandle(h));
    }
    nk::sim::ScopedMachine machine;
};

TEST_F(SectionTest, TwoHandlesShareOneMemoryThatStartsAnewWhenNoneHoldsIt) {
    HANDLE h1 = nullptr, h2 = nullptr;
    LONG volatile *pl1 = nullptr, *pl2 = nullptr;
    EXPECT_EQ(Open(h1, pl1), static_cast<DWORD>(ERROR_SUCCESS));
    EXPECT_EQ(*pl1, 0);  // zero-filled
    EXPECT_EQ(InterlockedIncrement(pl1), 1);
    EXPECT_EQ(Open(h2, pl2), static_cast<DWORD>(ERROR_ALREADY_EXISTS));
    EXPECT_EQ(InterlockedIncrement(pl2), 2);
    EXPECT_EQ(*pl1, 2);
    // The view keeps the section alive after its handle is closed.
    EXPECT_TRUE(CloseHandle(h1));
    Close(h2, pl2);
    EXPECT_EQ(InterlockedIncrement(pl1), 3);
    EXPECT_TRUE(UnmapViewOfFile(const_cast<LONG*>(pl1)));
    // Nobody holds it now: the next creation starts at zero.
    EXPECT_EQ(Open(h1, pl1), static_cast<DWORD>(ERROR_SUCCESS));
    EXPECT_EQ(*pl1, 0);
    Close(h1, pl1);
}

TEST_F(SectionTest, AnotherProcessCountsOnWhileTheSectionIsHeldAndFromOneAfterwards) {
    HANDLE h = nullptr;
    LONG volatile* pl = nullptr;
    Open(h, pl);
    EXPECT_EQ(InterlockedIncrement(pl), 1);
    EXPECT_EQ(RunPeer(*machine, {"count", "NRPK70_Installer.Instances"}), 2);
    // The peer that ended gave up its hold, but the count stays while this process holds the section.
    EXPECT_EQ(RunPeer(*machine, {"count", "NRPK70_Installer.Instances"}), 3);
    EXPECT_EQ(*pl, 3);
    Close(h, pl);
    EXPECT_EQ(RunPeer(*machine, {"count", "NRPK70_Installer.Instances"}), 1);
}

TEST_F(SectionTest, AKilledHolderLeavesNoStaleCount) {
    EXPECT_EQ(RunPeer(*machine, {"count-and-die", "NRPK70_Installer.Instances"}), -SIGKILL);
    HANDLE h = nullptr;
    LONG volatile* pl = nullptr;
    EXPECT_EQ(Open(h, pl), static_cast<DWORD>(ERROR_SUCCESS));
    EXPECT_EQ(InterlockedIncrement(pl), 1);
    Close(h, pl);
}

TEST_F(SectionTest, RefusedRequestsSetTheirErrors) {
    struct Case {
        const char* name;
        HANDLE hFile;
        DWORD flProtect, dwHigh, dwLow;
        const char16_t* pszName;
        bool bMachine;
        DWORD dwError;
    };
    // hFile 0x10: any file handle, sections of files are not offered.
    const Case cases[] = {
        {"file-backed", reinterpret_cast<HANDLE>(0x10), PAGE_READWRITE, 0, 4, kName, true, ERROR_INVALID_PARAMETER},
        {"read-only", INVALID_HANDLE_VALUE, PAGE_READONLY, 0, 4, kName, true, ERROR_INVALID_PARAMETER},
        {"empty", INVALID_HANDLE_VALUE, PAGE_READWRITE, 0, 0, kName, true, ERROR_INVALID_PARAMETER},
        {"over 4 GiB", INVALID_HANDLE_VALUE, PAGE_READWRITE, 1, 4, kName, true, ERROR_INVALID_PARAMETER},
        {"unnamed", INVALID_HANDLE_VALUE, PAGE_READWRITE, 0, 4, nullptr, true, ERROR_INVALID_PARAMETER},
        {"backslash", INVALID_HANDLE_VALUE, PAGE_READWRITE, 0, 4, u"Local\\a\\b", true, ERROR_INVALID_NAME},
        {"no machine", INVALID_HANDLE_VALUE, PAGE_READWRITE, 0, 4, kName, false, ERROR_NOT_SUPPORTED},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (!c.bMachine) nk::sim::SetCurrentMachine(nullptr);
        SetLastError(kMarker);
        EXPECT_EQ(CreateFileMappingW(c.hFile, nullptr, c.flProtect, c.dwHigh, c.dwLow, c.pszName), nullptr);
        EXPECT_EQ(GetLastError(), c.dwError);
        nk::sim::SetCurrentMachine(&*machine);
    }
    LONG l = 0;
    SetLastError(kMarker);
    EXPECT_FALSE(UnmapViewOfFile(&l));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_ADDRESS));
    // A view larger than the section.
    HANDLE h = CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, 4, u"Global\\small");
    ASSERT_NE(h, nullptr);
    SetLastError(kMarker);
    EXPECT_EQ(MapViewOfFile(h, FILE_MAP_ALL_ACCESS, 0, 0, 8), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
    EXPECT_TRUE(CloseHandle(h));
}

}  // namespace
