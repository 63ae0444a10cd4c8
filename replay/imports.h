// imports.h - binds some of a loaded module's imports to functions of this program.
//
// The plug-in is loaded with LoadLibraryW, so the system's loader binds its imports, runs its
// start-up code and sets up its thread-local storage as for any module; RebindImports then
// walks the module's import table and writes this program's functions into the import
// address slots of the functions listed (by module name, case-insensitive, and function name).
// Wine's loader binds a function its DLL does not export to a stub that fails when called,
// which is what these slots hold until they are rebound.
#pragma once

#include <string>
#include <vector>

#include <windows.h>

namespace nk::replay {

struct ImportOverride {
    const char* pszModule;    // "gdi32.dll"
    const char* pszFunction;  // "FONTOBJ_pifi"
    FARPROC pfn;
};

// Answers the number of slots rewritten, or -1 with a message when the module's headers are
// not those of a loaded PE image.
int RebindImports(HMODULE hModule, const std::vector<ImportOverride>& overrides, std::string* pError);

}  // namespace nk::replay
