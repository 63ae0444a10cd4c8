// uninstallerapp.h - the uninstaller's application object: one running copy at a time, and the
// dialog run modally.
//
//   CVTXPOS_UninstallerApp app(host);
//   app.InitInstance(args);          // answers FALSE: the program ends when the dialog closed
//   return app.ExitInstance();       // the process's exit code (common/exitcode.h)
//
// Every start increments the instance counter shared by all running copies and never
// decrements it; a start that finds it above 1 brings the window of the running copy
// ("VORTELA NRP-K70 Uninstaller", else "NRPK70_Uninstaller") to the front and ends.
#pragma once

#include <vector>

#include "uninstallerdlg.h"

// What the application needs from the system around it.
class IUninstallerAppHost {
public:
    virtual ~IUninstallerAppHost() = default;
    // Increments the counter shared by the running copies; answers the new value.
    virtual LONG IncrementInstanceCounter() = 0;
    // Finds a top-level window by its title; when found, restores it when minimised, brings
    // its last active pop-up to the foreground and answers true.
    virtual bool ActivateWindow(const WCHAR* pszTitle) = 0;
    virtual IUninstallerView& View() = 0;
    // Runs the dialog modally: OnInitDialog, then its events until it ends.
    virtual int RunModal(CVTXPOS_UninstallerDlg& dlg) = 0;
};

class CVTXPOS_UninstallerApp {
public:
    explicit CVTXPOS_UninstallerApp(IUninstallerAppHost& host) : m_host(host) {}
    BOOL InitInstance(const std::vector<NkWString>& args);
    // How the run ended: the dialog's exit code, or SETUP_EXIT_ALREADY_RUNNING for a copy that
    // gave way to a running one.
    int ExitInstance() const { return m_nExitCode; }

private:
    IUninstallerAppHost& m_host;
    int m_nExitCode = SETUP_EXIT_DONE;
};

// Selects the uninstaller for the setup library: its traits and string table numbers.
void SelectUninstallerProgram();
