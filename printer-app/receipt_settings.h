// receipt_settings.h - the receipt printer's settings as IPP attributes: the settings bytes that
// nrpk70-print's job files name ("endLineFeeds", "startDrawerPin2", ...; docs/job-file.md), each
// an integer 0..255 like there, under its name written the IPP way ("end-line-feeds",
// "start-drawer-pin2"). A printer keeps "NAME-default" (its web page and IPP set it), a job may
// give NAME itself. One more setting is the application's own: "blank-run-rows", blank runs
// inside a page longer than this many rows are shortened to it (0, the default, keeps them).
#pragma once

#include <map>
#include <string>
#include <vector>

namespace nk::app {

struct ReceiptSetting {
    std::string ippName;  // "end-line-feeds"
    int index;            // settings byte, -1 for "blank-run-rows"
    int defaultValue;
};

constexpr int kSettingMax = 255;
extern const char kBlankRunRows[];  // "blank-run-rows"

// Every setting a printer offers, in the order of the settings bytes, "blank-run-rows" last.
const std::vector<ReceiptSetting>& ReceiptSettings();

// "endDrawerPin2Time" -> "end-drawer-pin2-time".
std::string IppNameOf(const std::string& jobFileName);

// The settings of one job from its option values by IPP name (a job's own value, else the
// printer's default; a name not given takes the setting's default): "MISC" bytes by index into
// *pBytes, the blank run limit into *pBlankRunRows. False with a message naming the option for
// a value that is not a whole number from 0 to 255.
bool JobSettings(const std::map<std::string, std::string>& values, std::map<int, int>* pBytes, int* pBlankRunRows,
                 std::string* pError);

}  // namespace nk::app
