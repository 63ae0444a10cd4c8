// The installation context and the installer's selection for the setup library.
#include "installcontext.h"

#include "common/setuplog.h"
#include "common/systemcheck.h"
#include "../../resources/installer/resource.h"

// InitInstance calls this first, before the instance check, so the setup library knows its program
// before anything else uses it.
void SelectInstallerProgram() {
    SelectSetupProgram({SetupProgramKind::Installer, IDS_USB_VID_PID, IDS_USB_ENUM_KEY, IDS_PNP_DIR_1, IDS_PNP_DIR_2});
}

InstallContext MakeInstallContext(IMessageSink* pMessages) {
    InstallContext ctx;
    ctx.pMessages = pMessages;
    ctx.strMakerName = LoadPackageName(IDS_MAKER_NAME);
    ctx.strInfName = LoadPackageName(IDS_INF_FILE);
    ctx.strDriverName = LoadPackageName(IDS_DRIVER_NAME);
    ctx.bWow64 = IsWow64();
    ctx.nOSVersion = CheckOS();
    WCHAR szFolder[MAX_PATH] = {};
    // The driver folder comes from the current folder, not the program's folder. For example, with
    // C:\Pkg as the current folder under WOW64, the source becomes C:\Pkg\Driver64.
    GetCurrentDirectoryW(MAX_PATH, szFolder);
    ctx.strSourceFolder = NkWString(szFolder) + (ctx.bWow64 ? WSZ("\\Driver64") : WSZ("\\Driver32"));
    WriteSetupLog(WSZ("SOURCE DIRECTORY : %s"), ctx.strSourceFolder.c_str());
    return ctx;
}
