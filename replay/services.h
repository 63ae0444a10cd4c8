// services.h - what the replay supplies in place of the system for the plug-in it loads:
//
//   - the graphics engine's services that a printer driver gets from the system's gdi32
//     (EngCreatePalette, EngDeletePalette, FONTOBJ_pifi, FONTOBJ_pxoGetXform, XFORMOBJ_iGetXform).
//     They work on engine objects, and the font and transform objects of a replayed string are
//     the replay's own, so they are always the replay's (wine's gdi32 does not even export
//     them). An engine palette is a GDI palette, as gdi32 makes it for a
//     user-mode printer driver, so the plug-in may read it with GetPaletteEntries;
//   - the printer's data (OpenPrinterW, ClosePrinter, GetPrinterDataExW, SetPrinterDataExW,
//     GetPrinterW): a printer can hold data only once the spooler has it installed with its
//     driver, which a replay cannot do, so the printer named by the trace lives here with the
//     trace's data;
//   - the clock (GetLocalTime), frozen at the trace's local time.
// Everything else the plug-in calls (files, code pages, GDI text drawing, the print processor
// folder, the shell) is the machine's own Win32. Overrides() lists these functions for the
// import binding (imports.h).
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "imports.h"
#include "nkplatform.h"

namespace nk::replay {

// A font object of a replayed string: FONTOBJ first, so that the FONTOBJ* handed to the
// plug-in leads back to its metrics and transform.
struct ReplayFont {
    FONTOBJ fo;
    XFORMOBJ xo;
    unsigned dwMagic;
    IFIMETRICS* pifi;   // nullptr when the trace's engine answered none
    BOOL bHasXform;
    ULONG ulComplexity;  // what XFORMOBJ_iGetXform answers
    XFORML xform;
    static constexpr unsigned kMagic = 0x4E4B5246;  // "NKRF"
};

// The printer of the trace and its data; the clock.
void SetPrinter(const std::wstring& name);
void SetPrinterData(const std::wstring& key, const std::wstring& value, DWORD dwType, std::vector<BYTE> data);
void SetClock(const SYSTEMTIME& stLocal);

// The palette the replay hands over as the device's default palette.
HPALETTE CreateReplayPalette(ULONG iMode, ULONG cColors, ULONG* pulColors);
void DeleteReplayPalette(HPALETTE hpal);
// The replayed printer's handle, as OpenPrinterW answers it (nullptr for another name).
HANDLE OpenReplayPrinter(const std::wstring& name);

const std::vector<ImportOverride>& Overrides();

// Creates the folder and every folder above it.
bool CreateFolders(const std::wstring& path);
// Writes the file whole, creating the folders above it.
bool WriteWholeFile(const std::wstring& path, const std::vector<uint8_t>& bytes);

// Under wine, a font name the machine has no face of is drawn with the face its font
// replacements name (HKCU\Software\Wine\Fonts\Replacements). Sets a replacement for each
// (name, face) pair that differs; *pbChanged tells whether one did, since a process takes in
// the replacements when it starts. False with a message when they cannot be written.
bool IsWine();
bool SetWineFontReplacements(const std::vector<std::pair<std::wstring, std::wstring>>& faces, bool* pbChanged,
                             std::string* pError);

}  // namespace nk::replay
