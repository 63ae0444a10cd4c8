// tracereader.h - reads a job trace (traceformat.h) and checks it whole before anything of it
// is used: the header, every record's frame and tag, the 'END ' record last with the CRC-32 of
// everything before it. Plain C++; the payload of each record is then read field by field
// with PayloadReader, which never reads beyond the record and remembers the first overrun.
//
//   std::vector<nk::trace::Record> records;
//   if (!nk::trace::ReadTrace(bytes, &records, &error)) ...  // "truncated at byte 120: ..."
//   nk::trace::PayloadReader r(records[0]);
//   uint32_t cp = r.U32(); ... if (!r.Ok()) ...
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "traceformat.h"

namespace nk::trace {

struct Record {
    uint32_t tag = 0;
    size_t offset = 0;          // of the record header in the trace
    const uint8_t* pby = nullptr;  // the payload, inside the trace's bytes
    uint32_t cb = 0;
};

// "BAND", or the tag's bytes in hex when they are not printable.
std::string TagName(uint32_t tag);

// Splits the trace into records and checks it; on failure says what is wrong and where.
bool ReadTrace(const std::vector<uint8_t>& bytes, std::vector<Record>* pRecords, std::string* pError);

class PayloadReader {
public:
    explicit PayloadReader(const Record& record) : m_record(record) {}

    uint8_t U8();
    uint16_t U16();
    uint32_t U32();
    int32_t I32() { return static_cast<int32_t>(U32()); }
    uint64_t U64();
    float F32();
    // A byte string: its length (32 bits), then the bytes. Answers an empty one on overrun.
    std::vector<uint8_t> Bytes();
    // Exactly cb bytes.
    std::vector<uint8_t> Fixed(uint32_t cb);
    // A UTF-16 string: its length in code units (32 bits), then the units.
    std::u16string WStr();
    // A narrow string: its length, then the bytes.
    std::string Str();

    // False once any field ran past the record's end or a string or byte count was too large.
    bool Ok() const { return m_bOk; }
    // True when every byte of the payload was read.
    bool AtEnd() const { return m_pos == m_record.cb; }
    // "record 'BAND' at byte 1234" for messages.
    std::string Where() const;

private:
    bool Take(size_t cb, const uint8_t** ppby);

    Record m_record;
    size_t m_pos = 0;
    bool m_bOk = true;
};

}  // namespace nk::trace
