// Fuzz target: the simulated machine's state file (machine.json) as the setup programs and the
// machine tool load it (nk::sim::Machine::Load), on any bytes; a machine that loads is restarted,
// which carries out its pending renames (names that must never reach outside the folder).
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "nk/sim.h"

// Each input is loaded into a new machine object on one folder, laid out once.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static nk::sim::ScopedMachine folder;
    nk::sim::WriteHostFile(folder->RootDir() / "machine.json", std::vector<BYTE>(data, data + size));
    nk::sim::Machine machine(folder->RootDir());
    std::string error;
    if (machine.Load(&error)) machine.Restart();
    return 0;
}
