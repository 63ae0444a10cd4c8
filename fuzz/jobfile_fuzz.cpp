// Fuzz target: the job file reader of the print command (nk::host::ParseJob) on any bytes.
// Picture paths are taken relative to the examples folder, so the seeds' pictures are found.
#include <cstddef>
#include <cstdint>
#include <string>

#include "host/jobfile.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    nk::host::JobSpec job;
    std::string error;
    nk::host::ParseJob(std::string(reinterpret_cast<const char*>(data), size), NK_EXAMPLES_DIR, &job, &error);
    return 0;
}
