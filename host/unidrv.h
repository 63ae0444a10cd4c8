// unidrv.h - the stand-in for the universal printer driver: it loads the plug-in library through
// its two exports, prepares the simulated machine for a job, and drives one job exactly in the
// order the real driver does:
//
//   PublishDriverInterface, EnableDriver, EnablePDEV (GDIINFO, DEVINFO with a palette, the
//   host's own 29 DDI functions)
//   StartDoc hook, CommandCallback(1)
//   for each page: StartPage hook, CommandCallback(2), StartBanding hook, the drawing calls
//     (pictures through the BitBlt / StretchBlt / StretchBltROP hooks, rectangles painted by
//     the host itself, strings through the TextOut hook), the bands through ImageProcessing
//     (1- or 8-bit; a band with nothing drawn is flagged blank) each followed by the NextBand
//     hook, CommandCallback(3), SendPage hook
//   CommandCallback(4), EndDoc hook, DisablePDEV, DisableDriver, Release.
//
// Whatever the plug-in hands back to the host's own functions (strings passed to DrvTextOut,
// bit-block transfers) is rendered into the page surface before the bands are cut.
// Several jobs may run at once on different threads with one loaded module.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "driver_services.h"
#include "host/jobfile.h"
#include "nk/sim.h"

namespace nk::host {

class PluginModule {
public:
    PluginModule() = default;
    ~PluginModule();
    PluginModule(const PluginModule&) = delete;
    PluginModule& operator=(const PluginModule&) = delete;

    // Loads the library and finds DllGetClassObject and DllCanUnloadNow.
    bool Load(const std::string& path, std::string* pError);
    // Takes the two exports of a plug-in linked into the program instead (tests that set its
    // module-wide state themselves).
    void UseLinked(HRESULT(STDMETHODCALLTYPE* pfnGetClassObject)(REFCLSID, REFIID, void**),
                   HRESULT(STDMETHODCALLTYPE* pfnCanUnloadNow)());
    // A new plug-in object through the class factory, or nullptr.
    IPrintOemUni* CreatePlugin() const;
    HRESULT GetClassObject(REFCLSID rclsid, REFIID riid, void** ppv) const;
    HRESULT CanUnloadNow() const;

private:
    void* m_pModule = nullptr;
    HRESULT(STDMETHODCALLTYPE* m_pfnGetClassObject)(REFCLSID, REFIID, void**) = nullptr;
    HRESULT(STDMETHODCALLTYPE* m_pfnCanUnloadNow)() = nullptr;
};

// The plug-in module next to the running program (the build puts both in one tree).
std::string DefaultPluginPath(const char* pszArgv0);

// Puts the job's printer, printer data, settings, text keys, configuration and command files,
// files, clock and code pages into the machine.
void PrepareMachine(nk::sim::Machine& machine, const JobSpec& job);

struct JobOutcome {
    // Set before the run to receive the bytes written to the spooler as it receives them; they
    // are then not kept in `bytes`, and `writes` holds the counts and results only.
    std::function<void(const BYTE*, DWORD)> streamTo;
    std::vector<BYTE> bytes;                                // everything written to the spooler, in order
    std::vector<CDriverServices::WriteRecord> writes;       // the same, write by write
    std::vector<std::string> hostCalls;                     // the host's own DDI functions the plug-in called
    std::vector<BOOL> bandResults;                          // ImageProcessing's answer per band (S_OK = TRUE)
};

// Runs the job with a new plug-in object of the module on the current machine (prepared with
// PrepareMachine). Answers false with a message when the plug-in cannot be created or enabled;
// the plug-in's own failures inside a job are its own (logged) and do not fail the run.
bool RunJob(const PluginModule& module, const JobSpec& job, JobOutcome* pOutcome, std::string* pError);
// The same with a plug-in object the caller made; the run takes over one reference.
bool RunJob(IPrintOemUni* pPlugin, const JobSpec& job, JobOutcome* pOutcome, std::string* pError);
// The same with the driver services the caller made (write faults planned on them); the run
// takes over one reference of each.
bool RunJob(IPrintOemUni* pPlugin, CDriverServices* pServices, const JobSpec& job, JobOutcome* pOutcome,
            std::string* pError);

}  // namespace nk::host
