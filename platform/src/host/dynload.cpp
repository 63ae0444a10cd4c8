// Real module loading for host programs.
#include "nk/dynload.h"

#include <dlfcn.h>

#include <filesystem>

namespace nk::host {

// RTLD_NOW resolves every symbol at load time, so a module with a missing symbol fails here rather
// than at its first call. RTLD_LOCAL keeps the module's symbols out of later lookups. On failure,
// pError gets dlerror's text, or a message naming the path.
void* LoadModule(const std::string& path, std::string* pError) {
    void* pModule = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!pModule && pError) {
        const char* psz = dlerror();
        *pError = psz ? psz : "cannot load " + path;
    }
    return pModule;
}

void* FindExport(void* pModule, const char* pszName) { return pModule ? dlsym(pModule, pszName) : nullptr; }

void UnloadModule(void* pModule) {
    if (pModule) dlclose(pModule);
}

std::string ProgramFolder() {
    std::error_code ec;
    // Resolves the running executable through the /proc link. Any error yields an empty string
    // instead of a folder.
    std::filesystem::path self = std::filesystem::canonical("/proc/self/exe", ec);
    return ec ? std::string() : self.parent_path().string();
}

}  // namespace nk::host
