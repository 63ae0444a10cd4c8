// The nOSVersion table, CheckOS on the simulated Windows, the WOW64 test and the restart.
#include "common/systemcheck.h"
#include "setup_fixture.h"

namespace {

using setuptest::SetupTest;

// Each row feeds MapOSVersion directly and, through the simulated machine, CheckOS; nExpected is
// the nOSVersion both must return. dwPlatform follows the OSVERSIONINFO platform ids: 0 Win32s, 1
// Windows 9x, 2 NT.
struct OsCase {
    const char* name;
    DWORD dwPlatform, dwMajor, dwMinor;
    BYTE byProductType;  // 1 workstation; 2 domain controller and 3 server count as server
    // In the table only Server 2003 (5.2, server) depends on nServerR2: 1 gives 2007 instead of
    // 2006.
    int nServerR2;
    int nExpected;
};

// Every row of the table, then the combinations that fall back to 2011.
const OsCase kOsCases[] = {
    {"Windows 95", 1, 4, 0, 1, 0, 2000},
    {"Windows 95, any product type", 1, 4, 0, 3, 0, 2000},
    {"Windows 98", 1, 4, 10, 1, 0, 2001},
    {"Windows Me", 1, 4, 90, 1, 0, 2002},
    {"NT 4", 2, 4, 0, 1, 0, 2003},
    {"NT 3.51", 2, 3, 51, 3, 0, 2003},
    {"Windows 2000", 2, 5, 0, 1, 0, 2004},
    {"Windows 2000 Server", 2, 5, 0, 3, 0, 2004},
    {"Windows XP", 2, 5, 1, 1, 0, 2005},
    {"Server 2003", 2, 5, 2, 3, 0, 2006},
    {"XP x64", 2, 5, 2, 1, 0, 2006},
    {"Server 2003 R2", 2, 5, 2, 3, 1, 2007},
    {"Vista", 2, 6, 0, 1, 0, 2008},
    {"Server 2008", 2, 6, 0, 3, 0, 2009},
    {"Server 2008 as domain controller", 2, 6, 0, 2, 0, 2009},
    {"Server 2008 R2", 2, 6, 1, 3, 0, 2010},
    {"Windows 7", 2, 6, 1, 1, 0, 2011},
    {"Windows 8", 2, 6, 2, 1, 0, 2012},
    {"Windows 8.1", 2, 6, 3, 1, 0, 2013},
    {"Server 2012", 2, 6, 2, 3, 0, 2014},
    {"Server 2012 R2", 2, 6, 3, 3, 0, 2015},
    {"Windows 10", 2, 10, 0, 1, 0, 2016},
    {"Windows 11 (10.0)", 2, 10, 0, 1, 0, 2016},
    {"Windows 10.x", 2, 10, 1, 1, 0, 2016},
    {"Server 2016", 2, 10, 0, 3, 0, 2017},
    {"9x major 5", 1, 5, 0, 1, 0, 2011},
    {"9x unknown minor", 1, 4, 20, 1, 0, 2011},
    {"NT 5.3", 2, 5, 3, 1, 0, 2011},
    {"NT 6.4", 2, 6, 4, 1, 0, 2011},
    {"NT 7.0", 2, 7, 0, 1, 0, 2011},
    {"NT 8.0", 2, 8, 0, 3, 0, 2011},
    {"NT 9.0", 2, 9, 0, 1, 0, 2011},
    {"NT 11.0", 2, 11, 0, 1, 0, 2011},
    {"Win32s", 0, 3, 10, 1, 0, 2011},
    {"unknown platform", 3, 10, 0, 1, 0, 2011},
};

// MapOSVersion is a pure function of the five values, so it needs no fixture.
TEST(OsVersionTest, EveryRowOfTheTable) {
    for (const OsCase& c : kOsCases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(MapOSVersion(c.dwPlatform, c.dwMajor, c.dwMinor, c.byProductType, c.nServerR2), c.nExpected);
    }
}

// One machine serves every row, each row overwriting all five OS fields. dwBuild stays at 1234 so
// the raw-values log line can be matched.
TEST_F(SetupTest, CheckOSReadsTheMachineAndLogsItsValues) {
    for (const OsCase& c : kOsCases) {
        SCOPED_TRACE(c.name);
        machine->os.dwPlatformId = c.dwPlatform;
        machine->os.dwMajor = c.dwMajor;
        machine->os.dwMinor = c.dwMinor;
        machine->os.byProductType = c.byProductType;
        machine->os.nServerR2 = c.nServerR2;
        machine->os.dwBuild = 1234;
        EXPECT_EQ(CheckOS(), c.nExpected);
        EXPECT_TRUE(LogHas("CheckOS : nOSVersion = " + std::to_string(c.nExpected)));
    }
    // This line comes from the last row, "unknown platform", so the raw values are logged even
    // when the mapping falls back to 2011.
    EXPECT_TRUE(LogHas("CheckOS : dwPlatformId = 3, dwMajorVersion = 10, dwMinorVersion = 0, wProductType = 1, "
                       "dwBuildNumber = 1234"));
}

TEST_F(SetupTest, CheckOSAsksOnceMoreAfterAFailedQuery) {
    // One failed version query is asked again. The default machine then reports Windows 10 values,
    // which map to 2016.
    machine->os.nVersionQueryFailures = 1;
    EXPECT_EQ(CheckOS(), 2016);
    EXPECT_TRUE(LogHas("CheckOS : GetVersionEx failed (1), asking again"));
    // Two failures: nothing known, which counts as an unknown version.
    machine->os.nVersionQueryFailures = 2;
    EXPECT_EQ(CheckOS(), 2011);
    EXPECT_TRUE(LogHas("CheckOS : GetVersionEx failed (1)"));
}

TEST_F(SetupTest, IsWow64FollowsTheMachineAndAMissingEntry) {
    machine->os.bWow64 = true;
    EXPECT_TRUE(IsWow64());
    EXPECT_TRUE(LogHas("The process is running under WOW64."));
    machine->os.bWow64 = false;
    EXPECT_FALSE(IsWow64());
    EXPECT_TRUE(LogHas("The process is not running under WOW64."));
    // Windows XP before SP2 has no IsWow64Process: the answer is false whatever the machine.
    machine->os.bWow64 = true;
    // Windows 5.1 with service pack 1; the expected answer is false even though bWow64 is set.
    machine->os.dwMajor = 5;
    machine->os.dwMinor = 1;
    machine->os.wServicePackMajor = 1;
    EXPECT_FALSE(IsWow64());
}

TEST_F(SetupTest, RebootEnablesThePrivilegeAndRestarts) {
    // The default machine holds the shutdown privilege. The reboot is recorded as a single launch
    // of kind "ExitWindowsEx".
    EXPECT_TRUE(RebootSystem());
    auto launches = machine->Launches();
    ASSERT_EQ(launches.size(), 1u);
    EXPECT_EQ(launches[0].kind, "ExitWindowsEx");
    // EWX_REBOOT (2) | EWX_FORCE (4), reason 0.
    EXPECT_EQ(launches[0].parameters, u"flags=0x6 reason=0x0");
}

TEST_F(SetupTest, RebootWithoutThePrivilegeDoesNothing) {
    // 1300 is ERROR_NOT_ALL_ASSIGNED, which AdjustTokenPrivileges reports when the process lacks
    // the privilege; no reboot is then recorded.
    machine->os.bShutdownPrivilegeHeld = false;
    EXPECT_FALSE(RebootSystem());
    EXPECT_TRUE(machine->Launches().empty());
    EXPECT_TRUE(LogHas("RebootSystem : AdjustTokenPrivileges failed (1300)"));
    machine->os.bShutdownPrivilegeHeld = true;
    // With the privilege back, a failing OpenProcessToken ends the call, and again nothing is
    // launched.
    machine->failures.FailCall("OpenProcessToken", ERROR_ACCESS_DENIED);
    EXPECT_FALSE(RebootSystem());
    EXPECT_TRUE(LogHas("RebootSystem : OpenProcessToken failed (5)"));
    EXPECT_TRUE(machine->Launches().empty());
}

}  // namespace
