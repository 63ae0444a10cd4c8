// Decode, render, write: the three steps every front end of the printer shares.
#include "render/job_files.h"

#include <fstream>

namespace nk::printer {

void WriteListing(std::ostream& out, const std::vector<PrinterCommand>& commands, const Paper& paper)
{
    // Commands come first, one line each in stream order, and then the renderer's problems in the
    // order they were met.
    for (const PrinterCommand& c : commands) out << DescribeCommand(c) << '\n';
    for (const std::string& problem : paper.problems) out << "problem: " << problem << '\n';
}

bool WriteJobFiles(std::span<const uint8_t> bytes, const PaperOptions& options, const std::string& pngPath,
                   const std::string& listingPath, std::string* pError, std::string* pUnfinished,
                   const std::atomic<bool>* pStop)
{
    // One meter pays for both decoding and drawing, so a stream that spends most of the budget on
    // decoding leaves less for the picture.
    BudgetMeter meter(options.budget, pStop);
    const std::vector<PrinterCommand> commands = DecodePrinterStream(bytes, &meter);
    const Paper paper = RenderPaper(commands, options, &meter);
    if (pUnfinished) *pUnfinished = paper.unfinished;
    // The PNG is written first; when it fails, no listing file is written.
    if (!pngPath.empty() && !WritePaperPng(paper, pngPath, pError)) return false;
    if (!listingPath.empty()) {
        std::ofstream out(listingPath, std::ios::binary | std::ios::trunc);
        WriteListing(out, commands, paper);
        out.close();
        // Closing flushes the stream, so checking after close catches a failed open as well as a
        // failed write.
        if (!out) {
            *pError = "cannot write " + listingPath;
            return false;
        }
    }
    return true;
}

}  // namespace nk::printer
