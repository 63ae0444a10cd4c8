/*
 * Shares the tests' helpers: PrintJob parses a job's JSON, prepares a fresh simulated machine,
 * runs the job through a new OemUniPlugin and returns the bytes it sent, and PrintExample feeds it
 * an examples file. ExampleNames lists the examples' JSON files. RasterRows turns each plain
 * raster block straight into rows, but holds compressed planes until a strip end and then merges
 * them dot by dot.
 */
#include "printer_test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "oemuni.h"
#include "host/unidrv.h"
#include "nk/sim.h"

namespace printertest {

using nk::printer::CommandKind;
using nk::printer::PrinterCommand;

Bytes PrintJob(const std::string& json)
{
    // The scoped machine lasts the whole call, so PrepareMachine and RunJob both work on it.
    nk::sim::ScopedMachine machine;
    nk::host::JobSpec job;
    std::string error;
    if (!nk::host::ParseJob(json, NK_EXAMPLES_DIR, &job, &error)) {
        ADD_FAILURE() << "job file: " << error;
        return {};
    }
    nk::host::PrepareMachine(*machine, job);
    nk::host::JobOutcome outcome;
    // A failed run is marked in the test, yet whatever bytes the outcome holds are still returned.
    if (!nk::host::RunJob(new OemUniPlugin(), job, &outcome, &error)) ADD_FAILURE() << "job: " << error;
    return outcome.bytes;
}

Bytes PrintExample(const std::string& name)
{
    std::ifstream in(std::filesystem::path(NK_EXAMPLES_DIR) / name);
    std::stringstream text;
    text << in.rdbuf();
    return PrintJob(text.str());
}

std::vector<std::string> ExampleNames()
{
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(NK_EXAMPLES_DIR))
        if (entry.path().extension() == ".json") names.push_back(entry.path().filename().string());
    // Sorted because directory order is unspecified.
    std::sort(names.begin(), names.end());
    return names;
}

namespace {

bool Bit(const std::vector<uint8_t>& plane, size_t row, size_t bytesPerRow, size_t x)
{
    const size_t index = row * bytesPerRow + x / 8;
    // A damaged plane holds fewer bytes than it declares; the rest is blank.
    if (x / 8 >= bytesPerRow || index >= plane.size()) return false;
    // Bits run most significant first: x = 10 reads byte 1 with mask 0x80 >> 2 = 0x20.
    return plane[index] & (0x80 >> (x % 8));
}

}  // namespace

std::vector<DotRow> RasterRows(const std::vector<PrinterCommand>& commands, size_t dots)
{
    std::vector<DotRow> rows;
    std::vector<const PrinterCommand*> planes;
    auto flushStrip = [&]() {
        if (planes.empty()) return;
        // Row count and bytes per row come from the first plane of the strip only.
        const size_t count = planes[0]->values[2], bytesPerRow = planes[0]->values[3];
        for (size_t r = 0; r < count; ++r) {
            DotRow row(dots, 0);
            for (size_t x = 0; x < dots; ++x)
                for (const PrinterCommand* p : planes)
                    if (Bit(p->data, r, bytesPerRow, x))
                        row[x] |= p->values[0] == 0 ? 15 : uint8_t(8 >> (p->values[0] - 4));
            rows.push_back(row);
        }
        planes.clear();
    };
    for (const PrinterCommand& c : commands) {
        if (c.kind == CommandKind::CompressedRaster) {
            planes.push_back(&c);
        } else if (c.kind == CommandKind::CompressedStripEnd) {
            flushStrip();
        } else if (c.kind == CommandKind::RasterImage) {
            const size_t bytesPerRow = c.values[1];
            for (size_t r = 0; r < c.values[2]; ++r) {
                DotRow row(dots, 0);
                for (size_t x = 0; x < dots; ++x) row[x] = Bit(c.data, r, bytesPerRow, x) ? 15 : 0;
                rows.push_back(row);
            }
        }
    }
    // Emits planes still pending when the stream ends without a strip end.
    flushStrip();
    return rows;
}

}  // namespace printertest
