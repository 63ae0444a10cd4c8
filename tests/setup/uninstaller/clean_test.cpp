// An installed package taken off by a silent run leaves the machine as it was before, except
// for the differences the removal leaves by design, each named here with its reason.
#include <map>
#include <memory>

#include "consoleview.h"
#include "package_fixture.h"

namespace {

using namespace uninstalltest;

class CleanMachineTest : public PackageTest, public ::testing::WithParamInterface<const WindowsVersion*> {
protected:
    bool PlatformOpensPrintServer() {
        HANDLE h = nullptr;
        if (!OpenPrinterW(nullptr, &h, nullptr)) return false;
        ClosePrinter(h);
        return true;
    }
    bool PlatformOffersUninstallOemInf() {
        HMODULE hSetupApi = GetModuleHandleW(u"setupapi");
        return hSetupApi && GetProcAddress(hSetupApi, "SetupUninstallOEMInfW");
    }
};

// The item of a difference line: "+ file C:\x = 12 bytes, ..." -> "+ file C:\x".
std::string ItemOf(const std::string& line) { return line.substr(0, line.find(" = ")); }

TEST_P(CleanMachineTest, SilentRemovalLeavesOnlyTheNamedDifferences) {
    const WindowsVersion& windows = *GetParam();
    UseWindows(windows);
    // The same Windows, fresh, to compare with (made current only while it is laid out).
    auto pFresh = std::make_unique<nk::sim::ScopedMachine>();
    (*pFresh)->os = machine->os;
    nk::sim::SetCurrentMachine(&*machine);

    InstallPackage();
    CConsoleUninstallerView view({}, nullptr, false);
    CVTXPOS_UninstallerDlg dlg(view, {u"/su"});
    view.RunModal(dlg);

    // item -> why it differs
    std::map<std::string, std::string> expected = {
        {"+ file C:\\Temp\\NRP-K70_UnInstaller.txt", "the setup log of this run"},
        {"+ folder C:\\Temp", "the setup log's folder"},
        {"+ security C:\\TEMP", "the setup log's folder is made with the library's access rules"},
        {"+ file C:\\Windows\\System32\\NRPK70_Config.VTX", "no removal step deletes the configuration file"},
        {"+ folder C:\\Windows\\inf", "the system INF store stays"},
        {"+ file C:\\Windows\\inf\\oem1.inf", "another maker's INF"},
        {"+ form Label 4x6", "the user's own form"},
        {"+ folder " + NkToUtf8(machine->DriverDir()) + "\\3", "the spooler's driver folder stays, empty"},
        {"+ registry HKEY_LOCAL_MACHINE\\SYSTEM\\CurrentControlSet\\Enum\\USBPRINT", "the system's enumerator key"},
    };
    if (windows.nOSVersion >= 2008)
        expected["+ registry HKEY_LOCAL_MACHINE\\SYSTEM\\CurrentControlSet\\Enum\\USBPRINT\\VORTELA_NRP-K70"] =
            "the USB enumeration key is cleaned below Vista only";
    if (windows.nOSVersion >= 2012) expected["~ device re-enumerations"] = "the hardware rescan from Windows 8 on";
    // Gaps of the platform layer, not of the uninstaller; their own tests say so.
    if (!PlatformOpensPrintServer()) {
        expected["+ form Receipt [K70]"] = "platform: OpenPrinterW cannot open the print server";
        expected["+ form Ticket 80mm [K70]"] = "platform: OpenPrinterW cannot open the print server";
    }
    if ((windows.bWow64 || windows.nOSVersion >= 2008) && !PlatformOffersUninstallOemInf())
        expected["+ file C:\\Windows\\inf\\oem3.inf"] = "platform: SetupUninstallOEMInfW not offered to GetProcAddress";

    std::map<std::string, std::string> unexplained;
    for (const std::string& line : nk::sim::DiffMachines(**pFresh, *machine)) {
        const std::string item = ItemOf(line);
        if (expected.erase(item) == 0) unexplained[item] = line;
    }
    for (const auto& [item, line] : unexplained) ADD_FAILURE() << "left behind: " << line;
    for (const auto& [item, reason] : expected) ADD_FAILURE() << "expected difference missing: " << item << " (" << reason << ")";
}

INSTANTIATE_TEST_SUITE_P(Windows, CleanMachineTest,
                         ::testing::Values(&kWindowsXp32, &kWindowsXp64, &kWindows10x32, &kWindows10x64),
                         [](const ::testing::TestParamInfo<const WindowsVersion*>& param) {
                             std::string name = param.param->pszName;
                             std::string id;
                             for (char c : name)
                                 if (std::isalnum(static_cast<unsigned char>(c))) id += c;
                             return id;
                         });

}  // namespace
