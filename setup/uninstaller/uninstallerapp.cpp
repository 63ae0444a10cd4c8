// The uninstaller's application object (see uninstallerapp.h).
#include "uninstallerapp.h"

void SelectUninstallerProgram() {
    SelectSetupProgram({SetupProgramKind::Uninstaller, IDS_USB_VID_PID, IDS_USB_ENUM_KEY, IDS_PNP_DIR_1, IDS_PNP_DIR_2});
}

BOOL CVTXPOS_UninstallerApp::InitInstance(const std::vector<NkWString>& args) {
    SelectUninstallerProgram();
    if (m_host.IncrementInstanceCounter() > 1) {
        // Another copy runs: show its window instead. The log is left to that copy.
        if (!m_host.ActivateWindow(WSZ("VORTELA NRP-K70 Uninstaller"))) m_host.ActivateWindow(WSZ("NRPK70_Uninstaller"));
        m_nExitCode = SETUP_EXIT_ALREADY_RUNNING;
        return FALSE;
    }
    CVTXPOS_UninstallerDlg dlg(m_host.View(), args);
    m_host.RunModal(dlg);
    m_nExitCode = dlg.ExitCode();
    return FALSE;
}
