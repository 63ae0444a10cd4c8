// Conformance of the simulated processes: recorded starts, the "net" command acting on the
// services, process handles waited on in machine time.
#include <gtest/gtest.h>

#include "nk/sim.h"

namespace {

constexpr DWORD kMarker = 0xDEADBEEF;

class ProcessTest : public ::testing::Test {
protected:
    nk::sim::ScopedMachine machine;
    // With the clock frozen, machine time moves only through waits, so the elapsed-time checks can
    // be exact.
    void SetUp() override { machine->clock.Freeze(true); }
    DWORD SpoolerState() {
        machine->SettleServices();
        return machine->services.Find(u"Spooler")->dwState;
    }
    // UtcFileTime counts 100-nanosecond units, as a FILETIME does; dividing by 10000 gives
    // milliseconds.
    int64_t Now() { return static_cast<int64_t>(machine->clock.UtcFileTime() / 10000); }
};

TEST_F(ProcessTest, NetStopAndStartActOnTheServiceAndAreRecorded) {
    auto* pSpooler = machine->services.Find(u"Spooler");
    pSpooler->dwStopPendingMs = 4000;  // the net command waits for the end of pending states
    pSpooler->dwStartPendingMs = 4000;
    // WinExec reports success with a value above 31.
    EXPECT_GT(WinExec("net stop spooler", SW_HIDE), 31u);
    EXPECT_EQ(SpoolerState(), static_cast<DWORD>(SERVICE_STOPPED));
    EXPECT_FALSE(machine->spooler.IsRunning());
    // The command is matched without regard to case and with the ".EXE" suffix, so it acts as "net
    // start spooler".
    EXPECT_GT(WinExec("NET.EXE START Spooler", SW_HIDE), 31u);
    EXPECT_EQ(SpoolerState(), static_cast<DWORD>(SERVICE_RUNNING));
    EXPECT_TRUE(machine->spooler.IsRunning());
    auto launches = machine->Launches();
    ASSERT_EQ(launches.size(), 2u);
    EXPECT_EQ(launches[0].kind, "WinExec");
    // The recorded text is the command line exactly as given, case included.
    EXPECT_EQ(launches[0].file, u"net stop spooler");
    EXPECT_EQ(launches[0].nShowCmd, SW_HIDE);
    EXPECT_EQ(launches[1].file, u"NET.EXE START Spooler");
}

TEST_F(ProcessTest, NetStopStopsActiveDependentsFirst) {
    // With Fax running, stopping the spooler must stop Fax first. The "cmd /c" prefix still runs
    // the net command.
    machine->services.Find(u"Fax")->dwState = SERVICE_RUNNING;
    WinExec("cmd /c net stop spooler", SW_HIDE);
    EXPECT_EQ(SpoolerState(), static_cast<DWORD>(SERVICE_STOPPED));
    EXPECT_EQ(machine->services.Find(u"Fax")->dwState, static_cast<DWORD>(SERVICE_STOPPED));
}

TEST_F(ProcessTest, NetCannotFinishAHungService) {
    // The largest DWORD as the stop-pending time: net gives up waiting, and the service stays
    // STOP_PENDING.
    machine->services.Find(u"Spooler")->dwStopPendingMs = 0xFFFFFFFF;
    WinExec("net stop spooler", SW_HIDE);
    EXPECT_EQ(SpoolerState(), static_cast<DWORD>(SERVICE_STOP_PENDING));
}

TEST_F(ProcessTest, OtherCommandsAreOnlyRecorded) {
    EXPECT_GT(WinExec("notepad.exe C:\\readme.txt", SW_SHOW), 31u);
    EXPECT_EQ(SpoolerState(), static_cast<DWORD>(SERVICE_RUNNING));
    ASSERT_EQ(machine->Launches().size(), 1u);
    EXPECT_EQ(machine->Launches()[0].file, u"notepad.exe C:\\readme.txt");
    // An empty command fails with ERROR_FILE_NOT_FOUND and is not recorded.
    EXPECT_EQ(WinExec("", SW_HIDE), static_cast<UINT>(ERROR_FILE_NOT_FOUND));
    // The planned failure applies to the next WinExec: net does not run and nothing is recorded,
    // so the count stays at 1.
    machine->failures.FailCall("WinExec", ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(WinExec("net start spooler", SW_HIDE), static_cast<UINT>(ERROR_FILE_NOT_FOUND));
    EXPECT_EQ(machine->Launches().size(), 1u);
}

// The package's uninstaller is handed over (its program runs once the starting program ends):
// its file, taken from the current folder, must be there, as for a start on Windows.
TEST_F(ProcessTest, TheUninstallerStartsOnlyWhenItsFileIsThere) {
    ASSERT_TRUE(CreateDirectoryW(u"C:\\Package", nullptr));
    machine->SetCurrentDirectory(u"C:\\Package");
    // ".\" resolves against the current folder, and the file is not there yet.
    EXPECT_EQ(WinExec(".\\NRPK70_Uninstaller.exe /u", SW_SHOW), static_cast<UINT>(ERROR_FILE_NOT_FOUND));
    // ShellExecuteW returns its error code inside the HINSTANCE, so it is cast to INT_PTR for the
    // comparison.
    EXPECT_EQ(reinterpret_cast<INT_PTR>(ShellExecuteW(nullptr, nullptr, u"C:\\Package\\NRPK70_Uninstaller.exe", u"/su",
                                                      u"C:\\Package", SW_HIDE)),
              static_cast<INT_PTR>(ERROR_FILE_NOT_FOUND));
    // Neither failed start is recorded.
    EXPECT_TRUE(machine->Launches().empty());
    nk::sim::WriteHostFile(machine->HostPath(u"C:\\Package\\NRPK70_Uninstaller.exe"), {'M', 'Z'});
    EXPECT_GT(WinExec(".\\NRPK70_Uninstaller.exe /u", SW_SHOW), 31u);
    ASSERT_EQ(machine->Launches().size(), 1u);
    EXPECT_EQ(machine->Launches()[0].file, u".\\NRPK70_Uninstaller.exe /u");
}

TEST_F(ProcessTest, CreatedProcessRunsForItsTimeInMachineTime) {
    // A created process finishes after 5000 ms of machine time.
    machine->processRunMs = 5000;
    STARTUPINFOW si{};
    si.cb = sizeof si;
    si.dwFlags = STARTF_USESHOWWINDOW | STARTF_FORCEONFEEDBACK;
    si.wShowWindow = SW_HIDE;
    PROCESS_INFORMATION pi{};
    WCHAR szCmd[] = u"cmd /c RUNDLL32 printui.dll,PrintUIEntry /ia /m \"VORTELA NRP-K70\" /f .\\NRPK70.inf";
    SetLastError(kMarker);
    ASSERT_TRUE(CreateProcessW(nullptr, szCmd, nullptr, nullptr, FALSE, NORMAL_PRIORITY_CLASS, nullptr, u"C:\\Pkg",
                               &si, &pi));
    const int64_t llStart = Now();
    DWORD dwCode = 0;
    EXPECT_TRUE(GetExitCodeProcess(pi.hProcess, &dwCode));
    EXPECT_EQ(dwCode, static_cast<DWORD>(STILL_ACTIVE));
    // The wait times out after exactly 2000 ms of frozen machine time.
    EXPECT_EQ(WaitForSingleObject(pi.hProcess, 2000), static_cast<DWORD>(WAIT_TIMEOUT));
    EXPECT_EQ(Now() - llStart, 2000);
    // The second wait moves the clock only by the 3000 ms still left, so the total comes to 5000.
    EXPECT_EQ(WaitForSingleObject(pi.hProcess, 120000), static_cast<DWORD>(WAIT_OBJECT_0));
    EXPECT_EQ(Now() - llStart, 5000);
    // The thread handle is signalled once the process has ended.
    EXPECT_EQ(WaitForSingleObject(pi.hThread, 0), static_cast<DWORD>(WAIT_OBJECT_0));
    EXPECT_TRUE(GetExitCodeProcess(pi.hProcess, &dwCode));
    EXPECT_EQ(dwCode, 2u);  // the set-up tool's answer: C:\Pkg holds no INF
    EXPECT_TRUE(CloseHandle(pi.hProcess));
    EXPECT_TRUE(CloseHandle(pi.hThread));
    SetLastError(kMarker);
    // A closed handle cannot be waited on: the wait returns WAIT_FAILED and sets
    // ERROR_INVALID_HANDLE.
    EXPECT_EQ(WaitForSingleObject(pi.hProcess, 0), WAIT_FAILED);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
    ASSERT_EQ(machine->Launches().size(), 1u);
    EXPECT_EQ(machine->Launches()[0].kind, "CreateProcess");
    // For CreateProcess the record's parameters field holds the whole command line.
    EXPECT_EQ(machine->Launches()[0].parameters, szCmd);
    EXPECT_EQ(machine->Launches()[0].directory, u"C:\\Pkg");
    EXPECT_EQ(machine->Launches()[0].nShowCmd, SW_HIDE);
}

TEST_F(ProcessTest, CreateProcessFailsOnDemand) {
    // The planned failure makes CreateProcessW fail with the given code, and no start is recorded.
    machine->failures.FailCall("CreateProcessW", ERROR_FILE_NOT_FOUND);
    STARTUPINFOW si{};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi{};
    WCHAR szCmd[] = u"net start spooler";
    SetLastError(kMarker);
    EXPECT_FALSE(CreateProcessW(nullptr, szCmd, nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
    EXPECT_TRUE(machine->Launches().empty());
}

}  // namespace
