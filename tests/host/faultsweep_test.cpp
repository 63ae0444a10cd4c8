// Whole-job fault sweeps: each example job printed with every allocation of the job failing in
// turn (that one only, and that one and every one after it) and with each spooler write failing,
// short by a byte, or writing nothing. Every run comes to its end (no crash; leaks are the
// AddressSanitizer run's to find), and every failure leaves a failure line in the plug-in's log
// that names its cause: memory for an allocation, the spooler's write for a write.
//
// The plug-in is linked in, so each run can switch the module-wide log on; the jobs keep it on.
// Allocations are counted over the whole run, the host's own included (its page surface and
// bands): a run whose failing allocation was the host's ends with the host's error instead.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "debuglog.h"
#include "host/joblog.h"
#include "host/unidrv.h"
#include "module.h"

namespace {

struct SweepRun {
    bool bRan = false;
    std::string error;
    nk::host::JobOutcome outcome;
    std::vector<std::string> failureLines;  // the plug-in's failure lines, in file order
    uint64_t ullAllocations = 0;            // allocations the run asked for
};

using Plan = std::function<void(nk::sim::Machine&, CDriverServices&)>;

nk::host::JobSpec LoadExample(const std::string& name) {
    nk::host::JobSpec job;
    std::string error;
    const std::filesystem::path path = std::filesystem::path(NK_EXAMPLES_DIR) / (name + ".json");
    std::ifstream in(path, std::ios::binary);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_TRUE(nk::host::ParseJob(text, path.parent_path(), &job, &error)) << error;
    nk::host::SwitchDiagnosticLogOn(&job);
    return job;
}

// Prints the job on a fresh machine with a new plug-in object from the class factory (as Unidrv
// makes it), the plan set just before.
SweepRun PrintWithPlan(const nk::host::JobSpec& job, const Plan& plan) {
    SweepRun run;
    nk::sim::ScopedMachine machine;
    nk::host::PrepareMachine(*machine, job);
    SetLogEnabled(true);
    nk::host::CLogWatch watch(nk::host::LogFolderOf(*machine));
    auto* pServices = new CDriverServices();
    plan(*machine, *pServices);
    const uint64_t ullBefore = machine->failures.AllocationCount();
    nk::host::PluginModule module;
    module.UseLinked(DllGetClassObject, DllCanUnloadNow);
    if (IPrintOemUni* pPlugin = module.CreatePlugin()) {
        run.bRan = nk::host::RunJob(pPlugin, pServices, job, &run.outcome, &run.error);
    } else {
        pServices->Release();
        run.error = "the plug-in object cannot be created";
    }
    run.ullAllocations = machine->failures.AllocationCount() - ullBefore;
    CloseLogFiles();
    for (const auto& file : watch.Written())
        for (const auto& message : file.messages)
            if (nk::host::IsFailureLine(message)) run.failureLines.push_back(message);
    return run;
}

std::string Lower(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
    return text;
}

// Says the memory ran out: in words, or as the system's error code 8 (ERROR_NOT_ENOUGH_MEMORY).
bool NamesMemory(const std::string& line) {
    const std::string lower = Lower(line);
    return lower.find("alloc") != std::string::npos || lower.find("memory") != std::string::npos ||
           line.find("(8)") != std::string::npos;
}

bool NamesSpoolWrite(const std::string& line) { return line.find("DrvWriteSpoolBuf failed") != std::string::npos; }

std::string Joined(const std::vector<std::string>& lines) {
    std::string text;
    for (const auto& line : lines) text += "  " + line + "\n";
    return text;
}

class FaultSweepTest : public ::testing::TestWithParam<const char*> {
protected:
    void SetUp() override {
        m_job = LoadExample(GetParam());
        m_clean = PrintWithPlan(m_job, [](nk::sim::Machine&, CDriverServices&) {});
        ASSERT_TRUE(m_clean.bRan) << m_clean.error;
        ASSERT_TRUE(m_clean.failureLines.empty()) << Joined(m_clean.failureLines);
        ASSERT_GT(m_clean.ullAllocations, 0u);
    }

    // Each allocation of the clean run failing, as planned by fail(n): the run ends, and either
    // the plug-in logged why (a failure line naming memory) or the allocation was the host's and
    // the host said so.
    void SweepAllocations(const std::function<void(nk::sim::FailurePlan&, uint64_t)>& fail) {
        for (uint64_t n = 1; n <= m_clean.ullAllocations; ++n) {
            SCOPED_TRACE("allocation " + std::to_string(n) + " of " + std::to_string(m_clean.ullAllocations));
            SweepRun run = PrintWithPlan(m_job, [&](nk::sim::Machine& machine, CDriverServices&) { fail(machine.failures, n); });
            const bool bLogged = std::any_of(run.failureLines.begin(), run.failureLines.end(), NamesMemory);
            EXPECT_TRUE(bLogged || (!run.bRan && !run.error.empty()))
                << "no failure line names the cause; failure lines:\n" << Joined(run.failureLines);
        }
    }

    nk::host::JobSpec m_job;
    SweepRun m_clean;
};

TEST_P(FaultSweepTest, EachAllocationFailingAloneIsLoggedWithItsCause) {
    SweepAllocations([](nk::sim::FailurePlan& plan, uint64_t n) { plan.FailAllocation(n); });
}

TEST_P(FaultSweepTest, AllocationsFailingFromEachOnAreLoggedWithTheirCause) {
    SweepAllocations([](nk::sim::FailurePlan& plan, uint64_t n) { plan.FailAllocationsFrom(n); });
}

TEST_P(FaultSweepTest, EachSpoolerWriteFailingShortOrEmptyIsLogged) {
    const struct {
        const char* name;
        CDriverServices::WriteFault fault;
    } faults[] = {{"failed", CDriverServices::WriteFault::Fail},
                  {"short by a byte", CDriverServices::WriteFault::Short},
                  {"nothing written", CDriverServices::WriteFault::NothingWritten}};
    const size_t nWrites = m_clean.outcome.writes.size();
    ASSERT_GT(nWrites, 0u);
    for (size_t w = 1; w <= nWrites; ++w) {
        for (const auto& f : faults) {
            SCOPED_TRACE("write " + std::to_string(w) + " of " + std::to_string(nWrites) + ", " + f.name);
            SweepRun run = PrintWithPlan(m_job, [&](nk::sim::Machine&, CDriverServices& services) {
                services.PlanWriteFault(w, f.fault, 1);
            });
            EXPECT_TRUE(run.bRan) << run.error;
            // A page's data goes out in a loop that sends the rest after a short write: then the
            // spooler has every byte, as in the clean run, and there is nothing to report.
            const bool bMadeGood = run.outcome.bytes == m_clean.outcome.bytes;
            EXPECT_TRUE(bMadeGood || std::any_of(run.failureLines.begin(), run.failureLines.end(), NamesSpoolWrite))
                << "failure lines:\n" << Joined(run.failureLines);
        }
    }
}

// The journal's disk is full: the printer gets the job as in the clean run, and every journal
// write that lost its bytes is a failure line, the plug-in's count line ("WritePrintDataToFile :
// dwCount = n, dwWritten = 0"), which --log repeats and --strict counts.
TEST_P(FaultSweepTest, AJournalOnAFullDiskLeavesFailureLines) {
    SweepRun run = PrintWithPlan(m_job, [](nk::sim::Machine& machine, CDriverServices&) {
        machine.failures.FillDiskOf(machine.WindowsDir() + u"\\NRP-K70");
    });
    EXPECT_TRUE(run.bRan) << run.error;
    EXPECT_EQ(run.outcome.bytes, m_clean.outcome.bytes);
    ASSERT_FALSE(run.failureLines.empty());
    for (const std::string& line : run.failureLines) {
        EXPECT_EQ(line.rfind("WritePrintDataToFile : dwCount = ", 0), 0u) << line;
        EXPECT_NE(line.find(", dwWritten = 0"), std::string::npos) << line;
    }
}

INSTANTIATE_TEST_SUITE_P(Examples, FaultSweepTest,
                         ::testing::Values("receipt", "ticket", "landscape", "receipt-reduced", "photo"),
                         [](const ::testing::TestParamInfo<const char*>& param) {
                             std::string name = param.param;
                             std::replace(name.begin(), name.end(), '-', '_');
                             return name;
                         });

}  // namespace
