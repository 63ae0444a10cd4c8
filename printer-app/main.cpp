// nrpk70-printer-app: the NRP-K70 as a driverless IPP Everywhere printer, PAPPL's command line:
//
//   nrpk70-printer-app server -o spool-directory=DIR [-o server-port=PORT] [-o server-hostname=HOST]
//   nrpk70-printer-app add -d NAME -m nrpk70 -v socket://HOST:9100
//   nrpk70-printer-app submit -d NAME FILE ...   (printers, jobs, cancel, shutdown, ...)
//
// The server keeps its printers, their settings and the job history in the spool directory
// (DIR/nrpk70-printer-app.state), so a restart keeps them, and listens on loopback unless
// server-hostname names another address ("*" for every one).
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "driver.h"

namespace {

// The one engine of the process: main loads the plug-in into it before PAPPL starts, and its
// address travels as the callback data that CreateSystem hands on to the driver callback, so every
// printer's jobs run on this engine.
nk::app::PrintEngine g_engine;
// Set by CreateSystem before SaveState is registered, so each save goes to the state file in the
// spool directory.
std::string g_stateFile;

// An option given empty ("-o server-port=") counts as not given and takes the fallback.
const char* OptionOf(int numOptions, cups_option_t* options, const char* name, const char* fallback) {
    const char* value = cupsGetOption(name, numOptions, options);
    return value && *value ? value : fallback;
}

bool SaveState(pappl_system_t* system, void*) { return papplSystemSaveState(system, g_stateFile.c_str()); }

// Called by papplMainloop when the server starts; data is the engine from main. Each failure
// prints why and returns nullptr.
pappl_system_t* CreateSystem(int numOptions, cups_option_t* options, void* data) {
    const std::string spool = OptionOf(numOptions, options, "spool-directory", "");
    if (spool.empty()) {
        std::fprintf(stderr, "nrpk70-printer-app: the server needs its folder: -o spool-directory=DIR\n");
        return nullptr;
    }
    std::error_code ec;
    // With an error_code this does not throw, and a folder that already exists is not an error.
    std::filesystem::create_directories(spool, ec);
    if (ec) {
        std::fprintf(stderr, "nrpk70-printer-app: cannot create %s: %s\n", spool.c_str(), ec.message().c_str());
        return nullptr;
    }
    const char* portText = OptionOf(numOptions, options, "server-port", "8631");
    char* end = nullptr;
    // The text is never empty here (the fallback is "8631"), so a non-NUL *end means trailing
    // junk: "80a" fails, and so do "0" and "70000" by range.
    const long port = std::strtol(portText, &end, 10);
    if (*end || port < 1 || port > 65535) {
        std::fprintf(stderr, "nrpk70-printer-app: bad server-port '%s'\n", portText);
        return nullptr;
    }
    const std::string logFile = OptionOf(numOptions, options, "log-file", (spool + "/nrpk70-printer-app.log").c_str());
    const char* levelText = OptionOf(numOptions, options, "log-level", "info");
    // A log-level other than debug, warn or error keeps info.
    pappl_loglevel_t level = PAPPL_LOGLEVEL_INFO;
    if (!std::strcmp(levelText, "debug")) level = PAPPL_LOGLEVEL_DEBUG;
    if (!std::strcmp(levelText, "warn")) level = PAPPL_LOGLEVEL_WARN;
    if (!std::strcmp(levelText, "error")) level = PAPPL_LOGLEVEL_ERROR;

    pappl_system_t* system = papplSystemCreate(
        PAPPL_SOPTIONS_MULTI_QUEUE | PAPPL_SOPTIONS_WEB_INTERFACE | PAPPL_SOPTIONS_WEB_LOG | PAPPL_SOPTIONS_NO_TLS,
        "NRP-K70 Printer Application", static_cast<int>(port), "_print,_universal", spool.c_str(), logFile.c_str(),
        level, nullptr, false);
    if (!system) return nullptr;
    const char* host = OptionOf(numOptions, options, "server-hostname", "localhost");
    // "*" passes nullptr, which listens on every address; any other text is the one host name or
    // address to listen on.
    if (!papplSystemAddListeners(system, !std::strcmp(host, "*") ? nullptr : host)) {
        std::fprintf(stderr, "nrpk70-printer-app: cannot listen on %s port %ld\n", host, port);
        // The system is deleted here, as nullptr tells the caller nothing was created.
        papplSystemDelete(system);
        return nullptr;
    }
    int count = 0;
    pappl_pr_driver_t* drivers = nk::app::Drivers(&count);
    // The engine (data) reaches DriverCallback, which builds each printer's driver from it.
    papplSystemSetPrinterDrivers(system, count, drivers, nk::app::AutoAddCallback, nullptr, nk::app::DriverCallback,
                                 data);
    papplSystemSetMIMECallback(system, nk::app::DocumentFormatOf, nullptr);
    papplSystemSetFooterHTML(system, "NRP-K70 receipt printer");
    g_stateFile = spool + "/nrpk70-printer-app.state";
    // Loaded after the drivers and the format callback are set, so the saved printers are
    // recreated with them; a first start has no state file and skips this.
    if (std::filesystem::exists(g_stateFile)) papplSystemLoadState(system, g_stateFile.c_str());
    // Registered only after loading, so saves write the state the server started with plus later
    // changes.
    papplSystemSetSaveCallback(system, SaveState, nullptr);
    return system;
}

}  // namespace

// The plug-in is loaded before the command line is read, so every subcommand, client ones too,
// exits with 1 when it cannot be loaded. NRPK70_PLUGIN, when set and not empty, replaces the path
// derived from argv[0].
int main(int argc, char** argv) {
    std::string error;
    const char* plugin = std::getenv("NRPK70_PLUGIN");
    if (!g_engine.Load(plugin && *plugin ? plugin : nk::host::DefaultPluginPath(argv[0]), &error)) {
        std::fprintf(stderr, "nrpk70-printer-app: cannot load the plug-in: %s\n", error.c_str());
        return 1;
    }
    int count = 0;
    pappl_pr_driver_t* drivers = nk::app::Drivers(&count);
    // &g_engine is the data that papplMainloop passes to CreateSystem.
    return papplMainloop(argc, argv, "1.0", nullptr, count, drivers, nk::app::AutoAddCallback,
                         nk::app::DriverCallback, nullptr, nullptr, CreateSystem, nullptr, &g_engine);
}
