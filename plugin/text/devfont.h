// devfont.h - printer commands for text in the printer's own fonts and in the two control fonts.
//
// GetDevFontCommand   printer-resident fonts. The family name (UTF-8) tells kind, size and font:
//     kind      the name contains (ignoring case)   width digit  height digit  prefix
//     Korean    "Korean"                            pos 6        pos 8          FS & / GS ! S / ESC $ X
//     Chinese   "Chinese2312" or "ChineseBIG5"      pos 12       pos 14         FS & / GS ! S / ESC $ X
//     Japanese  "Japanese"                          pos 8        pos 10         FS & / FS C 1 / GS ! S / ESC $ X
//     standard  none of these                       pos 5        pos 6 (7 after 'x')  ESC t T / 08 4D 00 F /
//                                                                                   GS ! S / ESC $ X
//   S = ((w - '1') * 16 + (h - '1')) mod 256; standard: F = letter at pos 4, T = 0 ("Ext"),
//   255 ("255") or 16. A position past the end of the name reads as 0. The text then receives
//   FS . (double-byte kinds) and ESC J H (feed the character height H, at most 255).
//   Result: the prefix length (9, 12 or 14) with a 256-byte command block, or 0 (text untouched).
//   The caller guarantees 5 spare bytes behind the text.
//
// GetFontControlCommand  the font-control font: each character 0x21..0x7E of the table in
//   devfont.cpp adds its fixed command; other characters add nothing.
//
// GetCommandFromFile  the INI-mapped control font: each character 0x20..0x7F is looked up in
//   "<print processor folder>\NRPK70.INI", section "FontControlA", key "%02x" of its code; the
//   value is uppercase hex pairs ("1B4501"); an empty or odd-length value adds nothing, a pair
//   with any other character is skipped.
//
// Every command block is LocalAlloc'ed and the caller's to LocalFree; a result of 0 leaves
// *ppbyCommand NULL.
#pragma once

#include "devstate.h"
#include "nkplatform.h"

// Size of the command block of GetDevFontCommand.
constexpr DWORD DEVFONT_COMMAND_BLOCK_SIZE = 256;
// Bytes that GetDevFontCommand may append to the text (FS . and ESC J H).
constexpr DWORD DEVFONT_TEXT_SUFFIX_MAX = 5;

DWORD GetDevFontCommand(PBYTE* ppbyCommand, const char* szFontName, PSTR pszAnsiText, DWORD* pdwAnsiTextLength,
                        DWORD dwPositionX, FONTOBJ* pfo);
DWORD GetFontControlCommand(PBYTE* ppbyCommand, const char* pszAnsiText, DWORD dwAnsiTextLength);
DWORD GetCommandFromFile(POEMPDEV pOemPDEV, PBYTE* ppbyCommand, const char* pszAnsiText, DWORD dwAnsiTextLength);
