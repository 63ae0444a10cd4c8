// printer_test_support.h - what the printer's tests share: a job printed through the plug-in
// (in this process, on a fresh simulated machine) and the raster rows a decoded stream carries.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "decoder/printer_commands.h"

namespace printertest {

using Bytes = std::vector<uint8_t>;

// Prints a job file's JSON through the plug-in object and answers the bytes it sent; relative
// picture paths are taken from the examples folder. A job that cannot run fails the test.
Bytes PrintJob(const std::string& json);
// The same for an example file of examples/ by name ("receipt.json").
Bytes PrintExample(const std::string& name);
std::vector<std::string> ExampleNames();

// One raster row as the printer reads it: one byte per dot, 0 none, 1..15 the level (a 1-bit
// row prints level 15).
using DotRow = std::vector<uint8_t>;
// Every raster row of the decoded stream in paper order (plain blocks, compressed strips with
// one or four planes), each `dots` wide (cut or padded with 0).
std::vector<DotRow> RasterRows(const std::vector<nk::printer::PrinterCommand>& commands, size_t dots);

}  // namespace printertest
