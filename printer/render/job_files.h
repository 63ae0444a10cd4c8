// job_files.h - one job's bytes to its picture and listing files, the way nrpk70-view, the
// network printer and nrpk70-print --png all do it.
//
//   std::string error;
//   if (!WriteJobFiles(bytes, PaperOptions{}, "paper.png", "paper.txt", &error)) ...
//
// The listing holds one line per command (DescribeCommand) and then one line per problem the
// renderer met ("problem: ..."). An empty path writes no file of that kind. Decoding and drawing
// share one budget meter (options.budget, ended early by *pStop when given); a job over its
// budget is drawn as far as it got, and `pUnfinished` receives why. Failure: false with the
// reason when a file cannot be written; damaged input is never a failure.
#pragma once

#include <atomic>
#include <cstdint>
#include <ostream>
#include <span>
#include <string>
#include <vector>

#include "decoder/printer_commands.h"
#include "render/paper.h"

namespace nk::printer {

// Writes the listing of decoded commands and the problems of their rendering.
void WriteListing(std::ostream& out, const std::vector<PrinterCommand>& commands, const Paper& paper);

bool WriteJobFiles(std::span<const uint8_t> bytes, const PaperOptions& options, const std::string& pngPath,
                   const std::string& listingPath, std::string* pError, std::string* pUnfinished = nullptr,
                   const std::atomic<bool>* pStop = nullptr);

}  // namespace nk::printer
