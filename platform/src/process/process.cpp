// Processes of the simulated platform: every start is recorded; the "net" command acts on the
// machine's services (see nk/winproc.h).
#include "base/handles.h"
#include "nk/winproc.h"
#include "nk/winsvc.h"
#include "process/commands.h"
#include "system/calls.h"

namespace nk::plat {

// Quotes only toggle quoting and add no text. An empty pair "" still yields an empty argument
// because bHave is set. a"b c"d yields one argument, "ab cd". Backslashes escape nothing.
std::vector<std::u16string> SplitCommandLine(const std::u16string& cmd) {
    std::vector<std::u16string> args;
    std::u16string cur;
    bool bQuoted = false, bHave = false;
    for (char16_t c : cmd) {
        if (c == u'"') {
            bQuoted = !bQuoted;
            bHave = true;
        } else if ((c == u' ' || c == u'\t') && !bQuoted) {
            if (bHave) args.push_back(cur);
            cur.clear();
            bHave = false;
        } else {
            cur.push_back(c);
            bHave = true;
        }
    }
    if (bHave) args.push_back(cur);
    return args;
}

namespace {

// File name of a program argument without folder and ".exe", upper case.
std::u16string ProgramName(const std::u16string& arg) {
    // For example, "C:\Tools\Net.exe" and "net" both give "NET".
    size_t slash = arg.find_last_of(u"\\/");
    std::u16string name = nk::sim::FoldName(slash == std::u16string::npos ? arg : arg.substr(slash + 1));
    if (name.size() > 4 && name.compare(name.size() - 4, 4, u".EXE") == 0) name.resize(name.size() - 4);
    return name;
}

// "net start NAME" / "net stop NAME": as the net command, waits for the pending state to end
// (a service that hangs in it stays pending). "net stop" stops the active dependents first.
void RunNet(nk::sim::Machine& machine, const std::vector<std::u16string>& args) {
    // Needs both the verb and the service name. A shorter command does nothing.
    if (args.size() < 3) return;
    const std::u16string verb = nk::sim::FoldName(args[1]);
    const std::u16string& name = args[2];
    std::lock_guard lock(machine.services.Mutex());
    if (verb == u"STOP")
        for (nk::sim::Service* pDep : machine.services.ActiveDependents(name)) RunNet(machine, {args[0], verb, pDep->name});
    DWORD dwError = verb == u"START" ? machine.RequestServiceStart(name)
                                     : verb == u"STOP" ? machine.RequestServiceStop(name) : ERROR_INVALID_PARAMETER;
    // A refused request leaves the services as they are and waits for nothing.
    if (dwError != ERROR_SUCCESS) return;
    nk::sim::Service* pService = machine.services.Find(name);
    DWORD dwPending = verb == u"START" ? pService->dwStartPendingMs : pService->dwStopPendingMs;
    // A pending time of 0xFFFFFFFF is skipped, so that service stays pending.
    if (dwPending != 0xFFFFFFFF) {
        // Moves the pending start back by the whole pending time, so SettleServices treats it as
        // elapsed without advancing the clock. For example, 3000 ms pending since 10000 becomes
        // since 7000.
        pService->llPendingSinceMs -= dwPending;
        machine.SettleServices();
    }
}

}  // namespace

DWORD RunCommand(nk::sim::Machine& machine, const std::u16string& commandLine, const std::u16string& directory) {
    const LayerWork work;  // the command's calls are its own, not the starting program's
    auto args = SplitCommandLine(commandLine);
    // "cmd /c COMMAND" runs COMMAND.
    while (args.size() >= 2 && ProgramName(args[0]) == u"CMD" && nk::sim::FoldName(args[1]) == u"/C")
        args.erase(args.begin(), args.begin() + 2);
    // Nested wrappers unwrap fully: "cmd /c cmd /c net start X" runs "net start X". "cmd /c" alone
    // leaves nothing and answers 0.
    if (args.empty()) return 0;
    const std::u16string program = ProgramName(args[0]);
    // The net command's outcome is not reported: it falls through to exit code 0.
    if (program == u"NET") RunNet(machine, args);
    if (program == u"RUNDLL32") return RunPrinterSetupTool(machine, args, directory);
    return 0;
}

bool HandOffOf(const nk::sim::Launch& launch, const std::u16string& currentDirectory, HandOff* pHandOff) {
    std::u16string file, arguments, directory;
    // CreateProcess starts and any other kind never count as hand-offs.
    if (launch.kind == "ShellExecute") {
        file = launch.file;
        arguments = launch.parameters;
        directory = launch.directory.empty() ? currentDirectory : launch.directory;
    } else if (launch.kind == "WinExec") {
        auto args = SplitCommandLine(launch.file);
        if (args.empty()) return false;
        file = args[0];
        // WinExec arguments are joined again with single spaces, after SplitCommandLine has
        // dropped their quotes.
        for (size_t i = 1; i < args.size(); ++i) arguments += (i > 1 ? u" " : u"") + args[i];
        directory = currentDirectory;
    } else {
        return false;
    }
    if (ProgramName(file) != u"NRPK70_UNINSTALLER") return false;
    // A name without a drive or a leading backslash is taken from the directory.
    if (file.find(u':') == std::u16string::npos && file.rfind(u"\\", 0) != 0) {
        if (file.rfind(u".\\", 0) == 0) file.erase(0, 2);
        file = directory + (directory.empty() || directory.back() == u'\\' ? u"" : u"\\") + file;
    }
    *pHandOff = HandOff{file, arguments, directory};
    return true;
}

bool IsMissingHandOff(const nk::sim::Machine& machine, const nk::sim::Launch& launch) {
    HandOff handOff;
    std::error_code ec;
    if (!HandOffOf(launch, machine.CurrentDirectory(), &handOff)) return false;
    const std::optional<std::filesystem::path> program = machine.MapPath(handOff.program);
    // A path the machine cannot map counts as missing, the same as an absent file.
    return !program || !std::filesystem::is_regular_file(*program, ec);
}

}  // namespace nk::plat

namespace {

struct ProcessHandle : nk::plat::HandleObject {
    // Until the machine clock reaches this value, waits block and the exit code reads
    // STILL_ACTIVE.
    int64_t llEndMs = 0;  // machine clock when the process ends
    DWORD dwExitCode = 0;
};

struct ThreadHandle : nk::plat::HandleObject {
    int64_t llEndMs = 0;
};

// WinExec callers treat any result above 31 as success.
constexpr UINT kWinExecStarted = 33;

}  // namespace

UINT WinExec(LPCSTR lpCmdLine, UINT uCmdShow) {
    nk::sim::Machine* pMachine = nk::sim::CurrentMachine();
    if (!pMachine || !lpCmdLine || !*lpCmdLine) return ERROR_FILE_NOT_FOUND;
    DWORD dwError = 0;
    // Injected codes above 31 would read as success, so they are replaced with
    // ERROR_FILE_NOT_FOUND.
    if (nk::plat::InjectedFailure("WinExec", &dwError)) return dwError <= 31 ? dwError : ERROR_FILE_NOT_FOUND;
    int cch = MultiByteToWideChar(CP_ACP, 0, lpCmdLine, -1, nullptr, 0);
    // cch includes the terminator, which pop_back then drops. If the count fails, the
    // one-character buffer ends up empty.
    std::u16string cmd(static_cast<size_t>(cch > 0 ? cch : 1), u'\0');
    MultiByteToWideChar(CP_ACP, 0, lpCmdLine, -1, cmd.data(), cch);
    cmd.pop_back();
    nk::sim::Launch launch;
    launch.kind = "WinExec";
    launch.file = cmd;
    launch.nShowCmd = static_cast<int>(uCmdShow);
    // A missing hand-off program fails before anything is recorded or run.
    if (nk::plat::IsMissingHandOff(*pMachine, launch)) return ERROR_FILE_NOT_FOUND;
    pMachine->RecordLaunch(std::move(launch));
    // An empty directory means the command starts in the machine's current folder.
    nk::plat::RunCommand(*pMachine, cmd, std::u16string());
    return kWinExecStarted;
}

BOOL CreateProcessW(LPCWSTR lpApplicationName, LPWSTR lpCommandLine, LPSECURITY_ATTRIBUTES, LPSECURITY_ATTRIBUTES,
                    BOOL, DWORD, LPVOID, LPCWSTR lpCurrentDirectory, LPSTARTUPINFOW lpStartupInfo,
                    LPPROCESS_INFORMATION lpProcessInformation) {
    nk::sim::Machine* pMachine = nk::sim::CurrentMachine();
    if (!pMachine) {
        SetLastError(ERROR_NOT_SUPPORTED);
        return FALSE;
    }
    if (!lpStartupInfo || !lpProcessInformation) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    // The command line takes precedence; the application name is used only when there is no
    // command line.
    std::u16string cmd = nk::plat::Wide(lpCommandLine ? lpCommandLine : lpApplicationName);
    if (cmd.empty()) {
        SetLastError(ERROR_FILE_NOT_FOUND);
        return FALSE;
    }
    if (nk::plat::InjectedFailureSetsLastError("CreateProcessW")) return FALSE;
    nk::sim::Launch launch;
    launch.kind = "CreateProcess";
    launch.file = nk::plat::Wide(lpApplicationName);
    launch.parameters = nk::plat::Wide(lpCommandLine);
    launch.directory = nk::plat::Wide(lpCurrentDirectory);
    launch.nShowCmd = (lpStartupInfo->dwFlags & STARTF_USESHOWWINDOW) ? lpStartupInfo->wShowWindow : SW_SHOWNORMAL;
    pMachine->RecordLaunch(std::move(launch));
    // The command's effects happen at once. The handles report the end only after processRunMs of
    // machine time has passed.
    const DWORD dwExitCode = nk::plat::RunCommand(*pMachine, cmd, nk::plat::Wide(lpCurrentDirectory));
    const int64_t llEnd = nk::plat::MachineMs(*pMachine) + pMachine->processRunMs.load();
    auto pProcess = std::make_unique<ProcessHandle>();
    pProcess->llEndMs = llEnd;
    pProcess->dwExitCode = dwExitCode;
    auto pThread = std::make_unique<ThreadHandle>();
    pThread->llEndMs = llEnd;
    // IDs grow by 4 for each value handed out, so the first call gives process 4004 and thread
    // 4008.
    static std::atomic<DWORD> s_dwNextId{4000};
    lpProcessInformation->hProcess = nk::plat::RegisterHandle(std::move(pProcess));
    lpProcessInformation->hThread = nk::plat::RegisterHandle(std::move(pThread));
    lpProcessInformation->dwProcessId = s_dwNextId += 4;
    lpProcessInformation->dwThreadId = s_dwNextId += 4;
    return TRUE;
}

DWORD WaitForSingleObject(HANDLE hHandle, DWORD dwMilliseconds) {
    nk::sim::Machine* pMachine = nk::sim::CurrentMachine();
    int64_t llEnd = 0;
    if (auto* pProcess = nk::plat::LookupHandleAs<ProcessHandle>(hHandle))
        llEnd = pProcess->llEndMs;
    else if (auto* pThread = nk::plat::LookupHandleAs<ThreadHandle>(hHandle))
        llEnd = pThread->llEndMs;
    // llEnd stays 0 for a handle that is neither a process nor a thread, and the wait then fails.
    if (!pMachine || !llEnd) {
        SetLastError(ERROR_INVALID_HANDLE);
        return WAIT_FAILED;
    }
    const int64_t llRemaining = llEnd - nk::plat::MachineMs(*pMachine);
    if (llRemaining <= 0) return WAIT_OBJECT_0;
    // Waiting advances the simulated clock instead of sleeping. With 5000 ms remaining and a 1000
    // ms timeout, the clock moves 1000 and the result is WAIT_TIMEOUT. INFINITE jumps straight to
    // the end.
    if (dwMilliseconds != INFINITE && llRemaining > dwMilliseconds) {
        pMachine->clock.Advance(dwMilliseconds);
        return WAIT_TIMEOUT;
    }
    pMachine->clock.Advance(static_cast<uint64_t>(llRemaining));
    return WAIT_OBJECT_0;
}

BOOL GetExitCodeProcess(HANDLE hProcess, LPDWORD lpExitCode) {
    auto* pProcess = nk::plat::LookupHandleAs<ProcessHandle>(hProcess);
    nk::sim::Machine* pMachine = nk::sim::CurrentMachine();
    if (!pProcess || !pMachine || !lpExitCode) {
        SetLastError(pProcess ? ERROR_INVALID_PARAMETER : ERROR_INVALID_HANDLE);
        return FALSE;
    }
    *lpExitCode = nk::plat::MachineMs(*pMachine) >= pProcess->llEndMs ? pProcess->dwExitCode : STILL_ACTIVE;
    return TRUE;
}

// The value -1 pseudo-handle, which IsWow64Process compares against.
HANDLE GetCurrentProcess() { return reinterpret_cast<HANDLE>(static_cast<LONG_PTR>(-1)); }
