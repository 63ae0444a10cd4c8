// removalsteps.h - the steps that take the printers and the driver package off the system.
//
// The removal thread calls them in order (uninstallflow.h): the printers first
// (AddPrinterObjectsToList, RemovePrinterObjects), then, when every printer of the driver was
// chosen, the package: DeleteForms, DeletePrinterDrv, DeleteLanguageMonitor, DeleteProcessor,
// DeleteDriverComponent, DeleteINFFile, DeleteUninstallationInfo, the USB and PnP clean-up of
// the setup library, DeleteFilesOfUtilities and DeleteInstalledDirectory.
//
// Each step works through the spooler or the Setup API first. A spooler that cannot be reached
// (RPC_S_CALL_FAILED 1726, RPC_S_SERVER_UNAVAILABLE 1722) is started and the call tried once
// more; a driver, monitor or print processor that the spooler still refuses loses its registry
// key directly. No step stops the sequence: every failure goes to the setup log
// ("NRP-K70_UnInstaller.txt") and the next step runs. Deleting a file that fails logs
// "DeleteFile SRC : <path>, <system text of the error in US English>".
//
// Names come from the uninstaller's string table (PackageNames): driver 135, model 132,
// maker 134, print processor 129 / file 130, language monitor 141 / file 136, driver file 137,
// UI plug-in 138, rendering plug-in 139, GPD 140, form tag 142, uninstall key 201.
#pragma once

#include <vector>

#include "removalcontext.h"

// Adds at the head of ctx.m_printerNames every local printer whose driver is exactly the
// package's driver name. Answers the list's size, or -1 when the printers cannot be enumerated.
int AddPrinterObjectsToList(CRemovalContext& ctx);
// Opens every listed printer, deletes its jobs and the printer; restarts the spooler once
// afterwards when at least one printer was removed.
void RemovePrinterObjects(CRemovalContext& ctx);
// Deletes every job of an open printer ("delete", or "cancel" on Windows 9x and NT before 4.0)
// and pauses 1000 ms when there was one.
void DeletePrinterJobs(HANDLE hPrinter, const CRemovalContext& ctx);
// Deletes the spooler's forms whose names contain the form tag "[K70]".
void DeleteForms();
// Deletes the driver (version 3, unused files); when the spooler refuses, its driver key and
// the printer key of the driver's name. True when the driver or both keys were removed. The
// spooler is restarted in every case.
bool DeletePrinterDrv(const CRemovalContext& ctx);
// Deletes the language monitor (or its key) and its files in the system folder, and under WOW64
// in the 32-bit system folder and the Windows folder.
void DeleteLanguageMonitor(const CRemovalContext& ctx);
// Deletes the print processor (or its key) and its file in the print-processor directory.
void DeleteProcessor(const CRemovalContext& ctx);
// Deletes the ten driver component files with the spooler stopped (DriverComponentPaths).
void DeleteDriverComponent(const CRemovalContext& ctx);
// Removes every OEM INF of the store that lists the driver in the maker's section: through
// SetupUninstallOEMInfW under WOW64 and from Vista on, as a file of <Windows>\inf before.
void DeleteINFFile(const CRemovalContext& ctx);
// Deletes the uninstall registration key when it opens (64-bit view under WOW64).
void DeleteUninstallationInfo(const CRemovalContext& ctx);
// Removes the utilities folder <Windows>\NRP-K70 and everything in it.
void DeleteFilesOfUtilities();
// Removes <drive>\VORTELA Printer Driver\NRP-K70, and <drive>\VORTELA Printer Driver when empty.
void DeleteInstalledDirectory();

// The driver component files in their order of deletion: <Windows>\driver file,
// <Drivers>\3\driver file, <Drivers>\3\GPD, <Windows>\GPD, <Drivers>\3\GPD as ".BUD",
// <Drivers>\3\UI plug-in, <Windows>\UI plug-in, <Windows>\rendering plug-in,
// <Drivers>\3\rendering plug-in, <Windows>\UI plug-in as ".INI". An empty folder (not known)
// leaves out its files.
std::vector<NkWString> DriverComponentPaths(const NkWString& strWindowsDir, const NkWString& strDriverDir);
// The file name with its extension (after the last dot, any letter case) replaced by
// strExtension (".INI", ".BUD"); a name without extension gets it appended.
NkWString ReplaceExtension(const NkWString& strName, const WCHAR* pszExtension);
