// receipt_settings.cpp - the receipt settings by IPP name (see receipt_settings.h).
#include "receipt_settings.h"

#include <cctype>

#include "host/jobfile.h"
#include "settings.h"

namespace nk::app {

const char kBlankRunRows[] = "blank-run-rows";

namespace {

// The settings bytes a till's printer is set up with; the page layout bytes (rotation,
// cropping, text keys, preview, journal, derived flags, the diagnostic log) stay at the
// plug-in's defaults, as the application lays out pages itself.
const char* const kOfferedNames[] = {
    "endLineFeeds",    "endDrawerPin2",  "endDrawerPin2Time",   "endDrawerPin5",    "endDrawerPin5Time",
    "startDrawerPin2", "startDrawerPin2Time", "startDrawerPin5", "startDrawerPin5Time", "startBeeper",
    "startBeeperTime", "endBeeper",      "endBeeperTime",       "startImage",       "pageStartImage",
    "pageEndImage",    "endImage",       "imageGraphicsForm",   "multiTone",        "halftone",
    "density",         "compression",    "tearFeed",            "reduction",        "reduceCodes",
    "reductionStep",   "reductionPercent", "endFormFeeds",      "startBuzzer",      "endBuzzer",
};

}  // namespace

// Each capital becomes '-' and its lowercase letter, all other characters stay: "startBeeper"
// gives "start-beeper", "multiTone" gives "multi-tone".
std::string IppNameOf(const std::string& jobFileName) {
    std::string name;
    for (char c : jobFileName) {
        if (std::isupper(static_cast<unsigned char>(c))) {
            name += '-';
            name += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        } else {
            name += c;
        }
    }
    return name;
}

const std::vector<ReceiptSetting>& ReceiptSettings() {
    // Built once, on the first call, from the offered names in their order; each entry takes its
    // byte's index from the job file names and its default from MISC_DEFAULT at that index.
    static const std::vector<ReceiptSetting> settings = [] {
        std::vector<ReceiptSetting> list;
        for (const char* pszName : kOfferedNames) {
            const int index = nk::host::SettingIndexOf(pszName);
            list.push_back({IppNameOf(pszName), index, MISC_DEFAULT[index]});
        }
        // The application's own setting, marked by index -1, defaults to 0, which keeps blank
        // runs.
        list.push_back({kBlankRunRows, -1, 0});
        return list;
    }();
    return settings;
}

bool JobSettings(const std::map<std::string, std::string>& values, std::map<int, int>* pBytes, int* pBlankRunRows,
                 std::string* pError) {
    // The outputs are reset first, so every offered byte gets an entry (the given value or its
    // default) and an unlisted name leaves nothing behind.
    pBytes->clear();
    *pBlankRunRows = 0;
    for (const ReceiptSetting& setting : ReceiptSettings()) {
        int value = setting.defaultValue;
        if (auto it = values.find(setting.ippName); it != values.end()) {
            const std::string& text = it->second;
            // One to three digits only, so std::stoi never sees a sign, a space or a number too
            // large for int; "256" and "-1" fail, "007" is 7. The checks come before stoi, which
            // runs only on digits.
            if (text.empty() || text.size() > 3 ||
                text.find_first_not_of("0123456789") != std::string::npos || std::stoi(text) > kSettingMax) {
                *pError = setting.ippName + ": '" + text + "' is not a whole number from 0 to " +
                          std::to_string(kSettingMax);
                // *pBytes may already hold the settings before the bad one.
                return false;
            }
            value = std::stoi(text);
        }
        // Only "blank-run-rows" has a negative index; every other setting writes its settings
        // byte.
        if (setting.index < 0)
            *pBlankRunRows = value;
        else
            (*pBytes)[setting.index] = value;
    }
    return true;
}

}  // namespace nk::app
