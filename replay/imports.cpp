// Rebinding a loaded module's imports. See imports.h.
#include "imports.h"

#include <cstring>

namespace nk::replay {

// Walks the loaded image's own headers in memory, so the module must already be mapped, as
// LoadLibraryW leaves it.
int RebindImports(HMODULE hModule, const std::vector<ImportOverride>& overrides, std::string* pError) {
    auto* pbyBase = reinterpret_cast<BYTE*>(hModule);
    const auto* pDos = reinterpret_cast<const IMAGE_DOS_HEADER*>(pbyBase);
    // Both the DOS signature and the NT signature it points to must match before any directory is
    // read.
    if (!pbyBase || pDos->e_magic != IMAGE_DOS_SIGNATURE) {
        *pError = "the module has no DOS header";
        return -1;
    }
    const auto* pNt = reinterpret_cast<const IMAGE_NT_HEADERS*>(pbyBase + pDos->e_lfanew);
    if (pNt->Signature != IMAGE_NT_SIGNATURE) {
        *pError = "the module has no PE header";
        return -1;
    }
    const IMAGE_DATA_DIRECTORY& imports = pNt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
    // A module with no import directory has nothing to rebind, which gives 0 and is not an error.
    if (!imports.VirtualAddress) return 0;
    int nRebound = 0;
    // The descriptor table ends at the first entry whose Name is 0.
    for (auto* pDesc = reinterpret_cast<IMAGE_IMPORT_DESCRIPTOR*>(pbyBase + imports.VirtualAddress); pDesc->Name;
         ++pDesc) {
        const char* pszModule = reinterpret_cast<const char*>(pbyBase + pDesc->Name);
        // OriginalFirstThunk is the name table, which binding leaves untouched; FirstThunk holds
        // the bound addresses. When no separate name table exists, the names are read from the
        // slots themselves. The two tables are walked side by side.
        const DWORD rvaNames = pDesc->OriginalFirstThunk ? pDesc->OriginalFirstThunk : pDesc->FirstThunk;
        auto* pName = reinterpret_cast<IMAGE_THUNK_DATA*>(pbyBase + rvaNames);
        auto* pSlot = reinterpret_cast<IMAGE_THUNK_DATA*>(pbyBase + pDesc->FirstThunk);
        for (; pName->u1.AddressOfData; ++pName, ++pSlot) {
            // An import by ordinal has no name to match, so it is never rebound.
            if (IMAGE_SNAP_BY_ORDINAL(pName->u1.Ordinal)) continue;
            const auto* pByName = reinterpret_cast<const IMAGE_IMPORT_BY_NAME*>(pbyBase + pName->u1.AddressOfData);
            const char* pszFunction = reinterpret_cast<const char*>(pByName->Name);
            for (const ImportOverride& entry : overrides) {
                // Module names match without regard to case, function names exactly. Each matching
                // override is written and counted, so a duplicate entry writes the same slot again
                // and counts twice; the last entry wins.
                if (_stricmp(pszModule, entry.pszModule) != 0 || std::strcmp(pszFunction, entry.pszFunction) != 0)
                    continue;
                DWORD dwOld = 0;
                // The slot may be read-only. Only its own bytes are made writable, and their old
                // protection is put back right after the write.
                if (!VirtualProtect(&pSlot->u1.Function, sizeof pSlot->u1.Function, PAGE_READWRITE, &dwOld)) {
                    *pError = std::string("cannot rebind ") + pszModule + "!" + pszFunction + ": VirtualProtect failed";
                    return -1;
                }
                pSlot->u1.Function = reinterpret_cast<ULONG_PTR>(entry.pfn);
                VirtualProtect(&pSlot->u1.Function, sizeof pSlot->u1.Function, dwOld, &dwOld);
                ++nRebound;
            }
        }
    }
    return nRebound;
}

}  // namespace nk::replay
