// wingdi.h - the GDI subset of the simulated platform: device contexts, fonts, bitmaps, text.
//
// Only for the simulated platform: a Windows build gets all of these from <windows.h>.
// The system draws TrueType strings into a page image with these calls:
//
//   HDC hdcScreen = GetDC(NULL);
//   HDC hdcMem = CreateCompatibleDC(hdcScreen);          // starts with a 1 x 1 monochrome bitmap
//   HFONT hFont = CreateFontIndirectW(&lf);                 // face matched when first used
//   HGDIOBJ hOldFont = SelectObject(hdcMem, hFont);
//   GetTextExtentPoint32W(hdcMem, psz, cch, &size);
//   HBITMAP hbm = CreateCompatibleBitmap(hdcMem, size.cx, size.cy);   // 1 bit per pixel
//   HGDIOBJ hOldBmp = SelectObject(hdcMem, hbm);
//   PatBlt(hdcMem, 0, 0, size.cx, size.cy, BLACKNESS);
//   SetTextColor(hdcMem, RGB(255, 255, 255)); SetBkColor(hdcMem, RGB(0, 0, 0));
//   TextOutW(hdcMem, 0, 0, psz, cch);
//   GetDIBits(hdcScreen, hbm, 0, size.cy, pBits, pbmi, DIB_RGB_COLORS);   // last row first
//   ... SelectObject back, DeleteObject, DeleteDC, ReleaseDC
//
// Fonts: FreeType renders the glyphs in monochrome (no anti-aliasing); fontconfig matches the
// LOGFONT's face name, with its own substitution rules (Arial -> Liberation Sans,
// Times New Roman -> Liberation Serif, Courier New -> Liberation Mono) and a small table of
// Windows interface faces it does not know. A face that is not installed falls back to the
// default face; font creation never fails for a valid LOGFONT. lfHeight < 0 is the character
// (em) height in pixels, > 0 the cell height (ascent + descent), 0 a 16-pixel cell. A weight of
// 600 or more selects the bold face (emboldened when the family has none), lfItalic the italic
// face (slanted when there is none); underline and strike-out are drawn as lines placed and
// sized by the face's own metrics. lfCharSet chooses the language the face must cover
// (Shift-JIS, Hangul, GB2312, Big5); an empty face name takes the generic family of
// lfPitchAndFamily. Deviations: lfWidth, lfEscapement and lfOrientation are not honoured (text
// runs horizontally at the face's own widths), nor are the precision and quality fields.
//
// Bitmaps: device-dependent bitmaps of 1 bit per pixel (monochrome: a set bit is white) and of
// 32 bits per pixel (the screen's format); DIB sections of 1, 4, 8, 16 (5 bits each of red,
// green, blue), 24 and 32 bits per pixel, uncompressed. Colours drawn into a bitmap with a colour table take the nearest entry
// (red, green and blue distances squared and added; the earlier entry wins a tie), so on a
// monochrome bitmap black is chosen exactly when red + green + blue <= 382.
//
// Errors: a call that fails sets the last error (ERROR_INVALID_HANDLE for a handle that is not
// a live object of the right kind, ERROR_INVALID_PARAMETER for bad arguments,
// ERROR_NOT_ENOUGH_MEMORY for a bitmap of more than 256 MiB of pixels); a call that succeeds
// leaves the last error alone. Deviations from Win32 are noted beside the calls. The screen
// keeps no pixels: drawing on a screen DC succeeds and leaves no trace; so does drawing on the
// stock 1 x 1 bitmap that every new memory DC holds (deviation: it is shared, so it stays
// black). Handles are never reused, so a stale handle is always detected. Objects may be used
// from several threads; one device context belongs to one thread at a time.
#pragma once

#include "nk/winddi.h"

// ---- colours -----------------------------------------------------------------------------
#define GetRValue(rgb) ((BYTE)(rgb))
#define GetGValue(rgb) ((BYTE)(((WORD)(rgb)) >> 8))
#define GetBValue(rgb) ((BYTE)((rgb) >> 16))
#define CLR_INVALID 0xFFFFFFFF

// ---- device contexts --------------------------------------------------------------------------
#define ERROR_INVALID_WINDOW_HANDLE 1400L
// The screen (hWnd NULL): a 32-bit true-colour device. There are no windows: any other hWnd
// fails with ERROR_INVALID_WINDOW_HANDLE. Each call answers a DC of its own.
HDC GetDC(HWND hWnd);
// Answers 1 when hDC was obtained by GetDC and is now released, else 0.
int ReleaseDC(HWND hWnd, HDC hDC);
// A memory DC compatible with hdc (NULL: the screen), holding a 1 x 1 monochrome bitmap,
// the SYSTEM_FONT font, WHITE_BRUSH, black text on an opaque white background.
HDC CreateCompatibleDC(HDC hdc);
// Memory DCs only (a DC from GetDC goes back through ReleaseDC). The objects it holds are
// released, not deleted.
BOOL DeleteDC(HDC hdc);

#define TRANSPARENT 1
#define OPAQUE 2
// Answer the previous value; CLR_INVALID (colours) or 0 (mode) for a bad DC or mode.
COLORREF SetTextColor(HDC hdc, COLORREF color);
COLORREF SetBkColor(HDC hdc, COLORREF color);
int SetBkMode(HDC hdc, int mode);

// ---- objects -------------------------------------------------------------------------------
#define WHITE_BRUSH 0
#define BLACK_BRUSH 4
#define SYSTEM_FONT 13
#define DEFAULT_GUI_FONT 17
// Stock objects: WHITE_BRUSH, BLACK_BRUSH, SYSTEM_FONT ("System", bold, 16-pixel cell) and
// DEFAULT_GUI_FONT ("MS Shell Dlg", 11-pixel characters). Other indexes answer NULL.
// Deleting a stock object does nothing and succeeds.
HGDIOBJ GetStockObject(int i);
// Bitmaps go into memory DCs only, and into one DC at a time; fonts and brushes anywhere.
// Answers the object it replaces, NULL on failure.
HGDIOBJ SelectObject(HDC hdc, HGDIOBJ h);
// Fails (FALSE, last error untouched) for an object selected into a DC, as Win32 documents.
BOOL DeleteObject(HGDIOBJ ho);
// Bitmaps: BITMAP (DIB sections: DIBSECTION when c is large enough); fonts: LOGFONTW
// (c may be shorter: that many bytes are copied). pv NULL answers the size (of a BITMAP for
// every bitmap, as a buffer of no size gets no DIBSECTION). Answers the bytes
// written, 0 on failure. Brushes and DCs are not described (0, ERROR_INVALID_HANDLE).
int GetObjectW(HANDLE h, int c, LPVOID pv);

HBRUSH CreateSolidBrush(COLORREF color);

// Palettes: the engine's palettes (EngCreatePalette) are GDI palettes. Copies up to cEntries
// entries from iStart on (red, green, blue, flags); pPalEntries NULL answers the palette's
// entry count. Answers the number copied: 0 for a palette without entries (PAL_BGR, PAL_RGB),
// an iStart beyond the last entry or an unknown handle.
UINT GetPaletteEntries(HPALETTE hpal, UINT iStart, UINT cEntries, LPPALETTEENTRY pPalEntries);

// ---- bitmaps -----------------------------------------------------------------------------------
typedef struct tagBITMAP {
    LONG bmType;
    LONG bmWidth;
    LONG bmHeight;
    LONG bmWidthBytes;
    WORD bmPlanes;
    WORD bmBitsPixel;
    LPVOID bmBits;
} BITMAP, *PBITMAP, *LPBITMAP;

typedef struct tagDIBSECTION {
    BITMAP dsBm;
    BITMAPINFOHEADER dsBmih;
    DWORD dsBitfields[3];
    HANDLE dshSection;
    DWORD dsOffset;
} DIBSECTION, *PDIBSECTION, *LPDIBSECTION;

#define DIB_RGB_COLORS 0
#define DIB_PAL_COLORS 1

// A device-dependent bitmap. cBitsPerPel 1 (monochrome), 8 (the default 256-colour table, as
// GetDIBits below exports it) or 32 (deviation: Win32 also takes 4, 16 and 24); nPlanes 1. lpBits, when given, holds the rows top first, each padded to a
// multiple of 16 bits; otherwise the pixels start black (0). A zero width or height answers
// the stock 1 x 1 monochrome bitmap, as Win32 does.
HBITMAP CreateBitmap(int nWidth, int nHeight, UINT nPlanes, UINT nBitCount, const void* lpBits);
// Monochrome for a memory DC whose selected bitmap is monochrome (a new memory DC's is),
// otherwise 32 bits, the screen's format. Zero width or height: the stock bitmap.
HBITMAP CreateCompatibleBitmap(HDC hdc, int cx, int cy);
// Uncompressed DIB sections of 1, 4, 8, 16, 24 or 32 bits per pixel with DIB_RGB_COLORS; rows as
// biHeight says (positive: last row first). The pixel memory starts zeroed. hSection must be
// NULL (deviation: no file mappings).
HBITMAP CreateDIBSection(HDC hdc, const BITMAPINFO* pbmi, UINT usage, void** ppvBits, HANDLE hSection,
                         DWORD offset);
// Exports lines of hbm as a DIB in the format lpbmi describes (biWidth, biHeight, biBitCount
// 1, 4, 8, 16, 24 or 32, BI_RGB). With biHeight > 0 the buffer receives the last row first (DIB
// line 0 is the bottom row of the bitmap), with biHeight < 0 the top row first. Lines
// start .. start + cLines - 1 that exist in the bitmap are written; columns beyond the bitmap
// are zero. Pixels of another depth are converted, to the nearest colour-table entry for 1, 4
// and 8 bits. The colour table is filled: a source of the export's depth gives its own table,
// other sources the default one (1 bit: black, white; 4 bits: the default palette's 16 strong
// colours; 8 bits: its 20 colours around 236 others). With DIB_PAL_COLORS the table holds the
// 16-bit indexes 0, 1, ... into the DC's palette (the default one) instead. lpvBits NULL with
// biBitCount 0 fills the header with the bitmap's format. Answers the number of lines, 0 on
// failure.
int GetDIBits(HDC hdc, HBITMAP hbm, UINT start, UINT cLines, LPVOID lpvBits, LPBITMAPINFO lpbmi, UINT usage);

#define BLACKNESS 0x00000042UL
#define DSTINVERT 0x00550009UL
#define PATCOPY 0x00F00021UL
#define WHITENESS 0x00FF0062UL
// BLACKNESS sets pixel value 0, WHITENESS all ones, DSTINVERT inverts, PATCOPY fills with the
// selected brush's colour. A negative extent reaches back from x (or y), which it includes.
// Other raster operations fail with ERROR_INVALID_PARAMETER.
BOOL PatBlt(HDC hdc, int x, int y, int w, int h, DWORD rop);
// Fills [left, right) x [top, bottom) with the brush's colour; answers nonzero on success.
int FillRect(HDC hDC, const RECT* lprc, HBRUSH hbr);

// ---- fonts and text -------------------------------------------------------------------------------
#define FW_DONTCARE 0
#define FW_THIN 100
#define FW_LIGHT 300
#define FW_NORMAL 400
#define FW_MEDIUM 500
#define FW_SEMIBOLD 600
#define FW_BOLD 700
#define FW_HEAVY 900

#define ANSI_CHARSET 0
#define DEFAULT_CHARSET 1
#define SHIFTJIS_CHARSET 128
#define HANGEUL_CHARSET 129
#define HANGUL_CHARSET 129
#define GB2312_CHARSET 134
#define CHINESEBIG5_CHARSET 136

#define DEFAULT_PITCH 0
#define FIXED_PITCH 1
#define VARIABLE_PITCH 2
#define FF_DONTCARE (0 << 4)
#define FF_ROMAN (1 << 4)
#define FF_SWISS (2 << 4)
#define FF_MODERN (3 << 4)
#define FF_SCRIPT (4 << 4)
#define FF_DECORATIVE (5 << 4)

// Never fails for a valid LOGFONTW; NULL with ERROR_INVALID_PARAMETER for NULL.
HFONT CreateFontIndirectW(const LOGFONTW* lplf);
// cx = sum of the characters' advance widths, cy = the font's cell height (ascent + descent).
// No kerning; a surrogate pair is one character; a character the face lacks takes its
// missing-glyph box.
BOOL GetTextExtentPoint32W(HDC hdc, LPCWSTR lpString, int c, LPSIZE psizl);
// (x, y) is the top-left corner of the text's cell (TA_TOP | TA_LEFT). With OPAQUE the cell
// [x, x + cx) x [y, y + cy) is filled with the background colour first.
BOOL TextOutW(HDC hdc, int x, int y, LPCWSTR lpString, int c);
#define ETO_OPAQUE 0x0002
#define ETO_CLIPPED 0x0004
// Options ETO_OPAQUE (fill *lprect with the background colour) and ETO_CLIPPED (draw only
// inside *lprect); others fail with ERROR_INVALID_PARAMETER. lpDx, when given, holds the
// advance of each character (of each UTF-16 unit, as Win32 counts them).
BOOL ExtTextOutW(HDC hdc, int x, int y, UINT options, const RECT* lprect, LPCWSTR lpString, UINT c,
                 const INT* lpDx);
