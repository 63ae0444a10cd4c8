// The trace's checksum. See traceformat.h.
#include "traceformat.h"

#include <array>

namespace nk::trace {

namespace {

// Built at compile time: each entry is its index shifted right eight times, xor-ing in the
// polynomial whenever a 1 bit leaves.
constexpr std::array<uint32_t, 256> MakeCrcTable() {
    std::array<uint32_t, 256> table{};
    for (uint32_t n = 0; n < 256; ++n) {
        uint32_t c = n;
        for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
        table[n] = c;
    }
    return table;
}

constexpr std::array<uint32_t, 256> kCrcTable = MakeCrcTable();

}  // namespace

uint32_t Crc32(uint32_t crc, const uint8_t* pby, size_t cb) {
    // The inversions let a result be passed back in: Crc32(Crc32(0, a, n), b, m) is the CRC of a
    // followed by b.
    crc = ~crc;
    for (size_t i = 0; i < cb; ++i) crc = kCrcTable[(crc ^ pby[i]) & 0xFF] ^ (crc >> 8);
    return ~crc;
}

}  // namespace nk::trace
