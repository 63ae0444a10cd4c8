// loaded_module.h - one NKUNI70 module loaded for a whole test suite, and jobs printed through
// it on a fresh simulated machine each.
//
//   class MyTest : public nktest::LoadedModuleTest {};
//   TEST_F(MyTest, Something) { auto outcome = PrintJob(R"({"pages": [...]})"); ... }
//
// The test program needs NK_PLUGIN_PATH (the module file) defined and links nkhost.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "host/unidrv.h"

namespace nktest {

class LoadedModuleTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        s_pModule = new nk::host::PluginModule();
        std::string error;
        ASSERT_TRUE(s_pModule->Load(NK_PLUGIN_PATH, &error)) << error;
    }
    static void TearDownTestSuite() {
        delete s_pModule;
        s_pModule = nullptr;
    }
    // Prints a job file's text on a fresh machine; the job must be valid and run.
    static nk::host::JobOutcome PrintJob(const std::string& json) {
        nk::host::JobSpec job;
        std::string error;
        EXPECT_TRUE(nk::host::ParseJob(json, ".", &job, &error)) << error;
        nk::sim::ScopedMachine machine;
        nk::host::PrepareMachine(*machine, job);
        nk::host::JobOutcome outcome;
        EXPECT_TRUE(nk::host::RunJob(*s_pModule, job, &outcome, &error)) << error;
        return outcome;
    }
    static const nk::host::PluginModule& Module() { return *s_pModule; }

private:
    static inline nk::host::PluginModule* s_pModule = nullptr;
};

}  // namespace nktest
