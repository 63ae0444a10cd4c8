// The uninstaller started by the installer runs: "NRPK70_Installer /su" and the start with " /u"
// after a version conflict run the package's uninstaller as its own process on the same machine
// folder, from the folder and with the arguments the installer gave; the installer's exit code
// tells how it went. And a folder that is not a machine folder is refused by every program.
#include <filesystem>
#include <fstream>

#include "common/exitcode.h"
#include "programs_fixture.h"

namespace {

using programstest::kInstaller;
using programstest::kUninstaller;
using programstest::ProgramsTest;

constexpr const char16_t* kDriver = u"VORTELA NRP-K70";

// The setup log of a program as UTF-8 text (UTF-16LE after the byte-order mark).
std::string LogText(nk::sim::Machine& machine, const char16_t* pszLog) {
    const auto bytes = nk::sim::ReadHostFile(machine.HostPath(pszLog));
    std::u16string text;
    for (size_t i = 2; i + 1 < bytes.size(); i += 2) text.push_back(static_cast<char16_t>(bytes[i] | (bytes[i + 1] << 8)));
    return NkToUtf8(text);
}

bool Has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

TEST_F(ProgramsTest, SilentUninstallHandOffRemovesThePackage) {
    ASSERT_EQ(Run(kInstaller, {"/si", "COM3"}, {}, "install"), SETUP_EXIT_DONE) << Output("install");
    {
        // The driver's user-interface plug-in writes the package version into the printer's data;
        // with the same version installed, "/su" is handed over (another version is a conflict).
        auto pInstalled = Load();
        nk::sim::Printer* pPrinter = pInstalled->spooler.FindPrinter(kDriver);
        ASSERT_NE(pPrinter, nullptr);
        const std::pair<const char16_t*, BYTE> versions[] = {
            {u"MajorVersion", 1}, {u"MinorVersion", 0}, {u"BuildVersion", 8}, {u"ExtraVersion", 0}};
        for (const auto& [pszName, byValue] : versions)
            pPrinter->SetData(u"PrinterDriverData\\Properties", pszName, REG_DWORD, {byValue, 0, 0, 0});
        std::string strError;
        ASSERT_TRUE(pInstalled->Save(&strError)) << strError;
    }
    ASSERT_EQ(Run(kInstaller, {"/SU"}, {}, "handoff"), SETUP_EXIT_DONE) << Output("handoff");
    auto pMachine = Load();
    EXPECT_TRUE(pMachine->spooler.PrinterNames().empty());
    // The uninstaller ran from the package folder with "/su": driver, registration and
    // utilities folder are gone; its own file is the package's, which stays.
    EXPECT_EQ(pMachine->printSystem.FindDriver(kDriver), nullptr);
    EXPECT_EQ(pMachine->registry.Find(
                  u"HKEY_LOCAL_MACHINE\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\VORTELA_NRP-K70"),
              nullptr);
    EXPECT_FALSE(std::filesystem::exists(pMachine->HostPath(u"C:\\Windows\\NRP-K70")));
    EXPECT_TRUE(std::filesystem::exists(pMachine->HostPath(u"C:\\Package\\NRPK70_Uninstaller.exe")));
    EXPECT_TRUE(pMachine->PendingRenames().empty());
    const std::string log = LogText(*pMachine, u"C:\\Temp\\NRP-K70_UnInstaller.txt");
    EXPECT_TRUE(Has(log, "DeleteUninstallationInfo END")) << log;
    const auto launches = pMachine->Launches();
    ASSERT_FALSE(launches.empty());
    EXPECT_EQ(launches.back().kind, "ShellExecute");
    EXPECT_EQ(launches.back().file, u"C:\\Package\\NRPK70_Uninstaller.exe");
    EXPECT_EQ(launches.back().parameters, u"/su");
    EXPECT_EQ(launches.back().directory, u"C:\\Package");
}

TEST_F(ProgramsTest, SilentUninstallWithoutTheUninstallerFails) {
    // A package folder without the uninstaller: the hand-off cannot start.
    packageDir = workDir / "package";
    std::filesystem::copy(NK_SETUP_PACKAGE_DIR, packageDir, std::filesystem::copy_options::recursive);
    std::filesystem::remove(packageDir / "NRPK70_Uninstaller.exe");
    EXPECT_EQ(Run(kInstaller, {"/su"}, {}, "handoff"), SETUP_EXIT_STEP_FAILED) << Output("handoff");
    auto pMachine = Load();
    const std::string log = LogText(*pMachine, u"C:\\Temp\\NRP-K70_Installer.txt");
    EXPECT_TRUE(Has(log, "Installprinter : ShellExecute failed (2) : C:\\Package\\NRPK70_Uninstaller.exe")) << log;
    EXPECT_FALSE(std::filesystem::exists(pMachine->HostPath(u"C:\\Temp\\NRP-K70_UnInstaller.txt")));
}

TEST_F(ProgramsTest, VersionConflictRunsTheUninstallerShown) {
    // The first installation's printer has no version values: the second one is a conflict.
    ASSERT_EQ(Run(kInstaller, {"/si", "COM1"}, {}, "first"), SETUP_EXIT_DONE) << Output("first");
    // The installer's notice is answered from its script; the uninstaller, shown, reads the
    // terminal: it removes the printer the user leaves checked, and then the whole package.
    Start(kInstaller, {"/si", "COM3"}, "conflict", {"ok"});
    Send("uninstall");
    EXPECT_EQ(Finish(), SETUP_EXIT_VERSION_CONFLICT) << Output("conflict");
    const std::string output = Output("conflict");
    EXPECT_TRUE(Has(output, "There is a different version driver in this system.")) << output;
    EXPECT_TRUE(Has(output, "Uninstaller]")) << output;  // the uninstaller's window was shown
    auto pMachine = Load();
    EXPECT_TRUE(pMachine->spooler.PrinterNames().empty());
    const auto launches = pMachine->Launches();
    bool bStarted = false;
    for (const auto& l : launches) bStarted = bStarted || (l.kind == "WinExec" && l.file == u".\\NRPK70_Uninstaller.exe /u");
    EXPECT_TRUE(bStarted);
    const std::string log = LogText(*pMachine, u"C:\\Temp\\NRP-K70_UnInstaller.txt");
    EXPECT_TRUE(Has(log, "RemovePrinterObjects : VORTELA NRP-K70 has been removed.")) << log;
}

TEST_F(ProgramsTest, AFolderThatIsNoMachineIsRefusedAndLeftAlone) {
    std::ofstream(machineDir / "notes.txt") << "not a machine";
    for (const char* pszProgram : {kInstaller, kUninstaller}) {
        SCOPED_TRACE(pszProgram);
        EXPECT_EQ(Run(pszProgram, {"/si", "COM3"}, {}, "refused"), SETUP_EXIT_NO_MACHINE);
        EXPECT_TRUE(Has(Output("refused"), "NRPK70_MACHINE=" + machineDir.string() + ": not a machine folder"))
            << Output("refused");
        EXPECT_EQ(std::distance(std::filesystem::directory_iterator(machineDir), std::filesystem::directory_iterator()), 1);
    }
}

}  // namespace
