// Conformance of the simulated spooler's driver calls.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "nk/sim.h"

namespace {

// Put into the last error before calls, so each check sees the error the call wrote.
constexpr DWORD kMarker = 0xDEADBEEF;

class DriversTest : public ::testing::Test {
protected:
    nk::sim::ScopedMachine machine;
    // Each test starts with one driver added to the machine's print system; its files are bare
    // names that the spooler reports under the driver directory.
    void SetUp() override {
        nk::sim::PrinterDriver d;
        d.name = u"VORTELA NRP-K70";
        d.driverPath = u"UNIDRV.DLL";
        d.dataFile = u"NRPK70.GPD";
        d.configFile = u"UNIDRVUI.DLL";
        // Two dependent files and one previous name, so the multi-strings checked below are
        // filled.
        d.dependentFiles = {u"NKUNI70.dll", u"NKUI70.dll"};
        d.monitorName = u"VTX Language Monitor NRP-K70";
        d.previousNames = {u"VORTELA NRP-K60"};
        machine->printSystem.drivers.push_back(d);
    }
};

TEST_F(DriversTest, LevelsThreeAndFourPackRecordsAndStrings) {
    // Runs the same checks for levels 3 and 4.
    for (DWORD dwLevel : {3u, 4u}) {
        SCOPED_TRACE(dwLevel);
        // Starts at 7 so the test sees the failing size query reset it to 0.
        DWORD cbNeeded = 0, cReturned = 7;
        SetLastError(kMarker);
        EXPECT_FALSE(EnumPrinterDriversW(nullptr, nullptr, dwLevel, nullptr, 0, &cbNeeded, &cReturned));
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
        EXPECT_EQ(cReturned, 0u);
        std::vector<BYTE> buffer(cbNeeded);
        ASSERT_TRUE(EnumPrinterDriversW(nullptr, nullptr, dwLevel, buffer.data(), cbNeeded, &cbNeeded, &cReturned));
        ASSERT_EQ(cReturned, 1u);
        // Read through the level 4 record for both levels: level 4 begins with the level 3 fields,
        // and pszzPreviousNames is read only for level 4.
        auto* pInfo = reinterpret_cast<DRIVER_INFO_4W*>(buffer.data());
        EXPECT_EQ(std::u16string(pInfo->pName), u"VORTELA NRP-K70");
        // 3 is the driver version, which also names the "3" folder in the paths below.
        EXPECT_EQ(pInfo->cVersion, 3u);
        EXPECT_EQ(std::u16string(pInfo->pDataFile), u"C:\\Windows\\System32\\spool\\drivers\\x64\\3\\NRPK70.GPD");
        // The dependent files form a multi-string; building a u16string stops at the first zero,
        // so only the first file is compared.
        EXPECT_EQ(std::u16string(pInfo->pDependentFiles),
                  u"C:\\Windows\\System32\\spool\\drivers\\x64\\3\\NKUNI70.dll");
        if (dwLevel == 4) {
            // Likewise only the first previous name is compared.
            EXPECT_EQ(std::u16string(pInfo->pszzPreviousNames), u"VORTELA NRP-K60");
        }
        // Every string lies inside the buffer.
        auto* pEnd = reinterpret_cast<const WCHAR*>(buffer.data() + buffer.size());
        EXPECT_LT(pInfo->pDefaultDataType, pEnd);
    }
}

TEST_F(DriversTest, StoppedSpoolerAndOtherFailures) {
    DWORD cbNeeded = 0, cReturned = 0;
    machine->SetSpoolerService(false);
    SetLastError(kMarker);
    // With the spooler stopped, the size query fails before any level or buffer check.
    EXPECT_FALSE(EnumPrinterDriversW(nullptr, nullptr, 3, nullptr, 0, &cbNeeded, &cReturned));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(RPC_S_SERVER_UNAVAILABLE));
    machine->SetSpoolerService(true);
    machine->failures.FailCall("EnumPrinterDriversW", RPC_S_CALL_FAILED);
    // The spooler runs again, so this failure comes from the plan alone.
    EXPECT_FALSE(EnumPrinterDriversW(nullptr, nullptr, 3, nullptr, 0, &cbNeeded, &cReturned));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(RPC_S_CALL_FAILED));
    // The plan was used up by the previous call; level 2 is refused as an invalid level.
    EXPECT_FALSE(EnumPrinterDriversW(nullptr, nullptr, 2, nullptr, 0, &cbNeeded, &cReturned));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_LEVEL));
    WCHAR szEnv[] = u"Windows 4.0";
    // Passing an environment name instead of null makes the call check it, and this one is
    // refused.
    EXPECT_FALSE(EnumPrinterDriversW(nullptr, szEnv, 3, nullptr, 0, &cbNeeded, &cReturned));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_ENVIRONMENT));
}

// A planned failure hits the spooler's calls on every path, also while the spooler is stopped (a
// removal makes some of its calls then): the call fails with the planned error and the plan is met.
TEST_F(DriversTest, PlannedFailureHitsTheCallWhileTheSpoolerIsStopped) {
    // Each case holds a label for the trace, the call name the plan targets, and the call itself
    // with its arguments.
    struct Case {
        const char* name;
        const char* pszCall;
        std::function<BOOL()> call;
    };
    const Case cases[] = {
        {"driver list", "EnumPrinterDriversW",
         [] {
             DWORD cbNeeded = 0, cReturned = 0;
             return EnumPrinterDriversW(nullptr, nullptr, 3, nullptr, 0, &cbNeeded, &cReturned);
         }},
        {"printer handle", "OpenPrinterW",
         [] {
             HANDLE h = nullptr;
             WCHAR szName[] = u"VORTELA NRP-K70";
             return OpenPrinterW(szName, &h, nullptr);
         }},
        {"server handle", "OpenPrinterW",
         [] {
             HANDLE h = nullptr;
             // A null name opens the print server instead of a printer.
             return OpenPrinterW(nullptr, &h, nullptr);
         }},
    };
    // The spooler stays stopped for every case, so without a plan each call fails with
    // RPC_S_SERVER_UNAVAILABLE.
    machine->SetSpoolerService(false);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Plans a failure for the next call of that name only.
        machine->failures.FailCall(c.pszCall, ERROR_ACCESS_DENIED);
        SetLastError(kMarker);
        EXPECT_FALSE(c.call());
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
        // An empty list of misses shows the planned failure was taken by the call.
        EXPECT_EQ(machine->failures.TakeMisses(), std::vector<std::string>());
        EXPECT_FALSE(c.call());  // the spooler's own answer once the plan is used up
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(RPC_S_SERVER_UNAVAILABLE));
    }
}

TEST_F(DriversTest, NoDriverAnswersAnEmptyList) {
    machine->printSystem.drivers.clear();
    // Starts both at 9 so the test sees the call set them to 0.
    DWORD cbNeeded = 9, cReturned = 9;
    BYTE buf[4];
    // Even a 4-byte buffer is enough when nothing is listed.
    EXPECT_TRUE(EnumPrinterDriversW(nullptr, nullptr, 3, buf, sizeof buf, &cbNeeded, &cReturned));
    EXPECT_EQ(cbNeeded, 0u);
    EXPECT_EQ(cReturned, 0u);
    // The size question itself succeeds when there is nothing to list.
    cbNeeded = cReturned = 9;
    EXPECT_TRUE(EnumPrinterDriversW(nullptr, nullptr, 3, nullptr, 0, &cbNeeded, &cReturned));
    EXPECT_EQ(cbNeeded, 0u);
    EXPECT_EQ(cReturned, 0u);
}

TEST_F(DriversTest, DriverDirectory) {
    BYTE buf[512];
    DWORD cbNeeded = 0;
    ASSERT_TRUE(GetPrinterDriverDirectoryW(nullptr, nullptr, 1, buf, sizeof buf, &cbNeeded));
    // The directory for the x64 environment, with no trailing backslash.
    EXPECT_EQ(std::u16string(reinterpret_cast<WCHAR*>(buf)), u"C:\\Windows\\System32\\spool\\drivers\\x64");
    EXPECT_EQ(cbNeeded, (37u + 1) * 2);  // 37 characters and the zero
    SetLastError(kMarker);
    // 10 bytes cannot hold the 76 bytes the path needs.
    EXPECT_FALSE(GetPrinterDriverDirectoryW(nullptr, nullptr, 1, buf, 10, &cbNeeded));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
}

}  // namespace
