// bytes.h - byte-stream helpers for tests.
//
//   EXPECT_TRUE(BytesEqual(got, Hex("1B 40 1B 3D 01")));
// On a mismatch the message names the first differing offset and shows both streams around it
// as a hex dump, so a wrong command is found at a glance.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace nktest {

using Bytes = std::vector<uint8_t>;

// "1B 40 0A" (spaces, commas and line breaks ignored) -> bytes. A malformed string fails the
// calling test.
Bytes Hex(const std::string& text);
// Bytes as "1B 40 0A".
std::string ToHex(const Bytes& bytes);
// Concatenation helper: Cat({Hex("1B 40"), other, Hex("0A")}).
Bytes Cat(std::initializer_list<Bytes> parts);
// n copies of one byte.
Bytes Repeat(uint8_t by, size_t n);

::testing::AssertionResult BytesEqual(const Bytes& got, const Bytes& expected);

}  // namespace nktest
