// nkplatform.h - the one platform header of the system code (plugin/ and setup/).
//
// On Windows it brings the Windows SDK headers; on this machine the project's own declarations
// of the same names (platform/include/nk), implemented by the simulated machine in
// platform/src. Either way it adds the printer-driver plug-in interfaces, which the Windows
// cross toolchain does not ship, and the layer's own wide-string helpers.
#pragma once

#ifdef _WIN32
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#include <winspool.h>
#include <shellapi.h>
#include <objbase.h>
#include "nk/winddi.h"
#else
#include "nk/wintypes.h"
#include "nk/winbase.h"
#include "nk/winspool.h"
#include "nk/winddi.h"
#include "nk/wingdi.h"
#endif

#include "nk/printoem.h"
#include "nk/tcpxcv.h"
#include "nk/wstr.h"

// ---- the setup programs' system services: registry, services, processes, modules, security,
// devices, spooler administration ----
#ifdef _WIN32
#include <aclapi.h>
#include <cfgmgr32.h>
#include <commctrl.h>
#include <setupapi.h>
#include <shlwapi.h>
#else
#include "nk/setupapi.h"
#include "nk/winproc.h"
#include "nk/winreg.h"
#include "nk/winsec.h"
#include "nk/winspool_admin.h"
#include "nk/winsvc.h"
#include "nk/winuser.h"
#endif
