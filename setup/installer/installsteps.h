// installsteps.h - the installation proper: the driver and the printer through the system's
// printer set-up tool, the package's utilities and configuration file, the INF in the store,
// and the uninstall registration.
//
//   InstallUsingCmdPrompt(ctx, nPortType, bShowMessages);   // always answers true
//
// Everything is taken from the process's current folder (the package folder). Failures of the
// steps are logged and never stop the installation. The set-up tool's work is looked for
// afterwards (the printer, for USB the driver); its exit code 6 (the "Spooler" service not
// running, nothing made) is logged as such; either failure makes the step a failed one.
// New installation (the driver was not there): traces of an earlier USB installation cleared,
// utilities copied, the tool run, the INF put in the store, the spooler restarted, the
// uninstaller registered, then the USB notice and rescan or the restart question. Repeated
// installation: the tool run with " /u" (serial and network; nothing for USB), no copies, no
// registration.
#pragma once

#include "installcontext.h"

bool InstallUsingCmdPrompt(InstallContext& ctx, int nPortType, bool bShowMessages);

// "COM1".."COM18" for the types 0 to 17, "IP_" and the address for 19, empty for USB.
NkWString PortNameOf(int nPortType, const InstallContext& ctx);
// The set-up tool's command for the port type (without " /u").
NkWString SetupToolCommand(int nPortType, const InstallContext& ctx, const NkWString& strPort);

// True when a port of exactly that name (case-sensitive) exists.
bool PrinterPortExist(const WCHAR* pszPort);
// True when an OEM INF of the store has the key in the section.
bool INFFileExist(InstallContext& ctx, const WCHAR* pszSection, const WCHAR* pszKey);
// Copies the package INF into the store; on success ctx.strInfName becomes the copy's path.
bool CopyINFFile(InstallContext& ctx);
void CopyFilesToDest(const WCHAR* pszSource, const WCHAR* pszTarget);
void CopyAllFilesToTargetDirectory(const WCHAR* pszSource, const WCHAR* pszTarget);
void CopyFilesOfUtilities(InstallContext& ctx);
void RegisterUninstallInfo(InstallContext& ctx);
