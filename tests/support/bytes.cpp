/*
 * Converts hex text to byte vectors and back, joins and repeats byte runs, and compares two byte
 * streams for tests. On a mismatch, BytesEqual reports the first differing offset and a bracketed
 * hex dump of both streams around it. Hex reports bad input through gtest failures rather than by
 * throwing.
 */
#include "bytes.h"

#include <algorithm>
#include <cctype>
#include <cstdio>

namespace nktest {

// Two digits make one byte, high digit first. Separators are skipped anywhere, even between a
// byte's two digits, so "1 B" gives 0x1B.
Bytes Hex(const std::string& text) {
    Bytes out;
    int nHigh = -1;
    for (char c : text) {
        if (c == ' ' || c == ',' || c == '\n' || c == '\t' || c == '\r') continue;
        int v;
        if (c >= '0' && c <= '9') v = c - '0';
        else if (c >= 'a' && c <= 'f') v = c - 'a' + 10;
        else if (c >= 'A' && c <= 'F') v = c - 'A' + 10;
        else {
            ADD_FAILURE() << "Hex: bad character '" << c << "' in \"" << text << "\"";
            // A bad character ends parsing and keeps the bytes made so far.
            return out;
        }
        // nHigh holds the waiting high digit, or -1 when none waits.
        if (nHigh < 0) {
            nHigh = v;
        } else {
            out.push_back(static_cast<uint8_t>(nHigh * 16 + v));
            nHigh = -1;
        }
    }
    // A trailing lone digit is dropped after the failure is reported.
    if (nHigh >= 0) ADD_FAILURE() << "Hex: odd number of digits in \"" << text << "\"";
    return out;
}

std::string ToHex(const Bytes& bytes) {
    std::string s;
    char sz[4];
    for (size_t i = 0; i < bytes.size(); ++i) {
        std::snprintf(sz, sizeof sz, "%02X", bytes[i]);
        if (i) s += ' ';
        s += sz;
    }
    return s;
}

Bytes Cat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

Bytes Repeat(uint8_t by, size_t n) { return Bytes(n, by); }

static std::string DumpAround(const Bytes& b, size_t offset) {
    // The dump starts one row before the offset's row, aligned to 16. For offset 37, (37-16)&~15 =
    // 16, so rows 16, 32 and 48 are shown. An offset below 16 starts at 0.
    size_t start = offset >= 16 ? (offset - 16) & ~size_t{15} : 0;
    size_t end = std::min(b.size(), start + 48);
    std::string s;
    char sz[32];
    for (size_t row = start; row < end; row += 16) {
        std::snprintf(sz, sizeof sz, "  %06zx:", row);
        s += sz;
        for (size_t i = row; i < std::min(end, row + 16); ++i) {
            std::snprintf(sz, sizeof sz, i == offset ? " [%02X]" : " %02X", b[i]);
            s += sz;
        }
        s += '\n';
    }
    return s;
}

::testing::AssertionResult BytesEqual(const Bytes& got, const Bytes& expected) {
    if (got == expected) return ::testing::AssertionSuccess();
    size_t n = std::min(got.size(), expected.size());
    size_t offset = 0;
    while (offset < n && got[offset] == expected[offset]) ++offset;
    auto r = ::testing::AssertionFailure();
    r << "byte streams differ at offset " << offset << " (got " << got.size() << " bytes, expected "
      << expected.size() << ")\n";
    // Byte values are printed only when both streams have a byte at offset.
    if (offset < n) {
        char sz[64];
        std::snprintf(sz, sizeof sz, "got %02X, expected %02X\n", got[offset], expected[offset]);
        r << sz;
    }
    r << "got:\n" << DumpAround(got, offset) << "expected:\n" << DumpAround(expected, offset);
    return r;
}

}  // namespace nktest
