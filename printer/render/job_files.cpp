// Decode, render, write: the three steps every front end of the printer shares.
#include "render/job_files.h"

#include <fstream>

namespace nk::printer {

std::string ListingText(const std::vector<PrinterCommand>& commands, const Paper& paper)
{
    std::string text;
    for (const PrinterCommand& c : commands) text += DescribeCommand(c) + "\n";
    for (const std::string& problem : paper.problems) text += "problem: " + problem + "\n";
    return text;
}

bool WriteJobFiles(std::span<const uint8_t> bytes, const PaperOptions& options, const std::string& pngPath,
                   const std::string& listingPath, std::string* pError)
{
    const std::vector<PrinterCommand> commands = DecodePrinterStream(bytes);
    const Paper paper = RenderPaper(commands, options);
    if (!pngPath.empty() && !WritePaperPng(paper, pngPath, pError)) return false;
    if (!listingPath.empty()) {
        std::ofstream out(listingPath, std::ios::binary | std::ios::trunc);
        out << ListingText(commands, paper);
        if (!out) {
            *pError = "cannot write " + listingPath;
            return false;
        }
    }
    return true;
}

}  // namespace nk::printer
