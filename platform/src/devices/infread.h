// infread.h - an INF file as data, for the layer's own simulated programs (the printer set-up
// tool). Internal to platform/src; the parsing is the one of the Setup API (devices/inf.cpp).
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "nkplatform.h"

namespace nk::plat {

struct InfSectionData {
    std::u16string name;
    std::vector<std::pair<std::u16string, std::u16string>> lines;  // key (may be empty), value text
};

// Reads and parses the INF at a Windows path; false with the last error set.
bool ReadInfSections(const std::u16string& path, std::vector<InfSectionData>& sections);

}  // namespace nk::plat
