// Whole jobs: the order in which the host drives a plug-in, the bands it hands over, the loaded
// NKUNI70 module, two jobs at once, and the print command.
#include <gtest/gtest.h>

#include <png.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <thread>
#include <vector>

#include "bytes.h"
#include "host/joblog.h"
#include "host/unidrv.h"
#include "loaded_module.h"

namespace {

using nktest::Bytes;
using nktest::BytesEqual;
using nktest::Hex;

// A plug-in that records what the host asks of it, and hooks nothing but passes the band and
// the drawing calls back the way NKUNI70 does.
class RecordingPlugin : public IPrintOemUni {
public:
    struct Band {
        DWORD dwCallbackId;
        LONG lWidth;
        LONG lRows;
        WORD wBitCount;
        DWORD cbImage;
        BOOL bBlank;
        Bytes bytes;
    };
    std::vector<std::string> calls;
    std::vector<Band> bands;
    PDEVOBJ pDevobj = nullptr;
    DRVENABLEDATA hostFunctions{};
    LONG cRef = 1;

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID, void**) override { return E_NOINTERFACE; }
    ULONG STDMETHODCALLTYPE AddRef() override { return static_cast<ULONG>(++cRef); }
    ULONG STDMETHODCALLTYPE Release() override { return static_cast<ULONG>(--cRef); }
    HRESULT STDMETHODCALLTYPE PublishDriverInterface(IUnknown*) override {
        calls.push_back("PublishDriverInterface");
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetInfo(DWORD, PVOID, DWORD, PDWORD) override { return E_FAIL; }
    HRESULT STDMETHODCALLTYPE DevMode(DWORD, POEMDMPARAM) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE EnableDriver(DWORD, DWORD, PDRVENABLEDATA pded) override {
        calls.push_back("EnableDriver");
        pded->c = 0;
        pded->pdrvfn = nullptr;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE DisableDriver() override {
        calls.push_back("DisableDriver");
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE EnablePDEV(PDEVOBJ pdevobj, PWSTR, ULONG, HSURF*, ULONG, GDIINFO* pGdi, ULONG,
                                         DEVINFO* pDevInfo, DRVENABLEDATA* pded, PDEVOEM* pDevOem) override {
        calls.push_back("EnablePDEV");
        pDevobj = pdevobj;
        hostFunctions = *pded;
        gdiBits = pGdi->cBitsPixel;
        ULONG entries[256];
        paletteEntries = EngQueryPalette(pDevInfo->hpalDefault, nullptr, 256, entries);
        palette200 = entries[200];
        *pDevOem = this;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE DisablePDEV(PDEVOBJ) override {
        calls.push_back("DisablePDEV");
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE ResetPDEV(PDEVOBJ, PDEVOBJ) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE GetImplementedMethod(PSTR) override { return S_FALSE; }
    HRESULT STDMETHODCALLTYPE DriverDMS(PVOID, PVOID, DWORD, PDWORD) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE CommandCallback(PDEVOBJ, DWORD dwId, DWORD, PDWORD, INT*) override {
        calls.push_back("CommandCallback(" + std::to_string(dwId) + ")");
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE ImageProcessing(PDEVOBJ, PBYTE pBits, PBITMAPINFOHEADER pbih, PBYTE, DWORD dwId,
                                              PIPPARAMS pIPParams, PBYTE*) override {
        calls.push_back("ImageProcessing");
        bands.push_back({dwId, pbih->biWidth, pbih->biHeight, pbih->biBitCount, pbih->biSizeImage,
                         pIPParams->bBlankBand, Bytes(pBits, pBits + pbih->biSizeImage)});
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE FilterGraphics(PDEVOBJ, PBYTE, DWORD) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE Compression(PDEVOBJ, PBYTE, PBYTE, DWORD, DWORD, INT*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE HalftonePattern(PDEVOBJ, PBYTE, DWORD, DWORD, DWORD, DWORD, PBYTE, DWORD) override {
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE MemoryUsage(PDEVOBJ, POEMMEMORYUSAGE) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE TTYGetInfo(PDEVOBJ, DWORD, PVOID, DWORD, DWORD*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE DownloadFontHeader(PDEVOBJ, PUNIFONTOBJ, DWORD*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE DownloadCharGlyph(PDEVOBJ, PUNIFONTOBJ, HGLYPH, PDWORD, DWORD*) override {
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE TTDownloadMethod(PDEVOBJ, PUNIFONTOBJ, DWORD*) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE OutputCharStr(PDEVOBJ, PUNIFONTOBJ, DWORD, DWORD, PVOID) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE SendFontCmd(PDEVOBJ, PUNIFONTOBJ, PFINVOCATION) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE TextOutAsBitmap(SURFOBJ*, STROBJ*, FONTOBJ*, CLIPOBJ*, RECTL*, RECTL*, BRUSHOBJ*,
                                              BRUSHOBJ*, POINTL*, MIX) override {
        return E_NOTIMPL;
    }

    ULONG gdiBits = 0;
    ULONG paletteEntries = 0;
    ULONG palette200 = 0;
};

nk::host::JobSpec ParseOrFail(const std::string& json) {
    nk::host::JobSpec job;
    std::string error;
    EXPECT_TRUE(nk::host::ParseJob(json, ".", &job, &error)) << error;
    return job;
}

TEST(HostJobTest, DrivesThePluginInUnidrvsOrderAndCutsBands) {
    nk::sim::ScopedMachine machine;
    auto job = ParseOrFail(R"({"pages": [
        {"width": 16, "height": 300, "bandHeight": 128, "rects": [{"x": 0, "y": 130, "width": 8, "height": 1}]},
        {"width": 10, "height": 2, "bitsPerPixel": 8}]})");
    nk::host::PrepareMachine(*machine, job);
    RecordingPlugin plugin;
    nk::host::JobOutcome outcome;
    std::string error;
    ASSERT_TRUE(nk::host::RunJob(&plugin, job, &outcome, &error)) << error;

    EXPECT_EQ(plugin.calls,
              (std::vector<std::string>{"PublishDriverInterface", "EnableDriver", "EnablePDEV", "CommandCallback(1)",
                                        "CommandCallback(2)", "ImageProcessing", "ImageProcessing", "ImageProcessing",
                                        "CommandCallback(3)", "CommandCallback(2)", "ImageProcessing",
                                        "CommandCallback(3)", "CommandCallback(4)", "DisablePDEV", "DisableDriver"}));
    EXPECT_EQ(plugin.cRef, 0);  // the run released its reference
    EXPECT_EQ(plugin.gdiBits, 1u);
    EXPECT_EQ(plugin.paletteEntries, 256u);
    EXPECT_EQ(plugin.palette200, 0x00C8C8C8u);  // grey ramp: entry i is (i, i, i)

    ASSERT_EQ(plugin.bands.size(), 4u);
    struct Expected {
        DWORD dwId;
        LONG lRows;
        DWORD cbImage;
        BOOL bBlank;
    } expected[] = {{1, 128, 128 * 4, TRUE}, {1, 128, 128 * 4, FALSE}, {1, 44, 44 * 4, TRUE}, {3, 2, 2 * 12, TRUE}};
    for (size_t i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(plugin.bands[i].dwCallbackId, expected[i].dwId);
        EXPECT_EQ(plugin.bands[i].lRows, expected[i].lRows);
        EXPECT_EQ(plugin.bands[i].cbImage, expected[i].cbImage);
        EXPECT_EQ(plugin.bands[i].bBlank, expected[i].bBlank);
    }
    // Row 130 of the page is row 2 of the second band: 8 black dots, 8 white, padding white.
    EXPECT_TRUE(BytesEqual(Bytes(plugin.bands[1].bytes.begin() + 8, plugin.bands[1].bytes.begin() + 12),
                           Hex("00 FF FF FF")));
    EXPECT_EQ(plugin.bands[3].wBitCount, 8);
    EXPECT_EQ(plugin.bands[3].lWidth, 10);
}

// ---- the real plug-in module ------------------------------------------------------------------
class ModuleJobTest : public nktest::LoadedModuleTest {};

TEST_F(ModuleJobTest, ModuleAnswersItsClassOnly) {
    void* pv = reinterpret_cast<void*>(1);
    const CLSID other = {1, 2, 3, {4, 5, 6, 7, 8, 9, 10, 11}};
    EXPECT_EQ(Module().GetClassObject(other, IID_IClassFactory, &pv), CLASS_E_CLASSNOTAVAILABLE);
    EXPECT_EQ(pv, nullptr);
    EXPECT_EQ(Module().CanUnloadNow(), S_OK);
    IPrintOemUni* pPlugin = Module().CreatePlugin();
    ASSERT_NE(pPlugin, nullptr);
    EXPECT_EQ(Module().CanUnloadNow(), S_FALSE);
    pPlugin->Release();
    EXPECT_EQ(Module().CanUnloadNow(), S_OK);
}

// A job with the log switched off and a blank page: the document start, no page (a page that
// produced nothing is not sent), the document-end feed.
const char* kBlankJob = R"({"clock": "2024-03-14T15:30:12", "settings": {"46": 0},
    "pages": [{"width": 64, "height": 40, "bandHeight": 16}]})";

TEST_F(ModuleJobTest, DocumentStartAndEndFrameTheJob) {
    nk::sim::ScopedMachine machine;
    auto job = ParseOrFail(kBlankJob);
    nk::host::PrepareMachine(*machine, job);
    nk::host::JobOutcome outcome;
    std::string error;
    ASSERT_TRUE(nk::host::RunJob(Module(), job, &outcome, &error)) << error;
    // initialize (1B 40 1B 3D 01) ... FEED_TEAR_POSITION with the feed on by default (82).
    ASSERT_GE(outcome.bytes.size(), 16u);
    EXPECT_TRUE(BytesEqual(Bytes(outcome.bytes.begin(), outcome.bytes.begin() + 5), Hex("1B 40 1B 3D 01")));
    EXPECT_TRUE(BytesEqual(Bytes(outcome.bytes.end() - 11, outcome.bytes.end()), Hex("00 1B 33 00 00 1B 4A 82 1B 32 0C")));
    EXPECT_EQ(outcome.writes.front().bytes.size(), 5u);
    // The page counter reached the printer's data.
    const nk::sim::PrinterValue* pPages =
        machine->spooler.FindPrinter(u"VORTELA NRP-K70")->FindData(u"PrinterDriverData\\Properties", u"PAGES");
    ASSERT_NE(pPages, nullptr);
    EXPECT_EQ(pPages->data, (std::vector<BYTE>{1, 0}));
}

TEST_F(ModuleJobTest, TwoDevicesOnTwoThreadsPrintAsEachAlone) {
    std::string jobA = std::string(R"({"clock": "2024-03-14T15:30:12", "jobId": 1, "settings": {"46": 0, "44": 1},
        "pages": [{"width": 64, "height": 64, "bandHeight": 16, "rects": [{"x": 0, "y": 0, "width": 30, "height": 20}]},
                  {"width": 64, "height": 32, "rects": [{"x": 8, "y": 8, "width": 8, "height": 8}]}]})");
    std::string jobB = std::string(R"({"clock": "2024-03-14T15:30:12", "jobId": 2, "settings": {"46": 0, "36": 0, "0": 3},
        "pages": [{"width": 128, "height": 50, "bandHeight": 7, "rects": [{"x": 60, "y": 10, "width": 60, "height": 30}]}]})");
    nk::sim::ScopedMachine machine;
    auto a = ParseOrFail(jobA), b = ParseOrFail(jobB);
    // Two printers on one machine, one per job.
    b.printerName = u"VORTELA NRP-K70 (2)";
    nk::host::PrepareMachine(*machine, a);
    nk::host::PrepareMachine(*machine, b);

    nk::host::JobOutcome aloneA, aloneB, togetherA, togetherB;
    std::string error;
    ASSERT_TRUE(nk::host::RunJob(Module(), a, &aloneA, &error)) << error;
    ASSERT_TRUE(nk::host::RunJob(Module(), b, &aloneB, &error)) << error;
    for (int round = 0; round < 3; ++round) {
        togetherA = {};
        togetherB = {};
        std::string errorA, errorB;
        std::thread threadA([&] { nk::host::RunJob(Module(), a, &togetherA, &errorA); });
        std::thread threadB([&] { nk::host::RunJob(Module(), b, &togetherB, &errorB); });
        threadA.join();
        threadB.join();
        EXPECT_TRUE(BytesEqual(togetherA.bytes, aloneA.bytes));
        EXPECT_TRUE(BytesEqual(togetherB.bytes, aloneB.bytes));
    }
    EXPECT_FALSE(BytesEqual(aloneA.bytes, aloneB.bytes));
}

// A picture followed by a string, in 16 grey levels (settings 33 on, 36 off: plain raster). The
// page: 8 x 40 dots, 8 bits, a black picture of 8 x 1 at row 0, a printer-font line at row 10.
// Composition sends rows 0 .. 8 before the line (the row just above it is not sent): one strip of
// 9 rows, 1 byte a row, four planes each "1B 4A 00 1D 76 30 00 01 00 09 00" and 9 bytes. Black has
// luminance 0, level 12 (1100) inside a picture; outside pictures a level of 8 or more prints at
// full strength, 15 (1111). A picture drawn with the job file's default call (StretchBlt) keeps its
// rectangle, so row 0 gives FF FF 00 00 over the four planes; a BitBlt is still pending when the
// line is drawn and its rectangle is dropped (text draws over a bit-block transfer as its
// background), so row 0 prints as text: FF in every plane.
TEST_F(ModuleJobTest, APictureFollowedByTextKeepsItsGreyLevels) {
    auto dir = nk::sim::MakeTempDir("nkjob-");
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    image.width = 8;
    image.height = 1;
    image.format = PNG_FORMAT_GRAY;
    const std::vector<uint8_t> black(8, 0);
    ASSERT_TRUE(png_image_write_to_file(&image, (dir / "black.png").c_str(), 0, black.data(), 0, nullptr));
    struct Case {
        const char* name;
        const char* call;  // "" for the default
        Bytes row0;        // row 0 in planes 0 .. 3
    } cases[] = {
        {"default call", "", Hex("FF FF 00 00")},
        {"StretchBltROP", R"(, "call": "StretchBltROP")", Hex("FF FF 00 00")},
        {"BitBlt", R"(, "call": "BitBlt")", Hex("FF FF FF FF")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        nk::host::JobSpec job;
        std::string error;
        ASSERT_TRUE(nk::host::ParseJob(
            R"({"settings": {"multiTone": 1, "compression": 0, "46": 0}, "journalFolder": false, "pages": [
                {"width": 8, "height": 40, "bitsPerPixel": 8, "images": [{"file": "black.png", "x": 0, "y": 0)" +
                std::string(c.call) + R"(}],
                 "text": [{"font": "FontA11", "device": true, "x": 0, "y": 10, "height": 24, "text": "A"}]}]})",
            dir, &job, &error))
            << error;
        nk::sim::ScopedMachine machine;
        nk::host::PrepareMachine(*machine, job);
        nk::host::JobOutcome outcome;
        ASSERT_TRUE(nk::host::RunJob(Module(), job, &outcome, &error)) << error;
        Bytes expected;
        for (size_t plane = 0; plane < 4; ++plane) {
            const Bytes header = Hex("1B 4A 00 1D 76 30 00 01 00 09 00");
            expected.insert(expected.end(), header.begin(), header.end());
            expected.push_back(c.row0[plane]);
            expected.insert(expected.end(), 8, 0x00);
        }
        const Bytes head = Hex("1B 4A 00 1D 76 30 00");
        auto at = std::search(outcome.bytes.begin(), outcome.bytes.end(), head.begin(), head.end());
        ASSERT_GE(outcome.bytes.end() - at, static_cast<long>(expected.size()));
        EXPECT_TRUE(BytesEqual(Bytes(at, at + static_cast<long>(expected.size())), expected));
    }
    std::filesystem::remove_all(dir);
}

// The job's files land below the Windows folder with names matched without regard to case, as
// Windows matches them: two keys naming one file in different cases write one file (the later key
// in the job's order wins), and a file the machine already holds keeps its name.
TEST(HostMachineTest, JobFilesMatchNamesWithoutRegardToCase) {
    nk::sim::ScopedMachine machine;
    const auto package = machine->HostPath(machine->WindowsDir() + u"\\NRP-K70");
    std::filesystem::create_directories(package);
    nk::sim::WriteHostFile(package / "Held.bin", {0xEE});
    nk::host::JobSpec job;
    job.journalFolder = true;
    job.files = {{"NRP-K70\\Logo.bin", {0x01}}, {"nrp-k70\\LOGO.BIN", {0x02}}, {"NRP-K70\\HELD.BIN", {0x03}},
                 {"NRP-K70\\sub/Deep.bin", {0x04}}};
    nk::host::PrepareMachine(*machine, job);
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(package))
        names.push_back(entry.path().lexically_relative(package).string());
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"Held.bin", "Logo.bin", "sub", "sub/Deep.bin"}));
    EXPECT_EQ(nk::sim::ReadHostFile(package / "Logo.bin"), (Bytes{0x02}));
    EXPECT_EQ(nk::sim::ReadHostFile(package / "Held.bin"), (Bytes{0x03}));
    EXPECT_EQ(nk::sim::ReadHostFile(package / "sub" / "Deep.bin"), (Bytes{0x04}));
}

// A host that streams the spooled bytes (the print command writing them to its file) gets the
// same bytes, write by write, and keeps none of them.
TEST_F(ModuleJobTest, StreamedBytesAreTheSpooledBytesAndAreNotKept) {
    const char* kJob = R"({"clock": "2024-03-14T15:30:12", "settings": {"46": 0}, "pages": [
        {"width": 16, "height": 4, "rects": [{"x": 0, "y": 1, "width": 8, "height": 1}]},
        {"width": 16, "height": 4, "rects": [{"x": 8, "y": 2, "width": 8, "height": 1}]}]})";
    const nk::host::JobOutcome kept = PrintJob(kJob);
    auto job = ParseOrFail(kJob);
    nk::sim::ScopedMachine machine;
    nk::host::PrepareMachine(*machine, job);
    nk::host::JobOutcome streamed;
    Bytes received;
    std::vector<DWORD> pieces;
    streamed.streamTo = [&](const BYTE* pbyBytes, DWORD cbBytes) {
        received.insert(received.end(), pbyBytes, pbyBytes + cbBytes);
        pieces.push_back(cbBytes);
    };
    std::string error;
    ASSERT_TRUE(nk::host::RunJob(Module(), job, &streamed, &error)) << error;
    EXPECT_TRUE(BytesEqual(received, kept.bytes));
    EXPECT_TRUE(streamed.bytes.empty());
    ASSERT_EQ(streamed.writes.size(), kept.writes.size());
    ASSERT_EQ(pieces.size(), kept.writes.size());
    for (size_t i = 0; i < kept.writes.size(); ++i) {
        EXPECT_EQ(pieces[i], kept.writes[i].bytes.size());
        EXPECT_EQ(streamed.writes[i].cbAsked, kept.writes[i].cbAsked);
        EXPECT_TRUE(streamed.writes[i].bytes.empty());
    }
}

// ---- the print command ------------------------------------------------------------------------------
struct CommandResult {
    int exitCode;
    std::string output;
};

// Runs the print command; environment assignments ("TMPDIR=/x") go before it.
CommandResult RunCommand(const std::string& args, const std::string& environment = "") {
    std::string command = environment + " " + std::string(NK_PRINT_COMMAND) + " " + args + " 2>&1";
    FILE* pipe = popen(command.c_str(), "r");
    CommandResult result{-1, {}};
    if (!pipe) return result;
    char buf[512];
    while (size_t n = std::fread(buf, 1, sizeof buf, pipe)) result.output.append(buf, n);
    int status = pclose(pipe);
    result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
}

TEST(PrintCommandTest, HelpAndBadInvocations) {
    EXPECT_EQ(RunCommand("--help").exitCode, 0);
    EXPECT_NE(RunCommand("--help").output.find("usage: nrpk70-print JOB.json -o OUT.prn"), std::string::npos);
    auto dir = nk::sim::MakeTempDir("nkprint-");
    CommandResult r = RunCommand((dir / "none.json").string() + " -o " + (dir / "o.prn").string());
    EXPECT_EQ(r.exitCode, 2);
    EXPECT_NE(r.output.find("none.json: cannot be read"), std::string::npos) << r.output;
    std::ofstream(dir / "bad.json") << R"({"pages": [{"width": "wide", "height": 8}]})";
    r = RunCommand((dir / "bad.json").string() + " -o " + (dir / "o.prn").string());
    EXPECT_EQ(r.exitCode, 2);
    EXPECT_NE(r.output.find("pages[0].width: must be a whole number from 1 to 8192"), std::string::npos) << r.output;
    EXPECT_EQ(RunCommand((dir / "bad.json").string()).exitCode, 2);  // no -o
    EXPECT_EQ(RunCommand("--frobnicate").exitCode, 2);
    std::filesystem::remove_all(dir);
}

TEST(PrintCommandTest, WritesExactlyTheSpooledBytesAndKeepsTheMachine) {
    auto dir = nk::sim::MakeTempDir("nkprint-");
    std::ofstream(dir / "job.json") << kBlankJob;
    CommandResult r = RunCommand((dir / "job.json").string() + " -o " + (dir / "out.prn").string() + " --root " +
                                 (dir / "machine").string());
    EXPECT_EQ(r.exitCode, 0) << r.output;
    Bytes out = nk::sim::ReadHostFile(dir / "out.prn");
    // The same job through the host library gives the same bytes.
    nk::host::PluginModule module;
    std::string error;
    ASSERT_TRUE(module.Load(NK_PLUGIN_PATH, &error)) << error;
    nk::sim::ScopedMachine machine;
    auto job = ParseOrFail(kBlankJob);
    nk::host::PrepareMachine(*machine, job);
    nk::host::JobOutcome outcome;
    ASSERT_TRUE(nk::host::RunJob(module, job, &outcome, &error));
    EXPECT_TRUE(BytesEqual(out, outcome.bytes));
    EXPECT_TRUE(std::filesystem::is_directory(dir / "machine" / "c" / "Windows" / "NRP-K70"));
    std::filesystem::remove_all(dir);
}

// --log switches the plug-in's log on for the job (here against the job's own "46": 0), keeps
// it, says where, and repeats the lines that report something not printed; --strict turns
// such lines into exit status 3. The job: a Code128 barcode of 300 bytes (1D data of 256 bytes
// or more is not printed) on a machine without the package folder (no journal).
TEST(PrintCommandTest, LogRepeatsWhatWasNotPrinted) {
    auto dir = nk::sim::MakeTempDir("nkprint-");
    std::ofstream(dir / "fails.json") << R"({"settings": {"46": 0}, "journalFolder": false, "pages": [
        {"width": 64, "height": 40, "text": [{"font": "Code128", "device": true, "x": 0, "y": 0, "height": 24,
                                              "text": ")" + std::string(300, '1') + R"("}]}]})";
    std::ofstream(dir / "clean.json") << R"({"clock": "2024-03-14T15:30:12", "settings": {"46": 0},
        "pages": [{"width": 16, "height": 4, "rects": [{"x": 0, "y": 1, "width": 8, "height": 1}]}]})";
    const std::string out = (dir / "out.prn").string();
    // The line names the page, the string's first 24 characters and its font; the generic line
    // that follows the reason in the log ("no command for the string") is not repeated.
    const std::string kBarcode = "nrpk70-print: plug-in: page 1, string \"" + std::string(24, '1') +
                                 "...\" (Code128): Get1dCodeCommand : the barcode data of 300 bytes is too long; "
                                 "nothing is printed.\n";
    const std::string kJournal = "nrpk70-print: plug-in: GetFileHandle : CreateFile failed.\n";

    CommandResult r = RunCommand((dir / "fails.json").string() + " -o " + out + " --log");
    EXPECT_EQ(r.exitCode, 0) << r.output;
    EXPECT_NE(r.output.find(kBarcode), std::string::npos) << r.output;
    EXPECT_NE(r.output.find(kJournal), std::string::npos) << r.output;
    EXPECT_EQ(r.output.find("plug-in: OEMEnablePDEV"), std::string::npos) << r.output;  // the normal course
    EXPECT_EQ(r.output.find("no command for the string"), std::string::npos) << r.output;
    // Where the log is: copied out of the temporary machine beside OUT.
    const std::string kWhere = "nrpk70-print: diagnostic log: " + out + "-log/NRP-K70_";
    ASSERT_NE(r.output.find(kWhere), std::string::npos) << r.output;
    bool bJobLog = false;
    for (const auto& entry : std::filesystem::directory_iterator(out + "-log"))
        bJobLog = bJobLog || entry.path().filename().string().find("_00001_OEMUNI.LOG") != std::string::npos;
    EXPECT_TRUE(bJobLog);

    r = RunCommand((dir / "fails.json").string() + " -o " + out + " --strict");
    EXPECT_EQ(r.exitCode, 3) << r.output;
    EXPECT_NE(r.output.find(kBarcode), std::string::npos) << r.output;

    // A job that prints everything (a blank page would not: a page that produced nothing is not
    // sent, and the log says so): nothing repeated, and --strict exits 0. With --root the log
    // stays in the machine.
    r = RunCommand((dir / "clean.json").string() + " -o " + out + " --strict --root " + (dir / "m").string());
    EXPECT_EQ(r.exitCode, 0) << r.output;
    EXPECT_EQ(r.output.find("plug-in:"), std::string::npos) << r.output;
    EXPECT_NE(r.output.find("nrpk70-print: diagnostic log: " + (dir / "m").string() + "/c/Windows/"), std::string::npos)
        << r.output;
    // Without --log the plug-in's log stays as the job sets it and nothing is repeated.
    r = RunCommand((dir / "fails.json").string() + " -o " + out);
    EXPECT_EQ(r.exitCode, 0) << r.output;
    EXPECT_EQ(r.output.find("plug-in:"), std::string::npos) << r.output;
    std::filesystem::remove_all(dir);
}

// A printer-font string drawn below the page is not printed: --log repeats the plug-in's line
// for it and --strict exits 3. The page: 40 rows with a bar, the string at Y 100.
TEST(PrintCommandTest, LogRepeatsAStringBelowThePage) {
    auto dir = nk::sim::MakeTempDir("nkprint-");
    std::ofstream(dir / "below.json") << R"({"pages": [{"width": 64, "height": 40,
        "rects": [{"x": 0, "y": 0, "width": 64, "height": 8}],
        "text": [{"font": "FontA11", "device": true, "x": 0, "y": 100, "height": 24, "text": "LOST"}]}]})";
    const std::string out = (dir / "out.prn").string();
    const std::string kBelow = "nrpk70-print: plug-in: page 1: AddImageAndDevFontData : the device text at row 100 "
                               "is past the end of the page (40 rows); nothing is printed.\n";
    CommandResult r = RunCommand((dir / "below.json").string() + " -o " + out + " --log");
    EXPECT_EQ(r.exitCode, 0) << r.output;
    EXPECT_NE(r.output.find(kBelow), std::string::npos) << r.output;
    r = RunCommand((dir / "below.json").string() + " -o " + out + " --strict");
    EXPECT_EQ(r.exitCode, 3) << r.output;
    EXPECT_NE(r.output.find(kBelow), std::string::npos) << r.output;
    std::filesystem::remove_all(dir);
}

// A page whose only string prints nothing (a control-font string whose characters have no
// command): the string's line names page, string and font; the page then has no rows to encode
// and appends nothing, which the rules log as two more lines (the encoder fails on 0 rows, the
// page end finds nothing appended); the command keeps them and says once what they mean.
TEST(PrintCommandTest, APageThatPrintedNothingIsExplainedOnce) {
    auto dir = nk::sim::MakeTempDir("nkprint-");
    std::ofstream(dir / "job.json") << R"({"journalFolder": false, "pages": [{"width": 64, "height": 40,
        "text": [{"font": "FontControl", "device": true, "x": 0, "y": 0, "height": 24, "text": "zz"}]}]})";
    CommandResult r = RunCommand((dir / "job.json").string() + " -o " + (dir / "out.prn").string() + " --strict");
    EXPECT_EQ(r.exitCode, 3) << r.output;
    const std::string expected =
        "nrpk70-print: plug-in: page 1, string \"zz\" (FontControl): AddDevFontInfoToBuf : no command for the "
        "string; nothing is recorded.\n"
        "nrpk70-print: plug-in: page 1: AddImageCommands : MakeImageCommandsWithRLE failed.\n"
        "nrpk70-print: plug-in: page 1: CommandCallback : VTX_ENDPAGE / AddImageDataPerEachPage is not S_OK\n"
        "nrpk70-print: page 1 was not sent to the printer: nothing on it gave printer commands\n";
    EXPECT_NE(r.output.find(expected), std::string::npos) << r.output;
    std::filesystem::remove_all(dir);
}

// Without --root the job runs on a temporary machine in the temporary folder, which is gone after
// every way out: printed, a job file refused, OUT not writable, a failure while the machine is
// made ("a" a file and "a\\b" a file below it).
TEST(PrintCommandTest, TheTemporaryMachineGoesOnEveryWayOut) {
    struct Case {
        const char* name;
        std::string json;
        bool bOutIsFolder;
        int exitCode;
        std::string message;
    } cases[] = {
        {"printed", R"({"pages": []})", false, 0, "bytes written to"},
        {"files key too long", R"({"files": {")" + std::string(300, 'a') + R"(": "00"}, "pages": []})", false, 2,
         "job.json: files." + std::string(40, 'a') + "...: is a path of 300 characters; a path below the Windows "
         "folder has at most 248\n"},
        {"OUT not writable", R"({"pages": []})", true, 1, "nrpk70-print: cannot write "},
        {"a file where a folder belongs", R"({"files": {"a": "00", "a\\b": "00"}, "pages": []})", false, 1,
         "nrpk70-print: filesystem error"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto dir = nk::sim::MakeTempDir("nkprint-");
        std::filesystem::create_directory(dir / "tmp");
        std::filesystem::create_directory(dir / "folder");
        std::ofstream(dir / "job.json") << c.json;
        CommandResult r = RunCommand((dir / "job.json").string() + " -o " + (dir / (c.bOutIsFolder ? "folder" : "out.prn")).string(),
                                     "TMPDIR=" + (dir / "tmp").string());
        EXPECT_EQ(r.exitCode, c.exitCode) << r.output;
        EXPECT_NE(r.output.find(c.message), std::string::npos) << r.output;
        EXPECT_TRUE(std::filesystem::is_empty(dir / "tmp"));
        std::filesystem::remove_all(dir);
    }
}

// A command stopped by a signal while its temporary machine exists removes the machine too. OUT is
// a FIFO that nobody reads: the command waits in opening it, with its machine made, until the
// signal comes; it then ends with the shell's code for the signal, 128 + its number.
TEST(PrintCommandTest, AStopBySignalRemovesTheTemporaryMachine) {
    for (const int nSignal : {SIGINT, SIGTERM, SIGHUP}) {
        SCOPED_TRACE(strsignal(nSignal));
        auto dir = nk::sim::MakeTempDir("nkprint-");
        std::filesystem::create_directory(dir / "tmp");
        std::ofstream(dir / "job.json") << R"({"pages": [{"width": 576, "height": 80}]})";
        ASSERT_EQ(mkfifo((dir / "out.prn").c_str(), 0600), 0);
        const std::string job = (dir / "job.json").string(), out = (dir / "out.prn").string();
        const std::string tmpdir = "TMPDIR=" + (dir / "tmp").string();
        const char* argv[] = {NK_PRINT_COMMAND, job.c_str(), "-o", out.c_str(), nullptr};
        std::vector<char*> envp;
        for (char** ppsz = environ; *ppsz; ++ppsz)
            if (std::strncmp(*ppsz, "TMPDIR=", 7) != 0) envp.push_back(*ppsz);
        envp.push_back(const_cast<char*>(tmpdir.c_str()));
        envp.push_back(nullptr);
        pid_t pid = 0;
        ASSERT_EQ(posix_spawn(&pid, NK_PRINT_COMMAND, nullptr, nullptr, const_cast<char* const*>(argv), envp.data()), 0);
        // Waits (at most a minute) for the temporary machine to appear.
        for (int i = 0; i < 600 && std::filesystem::is_empty(dir / "tmp"); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        EXPECT_FALSE(std::filesystem::is_empty(dir / "tmp"));
        kill(pid, nSignal);
        int status = 0;
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 128 + nSignal) << "wait status " << status;
        EXPECT_TRUE(std::filesystem::is_empty(dir / "tmp"));
        std::filesystem::remove_all(dir);
    }
}

TEST(PrintCommandTest, EveryExamplePrints) {
    auto dir = nk::sim::MakeTempDir("nkprint-");
    for (const char* name : {"receipt", "ticket", "landscape", "receipt-reduced", "photo"}) {
        SCOPED_TRACE(name);
        std::string job = std::string(NK_EXAMPLES_DIR) + "/" + name + ".json";
        CommandResult r = RunCommand(job + " -o " + (dir / "out.prn").string());
        EXPECT_EQ(r.exitCode, 0) << r.output;
        Bytes out = nk::sim::ReadHostFile(dir / "out.prn");
        ASSERT_GE(out.size(), 5u);
        EXPECT_TRUE(BytesEqual(Bytes(out.begin(), out.begin() + 5), Hex("1B 40 1B 3D 01")));
    }
    std::filesystem::remove_all(dir);
}

}  // namespace
