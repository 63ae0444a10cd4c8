// Real module loading for host programs.
#include "nk/dynload.h"

#include <dlfcn.h>

namespace nk::host {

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

}  // namespace nk::host
