// Tests of the job commands: the exact blocks of document start and end for every switch, the
// page commands, the feeds with their page identifiers, the print command buffer and its drain
// to the spooler, the page counter, the buzzer, coupons and every allocation failure line.
//
// Expected bytes are worked out from the command templates:
//   initialize 1B 40 1B 3D 01; drawer 1B 70 m t FF (m 00 = pin 2, 01 = pin 5); beeper 1B 42 00 t;
//   user command tail 1B 4A 00; stored image GS ( L = 1D 28 4C 06 00 30 45 30 k 01 01 with
//   k = 2F + number, FS p = 1C 70 n 00; tear feed 00 1B 33 00 00 1B 4A f 1B 32 0C with f = 82 when
//   byte 37 is on; page identifier 00 08 p0 p1; buzzer 1B 23 6D 00 60 00.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "bytes.h"
#include "jobcommands.h"
#include "plugin_fixture.h"

namespace nktest {
namespace {

namespace fs = std::filesystem;

using Changes = std::vector<std::pair<DWORD, BYTE>>;

// Fixture for the job-command tests: each test enables the device with its own settings, then
// drives the plug-in through callbacks or direct calls and compares the spooler writes and the
// print buffer byte by byte.
class JobCommandsTest : public PluginFixture {
protected:
    // Stores the settings (defaults with changes, log on) and the four user commands (empty =
    // none), then enables the device and forgets what enabling wrote.
    void EnableWith(const Changes& changes, const Bytes& startDoc = {}, const Bytes& startPage = {},
                    const Bytes& endPage = {}, const Bytes& endDoc = {}) {
        // Starts from the full default settings block, so a case only lists the bytes it changes;
        // for example {{6, 1}} switches on the pin-2 drawer and keeps the default on-time in byte
        // 7.
        Bytes misc(MISC_DEFAULT, MISC_DEFAULT + MISC_SIZE);
        misc[SETTING_DIAGNOSTIC_LOG] = 1;
        // at() throws for an index past MISC_SIZE, so a mistyped setting index fails the test
        // instead of writing past the vector.
        for (const auto& [dwIndex, byValue] : changes) misc.at(dwIndex) = byValue;
        SetProperty(u"MISC", misc);
        SetProperty(u"StartDoc", startDoc);
        SetProperty(u"StartPage", startPage);
        SetProperty(u"EndPage", endPage);
        SetProperty(u"EndDoc", endDoc);
        // The disable and enable pair runs again for every case of a loop, so each case starts
        // with a device enabled under its own settings and user commands.
        DisableDevice();
        ASSERT_TRUE(EnableDevice());
        // Later checks count writes, so whatever the enable sent must not be mixed with the writes
        // of the call under test.
        Services().ClearWrites();
    }

    // Keeps each spooler write as its own run of bytes, so a test can check where one write ends
    // and the next begins, which the joined WrittenBytes cannot show.
    std::vector<Bytes> WrittenRecords() const {
        std::vector<Bytes> records;
        for (const auto& record : Services().Writes()) records.push_back(record.bytes);
        return records;
    }

    // (i * 7) % 251 repeats only every 251 bytes, which never lines up with 4096, so a piece sent
    // from a wrong offset differs from the expected bytes; for example i = 36 gives 252 % 251 = 1.
    static Bytes Pattern(size_t cb) {
        Bytes bytes(cb);
        for (size_t i = 0; i < cb; ++i) bytes[i] = static_cast<uint8_t>((i * 7) % 251);
        return bytes;
    }
};

// The document-start block with every switch off and no StartDoc bytes.
const char* const kInit = "1B 40 1B 3D 01";
// The tear feed with byte 37 on, so f = 82; kFeedOff below is the same with f = 00.
const char* const kFeedOn = "00 1B 33 00 00 1B 4A 82 1B 32 0C";
const char* const kFeedOff = "00 1B 33 00 00 1B 4A 00 1B 32 0C";

// Each switch of the document-start block on its own, then all together to fix their order:
// initialize, pin-2 drawer, pin-5 drawer, beeper, StartDoc with tail, stored image.
TEST_F(JobCommandsTest, DocumentStartBlockForEverySwitch) {
    struct Case {
        const char* name;
        Changes changes;
        Bytes startDoc;
        Bytes expected;
    };
    // Worked values: bytes 6 and 7 are the pin-2 drawer switch and time, 8 and 9 pin 5, 10 and 11
    // the beeper, 15 the image number and 20 the form; image 1 in graphics form gives k = 2F + 1 =
    // 30.
    const Case cases[] = {
        {"all off: initialize only", {}, {}, Hex(kInit)},
        {"drawer pin 2, on-time 25", {{6, 1}}, {}, Hex("1B 40 1B 3D 01 1B 70 00 19 FF")},
        {"drawer pin 5, on-time 0x32", {{8, 1}, {9, 0x32}}, {}, Hex("1B 40 1B 3D 01 1B 70 01 32 FF")},
        {"beeper, time 3", {{10, 1}, {11, 3}}, {}, Hex("1B 40 1B 3D 01 1B 42 00 03")},
        {"StartDoc of 5 bytes gets the tail", {}, Hex("AA BB CC DD EE"),
         Hex("1B 40 1B 3D 01 AA BB CC DD EE 1B 4A 00")},
        {"stored image 3, graphics form: k = 2F + 3 = 32", {{15, 3}, {20, 1}}, {},
         Hex("1B 40 1B 3D 01 1D 28 4C 06 00 30 45 30 32 01 01")},
        {"stored image 3, bit-image form", {{15, 3}, {20, 0}}, {}, Hex("1B 40 1B 3D 01 1C 70 03 00")},
        {"everything, in block order",
         {{6, 1}, {7, 0x10}, {8, 1}, {9, 0x20}, {10, 1}, {11, 5}, {15, 1}, {20, 1}},
         Hex("AA BB"),
         Hex("1B 40 1B 3D 01  1B 70 00 10 FF  1B 70 01 20 FF  1B 42 00 05  AA BB 1B 4A 00"
             "1D 28 4C 06 00 30 45 30 30 01 01")},
        {"a 512-byte StartDoc is sent whole", {}, Repeat(0x33, 512),
         Cat({Hex(kInit), Repeat(0x33, 512), Hex("1B 4A 00")})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EnableWith(c.changes, c.startDoc);
        // The document start answers S_OK and sends its block as a single write.
        EXPECT_EQ(Callback(VTX_STARTDOC), S_OK);
        // One block, one spooler write; nothing for the first page yet.
        ASSERT_EQ(Services().Writes().size(), 1u);
        EXPECT_TRUE(BytesEqual(Services().WrittenBytes(), c.expected));
        // The document start leaves the print buffer empty when no document-start buzzer is set.
        EXPECT_EQ(Plugin().PrintBufferSize(), 0u);
    }
}

// Each switch of the document-end block, then all of them for the order: EndDoc with tail, stored
// image, drawers, beeper, line feeds, form feeds; the tear feed always follows as a write of its
// own.
TEST_F(JobCommandsTest, DocumentEndBlockAndFeedForEverySwitch) {
    struct Case {
        const char* name;
        Changes changes;
        Bytes endDoc;
        std::vector<Bytes> expectedWrites;
    };
    // Byte 37 is on in the defaults, so only the case that leaves it alone expects kFeedOn; bytes
    // 0 and 43 count line and form feeds, and byte 45 adds the buzzer as a third write after the
    // feed.
    const Case cases[] = {
        {"all off: no end block, tear feed without feed", {{37, 0}}, {}, {Hex(kFeedOff)}},
        {"tear feed on: f = 82", {}, {}, {Hex(kFeedOn)}},
        {"EndDoc bytes get the tail", {{37, 0}}, Hex("01 02 03"), {Hex("01 02 03 1B 4A 00"), Hex(kFeedOff)}},
        {"stored image 2, graphics form: k = 31", {{18, 2}, {20, 1}, {37, 0}}, {},
         {Hex("1D 28 4C 06 00 30 45 30 31 01 01"), Hex(kFeedOff)}},
        {"stored image 2, bit-image form", {{18, 2}, {20, 0}, {37, 0}}, {}, {Hex("1C 70 02 00"), Hex(kFeedOff)}},
        {"drawers and beeper", {{1, 1}, {2, 0x0A}, {3, 1}, {4, 0x0B}, {12, 1}, {13, 0x0C}, {37, 0}}, {},
         {Hex("1B 70 00 0A FF 1B 70 01 0B FF 1B 42 00 0C"), Hex(kFeedOff)}},
        {"3 line feeds and 2 form feeds", {{0, 3}, {43, 2}, {37, 0}}, {}, {Hex("0A 0A 0A 0C 0C"), Hex(kFeedOff)}},
        {"150 line feeds and 255 form feeds are cut to 100 each", {{0, 150}, {43, 255}, {37, 0}}, {},
         {Cat({Repeat(0x0A, 100), Repeat(0x0C, 100)}), Hex(kFeedOff)}},
        {"everything, in block order",
         {{18, 1}, {20, 0}, {1, 1}, {2, 5}, {3, 1}, {4, 6}, {12, 1}, {13, 7}, {0, 1}, {43, 1}},
         Hex("EE"),
         {Hex("EE 1B 4A 00  1C 70 01 00  1B 70 00 05 FF  1B 70 01 06 FF  1B 42 00 07  0A  0C"), Hex(kFeedOn)}},
        {"buzzer at document end, after the feed", {{45, 1}, {37, 0}}, {},
         {Hex(kFeedOff), Hex("1B 23 6D 00 60 00")}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EnableWith(c.changes, {}, {}, {}, c.endDoc);
        EXPECT_EQ(Callback(VTX_ENDDOC), S_OK);
        std::vector<Bytes> writes = WrittenRecords();
        // Asserted first so that a missing write stops the case before writes[i] or
        // expectedWrites[i] is read out of range.
        ASSERT_EQ(writes.size(), c.expectedWrites.size());
        for (size_t i = 0; i < writes.size(); ++i) EXPECT_TRUE(BytesEqual(writes[i], c.expectedWrites[i])) << i;
    }
}

// The page commands go to the print buffer: StartPage or EndPage with the 1B 4A 00 tail, then the
// page image from byte 16 or 17 in the form set by byte 20.
TEST_F(JobCommandsTest, PageStartAndEndCommands) {
    struct Case {
        const char* name;
        bool bEndPage;
        Changes changes;
        Bytes user;
        Bytes expected;
    };
    // Page start uses StartPage and byte 16, page end EndPage and byte 17; the stored image is
    // led by 1B 4A 00 (14 bytes in the graphics form, 7 in the bit-image form).
    const Case cases[] = {
        {"start: nothing", false, {}, {}, {}},
        {"start: StartPage", false, {}, Hex("10 20"), Hex("10 20 1B 4A 00")},
        {"start: image 4 graphics", false, {{16, 4}, {20, 1}}, {}, Hex("1B 4A 00 1D 28 4C 06 00 30 45 30 33 01 01")},
        {"start: image 4 bit-image", false, {{16, 4}, {20, 0}}, {}, Hex("1B 4A 00 1C 70 04 00")},
        {"start: both", false, {{16, 4}, {20, 0}}, Hex("10 20"), Hex("10 20 1B 4A 00 1B 4A 00 1C 70 04 00")},
        {"end: nothing", true, {}, {}, {}},
        {"end: EndPage", true, {}, Hex("30"), Hex("30 1B 4A 00")},
        {"end: image 9 graphics", true, {{17, 9}, {20, 1}}, {}, Hex("1B 4A 00 1D 28 4C 06 00 30 45 30 38 01 01")},
        {"end: both, bit-image", true, {{17, 9}, {20, 0}}, Hex("30"), Hex("30 1B 4A 00 1B 4A 00 1C 70 09 00")},
        {"end ignores the page-start image", true, {{16, 4}}, {}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.bEndPage)
            EnableWith(c.changes, {}, {}, c.user);
        else
            EnableWith(c.changes, {}, c.user);
        // Empties the print buffer so that only the bytes added by this one call are compared.
        Plugin().InitPrintCommandsBuffer();
        EXPECT_TRUE(c.bEndPage ? Plugin().AddEndPageCmd(&m_devobj) : Plugin().AddStartPageCmd(&m_devobj));
        EXPECT_TRUE(BytesEqual(PrintBuffer(), c.expected));
        // Page commands are only buffered; nothing reaches the spooler until the buffer is sent.
        EXPECT_TRUE(Services().Writes().empty());
    }
}

// SetPrintPageNumber adds one to the two-byte counter, low byte first, stores it as PAGES and the
// next feed carries it after 00 08; FF 00 (255) becomes 00 01 (256) and FF FF wraps to 00 00.
TEST_F(JobCommandsTest, FeedsCarryTheCountedPageNumber) {
    struct Case {
        const char* name;
        BYTE byPageBefore[2];
        Bytes expectedFeed;   // AddFeedCommand(3) after SetPrintPageNumber
        Bytes expectedPages;  // "PAGES" in the printer data
    };
    const Case cases[] = {
        {"page 1", {0x00, 0x00}, Hex("00 1B 33 00 00 1B 4A 82 1B 32 0C 00 08 01 00"), Hex("01 00")},
        {"page 256: low byte first", {0xFF, 0x00}, Hex("00 1B 33 00 00 1B 4A 82 1B 32 0C 00 08 00 01"), Hex("00 01")},
        {"65535 wraps to 0", {0xFF, 0xFF}, Hex("00 1B 33 00 00 1B 4A 82 1B 32 0C 00 08 00 00"), Hex("00 00")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EnableWith({});
        Plugin().InitPrintCommandsBuffer();
        // The counter is set directly to the value before the increment.
        Settings().byPage[0] = c.byPageBefore[0];
        Settings().byPage[1] = c.byPageBefore[1];
        Plugin().SetPrintPageNumber(&m_devobj);
        EXPECT_TRUE(Plugin().AddFeedCommand(&m_devobj, FEED_AT_ENDPAGE));
        EXPECT_TRUE(BytesEqual(PrintBuffer(), c.expectedFeed));
        // The stored count must be a REG_BINARY value under PrinterDriverData\Properties, with the
        // same byte order as the feed.
        const nk::sim::PrinterValue* pPages = m_pPrinter->FindData(u"PrinterDriverData\\Properties", u"PAGES");
        ASSERT_NE(pPages, nullptr);
        EXPECT_EQ(pPages->dwType, static_cast<DWORD>(REG_BINARY));
        EXPECT_TRUE(BytesEqual(pPages->data, c.expectedPages));
    }
}

// Byte 37 is off, so f = 00; the counter is set to 2 without an increment, so the page feed
// carries 00 08 02 00.
TEST_F(JobCommandsTest, FeedKinds) {
    EnableWith({{37, 0}});
    Settings().byPage[0] = 2;
    // Document end: the tear feed alone; an unknown kind does nothing.
    EXPECT_TRUE(Plugin().AddFeedCommand(&m_devobj, FEED_AT_ENDDOC));
    EXPECT_TRUE(BytesEqual(PrintBuffer(), Hex(kFeedOff)));
    // Kind 5 is rejected with FALSE and adds nothing, so the buffer still holds only the
    // document-end feed.
    EXPECT_FALSE(Plugin().AddFeedCommand(&m_devobj, 5));
    EXPECT_TRUE(BytesEqual(PrintBuffer(), Hex(kFeedOff)));
    // Sending builds the same bytes and writes them at once.
    EXPECT_TRUE(Plugin().SendFeedCommand(&m_devobj, FEED_AT_ENDPAGE));
    // Kind 2 is rejected as well and writes nothing, which is why exactly one write is expected
    // below.
    EXPECT_FALSE(Plugin().SendFeedCommand(&m_devobj, 2));
    std::vector<Bytes> writes = WrittenRecords();
    ASSERT_EQ(writes.size(), 1u);
    EXPECT_TRUE(BytesEqual(writes[0], Hex("00 1B 33 00 00 1B 4A 00 1B 32 0C 00 08 02 00")));
}

// The page count must keep counting when storing it in the printer data fails.
TEST_F(JobCommandsTest, PageCounterStoreFallsBackToReadAccess) {
    EnableWith({});
    // Only read access granted: the first open is refused (5), the second succeeds, the store
    // is refused (5); the count itself still goes on.
    m_pPrinter->dwGrantedAccess = PRINTER_READ;
    // With write access refused the counter still goes from 0 to 1, and the PAGES value stays
    // absent.
    Plugin().SetPrintPageNumber(&m_devobj);
    EXPECT_EQ(Settings().byPage[0], 1);
    EXPECT_TRUE(LogHasLine("SetPrinterDataToReg : OpenPrinter failed with = 5"));
    EXPECT_TRUE(LogHasLine("SetPrinterDataToReg : SetPrinterDataEx failed. with 5"));
    EXPECT_EQ(m_pPrinter->FindData(u"PrinterDriverData\\Properties", u"PAGES"), nullptr);

    // An unknown printer: both opens fail (1801) and nothing is stored.
    NkWcsCopy(State()->szPrinterName, 256, u"Unknown printer");
    Plugin().SetPrintPageNumber(&m_devobj);
    // Still counted: 1 becomes 2 even though nothing could be stored.
    EXPECT_EQ(Settings().byPage[0], 2);
    EXPECT_TRUE(LogHasLine("SetPrinterDataToReg : OpenPrinter failed with = 1801"));
}

// Each append adds exactly its own bytes at the end; a null pointer or a failed allocation adds
// none.
TEST_F(JobCommandsTest, PrintBufferGrowsByExactlyWhatIsAppended) {
    EnableWith({});
    EXPECT_TRUE(Plugin().AddPrintDataTobeSent(Hex("01 02").data(), 2));
    EXPECT_TRUE(Plugin().AddPrintDataTobeSent(Hex("03").data(), 1));
    EXPECT_TRUE(BytesEqual(PrintBuffer(), Hex("01 02 03")));

    EXPECT_FALSE(Plugin().AddPrintDataTobeSent(nullptr, 4));
    EXPECT_TRUE(LogHasLine("AddPrintDataTobeSent : pBuffer is NULL."));

    // Makes an allocation fail, so the append cannot grow the buffer.
    Machine().failures.FailAllocation(1);
    EXPECT_FALSE(Plugin().AddPrintDataTobeSent(Hex("04").data(), 1));
    EXPECT_TRUE(LogHasLine("AddPrintDataTobeSent : LocalAlloc failed (8)"));  // ERROR_NOT_ENOUGH_MEMORY
    // Neither failed append touched the three bytes already buffered.
    EXPECT_TRUE(BytesEqual(PrintBuffer(), Hex("01 02 03")));

    // Init frees the buffer as well as emptying it: the size is 0 and the pointer null.
    Plugin().InitPrintCommandsBuffer();
    EXPECT_EQ(Plugin().PrintBufferSize(), 0u);
    EXPECT_EQ(Plugin().PrintBuffer(), nullptr);
}

// SendPrintDataToPrinter writes the buffer in pieces of at most 4096 and goes on from wherever the
// spooler really stopped.
TEST_F(JobCommandsTest, BufferDrainsInPiecesOf4096) {
    struct Case {
        const char* name;
        uint64_t nFaultWrite;  // 0 = none
        CDriverServices::WriteFault fault;
        DWORD dwShortBy;
        std::vector<DWORD> expectedSizes;
        size_t cbExpectedWritten;
        BOOL bExpected;
    };
    // WriteSizes records the requested sizes; with the second write short by 100, the bytes
    // written are 4096 + 3996 + 1908 = 10000.
    const Case cases[] = {
        // 10000 = 4096 + 4096 + 1808.
        {"all written", 0, CDriverServices::WriteFault::Fail, 0, {4096, 4096, 1808}, 10000, TRUE},
        // The second write takes 3996: the drain goes on from 8092, 1908 bytes left.
        {"a short write advances by what was written", 2, CDriverServices::WriteFault::Short, 100,
         {4096, 4096, 1908}, 10000, TRUE},
        {"a failed write stops the drain", 2, CDriverServices::WriteFault::Fail, 0, {4096, 4096}, 4096, FALSE},
        {"S_OK with nothing written stops the drain", 2, CDriverServices::WriteFault::NothingWritten, 0,
         {4096, 4096}, 4096, FALSE},
    };
    const Bytes page = Pattern(10000);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EnableWith({});
        Plugin().InitPrintCommandsBuffer();
        ASSERT_TRUE(Plugin().AddPrintDataTobeSent(page.data(), static_cast<DWORD>(page.size())));
        // The fault hits the nth write counted from when it is planned, so 2 is the second piece
        // of the drain.
        if (c.nFaultWrite) Services().PlanWriteFault(c.nFaultWrite, c.fault, c.dwShortBy);
        EXPECT_EQ(Plugin().SendPrintDataToPrinter(&m_devobj), c.bExpected);
        EXPECT_EQ(Services().WriteSizes(), c.expectedSizes);
        EXPECT_TRUE(BytesEqual(Services().WrittenBytes(), Bytes(page.begin(), page.begin() + c.cbExpectedWritten)));
        // The failure line must appear exactly when the send answers FALSE.
        EXPECT_EQ(LogHasLine("SendPrintDataToPrinter : DrvWriteSpoolBuf failed."), !c.bExpected);
        // Sending leaves the buffer to the page end, which empties it.
        EXPECT_EQ(Plugin().PrintBufferSize(), 10000u);
        // Removing the log keeps a failure line of one case from being found in the check of the
        // next.
        fs::remove_all(LogFolder());
    }
}

// An empty buffer makes no write and still answers TRUE.
TEST_F(JobCommandsTest, EmptyBufferSendsNothing) {
    EnableWith({});
    EXPECT_TRUE(Plugin().SendPrintDataToPrinter(&m_devobj));
    EXPECT_TRUE(Services().Writes().empty());
}

// The journal receives each block and buffer in full before the spooler write, so short or failed
// spooler writes leave the journal whole.
TEST_F(JobCommandsTest, JournalReceivesWholeCommandsWhateverTheSpoolerDid) {
    CreatePackageFolder();
    EnableWith({{SETTING_KEEP_JOURNAL, 1}});
    // The 5-byte document-start block is written 2 bytes short, so the spooler gets 3 of them.
    Services().PlanWriteFault(1, CDriverServices::WriteFault::Short, 2);  // the document-start block
    Callback(VTX_STARTDOC);
    EXPECT_TRUE(LogHasLine("SendStartDocCmd : DrvWriteSpoolBuf failed."));
    const Bytes page = Pattern(10000);
    ASSERT_TRUE(Plugin().AddPrintDataTobeSent(page.data(), static_cast<DWORD>(page.size())));
    // The first drain piece of 4096 goes through; the second fails and the drain stops.
    Services().PlanWriteFault(2, CDriverServices::WriteFault::Fail);
    EXPECT_FALSE(Plugin().SendPrintDataToPrinter(&m_devobj));
    // Closes the journal so that its bytes are on disk before the file is read.
    Plugin().CloseJournal();
    // The spooler got 3 bytes of the block and 4096 of the page; the journal got everything.
    EXPECT_EQ(Services().WrittenBytes().size(), 3u + 4096u);
    // The name comes from the frozen clock; the journal holds all 5 block bytes and all 10000 page
    // bytes.
    EXPECT_TRUE(BytesEqual(ReadFileBytes(PackageFolder() / "20240314_153012.jnl"), Cat({Hex(kInit), page})));
}

// Page commands are set for start and end, yet without a page bitmap the page end drops the buffer
// and still counts the page.
TEST_F(JobCommandsTest, BlankPageSendsNothingButIsCounted) {
    EnableWith({{16, 2}, {17, 3}}, {}, Hex("10 20"), Hex("30"));
    Callback(VTX_STARTDOC);
    Services().ClearWrites();
    Callback(VTX_STARTPAGE);
    // The page start did buffer its StartPage bytes and stored image.
    EXPECT_FALSE(PrintBuffer().empty());
    // No page bitmap: the page end drops the page whole.
    EXPECT_EQ(Callback(VTX_ENDPAGE), S_OK);
    EXPECT_TRUE(Services().Writes().empty());
    EXPECT_EQ(Plugin().PrintBufferSize(), 0u);
    EXPECT_EQ(Settings().byPage[0], 1);
    EXPECT_TRUE(LogHasLine("CommandCallback : VTX_ENDPAGE / AddImageDataPerEachPage is not S_OK"));
    const nk::sim::PrinterValue* pPages = m_pPrinter->FindData(u"PrinterDriverData\\Properties", u"PAGES");
    ASSERT_NE(pPages, nullptr);
    EXPECT_TRUE(BytesEqual(pPages->data, Hex("01 00")));
}

// The document-start buzzer is not part of the written block; it stays in the print buffer and the
// page start appends after it.
TEST_F(JobCommandsTest, DocumentStartBuzzerLeadsTheFirstPage) {
    EnableWith({{SETTING_DOCSTART_BUZZER, 1}}, {}, Hex("10 20"));
    Callback(VTX_STARTDOC);
    EXPECT_TRUE(BytesEqual(PrintBuffer(), Hex("1B 23 6D 00 60 00")));
    Callback(VTX_STARTPAGE);
    EXPECT_TRUE(BytesEqual(PrintBuffer(), Hex("1B 23 6D 00 60 00 10 20 1B 4A 00")));
    // Only the document-start block went to the spooler.
    ASSERT_EQ(Services().Writes().size(), 1u);
    EXPECT_TRUE(BytesEqual(Services().WrittenBytes(), Hex(kInit)));
}

// Ids other than the handled ones answer S_OK and touch neither the spooler nor the buffer; with
// the document-start buzzer on, an id taken as a document start would show as a write and a change
// to the buffer.
TEST_F(JobCommandsTest, UnknownCallbackIdsDoNothing) {
    EnableWith({{SETTING_DOCSTART_BUZZER, 1}});
    ASSERT_TRUE(Plugin().AddPrintDataTobeSent(Hex("AA").data(), 1));
    for (DWORD dwId : {0u, 5u, 7u, 100u}) {
        SCOPED_TRACE(dwId);
        EXPECT_EQ(Callback(dwId), S_OK);
        EXPECT_TRUE(Services().Writes().empty());
        EXPECT_TRUE(BytesEqual(PrintBuffer(), Hex("AA")));
    }
}

// The document end resets the log job id to 0.
TEST_F(JobCommandsTest, DocumentEndClearsTheLogJobId) {
    EnableWith({});
    SetLogJobId(5);
    Callback(VTX_ENDDOC);
    EXPECT_EQ(GetLogJobId(), 0u);
}

// Each command builder reports an allocation failure with its own log line, answers FALSE and
// neither writes nor buffers anything.
TEST_F(JobCommandsTest, CommandBlockAllocationFailures) {
    struct Case {
        const char* name;
        std::function<BOOL(OemUniPlugin&, PDEVOBJ)> call;
        const char* logLine;
    };
    const Case cases[] = {
        {"SendStartDocCmd", [](OemUniPlugin& p, PDEVOBJ d) { return p.SendStartDocCmd(d); },
         "SendStartDocCmd : Failed to allocate the buffer. (pbyCmd)"},
        {"SendEndDocCmd", [](OemUniPlugin& p, PDEVOBJ d) { return p.SendEndDocCmd(d); },
         "SendEndDocCmd : failed to allocate the buffer."},
        {"AddStartPageCmd", [](OemUniPlugin& p, PDEVOBJ d) { return p.AddStartPageCmd(d); },
         "AddStartPageCmd : Failed to allocate the buffer. (pbyCmd)"},
        {"AddEndPageCmd", [](OemUniPlugin& p, PDEVOBJ d) { return p.AddEndPageCmd(d); },
         "AddEndPageCmd : Failed to allocate the buffer. (pbyCmd)"},
        {"SendFeedCommand", [](OemUniPlugin& p, PDEVOBJ d) { return p.SendFeedCommand(d, FEED_AT_ENDDOC); },
         "SendFeedCommand : malloc failed."},
        {"AddFeedCommand", [](OemUniPlugin& p, PDEVOBJ d) { return p.AddFeedCommand(d, FEED_AT_ENDPAGE); },
         "AddFeedCommand : malloc failed."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Every block would have content: images at every point, feeds at document end.
        EnableWith({{15, 1}, {16, 1}, {17, 1}, {18, 1}, {0, 1}});
        Plugin().InitPrintCommandsBuffer();
        // The next allocation fails, which is the command buffer of the call under test.
        Machine().failures.FailAllocation(1);
        EXPECT_FALSE(c.call(Plugin(), &m_devobj));
        EXPECT_TRUE(LogHasLine(c.logLine));
        EXPECT_TRUE(Services().Writes().empty());
        EXPECT_EQ(Plugin().PrintBufferSize(), 0u);
    }
}

// Two line feeds give the document-end block content; its allocation fails, but the tear feed is
// still written afterwards as the only write.
TEST_F(JobCommandsTest, DocumentEndGoesOnAfterAFailedBlock) {
    EnableWith({{0, 2}, {37, 0}});
    Machine().failures.FailAllocation(1);  // the document-end block
    Callback(VTX_ENDDOC);
    std::vector<Bytes> writes = WrittenRecords();
    ASSERT_EQ(writes.size(), 1u);
    EXPECT_TRUE(BytesEqual(writes[0], Hex(kFeedOff)));
}

// The coupon list names files in the package folder separated by '/'; names whose file cannot be
// read are skipped and the rest are joined into one write.
TEST_F(JobCommandsTest, CouponsSentInListOrderSkippingNamesThatCannotBeLoaded) {
    CreatePackageFolder();
    WriteFileBytes(PackageFolder() / "first.bin", Hex("A1 A2"));
    WriteFileBytes(PackageFolder() / "second.bin", Hex("B1"));
    EnableWith({});
    const std::string list = "first/missing/second";
    // The list is given over in memory from LocalAlloc, and its length counts the terminating
    // zero.
    State()->szCouponImgName = static_cast<PSTR>(LocalAlloc(LPTR, list.size() + 1));
    std::memcpy(State()->szCouponImgName, list.c_str(), list.size() + 1);
    State()->dwCouponImgNameLength = static_cast<DWORD>(list.size() + 1);
    Plugin().SendCouponImageData(&m_devobj);
    // One write holding both images in list order; the list is taken over.
    std::vector<Bytes> writes = WrittenRecords();
    ASSERT_EQ(writes.size(), 1u);
    EXPECT_TRUE(BytesEqual(writes[0], Hex("A1 A2 B1")));
    // The plug-in takes over the list: it clears the pointer and the length after sending.
    EXPECT_EQ(State()->szCouponImgName, nullptr);
    EXPECT_EQ(State()->dwCouponImgNameLength, 0u);

    // An empty list sends nothing.
    Services().ClearWrites();
    // After the takeover the list pointer is null, so this second call finds no names.
    Plugin().SendCouponImageData(&m_devobj);
    EXPECT_TRUE(Services().Writes().empty());
}

}  // namespace
}  // namespace nktest
