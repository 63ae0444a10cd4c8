// Allocation plans cannot miss: an allocation planned to fail whose number is never reached goes
// to the miss handler when the entry is replaced, cancelled, reset or the machine ends; entries
// that came about never do. (Call plans answer FailurePlan::Misses.)
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "nk/sim.h"
#include "nkplatform.h"

namespace {

std::vector<std::string>* g_pMisses = nullptr;

// Collects the misses of one case instead of failing the test.
class MissCollector {
public:
    MissCollector() : m_pfnBefore(nk::sim::SetPlanMissHandler([](const std::string& miss) { g_pMisses->push_back(miss); })) {
        g_pMisses = &misses;
    }
    ~MissCollector() {
        nk::sim::SetPlanMissHandler(m_pfnBefore);
        g_pMisses = nullptr;
    }
    std::vector<std::string> misses;

private:
    nk::sim::PlanMissHandler m_pfnBefore;
};

void Allocate(int nCount) {
    for (int i = 0; i < nCount; ++i) {
        HLOCAL h = LocalAlloc(LPTR, 8);
        if (h) LocalFree(h);
    }
}

TEST(FailurePlanTest, AllocationEntriesThatNeverComeAboutAreMisses) {
    struct Case {
        const char* name;
        std::function<void(nk::sim::FailurePlan&)> run;  // plan, calls, and how the entry ends
        std::vector<std::string> expectedMisses;
    };
    const Case cases[] = {
        {"allocation reached", [](auto& plan) { plan.FailAllocation(2); Allocate(2); }, {}},
        {"allocation beyond the last one, machine ends",
         [](auto& plan) { plan.FailAllocation(5); Allocate(2); },
         {"allocation 5 was planned to fail and never reached (2 allocations made after the plan)"}},
        {"allocation cancelled before it came",
         [](auto& plan) { plan.FailAllocation(3); Allocate(1); plan.FailAllocation(0); },
         {"allocation 3 was planned to fail and never reached (1 allocations made after the plan)"}},
        {"allocation replaced before it came",
         [](auto& plan) { plan.FailAllocation(4); plan.FailAllocationsFrom(1); Allocate(1); },
         {"allocation 4 was planned to fail and never reached (0 allocations made after the plan)"}},
        {"allocations from one on, reached", [](auto& plan) { plan.FailAllocationsFrom(2); Allocate(3); }, {}},
        {"allocations from one on, reset before",
         [](auto& plan) { plan.FailAllocationsFrom(9); Allocate(3); plan.Reset(); },
         {"allocation 9 was planned to fail and never reached (3 allocations made after the plan)"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MissCollector collector;
        {
            nk::sim::ScopedMachine machine;
            c.run(machine->failures);
        }
        EXPECT_EQ(collector.misses, c.expectedMisses);
    }
}

TEST(FailurePlanTest, CountsEveryAllocation) {
    nk::sim::ScopedMachine machine;
    const uint64_t ullBefore = machine->failures.AllocationCount();
    machine->failures.FailAllocation(2);
    Allocate(3);  // the second fails and still counts
    EXPECT_EQ(machine->failures.AllocationCount() - ullBefore, 3u);
}

}  // namespace
