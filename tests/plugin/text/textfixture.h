// textfixture.h - one simulated machine with one printer device for the text tests: a device
// state reached through DEVOBJ and a surface, font and string objects as the graphics engine
// hands them to the text hook, the device's text buffers as records, the diagnostic log.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "bytes.h"
#include "devstate.h"
#include "nk/ddi_host.h"
#include "nk/sim.h"
#include "nkplatform.h"

namespace nktext {

using nktest::Bytes;

// A font object with metrics and family name. The character height that GetFontHeight reads is
// trunc(1000 * nHeight / 1000 + 0.5) = nHeight (units per em 1000, eM22 = nHeight / 1000).
class CTestFont {
public:
    CTestFont(const std::u16string& family, FLONG flFontType, int nHeight);
    FONTOBJ* Get() { return &m_font.fo; }
    IFIMETRICS& Ifi() { return m_metrics.ifi; }
    XFORML& Xform() { return m_font.xform; }

private:
    struct Metrics {
        IFIMETRICS ifi;
        WCHAR szFamily[256];
    };
    Metrics m_metrics{};
    nk::ddi::FontObject m_font{};
};

// A string object: the text, its glyph count and its background rectangle's top-left corner.
class CTestString {
public:
    CTestString(const std::u16string& text, LONG lLeft, LONG lTop);
    STROBJ* Get() { return &m_str; }

private:
    std::u16string m_text;
    STROBJ m_str{};
};

// One record of a text buffer, split into its fields.
struct Record {
    BYTE type;
    WORD height;
    BYTE width, escapement, orientation;
    WORD weight;
    BYTE italic, underline, strikeOut, charSet, pitchAndFamily;
    WORD x, y;
    Bytes block1, block2;
};
// Splits a buffer into records; a buffer the records do not tile exactly fails the test.
std::vector<Record> ParseRecords(const BYTE* p, DWORD cb);

// Builds one record by hand from its fields (the layout of the record header, little-endian).
Bytes MakeRecord(BYTE type, WORD height, WORD x, WORD y, const Bytes& block1, const Bytes& block2);

// UTF-16LE bytes of a string, without terminator.
Bytes Utf16Le(const std::u16string& s);
Bytes Ascii(const std::string& s);

class TextTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // The ANSI diagnostic log written so far.
    std::string Log() const;
    ::testing::AssertionResult LogHas(const std::string& line) const;

    std::vector<Record> TextRecords() const { return ParseRecords(state->pTxtBufStart, state->dwTxtBufSize); }
    std::vector<Record> DevTextRecords() const {
        return ParseRecords(state->pDevTxtBufStart, state->dwDevTxtBufSize);
    }
    Bytes TextBuffer() const { return Bytes(state->pTxtBufStart, state->pTxtBufStart + state->dwTxtBufSize); }
    Bytes DevTextBuffer() const {
        return Bytes(state->pDevTxtBufStart, state->pDevTxtBufStart + state->dwDevTxtBufSize);
    }
    std::string CouponList() const;
    // Puts bytes into the device's text record buffer as if recorded.
    void SetTextBuffer(const Bytes& bytes);

    // The key table under "TextKeyFunction": N and one value per entry (UTF-16 with zero).
    void SetTextKeys(const std::vector<std::u16string>& entries);
    // Writes a file of the machine by its Windows path.
    void WriteWindowsFile(const std::u16string& winPath, const Bytes& bytes);

    mutable nk::sim::ScopedMachine machine;
    nk::sim::Printer* printer = nullptr;
    std::unique_ptr<OemPDEV> state;
    DEVOBJ devobj{};
    SURFOBJ surface{};
    BYTE* byteValue = nullptr;  // the device's settings block
};

}  // namespace nktext
