// The program NRPK70_Uninstaller: the application object on the console view (consoleview.h).
// Message boxes and the user's choices come from the script file named by the environment
// variable NRPK70_SCRIPT (one line per answer or action), then from the terminal.
#include <iostream>

#include "uninstallermain.h"

#include "common/script.h"

int UninstallerMain(const std::vector<NkWString>& args) {
    std::vector<std::string> script;
    if (!ReadScript("NRPK70_Uninstaller", &script)) return SETUP_EXIT_NO_MACHINE;
    CConsoleUninstallerView view(std::move(script), &std::cout, true);
    CConsoleUninstallerHost host(view);
    CVTXPOS_UninstallerApp app(host);
    app.InitInstance(args);
    return app.ExitInstance();
}
