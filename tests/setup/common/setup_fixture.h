// setup_fixture.h - one simulated machine per test for the setup support library: clock
// frozen at a known time, the installer or the uninstaller selected with its string table,
// the setup log started, and readers for the log and the recorded launches.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/cleanup.h"
#include "common/setuplog.h"
#include "common/setupprogram.h"
#include "nk/resources.h"
#include "nk/sim.h"

namespace setuptest {

// The traits of each program, built from its own resource numbers.
SetupProgramTraits InstallerTraits();
SetupProgramTraits UninstallerTraits();

// Selects the program (traits and string table) for this process.
void SelectProgram(SetupProgramKind kind);

// Starts the setup log as the selected program does (its file name, the package's folder rules).
void StartSetupLog();

std::string Utf8(const NkWString& s);

class SetupTest : public ::testing::Test {
protected:
    nk::sim::ScopedMachine machine;
    // Fresh machine at 2024-03-12 14:15:30, the installer selected, the log started.
    void SetUp() override { Start(SetupProgramKind::Installer); }
    void TearDown() override { SetProgressView(nullptr); }
    void Start(SetupProgramKind kind);
    // The log's messages in order, without the time prefix and the " \r\n" line end.
    std::vector<std::string> LogMessages();
    bool LogHas(const std::string& message);
    // Raw bytes of the current program's log file.
    std::vector<BYTE> LogBytes();
    std::string LogPath() const;
    int64_t NowMs() { return static_cast<int64_t>(machine->clock.UtcFileTime() / 10000); }
    std::vector<std::u16string> LaunchedCommands();
    nk::sim::Service& Spooler() { return *machine->services.Find(u"Spooler"); }
};

}  // namespace setuptest
