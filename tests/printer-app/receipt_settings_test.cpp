// The receipt settings by IPP name: the names, the defaults and the checks of job values.
#include <gtest/gtest.h>

#include <set>

#include "host/jobfile.h"
#include "receipt_settings.h"
#include "settings.h"

namespace {

using nk::app::JobSettings;
using nk::app::ReceiptSettings;

// IppNameOf puts a hyphen before each capital and lowers it, so digits stay with the word before
// them ("Pin2" becomes "pin2") and a name with no capitals comes back unchanged.
TEST(ReceiptSettingsTest, IppNamesAreTheJobFileNamesWrittenWithHyphens) {
    struct Case {
        const char* jobFileName;
        const char* ippName;
    };
    const Case cases[] = {
        {"endLineFeeds", "end-line-feeds"},
        {"startDrawerPin2Time", "start-drawer-pin2-time"},
        {"density", "density"},
        {"reductionPercent", "reduction-percent"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.jobFileName);
        EXPECT_EQ(nk::app::IppNameOf(c.jobFileName), c.ippName);
    }
}

// Every setting but one names a settings byte, and no two name the same byte. The one with a
// negative index must be blank-run-rows with default 0, because it feeds the blank run limit
// rather than a byte.
TEST(ReceiptSettingsTest, EachSettingIsOneDistinctSettingsByteWithThePluginsDefault) {
    std::set<int> indexes;
    for (const auto& s : ReceiptSettings()) {
        SCOPED_TRACE(s.ippName);
        if (s.index < 0) {
            EXPECT_EQ(s.ippName, nk::app::kBlankRunRows);
            EXPECT_EQ(s.defaultValue, 0);
            continue;
        }
        // insert returns false in second when the index is already in the set, so a duplicated
        // byte fails here.
        EXPECT_TRUE(indexes.insert(s.index).second);
        // The default must match the plug-in's byte table at that index.
        EXPECT_EQ(s.defaultValue, MISC_DEFAULT[s.index]);
    }
    // PAPPL takes at most 32 vendor attributes.
    EXPECT_LE(ReceiptSettings().size(), 32u);
    // The drawer, beeper, buzzer and feeds of a till are among them (bytes 0-4, 6-13, 43-45).
    for (int index : {0, 1, 2, 3, 4, 6, 7, 8, 9, 10, 11, 12, 13, 35, 43, 44, 45}) EXPECT_TRUE(indexes.count(index)) << index;
}

TEST(ReceiptSettingsTest, JobValuesOverrideDefaultsAndBadOnesAreRefusedByName) {
    struct Case {
        const char* name;
        std::map<std::string, std::string> values;
        bool ok;
        int index;  // byte to look at when ok (-1: the blank run limit)
        int expected;
        const char* message;
    };
    // "unknown names are ignored" checks that byte 35 keeps its default of 10. "nothing given"
    // checks that byte 2 keeps 25. The refused values show that only plain decimal digits from 0
    // to 255 pass, with no sign and no leading zeros.
    const Case cases[] = {
        {"nothing given: default", {}, true, 2, 25, ""},
        {"drawer pulse on", {{"start-drawer-pin2", "1"}}, true, 6, 1, ""},
        {"largest value", {{"end-line-feeds", "255"}}, true, 0, 255, ""},
        {"blank run limit", {{"blank-run-rows", "40"}}, true, -1, 40, ""},
        {"unknown names are ignored", {{"media", "x"}}, true, 35, 10, ""},
        {"too large", {{"density", "256"}}, false, 0, 0, "density: '256' is not a whole number from 0 to 255"},
        {"negative", {{"end-beeper", "-1"}}, false, 0, 0, "end-beeper: '-1' is not a whole number from 0 to 255"},
        {"empty", {{"end-buzzer", ""}}, false, 0, 0, "end-buzzer: '' is not a whole number from 0 to 255"},
        {"long digits", {{"halftone", "0001"}}, false, 0, 0, "halftone: '0001' is not a whole number from 0 to 255"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::map<int, int> bytes;
        // Starts at -1, so the blank run case can only pass if JobSettings wrote the 40.
        int blankRunRows = -1;
        std::string error;
        // JobSettings returns false and fills error with "name: 'value' ..." on the first refused
        // value; otherwise it fills bytes and blankRunRows.
        ASSERT_EQ(JobSettings(c.values, &bytes, &blankRunRows, &error), c.ok);
        if (!c.ok) {
            EXPECT_EQ(error, c.message);
            continue;
        }
        EXPECT_EQ(c.index < 0 ? blankRunRows : bytes.at(c.index), c.expected);
        // Every byte setting is written, given or not, and the blank run limit is not a byte, so
        // the map holds one entry fewer than the settings.
        EXPECT_EQ(bytes.size(), ReceiptSettings().size() - 1);
    }
}

}  // namespace
