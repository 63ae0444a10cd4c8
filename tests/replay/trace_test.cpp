// The job trace: what nrpk70-print --trace writes (host/trace.h) read back by the replay's reader
// (replay/tracereader.h), and damaged or truncated traces refused with a clear message.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>

#include "host/trace.h"
#include "loaded_module.h"
#include "replay/tracereader.h"

namespace {

using nk::trace::PayloadReader;
using nk::trace::Record;
namespace tr = nk::trace;

class TraceTest : public nktest::LoadedModuleTest {
protected:
    // Prints the job with a trace; answers the trace's bytes and the job's outcome.
    static std::vector<uint8_t> TraceJob(const std::string& json, nk::host::JobOutcome* pOutcome) {
        nk::host::JobSpec job;
        std::string error;
        EXPECT_TRUE(nk::host::ParseJob(json, ".", &job, &error)) << error;
        nk::sim::ScopedMachine machine;
        nk::host::PrepareMachine(*machine, job);
        const std::filesystem::path path = machine->RootDir() / "job.trace";
        EXPECT_TRUE(nk::host::RunTracedJob(Module(), *machine, job, path.string(), pOutcome, &error)) << error;
        std::ifstream in(path, std::ios::binary);
        return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }

    static std::vector<Record> Records(const std::vector<uint8_t>& bytes) {
        std::vector<Record> records;
        std::string error;
        EXPECT_TRUE(tr::ReadTrace(bytes, &records, &error)) << error;
        return records;
    }

    static void PutU32(std::vector<uint8_t>& bytes, size_t offset, uint32_t v) {
        for (int i = 0; i < 4; ++i) bytes[offset + i] = static_cast<uint8_t>(v >> (8 * i));
    }
    // Ends the bytes before the 'END ' record with a fresh one, so that only the damage made
    // inside a record is left to find.
    static void Reseal(std::vector<uint8_t>& bytes) {
        bytes.resize(bytes.size() - 12);
        const uint32_t dwCrc = tr::Crc32(0, bytes.data(), bytes.size());
        for (uint32_t v : {tr::kEnd, 4u, dwCrc})
            for (int i = 0; i < 4; ++i) bytes.push_back(static_cast<uint8_t>(v >> (8 * i)));
    }
};

bool IsAnswer(uint32_t tag) { return tag == tr::kHostCall || tag == tr::kGetSetting || tag == tr::kSpoolWrite; }
bool IsCall(uint32_t tag) {
    return !IsAnswer(tag) && tag != tr::kResult && tag != tr::kMachine && tag != tr::kPrinter &&
           tag != tr::kPrinterData && tag != tr::kFolder && tag != tr::kFile && tag != tr::kFont;
}

// A small receipt: a picture, a printer-font line, a TrueType line, two bands, a drawer pulse.
const char* kJob = R"({"clock": "2024-03-14T15:30:12", "ansiCodePage": 1252, "settings": {"6": 1},
  "printerData": {"StartDoc": "1B 40"},
  "configFile": {"PREFERENCE[19]": "1"},
  "commandFile": {"47": "1C7001"},
  "files": {"NRP-K70\\logo1.bin": "1B 2A 01 02"},
  "pages": [{"width": 64, "height": 40, "bandHeight": 32,
    "rects": [{"x": 0, "y": 0, "width": 8, "height": 2}],
    "text": [{"font": "FontA11", "device": true, "x": 0, "y": 10, "height": 24, "text": "Coffee"},
             {"font": "Arial", "x": 0, "y": 30, "height": 10, "text": "Hi"}]}]})";

TEST_F(TraceTest, RecordsTheMachineEveryCallAndTheHostsAnswersInOrder) {
    nk::host::JobOutcome outcome;
    const std::vector<uint8_t> bytes = TraceJob(kJob, &outcome);
    const std::vector<Record> records = Records(bytes);
    ASSERT_FALSE(records.empty());

    // The calls in the order the host makes them, each followed by its result.
    std::vector<std::string> calls;
    std::map<std::string, int> answers;
    uint64_t cbSpooled = 0;
    std::vector<std::u16string> files;
    std::map<std::u16string, std::u16string> fonts;
    bool bStartDoc = false;
    for (size_t i = 0; i < records.size(); ++i) {
        const Record& record = records[i];
        PayloadReader r(record);
        const std::string tag = tr::TagName(record.tag);
        if (IsAnswer(record.tag)) {
            ++answers[tag];
            if (record.tag == tr::kSpoolWrite) {
                const uint32_t cbAsked = r.U32();
                EXPECT_EQ(r.U32(), 0u);  // S_OK
                EXPECT_EQ(r.U32(), cbAsked);
                cbSpooled += cbAsked;
            }
            continue;
        }
        if (record.tag == tr::kFile) {
            r.U32();
            files.push_back(r.WStr());
        }
        if (record.tag == tr::kFont) {
            const std::u16string font = r.WStr();
            fonts[font] = r.WStr();
        }
        if (record.tag == tr::kMachine) {
            EXPECT_EQ(r.U32(), 1252u);
            EXPECT_EQ(r.U32(), 437u);
            EXPECT_EQ(r.U16(), 2024);
            EXPECT_EQ(r.U16(), 3);
        }
        if (record.tag == tr::kHook) {
            const uint32_t iFunc = r.U32();
            calls.push_back("HOOK " + std::to_string(iFunc));
            if (iFunc == INDEX_DrvStartDoc) {
                r.I32(), r.I32(), r.U32();
                EXPECT_EQ(r.WStr(), u"Document");
                EXPECT_EQ(r.U32(), 1u);
                bStartDoc = true;
            }
        } else if (record.tag == tr::kBand) {
            calls.push_back(tag);
            // A 1-bit band of 64 dots carries 8-byte rows (4-byte aligned) of every row it has.
            EXPECT_EQ(r.U8(), 1);
            std::vector<uint8_t> header = r.Fixed(40);
            const int32_t lRows = header[8] | header[9] << 8;
            r.Bytes(), r.U32(), r.U8(), r.U32(), r.I32(), r.I32(), r.U32(), r.U32(), r.U8(), r.Str(), r.U8();
            EXPECT_EQ(r.Bytes().size(), static_cast<size_t>(lRows) * 8);
            EXPECT_TRUE(r.Ok() && r.AtEnd());
        } else if (IsCall(record.tag) || record.tag == tr::kMachine || record.tag == tr::kPrinter) {
            calls.push_back(tag);
        }
        if (IsCall(record.tag)) {
            // The call's result follows the answers the host gave during it.
            size_t j = i + 1;
            while (j < records.size() && IsAnswer(records[j].tag)) ++j;
            ASSERT_LT(j, records.size());
            EXPECT_EQ(records[j].tag, tr::kResult) << tag << " at byte " << record.offset;
        }
    }
    EXPECT_TRUE(bStartDoc);
    const std::string hook = "HOOK ";
    const std::vector<std::string> expected = {
        "MACH", "PRNT", "PUBL", "ENDR", "DEVM", "ENPD",
        hook + std::to_string(INDEX_DrvStartDoc), "CMD ", hook + std::to_string(INDEX_DrvStartPage), "CMD ",
        hook + std::to_string(INDEX_DrvStartBanding), hook + std::to_string(INDEX_DrvTextOut),
        hook + std::to_string(INDEX_DrvTextOut), "BAND", hook + std::to_string(INDEX_DrvNextBand), "BAND",
        hook + std::to_string(INDEX_DrvNextBand), "CMD ", hook + std::to_string(INDEX_DrvSendPage), "CMD ",
        hook + std::to_string(INDEX_DrvEndDoc), "DSPD", "DSDR", "RELS"};
    EXPECT_EQ(calls, expected);
    // The plug-in asked for both feature settings, passed strings and pages on to the host, and
    // every byte it sent is in the spool writes.
    EXPECT_EQ(answers["GSET"], 2);
    EXPECT_GE(answers["HCAL"], 4);
    EXPECT_EQ(cbSpooled, outcome.bytes.size());
    // Each font name of the job with the face this machine draws it with (Arial's
    // metric-compatible face; an unknown name gets the default face).
    ASSERT_EQ(fonts.size(), 2u);
    EXPECT_EQ(fonts[u"Arial"], u"Liberation Sans");
    EXPECT_FALSE(fonts[u"FontA11"].empty());
    EXPECT_EQ(files, (std::vector<std::u16string>{u"NRP-K70\\NRPK70_Config.VTX", u"NRPK70.INI", u"NRP-K70\\logo1.bin"}));
}

TEST_F(TraceTest, TracedJobSendsWhatTheUntracedJobSends) {
    nk::host::JobOutcome traced;
    TraceJob(kJob, &traced);
    const nk::host::JobOutcome plain = PrintJob(kJob);
    EXPECT_FALSE(plain.bytes.empty());
    EXPECT_EQ(traced.bytes, plain.bytes);
}

TEST_F(TraceTest, TruncatedTracesAreRefusedAtEveryLength) {
    nk::host::JobOutcome outcome;
    const std::vector<uint8_t> bytes = TraceJob(kJob, &outcome);
    // Every record boundary, one byte either side of it, and the header.
    std::vector<size_t> cuts = {0, 1, 4, 7, 8, 9};
    for (const Record& record : Records(bytes))
        for (size_t cut : {record.offset, record.offset + 1, record.offset + 5, record.offset + 9})
            cuts.push_back(cut);
    cuts.push_back(bytes.size() - 1);
    for (size_t cut : cuts) {
        SCOPED_TRACE("cut at " + std::to_string(cut));
        std::vector<Record> records;
        std::string error;
        EXPECT_FALSE(tr::ReadTrace(std::vector<uint8_t>(bytes.begin(), bytes.begin() + cut), &records, &error));
        EXPECT_EQ(error.rfind("truncated", 0), 0u) << error;
    }
}

TEST_F(TraceTest, DamagedTracesAreRefusedWithWhatIsWrong) {
    nk::host::JobOutcome outcome;
    const std::vector<uint8_t> good = TraceJob(kJob, &outcome);
    const std::vector<Record> records = Records(good);
    const Record& band = *std::find_if(records.begin(), records.end(), [](const Record& r) { return r.tag == tr::kBand; });
    struct Case {
        const char* name;
        std::function<void(std::vector<uint8_t>&)> damage;
        const char* expected;  // the start of the message
    };
    const Case cases[] = {
        {"a pixel flipped", [&](auto& b) { b[band.offset + 100] ^= 0x10; }, "damaged: the checksum"},
        {"bytes after the end", [](auto& b) { b.push_back(0); }, "damaged at byte"},
        {"another file", [](auto& b) { b[0] = 'X'; }, "not a job trace"},
        {"a later version", [](auto& b) { b[4] = 2; }, "trace version 2 is not supported"},
        {"an unknown record", [&](auto& b) { PutU32(b, band.offset, tr::Tag("BANX")); }, "damaged at byte"},
        {"a record longer than the trace",
         [&](auto& b) { PutU32(b, band.offset + 4, band.cb + 1000000); }, "truncated at byte"},
        {"a record of 4 GiB", [&](auto& b) { PutU32(b, band.offset + 4, 0xFFFFFFF0u); }, "damaged at byte"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<uint8_t> bytes = good;
        c.damage(bytes);
        std::vector<Record> read;
        std::string error;
        EXPECT_FALSE(tr::ReadTrace(bytes, &read, &error));
        EXPECT_EQ(error.rfind(c.expected, 0), 0u) << error;
    }
    // Damage inside a record that keeps the checksum right is left to the record's reader:
    // it never reads beyond the record and says so.
    std::vector<uint8_t> bytes = good;
    PutU32(bytes, band.offset + 8 + 1 + 40, 0x7FFFFFFF);  // the colour table's length
    Reseal(bytes);
    const std::vector<Record> resealed = Records(bytes);
    const Record& damaged = *std::find_if(resealed.begin(), resealed.end(), [](const Record& r) { return r.tag == tr::kBand; });
    PayloadReader r(damaged);
    r.U8();
    r.Fixed(40);
    EXPECT_TRUE(r.Bytes().empty());
    r.U32();
    EXPECT_FALSE(r.Ok());
    EXPECT_EQ(r.Where(), "record 'BAND' at byte " + std::to_string(band.offset));
}

}  // namespace
