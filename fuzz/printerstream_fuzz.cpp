// Fuzz target: the printer's side, a byte stream as the printer receives it, cut into commands
// by the decoder (nk::printer::DecodePrinterStream) and listed command by command. Every input
// byte must belong to exactly one command, in stream order, and the decoder keeps within its
// memory budget (what is over it is one unread command at the end).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>

#include "decoder/printer_commands.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    nk::printer::JobBudget budget;
    budget.memoryBytes = size_t{64} << 20;
    nk::printer::BudgetMeter meter(budget);
    const auto commands = nk::printer::DecodePrinterStream(std::span<const uint8_t>(data, size), &meter);
    if (meter.Spent() > meter.DecodingShare()) std::abort();
    for (size_t i = 0; i + 1 < commands.size(); ++i)
        if (commands[i].kind == nk::printer::CommandKind::Unread) std::abort();  // only the last
    size_t nCovered = 0;
    for (const auto& command : commands) {
        if (command.offset != nCovered) std::abort();  // a gap or an overlap
        nCovered += command.length;
        nk::printer::DescribeCommand(command);
    }
    if (nCovered != size) std::abort();
    return 0;
}
