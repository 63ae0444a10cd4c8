// Tests of the device state's creation: settings from the printer data with every fallback
// (defaults, configuration file), the derived settings, the printer name, the DDI entry points,
// the palette, the log switch and the release.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "bytes.h"
#include "debuglog.h"
#include "settings.h"
#include "plugin_fixture.h"

namespace nktest {
namespace {

namespace fs = std::filesystem;

// The default column of the settings table, index 0 to 46, written out from the table.
const Bytes kDefaultMisc = Hex(
    "00 00 19 00 19 01"      // 0-5: feeds, drawer pulses at end (on-time 25), unused 5 = 1
    "00 19 00 19"            // 6-9: drawer pulses at start
    "00 19 00 19"            // 10-13: beepers (time 25)
    "00 00 00 00 00"         // 14-18
    "01 01 00 00"            // 19 copies 1, 20 graphics form on, 21, 22
    "00 00 00 00 00 00 00 00 00 00"  // 23-32
    "00 00 0A 01 01"         // 33, 34, 35 density 10, 36 compression 1, 37 tear feed 1
    "00 00 00 00 00"         // 38-42
    "00 00 00 00");          // 43-46

Bytes SettingsBytes(const UIInfo& uiInfo) { return Bytes(uiInfo.byteValue, uiInfo.byteValue + MISC_SIZE); }

// Settings bytes as EnablePDEV leaves them: derived byte 31 is 1 without a receipt selection.
Bytes WithDerived(Bytes misc, BYTE byLandscape = 0, BYTE byNotReceipt = 1) {
    // WithDerived takes the array by value, so the caller's expected bytes stay untouched; it
    // overwrites exactly the bytes that device enable computes instead of keeping the stored
    // values.
    misc[SETTING_LANDSCAPE_CC270] = byLandscape;
    // Rotation is kept modulo 4. For example, a stored 6 becomes 2, which matches what
    // RotationReducedModulo4 expects from the device state.
    misc[SETTING_ROTATION] = static_cast<BYTE>(misc[SETTING_ROTATION] % 4);
    // byNotReceipt defaults to 1, the value expected whenever no receipt bin is selected,
    // including when the feature queries fail.
    misc[SETTING_NOT_RECEIPT] = byNotReceipt;
    return misc;
}

// All outside state comes from PluginFixture and its helpers: printer data via SetMisc and
// SetProperty, the configuration file, the driver services, and EnableDevice/DisableDevice.
class SettingsTest : public PluginFixture {};

// With no stored MISC and no configuration file, the state holds kDefaultMisc plus the derived
// bytes, every user command size is zero, and the barcode and code tables take their built-in
// defaults.
TEST_F(SettingsTest, NoPrinterDataAndNoConfigFileGiveTheDefaults) {
    ASSERT_TRUE(EnableDevice());
    EXPECT_TRUE(BytesEqual(SettingsBytes(Settings()), WithDerived(kDefaultMisc)));
    // A dwMiscSize of 0 marks that no stored MISC value was taken.
    EXPECT_EQ(Settings().dwMiscSize, 0u);
    EXPECT_EQ(Settings().dwStartDoc, 0u);
    EXPECT_EQ(Settings().dwStartPage, 0u);
    EXPECT_EQ(Settings().dwEndPage, 0u);
    EXPECT_EQ(Settings().dwEndDoc, 0u);
    EXPECT_EQ(Settings().byPage[0], 0);
    EXPECT_EQ(Settings().byPage[1], 0);
    // Nine records k 03 32 00 00.
    EXPECT_TRUE(BytesEqual(Bytes(Settings().BarcodeInfo, Settings().BarcodeInfo + BARCODEINFO_SIZE),
                           Hex("00 03 32 00 00 01 03 32 00 00 02 03 32 00 00 03 03 32 00 00 04 03 32 00 00"
                               "05 03 32 00 00 06 03 32 00 00 07 03 32 00 00 08 03 32 00 00")));
    // Eight records: kind 0 1 2 0 1 2 0 1, then the fixed 19 bytes.
    const std::string tail = "00 03 00 03 00 00 01 03 00 34 03 32 02 02 20 02 02 31 00";
    // Each of the eight code records is one kind byte followed by the same 19 tail bytes, so 8 ×
    // 20 = 160 bytes make up CODEDATA_SIZE.
    Bytes expectedCodeData;
    for (const char* kind : {"00", "01", "02", "00", "01", "02", "00", "01"})
        expectedCodeData = Cat({expectedCodeData, Hex(std::string(kind) + tail)});
    EXPECT_TRUE(BytesEqual(Bytes(Settings().CodeData, Settings().CodeData + CODEDATA_SIZE), expectedCodeData));
}

// A stored MISC value of up to MISC_SIZE bytes is copied and its length recorded. One byte more is
// treated as missing, so the defaults apply and dwMiscSize stays 0.
TEST_F(SettingsTest, MiscSizes) {
    struct Case {
        const char* name;
        size_t cbMisc;
        bool bTaken;
    };
    const Case cases[] = {
        {"20 bytes: taken, indexes 20 to 46 stay 0", 20, true},
        {"47 bytes: taken whole", 47, true},
        {"48 bytes: counts as missing", 48, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Stored bytes 0x40 + index: distinguishable from every default.
        Bytes misc(c.cbMisc);
        // Index i holds 0x40 + i. For example, index 35 holds 0x63, not its default 0x0A, so a
        // stored byte can never be mistaken for a default.
        for (size_t i = 0; i < misc.size(); ++i) misc[i] = static_cast<BYTE>(0x40 + i);
        SetProperty(u"MISC", misc);
        ASSERT_TRUE(EnableDevice());
        Bytes expected = c.bTaken ? misc : kDefaultMisc;
        // A 20-byte value is padded with zeros up to MISC_SIZE, which is why indexes 20 to 46 are
        // expected as 0 rather than as their defaults.
        expected.resize(MISC_SIZE, 0);
        EXPECT_TRUE(BytesEqual(SettingsBytes(Settings()), WithDerived(expected)));
        EXPECT_EQ(Settings().dwMiscSize, c.bTaken ? c.cbMisc : 0u);
        // The device is disabled after each case, so the next EnableDevice builds a fresh state
        // from the next stored value.
        DisableDevice();
    }
}

// The configuration file is read only because MISC is missing. Only the [NRPK70] section counts,
// and key names match regardless of case. Values keep their low 8 bits, so text without digits
// gives 0, and the key under [OTHER] is never seen.
TEST_F(SettingsTest, ConfigFileFillsMissingMisc) {
    // 19 = 3 copies, 0 = 300 keeps its low 8 bits (44), 46 keeps the log on, 5 is absent.
    WriteConfigFile("[NRPK70]\r\nPREFERENCE[0]=300\r\npreference[19]=3\r\nPREFERENCE[46]=1\r\n"
                    "PREFERENCE[13]=-1\r\nPREFERENCE[11]=abc\r\n[OTHER]\r\nPREFERENCE[2]=9\r\n");
    ASSERT_TRUE(EnableDevice());
    Bytes expected = kDefaultMisc;
    expected[0] = 44;    // 300 - 256
    expected[19] = 3;
    expected[46] = 1;
    expected[13] = 255;  // -1 in 8 bits
    expected[11] = 0;    // no digits
    EXPECT_TRUE(BytesEqual(SettingsBytes(Settings()), WithDerived(expected)));
    // The missing MISC value is logged before the configuration file's keys are read.
    EXPECT_TRUE(LogHasLine("OEMEnablePDEV : failed to get data from the windows registry. (MISC)"));
    EXPECT_TRUE(LogHasLine("OEMEnablePDEV : m_UIInfo->byteValue[0] = 44"));
    EXPECT_TRUE(LogHasLine("OEMEnablePDEV : m_UIInfo->byteValue[19] = 3"));
    // A missing key keeps its default; the profile call reports ERROR_FILE_NOT_FOUND (2).
    EXPECT_TRUE(LogHasLine("OEMEnablePDEV : PREFERENCE[2], GetPrivateProfileString failed with 2"));
    EXPECT_TRUE(LogHasLine("OEMEnablePDEV : PREFERENCE[5], GetPrivateProfileString failed with 2"));
}

// Once MISC is stored, the configuration file's copies value of 3 never reaches the state. Copies
// stays 1 and no line about byte 19 is logged.
TEST_F(SettingsTest, ConfigFileIgnoredWhenMiscPresent) {
    WriteConfigFile("[NRPK70]\r\nPREFERENCE[19]=3\r\n");
    SetMisc();
    ASSERT_TRUE(EnableDevice());
    EXPECT_EQ(Settings().byteValue[SETTING_COPIES], 1);
    EXPECT_FALSE(LogHasLine("OEMEnablePDEV : m_UIInfo->byteValue[19] = 3"));
}

// A stored rotation of 6 arrives in the state as 6 % 4 = 2.
TEST_F(SettingsTest, RotationReducedModulo4) {
    SetMisc({{SETTING_ROTATION, 6}});
    ASSERT_TRUE(EnableDevice());
    EXPECT_EQ(Settings().byteValue[SETTING_ROTATION], 2);
}

// The stored 7s at bytes 42 and 31 are always overwritten, so these bytes come only from the
// Orientation and InputBin queries. Landscape is 1 only for an option containing LANDSCAPE_CC270.
// Not-receipt is 0 for the Option1 bin, even when that name sits inside a longer option name.
TEST_F(SettingsTest, DerivedFromFeatureSelections) {
    struct Case {
        const char* name;
        const char* orientation;  // nullptr = query fails
        const char* inputBin;
        BYTE byLandscape;  // byte 42
        BYTE byNotReceipt; // byte 31
    };
    const Case cases[] = {
        {"receipt bin, landscape 270", "LANDSCAPE_CC270", "Option1", 1, 0},
        {"ticket bin, portrait", "PORTRAIT", "Option2", 0, 1},
        {"landscape 90 is not 270", "LANDSCAPE_CC90", "Option2", 0, 1},
        {"keywords found as substrings", "xLANDSCAPE_CC270y", "Option1Receipt", 1, 0},
        {"failed queries", nullptr, nullptr, 0, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SetMisc({{SETTING_LANDSCAPE_CC270, 7}, {SETTING_NOT_RECEIPT, 7}});
        if (c.orientation)
            Services().SetFeatureOption("Orientation", c.orientation);
        else
            Services().FailFeature("Orientation");
        if (c.inputBin)
            Services().SetFeatureOption("InputBin", c.inputBin);
        else
            Services().FailFeature("InputBin");
        ASSERT_TRUE(EnableDevice());
        EXPECT_EQ(Settings().byteValue[SETTING_LANDSCAPE_CC270], c.byLandscape);
        EXPECT_EQ(Settings().byteValue[SETTING_NOT_RECEIPT], c.byNotReceipt);
        // Failed queries leave landscape at 0 and not-receipt at 1, and each failure is logged
        // with the error code the services set.
        if (!c.orientation) {
            // ERROR_INVALID_PARAMETER (87) is what the driver services set for a refused query.
            EXPECT_TRUE(LogHasLine("IsLandscapeMode : DrvGetDriverSetting failed with (87)"));
            EXPECT_TRUE(LogHasLine("IsReceiptPrintSelected : DrvGetDriverSetting failed with (87)"));
        }
        DisableDevice();
    }
}

// Each of the four user command values, StartDoc, StartPage, EndPage and EndDoc, is taken at up to
// 512 bytes. At 513 bytes it counts as missing: its size is 0 and a failure is logged.
TEST_F(SettingsTest, UserCommandSizes) {
    struct Case {
        const char* name;
        size_t cbValue;
        DWORD dwExpected;
    };
    const Case cases[] = {
        {"5 bytes", 5, 5},
        {"512 bytes: the whole array", 512, 512},
        {"513 bytes: counts as missing", 513, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SetMisc();
        Bytes value(c.cbValue, 0x5A);
        SetProperty(u"StartDoc", value);
        SetProperty(u"StartPage", value);
        SetProperty(u"EndPage", value);
        SetProperty(u"EndDoc", value);
        ASSERT_TRUE(EnableDevice());
        EXPECT_EQ(Settings().dwStartDoc, c.dwExpected);
        EXPECT_EQ(Settings().dwStartPage, c.dwExpected);
        EXPECT_EQ(Settings().dwEndPage, c.dwExpected);
        EXPECT_EQ(Settings().dwEndDoc, c.dwExpected);
        if (c.dwExpected) {
            // Only EndDoc's contents are compared; the sizes of all four commands are checked
            // above.
            EXPECT_TRUE(BytesEqual(Bytes(Settings().EndDoc, Settings().EndDoc + c.dwExpected), value));
        } else {
            EXPECT_TRUE(LogHasLine("OEMEnablePDEV : failed to get data from the windows registry. (StartDoc)"));
            EXPECT_TRUE(LogHasLine("OEMEnablePDEV : failed to get data from the windows registry. (EndDoc)"));
        }
        DisableDevice();
    }
}

// A 45-byte BarcodeInfo (9 records of 5 bytes) is taken whole. A 161-byte CodeData is one byte
// over 160, so it falls back to CODEDATA_DEFAULT, and only CodeData is logged as failed.
TEST_F(SettingsTest, BarcodeInfoAndCodeDataStoredOrTooLong) {
    SetMisc();
    SetProperty(u"BarcodeInfo", Bytes(45, 0x11));
    SetProperty(u"CodeData", Bytes(161, 0x22));  // one byte too many: defaults
    ASSERT_TRUE(EnableDevice());
    EXPECT_TRUE(BytesEqual(Bytes(Settings().BarcodeInfo, Settings().BarcodeInfo + 45), Bytes(45, 0x11)));
    EXPECT_TRUE(BytesEqual(Bytes(Settings().CodeData, Settings().CodeData + CODEDATA_SIZE),
                           Bytes(CODEDATA_DEFAULT, CODEDATA_DEFAULT + CODEDATA_SIZE)));
    EXPECT_TRUE(LogHasLine("OEMEnablePDEV : failed to get data from the windows registry. (CodeData)"));
    EXPECT_FALSE(LogHasLine("OEMEnablePDEV : failed to get data from the windows registry. (BarcodeInfo)"));
}

TEST_F(SettingsTest, PrinterNameFromSpoolerDataOrPassedNameCut) {
    SetMisc();
    // "printerName" under "DsSpooler" wins over the passed name.
    std::u16string stored = u"Kasse 1";
    Bytes bytes;
    // The stored name is written as UTF-16LE including its terminating null, the form REG_SZ data
    // takes.
    for (char16_t c : stored + u'\0') {
        bytes.push_back(static_cast<BYTE>(c & 0xFF));
        bytes.push_back(static_cast<BYTE>(c >> 8));
    }
    // The printerName value under DsSpooler overrides the name passed to OEMEnablePDEV, and both
    // the wide and the narrow copy hold it.
    m_pPrinter->SetData(u"DsSpooler", u"printerName", REG_SZ, bytes);
    ASSERT_TRUE(EnableDevice());
    EXPECT_EQ(std::u16string(State()->szPrinterName), stored);
    EXPECT_STREQ(State()->szPrinterNameA, "Kasse 1");
    EXPECT_TRUE(LogHasLine("OEMEnablePDEV : PRINTER NAME = Kasse 1"));
    DisableDevice();

    // Missing: the passed name, at most 255 characters.
    m_pPrinter->DeleteData(u"DsSpooler", u"printerName");
    std::u16string longName(300, u'N');
    // OEMEnablePDEV is called directly rather than through EnableDevice so that a 300-character
    // name can be passed. With the spooler value deleted, the lookup fails with 2 and the passed
    // name is used, cut to 255 characters.
    POEMPDEV pOemPDEV = OEMEnablePDEV(&m_devobj, longName.data(), &m_gdiInfo, &m_devInfo, &m_ded);
    ASSERT_NE(pOemPDEV, nullptr);
    EXPECT_EQ(std::u16string(pOemPDEV->szPrinterName), std::u16string(255, u'N'));
    EXPECT_EQ(std::string(pOemPDEV->szPrinterNameA), std::string(255, 'N'));
    EXPECT_TRUE(LogHasLine("OEMEnablePDEV : GetPrinterDataEx failed. (2)"));
    // Releases the record created by the direct OEMEnablePDEV call above.
    OEMDisablePDEV(pOemPDEV);
}

// The fake entry points only return TRUE; the test compares nothing but their addresses.
BOOL FakeBitBlt(SURFOBJ*, SURFOBJ*, SURFOBJ*, CLIPOBJ*, XLATEOBJ*, RECTL*, POINTL*, POINTL*, BRUSHOBJ*, POINTL*,
                ROP4) {
    return TRUE;
}
BOOL FakeTextOut(SURFOBJ*, STROBJ*, FONTOBJ*, CLIPOBJ*, RECTL*, RECTL*, BRUSHOBJ*, BRUSHOBJ*, POINTL*, MIX) {
    return TRUE;
}
BOOL FakeUnhooked(SURFOBJ*) { return TRUE; }

template <typename T>
PFN AsPfn(T pfn) {
    // The cast goes through a plain function pointer type to turn each typed function into the PFN
    // that a DRVFN entry holds.
    return reinterpret_cast<PFN>(reinterpret_cast<void (*)()>(pfn));
}

// Only entries whose index names a hooked function are stored. Index 1 is skipped, and hooks
// missing from the list, such as StretchBlt and SendPage, stay null.
TEST_F(SettingsTest, HookedEntryPointsTakenByFunctionIndex) {
    DRVFN fns[] = {
        {INDEX_DrvBitBlt, AsPfn(&FakeBitBlt)},
        {INDEX_DrvTextOut, AsPfn(&FakeTextOut)},
        {1, AsPfn(&FakeUnhooked)},  // not a hooked function: ignored
    };
    // c is the number of entries in pdrvfn, here all three of fns.
    m_ded.c = 3;
    m_ded.pdrvfn = fns;
    SetMisc();
    ASSERT_TRUE(EnableDevice());
    EXPECT_EQ(State()->m_pfnDrvBitBlt, &FakeBitBlt);
    EXPECT_EQ(State()->m_pfnDrvTextOut, &FakeTextOut);
    EXPECT_EQ(State()->m_pfnDrvStretchBlt, nullptr);
    EXPECT_EQ(State()->m_pfnDrvSendPage, nullptr);
}

// At 24 bits per pixel a palette is created and stored both in hpalDefault and in hPalette. At 1
// bit per pixel no palette is made.
TEST_F(SettingsTest, PaletteCreatedForTwentyFourBitsOnly) {
    SetMisc();
    m_gdiInfo.cBitsPixel = 24;
    ASSERT_TRUE(EnableDevice());
    EXPECT_NE(m_devInfo.hpalDefault, nullptr);
    EXPECT_EQ(State()->hPalette, m_devInfo.hpalDefault);
    DisableDevice();
    EngDeletePalette(m_devInfo.hpalDefault);

    m_gdiInfo.cBitsPixel = 1;
    // hpalDefault is cleared before the second enable, so a handle left from the first enable
    // cannot pass as a new palette.
    m_devInfo.hpalDefault = nullptr;
    ASSERT_TRUE(EnableDevice());
    EXPECT_EQ(m_devInfo.hpalDefault, nullptr);
    EXPECT_EQ(State()->hPalette, nullptr);
}

// When byte 46 is 0 at enable, the log is switched off and the existing log file is deleted, while
// note.txt stays. Lines logged afterwards create no file.
TEST_F(SettingsTest, SettingsByte46OffSwitchesLogOffAndDeletesLogFiles) {
    LogMessage("before the device");
    ASSERT_TRUE(fs::exists(LogFolder() / "NRP-K70_0314_1530_OEMUNI.LOG"));
    fs::create_directories(LogFolder());
    WriteFileBytes(LogFolder() / "note.txt", TextBytes("kept"));
    SetMisc({{SETTING_DIAGNOSTIC_LOG, 0}});
    ASSERT_TRUE(EnableDevice());
    EXPECT_FALSE(IsLogEnabled());
    LogMessage("after the device");
    EXPECT_FALSE(fs::exists(LogFolder() / "NRP-K70_0314_1530_OEMUNI.LOG"));
    EXPECT_TRUE(fs::exists(LogFolder() / "note.txt"));
    // A later device with the log on does not switch it on again.
    DisableDevice();
    SetMisc({{SETTING_DIAGNOSTIC_LOG, 1}});
    ASSERT_TRUE(EnableDevice());
    EXPECT_FALSE(IsLogEnabled());
}

// When the allocation of the device record fails, OEMEnablePDEV returns null and logs the failure.
TEST_F(SettingsTest, RecordAllocationFailureAnswersNull) {
    SetMisc();
    Machine().failures.FailAllocation(1);
    EXPECT_EQ(OEMEnablePDEV(&m_devobj, m_szPrinterName, &m_gdiInfo, &m_devInfo, &m_ded), nullptr);
    EXPECT_TRUE(LogHasLine("OEMEnablePDEV : pOemPDEV is NULL."));
}

TEST_F(SettingsTest, DisableReleasesEveryOwnedBuffer) {
    SetMisc();
    ASSERT_TRUE(EnableDevice());
    // Every buffer the record owns; the leak checker of the sanitizer build sees any left.
    State()->pBufStart = static_cast<PBYTE>(LocalAlloc(LPTR, 64));
    State()->dwBufSize = 64;
    State()->pPageColorTable = static_cast<RGBQUAD*>(LocalAlloc(LPTR, 2 * sizeof(RGBQUAD)));
    State()->dwPageColorCount = 2;
    State()->pImgRectBuf = static_cast<PBYTE>(LocalAlloc(LPTR, 8));
    State()->dwImgRectBufSize = 8;
    State()->pTxtBufStart = static_cast<PBYTE>(LocalAlloc(LPTR, 21));
    State()->dwTxtBufSize = 21;
    State()->pDevTxtBufStart = static_cast<PBYTE>(LocalAlloc(LPTR, 21));
    State()->dwDevTxtBufSize = 21;
    State()->szCouponImgName = static_cast<PSTR>(LocalAlloc(LPTR, 4));
    State()->dwCouponImgNameLength = 4;
    DisableDevice();
    // After the device is disabled, the device object no longer points at the freed record.
    EXPECT_EQ(m_devobj.pdevOEM, nullptr);
    OEMDisablePDEV(nullptr);  // safe
}

}  // namespace
}  // namespace nktest
