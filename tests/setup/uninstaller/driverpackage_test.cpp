// The package steps of the spooler: driver, language monitor, print processor and the driver
// component files, each through the spooler first and by its registry key when refused.
#include "package_fixture.h"
#include "removalsteps.h"

namespace {

using namespace uninstalltest;

// Fixture for the spooler's package steps: it builds the registry paths of the driver, printer,
// monitor and processor under kPrintKey. The driver and processor paths take their environment
// part from EnvironmentName(), so a test that switches Windows builds these keys after UseWindows,
// as the processor loop below does.
class DriverPackageTest : public PackageTest {
protected:
    // On 32-bit XP this yields the path the log shows in MissingKeysMakeTheFallbackFail:
    // "...\Print\Environments\Windows NT x86\Drivers\Version-3\VORTELA NRP-K70".
    std::u16string DriverKey() {
        return std::u16string(kPrintKey) + u"\\Environments\\" + EnvironmentName() + u"\\Drivers\\Version-3\\" + kDriverName;
    }
    std::u16string PrinterKey() { return std::u16string(kPrintKey) + u"\\Printers\\" + kDriverName; }
    std::u16string MonitorKey() { return std::u16string(kPrintKey) + u"\\Monitors\\" + kMonitorName; }
    std::u16string ProcessorKey() {
        return std::u16string(kPrintKey) + u"\\Environments\\" + EnvironmentName() + u"\\Print Processors\\" +
               kProcessorName;
    }
    // Drops the last monitor the simulated spooler knows, so it takes away the package's monitor
    // only when InstallPackage added that monitor last.
    void RemoveMonitorFromSpooler() { machine->printSystem.monitors.pop_back(); }
};

// ---- DeletePrinterDrv ----------------------------------------------------------------------
struct DriverCase {
    // Both the printed parameter and the generated test name, so it must stay a valid gtest name:
    // letters, digits and underscores only.
    const char* pszName;
    const WindowsVersion* pWindows;
    bool bKeepPrinter;        // a printer still uses the driver: the spooler refuses (3001)
    DWORD dwInjected;         // failure of DeletePrinterDriverExW, 0 for none
    // How many calls in a row fail with dwInjected: 1 fails only the first, 2 the first two.
    uint32_t nInjected;
    bool bExpected;           // the step's result
    bool bDriverLeft;         // the driver still known to the spooler
    // Whether the printer's key is still in the registry after the step.
    bool bPrinterKeyLeft;
    const char* pszLogLine;   // a line the log must hold, or nullptr
};

// RefusedOn32Bit: the kept printer makes the spooler refuse with 3001, and SHDeleteKey then takes
// both keys, so the step succeeds although the spooler still lists the driver. RefusedOn64Bit: the
// same refusal, but the 64-bit delete fails with 5 on the printer key's subkeys, so the step fails
// and that key stays. SpoolerReachedOnRetry: one failed call, then the driver is gone.
const DriverCase kDriverCases[] = {
    {"RemovedBySpooler", &kWindows10x64, false, 0, 0, true, false, false, nullptr},
    {"SpoolerReachedOnRetry", &kWindows10x64, false, RPC_S_CALL_FAILED, 1, true, false, false, nullptr},
    // 32-bit: both keys go with everything below them.
    {"RefusedOn32Bit", &kWindowsXp32, true, 0, 0, true, true, false, "DeletePrinterDriverEx returned FALSE. (3001)"},
    // 64-bit: the printer key still has subkeys, which the 64-bit view's delete refuses.
    {"RefusedOn64Bit", &kWindows10x64, true, 0, 0, false, true, true,
     "MyRegDeleteKeyEx failed : SYSTEM\\CurrentControlSet\\Control\\Print\\Printers\\VORTELA NRP-K70 (5) "},
    {"UnreachableTwice", &kWindows10x32, true, RPC_S_SERVER_UNAVAILABLE, 2, true, true, false,
     "DeletePrinterDriverEx returned FALSE. (1722)"},
};

// gtest prints the parameter with this in failure messages instead of dumping the struct's bytes.
void PrintTo(const DriverCase& c, std::ostream* pOut) { *pOut << c.pszName; }

class DriverRemovalTest : public DriverPackageTest, public ::testing::WithParamInterface<DriverCase> {};

// Every case expects the driver key gone at the end, whether the spooler removed the driver or the
// step fell back to deleting keys.
TEST_P(DriverRemovalTest, DriverAndItsKeysOrTheKeysDirectly) {
    const DriverCase& c = GetParam();
    UseWindows(*c.pWindows);
    InstallPackage();
    machine->registry.Create(DriverKey());  // as the spooler of that Windows keeps it
    if (!c.bKeepPrinter) {  // the printer gone as the spooler deletes it, with its key
        machine->spooler.RemovePrinter(kDriverName);
        machine->registry.Delete(PrinterKey(), true);
    }
    // A zero error means no injected failure, and nInjected is then ignored.
    if (c.dwInjected) machine->failures.FailCall("DeletePrinterDriverExW", c.dwInjected, c.nInjected);

    EXPECT_EQ(DeletePrinterDrv(Context()), c.bExpected);
    EXPECT_EQ(machine->printSystem.FindDriver(kDriverName) != nullptr, c.bDriverLeft);
    EXPECT_FALSE(KeyExists(DriverKey()));
    EXPECT_EQ(KeyExists(PrinterKey()), c.bPrinterKeyLeft);
    if (c.pszLogLine) {
        EXPECT_TRUE(LogHas(c.pszLogLine));
    }
    EXPECT_TRUE(LogHas("PRINTER DRIVER NAME : VORTELA NRP-K70"));
    // END is the last line in every case, including RefusedOn64Bit where the step fails, so the
    // step logs its end on each path.
    EXPECT_EQ(LogMessages().back(), "DeletePrinterDrv END");
    // The spooler is restarted in every case and runs afterwards.
    EXPECT_GE(Spooler().nStops, 1u);
    EXPECT_TRUE(machine->spooler.IsRunning());
}

INSTANTIATE_TEST_SUITE_P(Cases, DriverRemovalTest, ::testing::ValuesIn(kDriverCases),
                         [](const ::testing::TestParamInfo<DriverCase>& param) { return param.param.pszName; });

// With the driver key removed beforehand, the fallback's SHDeleteKey fails with 2 and the step
// returns false. The printer key is still deleted, so the fallback tries each key even after the
// first one fails.
TEST_F(DriverPackageTest, MissingKeysMakeTheFallbackFail) {
    UseWindows(kWindowsXp32);
    InstallPackage();
    machine->registry.Delete(DriverKey(), true);
    // The printer is kept here, so the spooler refuses the driver and the step takes the fallback.
    EXPECT_FALSE(DeletePrinterDrv(Context()));
    EXPECT_TRUE(LogHas("SHDeleteKey failed : SYSTEM\\CurrentControlSet\\Control\\Print\\Environments\\Windows NT "
                       "x86\\Drivers\\Version-3\\VORTELA NRP-K70 (2) "));
    EXPECT_FALSE(KeyExists(PrinterKey()));  // the second key is still deleted
}

// ---- DeleteLanguageMonitor -----------------------------------------------------------------
TEST_F(DriverPackageTest, MonitorAndItsFilesOn64Bit) {
    // No UseWindows call: the test runs on the fixture's default Windows, which the test name
    // takes as 64-bit, so all three copies of the monitor DLL are expected gone.
    InstallPackage();
    DeleteLanguageMonitor(Context());
    // Checks every monitor still known; any entry with the package's monitor name fails the test.
    for (const auto& monitor : machine->printSystem.monitors) EXPECT_NE(monitor.name, kMonitorName);
    EXPECT_FALSE(KeyExists(MonitorKey()));
    EXPECT_FALSE(Exists(u"C:\\Windows\\System32\\NKMON70.dll"));
    EXPECT_FALSE(Exists(u"C:\\Windows\\SysWOW64\\NKMON70.dll"));
    EXPECT_FALSE(Exists(u"C:\\Windows\\NKMON70.dll"));
    EXPECT_TRUE(LogHas("L/M NAME : VTX Language Monitor NRP-K70"));
    EXPECT_EQ(LogMessages().back(), "DeleteLanguageMonitor END");
}

// Without the monitor in the spooler, DeleteMonitor fails with 3000 and its system text is logged,
// but the key and the System32 file still go. The copy in C:\Windows stays because that folder is
// looked at only under WOW64.
TEST_F(DriverPackageTest, MonitorNotInstalledStillLosesKeyAndFiles) {
    UseWindows(kWindowsXp32);
    InstallPackage();
    RemoveMonitorFromSpooler();
    Touch(u"C:\\Windows\\NKMON70.dll");  // not looked at without WOW64
    DeleteLanguageMonitor(Context());
    EXPECT_TRUE(LogHas("DeleteMonitor Error : (3000)"));
    EXPECT_TRUE(LogHas("The specified print monitor is unknown or not installed on this system."));
    EXPECT_FALSE(KeyExists(MonitorKey()));
    EXPECT_FALSE(Exists(u"C:\\Windows\\System32\\NKMON70.dll"));
    EXPECT_TRUE(Exists(u"C:\\Windows\\NKMON70.dll"));

    // Once more: the key is gone now, which only gives a log line; the missing file too.
    DeleteLanguageMonitor(Context());
    // A second run finds neither the key (SHDeleteKey error 2) nor the file. Each miss is only
    // logged, and the step goes on.
    EXPECT_TRUE(LogHas("SHDeleteKey failed : SYSTEM\\CurrentControlSet\\Control\\Print\\Monitors\\VTX Language "
                       "Monitor NRP-K70 (2) "));
    EXPECT_TRUE(LogHas("DeleteFile SRC : C:\\Windows\\System32\\NKMON70.dll, The system cannot find the file specified."));
}

// The missing GetSystemWow64DirectoryW leaves the SysWOW64 folder unknown, so its copy survives.
// One failure of DeleteMonitorW with 1722 leaves no error line, so a second attempt took the
// monitor. The key and the C:\Windows copy still go.
TEST_F(DriverPackageTest, MonitorRetryAndMissingWow64FolderEntry) {
    InstallPackage();
    machine->os.missingEntries.insert("GetSystemWow64DirectoryW");
    machine->failures.FailCall("DeleteMonitorW", RPC_S_SERVER_UNAVAILABLE, 1);
    DeleteLanguageMonitor(Context());
    EXPECT_FALSE(LogHas("DeleteMonitor Error : (1722)"));
    EXPECT_FALSE(KeyExists(MonitorKey()));
    EXPECT_TRUE(Exists(u"C:\\Windows\\SysWOW64\\NKMON70.dll"));  // its folder is not known
    EXPECT_FALSE(Exists(u"C:\\Windows\\NKMON70.dll"));
}

// ---- DeleteProcessor -----------------------------------------------------------------------
TEST_F(DriverPackageTest, ProcessorAndItsFile) {
    // With the spooler service running normally, no "net" command is launched.
    InstallPackage();
    DeleteProcessor(Context());
    for (const auto& processor : machine->printSystem.processors) EXPECT_NE(processor.name, kProcessorName);
    EXPECT_FALSE(KeyExists(ProcessorKey()));
    EXPECT_FALSE(Exists(machine->PrintProcessorDir() + u"\\NKPRO70.dll"));
    EXPECT_TRUE(LaunchedWinExec().empty());
    EXPECT_TRUE(LogHas("PROCESSOR NAME : VTX PRINT PROCESSOR NRP-K70"));
}

// With the spooler service off, the only WinExec launch is "net start spooler", and at least 2000
// ms pass by NowMs, the step's wait for the spooler to come up. Key and file are still removed.
TEST_F(DriverPackageTest, ProcessorRetryStartsTheSpoolerByCommandOnly) {
    InstallPackage();
    machine->SetSpoolerService(false);
    const int64_t llStart = NowMs();
    DeleteProcessor(Context());
    EXPECT_EQ(LaunchedWinExec(), (std::vector<std::string>{"net start spooler"}));
    EXPECT_GE(NowMs() - llStart, 2000);
    EXPECT_FALSE(KeyExists(ProcessorKey()));
    EXPECT_FALSE(Exists(machine->PrintProcessorDir() + u"\\NKPRO70.dll"));
}

// Two Windows in one test: each pass creates the processor key directly, without InstallPackage,
// and fails DeletePrintProcessorW once with access denied. Error 5 is logged and the key of that
// Windows' environment is deleted.
TEST_F(DriverPackageTest, RefusedProcessorLosesTheKeyOfItsEnvironment) {
    for (const WindowsVersion* pWindows : {&kWindowsXp32, &kWindows10x64}) {
        SCOPED_TRACE(pWindows->pszName);
        UseWindows(*pWindows);
        machine->registry.Create(ProcessorKey());
        machine->failures.FailCall("DeletePrintProcessorW", ERROR_ACCESS_DENIED, 1);
        DeleteProcessor(Context());
        EXPECT_TRUE(LogHas("DeletePrintProcessor Error : (5)"));
        EXPECT_FALSE(KeyExists(ProcessorKey()));
    }
}

// ---- DeleteDriverComponent -----------------------------------------------------------------
TEST_F(DriverPackageTest, ComponentPathsInTheirOrder) {
    // The ten files of the package in the order they are deleted; <Drivers> gets "\3\".
    const std::vector<NkWString> expected = {
        WSZ("C:\\W\\NRPK70.dll"),  WSZ("D\\3\\NRPK70.dll"), WSZ("D\\3\\NRPK70.GPD"), WSZ("C:\\W\\NRPK70.GPD"),
        WSZ("D\\3\\NRPK70.BUD"),   WSZ("D\\3\\NKUI70.dll"), WSZ("C:\\W\\NKUI70.dll"), WSZ("C:\\W\\NKUNI70.dll"),
        WSZ("D\\3\\NKUNI70.dll"),  WSZ("C:\\W\\NKUI70.INI"),
    };
    // Worked case: with Windows folder "C:\W" and driver folder "D", the driver-folder entries
    // become "D\3\...". The two folders interleave in the fixed order of the table, with the INI
    // last.
    EXPECT_EQ(DriverComponentPaths(WSZ("C:\\W"), WSZ("D")), expected);
    // A folder that is not known leaves out its files: five in each folder.
    EXPECT_EQ(DriverComponentPaths(WSZ("C:\\W"), NkWString()).size(), 5u);
    EXPECT_EQ(DriverComponentPaths(NkWString(), WSZ("D")).size(), 5u);
}

// Both ".dll" and ".DLL" are replaced, a name without an extension gets one appended, and the dot
// in a folder part such as "ui.v2" is not taken for the extension.
TEST_F(DriverPackageTest, ExtensionsAreReplacedWhateverTheirCase) {
    struct Case {
        const WCHAR* pszName;
        const WCHAR* pszExtension;
        const WCHAR* pszExpected;
    };
    const Case cases[] = {
        {WSZ("NKUI70.dll"), WSZ(".INI"), WSZ("NKUI70.INI")},
        {WSZ("NKUI70.DLL"), WSZ(".INI"), WSZ("NKUI70.INI")},
        {WSZ("NRPK70.GPD"), WSZ(".BUD"), WSZ("NRPK70.BUD")},
        {WSZ("NKUI70"), WSZ(".INI"), WSZ("NKUI70.INI")},
        {WSZ("ui.v2\\NKUI70"), WSZ(".INI"), WSZ("ui.v2\\NKUI70.INI")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(NkToUtf8(c.pszName));
        EXPECT_EQ(ReplaceExtension(c.pszName, c.pszExtension), NkWString(c.pszExpected));
    }
}

// The spooler is stopped once and started once through the service, with no "net" command, and
// each file goes from both folders; the INI is in C:\Windows only.
TEST_F(DriverPackageTest, ComponentsGoWithTheSpoolerStoppedInTheirOrder) {
    InstallPackage();
    const std::u16string drivers3 = machine->DriverDir() + u"\\3\\";
    DeleteDriverComponent(Context());
    for (const char16_t* file : {u"NRPK70.dll", u"NRPK70.GPD", u"NRPK70.BUD", u"NKUI70.dll", u"NKUNI70.dll"}) {
        EXPECT_FALSE(Exists(drivers3 + file));
        EXPECT_FALSE(Exists(std::u16string(u"C:\\Windows\\") + file));
    }
    EXPECT_FALSE(Exists(u"C:\\Windows\\NKUI70.INI"));
    EXPECT_EQ(Spooler().nStops, 1u);
    EXPECT_EQ(Spooler().nStarts, 1u);
    EXPECT_TRUE(machine->spooler.IsRunning());
    EXPECT_TRUE(LaunchedWinExec().empty());
    // The order of the table: the log holds one line per file.
    int nAt = -1;
    // nAt starts at -1, so the first search covers the whole log. Each later path's line must come
    // after the previous one, which ties the log's order to DriverComponentPaths.
    for (const NkWString& path : DriverComponentPaths(WSZ("C:\\Windows"), machine->DriverDir())) {
        SCOPED_TRACE(NkToUtf8(path));
        const int nNext = LogIndex("DeleteFile : " + NkToUtf8(path), nAt);
        EXPECT_GT(nNext, nAt);
        nAt = nNext;
    }
}

// The locked NKUNI70.dll in the driver folder is ninth in the table and the INI is tenth. The INI
// being gone shows the step goes past a file it cannot delete, logging the sharing violation's
// system text.
TEST_F(DriverPackageTest, LockedComponentIsLoggedAndTheOthersGo) {
    InstallPackage();
    const std::u16string locked = machine->DriverDir() + u"\\3\\NKUNI70.dll";
    machine->failures.LockFile(locked);
    DeleteDriverComponent(Context());
    EXPECT_TRUE(Exists(locked));
    EXPECT_TRUE(LogHas("DeleteFile SRC : " + NkToUtf8(locked) +
                       ", The process cannot access the file because it is being used by another process."));
    EXPECT_FALSE(Exists(u"C:\\Windows\\NKUI70.INI"));
}

// Windows 5.0 with version 2004 makes the step use only "net stop spooler" and then "net start
// spooler", waiting at least 4000 ms by NowMs. On 2016, with a service that refuses to stop, one
// launch is added, "net stop spooler", so the start afterwards needed no command.
TEST_F(DriverPackageTest, OldSystemsAndRefusingServicesUseTheNetCommand) {
    // Below Windows XP only the commands are used; a service that does not stop gets them too.
    machine->os.dwMajor = 5;
    machine->os.dwMinor = 0;
    // The context's version number is set along with the os fields; the second half changes only
    // this number.
    Context().m_nOSVersion = 2004;
    InstallPackage();
    const int64_t llStart = NowMs();
    DeleteDriverComponent(Context());
    EXPECT_EQ(LaunchedWinExec(), (std::vector<std::string>{"net stop spooler", "net start spooler"}));
    EXPECT_GE(NowMs() - llStart, 4000);
    EXPECT_TRUE(machine->spooler.IsRunning());
    EXPECT_FALSE(Exists(u"C:\\Windows\\NKUI70.INI"));

    Context().m_nOSVersion = 2016;
    Spooler().bAcceptsStop = false;
    DeleteDriverComponent(Context());
    EXPECT_EQ(LaunchedWinExec().size(), 3u);  // "net stop spooler" after the refused stop
    EXPECT_EQ(LaunchedWinExec().back(), "net stop spooler");
}

}  // namespace
