// Tests of the journal: its name and content, copies, the preview file and the viewer, journals
// shared by two documents in one second, a missing journal folder and every failure line.
//
// A job here is document start, one blank page and document end. With the default settings
// (log on) the spooler and the journal receive the document-start block 1B 40 1B 3D 01 and the
// document-end tear feed 00 1B 33 00 00 1B 4A 82 1B 32 0C (byte 37 on): kJob below.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "bytes.h"
#include "plugin_fixture.h"

namespace nktest {
namespace {

namespace fs = std::filesystem;

using Changes = std::vector<std::pair<DWORD, BYTE>>;

const Bytes kJob = Hex("1B 40 1B 3D 01  00 1B 33 00 00 1B 4A 82 1B 32 0C");
// Frozen clock 2024-03-14 15:30:12: "%02u%02u%02u_%02u%02u%02u.jnl" with the full year.
const char* const kJournalName = "20240314_153012.jnl";

Bytes Times(const Bytes& bytes, size_t n) {
    Bytes out;
    for (size_t i = 0; i < n; ++i) out.insert(out.end(), bytes.begin(), bytes.end());
    return out;
}

class JournalTest : public PluginFixture {
protected:
    void EnableWith(const Changes& changes) {
        Bytes misc(MISC_DEFAULT, MISC_DEFAULT + MISC_SIZE);
        misc[SETTING_DIAGNOSTIC_LOG] = 1;
        for (const auto& [dwIndex, byValue] : changes) misc.at(dwIndex) = byValue;
        SetProperty(u"MISC", misc);
        DisableDevice();
        ASSERT_TRUE(EnableDevice());
        Services().ClearWrites();
    }
    void RunJob() {
        Callback(VTX_STARTDOC);
        Callback(VTX_STARTPAGE);
        Callback(VTX_ENDPAGE);
        Callback(VTX_ENDDOC);
    }
    fs::path JournalFile() const { return PackageFolder() / kJournalName; }
    fs::path PreviewFile() const { return PackageFolder() / "VTXPreview.prn"; }
};

TEST_F(JournalTest, JournalHoldsTheJobUnderTheLocalTimeName) {
    CreatePackageFolder();
    EnableWith({{SETTING_KEEP_JOURNAL, 1}});
    RunJob();
    EXPECT_TRUE(BytesEqual(Services().WrittenBytes(), kJob));
    EXPECT_TRUE(BytesEqual(ReadFileBytes(JournalFile()), kJob));
    EXPECT_FALSE(fs::exists(PreviewFile()));
    EXPECT_TRUE(Machine().Launches().empty());
}

TEST_F(JournalTest, CopiesGoIntoTheJournalOnly) {
    struct Case {
        const char* name;
        short dmCopies;
        BYTE byCopiesSetting;  // byte 19
        size_t nExpected;
    };
    const Case cases[] = {
        {"dmCopies 3", 3, 1, 3},
        {"dmCopies 1, byte 19 = 2", 1, 2, 2},
        {"dmCopies 1, byte 19 = 0", 1, 0, 1},
        {"dmCopies 1, byte 19 = 1", 1, 1, 1},
        {"dmCopies 0, byte 19 = 3", 0, 3, 3},
        {"dmCopies 2 wins over byte 19 = 5", 2, 5, 2},
    };
    CreatePackageFolder();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove(JournalFile());
        m_devmode.dmCopies = c.dmCopies;
        EnableWith({{SETTING_KEEP_JOURNAL, 1}, {SETTING_COPIES, c.byCopiesSetting}});
        RunJob();
        EXPECT_TRUE(BytesEqual(Services().WrittenBytes(), kJob));  // the printer gets it once
        EXPECT_TRUE(BytesEqual(ReadFileBytes(JournalFile()), Times(kJob, c.nExpected)));
    }
}

// Copies that would make the journal pass its limit (1 GiB) or the free space of its disk are
// refused before any is written: the journal keeps the job once and the plug-in says why. The
// journal is kJob after an older journal of the same name (appended to, so repeated by copies).
TEST_F(JournalTest, CopiesBeyondTheLimitOrTheFreeSpaceAreRefused) {
    struct Case {
        const char* name;
        size_t cbOlder;  // an older journal of the same name
        short dmCopies;
        bool bDiskFull;  // after the journal was opened
        const char* line;
    };
    const Case cases[] = {
        // (200000 + 16) bytes x 9999 copies = 1999959984 bytes > 2^30.
        {"over the limit", 200000, 9999, false,
         "SendMultipleCopies : 9999 copies of 200016 bytes would make a journal of 1999959984 bytes, more than its "
         "limit of 1073741824 bytes; no copies are written."},
        // One more copy of 16 bytes, nothing free.
        {"disk full", 0, 2, true,
         "SendMultipleCopies : 2 copies of 16 bytes need 16 bytes more, but only 0 bytes are free; no copies are "
         "written."},
    };
    CreatePackageFolder();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Bytes older(c.cbOlder, 0x41);
        fs::remove(JournalFile());
        if (c.cbOlder) WriteFileBytes(JournalFile(), older);
        m_devmode.dmCopies = c.dmCopies;
        EnableWith({{SETTING_KEEP_JOURNAL, 1}});
        Callback(VTX_STARTDOC);
        if (c.bDiskFull) Machine().failures.FillDiskOf(u"C:\\Windows\\NRP-K70");
        Callback(VTX_STARTPAGE);
        Callback(VTX_ENDPAGE);
        Callback(VTX_ENDDOC);
        EXPECT_TRUE(LogHasLine(c.line));
        Bytes expected = older;
        expected.insert(expected.end(), kJob.begin(), kJob.end());
        EXPECT_TRUE(BytesEqual(ReadFileBytes(JournalFile()), expected));
        EXPECT_TRUE(BytesEqual(Services().WrittenBytes(), kJob));
        Machine().failures.Reset();
    }
}

TEST_F(JournalTest, PreviewOnAndJournalDeleted) {
    CreatePackageFolder();
    m_devmode.dmCopies = 2;
    EnableWith({{SETTING_PREVIEW, 1}, {SETTING_KEEP_JOURNAL, 0}});
    RunJob();
    EXPECT_TRUE(BytesEqual(ReadFileBytes(PreviewFile()), Times(kJob, 2)));
    EXPECT_FALSE(fs::exists(JournalFile()));
    std::vector<nk::sim::Launch> launches = Machine().Launches();
    ASSERT_EQ(launches.size(), 1u);
    EXPECT_EQ(launches[0].kind, "ShellExecute");
    EXPECT_EQ(launches[0].file, u"VTXPreview.exe");
    EXPECT_EQ(launches[0].parameters, u"VORTELA NRP-K70");
    EXPECT_EQ(launches[0].directory, u"C:\\Windows\\NRP-K70");
    EXPECT_EQ(launches[0].nShowCmd, SW_SHOWNORMAL);
    EXPECT_TRUE(LogHasLine("CommandCallback : VTX_ENDDOC / ShellExecute succeeded. (42)"));
}

TEST_F(JournalTest, PreviewOffAndJournalDeleted) {
    CreatePackageFolder();
    EnableWith({});
    RunJob();
    EXPECT_FALSE(fs::exists(JournalFile()));
    EXPECT_FALSE(fs::exists(PreviewFile()));
    EXPECT_TRUE(Machine().Launches().empty());
}

TEST_F(JournalTest, TwoDocumentsInOneSecondShareTheJournal) {
    CreatePackageFolder();
    // Two devices with different StartDoc bytes tell the documents apart.
    SetProperty(u"StartDoc", Hex("D1"));
    EnableWith({{SETTING_KEEP_JOURNAL, 1}});
    RunJob();
    const Bytes doc1 = Hex("1B 40 1B 3D 01 D1 1B 4A 00  00 1B 33 00 00 1B 4A 82 1B 32 0C");
    EXPECT_TRUE(BytesEqual(ReadFileBytes(JournalFile()), doc1));

    SetProperty(u"StartDoc", Hex("D2"));
    m_devmode.dmCopies = 2;
    EnableWith({{SETTING_KEEP_JOURNAL, 1}});
    RunJob();
    const Bytes doc2 = Hex("1B 40 1B 3D 01 D2 1B 4A 00  00 1B 33 00 00 1B 4A 82 1B 32 0C");
    // The second appends to the first, and its copy repeats both.
    EXPECT_TRUE(BytesEqual(ReadFileBytes(JournalFile()), Cat({doc1, doc2, doc1, doc2})));
}

TEST_F(JournalTest, ExistingJournalOfTheSameNameIsAppendedTo) {
    CreatePackageFolder();
    WriteFileBytes(JournalFile(), Hex("58 59 5A"));
    EnableWith({{SETTING_KEEP_JOURNAL, 1}});
    RunJob();
    EXPECT_TRUE(BytesEqual(ReadFileBytes(JournalFile()), Cat({Hex("58 59 5A"), kJob})));
}

TEST_F(JournalTest, MissingJournalFolderStillPrintsAndStartsTheViewer) {
    EnableWith({{SETTING_PREVIEW, 1}});
    RunJob();
    EXPECT_TRUE(BytesEqual(Services().WrittenBytes(), kJob));
    EXPECT_FALSE(fs::exists(PackageFolder()));
    EXPECT_EQ(Machine().Launches().size(), 1u);
    EXPECT_TRUE(LogHasLine("GetFileHandle : CreateFile failed."));
    EXPECT_TRUE(LogHasLine("SendMultipleCopies : m_hFileHandle is NULL."));
}

TEST_F(JournalTest, DocumentEndBuzzerMissesTheClosedJournal) {
    CreatePackageFolder();
    EnableWith({{SETTING_KEEP_JOURNAL, 1}, {SETTING_DOCEND_BUZZER, 1}});
    RunJob();
    EXPECT_TRUE(BytesEqual(Services().WrittenBytes(), Cat({kJob, Hex("1B 23 6D 00 60 00")})));
    EXPECT_TRUE(BytesEqual(ReadFileBytes(JournalFile()), kJob));
}

TEST_F(JournalTest, NoPublicDevmodeLeavesJournalNeitherCopiedNorDeleted) {
    CreatePackageFolder();
    EnableWith({{SETTING_PREVIEW, 1}, {SETTING_KEEP_JOURNAL, 0}});
    Callback(VTX_STARTDOC);
    m_devobj.pPublicDM = nullptr;
    Callback(VTX_ENDDOC);
    EXPECT_TRUE(LogHasLine("SendMultipleCopies : pDevObj->pPublicDM is NULL."));
    // Closed by the document end, kept, not copied; the viewer is started all the same.
    EXPECT_TRUE(BytesEqual(ReadFileBytes(JournalFile()), kJob));
    EXPECT_FALSE(fs::exists(PreviewFile()));
    EXPECT_EQ(Machine().Launches().size(), 1u);
    m_devobj.pPublicDM = &m_devmode;
}

TEST_F(JournalTest, CopyBufferAllocationFailureStopsTheCopies) {
    CreatePackageFolder();
    m_devmode.dmCopies = 3;
    EnableWith({});
    Callback(VTX_STARTDOC);
    Machine().failures.FailAllocation(1);
    Plugin().SendMultipleCopies(&m_devobj);
    EXPECT_TRUE(LogHasLine("SendMultipleCopies : pSendbuf is NULL."));
    Plugin().CloseJournal();
    // Stopped before the copies: one document start in the journal, which is not deleted.
    EXPECT_TRUE(BytesEqual(ReadFileBytes(JournalFile()), Hex("1B 40 1B 3D 01")));
}

TEST_F(JournalTest, PreviewCopyFailureIsLogged) {
    CreatePackageFolder();
    EnableWith({{SETTING_PREVIEW, 1}});
    Machine().failures.LockFile(u"C:\\Windows\\NRP-K70\\VTXPreview.prn");
    RunJob();
    EXPECT_TRUE(LogHasLine("SendMultipleCopies : CopyFile failed. (32)"));  // ERROR_SHARING_VIOLATION
    EXPECT_FALSE(fs::exists(JournalFile()));
}

TEST_F(JournalTest, ViewerStartFailureIsLogged) {
    CreatePackageFolder();
    EnableWith({{SETTING_PREVIEW, 1}});
    Machine().shellExecuteResult = 2;  // ERROR_FILE_NOT_FOUND
    RunJob();
    EXPECT_TRUE(LogHasLine("CommandCallback : VTX_ENDDOC / ShellExecute failed. (ErrCode : 2), (2)"));
}

TEST_F(JournalTest, WritingWithoutJournalAnswersFalse) {
    EnableWith({});
    EXPECT_FALSE(Plugin().WritePrintDataToFile(kJob.data(), static_cast<DWORD>(kJob.size())));
}

}  // namespace
}  // namespace nktest
