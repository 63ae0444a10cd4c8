// raster_bench - the stages of the page raster pipeline on a 576-dot-wide receipt of 3000 rows:
// decode of the page bitmap, brightness, each halftone method, reduction to 75 %, the turns,
// plain, compressed and multi-tone raster encoding.
//
//   build/bench/raster_bench [--benchmark_filter=Encode]
//
// The diagnostic log is off, as in production with settings byte 46 = 0.
#include <benchmark/benchmark.h>

#include <vector>

#include "debuglog.h"
#include "rasterencode.h"
#include "rasterimage.h"

namespace {

// Every page in this file is 576 dots by 3000 rows; BM_Resample75 targets 432 x 2250, which is 75
// % of each side.
constexpr DWORD WIDTH = 576;
constexpr DWORD HEIGHT = 3000;

// Swallows the commands.
class NullSink : public CPrintDataSink {
public:
    // Only counts bytes, and keeps counting across iterations; BM_Encode divides the total by the
    // iteration count. PrintDataSize cuts the 64-bit total to a DWORD.
    BOOL AddPrintDataTobeSent(const BYTE*, DWORD dwCount) override
    {
        m_ullBytes += dwCount;
        return TRUE;
    }
    DWORD PrintDataSize() const override { return static_cast<DWORD>(m_ullBytes); }
    ULONGLONG m_ullBytes = 0;
};

// A receipt-like 8-bit grey page: white paper, text-like bars every 30 rows, a photo (gradient)
// in rows 200 .. 999.
void MakeGrayReceipt(RasterImage& image)
{
    // Every benchmark that builds a page passes through here, so the log is off before any timed
    // work.
    SetLogEnabled(false);
    image.Create(WIDTH, HEIGHT, 8);
    for (DWORD i = 0; i < 256; ++i) image.SetPaletteColor(i, RGBQUAD{BYTE(i), BYTE(i), BYTE(i), 0});
    for (DWORD y = 0; y < HEIGHT; ++y) {
        PBYTE pRow = image.GetRowBits(y);
        for (DWORD x = 0; x < WIDTH; ++x) {
            BYTE level = 255;
            // Rows 200 .. 999 hold a gradient (x + y) % 256. Elsewhere, rows with y % 30 < 20 are
            // black in 12-dot groups, with every third group left white: x = 30 is in group 2, so
            // it stays white.
            if (y >= 200 && y < 1000) level = BYTE((x + y) % 256);
            else if (y % 30 < 20 && (x / 12) % 3 != 2) level = 0;
            pRow[x] = level;
        }
    }
}

void MakeMonoReceipt(RasterImage& image)
{
    MakeGrayReceipt(image);
    // The 1-bit page is the grey page after error diffusion, so every 1-bit benchmark shares its
    // content.
    image.HalftoneToOneBit(HALFTONE_ERROR_DIFFUSION);
}

// The page bitmap as band capture leaves it: 1-bit rows and the {black, white} table.
struct PageBitmap {
    BITMAPINFOHEADER header{};
    std::vector<BYTE> pixels;
    // Index 0 is black and index 1 is white, the order band capture leaves.
    RGBQUAD table[2] = {{0, 0, 0, 0}, {255, 255, 255, 0}};
};

PageBitmap MakePageBitmap()
{
    RasterImage mono;
    MakeMonoReceipt(mono);
    PageBitmap page;
    page.header.biSize = sizeof(BITMAPINFOHEADER);
    page.header.biWidth = WIDTH;
    page.header.biHeight = HEIGHT;
    page.header.biPlanes = 1;
    page.header.biBitCount = 1;
    // The rows are copied as one block of stride x HEIGHT bytes starting at row 0.
    page.header.biSizeImage = mono.GetStride() * HEIGHT;
    page.pixels.assign(mono.GetRowBits(0), mono.GetRowBits(0) + page.header.biSizeImage);
    return page;
}

void BM_Decode(benchmark::State& state)
{
    // The bitmap is built once, outside the timing. Each iteration times only Decode into a new
    // image.
    const PageBitmap page = MakePageBitmap();
    for (auto _ : state) {
        RasterImage image;
        benchmark::DoNotOptimize(image.Decode(&page.header, page.pixels.data(),
                                              reinterpret_cast<const BYTE*>(page.table), sizeof(page.table)));
    }
}
BENCHMARK(BM_Decode)->Unit(benchmark::kMillisecond);

void BM_AdjustBrightness(benchmark::State& state)
{
    for (auto _ : state) {
        // The page is rebuilt untimed on every iteration, so each timed call starts from the same
        // grey page rather than one already changed by the previous call.
        state.PauseTiming();
        RasterImage image;
        MakeGrayReceipt(image);
        state.ResumeTiming();
        image.AdjustBrightness(-20);
    }
}
BENCHMARK(BM_AdjustBrightness)->Unit(benchmark::kMillisecond);

void BM_Halftone(benchmark::State& state)
{
    for (auto _ : state) {
        state.PauseTiming();
        RasterImage image;
        MakeGrayReceipt(image);
        state.ResumeTiming();
        image.HalftoneToOneBit(static_cast<DWORD>(state.range(0)));
    }
}
// One run for each halftone method, all on the same grey page.
BENCHMARK(BM_Halftone)
    ->Arg(HALFTONE_ERROR_DIFFUSION)
    ->Arg(HALFTONE_ORDERED_4X4)
    ->Arg(HALFTONE_ORDERED_4X4_THRESHOLD)
    ->Arg(HALFTONE_ORDERED_8X8)
    ->Unit(benchmark::kMillisecond);

void BM_DecreaseBpp(benchmark::State& state)
{
    for (auto _ : state) {
        state.PauseTiming();
        RasterImage image;
        MakeGrayReceipt(image);
        state.ResumeTiming();
        image.DecreaseBpp();
    }
}
BENCHMARK(BM_DecreaseBpp)->Unit(benchmark::kMillisecond);

void BM_Resample75(benchmark::State& state)
{
    RasterImage mono;
    MakeMonoReceipt(mono);
    for (auto _ : state) {
        state.PauseTiming();
        RasterImage image;
        image.Create(WIDTH, HEIGHT, 1);
        // A fresh 1-bit copy of the halftoned page is made for each iteration, with palette entry
        // 1 set to white. Only Resample is timed.
        std::copy(mono.GetRowBits(0), mono.GetRowBits(0) + mono.GetStride() * HEIGHT, image.GetRowBits(0));
        image.SetPaletteColor(1, RGBQUAD{255, 255, 255, 0});
        state.ResumeTiming();
        image.Resample(432, 2250);
    }
}
BENCHMARK(BM_Resample75)->Unit(benchmark::kMillisecond);

// The image is not rebuilt between iterations, so the turns pile up. Argument 1 is RotateLeft, 2
// is RotateHalf, and 3 or anything else is RotateBack.
void BM_Rotate(benchmark::State& state)
{
    RasterImage image;
    MakeMonoReceipt(image);
    for (auto _ : state) {
        switch (state.range(0)) {
        case 1: image.RotateLeft(); break;
        case 2: image.RotateHalf(); break;
        default: image.RotateBack(); break;
        }
    }
}
BENCHMARK(BM_Rotate)->Arg(1)->Arg(2)->Arg(3)->Unit(benchmark::kMillisecond);

void BM_Encode(benchmark::State& state, BOOL bCompress, bool bMultiTone)
{
    RasterImage image;
    if (bMultiTone) MakeGrayReceipt(image);
    else MakeMonoReceipt(image);
    const BYTE picture[8] = {0, 0, 200, 0, 0x40, 0x02, 0xE7, 0x03};  // rows 200 .. 999
    RasterEncodeOptions options;
    options.bCompress = bCompress;
    options.bMultiTone = bMultiTone;
    // The picture buffer and its size are passed together; the buffer marks the gradient rows that
    // MakeGrayReceipt draws.
    options.pImgRectBuf = picture;
    options.dwImgRectBufSize = sizeof(picture);
    NullSink sink;
    // The whole page is encoded on each iteration; the sink's total grows across all iterations.
    for (auto _ : state) AddImageCommands(sink, image, 0, HEIGHT, options);
    state.counters["bytes/page"] = static_cast<double>(sink.m_ullBytes) / static_cast<double>(state.iterations());
}
// Four variants: plain or compressed encoding, on the 1-bit page or, for multi-tone, on the grey
// page.
BENCHMARK_CAPTURE(BM_Encode, plain, FALSE, false)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Encode, compressed, TRUE, false)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Encode, multi_tone_plain, FALSE, true)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Encode, multi_tone_compressed, TRUE, true)->Unit(benchmark::kMillisecond);

}  // namespace
