// removalcontext.h - what the uninstaller's dialog hands to every removal step: the system it
// runs on and the list of printer names to remove.
//
//   CRemovalContext ctx;
//   ctx.m_bWow64 = IsWow64();  ctx.m_nOSVersion = CheckOS();
//   AddPrinterObjectsToList(ctx);     // fills m_printerNames
//   RemovePrinterObjects(ctx);        // walks it from its head
//
// The steps report their progress through the library's progress step (ShowProgressStep of
// common/setupprogram.h), which the dialog attaches to its controls.
#pragma once

#include <list>

#include "nkplatform.h"

// The uninstaller's string table numbers (PackageNames and the uninstaller's own strings).
#include "../../resources/uninstaller/resource.h"

struct CRemovalContext {
    bool m_bWow64 = false;  // a 32-bit process on 64-bit Windows (IsWow64)
    int m_nOSVersion = 0;   // CheckOS
    // Printer names, head first. AddPrinterObjectsToList adds at the head; names already in
    // the list stay, so a name may appear twice (its second removal attempt only logs).
    std::list<NkWString> m_printerNames;
};
