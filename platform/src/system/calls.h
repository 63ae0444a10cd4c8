// calls.h - helpers shared by the setup-side areas of the layer (internal to platform/src).
#pragma once

#include <filesystem>
#include <string>

#include "nk/sim.h"

namespace nk::plat {

// Work the layer does on its own account: inside one of its calls (SetupCopyOEMInfW makes the
// store's folder, SetupDiOpenDevRegKey opens the device's key) or as a program it runs in place
// of a started one (the printer set-up tool). The layer's calls made meanwhile on this thread are
// not the running program's: they do not consult the failure plan, so a planned failure hits the
// call the program makes, under the name it calls, once. Held for the span of that work.
class LayerWork {
public:
    LayerWork() { ++Depth(); }
    ~LayerWork() { --Depth(); }
    LayerWork(const LayerWork&) = delete;
    LayerWork& operator=(const LayerWork&) = delete;
    static bool InProgress() { return Depth() > 0; }

private:
    static int& Depth() {
        thread_local int s_nDepth = 0;
        return s_nDepth;
    }
};

// True, with the error to report, when the current machine's failure plan fails this call
// (nk::sim::FailurePlan::FailCall). No machine, or the layer's own work (LayerWork): never.
// Every failable call begins here, so a machine shared with other programs is synchronised
// here too (Machine::Synchronize).
inline bool InjectedFailure(const char* pszCall, DWORD* pdwError) {
    nk::sim::Machine* pMachine = nk::sim::CurrentMachine();
    if (!pMachine) return false;
    pMachine->Synchronize();
    if (LayerWork::InProgress()) return false;
    return pMachine->failures.NextCallFails(pszCall, pdwError);
}

// As InjectedFailure, and sets the last error when the call fails.
inline bool InjectedFailureSetsLastError(const char* pszCall) {
    DWORD dwError = 0;
    if (!InjectedFailure(pszCall, &dwError)) return false;
    SetLastError(dwError);
    return true;
}

inline std::u16string Wide(LPCWSTR psz) { return psz ? std::u16string(psz, NkWcsLen(psz)) : std::u16string(); }

// Milliseconds of the machine clock.
inline int64_t MachineMs(const nk::sim::Machine& machine) {
    return static_cast<int64_t>(machine.clock.UtcFileTime() / 10000);
}

// Records the access rules of a folder created with a security descriptor (security area);
// a folder created without one, or removed, loses its record.
void RecordFolderSecurity(LPCWSTR pszPath, LPSECURITY_ATTRIBUTES pSa);
void ForgetFolderSecurity(LPCWSTR pszPath);

// Access checks of the file calls against the running program's token (security area). Each
// answers false, with ERROR_ACCESS_DENIED as the last error, where Windows refuses.
// Opening an existing file or folder with the rights asked (generic rights mapped); a read-only
// file also refuses data writes.
bool MayOpen(const std::filesystem::path& host, bool bFolder, DWORD dwDesired);
// Adding the file or folder host to its folder (FILE_ADD_FILE or FILE_ADD_SUBDIRECTORY there).
bool MayAddTo(const std::filesystem::path& host, bool bFolder);
// Deleting or moving host away: DELETE on it or FILE_DELETE_CHILD on its folder.
bool MayDelete(const std::filesystem::path& host, bool bFolder);
// Records the running program's token as the owner of a file or folder it has just created.
void RecordOwner(const std::filesystem::path& host);

}  // namespace nk::plat
