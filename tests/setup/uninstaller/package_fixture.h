// package_fixture.h - a simulated machine with the NRP-K70 package installed, as the installer
// and the system's printer set-up tool leave it, for the uninstaller's tests.
//
//   class MyTest : public uninstalltest::PackageTest {};
//   TEST_F(MyTest, X) {
//       UseWindows(uninstalltest::kWindows10x64);   // the running Windows (default)
//       InstallPackage();                           // everything below, on that Windows
//       ... run a removal step against Context() ...
//   }
//
// What InstallPackage lays out (paths for the default machine):
//   printers   "VORTELA NRP-K70" on the driver (more with AddPrinterOnDriver), with the spooler's
//              key Control\Print\Printers\<name>\PrinterDriverData
//   driver     "VORTELA NRP-K70" version 3 (NRPK70.dll, NRPK70.GPD, NKUI70.dll, NKUNI70.dll) and
//              its files in <Drivers>\3 with NRPK70.BUD; its key under
//              Environments\<environment>\Drivers\Version-3 (the spooler's own environment:
//              "Windows x64" on 64-bit Windows, "Windows NT x86" on 32-bit)
//   older files <Windows>\NRPK70.dll, NRPK70.GPD, NKUI70.dll, NKUNI70.dll, NKUI70.INI
//   monitor    "VTX Language Monitor NRP-K70" (NKMON70.dll in System32, and SysWOW64 and the
//              Windows folder under WOW64) with its key Control\Print\Monitors\<name>
//   processor  "VTX PRINT PROCESSOR NRP-K70" (NKPRO70.dll in the print-processor folder) with
//              its key under Environments\<environment>\Print Processors
//   forms      "Receipt [K70]", "Ticket 80mm [K70]" and the user's "Label 4x6"
//   INF        C:\Windows\inf\oem3.inf listing the model in [VORTELA] and [VORTELA.NTamd64],
//              and oem1.inf of another maker
//   registration HKLM\SOFTWARE\Microsoft\Windows\CurrentVersion\Uninstall\VORTELA_NRP-K70
//              (the 64-bit view under WOW64) with its six values
//   utilities  C:\Windows\NRP-K70 (uninstaller, icon, configuration) and its PreviewBin
//   system     C:\Windows\System32\NRPK70_Config.VTX
//   USB        device USB\VID_7C12&PID_0A3E\..., the USBPRINT enumeration key, the PnP staging
//              folder vortela_nrp_k70dfa5 in <Drivers>
#pragma once

#include <string>
#include <vector>

#include "removalcontext.h"
#include "setup_fixture.h"

namespace uninstalltest {

struct WindowsVersion {
    const char* pszName;
    DWORD dwMajor, dwMinor;
    WORD wServicePack;
    bool bWow64;  // 64-bit Windows (the setup programs run under WOW64)
    int nOSVersion;
};

// The systems of the tests: an old and a current one, each 32-bit and 64-bit.
extern const WindowsVersion kWindowsXp32;   // 5.1 SP3, 2005
extern const WindowsVersion kWindowsXp64;   // 5.2 (XP x64), 2006
extern const WindowsVersion kWindows10x32;  // 10.0, 2016
extern const WindowsVersion kWindows10x64;  // 10.0, 2016
extern const WindowsVersion kWindowsVista32;  // 6.0, 2008

extern const char16_t* const kDriverName;
extern const char16_t* const kMonitorName;
extern const char16_t* const kProcessorName;
extern const char16_t* const kUninstallKey;  // physical path
extern const char16_t* const kPrintKey;      // HKLM\SYSTEM\CurrentControlSet\Control\Print

class PackageTest : public setuptest::SetupTest {
protected:
    // The uninstaller selected with its string table, the log started, Windows 10 x64.
    void SetUp() override;
    void UseWindows(const WindowsVersion& version);
    void InstallPackage();
    // A printer on the package's driver (its spooler key too) on the given port.
    void AddPrinterOnDriver(const std::u16string& name, const std::u16string& port = u"COM3:");
    void AddJob(const std::u16string& printer, DWORD dwJobId);
    // An INF in the system INF store.
    void PutInf(const std::u16string& name, const std::string& text);
    // An INF that lists the model in the sections [VORTELA] and [VORTELA.NTamd64].
    static std::string ModelInf();

    CRemovalContext& Context() { return m_context; }
    const WindowsVersion& Windows() const { return *m_pWindows; }
    // The environment whose keys the uninstaller deletes directly (by WOW64).
    std::u16string EnvironmentName() const { return m_pWindows->bWow64 ? u"Windows x64" : u"Windows NT x86"; }

    void Touch(const std::u16string& winPath);
    bool Exists(const std::u16string& winPath);
    bool KeyExists(const std::u16string& physicalPath) { return machine->registry.Find(physicalPath) != nullptr; }
    // Index of the first log message equal to text after index nFrom, or -1.
    int LogIndex(const std::string& text, int nFrom = -1);
    std::vector<std::string> LaunchedWinExec();

private:
    CRemovalContext m_context;
    const WindowsVersion* m_pWindows = nullptr;
};

}  // namespace uninstalltest
