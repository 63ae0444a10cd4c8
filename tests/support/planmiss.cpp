// Linked into every test program: an allocation planned to fail whose number is never reached
// fails the running test.
#include <gtest/gtest.h>

#include <string>

#include "nk/sim.h"

namespace {

const bool kPlanMissesFailTests = [] {
    nk::sim::SetPlanMissHandler([](const std::string& miss) { ADD_FAILURE() << "failure plan: " << miss; });
    return true;
}();

}  // namespace
