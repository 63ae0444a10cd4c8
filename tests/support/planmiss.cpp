// Linked into every test program: a failure plan's miss (a planned call or allocation failure
// that did not happen, a name that is no failable call) fails the running test when the plan's
// entry ends.
#include <gtest/gtest.h>

#include <string>

#include "nk/sim.h"

namespace {

const bool kPlanMissesFailTests = [] {
    nk::sim::SetPlanMissHandler([](const std::string& miss) { ADD_FAILURE() << "failure plan: " << miss; });
    return true;
}();

}  // namespace
