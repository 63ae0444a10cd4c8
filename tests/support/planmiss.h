// planmiss.h - what the test programs do with a failure plan's misses (planmiss.cpp, linked into
// every test program): a miss fails the running test when the plan's entry ends. Tests that
// expect one take it (FailurePlan::TakeMisses) and compare it with these lines.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace plantest {

// The miss a plan reports for FailCall(call, error, nTimes) (1 or 0xFFFFFFFF, from now on) when
// the call was never made.
std::string NeverMadeMiss(const std::string& call, uint32_t nTimes);

// The names of a reviewed list of calls (call -> why) that are no failable call: a mistyped
// name in the list would never be swept.
std::vector<std::string> NotFailable(const std::map<std::string, std::string>& calls);

}  // namespace plantest
