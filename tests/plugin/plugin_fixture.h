// plugin_fixture.h - one printer in a fresh simulated machine, a plug-in object with the host's
// driver services published to it, and a device enabled the way Unidrv enables it.
//
//   class MyTest : public nktest::PluginFixture {};
//   TEST_F(MyTest, Something) {
//       SetMisc({{SETTING_DOCSTART_BEEPER, 1}});   // stored "MISC": defaults with changes
//       ASSERT_TRUE(EnableDevice());
//       Plugin().CommandCallback(&m_devobj, VTX_STARTDOC, 0, nullptr, nullptr);
//       EXPECT_TRUE(BytesEqual(Services().WrittenBytes(), Hex("1B 40 ...")));
//   }
//
// The machine's clock is frozen at 2024-03-14 15:30:12.345 (local = UTC); the diagnostic log is
// switched on and its job id cleared before every test (both are module-wide). Without printer
// data the settings are the defaults, whose byte 46 switches the log off: tests that read log
// lines store settings with byte 46 on (SetMisc does so unless told otherwise).
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include "bytes.h"
#include "debuglog.h"
#include "oemuni.h"
#include "settings.h"
#include "driver_services.h"
#include "nk/sim.h"

namespace nktest {

inline constexpr char16_t kPrinterName[] = u"VORTELA NRP-K70";
inline constexpr SYSTEMTIME kFixtureTime = {2024, 3, 4, 14, 15, 30, 12, 345};

// Host path of a file or folder of the current machine.
inline std::filesystem::path HostPathOf(const std::u16string& winPath) {
    return nk::sim::CurrentMachine()->HostPath(winPath);
}

inline Bytes ReadFileBytes(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline void WriteFileBytes(const std::filesystem::path& path, const Bytes& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

inline Bytes TextBytes(const std::string& text) { return Bytes(text.begin(), text.end()); }

// "C:\Windows\Temp\NRP-K70" and "C:\Windows\NRP-K70" of the current machine.
inline std::filesystem::path LogFolder() { return HostPathOf(u"C:\\Windows\\Temp\\NRP-K70"); }
inline std::filesystem::path PackageFolder() { return HostPathOf(u"C:\\Windows\\NRP-K70"); }

// Every ANSI log line written so far, all files together in name order.
inline std::string ReadAnsiLog() {
    CloseLogFiles();  // the buffered lines reach the disk
    std::string text;
    std::error_code ec;
    std::vector<std::filesystem::path> files;
    for (const auto& entry : std::filesystem::directory_iterator(LogFolder(), ec)) {
        std::string name = entry.path().filename().string();
        if (name.size() > 11 && name.compare(name.size() - 11, 11, "_OEMUNI.LOG") == 0) files.push_back(entry.path());
    }
    std::sort(files.begin(), files.end());
    for (const auto& file : files) {
        Bytes bytes = ReadFileBytes(file);
        text.append(bytes.begin(), bytes.end());
    }
    return text;
}

// True when some ANSI log line carries exactly this message.
inline bool LogHasLine(const std::string& message) {
    return ReadAnsiLog().find(": " + message + " \r\n") != std::string::npos;
}

class PluginFixture : public ::testing::Test {
protected:
    void SetUp() override {
        m_machine->clock.Freeze(true);  // frozen first, so the time set is exact
        m_machine->clock.SetLocal(kFixtureTime);
        SetLogEnabled(true);
        SetLogJobId(0);
        m_pPrinter = &m_machine->spooler.AddPrinter(kPrinterName);

        m_pServices = new CDriverServices();
        m_pPlugin = new OemUniPlugin();
        ASSERT_EQ(m_pPlugin->PublishDriverInterface(m_pServices), S_OK);

        std::u16string name(kPrinterName);
        NkWcsCopy(m_devmode.dmDeviceName, CCHDEVICENAME, name.c_str());
        m_devmode.dmSize = sizeof(DEVMODEW);
        m_devmode.dmFields = DM_ORIENTATION | DM_COPIES;
        m_devmode.dmOrientation = DMORIENT_PORTRAIT;
        m_devmode.dmCopies = 1;
        m_devobj.dwSize = sizeof(DEVOBJ);
        m_devobj.pPublicDM = &m_devmode;
        ASSERT_TRUE(OpenPrinterW(m_szPrinterName, &m_devobj.hPrinter, nullptr));
        m_gdiInfo.cBitsPixel = 1;
        m_ded.iDriverVersion = 0x00030000;
    }

    void TearDown() override {
        DisableDevice();
        if (m_pPlugin) {
            m_pPlugin->InitPrintCommandsBuffer();
            m_pPlugin->CloseJournal();
            m_pPlugin->Release();
        }
        if (m_devobj.hPrinter) ClosePrinter(m_devobj.hPrinter);
        if (m_pServices) m_pServices->Release();
        SetLogEnabled(true);
        SetLogJobId(0);
    }

    // ---- printer data and files
    void SetProperty(const std::u16string& value, const Bytes& bytes) {
        m_pPrinter->SetData(u"PrinterDriverData\\Properties", value, REG_BINARY, bytes);
    }
    // Stores "MISC": the default settings with the given changes (byte 46 on unless changed).
    void SetMisc(std::initializer_list<std::pair<DWORD, BYTE>> changes = {}) {
        Bytes misc(MISC_DEFAULT, MISC_DEFAULT + MISC_SIZE);
        misc[SETTING_DIAGNOSTIC_LOG] = 1;
        for (const auto& [dwIndex, byValue] : changes) misc.at(dwIndex) = byValue;
        SetProperty(u"MISC", misc);
    }
    // Writes the configuration file "C:\Windows\NRP-K70\NRPK70_Config.VTX" (folder created).
    void WriteConfigFile(const std::string& text) {
        std::filesystem::create_directories(PackageFolder());
        WriteFileBytes(PackageFolder() / "NRPK70_Config.VTX", TextBytes(text));
    }
    void CreatePackageFolder() { std::filesystem::create_directories(PackageFolder()); }

    // ---- the device
    // Enables the device through the plug-in's EnablePDEV; true when a device state was made.
    bool EnableDevice() {
        PDEVOEM pdevOEM = nullptr;
        HRESULT hr = m_pPlugin->EnablePDEV(&m_devobj, m_szPrinterName, 0, nullptr, sizeof(GDIINFO), &m_gdiInfo,
                                           sizeof(DEVINFO), &m_devInfo, &m_ded, &pdevOEM);
        m_devobj.pdevOEM = pdevOEM;
        return hr == S_OK && pdevOEM != nullptr;
    }
    void DisableDevice() {
        if (m_pPlugin && m_devobj.pdevOEM) m_pPlugin->DisablePDEV(&m_devobj);
        m_devobj.pdevOEM = nullptr;
    }
    POEMPDEV State() const { return static_cast<POEMPDEV>(m_devobj.pdevOEM); }
    UIInfo& Settings() const { return State()->m_UIInfo; }
    HRESULT Callback(DWORD dwId) { return m_pPlugin->CommandCallback(&m_devobj, dwId, 0, nullptr, nullptr); }

    OemUniPlugin& Plugin() const { return *m_pPlugin; }
    CDriverServices& Services() const { return *m_pServices; }
    nk::sim::Machine& Machine() { return *m_machine; }
    Bytes PrintBuffer() const {
        return Bytes(m_pPlugin->PrintBuffer(), m_pPlugin->PrintBuffer() + m_pPlugin->PrintBufferSize());
    }

    nk::sim::ScopedMachine m_machine;
    nk::sim::Printer* m_pPrinter = nullptr;
    CDriverServices* m_pServices = nullptr;
    OemUniPlugin* m_pPlugin = nullptr;
    WCHAR m_szPrinterName[32] = u"VORTELA NRP-K70";
    DEVMODEW m_devmode{};
    DEVOBJ m_devobj{};
    GDIINFO m_gdiInfo{};
    DEVINFO m_devInfo{};
    DRVENABLEDATA m_ded{};
};

}  // namespace nktest
