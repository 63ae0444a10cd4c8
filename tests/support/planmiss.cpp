// Linked into every test program: a failure plan entry that never came about (an allocation
// number never reached, a call never made or a name no call carries) fails the running test.
#include <gtest/gtest.h>

#include <string>

#include "nk/sim.h"

namespace {

const bool kPlanMissesFailTests = [] {
    nk::sim::SetPlanMissHandler([](const std::string& miss) { ADD_FAILURE() << "failure plan: " << miss; });
    return true;
}();

}  // namespace
