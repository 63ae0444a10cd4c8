// printer_app_bench - pages per second through the printer application's pages, from raster
// rows in (as PAPPL's write-line callback hands them over) to printer bytes out, beside the
// same page as nrpk70-print prints it from a job file's picture (the host and plug-in alone):
//
//   AppPages/<bits>      a receipt page of 639 x 1200 raster dots (80 mm, 150 mm long) with a
//                        300-row blank tail, 8-bit grey or 1-bit black rows, cut to 576 dots,
//                        the tail dropped, printed through the loaded plug-in
//   PrintPages/<bits>    the 576 x 900 picture of that page as one job-file page
//
//   build/bench/printer_app_bench
// Figures: docs/performance.md.
#include <benchmark/benchmark.h>

#include <memory>

#include "receipt_job.h"

namespace {

constexpr int kRasterWidth = 639;
constexpr int kRows = 1200;
constexpr int kInked = 900;

// Row y of the test page: diagonal stripes 8 dots wide, grey or 1-bit, blank below kInked.
std::vector<uint8_t> Row(int y, int bits) {
    std::vector<uint8_t> row(bits == 8 ? kRasterWidth : (kRasterWidth + 7) / 8, bits == 8 ? 255 : 0);
    if (y >= kInked) return row;
    for (int x = 0; x < kRasterWidth; ++x)
        if (((x + y) / 8) % 2 == 0) {
            if (bits == 8)
                row[x] = static_cast<uint8_t>((x * 3) & 0x7F);
            else
                row[x / 8] |= static_cast<uint8_t>(0x80 >> (x % 8));
        }
    return row;
}

nk::app::PrintEngine& Engine() {
    static nk::app::PrintEngine* pEngine = [] {
        auto* p = new nk::app::PrintEngine();
        std::string error;
        if (!p->Load(NK_PLUGIN_PATH, &error)) std::fprintf(stderr, "printer_app_bench: %s\n", error.c_str());
        return p;
    }();
    return *pEngine;
}

void AppPages(benchmark::State& state) {
    const int bits = static_cast<int>(state.range(0));
    std::vector<std::vector<uint8_t>> rows;
    for (int y = 0; y < kRows; ++y) rows.push_back(Row(y, bits));
    for (auto _ : state) {
        nk::app::ReceiptJob job("receipt", {}, 0);
        std::string error;
        std::vector<uint8_t> bytes;
        if (!job.StartPage({kRasterWidth, kRows, bits}, &error)) state.SkipWithError(error.c_str());
        for (int y = 0; y < kRows; ++y) job.WriteRow(y, rows[static_cast<size_t>(y)].data());
        if (!job.EndPage(&error) || !job.Print(Engine(), &bytes, &error)) state.SkipWithError(error.c_str());
        benchmark::DoNotOptimize(bytes.data());
    }
    state.counters["pages/s"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

void PrintPages(benchmark::State& state) {
    const int bits = static_cast<int>(state.range(0));
    // The page as the application hands it over, built once: the host and plug-in alone are timed.
    nk::app::ReceiptJob page("receipt", {}, 0);
    std::string error;
    page.StartPage({kRasterWidth, kRows, bits}, &error);
    for (int y = 0; y < kRows; ++y) page.WriteRow(y, Row(y, bits).data());
    page.EndPage(&error);
    const nk::host::JobSpec job = page.Spec();
    for (auto _ : state) {
        std::vector<uint8_t> bytes;
        if (!Engine().Run(job, &bytes, &error)) state.SkipWithError(error.c_str());
        benchmark::DoNotOptimize(bytes.data());
    }
    state.counters["pages/s"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

}  // namespace

BENCHMARK(AppPages)->Arg(8)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(PrintPages)->Arg(8)->Arg(1)->Unit(benchmark::kMillisecond);
