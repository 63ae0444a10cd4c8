// nrpk70-machine: fresh machines of a chosen Windows, their comparison, and the command lines it
// refuses.
#include <fstream>

#include "programs_fixture.h"

namespace {

using programstest::ProgramsTest;

const char* const kMachineTool = NK_MACHINE_TOOL;

TEST_F(ProgramsTest, MachineToolLaysOutAChosenWindowsAndShowsHowItDiffers) {
    const std::string a = (workDir / "a").string(), b = (workDir / "b").string();
    ASSERT_EQ(Run(kMachineTool, {"new", a}, {}, "a"), 0);
    // A 64-bit Windows 10: its 32-bit programs get the x86 spooler environment, SysWOW64 for
    // System32 (Sysnative for the real one) and the WOW6432Node registry view.
    EXPECT_EQ(Output("a"), "Windows 10.0 build 19045, 64-bit, in " + a +
                               "\n"
                               "Views of a 32-bit program:\n"
                               "  spooler environment without a name: \"Windows NT x86\" (64-bit programs: \"Windows x64\")\n"
                               "  C:\\Windows\\System32 -> C:\\Windows\\SysWOW64, but for System32\\spool, catroot, "
                               "catroot2, drivers\\etc, logfiles, driverstore\n"
                               "  C:\\Windows\\Sysnative -> C:\\Windows\\System32\n"
                               "  HKEY_LOCAL_MACHINE\\SOFTWARE -> HKEY_LOCAL_MACHINE\\SOFTWARE\\WOW6432Node, but for the "
                               "shared keys (KEY_WOW64_64KEY: the key itself); HKEY_LOCAL_MACHINE\\SYSTEM is not "
                               "redirected\n");
    ASSERT_EQ(Run(kMachineTool, {"new", b, "--windows", "5.1", "--service-pack", "3", "--32-bit"}, {}, "b"), 0);
    EXPECT_EQ(Output("b"), "Windows 5.1 build 2600 Service Pack 3, 32-bit, in " + b +
                               "\nViews of a 32-bit program:\n  the machine's own (a 32-bit machine has one view)\n");
    // The default machine is Windows 10.0 build 19045 without service pack under WOW64; b differs
    // in those five values and nothing else.
    EXPECT_EQ(Run(kMachineTool, {"diff", a, b}, {}, "diff"), 1);
    EXPECT_EQ(Output("diff"),
              "~ os build = 19045 -> 2600\n"
              "~ os major = 10 -> 5\n"
              "~ os minor = 0 -> 1\n"
              "~ os servicePack = 0 -> 3\n"
              "~ os wow64 = true -> false\n");
    // An empty folder is a fresh default machine.
    EXPECT_EQ(Run(kMachineTool, {"diff", a, machineDir.string()}, {}, "empty"), 0) << Output("empty");
}

TEST_F(ProgramsTest, MachineToolRefusesWhatItCannotDo) {
    const std::string made = (workDir / "made").string();
    ASSERT_EQ(Run(kMachineTool, {"new", made}, {}, "made"), 0);
    const std::string notMachine = (workDir / "notmachine").string();
    std::filesystem::create_directories(notMachine);
    std::ofstream(std::filesystem::path(notMachine) / "machine.json") << "[1, 2]";
    const std::string otherThings = (workDir / "other").string();
    std::filesystem::create_directories(otherThings);
    std::ofstream(std::filesystem::path(otherThings) / "notes.txt") << "not a machine";
    struct Case {
        const char* name;
        std::vector<std::string> args;
        std::string message;  // the start of the line on standard error
    };
    const Case cases[] = {
        {"no command", {}, "usage:"},
        {"unknown command", {"list", made}, "usage:"},
        {"show of two", {"show", made, made}, "usage:"},
        {"restart without folder", {"restart"}, "usage:"},
        {"new without folder", {"new"}, "usage:"},
        {"new over a machine", {"new", made}, "nrpk70-machine: " + made + ": not an empty folder"},
        {"version without minor", {"new", (workDir / "x").string(), "--windows", "10"}, "nrpk70-machine: --windows 10:"},
        {"service pack 10", {"new", (workDir / "x").string(), "--service-pack", "10"},
         "nrpk70-machine: --service-pack 10:"},
        {"unknown option", {"new", (workDir / "x").string(), "--64-bit"}, "usage:"},
        {"diff of one", {"diff", made}, "usage:"},
        {"diff with a missing folder", {"diff", made, (workDir / "missing").string()},
         "nrpk70-machine: " + (workDir / "missing").string() + ": no such folder"},
        {"diff with a broken machine", {"diff", notMachine, made}, "nrpk70-machine: cannot load the machine: " + notMachine},
        {"show of a folder of other things", {"show", otherThings},
         "nrpk70-machine: " + otherThings + ": not a machine folder"},
        {"restart of a folder of other things", {"restart", otherThings},
         "nrpk70-machine: " + otherThings + ": not a machine folder"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Run(kMachineTool, c.args, {}, "refused"), 2);
        EXPECT_EQ(Output("refused").rfind(c.message, 0), 0u) << Output("refused");
    }
    EXPECT_FALSE(std::filesystem::exists(workDir / "x"));
    // Nothing was written into the folder of other things.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(otherThings), std::filesystem::directory_iterator()), 1);
}

// A damaged machine file stops every program that reads it with the same line naming the field
// (the table of damages is the machine's own test); nothing crashes and nothing is saved over it.
TEST_F(ProgramsTest, DamagedMachineFileIsRefusedByEveryProgram) {
    const std::string damaged = R"({"format": "nrpk70-machine 1", "ports": [{"type": 3}]})";
    std::ofstream(machineDir / "machine.json") << damaged;
    const std::string problem = (machineDir / "machine.json").string() + R"(: "ports[0].name" is missing)";
    struct Case {
        const char* pszProgram;
        std::vector<std::string> args;
        std::string line;
    };
    const Case cases[] = {
        {programstest::kInstaller, {"/si", "USB"}, "NRPK70_Installer: cannot load the machine: " + problem},
        {programstest::kUninstaller, {"/su"}, "NRPK70_Uninstaller: cannot load the machine: " + problem},
        {kMachineTool, {"diff", machineDir.string(), machineDir.string()}, "nrpk70-machine: cannot load the machine: " + problem},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pszProgram);
        EXPECT_EQ(Run(c.pszProgram, c.args, {}, "damaged"), 2);
        EXPECT_NE(Output("damaged").find(c.line + "\n"), std::string::npos) << Output("damaged");
        std::ifstream in(machineDir / "machine.json");
        EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), damaged);
    }
}

// A file where the machine's C: drive or C:\Windows folder belongs: every program that loads the
// machine says it cannot be loaded and exits 2, naming the place (no uncaught disk error), and
// the file stays.
TEST_F(ProgramsTest, AFileWhereAMachineFolderBelongsIsRefusedByEveryProgram) {
    struct Place {
        const char* pszName;
        std::string relative;  // below the machine folder
        const char* pszFolder;
    };
    const Place places[] = {
        {"drive", "c", "C:\\Windows"},
        {"windows folder", "c/Windows", "C:\\Windows"},
        {"system folder", "c/Windows/System32", "C:\\Windows\\System32"},
    };
    for (const Place& place : places) {
        SCOPED_TRACE(place.pszName);
        std::filesystem::remove_all(machineDir);
        ASSERT_EQ(Run(kMachineTool, {"new", machineDir.string()}, {}, "new"), 0) << Output("new");
        std::filesystem::remove_all(machineDir / place.relative);
        std::ofstream(machineDir / place.relative) << "in the way";
        // The first folder the machine cannot make is below the file (or the file itself).
        const std::string problem = "cannot load the machine: " + (machineDir / "c/Windows").string();
        struct Case {
            const char* pszProgram;
            std::vector<std::string> args;
            std::string line;
        };
        const Case cases[] = {
            {programstest::kInstaller, {"/si", "USB"}, "NRPK70_Installer: " + problem},
            {programstest::kUninstaller, {"/su"}, "NRPK70_Uninstaller: " + problem},
            {kMachineTool, {"show", machineDir.string()}, "nrpk70-machine: " + problem},
            {kMachineTool, {"restart", machineDir.string()}, "nrpk70-machine: " + problem},
        };
        for (const Case& c : cases) {
            SCOPED_TRACE(c.pszProgram + std::string(" ") + c.args[0]);
            EXPECT_EQ(Run(c.pszProgram, c.args, {}, "refused"), 2);
            const std::string output = Output("refused");
            EXPECT_NE(output.find(c.line), std::string::npos) << output;
            EXPECT_NE(output.find(std::string("the machine's folder ") + place.pszFolder + " cannot be made there"),
                      std::string::npos)
                << output;
            EXPECT_TRUE(std::filesystem::is_regular_file(machineDir / place.relative));
        }
    }
}

}  // namespace

// NRPK70_RoundTrip fails a round trip in which a program failed, whatever the differences say:
// here the package lacks the driver's data file, so the printer set-up tool makes nothing and the
// installer ends with its failed-step code 1.
TEST_F(ProgramsTest, RoundTripCommandFailsWhenAProgramFailed) {
    const std::filesystem::path package = workDir / "package";
    std::filesystem::copy(packageDir, package, std::filesystem::copy_options::recursive);
    std::filesystem::remove(package / "NRPK70.GPD");
    EXPECT_EQ(Run(NK_ROUNDTRIP, {"--package", package.string(), "--windows", "10x64", "--port", "usb"}, {}, "rt"), 1);
    EXPECT_NE(Output("rt").find("  FAILED: the installer ended with exit code 1, the uninstaller with 0\n"),
              std::string::npos)
        << Output("rt");
}
