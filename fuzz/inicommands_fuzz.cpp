// Fuzz target: the printer's command file "NRPK70.INI" in the print processor folder (any bytes),
// read by the INI-mapped control font (GetCommandFromFile) for every character it looks up.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "debuglog.h"
#include "devfont.h"
#include "devstate.h"
#include "nk/sim.h"

// One machine for every input: each input replaces the file. The diagnostic log stays off, so
// nothing else is written.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static nk::sim::ScopedMachine machine;
    SetLogEnabled(false);
    nk::sim::WriteHostFile(machine->HostPath(machine->PrintProcessorDir() + u"\\NRPK70.INI"),
                           std::vector<BYTE>(data, data + size));
    char szText[0x60];
    for (int i = 0; i < 0x60; ++i) szText[i] = static_cast<char>(0x20 + i);
    auto pState = std::make_unique<OemPDEV>();
    PBYTE pbyCommand = nullptr;
    GetCommandFromFile(pState.get(), &pbyCommand, szText, sizeof szText);
    LocalFree(pbyCommand);
    return 0;
}
