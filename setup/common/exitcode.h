// exitcode.h - the process exit codes of both setup programs, for deployment tools that run
// them on many machines and read nothing else.
//
// The dialog records how its flow ended (SetupExit); the application object hands the code to
// the entry point through ExitInstance(), which returns it as the process's exit code. A flow
// that ran to its end answers SETUP_EXIT_STEP_FAILED instead of SETUP_EXIT_DONE when one of its
// steps logged a failure through WriteSetupFailure (setuplog.h). The flows themselves are the
// same whatever the code.
//
//   0  SETUP_EXIT_DONE              the work is done (or there was nothing to do)
//   1  SETUP_EXIT_STEP_FAILED       a step failed; the log names it
//   2  SETUP_EXIT_NO_MACHINE        on this computer: the simulated machine could not be loaded or
//                                   saved, or the package folder or the script could not be read
//   3  SETUP_EXIT_REFUSED_SYSTEM    the installer refused this Windows
//   4  SETUP_EXIT_CANCELLED         the user cancelled (port dialog, Cancel button)
//   5  SETUP_EXIT_VERSION_CONFLICT  another driver version is installed; the uninstaller was started
//   6  SETUP_EXIT_ALREADY_RUNNING   another copy runs; its window was brought forward
//   7  SETUP_EXIT_BAD_COMMAND_LINE  silent installation with a port the port dialog would refuse
#pragma once

enum SetupExitCode : int {
    SETUP_EXIT_DONE = 0,
    SETUP_EXIT_STEP_FAILED = 1,
    SETUP_EXIT_NO_MACHINE = 2,
    SETUP_EXIT_REFUSED_SYSTEM = 3,
    SETUP_EXIT_CANCELLED = 4,
    SETUP_EXIT_VERSION_CONFLICT = 5,
    SETUP_EXIT_ALREADY_RUNNING = 6,
    SETUP_EXIT_BAD_COMMAND_LINE = 7,
};

// The code of a flow that ran to its end: done, or a step failed when one logged a failure.
SetupExitCode CompletedExitCode();
