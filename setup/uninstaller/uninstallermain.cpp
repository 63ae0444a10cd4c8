// The program NRPK70_Uninstaller: the application object on the console view (consoleview.h).
// Message boxes and the user's choices come from the script file named by the environment
// variable NRPK70_SCRIPT (one line per answer or action), then from the terminal.
#include <cstdlib>
#include <fstream>
#include <iostream>

#include "uninstallermain.h"

int UninstallerMain(const std::vector<NkWString>& args) {
    std::vector<std::string> script;
    if (const char* pszScript = std::getenv("NRPK70_SCRIPT"); pszScript && *pszScript) {
        std::ifstream file(pszScript);
        if (!file) {
            std::cerr << "NRPK70_Uninstaller: cannot read the script " << pszScript << std::endl;
            return SETUP_EXIT_NO_MACHINE;
        }
        for (std::string line; std::getline(file, line);)
            if (!line.empty()) script.push_back(line);
    }
    CConsoleUninstallerView view(std::move(script), &std::cout, true);
    CConsoleUninstallerHost host(view);
    CVTXPOS_UninstallerApp app(host);
    app.InitInstance(args);
    return app.ExitInstance();
}
