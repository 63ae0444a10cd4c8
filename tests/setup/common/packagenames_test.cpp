// PackageNames: every entry of both programs' string tables, loaded by its number.
#include "setup_fixture.h"

namespace {

using setuptest::SetupTest;

// The two programs number the same strings differently; for example, the package folder name is
// 107 in one table and 132 in the other.
struct Case {
    UINT uInstaller;    // 0: not in the installer's table
    UINT uUninstaller;  // 0: not in the uninstaller's table
    const char* pszValue;
};

// The identity table of the package, number by number.
const Case kNames[] = {
    {104, 129, "VTX PRINT PROCESSOR NRP-K70"},
    {105, 130, "NKPRO70.dll"},
    {106, 131, "NRPK70.inf"},
    {107, 132, "NRP-K70"},
    {108, 133, "NRPK70_Uninstaller.exe"},
    {109, 134, "VORTELA"},
    {110, 143, "Vid_7C12&Pid_0A3E"},
    {111, 144, "SYSTEM\\CurrentControlSet\\Enum\\USBPRINT\\VORTELA_NRP-K70"},
    {112, 135, "VORTELA NRP-K70"},
    {113, 145, "vortela_nrp_k70dfa5"},
    {114, 146, "vortela_nrp_k70dfa5"},
    {115, 147, "NOT USED"},
    {116, 148, "NOT USED"},
    {117, 0, "VORTELA Co., Ltd."},
    {118, 0, "icon.ico"},
    {121, 136, "NKMON70.dll"},
    {122, 137, "NRPK70.dll"},
    {123, 138, "NKUI70.dll"},
    {124, 139, "NKUNI70.dll"},
    {125, 140, "NRPK70.GPD"},
    {126, 141, "VTX Language Monitor NRP-K70"},
    {0, 142, "[K70]"},
    {201, 201, "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\VORTELA_NRP-K70"},
    {301, 202, "1"},
    {302, 203, "0"},
    {303, 204, "8"},
    {304, 205, "0"},
};

// Each pass switches the selected program, and with it the table LoadPackageName reads.
// SCOPED_TRACE puts the number into any failure message.
TEST_F(SetupTest, EveryPackageNameLoadsByEachProgramsNumber) {
    for (SetupProgramKind kind : {SetupProgramKind::Installer, SetupProgramKind::Uninstaller}) {
        setuptest::SelectProgram(kind);
        for (const Case& c : kNames) {
            UINT uId = kind == SetupProgramKind::Installer ? c.uInstaller : c.uUninstaller;
            if (!uId) continue;
            SCOPED_TRACE(uId);
            EXPECT_EQ(setuptest::Utf8(LoadPackageName(uId)), c.pszValue);
        }
    }
}

// An unknown number gives an empty string and a log line with the error in brackets; 1814 is
// ERROR_RESOURCE_NAME_NOT_FOUND.
TEST_F(SetupTest, MissingPackageNameIsEmptyAndLogged) {
    EXPECT_TRUE(LoadPackageName(999).empty());
    EXPECT_TRUE(LogHas("LoadPackageName : string 999 not found (1814)"));
}

}  // namespace
