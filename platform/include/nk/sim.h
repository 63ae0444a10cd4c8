// sim.h - the simulated Windows machine that the platform layer's calls act on.
//
// One Machine holds what a Windows machine holds for this product: a root folder on disk into
// which Windows paths map (C:\Windows, its system and temp folders, the spooler's folders), the
// clock, the code pages, the spooler with its printers and their data, the record of programs
// started, and the failure plan that makes chosen calls fail so that every failure path of the
// system can be tested. Nothing reaches the real system.
//
// Hosts and tests own a Machine and make it current (SetCurrentMachine / ScopedMachine); the
// Win32-style calls of the layer act on the current machine. Not for system code: plugin/ and
// setup/ only see the Win32 calls.
//
//   nk::sim::ScopedMachine machine;                 // fresh machine in a temporary folder
//   machine->clock.SetLocal({2024, 3, 0, 14, 15, 30, 12, 0});
//   auto& p = machine->spooler.AddPrinter(u"VORTELA NRP-K70");
//   p.SetData(u"PrinterDriverData\\Properties", u"MISC", REG_BINARY, bytes);
#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "nkplatform.h"
#include "nk/sim_system.h"

namespace nk::sim {

// Calendar conversions: milliseconds since 1601-01-01 (the FILETIME epoch) <-> SYSTEMTIME.
int64_t SystemTimeToMs(const SYSTEMTIME& st);
SYSTEMTIME MsToSystemTime(int64_t ms);

// Local time of the machine. Runs with the wall clock from the moment it was set unless frozen.
// Freezing stops it where it stands; setting a frozen clock puts it exactly at the time given
// (so tests freeze first, then set).
class Clock {
public:
    Clock();
    void SetLocal(const SYSTEMTIME& stLocal);
    SYSTEMTIME Local() const;
    SYSTEMTIME Utc() const;
    // 100-ns intervals since 1601-01-01 UTC, as FILETIME counts.
    uint64_t UtcFileTime() const;
    void Freeze(bool bFrozen);
    void Advance(uint64_t ms);
    // Minutes that UTC is ahead of local time (Windows' bias): local = UTC - bias.
    void SetBiasMinutes(int32_t nBias);
    int32_t BiasMinutes() const;

private:
    mutable std::mutex m_mutex;
    int64_t m_llLocalMsAtSet;  // local ms since 1601 when set
    int64_t m_llSteadyAtSet;   // steady clock ms when set
    bool m_bFrozen = false;
    int32_t m_nBias = 0;
    int64_t NowLocalMs() const;
};

// What a failure plan does with what it missed: a failure planned for a call or an allocation
// that did not happen, and a call name that is no failable call. The handler gets one line per
// miss when the plan's entries end (see FailurePlan). The default handler prints it and aborts;
// the test programs set one that fails the running test (tests/support/planmiss.cpp), so that no
// plan can miss unnoticed.
using PlanMissHandler = void (*)(const std::string& miss);
// Sets the handler and answers the one before.
PlanMissHandler SetPlanMissHandler(PlanMissHandler pfnHandler);

// Calls that are made to fail on demand. An entry (allocation or call) whose failure has not
// come about when it is replaced, cancelled, reset or the machine ends is a miss and goes to the
// plan miss handler, as does a name given to FailCall that is no failable call; a test that
// expects a miss takes it first (TakeMisses).
class FailurePlan {
public:
    FailurePlan() = default;
    ~FailurePlan();
    FailurePlan(const FailurePlan&) = delete;
    FailurePlan& operator=(const FailurePlan&) = delete;

    // The n-th allocation from now (1 = the next one) fails; 0 cancels.
    void FailAllocation(uint64_t n);
    // Every allocation from the n-th one on fails until Reset.
    void FailAllocationsFrom(uint64_t n);
    // Called by the allocator: answers true when this allocation is to fail.
    bool NextAllocationFails();
    // Allocations asked for so far on this machine, failed ones included.
    uint64_t AllocationCount() const { return m_ullAllocations.load(); }
    // A file (Windows path, compared case-insensitively) that cannot be opened by anyone:
    // CreateFile fails with ERROR_SHARING_VIOLATION, as for a file held by another process.
    void LockFile(const std::u16string& winPath);
    void UnlockFile(const std::u16string& winPath);
    bool IsLocked(const std::u16string& winPath) const;
    // A folder (Windows path, compared case-insensitively) on a full disk: a write to a file
    // opened below it afterwards writes nothing and fails with ERROR_DISK_FULL, and the folder
    // and what is below it have no bytes free (GetDiskFreeSpaceExW).
    void FillDiskOf(const std::u16string& winFolder);
    bool IsOnFullDisk(const std::u16string& winPath) const;
    // Clears the plan (an allocation entry that has not come about is a miss).
    void Reset();

    // A call of the layer by name ("RegCreateKeyExW", "OpenSCManagerW", "StartServiceW",
    // "EnumPrinterDriversW", "CreateDirectoryW", "SetupDiRemoveDevice", ...; FailableCalls lists
    // them all) fails with dwError for nTimes calls (0xFFFFFFFF: from now on) after nSkip calls
    // that succeed. nTimes 0 cancels the call's plan. An entry of the call that has not come
    // about is a miss when this replaces or cancels it.
    void FailCall(const std::string& call, DWORD dwError, uint32_t nTimes = 1, uint32_t nSkip = 0);
    // Called by the layer at the start of a failable call: true, with the error, when it is to fail.
    bool NextCallFails(const std::string& call, DWORD* pdwError);
    // The names of the layer's calls that FailCall can make fail.
    static const std::vector<std::string>& FailableCalls();
    // Takes what the plan has missed so far out of it, one line each, instead of reporting it
    // when the plan ends: a name given to FailCall that is no failable call, a call entry whose
    // failures did not all happen (the call was not made often enough; a plan "from now on"
    // misses when the call never failed), the pending allocation entry, and a failable call
    // asked under a name that is not listed. The entries taken end; those that came about stay
    // in force. For tests that expect a miss, and sweeps that learn what a flow did not call.
    std::vector<std::string> TakeMisses();

private:
    struct CallFailure {
        DWORD dwError = 0;
        uint32_t nTimes = 0;
        uint32_t nSkip = 0;
        uint32_t nFailed = 0;  // failures that happened
    };
    // The misses of the pending allocation entry, and of the call entries and names, taken out
    // of the plan; reported by the caller. The call part runs under m_mutex.
    std::vector<std::string> TakeAllocationMiss();
    std::vector<std::string> TakeCallMissesLocked();
    static std::optional<std::string> CallMiss(const std::string& call, const CallFailure& f);
    static void ReportMisses(const std::vector<std::string>& misses);

    std::map<std::string, CallFailure> m_calls;
    std::vector<std::string> m_unknownNames;
    mutable std::mutex m_mutex;
    std::atomic<uint64_t> m_ullAllocations{0};
    uint64_t m_ullPlannedAllocation = 0;   // n of the pending allocation entry
    uint64_t m_ullAllocationsAtPlan = 0;   // the count when it was planned
    std::atomic<uint64_t> m_ullAllocCountdown{0};
    std::atomic<bool> m_bFailFromCountdown{false};
    std::atomic<bool> m_bFailingAll{false};
    std::vector<std::u16string> m_lockedFiles;
    std::vector<std::u16string> m_fullFolders;
};

// A program start that the machine recorded instead of running it.
struct Launch {
    std::string kind;  // "ShellExecute", ...
    std::u16string operation;
    std::u16string file;
    std::u16string parameters;
    std::u16string directory;
    int nShowCmd = 0;
};

struct PrinterValue {
    DWORD dwType = REG_BINARY;
    std::vector<BYTE> data;
};

struct Printer {
    std::u16string name;
    std::u16string portName = u"USB001";
    std::u16string driverName = u"VORTELA NRP-K70";
    std::u16string printProcessor = u"NKPRO70";
    std::u16string datatype = u"RAW";
    // Access this printer grants to OpenPrinter; a request for more fails with
    // ERROR_ACCESS_DENIED (e.g. PRINTER_READ only, to test a fallback).
    DWORD dwGrantedAccess = PRINTER_ALL_ACCESS;
    // key (case-insensitive) -> value name (case-insensitive) -> value
    std::map<std::u16string, std::map<std::u16string, PrinterValue>> data;

    void SetData(const std::u16string& key, const std::u16string& value, DWORD dwType, std::vector<BYTE> bytes);
    const PrinterValue* FindData(const std::u16string& key, const std::u16string& value) const;
    void DeleteData(const std::u16string& key, const std::u16string& value);
};

class Spooler {
public:
    Printer& AddPrinter(const std::u16string& name);
    Printer* FindPrinter(const std::u16string& name);
    void RemovePrinter(const std::u16string& name);
    std::vector<std::u16string> PrinterNames() const;
    // While the "Spooler" service is not running, spooler calls fail with RPC errors.
    bool IsRunning() const { return m_bRunning; }
    void SetRunning(bool bRunning) { m_bRunning = bRunning; }
    // Lock around every access to the printers from the layer's calls.
    std::recursive_mutex& Mutex() const { return m_mutex; }

private:
    mutable std::recursive_mutex m_mutex;
    std::vector<std::unique_ptr<Printer>> m_printers;  // in the order they were added
    std::map<std::u16string, Printer*> m_byFoldedName;  // the same printers, found in log time
    std::atomic<bool> m_bRunning{true};
};

class Machine {
public:
    // Lays out a fresh machine below rootDir (created when missing): C:\Windows, its System32,
    // Temp and the spooler's folders. A folder that cannot be made (a file where it belongs) is
    // told by Load.
    explicit Machine(std::filesystem::path rootDir);
    Machine(const Machine&) = delete;
    Machine& operator=(const Machine&) = delete;

    const std::filesystem::path& RootDir() const { return m_rootDir; }
    // Maps a Windows path ("C:\Windows\x", "c:/windows/X", "\\?\C:\x") to the disk path below
    // RootDir, matching existing names case-insensitively. Relative paths start in the current
    // folder (SetCurrentDirectory, default C:\); "\x" is on the current folder's drive. Nothing
    // maps outside RootDir: a path ParseWindowsPath refuses, or one that runs through a symbolic
    // link on the disk, gives no path. Every caller with a path from outside maps it here.
    std::optional<std::filesystem::path> MapPath(const std::u16string& winPath) const;
    // MapPath for the paths the system composes itself; one that cannot be mapped throws
    // std::invalid_argument.
    std::filesystem::path HostPath(const std::u16string& winPath) const;

    std::u16string WindowsDir() const { return u"C:\\Windows"; }
    std::u16string SystemDir() const { return u"C:\\Windows\\System32"; }
    std::u16string TempDir() const { return u"C:\\Windows\\Temp"; }
    // The spooler's folders of the machine's own environment: "Windows x64" on a 64-bit machine
    // (os.bWow64), "Windows NT x86" on a 32-bit one.
    std::u16string PrintProcessorDir() const { return PrintProcessorDirOf(Environment()); }
    std::u16string DriverDir() const { return DriverDirOf(Environment()); }
    std::u16string Environment() const { return os.bWow64 ? u"Windows x64" : u"Windows NT x86"; }
    std::u16string EnvironmentFolder() const { return EnvironmentFolderOf(Environment()); }
    // The same for a named environment ("Windows x64" -> x64, anything else -> w32x86).
    static std::u16string EnvironmentFolderOf(const std::u16string& environment);
    std::u16string PrintProcessorDirOf(const std::u16string& environment) const {
        return SystemDir() + u"\\spool\\prtprocs\\" + EnvironmentFolderOf(environment);
    }
    std::u16string DriverDirOf(const std::u16string& environment) const {
        return SystemDir() + u"\\spool\\drivers\\" + EnvironmentFolderOf(environment);
    }

    // The running process: 32-bit (the setup programs) or of the machine's own bitness (the
    // plug-in in the spooler or a 64-bit application, the printer set-up tool); native by
    // default. A 32-bit process on a 64-bit machine runs under WOW64: a NULL spooler environment
    // means "Windows NT x86" for it, its System32 is SysWOW64 (files/redirect.h) and
    // HKEY_LOCAL_MACHINE\SOFTWARE its 32-bit view (nk/winreg.h). A 32-bit machine has none of it.
    void SetProcess32Bit(bool b32Bit) { m_bProcess32Bit = b32Bit; }
    bool Process32Bit() const { return m_bProcess32Bit; }
    bool UnderWow64() const { return os.bWow64 && m_bProcess32Bit; }
    // The environment a NULL environment means on the running process's spooler calls.
    std::u16string CallerEnvironment() const { return UnderWow64() ? u"Windows NT x86" : Environment(); }

    Clock clock;
    FailurePlan failures;
    Spooler spooler;
    std::atomic<UINT> ansiCodePage{1252};
    std::atomic<UINT> oemCodePage{437};
    // Result that ShellExecuteW answers (> 32 = started).
    std::atomic<INT_PTR> shellExecuteResult{42};

    void RecordLaunch(Launch launch);
    std::vector<Launch> Launches() const;

    // ---- the setup side (nk/sim_system.h) ----
    Registry registry;
    ServiceManager services;
    OsInfo os;                  // set before the programs run
    DeviceTree devices;
    PrintSystem printSystem;    // guarded by spooler.Mutex()
    // The process token's shutdown privilege is enabled (AdjustTokenPrivileges).
    std::atomic<bool> shutdownPrivilegeEnabled{false};
    // How long a started process runs, in machine-clock ms (WaitForSingleObject on it).
    std::atomic<DWORD> processRunMs{0};
    // The running program's token (Token); files, folders and registry keys are checked against it.
    std::atomic<Token> token{Token::ElevatedAdministrator};
    // The rights the running program's token holds to a file or folder (generic rights mapped
    // as for files): the rules of the folder itself and of every folder above it that pass down
    // to it, as Windows inherits them. A folder's own rules are those recorded for it
    // (FolderSecurity) or Windows' defaults for the drive C:, C:\Windows (System32 and the
    // rest below it inherit them) and C:\Windows\Temp; files inherit from their folder.
    // Windows' defaults: administrators, SYSTEM (and TrustedInstaller below C:\Windows) full
    // control everywhere; users read and execute; on C: authenticated users may add folders
    // and change what is below them; in C:\Windows\Temp users may add files and folders and
    // change what is below it (Windows gives that to each file's creator only: deviation).
    // Another drive has no rules: full access for everyone.
    DWORD GrantedAccess(const std::u16string& winPath, bool bFolder) const;
    DWORD GrantedHostAccess(const std::filesystem::path& hostPath, bool bFolder) const;
    // Whether the running program's token may change a registry key (physical path): keys of
    // HKEY_CURRENT_USER always, other hives administrators and SYSTEM only.
    bool MayChangeKey(const std::u16string& physicalPath) const;
    // Access rules of folders created with a security descriptor: folded Windows path -> rules.
    std::map<std::u16string, std::vector<AccessRule>> FolderSecurity() const;
    void SetFolderSecurity(const std::u16string& winPath, std::vector<AccessRule> rules);
    void ForgetFolderSecurity(const std::u16string& winPath);
    // Works out the services' states at the current clock time (see nk/sim_system.h) and
    // switches the spooler with the "Spooler" service.
    void SettleServices();
    // A start or stop request to a service (the service manager and the "net" command).
    // Answers ERROR_SUCCESS or the Win32 error of the request.
    DWORD RequestServiceStart(const std::u16string& name);
    DWORD RequestServiceStop(const std::u16string& name);
    // Stops or starts the "Spooler" service at once, without pending states.
    void SetSpoolerService(bool bRunning);

    // File operations waiting for the next restart (MoveFileExW with MOVEFILE_DELAY_UNTIL_REBOOT),
    // kept where Windows keeps them: the value PendingFileRenameOperations (kPendingRenamesKey).
    // Each is a Windows path and its new name, empty for a deletion.
    struct PendingRename {
        std::u16string source;
        std::u16string target;
    };
    static constexpr const char16_t* kPendingRenamesKey =
        u"HKEY_LOCAL_MACHINE\\SYSTEM\\CurrentControlSet\\Control\\Session Manager";
    static constexpr const char16_t* kPendingRenamesValue = u"PendingFileRenameOperations";
    void ScheduleAtRestart(const std::u16string& source, const std::u16string& target);
    std::vector<PendingRename> PendingRenames();
    // The machine restarts: the pending file operations are carried out in their order (a file
    // deleted or renamed, a folder removed when empty or renamed; one that cannot be done is
    // dropped, as Windows does) and their value removed; the "Spooler" service runs again.
    // Answers one line per operation ("deleted C:\x", "renamed C:\x -> C:\y", "not done ...").
    std::vector<std::string> Restart();

    // The running program: its file, its command line (as GetCommandLineW answers it) and its
    // current folder, where relative paths start (HostPath). Default: no program, "C:\\".
    void SetProgram(const std::u16string& programPath, const std::u16string& commandLine);
    std::u16string ProgramPath() const;
    std::u16string CommandLine() const;
    std::u16string CurrentDirectory() const;
    void SetCurrentDirectory(const std::u16string& winPath);

    // The machine's state outside the disk files (registry, services, spooler, devices, ...)
    // is kept in RootDir()/machine.json beside the drive folders; Load reads it back when the
    // file exists (a fresh machine otherwise). Both answer false with a message on failure; Load
    // also when the machine's folders could not be laid out.
    bool Save(std::string* pError = nullptr);
    bool Load(std::string* pError = nullptr);
    // A kept machine that programs running at the same time share, as they share Windows' one
    // registry and spooler: ShareWithOtherPrograms loads it (or saves a fresh one) under a lock
    // on the folder (machine.lock); from then on Synchronize, which the layer's calls run as
    // they begin, writes this program's changes at once and otherwise takes up what another
    // program wrote meanwhile (keeping its own clock and record of started programs). Had both
    // changed the machine since this program last synchronised, this program's state wins
    // (deviation: the window is one call of the layer). Both answer false with a message on failure.
    bool ShareWithOtherPrograms(std::string* pError = nullptr);
    // bLast: the program ends; the state is written in any case (with the machine's clock).
    bool Synchronize(std::string* pError = nullptr, bool bLast = false);

private:
    std::atomic<bool> m_bProcess32Bit{false};
    std::mutex m_shareMutex;
    std::atomic<bool> m_bShared{false};
    std::string m_sharedText;  // the state (without the clock) when last synchronised
    std::string m_diskText;    // the state file's text then
    mutable std::mutex m_processMutex;
    std::u16string m_programPath;
    std::u16string m_commandLine;
    std::u16string m_currentDirectory = u"C:\\";
    mutable std::mutex m_securityMutex;
    std::map<std::u16string, std::vector<AccessRule>> m_folderSecurity;
    std::filesystem::path m_rootDir;
    std::string m_layoutError;  // the folder the constructor could not make; empty when laid out
    mutable std::mutex m_launchMutex;
    std::vector<Launch> m_launches;
};

// The machine the layer's calls act on. Calls made with no current machine fail with
// ERROR_NOT_SUPPORTED (files) or act as on a machine with nothing in it.
void SetCurrentMachine(Machine* pMachine);
Machine* CurrentMachine();

// A fresh machine in a new temporary folder, current for the scope, folder removed at the end.
class ScopedMachine {
public:
    ScopedMachine();
    // Keeps the machine in dir (created when missing) and leaves the folder in place.
    explicit ScopedMachine(const std::filesystem::path& dir);
    ~ScopedMachine();
    ScopedMachine(const ScopedMachine&) = delete;
    ScopedMachine& operator=(const ScopedMachine&) = delete;
    Machine* operator->() { return m_pMachine.get(); }
    Machine& operator*() { return *m_pMachine; }

private:
    std::filesystem::path m_dir;
    bool m_bRemove = true;
    Machine* m_pPrevious = nullptr;
    std::unique_ptr<Machine> m_pMachine;
};

// What a run changed: one line per difference between two machines ("+ ", "- " or "~ " then
// the area and the item: "registry HKEY_LOCAL_MACHINE\SOFTWARE\X", "file C:\Windows\a.dll",
// "printer NAME", "service Spooler state", ...). Empty when the machines are equal. Launch
// records and the clock are not compared.
std::vector<std::string> DiffMachines(Machine& before, Machine& after);

// A Windows path split into its drive letter (upper case) and its components, "." and ".."
// resolved (".." stops at the drive's root, as on Windows). Relative paths start in
// currentDirectory. Refused (no value): a drive other than A to Z, UNC names ("\\server\share",
// "\\?\UNC\..."), device paths ("\\.\COM1") and device names in any component ("NUL",
// "com1.txt"), control characters, and a ':' anywhere but after the drive letter. "\\?\",
// "\??\" and "\\.\" before a drive path are dropped.
struct WindowsPathParts {
    char16_t drive = u'C';
    std::vector<std::u16string> components;
};
std::optional<WindowsPathParts> ParseWindowsPath(const std::u16string& winPath,
                                                 const std::u16string& currentDirectory);

// Copies a folder of the real disk (and everything below it) into the machine at winPath,
// replacing what is there; false when the host folder cannot be read.
bool ImportHostFolder(Machine& machine, const std::filesystem::path& hostDir, const std::u16string& winPath);

// The machine a program started from the command line runs on: the one kept in the folder named
// by NRPK70_MACHINE (a fresh default machine when the folder is empty), loaded by Open and saved
// again by Close, so that runs of programs follow one another; without NRPK70_MACHINE a fresh
// machine that is thrown away afterwards. Problems are told on standard error, naming the program.
//
// Hand-offs: a start of the package's uninstaller during the run (ShellExecute or WinExec of
// "NRPK70_Uninstaller.exe", whose file must be on the machine) is run for real once the starting program has ended and the machine is saved: the
// uninstaller of this host (beside the running program, or in its build folder) runs as a process on the
// same machine folder, with the arguments and the folder it was given (NRPK70_PROGRAM and
// NRPK70_DIRECTORY tell it its Windows file and current folder), the same terminal and no
// script. Close waits for it; a starter whose own result is 0 answers the handed-over program's
// exit code (so "NRPK70_Installer /su" tells how the removal ended). Deviation: on Windows the
// started program runs beside the starter, here after it.
class ProgramMachine {
public:
    explicit ProgramMachine(const char* pszProgram);
    // False when the kept machine cannot be loaded, or NRPK70_MACHINE names a folder that is not
    // a machine folder (IsMachineFolder; nothing is written into it then).
    bool Open();
    // Saves a kept machine and runs the hand-offs; answers nResult (or the hand-off's result, see
    // above), or 2 when the machine cannot be saved.
    int Close(int nResult);
    Machine* operator->() { return &**m_pMachine; }
    Machine& operator*() { return **m_pMachine; }

private:
    const char* m_pszProgram;
    bool m_bKept = false;
    size_t m_nLaunchesAtOpen = 0;
    std::string m_strRefusal;  // why NRPK70_MACHINE is refused
    std::unique_ptr<ScopedMachine> m_pMachine;
};

// Whether a folder can hold a kept machine: a missing or empty folder (a fresh machine), one with
// machine.json, or one that holds only what a machine lays out (drive folders, the files its
// programs share). Anything else (a file, or a folder of other things) is refused, with the
// reason, before anything is written into it.
bool IsMachineFolder(const std::filesystem::path& dir, std::string* pWhy);

// Helpers for tests and hosts.
std::filesystem::path MakeTempDir(const std::string& prefix);
// A string as stored for REG_SZ: UTF-16LE code units and a terminating zero.
std::vector<BYTE> Utf16Bytes(const std::u16string& text);
std::vector<BYTE> ReadHostFile(const std::filesystem::path& path);
void WriteHostFile(const std::filesystem::path& path, const std::vector<BYTE>& bytes);

}  // namespace nk::sim
