// job_bench - whole jobs through the plug-in object, each beside the same job without the cost
// it measures, at two input sizes (the second twice the first), so that both goals can be read
// off: within 3x of the job without it, and linear when the input doubles.
//
//   BandHeight/<rows per band>/<page rows>   a 1024-dot ticket page of 16,000 or 32,000 rows
//                                            captured in bands of 1 row or of 256 rows
//   TextKeys/<keys on>/<characters>          one printer-font string of 16,384 or 32,768
//                                            characters, every one a key (alternate text, or a
//                                            replacement image), or the same string without keys
//   DiagnosticLog/<log on>/<strings>         a receipt page with 8 or 16 printer-font strings and
//                                            a full key table (255 entries), log on or off
//   JobFiles/<files>                         a job with 2,500 or 5,000 `files` in one folder:
//                                            reading the job file, preparing the machine and
//                                            printing a small page, all timed (no "without")
//
// The plug-in is linked in, not loaded, so that each run can set the module-wide log switch:
// settings byte 46 = 0 switches the log off for the life of the module, and the log-on runs
// must not inherit that from the runs before them.
//
//   build/bench/job_bench [--benchmark_filter=TextKeys]
// Figures: docs/performance.md.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>

#include "debuglog.h"
#include "host/jobfile.h"
#include "host/unidrv.h"
#include "oemuni.h"

namespace {

// Runs the job on a fresh machine and a new plug-in object once per iteration, the log switched
// on first (the job's byte 46 decides from there); machine and switch are set outside the timing.
void RunJobs(benchmark::State& state, const std::string& json) {
    nk::host::JobSpec job;
    std::string error;
    if (!nk::host::ParseJob(json, ".", &job, &error)) {
        state.SkipWithError(error.c_str());
        return;
    }
    for (auto _ : state) {
        state.PauseTiming();
        {
            nk::sim::ScopedMachine machine;
            nk::host::PrepareMachine(*machine, job);
            SetLogEnabled(true);
            nk::host::JobOutcome outcome;
            state.ResumeTiming();
            if (!nk::host::RunJob(new OemUniPlugin(), job, &outcome, &error)) state.SkipWithError(error.c_str());
            benchmark::DoNotOptimize(outcome.bytes.data());
            state.PauseTiming();
        }
        state.ResumeTiming();
    }
}

// Ticket paper (no bottom crop), log off; a black bar every 100 rows so no band is all white.
void BandHeight(benchmark::State& state) {
    const long nBand = state.range(0);
    const long nRows = state.range(1);
    std::string rects;
    for (long y = 0; y < nRows; y += 100) {
        if (!rects.empty()) rects += ",";
        rects += R"({"x": 0, "y": )" + std::to_string(y) + R"(, "width": 512, "height": 4})";
    }
    RunJobs(state, R"({"inputBin": "Option2", "settings": {"46": 0}, "pages": [{"width": 1024, "height": )" +
                       std::to_string(nRows) + R"(, "bitsPerPixel": 1, "bandHeight": )" + std::to_string(nBand) +
                       R"(, "rects": [)" + rects + "]}]}");
}
BENCHMARK(BandHeight)->ArgsProduct({{1, 256}, {16000, 32000}})->Unit(benchmark::kMillisecond)->Iterations(1);

// Keys: 0 none (byte 27 off), 1 "A" -> alternate text "BC", 2 "A" -> a stored image.
void TextKeys(benchmark::State& state) {
    const long nKeys = state.range(0);
    const std::string text(static_cast<size_t>(state.range(1)), 'A');
    std::string keys;
    if (nKeys == 1) keys = R"("textKeys": [["A", "_NULL_", "BC", "_NULL_"]],)";
    if (nKeys == 2) keys = R"("textKeys": [["A", "IMG", "_NULL_", "_NULL_"]], "files": {"NRP-K70\\IMG.bin": "1D 2F 00"},)";
    RunJobs(state, R"({"settings": {"46": 0, "27": )" + std::string(nKeys ? "1" : "0") + "}, " + keys +
                       R"( "pages": [{"width": 576, "height": 200, "text": [{"font": "FontA11", "device": true,
                       "x": 0, "y": 10, "height": 24, "text": ")" + text + R"("}]}]})");
}
BENCHMARK(TextKeys)->ArgsProduct({{0, 1, 2}, {16384, 32768}})->Unit(benchmark::kMillisecond)->Iterations(1);

// The full key table's keys never occur in the receipt: every string reads the whole table.
void DiagnosticLog(benchmark::State& state) {
    const long nStrings = state.range(1);
    std::string keys;
    for (int i = 0; i < 255; ++i) {
        if (i) keys += ",";
        keys += R"(["#KEY)" + std::to_string(i) + R"(#", "_NULL_", "X", "_NULL_"])";
    }
    std::string text;
    for (long i = 0; i < nStrings; ++i) {
        if (i) text += ",";
        text += R"({"font": "FontA11", "device": true, "x": 0, "y": )" + std::to_string(20 + 30 * i) +
                R"(, "height": 24, "text": "Coffee              2.50"})";
    }
    RunJobs(state, R"({"jobId": 12, "settings": {"27": 1, "46": )" + std::to_string(state.range(0)) +
                       R"(}, "textKeys": [)" + keys + R"(], "pages": [{"width": 576, "height": 900, "text": [)" +
                       text + "]}]}");
}
BENCHMARK(DiagnosticLog)->ArgsProduct({{0, 1}, {8, 16}})->Unit(benchmark::kMillisecond)->Iterations(3);

// Files "NRP-K70\\F00000.bin" ... of 16 bytes each, and a page with one bar.
void JobFiles(benchmark::State& state) {
    std::string files;
    for (long i = 0; i < state.range(0); ++i) {
        char szName[64];
        std::snprintf(szName, sizeof szName, "NRP-K70\\\\F%05ld.bin", i);
        files += std::string(i ? "," : "") + "\"" + szName + "\": \"00 01 02 03 04 05 06 07 08 09 0A 0B 0C 0D 0E 0F\"";
    }
    const std::string json = R"({"settings": {"46": 0}, "files": {)" + files +
                             R"(}, "pages": [{"width": 64, "height": 40, "rects": [{"x": 0, "y": 0, "width": 8, "height": 2}]}]})";
    for (auto _ : state) {
        nk::host::JobSpec job;
        std::string error;
        if (!nk::host::ParseJob(json, ".", &job, &error)) {
            state.SkipWithError(error.c_str());
            break;
        }
        nk::sim::ScopedMachine machine;
        nk::host::PrepareMachine(*machine, job);
        SetLogEnabled(true);
        nk::host::JobOutcome outcome;
        if (!nk::host::RunJob(new OemUniPlugin(), job, &outcome, &error)) state.SkipWithError(error.c_str());
        benchmark::DoNotOptimize(outcome.bytes.data());
    }
}
BENCHMARK(JobFiles)->Arg(2500)->Arg(5000)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace
