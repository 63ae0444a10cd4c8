// textrecord.h - text records: the strings of a page, kept until the page is composed.
//
// Every string drawn while a page is gathered and that the plug-in does not leave to Unidrv is
// appended, as one record, to the device's text record buffer (pTxtBufStart, dwTxtBufSize) in
// the order it was drawn. At page end the page preparation reads the records back in order
// with ExtractFontInfoFromBuf:
//   - a TrueType record (FTYPE_TRUETYPE) answers the LOGFONTW, the position and the UTF-16
//     text to draw into the page image, and keeps the lowest line in dwLastTxt_PosY /
//     dwLastTxt_Height;
//   - a printer record (types 1 to 4) is copied into the device text buffer (pDevTxtBufStart,
//     dwDevTxtBufSize), sorted by ascending positionY (equal Y: in reading order), which the
//     page composition walks with ReadTextRecord and sends block 1 then block 2 of each.
//
//   DWORD dwPos = 0;
//   while (dwPos < pOemPDEV->dwTxtBufSize) {
//       LOGFONTW lf{}; WCHAR szText[TXTREC_TEXT_BUF_CHARS]{}; DWORD dwX = 0, dwY = 0;
//       DWORD dwLast = ExtractFontInfoFromBuf(pOemPDEV, dwPos, &lf, &dwX, &dwY, szText,
//                                             TXTREC_TEXT_BUF_CHARS);
//       if (dwLast == 0) break;
//       dwPos = dwLast + 1;
//   }
//
// Record layout (multi-byte fields little-endian, offsets from the record's first byte):
//    0  1  uiFontType          FTYPE_* below
//    1  2  height              character height in device pixels; bar height for a 1D barcode
//    3  1  width               0
//    4  1  escapement          0
//    5  1  orientation         0
//    6  2  weight              IFIMETRICS usWinWeight
//    8  1  italic              1 when the font object simulates italic (FO_SIM_ITALIC)
//    9  1  underline           1 when IFIMETRICS fsSelection has FM_SEL_UNDERSCORE
//   10  1  strike-out          1 when fsSelection has FM_SEL_STRIKEOUT
//   11  1  character set       jWinCharSet
//   12  1  pitch and family    jWinPitchAndFamily
//   13  2  positionX           rclBkGround.left of the string
//   15  2  positionY           rclBkGround.top
//   17  2  n1                  length of block 1
//   19  2  n2                  length of block 2
//   21  n1 block 1             printer commands / image bytes; TrueType: family name UTF-16LE + 00
//   21+n1  n2 block 2          text sent after block 1; TrueType: string UTF-16LE + 00
// Records follow one another without padding.
//
// Failures: every operation logs and answers FALSE / 0 instead of throwing. A string whose
// record would not fit the 16-bit fields (height or position outside 0..65535, a block of
// 65536 bytes or more) is not recorded. A failed allocation leaves every buffer as it was.
#pragma once

#include "devstate.h"
#include "nkplatform.h"

// ---- record types (uiFontType) ------------------------------------------------------------
constexpr BYTE FTYPE_UNKNOWN = 0;                // never written
constexpr BYTE FTYPE_DEVICE_FONT = 1;            // printer-resident font text, or a replacement image
constexpr BYTE FTYPE_DEVICE_BARCODE = 2;         // barcode or 2D code
constexpr BYTE FTYPE_DEVICE_FONT_CONTROL = 3;    // font-control font: commands only
constexpr BYTE FTYPE_DEVICE_FONT_CONTROL_A = 4;  // INI-mapped control font: commands only
constexpr BYTE FTYPE_TRUETYPE = 5;               // text drawn into the page image

// ---- record header ------------------------------------------------------------------------
constexpr DWORD TXTREC_HEADER_SIZE = 21;
constexpr DWORD TXTREC_OFS_TYPE = 0;
constexpr DWORD TXTREC_OFS_HEIGHT = 1;
constexpr DWORD TXTREC_OFS_WIDTH = 3;
constexpr DWORD TXTREC_OFS_ESCAPEMENT = 4;
constexpr DWORD TXTREC_OFS_ORIENTATION = 5;
constexpr DWORD TXTREC_OFS_WEIGHT = 6;
constexpr DWORD TXTREC_OFS_ITALIC = 8;
constexpr DWORD TXTREC_OFS_UNDERLINE = 9;
constexpr DWORD TXTREC_OFS_STRIKEOUT = 10;
constexpr DWORD TXTREC_OFS_CHARSET = 11;
constexpr DWORD TXTREC_OFS_PITCHFAMILY = 12;
constexpr DWORD TXTREC_OFS_POSX = 13;
constexpr DWORD TXTREC_OFS_POSY = 15;
constexpr DWORD TXTREC_OFS_BLOCK1_SIZE = 17;
constexpr DWORD TXTREC_OFS_BLOCK2_SIZE = 19;
constexpr DWORD TXTREC_FIELD_MAX = 0xFFFF;  // largest height, position or block length

// Text buffer that the page preparation hands to ExtractFontInfoFromBuf (wide characters).
constexpr DWORD TXTREC_TEXT_BUF_CHARS = 4096;

// One record as it lies in a buffer (pointers into that buffer).
struct TextRecordView {
    BYTE uiFontType;
    WORD wHeight;
    WORD wPositionX;
    WORD wPositionY;
    const BYTE* pbyBlock1;
    DWORD dwBlock1Size;
    const BYTE* pbyBlock2;
    DWORD dwBlock2Size;
    DWORD dwRecordSize;  // 21 + n1 + n2
};

// Reads the record at dwPos of a buffer of dwBufSize bytes. FALSE (view zeroed) when the header
// or its blocks would reach past the buffer's end.
BOOL ReadTextRecord(const BYTE* pBuf, DWORD dwBufSize, DWORD dwPos, TextRecordView* pView);

// ---- reduction factor ---------------------------------------------------------------------
// Settings byte 41 (custom percentage) is clamped to [byMinPercent, 100] and written back into
// the device's settings before it is used; the text hook clamps from 10, the device-font
// recorder from 25.
constexpr BYTE REDUCE_PERCENT_MIN_TEXTOUT = 10;
constexpr BYTE REDUCE_PERCENT_MIN_DEVFONT = 25;
constexpr BYTE REDUCE_PERCENT_MAX = 100;
// 1.0 unless settings byte 38 is 1; then byte 40: 1 = 0.75, 2 = 0.5, 3 = 0.25, 4 = byte 41 / 100
// (after the clamp), other = 1.0.
FLOAT GetReduceRate(POEMPDEV pOemPDEV, BYTE byMinPercent);

// ---- writers (called from the text hook; the device comes from pso->dhpdev) ---------------
// Records one string by its font object: device font -> AddDevFontInfoToBuf, any other ->
// AddTtfFontInfoToBuf. Answers FALSE always (what the text hook reports after recording).
BOOL AddFontsInfoToBuf(SURFOBJ* pso, STROBJ* pstro, FONTOBJ* pfo);
// Stores a FTYPE_TRUETYPE record (family name and string as UTF-16LE).
BOOL AddTtfFontInfoToBuf(SURFOBJ* pso, STROBJ* pstro, FONTOBJ* pfo);
// Records a string in a printer font: builds its printer commands by font kind (printer font,
// barcode, control fonts, text keys) and stores them, or stores it as TrueType text when the
// page is reduced, rotated or previewed.
BOOL AddDevFontInfoToBuf(SURFOBJ* pso, STROBJ* pstro, FONTOBJ* pfo);
// Appends one record with the string's position and font attributes; raises
// dwBottomTxtCoordinate. FALSE when nothing was stored.
BOOL AddFontDataToBuf(SURFOBJ* pso, STROBJ* pstro, FONTOBJ* pfo, BYTE uiFontType, int nHeight, const BYTE* pbyBlock1,
                      DWORD dwBlock1Size, const BYTE* pbyBlock2, DWORD dwBlock2Size);

// ---- font helpers -------------------------------------------------------------------------
// Character height in device pixels: trunc(fwdUnitsPerEm * sqrt(eM21^2 + eM22^2) + 0.5); -1
// without font object.
int GetFontHeight(FONTOBJ* pfo);
// Record type of a printer font by its family name (UTF-8): "FontControl"/"Control" -> 3,
// "FontControlA" -> 4, names containing FontA/FontB/FontC/Chinese/Korean/Japanese -> 1,
// any other -> 2 (barcode).
BYTE GetDeviceFontType(const char* szFontName);
// Case-insensitive (ASCII) substring search; NULL when either string is empty or no match.
const char* StrStrNoCase(const char* szText, const char* szPattern);

// ---- readers (page preparation) -----------------------------------------------------------
// Reads the record at byte offset dwPos of pTxtBufStart. Answers the offset of its last byte
// (next record - 1), or 0 when reading must stop (unknown type, damaged record, allocation
// failure). A TrueType record fills *plf (lfOutPrecision, lfClipPrecision, lfQuality untouched),
// the position and pwszText (at most cchText - 1 characters, always terminated); a printer
// record is inserted into the device text buffer and answers only *pdwPositionY.
DWORD ExtractFontInfoFromBuf(POEMPDEV pOemPDEV, DWORD dwPos, LOGFONTW* plf, DWORD* pdwPositionX, DWORD* pdwPositionY,
                             WCHAR* pwszText, DWORD cchText);

// Half turn of the page: each record's positionY becomes dwPageHeight - positionY (16 bits) and
// the record order is reversed, so the buffer stays sorted. On failure the buffer is unchanged.
void RePositionDevTxt_R180(PBYTE* ppDevTxtBufStart, DWORD dwDevTxtBufSize, DWORD dwPageHeight);
