// The exit code of a flow that ran to its end (see exitcode.h).
#include "common/exitcode.h"

#include "common/setuplog.h"

SetupExitCode CompletedExitCode() { return SetupStepFailed() ? SETUP_EXIT_STEP_FAILED : SETUP_EXIT_DONE; }
