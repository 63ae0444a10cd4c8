// Linked into every test program: a failure plan's miss (a planned call or allocation failure
// that did not happen, a name that is no failable call) fails the running test when the plan's
// entry ends.
#include "planmiss.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "nk/sim.h"

namespace {

const bool kPlanMissesFailTests = [] {
    nk::sim::SetPlanMissHandler([](const std::string& miss) { ADD_FAILURE() << "failure plan: " << miss; });
    return true;
}();

}  // namespace

namespace plantest {

std::string NeverMadeMiss(const std::string& call, uint32_t nTimes) {
    return call + ": planned to fail " +
           (nTimes == 0xFFFFFFFF ? std::string("from now on") : std::to_string(nTimes) + " time(s)") +
           ", failed 0 time(s)";
}

std::vector<std::string> NotFailable(const std::map<std::string, std::string>& calls) {
    const auto& failable = nk::sim::FailurePlan::FailableCalls();
    std::vector<std::string> names;
    for (const auto& [call, reason] : calls)
        if (std::find(failable.begin(), failable.end(), call) == failable.end()) names.push_back(call);
    return names;
}

}  // namespace plantest
