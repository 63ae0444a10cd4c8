// The answers of a console run (script.h).
#include "script.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>

bool ReadScript(const char* pszProgram, std::vector<std::string>* pLines) {
    const char* pszScript = std::getenv("NRPK70_SCRIPT");
    if (!pszScript || !*pszScript) return true;
    std::error_code ec;
    std::ifstream file;
    // A folder opens as a stream on some systems and then reads as nothing.
    if (!std::filesystem::is_directory(pszScript, ec)) file.open(pszScript, std::ios::binary);
    if (!file.is_open()) {
        std::cerr << pszProgram << ": cannot read the script " << pszScript << std::endl;
        return false;
    }
    for (std::string line; std::getline(file, line);) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (!line.empty()) pLines->push_back(std::move(line));
    }
    return true;
}
