// Reading a job trace. See tracereader.h.
#include "tracereader.h"

#include <cstdio>
#include <cstring>

namespace nk::trace {

namespace {

// Assembles a little-endian 32-bit value with byte 0 lowest; for example, the bytes 01 02 03 04
// give 0x04030201. The caller must make sure that four bytes can be read.
uint32_t ReadU32(const uint8_t* pby) {
    return static_cast<uint32_t>(pby[0]) | static_cast<uint32_t>(pby[1]) << 8 | static_cast<uint32_t>(pby[2]) << 16 |
           static_cast<uint32_t>(pby[3]) << 24;
}

// Searches the tag list in order. ReadTrace rejects a record whose tag is missing from this list,
// so a new record kind must be added here as well as in traceformat.h.
bool IsKnownTag(uint32_t tag) {
    static const uint32_t kTags[] = {kMachine, kPrinter,  kPrinterData, kFolder,      kFile,        kFont,        kPublish,
                                     kEnableDriver, kDevMode, kEnablePdev, kHook,   kCommand,     kBand,
                                     kDisablePdev, kDisableDriver, kRelease, kResult, kHostCall, kGetSetting,
                                     kSpoolWrite, kEnd};
    for (uint32_t known : kTags)
        if (known == tag) return true;
    return false;
}

std::string At(size_t offset) { return "at byte " + std::to_string(offset); }

}  // namespace

// Takes the tag's bytes lowest first, the order in which ReadU32 read them from the trace, so a
// printable name shows the four characters as they appear in the file.
std::string TagName(uint32_t tag) {
    char sz[16];
    bool bPrintable = true;
    for (int i = 0; i < 4; ++i) {
        const unsigned char ch = static_cast<unsigned char>(tag >> (8 * i));
        if (ch < 0x20 || ch > 0x7E) bPrintable = false;
        sz[i] = static_cast<char>(ch);
    }
    sz[4] = 0;
    // A single unprintable byte switches the whole name to hex. The 16-byte buffer holds "0x",
    // eight digits and the terminator.
    if (!bPrintable) std::snprintf(sz, sizeof sz, "0x%08X", static_cast<unsigned>(tag));
    return sz;
}

bool ReadTrace(const std::vector<uint8_t>& bytes, std::vector<Record>* pRecords, std::string* pError) {
    // The output is cleared first, so nothing from an earlier call remains. On failure it still
    // holds the records read before the faulty one.
    pRecords->clear();
    if (bytes.size() < kHeaderSize) {
        *pError = "truncated: " + std::to_string(bytes.size()) + " bytes, shorter than the trace header";
        return false;
    }
    if (ReadU32(bytes.data()) != kMagic) {
        *pError = "not a job trace (no \"NKTR\" at its start)";
        return false;
    }
    if (const uint32_t dwVersion = ReadU32(bytes.data() + 4); dwVersion != kVersion) {
        *pError = "trace version " + std::to_string(dwVersion) + " is not supported (this program reads version " +
                  std::to_string(kVersion) + ")";
        return false;
    }
    size_t pos = kHeaderSize;
    while (true) {
        // Here pos never exceeds bytes.size(). It starts at the checked header size and moves only
        // past payloads already known to fit, so this subtraction cannot wrap.
        if (bytes.size() - pos < kRecordHeaderSize) {
            *pError = "truncated " + At(pos) + ": the trace ends without its 'END ' record";
            return false;
        }
        Record record;
        record.tag = ReadU32(bytes.data() + pos);
        record.cb = ReadU32(bytes.data() + pos + 4);
        record.offset = pos;
        if (!IsKnownTag(record.tag)) {
            *pError = "damaged " + At(pos) + ": unknown record '" + TagName(record.tag) + "'";
            return false;
        }
        // The claimed length is capped before the fit check, so an absurd length is reported as
        // damage rather than as plain truncation.
        if (record.cb > kMaxPayload) {
            *pError = "damaged " + At(pos) + ": record '" + TagName(record.tag) + "' claims " +
                      std::to_string(record.cb) + " bytes";
            return false;
        }
        // Subtracting from the remaining size, rather than adding pos and cb, keeps a huge cb from
        // overflowing the comparison.
        if (bytes.size() - pos - kRecordHeaderSize < record.cb) {
            *pError = "truncated " + At(pos) + ": record '" + TagName(record.tag) + "' needs " +
                      std::to_string(record.cb) + " bytes, " +
                      std::to_string(bytes.size() - pos - kRecordHeaderSize) + " are left";
            return false;
        }
        // The payload pointer points into the caller's vector, so a Record stays usable only while
        // that vector lives and is not changed.
        record.pby = bytes.data() + pos + kRecordHeaderSize;
        if (record.tag == kEnd) {
            if (record.cb != 4) {
                *pError = "damaged " + At(pos) + ": the 'END ' record holds " + std::to_string(record.cb) +
                          " bytes instead of 4";
                return false;
            }
            // The checksum covers every byte before the END record's header, the trace header
            // included, starting from a CRC value of 0.
            const uint32_t dwCrc = Crc32(0, bytes.data(), pos);
            if (ReadU32(record.pby) != dwCrc) {
                *pError = "damaged: the checksum of the trace does not match its content";
                return false;
            }
            // END must be the last bytes of the trace. Because the function returns here, the END
            // record itself is never added to pRecords.
            if (pos + kRecordHeaderSize + record.cb != bytes.size()) {
                *pError = "damaged " + At(pos + kRecordHeaderSize + record.cb) + ": bytes after the 'END ' record";
                return false;
            }
            return true;
        }
        pRecords->push_back(record);
        pos += kRecordHeaderSize + record.cb;
    }
}

// ---- payload fields -----------------------------------------------------------------------------------
bool PayloadReader::Take(size_t cb, const uint8_t** ppby) {
    // m_pos never passes cb, so the subtraction cannot wrap, and an oversized request fails
    // instead of overflowing. After one failure, every later read fails too, so callers can check
    // Ok() once after reading all fields.
    if (!m_bOk || m_record.cb - m_pos < cb) {
        m_bOk = false;
        return false;
    }
    *ppby = m_record.pby + m_pos;
    m_pos += cb;
    return true;
}

uint8_t PayloadReader::U8() {
    const uint8_t* pby = nullptr;
    // On failure each numeric reader returns 0 and never touches pby.
    return Take(1, &pby) ? pby[0] : 0;
}

uint16_t PayloadReader::U16() {
    const uint8_t* pby = nullptr;
    return Take(2, &pby) ? static_cast<uint16_t>(pby[0] | pby[1] << 8) : 0;
}

uint32_t PayloadReader::U32() {
    const uint8_t* pby = nullptr;
    return Take(4, &pby) ? ReadU32(pby) : 0;
}

uint64_t PayloadReader::U64() {
    // The low word is read in its own statement because the two U32 calls inside a single |
    // expression would be unsequenced, and the words could be read in either order.
    const uint64_t low = U32();
    return low | static_cast<uint64_t>(U32()) << 32;
}

float PayloadReader::F32() {
    const uint32_t dw = U32();
    float f = 0;
    // Copies the 32 bits into the float's storage unchanged. After a failed read the bits are
    // zero, so the result is 0.0f.
    std::memcpy(&f, &dw, sizeof f);
    return f;
}

std::vector<uint8_t> PayloadReader::Fixed(uint32_t cb) {
    const uint8_t* pby = nullptr;
    if (!Take(cb, &pby)) return {};
    return std::vector<uint8_t>(pby, pby + cb);
}

// If the length prefix overruns, U32 returns 0 and the reader is already failed, so Fixed(0)
// returns an empty vector.
std::vector<uint8_t> PayloadReader::Bytes() { return Fixed(U32()); }

std::u16string PayloadReader::WStr() {
    const uint32_t cch = U32();
    const uint8_t* pby = nullptr;
    // A count larger than the whole payload is rejected before it is doubled. Take then checks
    // that 2*cch bytes actually remain. Either failure marks the reader failed.
    if (cch > m_record.cb || !Take(static_cast<size_t>(cch) * 2, &pby)) {
        m_bOk = false;
        return {};
    }
    std::u16string s(cch, u'\0');
    // Each code unit is stored low byte first.
    for (uint32_t i = 0; i < cch; ++i) s[i] = static_cast<char16_t>(pby[2 * i] | pby[2 * i + 1] << 8);
    return s;
}

std::string PayloadReader::Str() {
    const std::vector<uint8_t> bytes = Bytes();
    return std::string(bytes.begin(), bytes.end());
}

std::string PayloadReader::Where() const {
    return "record '" + TagName(m_record.tag) + "' at byte " + std::to_string(m_record.offset);
}

}  // namespace nk::trace
