// nrpk70-print: prints a job file through the plug-in and writes exactly the bytes the plug-in
// sent to the spooler.
//
//   nrpk70-print JOB.json -o OUT.prn [--root DIR] [--plugin NKUNI70.so] [--png PAPER.png]
//                [--trace JOB.trace]
//
// Exit codes: 0 printed (the plug-in's own failures inside the job are logged by it and do not
// fail the command), 1 the plug-in could not be loaded or enabled or OUT could not be written,
// 2 a bad command line or job file.
#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>

#include "host/trace.h"
#include "host/unidrv.h"
#include "nk/sim.h"
#include "render/job_files.h"

namespace {

void PrintUsage(FILE* out) {
    std::fputs(
        "usage: nrpk70-print JOB.json -o OUT.prn [--root DIR] [--plugin PATH] [--png PATH] [--trace FILE]\n"
        "  Prints the job file through the NKUNI70 plug-in and writes the bytes it sent to the\n"
        "  printer into OUT.prn.\n"
        "  --root DIR     keep the simulated machine in DIR (journal and preview files in\n"
        "                 DIR/c/Windows/NRP-K70, diagnostic logs in DIR/c/Windows/Temp/NRP-K70)\n"
        "  --plugin PATH  the plug-in module (default: the one built beside this program)\n"
        "  --png PATH     also write the picture of the paper the printer would print\n"
        "                 (the printer's side: see nrpk70-view)\n"
        "  --trace FILE   also write a trace of the job for nrpk70-replay (docs/trace-format.md)\n"
        "  The job file format is described in docs/job-file.md.\n",
        out);
}

}  // namespace

int main(int argc, char** argv) {
    std::string jobPath, outPath, rootDir, pluginPath, pngPath, tracePath;
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        auto value = [&](const char* name) -> std::string {
            if (i + 1 >= argc) {
                std::fprintf(stderr, "nrpk70-print: %s needs a value\n", name);
                std::exit(2);
            }
            return argv[++i];
        };
        if (arg == "--help" || arg == "-h") {
            PrintUsage(stdout);
            return 0;
        } else if (arg == "-o") {
            outPath = value("-o");
        } else if (arg == "--root") {
            rootDir = value("--root");
        } else if (arg == "--plugin") {
            pluginPath = value("--plugin");
        } else if (arg == "--png") {
            pngPath = value("--png");
        } else if (arg == "--trace") {
            tracePath = value("--trace");
        } else if (!arg.empty() && arg[0] == '-') {
            std::fprintf(stderr, "nrpk70-print: unknown option %s\n", arg.c_str());
            PrintUsage(stderr);
            return 2;
        } else if (jobPath.empty()) {
            jobPath = arg;
        } else {
            std::fprintf(stderr, "nrpk70-print: only one job file can be printed at a time\n");
            return 2;
        }
    }
    if (jobPath.empty() || outPath.empty()) {
        PrintUsage(stderr);
        return 2;
    }

    nk::host::JobSpec job;
    std::string error;
    if (!nk::host::LoadJobFile(jobPath, &job, &error)) {
        std::fprintf(stderr, "nrpk70-print: %s: %s\n", jobPath.c_str(), error.c_str());
        return 2;
    }
    nk::host::PluginModule module;
    if (pluginPath.empty()) pluginPath = nk::host::DefaultPluginPath(argv[0]);
    if (!module.Load(pluginPath, &error)) {
        std::fprintf(stderr, "nrpk70-print: cannot load the plug-in: %s\n", error.c_str());
        return 1;
    }

    std::unique_ptr<nk::sim::ScopedMachine> pMachine =
        rootDir.empty() ? std::make_unique<nk::sim::ScopedMachine>() : std::make_unique<nk::sim::ScopedMachine>(rootDir);
    nk::host::PrepareMachine(**pMachine, job);
    nk::host::JobOutcome outcome;
    bool bOk = tracePath.empty()
                   ? nk::host::RunJob(module, job, &outcome, &error)
                   : nk::host::RunTracedJob(module, **pMachine, job, tracePath, &outcome, &error);
    if (!bOk) std::fprintf(stderr, "nrpk70-print: %s\n", error.c_str());

    std::ofstream out(outPath, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(outcome.bytes.data()), static_cast<std::streamsize>(outcome.bytes.size()));
    if (!out) {
        std::fprintf(stderr, "nrpk70-print: cannot write %s\n", outPath.c_str());
        return 1;
    }
    std::printf("nrpk70-print: %zu bytes written to %s\n", outcome.bytes.size(), outPath.c_str());
    if (!pngPath.empty()) {
        if (!nk::printer::WriteJobFiles(outcome.bytes, nk::printer::PaperOptions{}, pngPath, "", &error)) {
            std::fprintf(stderr, "nrpk70-print: %s\n", error.c_str());
            return 1;
        }
        std::printf("nrpk70-print: picture of the paper written to %s\n", pngPath.c_str());
    }
    if (!rootDir.empty())
        std::printf("nrpk70-print: machine kept in %s (journal and preview: c/Windows/NRP-K70, logs: "
                    "c/Windows/Temp/NRP-K70)\n",
                    rootDir.c_str());
    return bOk ? 0 : 1;
}
