// printer_bench - what the printer's side costs for the streams that once held it: a stored 2D
// code printed N times (encoded once, so the cost grows with the prints drawn, not with zint's
// encoding), a compressed plane wider and taller than the paper, and N line feeds. Each is run
// at two sizes, the second twice the first: a linear cost doubles, no more.
//
//   build-rel/bench/printer_bench [--benchmark_filter=StoredCode]
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "decoder/printer_commands.h"
#include "render/paper.h"

namespace {

using Bytes = std::vector<uint8_t>;

void Append(Bytes& bytes, std::initializer_list<uint8_t> more) { bytes.insert(bytes.end(), more); }

void Draw(benchmark::State& state, const Bytes& bytes)
{
    for (auto _ : state) {
        nk::printer::BudgetMeter meter(nk::printer::JobBudget{});
        const auto commands = nk::printer::DecodePrinterStream(bytes, &meter);
        const nk::printer::Paper paper = nk::printer::RenderPaper(commands, nk::printer::PaperOptions{}, &meter);
        benchmark::DoNotOptimize(paper.canvas.Height());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(bytes.size()));
}

// QR Code, module 3, "NRP-K70" stored once and printed range(0) times (63 rows each; 952 fit).
void StoredCodePrinted(benchmark::State& state)
{
    Bytes bytes = {0x1D, 0x28, 0x6B, 0x03, 0x00, 0x31, 0x43, 0x03, 0x1D, 0x28, 0x6B, 0x0A, 0x00, 0x31, 0x50, 0x30,
                   'N',  'R',  'P',  '-',  'K',  '7',  '0'};
    for (int64_t i = 0; i < state.range(0); ++i) Append(bytes, {0x1D, 0x28, 0x6B, 0x03, 0x00, 0x31, 0x51, 0x30});
    Draw(state, bytes);
}
BENCHMARK(StoredCodePrinted)->Arg(400)->Arg(800)->Unit(benchmark::kMillisecond);

// One plane of 65528 dots x range(0) rows, all runs of black: only the paper's 576 dots across
// are drawn.
void WidePlane(benchmark::State& state)
{
    const unsigned rows = unsigned(state.range(0));
    Bytes bytes = {0x08, 0x43, 0x52, 0x00, 0x00, 0x00, 0x00, 0x00, 0xF8, 0xFF, uint8_t(rows), uint8_t(rows >> 8)};
    for (size_t left = size_t{8191} * rows; left > 0; left -= std::min<size_t>(left, 255))
        Append(bytes, {0xFF, uint8_t(std::min<size_t>(left, 255))});
    Append(bytes, {0x08, 0x43, 0x52, 0xFF, 0x00});
    Draw(state, bytes);
}
BENCHMARK(WidePlane)->Arg(1000)->Arg(2000)->Unit(benchmark::kMillisecond);

// range(0) line feeds at line spacing 0 (the paper never fills).
void LineFeeds(benchmark::State& state)
{
    Bytes bytes(3 + size_t(state.range(0)), 0x0A);
    bytes[0] = 0x1B;  // ESC 3 0
    bytes[1] = 0x33;
    bytes[2] = 0x00;
    Draw(state, bytes);
}
BENCHMARK(LineFeeds)->Arg(1 << 19)->Arg(1 << 20)->Unit(benchmark::kMillisecond);

}  // namespace
