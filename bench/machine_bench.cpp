// machine_bench - the simulated machine's file and the setup programs' answer script at doubling
// sizes, so that a cost that grows faster than the input shows at once (each doubling should
// about double the time):
//
//   MachineSave/<printers>    Machine::Save of a machine with 1,000 to 8,000 printers
//   MachineLoad/<printers>    Machine::Load of the same file into a new machine object
//   ScriptRead/<lines>        ReadScript of an answer script of 12,500 to 100,000 CRLF lines
//
//   build/bench/machine_bench [--benchmark_filter=Machine]
// Figures: docs/performance.md.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "common/script.h"
#include "nk/sim.h"

namespace {

// A machine with n printers, each with a port, a driver name and one value of printer data.
void AddPrinters(nk::sim::Machine& machine, int64_t nPrinters) {
    for (int64_t i = 0; i < nPrinters; ++i) {
        nk::sim::Printer& printer = machine.spooler.AddPrinter(u"Printer " + NkFromUtf8(std::to_string(i)));
        printer.portName = u"USB001";
        printer.driverName = u"VORTELA NRP-K70";
        printer.SetData(u"PrinterDriverData", u"Value", REG_DWORD, {1, 0, 0, 0});
    }
}

void MachineSave(benchmark::State& state) {
    nk::sim::ScopedMachine machine;
    AddPrinters(*machine, state.range(0));
    for (auto _ : state)
        if (!machine->Save()) state.SkipWithError("cannot save");
    state.SetComplexityN(state.range(0));
}

void MachineLoad(benchmark::State& state) {
    nk::sim::ScopedMachine machine;
    AddPrinters(*machine, state.range(0));
    if (!machine->Save()) state.SkipWithError("cannot save");
    for (auto _ : state) {
        nk::sim::Machine loaded(machine->RootDir());
        std::string error;
        if (!loaded.Load(&error)) state.SkipWithError(error.c_str());
        benchmark::DoNotOptimize(loaded.spooler.FindPrinter(u"printer 0"));
    }
    state.SetComplexityN(state.range(0));
}

void ScriptRead(benchmark::State& state) {
    const std::filesystem::path dir = nk::sim::MakeTempDir("nkscript-");
    const std::filesystem::path path = dir / "script.txt";
    {
        std::ofstream out(path, std::ios::binary);
        for (int64_t i = 0; i < state.range(0); ++i) out << (i % 2 ? "select WLAN\r\n" : "portnumber 9100\r\n");
    }
    setenv("NRPK70_SCRIPT", path.c_str(), 1);
    for (auto _ : state) {
        std::vector<std::string> lines;
        if (!ReadScript("machine_bench", &lines)) state.SkipWithError("cannot read the script");
        benchmark::DoNotOptimize(lines.data());
    }
    unsetenv("NRPK70_SCRIPT");
    std::filesystem::remove_all(dir);
    state.SetComplexityN(state.range(0));
}

}  // namespace

BENCHMARK(MachineSave)->Arg(1000)->Arg(2000)->Arg(4000)->Arg(8000)->Unit(benchmark::kMillisecond)->Complexity();
BENCHMARK(MachineLoad)->Arg(1000)->Arg(2000)->Arg(4000)->Arg(8000)->Unit(benchmark::kMillisecond)->Complexity();
BENCHMARK(ScriptRead)->Arg(12500)->Arg(25000)->Arg(50000)->Arg(100000)->Unit(benchmark::kMillisecond)->Complexity();
