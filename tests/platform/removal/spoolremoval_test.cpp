// Conformance of the simulated spooler's removal calls: printers, jobs, forms, drivers,
// monitors, print processors, and the spooler's registry keys that go with them.
#include <gtest/gtest.h>

#include <vector>

#include "nk/sim.h"

namespace {

// Written as the last error before a call, so the checks can see whether the call set a new one.
constexpr DWORD kMarker = 0xDEADBEEF;
// The root of the spooler's keys; tests append Printers, Monitors and Environments paths to it to
// check that removals drop those keys.
const std::u16string kPrint = u"HKEY_LOCAL_MACHINE\\SYSTEM\\CurrentControlSet\\Control\\Print";

class SpoolRemovalTest : public ::testing::Test {
protected:
    nk::sim::ScopedMachine machine;
    // Each test starts with two printers, two drivers that both list UNIDRV.DLL, and three jobs,
    // two of them on Receipt A.
    void SetUp() override {
        machine->clock.Freeze(true);
        machine->spooler.AddPrinter(u"Receipt A");
        // Only Other gets an explicit driver; Receipt A keeps the default name, which the
        // enumeration test expects to be the first driver's name.
        machine->spooler.AddPrinter(u"Other").driverName = u"Generic / Text Only";
        nk::sim::PrinterDriver d;
        d.name = u"VORTELA NRP-K70";
        d.driverPath = u"UNIDRV.DLL";
        d.dataFile = u"NRPK70.GPD";
        // The dependent file is listed only by this driver, so it goes with the driver; UNIDRV.DLL
        // stays because the second driver lists it too.
        d.dependentFiles = {u"NKUNI70.dll"};
        machine->printSystem.drivers.push_back(d);
        nk::sim::PrinterDriver shared;  // another driver that also lists UNIDRV.DLL
        shared.name = u"Generic / Text Only";
        shared.driverPath = u"UNIDRV.DLL";
        machine->printSystem.drivers.push_back(shared);
        // Jobs 11 and 13 belong to Receipt A and job 12 to Other.
        machine->printSystem.jobs.push_back({11, u"Receipt A", u"doc 1"});
        machine->printSystem.jobs.push_back({12, u"Other", u"doc 2"});
        machine->printSystem.jobs.push_back({13, u"Receipt A", u"doc 3"});
    }
    // Opens with PRINTER_ALL_ACCESS for the deletes and job changes. The name is copied into a
    // string because OpenPrinterW takes a non-const pointer.
    HANDLE Open(const char16_t* pszName) {
        std::u16string name(pszName);
        PRINTER_DEFAULTSW pd{nullptr, nullptr, PRINTER_ALL_ACCESS};
        HANDLE h = nullptr;
        EXPECT_TRUE(OpenPrinterW(name.data(), &h, &pd));
        return h;
    }
    // Writes a one-byte file at the host location behind a Windows path.
    void Touch(const std::u16string& winPath) {
        nk::sim::WriteHostFile(machine->HostPath(winPath), {'x'});
    }
    // Asks through GetFileAttributesW, so the answer is the simulated machine's view of the path.
    bool Exists(const std::u16string& winPath) {
        return GetFileAttributesW(winPath.c_str()) != INVALID_FILE_ATTRIBUTES;
    }
};

TEST_F(SpoolRemovalTest, EnumPrintersPacksLevelTwoWithJobCounts) {
    DWORD cbNeeded = 0, cReturned = 9;
    SetLastError(kMarker);
    // A null buffer of size 0 fails with ERROR_INSUFFICIENT_BUFFER and fills cbNeeded, the first
    // of two calls.
    EXPECT_FALSE(EnumPrintersW(PRINTER_ENUM_LOCAL, nullptr, 2, nullptr, 0, &cbNeeded, &cReturned));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
    // cbNeeded covers both PRINTER_INFO_2W records and the strings they point to, all in one
    // block.
    std::vector<BYTE> buffer(cbNeeded);
    ASSERT_TRUE(EnumPrintersW(PRINTER_ENUM_LOCAL, nullptr, 2, buffer.data(), cbNeeded, &cbNeeded, &cReturned));
    ASSERT_EQ(cReturned, 2u);
    // The records lead the block in printer order. cJobs counts each printer's jobs: 2 for Receipt
    // A (11 and 13) and 1 for Other (12).
    auto* pInfo = reinterpret_cast<PRINTER_INFO_2W*>(buffer.data());
    EXPECT_EQ(std::u16string(pInfo[0].pPrinterName), u"Receipt A");
    EXPECT_EQ(std::u16string(pInfo[0].pDriverName), u"VORTELA NRP-K70");
    EXPECT_EQ(pInfo[0].cJobs, 2u);
    EXPECT_EQ(std::u16string(pInfo[1].pDriverName), u"Generic / Text Only");
    EXPECT_EQ(pInfo[1].cJobs, 1u);

    // With the spooler service stopped, the same call fails with RPC_S_SERVER_UNAVAILABLE.
    machine->SetSpoolerService(false);
    SetLastError(kMarker);
    EXPECT_FALSE(EnumPrintersW(PRINTER_ENUM_LOCAL, nullptr, 2, buffer.data(), cbNeeded, &cbNeeded, &cReturned));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(RPC_S_SERVER_UNAVAILABLE));
}

TEST_F(SpoolRemovalTest, NoPrinterAndNoFormAreEmptyLists) {
    machine->spooler.RemovePrinter(u"Receipt A");
    // The handle is opened before Other is removed, so EnumFormsW still has a handle to use.
    HANDLE h = Open(u"Other");
    machine->spooler.RemovePrinter(u"Other");
    machine->printSystem.forms.clear();
    // Both outputs start at 7, so the checks prove they are written to 0 and that an empty list
    // counts as success, not as a short buffer.
    DWORD cbNeeded = 7, cReturned = 7;
    EXPECT_TRUE(EnumPrintersW(PRINTER_ENUM_LOCAL, nullptr, 2, nullptr, 0, &cbNeeded, &cReturned));
    EXPECT_EQ(cbNeeded, 0u);
    EXPECT_EQ(cReturned, 0u);
    cbNeeded = cReturned = 7;
    EXPECT_TRUE(EnumFormsW(h, 1, nullptr, 0, &cbNeeded, &cReturned));
    EXPECT_EQ(cbNeeded, 0u);
    EXPECT_EQ(cReturned, 0u);
    ClosePrinter(h);
}

TEST_F(SpoolRemovalTest, JobsAreListedDeletedAndKeepTheirPrinterUntilGone) {
    HANDLE h = Open(u"Receipt A");
    DWORD cbNeeded = 0, cReturned = 0;
    // Room for ten JOB_INFO_3 records, more than the two expected; 0 and 1000 ask for up to 1000
    // jobs starting with the first.
    std::vector<BYTE> buffer(10 * sizeof(JOB_INFO_3));
    ASSERT_TRUE(EnumJobsW(h, 0, 1000, 3, buffer.data(), static_cast<DWORD>(buffer.size()), &cbNeeded, &cReturned));
    ASSERT_EQ(cReturned, 2u);
    auto* pJobs = reinterpret_cast<JOB_INFO_3*>(buffer.data());
    EXPECT_EQ(pJobs[0].JobId, 11u);
    // NextJobId links each job to the next one on the same printer, skipping Other's job 12; the
    // last job has 0.
    EXPECT_EQ(pJobs[0].NextJobId, 13u);
    EXPECT_EQ(pJobs[1].JobId, 13u);
    EXPECT_EQ(pJobs[1].NextJobId, 0u);

    // With queued jobs the printer is refused (see the header's deviation).
    SetLastError(kMarker);
    EXPECT_FALSE(DeletePrinter(h));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PRINTER_STATE));
    SetLastError(kMarker);
    // Job 12 is on Other, so through this handle it is refused as a parameter and stays queued, as
    // the final check shows.
    EXPECT_FALSE(SetJobW(h, 12, 0, nullptr, JOB_CONTROL_DELETE));  // another printer's job
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
    // Both delete and cancel remove the job here: the next listing is empty.
    EXPECT_TRUE(SetJobW(h, 11, 0, nullptr, JOB_CONTROL_DELETE));
    EXPECT_TRUE(SetJobW(h, 13, 0, nullptr, JOB_CONTROL_CANCEL));
    ASSERT_TRUE(EnumJobsW(h, 0, 1000, 3, buffer.data(), static_cast<DWORD>(buffer.size()), &cbNeeded, &cReturned));
    EXPECT_EQ(cReturned, 0u);

    // The subkey below the printer's key means the delete has to remove the whole printer key,
    // subkeys included.
    machine->registry.Create(kPrint + u"\\Printers\\Receipt A\\PrinterDriverData");
    EXPECT_TRUE(DeletePrinter(h));
    EXPECT_EQ(machine->spooler.FindPrinter(u"Receipt A"), nullptr);
    EXPECT_EQ(machine->registry.Find(kPrint + u"\\Printers\\Receipt A"), nullptr);
    // The handle still closes after its printer has been deleted.
    EXPECT_TRUE(ClosePrinter(h));
    ASSERT_EQ(machine->printSystem.jobs.size(), 1u);  // the other printer's job stays
}

TEST_F(SpoolRemovalTest, FormsOfTheServerHandle) {
    // Form sizes are in thousandths of a millimetre, so the width 80000 is 80 mm.
    machine->printSystem.forms.push_back({u"Receipt [K70]", FORM_USER, 80000, 297000});
    const size_t nForms = machine->printSystem.forms.size();
    HANDLE h = Open(u"Other");
    DWORD cbNeeded = 0, cReturned = 0;
    // The first call only sizes the buffer; nForms also counts the forms present before this test
    // added one.
    EXPECT_FALSE(EnumFormsW(h, 1, nullptr, 0, &cbNeeded, &cReturned));
    std::vector<BYTE> buffer(cbNeeded);
    ASSERT_TRUE(EnumFormsW(h, 1, buffer.data(), cbNeeded, &cbNeeded, &cReturned));
    ASSERT_EQ(cReturned, nForms);
    auto* pForms = reinterpret_cast<FORM_INFO_1W*>(buffer.data());
    EXPECT_EQ(std::u16string(pForms[nForms - 1].pName), u"Receipt [K70]");
    EXPECT_EQ(pForms[nForms - 1].Size.cx, 80000);

    // The lower-case name matches, so form names are compared without regard to case.
    std::u16string name = u"receipt [k70]";
    EXPECT_TRUE(DeleteFormW(h, name.data()));
    EXPECT_EQ(machine->printSystem.forms.size(), nForms - 1);
    SetLastError(kMarker);
    // The form is already gone, so a second delete answers ERROR_INVALID_FORM_NAME.
    EXPECT_FALSE(DeleteFormW(h, name.data()));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_FORM_NAME));
    ClosePrinter(h);
}

TEST_F(SpoolRemovalTest, DriverInUseThenDeletedWithItsUnsharedFiles) {
    // The files go in the driver folder's version-3 subfolder, which matches version 3 in the
    // delete calls.
    const std::u16string dir = machine->DriverDir() + u"\\3\\";
    for (const char16_t* f : {u"UNIDRV.DLL", u"NRPK70.GPD", u"NKUNI70.dll"}) Touch(dir + f);
    const std::u16string key = kPrint + u"\\Environments\\Windows x64\\Drivers\\Version-3\\VORTELA NRP-K70";
    machine->registry.Create(key);
    std::u16string name = u"VORTELA NRP-K70";
    SetLastError(kMarker);
    // Receipt A still uses the driver, so the delete fails with ERROR_PRINTER_DRIVER_IN_USE.
    EXPECT_FALSE(DeletePrinterDriverExW(nullptr, nullptr, name.data(), DPD_DELETE_UNUSED_FILES, 3));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_PRINTER_DRIVER_IN_USE));

    // Once the jobs are cleared and the only printer using this driver is removed, the delete
    // succeeds.
    machine->printSystem.jobs.clear();
    machine->spooler.RemovePrinter(u"Receipt A");
    EXPECT_TRUE(DeletePrinterDriverExW(nullptr, nullptr, name.data(), DPD_DELETE_UNUSED_FILES, 3));
    EXPECT_EQ(machine->printSystem.FindDriver(u"VORTELA NRP-K70"), nullptr);
    // The driver's key under Environments is removed with it.
    EXPECT_EQ(machine->registry.Find(key), nullptr);
    EXPECT_FALSE(Exists(dir + u"NRPK70.GPD"));
    EXPECT_FALSE(Exists(dir + u"NKUNI70.dll"));
    EXPECT_TRUE(Exists(dir + u"UNIDRV.DLL"));  // still listed by the other driver

    SetLastError(kMarker);
    // A second delete finds no such driver.
    EXPECT_FALSE(DeletePrinterDriverExW(nullptr, nullptr, name.data(), DPD_DELETE_UNUSED_FILES, 3));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_UNKNOWN_PRINTER_DRIVER));
}

TEST_F(SpoolRemovalTest, MonitorAndProcessorRemovalAndTheirFailures) {
    // Monitor and processor records: a name and a DLL each.
    machine->printSystem.monitors.push_back({u"VTX Language Monitor NRP-K70", u"NKMON70.dll"});
    machine->printSystem.processors.push_back({u"VTX PRINT PROCESSOR NRP-K70", u"NKPRO70.dll"});
    const std::u16string monitorKey = kPrint + u"\\Monitors\\VTX Language Monitor NRP-K70";
    const std::u16string processorKey =
        kPrint + u"\\Environments\\Windows x64\\Print Processors\\VTX PRINT PROCESSOR NRP-K70";
    machine->registry.Create(monitorKey);
    machine->registry.Create(processorKey);
    std::u16string monitor = u"VTX Language Monitor NRP-K70";
    std::u16string processor = u"VTX PRINT PROCESSOR NRP-K70";

    // Arms one RPC failure: the first DeleteMonitorW gets it, and the retry right after succeeds.
    machine->failures.FailCall("DeleteMonitorW", RPC_S_CALL_FAILED);
    SetLastError(kMarker);
    EXPECT_FALSE(DeleteMonitorW(nullptr, nullptr, monitor.data()));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(RPC_S_CALL_FAILED));
    EXPECT_TRUE(DeleteMonitorW(nullptr, nullptr, monitor.data()));
    EXPECT_EQ(machine->registry.Find(monitorKey), nullptr);
    SetLastError(kMarker);
    // Once removed, the monitor is unknown.
    EXPECT_FALSE(DeleteMonitorW(nullptr, nullptr, monitor.data()));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_UNKNOWN_PRINT_MONITOR));

    machine->SetSpoolerService(false);
    SetLastError(kMarker);
    EXPECT_FALSE(DeletePrintProcessorW(nullptr, nullptr, processor.data()));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(RPC_S_SERVER_UNAVAILABLE));
    machine->SetSpoolerService(true);
    // With the spooler back, the processor and its key are removed.
    EXPECT_TRUE(DeletePrintProcessorW(nullptr, nullptr, processor.data()));
    EXPECT_EQ(machine->registry.Find(processorKey), nullptr);
    SetLastError(kMarker);
    EXPECT_FALSE(DeletePrintProcessorW(nullptr, nullptr, processor.data()));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_UNKNOWN_PRINTPROCESSOR));
}

}  // namespace
