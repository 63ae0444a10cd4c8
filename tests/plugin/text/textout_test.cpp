// Routing of the text hook: which strings Unidrv draws and which are recorded.
#include <filesystem>
#include <string>

#include "debuglog.h"
#include "textout.h"
#include "textrecord.h"
#include "textfixture.h"

namespace nktext {
namespace {

// Unidrv's own DrvTextOut, recording what it was given.
struct HostTextOutCall {
    int nCalls = 0;
    SURFOBJ* pso = nullptr;
    STROBJ* pstro = nullptr;
    FONTOBJ* pfo = nullptr;
    CLIPOBJ* pco = nullptr;
    RECTL* prclExtra = nullptr;
    RECTL* prclOpaque = nullptr;
    BRUSHOBJ* pboFore = nullptr;
    BRUSHOBJ* pboOpaque = nullptr;
    POINTL* pptlOrg = nullptr;
    MIX mix = 0;
};
HostTextOutCall g_host;

BOOL HostDrvTextOut(SURFOBJ* pso, STROBJ* pstro, FONTOBJ* pfo, CLIPOBJ* pco, RECTL* prclExtra, RECTL* prclOpaque,
                    BRUSHOBJ* pboFore, BRUSHOBJ* pboOpaque, POINTL* pptlOrg, MIX mix) {
    g_host = HostTextOutCall{g_host.nCalls + 1, pso, pstro, pfo, pco, prclExtra, prclOpaque, pboFore, pboOpaque, pptlOrg, mix};
    return TRUE;
}

class TextOutTest : public TextTest {
protected:
    void SetUp() override {
        TextTest::SetUp();
        g_host = HostTextOutCall{};
        state->m_pfnDrvTextOut = HostDrvTextOut;
        state->rcPendingBlt = RECTL{1, 2, 3, 4};
    }
    BOOL Draw(STROBJ* pstro, FONTOBJ* pfo) {
        return TextOutHook(&surface, pstro, pfo, &clip, &extra, &opaque, &fore, &back, &origin, 0x0D0D);
    }
    // Every UTF-16 log line written so far (byte order marks left out), decoded.
    std::u16string WideLog() const {
        CloseLogFiles();  // the buffered lines reach the disk
        std::u16string text;
        std::error_code ec;
        for (const auto& entry :
             std::filesystem::directory_iterator(machine->HostPath(u"C:\\Windows\\temp\\NRP-K70"), ec)) {
            std::string name = entry.path().filename().string();
            if (name.size() < 13 || name.substr(name.size() - 13) != "_OEMUNI_W.LOG") continue;
            Bytes bytes = nk::sim::ReadHostFile(entry.path());
            for (size_t i = 2; i + 1 < bytes.size(); i += 2)
                text.push_back(static_cast<char16_t>(bytes[i] | (bytes[i + 1] << 8)));
        }
        return text;
    }
    bool PendingBltCleared() const {
        const RECTL& r = state->rcPendingBlt;
        return r.left == 0 && r.top == 0 && r.right == 0 && r.bottom == 0;
    }
    CLIPOBJ clip{};
    RECTL extra{}, opaque{};
    BRUSHOBJ fore{}, back{};
    POINTL origin{};
};

TEST_F(TextOutTest, MissingStringOrFontObjectIsRefused) {
    CTestFont font(u"FontA11", FO_TYPE_DEVICE, 24);
    CTestString str(u"AB", 0, 0);
    EXPECT_FALSE(Draw(nullptr, font.Get()));
    EXPECT_FALSE(Draw(str.Get(), nullptr));
    EXPECT_EQ(g_host.nCalls, 0);
    EXPECT_EQ(state->dwTxtBufSize, 0u);
}

TEST_F(TextOutTest, LandscapeSendsEveryStringToTheHostWithAllArguments) {
    byteValue[42] = 1;
    byteValue[38] = 1;
    byteValue[40] = 2;  // even a reduced page
    CTestFont font(u"FontA11", FO_TYPE_DEVICE, 24);
    CTestString str(u"AB", 0, 0);
    EXPECT_TRUE(Draw(str.Get(), font.Get()));  // the host's answer
    ASSERT_EQ(g_host.nCalls, 1);
    EXPECT_EQ(g_host.pso, &surface);
    EXPECT_EQ(g_host.pstro, str.Get());
    EXPECT_EQ(g_host.pfo, font.Get());
    EXPECT_EQ(g_host.pco, &clip);
    EXPECT_EQ(g_host.prclExtra, &extra);
    EXPECT_EQ(g_host.prclOpaque, &opaque);
    EXPECT_EQ(g_host.pboFore, &fore);
    EXPECT_EQ(g_host.pboOpaque, &back);
    EXPECT_EQ(g_host.pptlOrg, &origin);
    EXPECT_EQ(g_host.mix, 0x0D0Du);
    EXPECT_EQ(state->dwTxtBufSize, 0u);
    EXPECT_TRUE(PendingBltCleared());
}

TEST_F(TextOutTest, RoutingByFontKindAndReduction) {
    struct Case {
        const char* name;
        FLONG flFontType;
        BYTE by38, by40;
        bool bText;        // the string carries UTF-16 text
        bool bHost;        // Unidrv draws it
        BYTE recordType;   // recorded as (0 = nothing)
    };
    const Case cases[] = {
        {"TrueType, no reduction", FO_TYPE_TRUETYPE, 0, 0, true, true, 0},
        {"raster font, no reduction", FO_TYPE_RASTER, 0, 0, true, true, 0},
        {"TrueType at 50 %", FO_TYPE_TRUETYPE, 1, 2, true, false, FTYPE_TRUETYPE},
        {"device font, no reduction", FO_TYPE_DEVICE, 0, 0, true, false, FTYPE_DEVICE_FONT},
        {"device font without text", FO_TYPE_DEVICE, 0, 0, false, true, 0},
        {"TrueType at 50 % without text", FO_TYPE_TRUETYPE, 1, 2, false, true, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LocalFree(state->pTxtBufStart);
        state->pTxtBufStart = nullptr;
        state->dwTxtBufSize = 0;
        g_host.nCalls = 0;
        state->rcPendingBlt = RECTL{1, 2, 3, 4};
        byteValue[38] = c.by38;
        byteValue[40] = c.by40;
        CTestFont font(u"FontA11", c.flFontType, 24);
        CTestString str(u"AB", 5, 6);
        if (!c.bText) str.Get()->pwszOrg = nullptr;
        BOOL bResult = Draw(str.Get(), font.Get());
        EXPECT_EQ(g_host.nCalls, c.bHost ? 1 : 0);
        EXPECT_EQ(bResult, c.bHost ? TRUE : FALSE);  // recording answers FALSE
        std::vector<Record> records = TextRecords();
        ASSERT_EQ(records.size(), c.recordType ? 1u : 0u);
        if (c.recordType) {
            EXPECT_EQ(records[0].type, c.recordType);
        }
        EXPECT_TRUE(PendingBltCleared());
    }
}

TEST_F(TextOutTest, StringsAreLoggedToTheWideLog) {
    // The hook writes each string, cGlyphs code units of it, to the UTF-16 log, whichever way
    // the string goes: recorded (device font) or drawn by the host (TrueType).
    struct Case {
        const char* name;
        std::u16string family;
        FLONG flFontType;
        std::u16string text;
        DWORD cGlyphs;         // glyph count handed with the string
        std::u16string line;   // the message expected in the UTF-16 log
    };
    const Case cases[] = {
        {"device font", u"FontA11", FO_TYPE_DEVICE, u"AB", 2, u"OEMTextOut : pwszOrg = AB, cGlyphs = 2"},
        {"TrueType, Korean text", u"Arial", FO_TYPE_TRUETYPE, u"\uD55C\uAE00", 2,
         u"OEMTextOut : pwszOrg = \uD55C\uAE00, cGlyphs = 2"},
        // Only cGlyphs units are the string's: what lies behind them is not logged.
        {"glyph count shorter than the text", u"Arial", FO_TYPE_TRUETYPE, u"XYZ", 1,
         u"OEMTextOut : pwszOrg = X, cGlyphs = 1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CTestFont font(c.family, c.flFontType, 24);
        CTestString str(c.text, 0, 0);
        str.Get()->cGlyphs = c.cGlyphs;
        Draw(str.Get(), font.Get());
        EXPECT_NE(WideLog().find(u": " + c.line + u" \r\n"), std::u16string::npos);
    }
}

TEST_F(TextOutTest, WithoutTheHostsEntryPointNothingIsDrawn) {
    state->m_pfnDrvTextOut = nullptr;
    CTestFont font(u"Arial", FO_TYPE_TRUETYPE, 24);
    CTestString str(u"AB", 0, 0);
    EXPECT_FALSE(Draw(str.Get(), font.Get()));
    EXPECT_TRUE(LogHas("OEMTextOut : m_pfnDrvTextOut is NULL."));
}

TEST_F(TextOutTest, CustomPercentageIsClampedByEachUserAndKept) {
    byteValue[38] = 1;
    byteValue[40] = 4;
    byteValue[41] = 5;
    CTestFont ttf(u"Arial", FO_TYPE_TRUETYPE, 24);
    CTestString str(u"AB", 0, 0);
    // The text hook raises 5 to 10: 10 % reduces, so the TrueType string is recorded.
    EXPECT_FALSE(Draw(str.Get(), ttf.Get()));
    EXPECT_EQ(byteValue[41], 10);
    EXPECT_EQ(g_host.nCalls, 0);

    // The first device-font string: the hook keeps 10, the recorder raises it to 25 and, the
    // page being reduced, records the string as TrueType text.
    CTestFont dev(u"FontA11", FO_TYPE_DEVICE, 24);
    EXPECT_FALSE(Draw(str.Get(), dev.Get()));
    EXPECT_EQ(byteValue[41], 25);
    EXPECT_TRUE(LogHas("AddDevFontInfoToBuf : Set the font type as TTF"));

    // Later reads see 25: the hook's own range 10..100 leaves it.
    EXPECT_FALSE(Draw(str.Get(), ttf.Get()));
    EXPECT_EQ(byteValue[41], 25);
    std::vector<Record> records = TextRecords();
    ASSERT_EQ(records.size(), 3u);
    for (const Record& r : records) EXPECT_EQ(r.type, FTYPE_TRUETYPE);
}

}  // namespace
}  // namespace nktext
