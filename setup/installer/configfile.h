// configfile.h - the installer's configuration file "NRPK70_Config.VTX", section "NRPK70".
//
//   WCHAR sz[64];
//   if (GetDriverInfoFromFile(WSZ("PORTDLG"), sz, 64)) ...   // NULL: missing everywhere
//
// Looked for in the current folder (the package folder), then in the program's own folder.
// Keys: PORTDLG, PORT, IP_ADDRESS, PORT_NUMBER, and SNMP_COMMUNITY (the community name of the
// network ports the installer creates; default "qzrnvk", never written to the log).
#pragma once

#include "nkplatform.h"

// The key's value in pszBuffer (cchBuffer characters), or NULL when it yields no characters in
// either file (logged).
WCHAR* GetDriverInfoFromFile(const WCHAR* pszKey, WCHAR* pszBuffer, DWORD cchBuffer);
