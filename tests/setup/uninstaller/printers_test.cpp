// The printer steps: listing the printers of the driver, removing them with their jobs, and
// the package's forms.
#include "package_fixture.h"
#include "removalsteps.h"

namespace {

using namespace uninstalltest;

class PrintersTest : public PackageTest {
protected:
    // Copies the context's printer list in its order, whatever its container.
    std::vector<std::u16string> Names() {
        return {Context().m_printerNames.begin(), Context().m_printerNames.end()};
    }
};

TEST_F(PrintersTest, ListHoldsOnlyPrintersOfTheDriverHeadFirst) {
    InstallPackage();
    AddPrinterOnDriver(u"Kitchen");
    machine->spooler.AddPrinter(u"Office").driverName = u"Generic / Text Only";
    // The driver name differs only by case, and this printer is expected to be left out.
    machine->spooler.AddPrinter(u"Lower case").driverName = u"vortela nrp-k70";  // the name is compared exactly
    // An entry already in the list stays at its tail: the step puts names at the head and does not
    // clear the list.
    Context().m_printerNames.push_back(u"Removed earlier");

    // The return counts the whole list: Kitchen, the package printer and the earlier entry make 3.
    EXPECT_EQ(AddPrinterObjectsToList(Context()), 3);
    // The spooler lists "VORTELA NRP-K70" then "Kitchen"; each goes to the head of the list.
    EXPECT_EQ(Names(), (std::vector<std::u16string>{u"Kitchen", u"VORTELA NRP-K70", u"Removed earlier"}));
    EXPECT_TRUE(LogHas("AddPrinterObjectsToList : BEGIN"));
    EXPECT_TRUE(LogHas("AddPrinterObjectsToList : Kitchen"));
    EXPECT_FALSE(LogHas("AddPrinterObjectsToList : Lower case"));
    EXPECT_TRUE(LogHas("AddPrinterObjectsToList : The number of printer-objects = 3"));
}

TEST_F(PrintersTest, StoppedSpoolerIsStartedAndAskedAgain) {
    InstallPackage();
    // With the service stopped the first listing fails; the step starts the spooler once, asks
    // again and finds the one printer.
    machine->SetSpoolerService(false);
    EXPECT_EQ(AddPrinterObjectsToList(Context()), 1);
    EXPECT_TRUE(machine->spooler.IsRunning());
    EXPECT_EQ(Spooler().nStarts, 1u);
}

TEST_F(PrintersTest, PrintersThatCannotBeListedGiveMinusOne) {
    struct Case {
        const char* pszName;
        DWORD dwError;
        uint32_t nFailures;
        uint32_t nExpectedStarts;  // spooler start requests: only the RPC errors are retried
    };
    const Case cases[] = {
        {"call failed twice", RPC_S_CALL_FAILED, 2, 0},  // the spooler runs: starting it asks nothing
        {"server unavailable twice", RPC_S_SERVER_UNAVAILABLE, 2, 0},
        {"access denied", ERROR_ACCESS_DENIED, 1, 0},
    };
    InstallPackage();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pszName);
        // Starts are taken as a difference because the counter accumulates across the cases on one
        // fixture.
        const uint32_t nStartsBefore = Spooler().nStarts;
        machine->failures.FailCall("EnumPrintersW", c.dwError, c.nFailures);
        EXPECT_EQ(AddPrinterObjectsToList(Context()), -1);
        // A failed listing leaves the list empty.
        EXPECT_TRUE(Context().m_printerNames.empty());
        EXPECT_EQ(Spooler().nStarts - nStartsBefore, c.nExpectedStarts);
        EXPECT_EQ(LogMessages().back(), "AddPrinterObjectsToList : END");
        machine->failures.FailCall("EnumPrintersW", 0, 0);  // clears what is left
    }
    // One RPC failure is cured by the retry.
    machine->failures.FailCall("EnumPrintersW", RPC_S_CALL_FAILED, 1);
    EXPECT_EQ(AddPrinterObjectsToList(Context()), 1);
}

TEST_F(PrintersTest, QueuedJobsGoFirstThenThePrinterThenOneSpoolerRestart) {
    InstallPackage();
    AddPrinterOnDriver(u"Kitchen");
    AddJob(kDriverName, 7);
    AddJob(kDriverName, 8);
    AddJob(u"Kitchen", 9);
    machine->spooler.AddPrinter(u"Office").driverName = u"Generic / Text Only";
    // Office is on another driver, so its job 10 must survive.
    AddJob(u"Office", 10);
    ASSERT_EQ(AddPrinterObjectsToList(Context()), 2);
    // The start time lets the test check the 1000 ms pauses after job deletion.
    const int64_t llStart = NowMs();

    RemovePrinterObjects(Context());

    EXPECT_EQ(machine->spooler.FindPrinter(kDriverName), nullptr);
    EXPECT_EQ(machine->spooler.FindPrinter(u"Kitchen"), nullptr);
    EXPECT_FALSE(KeyExists(std::u16string(kPrintKey) + u"\\Printers\\Kitchen"));
    ASSERT_EQ(machine->printSystem.jobs.size(), 1u);  // the other printer's job stays
    EXPECT_EQ(machine->printSystem.jobs[0].dwJobId, 10u);
    // One restart for both printers: one stop and one start request.
    EXPECT_EQ(Spooler().nStops, 1u);
    EXPECT_EQ(Spooler().nStarts, 1u);
    EXPECT_TRUE(machine->spooler.IsRunning());
    // Each printer with jobs pauses 1000 ms after deleting them.
    EXPECT_GE(NowMs() - llStart, 2000);
    // The jobs' log comes before the printer's removal message, so jobs go first.
    const int nJobs = LogIndex("DeletePrinterJobs : JOB ID = 7");
    EXPECT_GE(nJobs, 0);
    EXPECT_GT(LogIndex("RemovePrinterObjects : VORTELA NRP-K70 has been removed."), nJobs);
    EXPECT_TRUE(LogHas("RemovePrinterObjects : Kitchen has been removed."));
    EXPECT_EQ(LogMessages().back(), "RemovePrinterObjects : END");
}

TEST_F(PrintersTest, NamesRemovedEarlierOnlyLogAndNothingRestarts) {
    InstallPackage();
    // The 300-character name shows a name is cut to 255 characters plus the terminator.
    Context().m_printerNames = {u"Gone", std::u16string(300, u'A')};
    RemovePrinterObjects(Context());
    EXPECT_TRUE(LogHas("RemovePrinterObjects : OBJECT NAME = Gone"));
    // A name is copied into 256 characters.
    EXPECT_TRUE(LogHas("RemovePrinterObjects : OBJECT NAME = " + std::string(255, 'A')));
    // Neither name opens and nothing is removed, so the spooler is not stopped.
    EXPECT_TRUE(LogHas("RemovePrinterObjects : OpenPrinter failed with 1801"));
    EXPECT_EQ(Spooler().nStops, 0u);
    EXPECT_NE(machine->spooler.FindPrinter(kDriverName), nullptr);
}

TEST_F(PrintersTest, JobsOfAnUnreachableSpoolerAreListedAgain) {
    InstallPackage();
    AddJob(kDriverName, 3);
    ASSERT_EQ(AddPrinterObjectsToList(Context()), 1);
    // One EnumJobsW failure with an RPC error is retried, and then the job and the printer both
    // go.
    machine->failures.FailCall("EnumJobsW", RPC_S_SERVER_UNAVAILABLE, 1);
    RemovePrinterObjects(Context());
    EXPECT_TRUE(machine->printSystem.jobs.empty());
    EXPECT_EQ(machine->spooler.FindPrinter(kDriverName), nullptr);
}

TEST_F(PrintersTest, JobsThatStayKeepThePrinter) {
    InstallPackage();
    AddJob(kDriverName, 3);
    ASSERT_EQ(AddPrinterObjectsToList(Context()), 1);
    // SetJob fails once, so the job stays and DeletePrinter is refused with 1906.
    machine->failures.FailCall("SetJobW", ERROR_ACCESS_DENIED, 1);
    RemovePrinterObjects(Context());
    EXPECT_TRUE(LogHas("DeletePrinterJobs : SetJob (3) failed with 5"));
    EXPECT_TRUE(LogHas("RemovePrinterObjects : DeletePrinter failed with 1906"));
    EXPECT_NE(machine->spooler.FindPrinter(kDriverName), nullptr);
    EXPECT_EQ(Spooler().nStops, 0u);  // nothing removed, no restart
}

// ---- forms ---------------------------------------------------------------------------------
class FormsTest : public PackageTest {
protected:
    // The forms step opens the local print server (OpenPrinter without a name).
    bool PlatformOpensPrintServer() {
        HANDLE h = nullptr;
        // If the print server cannot be opened here, the test skips.
        if (!OpenPrinterW(nullptr, &h, nullptr)) return false;
        ClosePrinter(h);
        return true;
    }
    std::vector<std::u16string> FormNames() {
        std::vector<std::u16string> names;
        for (const auto& form : machine->printSystem.forms) names.push_back(form.name);
        return names;
    }
};

TEST_F(FormsTest, FormsWithTheTagGoOthersStay) {
    InstallPackage();
    if (!PlatformOpensPrintServer()) GTEST_SKIP() << "the platform's OpenPrinterW does not open the print server yet";
    std::vector<std::u16string> expected;
    // The expected list is the forms without the tag, in the machine's order.
    for (const auto& name : FormNames())
        if (name.find(u"[K70]") == std::u16string::npos) expected.push_back(name);
    ASSERT_EQ(expected.size() + 2, FormNames().size());
    DeleteForms();
    EXPECT_EQ(FormNames(), expected);
    // Each deleted form's name is logged with a trailing space.
    EXPECT_TRUE(LogHas("FORM NAMES : Receipt [K70] "));
    EXPECT_TRUE(LogHas("FORM NAMES : Ticket 80mm [K70] "));
    EXPECT_EQ(LogMessages().back(), "DeleteForms END");
}

TEST_F(FormsTest, UnreachableSpoolerEndsTheStep) {
    InstallPackage();
    const size_t nForms = FormNames().size();
    // With the service stopped the print server does not open; the step logs the code, ends, and
    // leaves every form.
    machine->SetSpoolerService(false);
    DeleteForms();
    EXPECT_TRUE(LogHas("OpenPrinter failed. (1722)"));
    EXPECT_EQ(LogMessages().back(), "DeleteForms END");
    EXPECT_EQ(FormNames().size(), nForms);
}

}  // namespace
