// Conformance of the simulated spooler calls and the recorded shell start.
#include <gtest/gtest.h>

#include "nk/sim.h"

namespace {

// Preset as the last error so the checks see whether a call wrote its own error.
constexpr DWORD kMarker = 0xDEADBEEF;

class SpoolTest : public ::testing::Test {
protected:
    nk::sim::ScopedMachine machine;
    nk::sim::Printer* pPrinter = nullptr;
    // Each test adds one printer to a fresh machine's spooler and stores a 3-byte REG_BINARY value
    // MISC under PrinterDriverData\Properties.
    void SetUp() override {
        pPrinter = &machine->spooler.AddPrinter(u"VORTELA NRP-K70");
        pPrinter->SetData(u"PrinterDriverData\\Properties", u"MISC", REG_BINARY, {1, 2, 3});
    }
    // Opens by a lower-case spelling of the name, so every test also relies on printer names
    // matching without regard to case; returns nullptr on failure with the reason left in the last
    // error.
    HANDLE OpenWith(DWORD dwAccess) {
        PRINTER_DEFAULTSW defaults{nullptr, nullptr, dwAccess};
        HANDLE h = nullptr;
        WCHAR szName[] = WSZ("vortela nrp-k70");
        return OpenPrinterW(szName, &h, &defaults) ? h : nullptr;
    }
};

TEST_F(SpoolTest, PrinterDataIsReadWithItsSizeRules) {
    HANDLE h = OpenWith(PRINTER_ALL_ACCESS);
    ASSERT_NE(h, nullptr);
    BYTE buf[8] = {};
    DWORD dwNeeded = 0, dwType = 0;
    // The value name matches without regard to case, and dwNeeded gets the stored size 3 although
    // the buffer holds 8.
    EXPECT_EQ(GetPrinterDataExW(h, WSZ("PrinterDriverData\\Properties"), WSZ("misc"), &dwType, buf, 8, &dwNeeded),
              static_cast<DWORD>(ERROR_SUCCESS));
    EXPECT_EQ(dwNeeded, 3u);
    EXPECT_EQ(dwType, static_cast<DWORD>(REG_BINARY));
    EXPECT_EQ(buf[2], 3);
    // A 2-byte buffer for the 3-byte value gives ERROR_MORE_DATA, still reports 3 as needed, and
    // accepts a null type pointer.
    EXPECT_EQ(GetPrinterDataExW(h, WSZ("PrinterDriverData\\Properties"), WSZ("MISC"), nullptr, buf, 2, &dwNeeded),
              static_cast<DWORD>(ERROR_MORE_DATA));
    EXPECT_EQ(dwNeeded, 3u);
    // An absent value is reported through the return code, as ERROR_FILE_NOT_FOUND.
    EXPECT_EQ(GetPrinterDataExW(h, WSZ("PrinterDriverData\\Properties"), WSZ("EndDoc"), nullptr, buf, 8, &dwNeeded),
              static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
    BYTE pages[2] = {1, 0};
    EXPECT_EQ(SetPrinterDataExW(h, WSZ("PrinterDriverData\\Properties"), WSZ("PAGES"), REG_BINARY, pages, 2),
              static_cast<DWORD>(ERROR_SUCCESS));
    // The written value is read back from the printer record directly, not through the API.
    ASSERT_NE(pPrinter->FindData(u"PrinterDriverData\\Properties", u"PAGES"), nullptr);
    EXPECT_EQ(pPrinter->FindData(u"PrinterDriverData\\Properties", u"PAGES")->data, (std::vector<BYTE>{1, 0}));
    EXPECT_TRUE(ClosePrinter(h));
    SetLastError(kMarker);
    EXPECT_FALSE(ClosePrinter(h));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
}

TEST_F(SpoolTest, AccessRightsAreChecked) {
    // The printer grants only read access: an open asking for all access fails with
    // ERROR_ACCESS_DENIED, and a read handle opens but cannot write data.
    pPrinter->dwGrantedAccess = PRINTER_READ;
    SetLastError(kMarker);
    EXPECT_EQ(OpenWith(PRINTER_ALL_ACCESS), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
    HANDLE h = OpenWith(PRINTER_READ);
    ASSERT_NE(h, nullptr);
    BYTE b = 1;
    EXPECT_EQ(SetPrinterDataExW(h, WSZ("PrinterDriverData\\Properties"), WSZ("PAGES"), REG_BINARY, &b, 1),
              static_cast<DWORD>(ERROR_ACCESS_DENIED));
    ClosePrinter(h);
    SetLastError(kMarker);
    HANDLE hNone = nullptr;
    WCHAR szName[] = WSZ("No Such Printer");
    EXPECT_FALSE(OpenPrinterW(szName, &hNone, nullptr));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PRINTER_NAME));
}

TEST_F(SpoolTest, StoppedSpoolerAnswersRpcErrors) {
    HANDLE h = OpenWith(PRINTER_ALL_ACCESS);
    // With the spooler stopped, calls on a handle opened before return RPC_S_SERVER_UNAVAILABLE
    // and new opens fail with it as the last error; the spooler is restarted before ClosePrinter.
    machine->spooler.SetRunning(false);
    BYTE buf[8];
    DWORD dwNeeded = 0;
    EXPECT_EQ(GetPrinterDataExW(h, WSZ("PrinterDriverData\\Properties"), WSZ("MISC"), nullptr, buf, 8, &dwNeeded),
              static_cast<DWORD>(RPC_S_SERVER_UNAVAILABLE));
    SetLastError(kMarker);
    EXPECT_EQ(OpenWith(PRINTER_READ), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(RPC_S_SERVER_UNAVAILABLE));
    machine->spooler.SetRunning(true);
    ClosePrinter(h);
}

TEST_F(SpoolTest, PrinterRecordAndPrintProcessorFolder) {
    HANDLE h = OpenWith(PRINTER_READ);
    DWORD dwNeeded = 0;
    // The size query with no buffer fails with ERROR_INSUFFICIENT_BUFFER and sets dwNeeded, which
    // sizes the buffer for the second call.
    EXPECT_FALSE(GetPrinterW(h, 2, nullptr, 0, &dwNeeded));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
    std::vector<BYTE> buf(dwNeeded);
    ASSERT_TRUE(GetPrinterW(h, 2, buf.data(), dwNeeded, &dwNeeded));
    auto* pInfo = reinterpret_cast<PRINTER_INFO_2W*>(buf.data());
    EXPECT_EQ(std::u16string(pInfo->pPrinterName), u"VORTELA NRP-K70");
    // The port USB001 is reported although AddPrinter was given only a name.
    EXPECT_EQ(std::u16string(pInfo->pPortName), u"USB001");
    ClosePrinter(h);

    char sz[MAX_PATH];
    // With no server and no environment the folder returned is the x64 one under the simulated
    // System32.
    ASSERT_TRUE(GetPrintProcessorDirectoryA(nullptr, nullptr, 1, reinterpret_cast<BYTE*>(sz), sizeof sz, &dwNeeded));
    EXPECT_STREQ(sz, "C:\\Windows\\System32\\spool\\prtprocs\\x64");
}

TEST_F(SpoolTest, ShellStartIsRecordedNotRun) {
    HINSTANCE h = ShellExecuteW(nullptr, nullptr, WSZ("VTXPreview.exe"), WSZ("VORTELA NRP-K70"),
                                WSZ("C:\\Windows\\NRP-K70"), SW_SHOWNORMAL);
    // The launch is only recorded; a result above 32 means success by the ShellExecute convention,
    // and Launches keeps each argument as passed.
    EXPECT_GT(reinterpret_cast<INT_PTR>(h), 32);
    auto launches = machine->Launches();
    ASSERT_EQ(launches.size(), 1u);
    EXPECT_EQ(launches[0].file, u"VTXPreview.exe");
    EXPECT_EQ(launches[0].parameters, u"VORTELA NRP-K70");
    EXPECT_EQ(launches[0].directory, u"C:\\Windows\\NRP-K70");
    EXPECT_EQ(launches[0].nShowCmd, SW_SHOWNORMAL);
    // Setting shellExecuteResult makes the next call return that code, 2 here, which is not above
    // 32 and so marks a failure.
    machine->shellExecuteResult = ERROR_FILE_NOT_FOUND;
    EXPECT_EQ(reinterpret_cast<INT_PTR>(ShellExecuteW(nullptr, nullptr, WSZ("x.exe"), nullptr, nullptr, 1)), 2);
}

// EngQueryPalette returns the entry count and copies the entries for an indexed palette; a PAL_BGR
// palette has none, so it returns 0.
TEST(EngineTest, IndexedPaletteAnswersItsEntries) {
    ULONG entries[3] = {0x000000FF, 0x0000FF00, 0x00FF0000};
    HPALETTE hpal = EngCreatePalette(PAL_INDEXED, 3, entries, 0, 0, 0);
    ASSERT_NE(hpal, nullptr);
    ULONG out[4] = {};
    ULONG iMode = 0;
    EXPECT_EQ(EngQueryPalette(hpal, &iMode, 4, out), 3u);
    EXPECT_EQ(iMode, static_cast<ULONG>(PAL_INDEXED));
    EXPECT_EQ(out[1], 0x0000FF00u);
    HPALETTE hBgr = EngCreatePalette(PAL_BGR, 0, nullptr, 0, 0, 0);
    EXPECT_NE(hBgr, nullptr);
    EXPECT_EQ(EngQueryPalette(hBgr, nullptr, 4, out), 0u);
    // The user-mode read of the same palettes: entries as red, green, blue, flags.
    PALETTEENTRY pe[4] = {};
    // A null array returns the entry count, 3; from start 1 with room for 4 only 2 remain; start 3
    // is past the end and gives 0, as does the BGR palette.
    EXPECT_EQ(GetPaletteEntries(hpal, 0, 0, nullptr), 3u);
    EXPECT_EQ(GetPaletteEntries(hpal, 1, 4, pe), 2u);
    // The low byte of each ULONG entry is red: entry 1 (0x0000FF00) reads red 0, green FF, and
    // pe[1] is entry 2 (0x00FF0000), so its blue is FF.
    EXPECT_EQ(pe[0].peRed, 0);
    EXPECT_EQ(pe[0].peGreen, 0xFF);
    EXPECT_EQ(pe[1].peBlue, 0xFF);
    EXPECT_EQ(GetPaletteEntries(hpal, 3, 4, pe), 0u);
    EXPECT_EQ(GetPaletteEntries(hBgr, 0, 4, pe), 0u);
    EXPECT_TRUE(EngDeletePalette(hpal));
    EXPECT_TRUE(EngDeletePalette(hBgr));
    // After deletion the handle no longer resolves: GetPaletteEntries returns 0 with
    // ERROR_INVALID_HANDLE, and a second delete fails.
    SetLastError(0);
    EXPECT_EQ(GetPaletteEntries(hpal, 0, 4, pe), 0u);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
    EXPECT_FALSE(EngDeletePalette(hpal));
}

}  // namespace
