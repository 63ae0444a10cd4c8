// The OEM INF removal, the uninstall registration and the package's folders.
#include "package_fixture.h"
#include "removalsteps.h"

namespace {

using namespace uninstalltest;

class InfAndFoldersTest : public PackageTest {
protected:
    // Builds the path of a file in the simulated system INF store, so the name must be a bare file
    // name such as oem3.inf.
    bool InfExists(const char16_t* pszName) { return Exists(std::u16string(u"C:\\Windows\\inf\\") + pszName); }
    // The Setup API's removal of OEM INFs, looked up by name as the step does.
    bool PlatformOffersUninstallOemInf() {
        // Looks the export up by name in the already loaded setupapi module, as the step does, so
        // the test can skip on a platform that lacks it.
        HMODULE hSetupApi = GetModuleHandleW(u"setupapi");
        return hSetupApi && GetProcAddress(hSetupApi, "SetupUninstallOEMInfW");
    }
};

// ---- DeleteINFFile -------------------------------------------------------------------------
TEST_F(InfAndFoldersTest, OnXp32BitEveryMatchingOemInfIsDeletedAsAFile) {
    // Under XP 32-bit the step deletes matching oem*.inf files itself, so the outcome is seen as
    // files gone from the store.
    UseWindows(kWindowsXp32);
    InstallPackage();
    // The upper-case OEM12.INF is expected to be deleted, so the oem prefix is matched regardless
    // of case.
    PutInf(u"OEM12.INF", ModelInf());
    PutInf(u"NRPK70.inf", ModelInf());  // not an OEM copy: not looked at
    DeleteINFFile(Context());
    EXPECT_FALSE(InfExists(u"oem3.inf"));
    EXPECT_FALSE(InfExists(u"OEM12.INF"));
    // oem1.inf, put there by InstallPackage, lists only another maker's section, so it survives
    // the walk.
    EXPECT_TRUE(InfExists(u"oem1.inf"));
    EXPECT_TRUE(InfExists(u"NRPK70.inf"));
    // On 32-bit Windows the section searched is the undecorated one, as the logged section name
    // shows.
    EXPECT_TRUE(LogHas("SECTION NAME : VORTELA"));
    EXPECT_TRUE(LogHas("KEY NAME : VORTELA NRP-K70"));
    EXPECT_TRUE(LogHas("'C:\\Windows\\inf\\oem3.inf' has been deleted successfully."));
    EXPECT_TRUE(LogHas("'C:\\Windows\\inf\\OEM12.INF' has been deleted successfully."));
    EXPECT_FALSE(LogHas("The key name was not found."));
    // The END message is the last one logged, so nothing runs after the walk.
    EXPECT_EQ(LogMessages().back(), "DeleteINFFile END");
}

TEST_F(InfAndFoldersTest, FromVistaAndOn64BitTheSetupApiRemovesThem) {
    // The three systems share one fixture, so each pass puts its INFs again instead of calling
    // InstallPackage.
    for (const WindowsVersion* pWindows : {&kWindowsVista32, &kWindowsXp64, &kWindows10x64}) {
        SCOPED_TRACE(pWindows->pszName);
        UseWindows(*pWindows);
        if (!PlatformOffersUninstallOemInf())
            GTEST_SKIP() << "the platform does not offer SetupUninstallOEMInfW to GetProcAddress yet";
        PutInf(u"oem3.inf", ModelInf());
        // The compiled .pnf beside oem3.inf is expected to go with it.
        PutInf(u"oem3.pnf", "compiled");
        // A second INF holding the model shows that the walk does not stop at the first match.
        PutInf(u"oem5.inf", ModelInf());
        DeleteINFFile(Context());
        EXPECT_FALSE(InfExists(u"oem3.inf"));
        EXPECT_FALSE(InfExists(u"oem3.pnf"));
        EXPECT_FALSE(InfExists(u"oem5.inf"));
        EXPECT_TRUE(LogHas("Inf file name to be deledted : oem3.inf"));
        EXPECT_TRUE(LogHas("INF File (oem5.inf) has been deleted."));
        // WOW64 systems search the .NTamd64 decorated section, 32-bit ones the plain section.
        EXPECT_TRUE(LogHas(pWindows->bWow64 ? "SECTION NAME : VORTELA.NTamd64" : "SECTION NAME : VORTELA"));
    }
}

TEST_F(InfAndFoldersTest, WithoutTheSetupApiEntryNothingIsRemoved) {
    InstallPackage();
    // Only this export is hidden from GetProcAddress: the matching INF is still found and logged,
    // but it is not removed and the failure is logged with its code.
    machine->os.missingEntries.insert("SetupUninstallOEMInfW");
    DeleteINFFile(Context());
    EXPECT_TRUE(InfExists(u"oem3.inf"));
    EXPECT_TRUE(LogHas("Inf file name to be deledted : oem3.inf"));
    EXPECT_TRUE(LogHas("SetupUninstallOEMInfW is not available (127)"));
}

// There is no InstallPackage here, so the store holds only this INF, whose model entry sits in the
// undecorated section.
TEST_F(InfAndFoldersTest, SectionOfTheOtherArchitectureDoesNotMatch) {
    // A 64-bit system looks in [VORTELA.NTamd64] only.
    PutInf(u"oem4.inf", "[Version]\r\nSignature=\"$Windows NT$\"\r\n[VORTELA]\r\n\"VORTELA NRP-K70\"=NRPK70.GPD\r\n");
    DeleteINFFile(Context());
    EXPECT_TRUE(InfExists(u"oem4.inf"));
    EXPECT_TRUE(LogHas("The key name was not found."));
}

TEST_F(InfAndFoldersTest, InfFailuresAreLogged) {
    InstallPackage();
    // The first file-list call fails with ERROR_ACCESS_DENIED, logged as its code 5, and the step
    // stops before touching any INF.
    machine->failures.FailCall("SetupGetInfFileListW", ERROR_ACCESS_DENIED, 1);
    DeleteINFFile(Context());
    EXPECT_TRUE(LogHas("SetupGetInfFileList failed (5)"));
    EXPECT_TRUE(InfExists(u"oem3.inf"));

    // An INF that cannot be opened (the first listed, oem1.inf): logged, the walk goes on.
    machine->failures.FailCall("SetupOpenInfFileW", ERROR_SHARING_VIOLATION, 1);
    // Under XP 32-bit the matches are deleted as files, so oem3.inf going shows the walk went on
    // after the failed open; 32 is the injected sharing-violation code.
    UseWindows(kWindowsXp32);
    DeleteINFFile(Context());
    EXPECT_TRUE(LogHas("SetupOpenInfFile failed. 32"));
    EXPECT_FALSE(InfExists(u"oem3.inf"));
}

// ---- DeleteUninstallationInfo --------------------------------------------------------------
TEST_F(InfAndFoldersTest, RegistrationIsDeletedInItsView) {
    // The same key in the 32-bit view under WOW6432Node, holding another setup's entry.
    const std::u16string redirected =
        u"HKEY_LOCAL_MACHINE\\SOFTWARE\\WOW6432Node\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\VORTELA_NRP-K70";
    // Each pass calls InstallPackage again on the machine left by the pass before.
    for (const WindowsVersion* pWindows : {&kWindows10x64, &kWindowsXp32}) {
        SCOPED_TRACE(pWindows->pszName);
        UseWindows(*pWindows);
        InstallPackage();
        machine->registry.SetString(redirected, u"DisplayName", u"another setup's 32-bit entry");
        DeleteUninstallationInfo(Context());
        EXPECT_FALSE(KeyExists(kUninstallKey));
        EXPECT_TRUE(KeyExists(redirected));  // the 32-bit view is not this program's registration
        EXPECT_TRUE(LogHas("REGKEY : SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\VORTELA_NRP-K70"));
        EXPECT_EQ(LogMessages().back(), "DeleteUninstallationInfo END");
    }
}

TEST_F(InfAndFoldersTest, MissingRegistrationIsLeftAloneAndSubkeysStopThe64BitDelete) {
    DeleteUninstallationInfo(Context());
    EXPECT_TRUE(LogHas("DeleteUninstallationInfo : the key does not exist"));
    // A missing key is reported as missing and no delete is attempted, so no delete failure with
    // code 2 appears.
    EXPECT_FALSE(LogHas("MyRegDeleteKeyEx failed : SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\VORTELA_NRP-K70 (2) "));

    // Creating the subkey also makes the key itself exist; with a child the delete fails with code
    // 5 and the key stays.
    machine->registry.Create(std::u16string(kUninstallKey) + u"\\Extra");
    DeleteUninstallationInfo(Context());
    EXPECT_TRUE(KeyExists(kUninstallKey));
    EXPECT_TRUE(LogHas("MyRegDeleteKeyEx failed : SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\VORTELA_NRP-K70 (5) "));
}

// ---- folders -------------------------------------------------------------------------------
TEST_F(InfAndFoldersTest, UtilitiesFolderGoesWithEverythingInIt) {
    InstallPackage();
    // The step takes no context and removes the utilities folder under the Windows folder with its
    // whole tree.
    DeleteFilesOfUtilities();
    EXPECT_FALSE(Exists(u"C:\\Windows\\NRP-K70"));
    EXPECT_TRUE(Exists(u"C:\\Windows\\System32\\NRPK70_Config.VTX"));  // no step removes it
    EXPECT_TRUE(LogHas("FILE DST : C:\\Windows\\NRP-K70"));
    // Each file is logged as it is deleted, down into subfolders.
    EXPECT_TRUE(LogHas("DeletePath : SRC = C:\\Windows\\NRP-K70\\PreviewBin\\barcode.bmp"));
}

TEST_F(InfAndFoldersTest, RunningUninstallerStaysInItsFolder) {
    InstallPackage();
    // The locked file stands for the running uninstaller: its delete fails with code 32, the other
    // files and PreviewBin still go, and the folder stays because it is not empty.
    machine->failures.LockFile(u"C:\\Windows\\NRP-K70\\NRPK70_Uninstaller.exe");
    DeleteFilesOfUtilities();
    EXPECT_TRUE(Exists(u"C:\\Windows\\NRP-K70\\NRPK70_Uninstaller.exe"));
    EXPECT_FALSE(Exists(u"C:\\Windows\\NRP-K70\\icon.ico"));
    EXPECT_FALSE(Exists(u"C:\\Windows\\NRP-K70\\PreviewBin"));
    EXPECT_TRUE(LogHas("DeletePath : DeleteFile (C:\\Windows\\NRP-K70\\NRPK70_Uninstaller.exe) Error (32)"));
}

TEST_F(InfAndFoldersTest, VendorFolderOfOtherSetups) {
    struct Case {
        const char* pszName;
        std::vector<const char16_t*> files;  // laid out before the step
        bool bVendorLeft;
    };
    // A vendor folder left empty is removed; another model's folder keeps it.
    const Case cases[] = {
        {"nothing there", {}, false},
        {"only this model", {u"C:\\VORTELA Printer Driver\\NRP-K70\\Driver32\\NRPK70.GPD"}, false},
        {"another model too",
         {u"C:\\VORTELA Printer Driver\\NRP-K70\\setup.exe", u"C:\\VORTELA Printer Driver\\NRP-K80\\setup.exe"}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pszName);
        // The cases share one machine, and the first two leave nothing behind for the next.
        for (const char16_t* file : c.files) Touch(file);
        DeleteInstalledDirectory();
        EXPECT_FALSE(Exists(u"C:\\VORTELA Printer Driver\\NRP-K70"));
        EXPECT_EQ(Exists(u"C:\\VORTELA Printer Driver"), c.bVendorLeft);
        EXPECT_TRUE(LogHas("DIRECTORY : C:\\VORTELA Printer Driver\\NRP-K70"));
        // No failure with code 145 is logged for the vendor folder, whether or not it stays.
        EXPECT_FALSE(LogHas("Failed to remove the directory : C:\\VORTELA Printer Driver, (145)"));
        EXPECT_EQ(LogMessages().back(), "DeleteInstalledDirectory END");
    }
}

}  // namespace
