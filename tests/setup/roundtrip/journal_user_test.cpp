// A job printed by a standard user on a machine the installer ran on: the plug-in, rendering in
// the application's process under the printing user's token, writes its journal and the
// preview file into the journal folder the installer made (nrpk70-print --user).
#include <fstream>

#include "programs_fixture.h"

namespace {

using programstest::kInstaller;
using programstest::ProgramsTest;
namespace fs = std::filesystem;

const char* const kPrint = NK_PRINT;

std::vector<BYTE> FileBytes(const fs::path& path) { return nk::sim::ReadHostFile(path); }

class JournalUserTest : public ProgramsTest {};

TEST_F(JournalUserTest, StandardUsersJobWritesJournalAndPreview) {
    ASSERT_EQ(Run(kInstaller, {"/si", "USB"}, {}, "install"), 0) << Output("install");
    // Settings 29 (preview file) and 30 (keep the journal) on; one copy.
    const fs::path job = workDir / "job.json";
    std::ofstream(job) << R"({"printerName": "VORTELA NRP-K70", "jobId": 7, "clock": "2024-03-14T15:30:12",
        "settings": {"29": 1, "30": 1},
        "pages": [{"width": 576, "height": 200, "bitsPerPixel": 1, "bandHeight": 128,
                   "text": [{"font": "FontA11", "device": true, "x": 0, "y": 20, "height": 24, "text": "USER"}]}]})";
    const fs::path out = workDir / "out.prn";
    ASSERT_EQ(Run(kPrint, {job.string(), "-o", out.string(), "--root", machineDir.string(), "--user"}, {}, "print"), 0)
        << Output("print");
    // The journal holds what was sent to the printer (one copy: the same bytes), the preview file
    // is the journal's copy. The journal is named by the local time of the job ("%02u" of the
    // year, month, day, "_", hour, minute, second): the clock runs on from 15:30:12.
    const fs::path folder = machineDir / "c" / "Windows" / "NRP-K70";
    std::vector<fs::path> journals;
    for (const auto& entry : fs::directory_iterator(folder))
        if (entry.path().extension() == ".jnl") journals.push_back(entry.path());
    ASSERT_EQ(journals.size(), 1u) << Output("print");
    const fs::path journal = journals[0];
    EXPECT_EQ(journal.filename().string().rfind("20240314_1530", 0), 0u) << journal;
    const fs::path preview = folder / "VTXPreview.prn";
    ASSERT_TRUE(fs::exists(preview)) << Output("print");
    const std::vector<BYTE> sent = FileBytes(out);
    ASSERT_FALSE(sent.empty());
    EXPECT_EQ(FileBytes(journal), sent);
    EXPECT_EQ(FileBytes(preview), sent);
}

}  // namespace
