// What a process sees of a 64-bit machine: a 32-bit process runs under WOW64 (System32 is
// SysWOW64 but for the shared folders, Sysnative is the real System32, HKLM\SOFTWARE is its
// 32-bit view but for the shared keys, a NULL spooler environment is "Windows NT x86"); a
// 64-bit process and every process of a 32-bit machine see the one native view.
#include <gtest/gtest.h>

#include <filesystem>

#include "nk/sim.h"

namespace {

// Each kind sets two things in Become: whether the machine is 64-bit and whether the process is
// 32-bit. Wow64 is the only kind where the two differ, so it is the only one that gets
// redirection.
enum class Process { Wow64, Native64, Native32 };  // 32-bit on 64-bit, 64-bit, 32-bit machine

// Wow64 gives a 64-bit Windows 10 and a 32-bit process. Native64 makes both 64-bit, and Native32
// makes both 32-bit. Looped cases call this again on the same machine, so files and keys made by
// earlier cases stay in place.
void Become(nk::sim::Machine& machine, Process process) {
    nk::sim::SetWindowsVersion(machine.os, 10, 0, 0, process != Process::Native32);
    machine.SetProcess32Bit(process != Process::Native64);
}

// Labels the SCOPED_TRACE of a looped case, so a failure says which kind of process was in effect.
const char* Name(Process process) {
    return process == Process::Wow64 ? "32-bit process, 64-bit machine"
                                     : process == Process::Native64 ? "64-bit process" : "32-bit machine";
}

// Each test gets a fresh simulated machine. Exists and MakeFolder act directly on the host folder
// behind a native path, so no redirection applies to them and they show where a file really is.
// Write goes through CreateFileW, so it passes through the process's view.
class Wow64Test : public ::testing::Test {
protected:
    nk::sim::ScopedMachine machine;
    bool Exists(const std::u16string& nativePath) { return std::filesystem::exists(machine->HostPath(nativePath)); }
    void MakeFolder(const std::u16string& nativePath) { std::filesystem::create_directories(machine->HostPath(nativePath)); }
    // With CREATE_ALWAYS an existing file is overwritten, not refused. Write writes no data and
    // answers only whether the open succeeded.
    bool Write(const std::u16string& winPath) {
        HANDLE h = CreateFileW(winPath.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (h == INVALID_HANDLE_VALUE) return false;
        CloseHandle(h);
        return true;
    }
};

// Where a file written through a path lands (a native path), for each kind of process. The
// folder names follow Windows' rules: System32 -> SysWOW64 for a WOW64 process, except spool,
// catroot, catroot2, drivers\etc, logfiles and driverstore; Sysnative -> System32 (Vista on).
TEST_F(Wow64Test, FileWrittenThroughAPathLandsInTheProcessView) {
    struct Case {
        const char* name;
        Process process;
        std::u16string path;
        // An empty landing expects Write to fail. For example, a 64-bit process's Sysnative\j.dll
        // fails because no Sysnative folder exists for it.
        std::u16string landing;  // native path; empty: the write fails (no such folder)
    };
    const Case cases[] = {
        {"system folder", Process::Wow64, u"C:\\Windows\\System32\\a.dll", u"C:\\Windows\\SysWOW64\\a.dll"},
        {"any spelling", Process::Wow64, u"c:/WINDOWS/system32/b.dll", u"C:\\Windows\\SysWOW64\\b.dll"},
        {"through ..", Process::Wow64, u"C:\\Windows\\Temp\\..\\System32\\c.dll", u"C:\\Windows\\SysWOW64\\c.dll"},
        {"spool shared", Process::Wow64, u"C:\\Windows\\System32\\spool\\drivers\\x64\\d.dll",
         u"C:\\Windows\\System32\\spool\\drivers\\x64\\d.dll"},
        {"drivers\\etc shared", Process::Wow64, u"C:\\Windows\\System32\\drivers\\etc\\hosts",
         u"C:\\Windows\\System32\\drivers\\etc\\hosts"},
        {"drivers redirected", Process::Wow64, u"C:\\Windows\\System32\\drivers\\e.sys",
         u"C:\\Windows\\SysWOW64\\drivers\\e.sys"},
        {"catroot2 shared", Process::Wow64, u"C:\\Windows\\System32\\catroot2\\f.cat",
         u"C:\\Windows\\System32\\catroot2\\f.cat"},
        {"sysnative", Process::Wow64, u"C:\\Windows\\Sysnative\\g.dll", u"C:\\Windows\\System32\\g.dll"},
        {"outside", Process::Wow64, u"C:\\Windows\\h.dll", u"C:\\Windows\\h.dll"},
        {"64-bit system folder", Process::Native64, u"C:\\Windows\\System32\\i.dll", u"C:\\Windows\\System32\\i.dll"},
        {"64-bit sysnative", Process::Native64, u"C:\\Windows\\Sysnative\\j.dll", u""},
        {"32-bit machine", Process::Native32, u"C:\\Windows\\System32\\k.dll", u"C:\\Windows\\System32\\k.dll"},
        {"32-bit machine sysnative", Process::Native32, u"C:\\Windows\\Sysnative\\l.dll", u""},
    };
    // The SysWOW64 twins of the shared folders are created as well. If a shared path were wrongly
    // redirected, the write would then succeed and be caught by the absent checks below, instead
    // of just failing for lack of a folder.
    for (const auto* folder : {u"C:\\Windows\\System32\\drivers\\etc", u"C:\\Windows\\SysWOW64\\drivers",
                               u"C:\\Windows\\System32\\catroot2", u"C:\\Windows\\SysWOW64\\catroot2"})
        MakeFolder(folder);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SCOPED_TRACE(Name(c.process));
        Become(*machine, c.process);
        // Write's success must equal whether a landing is expected.
        EXPECT_EQ(Write(c.path), !c.landing.empty());
        if (!c.landing.empty()) {
            EXPECT_TRUE(Exists(c.landing));
            // Reading back through the same Win32 path must find the file, so lookups are
            // redirected the same way as creations.
            EXPECT_TRUE(GetFileAttributesW(c.path.c_str()) != INVALID_FILE_ATTRIBUTES);
        }
    }
    // The redirected files are not in the real System32, the shared ones not in SysWOW64.
    for (const auto* absent : {u"C:\\Windows\\System32\\a.dll", u"C:\\Windows\\System32\\drivers\\e.sys",
                               u"C:\\Windows\\SysWOW64\\catroot2\\f.cat", u"C:\\Windows\\SysWOW64\\i.dll"}) {
        // a.dll and e.sys went to SysWOW64, f.cat stayed in the real catroot2, and i.dll was
        // written by the 64-bit process straight into System32.
        SCOPED_TRACE(NkToUtf8(absent));
        EXPECT_FALSE(Exists(absent));
    }
}

// Every kind is told System32, even the WOW64 process whose writes there land in SysWOW64.
// GetSystemWow64DirectoryW answers 0 only on the 32-bit machine, and only IsWow64Process tells the
// kinds apart.
TEST_F(Wow64Test, SystemFolderNamesAreTheSameForEveryProcess) {
    for (Process process : {Process::Wow64, Process::Native64, Process::Native32}) {
        SCOPED_TRACE(Name(process));
        Become(*machine, process);
        WCHAR sz[MAX_PATH] = {};
        ASSERT_GT(GetSystemDirectoryW(sz, MAX_PATH), 0u);
        EXPECT_EQ(std::u16string(sz), u"C:\\Windows\\System32");
        BOOL bWow64 = TRUE;
        ASSERT_TRUE(IsWow64Process(GetCurrentProcess(), &bWow64));
        EXPECT_EQ(bWow64 != FALSE, process == Process::Wow64);
        const UINT cch = GetSystemWow64DirectoryW(sz, MAX_PATH);
        EXPECT_EQ(cch > 0, process != Process::Native32);
        if (cch) {
            EXPECT_EQ(std::u16string(sz), u"C:\\Windows\\SysWOW64");
        }
    }
}

TEST_F(Wow64Test, DisablingTheRedirectionReachesSystem32UntilReverted) {
    Become(*machine, Process::Wow64);
    PVOID pOld = nullptr;
    // The value written to pOld is what Wow64RevertWow64FsRedirection needs later to turn
    // redirection back on.
    ASSERT_TRUE(Wow64DisableWow64FsRedirection(&pOld));
    EXPECT_TRUE(Write(u"C:\\Windows\\System32\\off.dll"));
    EXPECT_TRUE(Exists(u"C:\\Windows\\System32\\off.dll"));
    // Sysnative still names the real folder while the redirection is off.
    EXPECT_TRUE(Write(u"C:\\Windows\\Sysnative\\native.dll"));
    EXPECT_TRUE(Exists(u"C:\\Windows\\System32\\native.dll"));
    // Once reverted, System32 again leads to SysWOW64, so on.dll is absent from the real folder.
    ASSERT_TRUE(Wow64RevertWow64FsRedirection(pOld));
    EXPECT_TRUE(Write(u"C:\\Windows\\System32\\on.dll"));
    EXPECT_TRUE(Exists(u"C:\\Windows\\SysWOW64\\on.dll"));
    EXPECT_FALSE(Exists(u"C:\\Windows\\System32\\on.dll"));

    // With no WOW64 layer, disabling fails with ERROR_INVALID_FUNCTION, just as the conformance
    // test sees for a 64-bit process.
    Become(*machine, Process::Native32);
    SetLastError(0);
    EXPECT_FALSE(Wow64DisableWow64FsRedirection(&pOld));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_FUNCTION));
}

// The queued deletion records the path the process actually reached, SysWOW64\late.dll, not the
// System32 spelling it passed. This way Restart removes the right file.
TEST_F(Wow64Test, ADeletionAtRestartNamesTheFileTheProcessReached) {
    Become(*machine, Process::Wow64);
    ASSERT_TRUE(Write(u"C:\\Windows\\System32\\late.dll"));
    ASSERT_TRUE(MoveFileExW(u"C:\\Windows\\System32\\late.dll", nullptr, MOVEFILE_DELAY_UNTIL_REBOOT));
    // A null target with MOVEFILE_DELAY_UNTIL_REBOOT queues exactly one entry.
    const auto pending = machine->PendingRenames();
    ASSERT_EQ(pending.size(), 1u);
    EXPECT_EQ(pending[0].source, u"C:\\Windows\\SysWOW64\\late.dll");
    machine->Restart();
    EXPECT_FALSE(Exists(u"C:\\Windows\\SysWOW64\\late.dll"));
}

// The spooler folders a NULL environment answers, per process, and those a named one does.
TEST_F(Wow64Test, NoEnvironmentIsTheCallersOnTheFolderCalls) {
    // A NULL environment means the caller's own: w32x86 for any 32-bit process, WOW64 included,
    // and x64 for a 64-bit one. Named environments match in any letter case. A 32-bit machine
    // refuses Windows x64, and Windows IA64 is refused by every kind.
    struct Case {
        Process process;
        const char16_t* pszEnvironment;
        std::u16string folder;  // empty: ERROR_INVALID_ENVIRONMENT
    };
    const Case cases[] = {
        {Process::Wow64, nullptr, u"w32x86"},
        {Process::Wow64, u"Windows x64", u"x64"},
        {Process::Wow64, u"windows nt x86", u"w32x86"},
        {Process::Native64, nullptr, u"x64"},
        {Process::Native64, u"Windows NT x86", u"w32x86"},
        {Process::Native32, nullptr, u"w32x86"},
        {Process::Native32, u"Windows x64", u""},
        {Process::Wow64, u"Windows IA64", u""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(Name(c.process));
        SCOPED_TRACE(c.pszEnvironment ? NkToUtf8(c.pszEnvironment) : "NULL");
        Become(*machine, c.process);
        // The calls take a writable LPWSTR, so the name is copied into a mutable string. A NULL
        // case stays nullptr.
        std::u16string environment = c.pszEnvironment ? c.pszEnvironment : u"";
        LPWSTR pEnvironment = c.pszEnvironment ? environment.data() : nullptr;
        // The same environment is checked against both folder calls: spool\drivers\<env> and
        // spool\prtprocs\<env>.
        for (const bool bDrivers : {true, false}) {
            WCHAR sz[MAX_PATH] = {};
            DWORD cbNeeded = 0;
            // Clearing the error first means the check sees only this call's error.
            SetLastError(0);
            const BOOL bOk = bDrivers ? GetPrinterDriverDirectoryW(nullptr, pEnvironment, 1,
                                                                   reinterpret_cast<LPBYTE>(sz), sizeof sz, &cbNeeded)
                                      : GetPrintProcessorDirectoryW(nullptr, pEnvironment, 1,
                                                                    reinterpret_cast<LPBYTE>(sz), sizeof sz, &cbNeeded);
            if (c.folder.empty()) {
                EXPECT_FALSE(bOk);
                EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_ENVIRONMENT));
                continue;
            }
            ASSERT_TRUE(bOk);
            EXPECT_EQ(std::u16string(sz), std::u16string(u"C:\\Windows\\System32\\spool\\") +
                                              (bDrivers ? u"drivers\\" : u"prtprocs\\") + c.folder);
        }
    }
}

// The driver and processor are registered only under Windows x64. Writing the driver's file as a
// WOW64 process still lands in the real System32, because spool is a shared folder.
class Wow64SpoolerTest : public Wow64Test {
protected:
    // The driver and print processor as the set-up tool installs them on a 64-bit machine: in
    // the machine's own environment only.
    void SetUp() override {
        Become(*machine, Process::Wow64);
        nk::sim::PrinterDriver driver;
        driver.name = u"VORTELA NRP-K70";
        driver.environment = u"Windows x64";
        driver.driverPath = u"NRPK70.dll";
        machine->printSystem.drivers.push_back(driver);
        machine->printSystem.processors.push_back({u"VTX PRINT PROCESSOR NRP-K70", u"NKPRO70.dll", u"Windows x64"});
        MakeFolder(u"C:\\Windows\\System32\\spool\\drivers\\x64\\3");
        ASSERT_TRUE(Write(u"C:\\Windows\\System32\\spool\\drivers\\x64\\3\\NRPK70.dll"));
    }
    // The first call has no buffer and learns only cbNeeded. The second fills a level-3 array of
    // DRIVER_INFO_3W from the buffer's start, and its strings point into the same buffer. Each
    // entry reads "name / environment / driver path".
    std::vector<std::u16string> DriverNames(LPWSTR pEnvironment) {
        DWORD cbNeeded = 0, cReturned = 0;
        EnumPrinterDriversW(nullptr, pEnvironment, 3, nullptr, 0, &cbNeeded, &cReturned);
        std::vector<BYTE> buffer(cbNeeded);
        EXPECT_TRUE(EnumPrinterDriversW(nullptr, pEnvironment, 3, buffer.data(), cbNeeded, &cbNeeded, &cReturned));
        std::vector<std::u16string> names;
        for (DWORD i = 0; i < cReturned; ++i) {
            const auto& info = reinterpret_cast<const DRIVER_INFO_3W*>(buffer.data())[i];
            names.push_back(std::u16string(info.pName) + u" / " + info.pEnvironment + u" / " + info.pDriverPath);
        }
        return names;
    }
    // These are writable strings because the calls take LPWSTR. The word all asks for every
    // environment at once.
    std::u16string x64 = u"Windows x64", all = u"all";
};

// A WOW64 caller with NULL sees its own x86 environment, which holds no driver. Naming x64 or all
// lists the driver, with its file given as a full spool path. Once the process is 64-bit, NULL
// means x64 and finds the driver.
TEST_F(Wow64SpoolerTest, EnumeratingWithoutEnvironmentListsTheCallersOnly) {
    EXPECT_EQ(DriverNames(nullptr), std::vector<std::u16string>());
    const std::vector<std::u16string> x64Driver{
        u"VORTELA NRP-K70 / Windows x64 / C:\\Windows\\System32\\spool\\drivers\\x64\\3\\NRPK70.dll"};
    EXPECT_EQ(DriverNames(x64.data()), x64Driver);
    EXPECT_EQ(DriverNames(all.data()), x64Driver);
    Become(*machine, Process::Native64);
    EXPECT_EQ(DriverNames(nullptr), x64Driver);
}

// With NULL, both deletions look in the caller's x86 environment and report the driver or
// processor as unknown.
TEST_F(Wow64SpoolerTest, DeletingWithoutEnvironmentMissesTheNativeDriverAndProcessor) {
    WCHAR szDriver[] = u"VORTELA NRP-K70";
    WCHAR szProcessor[] = u"VTX PRINT PROCESSOR NRP-K70";
    SetLastError(0);
    EXPECT_FALSE(DeletePrinterDriverExW(nullptr, nullptr, szDriver, DPD_DELETE_UNUSED_FILES, 3));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_UNKNOWN_PRINTER_DRIVER));
    EXPECT_FALSE(DeletePrintProcessorW(nullptr, nullptr, szProcessor));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_UNKNOWN_PRINTPROCESSOR));
    // Named, the native ones go, with the driver's file in its own environment's folder.
    EXPECT_TRUE(DeletePrinterDriverExW(nullptr, x64.data(), szDriver, DPD_DELETE_UNUSED_FILES, 3));
    EXPECT_FALSE(Exists(u"C:\\Windows\\System32\\spool\\drivers\\x64\\3\\NRPK70.dll"));
    EXPECT_TRUE(DeletePrintProcessorW(nullptr, x64.data(), szProcessor));
    EXPECT_TRUE(machine->printSystem.drivers.empty());
    // Every processor left must be winprint, so the named one is gone.
    for (const auto& processor : machine->printSystem.processors) EXPECT_EQ(processor.name, u"winprint");
}

// Registry views: (process, key opened, flags) -> the physical key created.
TEST_F(Wow64Test, RegistryKeyLandsInTheViewOfTheProcessAndFlags) {
    struct Case {
        const char* name;
        Process process;
        const char16_t* pszKey;
        REGSAM sam;
        const char16_t* pszPhysical;
    };
    const Case cases[] = {
        {"redirected", Process::Wow64, u"SOFTWARE\\Vendor\\A", 0, u"SOFTWARE\\WOW6432Node\\Vendor\\A"},
        {"64-bit key asked", Process::Wow64, u"SOFTWARE\\Vendor\\B", KEY_WOW64_64KEY, u"SOFTWARE\\Vendor\\B"},
        {"shared", Process::Wow64, u"SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\Print\\C", 0,
         u"SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\Print\\C"},
        {"policies shared", Process::Wow64, u"SOFTWARE\\Policies\\D", 0, u"SOFTWARE\\Policies\\D"},
        {"uninstall redirected", Process::Wow64, u"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\E", 0,
         u"SOFTWARE\\WOW6432Node\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\E"},
        {"system", Process::Wow64, u"SYSTEM\\CurrentControlSet\\F", 0, u"SYSTEM\\CurrentControlSet\\F"},
        {"64-bit process", Process::Native64, u"SOFTWARE\\Vendor\\G", 0, u"SOFTWARE\\Vendor\\G"},
        {"32-bit key asked", Process::Native64, u"SOFTWARE\\Vendor\\H", KEY_WOW64_32KEY,
         u"SOFTWARE\\WOW6432Node\\Vendor\\H"},
        {"32-bit machine", Process::Native32, u"SOFTWARE\\Vendor\\I", KEY_WOW64_32KEY, u"SOFTWARE\\Vendor\\I"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Become(*machine, c.process);
        HKEY h = nullptr;
        // The sam flag is OR'd into the access mask. On the 32-bit machine KEY_WOW64_32KEY is
        // ignored and no WOW6432Node appears.
        ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, c.pszKey, 0, nullptr, REG_OPTION_NON_VOLATILE,
                                  KEY_ALL_ACCESS | c.sam, nullptr, &h, nullptr),
                  ERROR_SUCCESS);
        RegCloseKey(h);
        // registry.Find takes the full path, starting with HKEY_LOCAL_MACHINE.
        const std::u16string physical = std::u16string(u"HKEY_LOCAL_MACHINE\\") + c.pszPhysical;
        EXPECT_NE(machine->registry.Find(physical), nullptr);
        // The key under its requested name exists only when that name is the physical one. For
        // example, Vendor\A is not found because it was created under WOW6432Node\Vendor\A.
        EXPECT_EQ(machine->registry.Find(u"HKEY_LOCAL_MACHINE\\" + std::u16string(c.pszKey)) != nullptr,
                  physical == u"HKEY_LOCAL_MACHINE\\" + std::u16string(c.pszKey));
    }
}

}  // namespace
