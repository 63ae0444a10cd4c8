// dynload.h - loading a real module (the plug-in library) for a host program. Not for system
// code: the simulated LoadLibraryW/GetProcAddress of the layer answer the machine's own entry
// points; this loads a file from this machine's disk (dlopen here, LoadLibrary on Windows).
#pragma once

#include <string>

namespace nk::host {

// The module handle, or nullptr with a readable reason in *pError.
void* LoadModule(const std::string& path, std::string* pError);
// An exported symbol, or nullptr.
void* FindExport(void* pModule, const char* pszName);
void UnloadModule(void* pModule);
// The folder of the running program's file ("" when it cannot be told).
std::string ProgramFolder();

}  // namespace nk::host
