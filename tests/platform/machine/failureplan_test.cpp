// Failure plans cannot miss: an allocation or call planned to fail whose failure never came
// about, and a name that is no failable call, go to the miss handler when the entry is replaced,
// cancelled, reset or the plan ends; entries that came about never do. A test that expects a
// miss takes it (TakeMisses), and then it is not reported.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "nk/sim.h"
#include "nkplatform.h"

namespace {

// The miss handler is a lambda without captures, so it reaches the current collector's vector only
// through this pointer; it is null whenever no MissCollector is alive, and a second collector
// alive at once would take the pointer over.
std::vector<std::string>* g_pMisses = nullptr;

// Collects the misses of one case instead of failing the test.
class MissCollector {
public:
    // SetPlanMissHandler returns the handler that was in force, which is kept so the destructor
    // can put it back.
    MissCollector()
        : m_pfnBefore(nk::sim::SetPlanMissHandler([](const std::string& miss) { g_pMisses->push_back(miss); })) {
        g_pMisses = &misses;
    }
    // Restores the earlier handler and clears the pointer, so a miss reported after this collector
    // is gone never writes into its destroyed vector.
    ~MissCollector() {
        nk::sim::SetPlanMissHandler(m_pfnBefore);
        g_pMisses = nullptr;
    }
    std::vector<std::string> misses;

private:
    nk::sim::PlanMissHandler m_pfnBefore;
};

// A plan made on a fresh machine, and the misses reported when that machine ends.
struct PlanCase {
    const char* name;
    std::function<void(nk::sim::FailurePlan&)> run;  // plan, calls, and how the entry ends
    std::vector<std::string> expectedMisses;
};

// Each case gets its own collector and machine; the inner block makes the machine end, and so
// report every unmet entry, before the misses are compared. The comparison is of vectors, so both
// the order and the count of misses must match.
template <size_t N>
void ExpectMisses(const PlanCase (&cases)[N]) {
    for (const PlanCase& c : cases) {
        SCOPED_TRACE(c.name);
        MissCollector collector;
        {
            nk::sim::ScopedMachine machine;
            c.run(machine->failures);
        }
        EXPECT_EQ(collector.misses, c.expectedMisses);
    }
}

// Every LocalAlloc is counted by the plan, including one it makes fail; a failed call returns null
// and is not freed.
void Allocate(int nCount) {
    for (int i = 0; i < nCount; ++i) {
        HLOCAL h = LocalAlloc(LPTR, 8);
        if (h) LocalFree(h);
    }
}

TEST(FailurePlanTest, AllocationEntriesThatNeverComeAboutAreMisses) {
    const PlanCase cases[] = {
        {"allocation reached",
         [](auto& plan) {
             // Allocation numbers count from the plan: with FailAllocation(2), the second
             // allocation after it fails, and Allocate(2) reaches it, so nothing is reported.
             plan.FailAllocation(2);
             Allocate(2);
         },
         {}},
        {"allocation beyond the last one, machine ends",
         [](auto& plan) {
             plan.FailAllocation(5);
             Allocate(2);
         },
         {"allocation 5 was planned to fail and never reached (2 allocations made after the plan)"}},
        {"allocation cancelled before it came",
         [](auto& plan) {
             plan.FailAllocation(3);
             Allocate(1);
             // A count of 0 cancels the pending entry, and the miss carries the allocations made
             // up to that point: 1 here.
             plan.FailAllocation(0);
         },
         {"allocation 3 was planned to fail and never reached (1 allocations made after the plan)"}},
        {"allocation replaced before it came",
         [](auto& plan) {
             plan.FailAllocation(4);
             // The new entry replaces entry 4 before any allocation, so 4 is reported with 0 made;
             // the new entry is met by the first allocation and adds no miss.
             plan.FailAllocationsFrom(1);
             Allocate(1);
         },
         {"allocation 4 was planned to fail and never reached (0 allocations made after the plan)"}},
        {"allocations from one on, reached",
         [](auto& plan) {
             plan.FailAllocationsFrom(2);
             Allocate(3);
         },
         {}},
        {"allocations from one on, reset before",
         [](auto& plan) {
             plan.FailAllocationsFrom(9);
             Allocate(3);
             // Reset reports the unmet entry 9 with the 3 allocations made since it was planned.
             plan.Reset();
         },
         {"allocation 9 was planned to fail and never reached (3 allocations made after the plan)"}},
    };
    ExpectMisses(cases);
}

// A call made nCalls times through the plan; each one is to fail.
void MakeFailingCalls(nk::sim::FailurePlan& plan, const char* pszCall, int nCalls) {
    for (int i = 0; i < nCalls; ++i) {
        DWORD dwError = 0;
        EXPECT_TRUE(plan.NextCallFails(pszCall, &dwError));
        EXPECT_EQ(dwError, static_cast<DWORD>(ERROR_ACCESS_DENIED));
    }
}

TEST(FailurePlanTest, CallEntriesThatNeverComeAboutAreReportedWhereThePlanEnds) {
    // An all-ones count means every later call fails; its miss text says "from now on" in place of
    // a count.
    constexpr uint32_t kFromNowOn = 0xFFFFFFFF;
    const PlanCase cases[] = {
        {"met once",
         [](auto& plan) {
             plan.FailCall("CreateProcessW", ERROR_ACCESS_DENIED);
             MakeFailingCalls(plan, "CreateProcessW", 1);
         },
         {}},
        {"met from now on",
         [](auto& plan) {
             plan.FailCall("CreateProcessW", ERROR_ACCESS_DENIED, kFromNowOn);
             MakeFailingCalls(plan, "CreateProcessW", 3);
         },
         {}},
        {"met after a skipped call, later calls go through",
         [](auto& plan) {
             // With a count of 1 and the last argument 1, the first call goes through, the second
             // fails, and the third goes through again because the count is spent.
             plan.FailCall("OpenSCManagerW", ERROR_ACCESS_DENIED, 1, 1);
             EXPECT_FALSE(plan.NextCallFails("OpenSCManagerW", nullptr));
             MakeFailingCalls(plan, "OpenSCManagerW", 1);
             EXPECT_FALSE(plan.NextCallFails("OpenSCManagerW", nullptr));
         },
         {}},
        {"never called, the plan ends",
         [](auto& plan) { plan.FailCall("StartServiceW", ERROR_ACCESS_DENIED); },
         {"StartServiceW: planned to fail 1 time(s), failed 0 time(s)"}},
        {"from now on, never called",
         [](auto& plan) { plan.FailCall("WinExec", ERROR_ACCESS_DENIED, kFromNowOn); },
         {"WinExec: planned to fail from now on, failed 0 time(s)"}},
        {"called too rarely",
         [](auto& plan) {
             // A partly met entry still misses, and the message gives both the planned and the
             // actual count.
             plan.FailCall("CreateProcessW", ERROR_ACCESS_DENIED, 2);
             MakeFailingCalls(plan, "CreateProcessW", 1);
         },
         {"CreateProcessW: planned to fail 2 time(s), failed 1 time(s)"}},
        {"mistyped name",
         [](auto& plan) { plan.FailCall("CreateFileWW", ERROR_ACCESS_DENIED); },
         {"CreateFileWW: not a failable call", "CreateFileWW: planned to fail 1 time(s), failed 0 time(s)"}},
        {"never called, reset",
         [](auto& plan) {
             plan.FailCall("StartServiceW", ERROR_ACCESS_DENIED);
             // Reset reports only the StartServiceW entry; the WinExec entry planned after it is
             // met and adds nothing.
             plan.Reset();
             plan.FailCall("WinExec", ERROR_ACCESS_DENIED);
             MakeFailingCalls(plan, "WinExec", 1);
         },
         {"StartServiceW: planned to fail 1 time(s), failed 0 time(s)"}},
        {"never called, replaced",
         [](auto& plan) {
             plan.FailCall("StartServiceW", ERROR_ACCESS_DENIED, 2);
             // The replaced entry is reported with its own numbers (2 planned, 0 failed); the
             // entry replacing it is met.
             plan.FailCall("StartServiceW", ERROR_ACCESS_DENIED);
             MakeFailingCalls(plan, "StartServiceW", 1);
         },
         {"StartServiceW: planned to fail 2 time(s), failed 0 time(s)"}},
        {"never called, cancelled",
         [](auto& plan) {
             plan.FailCall("StartServiceW", ERROR_ACCESS_DENIED);
             plan.FailCall("StartServiceW", ERROR_ACCESS_DENIED, 0);
         },
         {"StartServiceW: planned to fail 1 time(s), failed 0 time(s)"}},
        {"met, then replaced and cancelled",
         [](auto& plan) {
             plan.FailCall("StartServiceW", ERROR_ACCESS_DENIED);
             MakeFailingCalls(plan, "StartServiceW", 1);
             // Once an entry has come about, replacing it or cancelling it with count 0 reports
             // nothing, even when the replacement fails from now on.
             plan.FailCall("StartServiceW", ERROR_ACCESS_DENIED, kFromNowOn);
             MakeFailingCalls(plan, "StartServiceW", 1);
             plan.FailCall("StartServiceW", ERROR_ACCESS_DENIED, 0);
         },
         {}},
        {"a failable call asked under a name that is not listed",
         [](auto& plan) {
             plan.FailCall("WinExec", ERROR_ACCESS_DENIED);
             // Asking about a name that is not listed returns false and is itself reported.
             EXPECT_FALSE(plan.NextCallFails("NotAListedCall", nullptr));
             MakeFailingCalls(plan, "WinExec", 1);
         },
         {"NotAListedCall: asked but not listed as failable"}},
    };
    ExpectMisses(cases);
}

TEST(FailurePlanTest, ACallPlannedThroughTheMachineMissesWhenTheFlowNeverMakesIt) {
    // The plan of a test that starts no service: the service call is never made.
    MissCollector collector;
    {
        nk::sim::ScopedMachine machine;
        // The plan belongs to the machine, so its unmet entry is reported when the machine ends,
        // whatever unrelated calls the flow made.
        machine->failures.FailCall("StartServiceW", ERROR_ACCESS_DENIED);
        ASSERT_TRUE(CreateDirectoryW(u"C:\\Package", nullptr));
    }
    EXPECT_EQ(collector.misses, std::vector<std::string>{"StartServiceW: planned to fail 1 time(s), failed 0 time(s)"});
}

TEST(FailurePlanTest, MissesTakenAreNotReportedAndEntriesThatCameAboutStayInForce) {
    MissCollector collector;
    {
        // A plan made outside a machine reports its own misses when it ends.
        nk::sim::FailurePlan plan;
        plan.FailCall("OpenSCManagerW", ERROR_ACCESS_DENIED, 0xFFFFFFFF, 1);
        plan.FailCall("StartServiceW", ERROR_ACCESS_DENIED);
        plan.FailCall("CreateFileWW", ERROR_ACCESS_DENIED);
        plan.FailAllocation(3);
        EXPECT_FALSE(plan.NextCallFails("OpenSCManagerW", nullptr));  // skipped
        EXPECT_TRUE(plan.NextCallFails("OpenSCManagerW", nullptr));
        // TakeMisses hands over the misses reported up to now and withdraws the unmet entries; the
        // order asserted here is not the order of planning, since StartServiceW was planned before
        // CreateFileWW.
        EXPECT_EQ(plan.TakeMisses(),
                  (std::vector<std::string>{
                      "allocation 3 was planned to fail and never reached (0 allocations made after the plan)",
                      "CreateFileWW: not a failable call", "CreateFileWW: planned to fail 1 time(s), failed 0 time(s)",
                      "StartServiceW: planned to fail 1 time(s), failed 0 time(s)"}));
        EXPECT_EQ(plan.TakeMisses(), std::vector<std::string>());
        // The OpenSCManagerW entry had come about before the take, so it stays and keeps failing.
        EXPECT_TRUE(plan.NextCallFails("OpenSCManagerW", nullptr));  // still failing from now on
        EXPECT_FALSE(plan.NextCallFails("StartServiceW", nullptr));  // its entry was taken
        // Allocation 3 was withdrawn by the take, so none of these three allocations fails.
        EXPECT_FALSE(plan.NextAllocationFails());
        EXPECT_FALSE(plan.NextAllocationFails());
        EXPECT_FALSE(plan.NextAllocationFails());
    }
    // Everything was taken, so the plan's end reports nothing.
    EXPECT_EQ(collector.misses, std::vector<std::string>());
}

TEST(FailurePlanTest, CountsEveryAllocation) {
    nk::sim::ScopedMachine machine;
    // The count is kept for the machine's whole life and need not start at 0, so only the
    // difference is checked.
    const uint64_t ullBefore = machine->failures.AllocationCount();
    machine->failures.FailAllocation(2);
    // The failed second allocation is still counted, making 3.
    Allocate(3);  // the second fails and still counts
    EXPECT_EQ(machine->failures.AllocationCount() - ullBefore, 3u);
}

}  // namespace
