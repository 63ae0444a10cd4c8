// installerapp.h - the installer's application object: one running copy at a time, the crash
// guard around its whole life, and the main dialog run modally.
//
//   CVTXPOS_InstallerApp app(host);
//   app.InitInstance(argv);      // answers FALSE: the program ends when the dialog closed
//   return app.ExitInstance();   // the process's exit code (common/exitcode.h)
//
// Every start increments the instance counter shared by the running copies and never
// decrements it; a start that finds it above 1 brings the window of the running copy ("Port
// Type", else "Installation Progress", else "NRPK70_Installer") to the front and ends.
//
// CrashGuard: an exception that escapes the program's life is written to "ERRORLOG.TXT" (its
// text) and "CRASH.DMP" (a small record: the time and the text) in the program's folder, and
// passed on to the system.
#pragma once

#include <exception>
#include <vector>

#include "installerdlg.h"

class IInstallerAppHost {
public:
    virtual ~IInstallerAppHost() = default;
    // Increments the counter shared by the running copies; answers the new value.
    virtual LONG IncrementInstanceCounter() = 0;
    // Finds a top-level window by its title; when found, restores it when minimised, brings its
    // last active pop-up to the foreground and answers true.
    virtual bool ActivateWindow(const WCHAR* pszTitle) = 0;
    virtual IInstallerView& View() = 0;
    // Runs the dialog modally: OnInitDialog, then its events until it ends.
    virtual int RunModal(CVTXPOS_InstallerDlg& dlg) = 0;
};

class CVTXPOS_InstallerApp {
public:
    explicit CVTXPOS_InstallerApp(IInstallerAppHost& host) : m_host(host) {}
    BOOL InitInstance(const std::vector<NkWString>& argv);
    // How the run ended: the dialog's exit code, or SETUP_EXIT_ALREADY_RUNNING for a copy that
    // gave way to a running one.
    int ExitInstance() const { return m_nExitCode; }

private:
    IInstallerAppHost& m_host;
    int m_nExitCode = SETUP_EXIT_DONE;
};

// Writes the crash report files for an escaping exception into the program's folder.
void WriteCrashReport(const char* pszWhat);

// Runs body; an exception that escapes it is reported (WriteCrashReport) and rethrown.
template <typename Body>
auto CrashGuard(Body&& body) -> decltype(body()) {
    try {
        return body();
    } catch (const std::exception& e) {
        WriteCrashReport(e.what());
        throw;
    } catch (...) {
        WriteCrashReport("unknown exception");
        throw;
    }
}
