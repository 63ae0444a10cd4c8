// barcode.h - printer commands for text drawn in a barcode or 2D-code font.
//
// The family name is looked up, ignoring case and as a whole name, in the BarcodeFlag table
// (GetBarcodeType): 65..73 the fixed 1D symbologies (UPC-A .. Code128, m = the code), 129
// "Barcode1".."Barcode9" (every parameter from "BarcodeInfo" record k), 130..151 the 2D codes
// with fixed kinds, 152 "2D-Code1".."2D-Code8" (every parameter from "CodeData" record k).
//
// Get1dCodeCommand: command (16 bytes)  1D 77 w | 1D 68 h | 1D 48 p | 1D 66 f | 1B 24 XL XH
//                   (fixed symbologies: GS H and GS f are six zero bytes);
//                   text                 1D 6B m n data   (GS k, n = data length, at most 255)
//   Code128 (m = 49 hex) text "{C" + digits of even length > 2 is packed two digits a byte.
// Get2dCodeCommand: command  1B 24 XL XH + the kind's option commands (1D 28 6B 03 00 cn fn n /
//                   1D 28 6B 04 00 cn fn n1 n2);
//                   text     1D 28 6B pL pH cn 50 30 data 1D 28 6B 03 00 cn 51 30
//   cn: 30 PDF417, 31 QR Code, 32 MaxiCode, 33 Data Matrix, 34 GS1 DataBar, 35 Aztec.
// With a scale below 1 (barcodes follow the reduction) widths, heights, sizes and X are scaled
// by trunc(v * scale + 0.5) and limited per parameter.
//
// Both builders rewrite the ANSI text in place inside its capacity and update its length; the
// command block is LocalAlloc'ed for the caller to free. 0 = nothing to print (logged).
//
// AddBarCodePreviewData (preview on) appends to the text the 14-byte marker
//   00 00 00 1B 40 LL HH 'V' 'O' 'R' 'T' 'E' 'L' 'A'   (LL HH = file size + 14, 16 bits)
// and the picture file <Windows>\NRP-K70\PreviewBin\<kind>.bin; on any failure (or a text block
// that would reach 65536 bytes) the text stays as it was.
#pragma once

#include "devstate.h"
#include "nkplatform.h"

// Type codes of the BarcodeFlag table.
constexpr BYTE BARTYPE_UPC_A = 65;
constexpr BYTE BARTYPE_CODE128 = 73;
constexpr BYTE BARTYPE_USER_1D = 129;  // "Barcode1".."Barcode9"
constexpr BYTE BARTYPE_PDF417 = 130;
constexpr BYTE BARTYPE_QRCODE = 131;
constexpr BYTE BARTYPE_DATAMATRIX = 132;
constexpr BYTE BARTYPE_MAXICODE_1 = 133;
constexpr BYTE BARTYPE_MAXICODE_2 = 134;
constexpr BYTE BARTYPE_MAXICODE_3 = 135;
constexpr BYTE BARTYPE_MAXICODE_4 = 136;
constexpr BYTE BARTYPE_GS1_DATABAR_1 = 137;
constexpr BYTE BARTYPE_GS1_DATABAR_11 = 147;
constexpr BYTE BARTYPE_AZTEC_1 = 148;
constexpr BYTE BARTYPE_AZTEC_4 = 151;
constexpr BYTE BARTYPE_USER_2D = 152;  // "2D-Code1".."2D-Code8"

// 2D kinds (byte 0 of a 2D settings record).
constexpr BYTE CODE2D_PDF417 = 0;
constexpr BYTE CODE2D_QRCODE = 1;
constexpr BYTE CODE2D_DATAMATRIX = 2;
constexpr BYTE CODE2D_MAXICODE = 3;
constexpr BYTE CODE2D_GS1_DATABAR = 4;
constexpr BYTE CODE2D_AZTEC = 5;

constexpr DWORD BARINFO_RECORD_SIZE = 5;  // one record of "BarcodeInfo"
constexpr DWORD CODE2D_RECORD_SIZE = 20;  // one record of "CodeData"
constexpr DWORD BARCODE_1D_COMMAND_SIZE = 16;
constexpr DWORD CODE2D_TEXT_FRAME_SIZE = 16;  // store header 8 + print command 8
constexpr DWORD BARCODE_PREVIEW_MARKER_SIZE = 14;

// Built-in settings records, used where no stored record applies.
extern const BYTE g_byDefaultBarInfo[BARINFO_RECORD_SIZE];
extern const BYTE g_byDefault2dCodeInfo[CODE2D_RECORD_SIZE];

struct BarcodeFlag {
    char szFlag[32];
    DWORD dwType;
};
constexpr DWORD BARCODE_FLAG_COUNT = 52;  // the last entry is empty (code 0)
extern const BarcodeFlag g_BarcodeFlag[BARCODE_FLAG_COUNT];

// Type code of a family name, 0 when it is not in the table.
BYTE GetBarcodeType(const char* szFontName);

// Fills the records the caller passes (already holding the built-in values) for a type code:
// 129 -> "BarcodeInfo" record k, 130..151 -> kind and its fixed byte, 152 -> "CodeData" record
// k. FALSE (record unchanged) without a name or for a record number out of range.
BOOL Get1d2dCodeSetting(const UIInfo* pUIInfo, const char* szFontName, BYTE byType, BYTE* pbyBarInfo,
                        BYTE* pby2dCodeInfo);

// Writes the option commands of the record's kind into pbyOptionCmd (room for cbOptionCmd
// bytes); answers their length, 0 for an unknown kind or too little room.
DWORD Set2dCodeOptionCmd(BYTE byType, const BYTE* pby2dCodeInfo, BYTE* pbyOptionCmd, DWORD cbOptionCmd, FLOAT fScale);

DWORD Get1dCodeCommand(const UIInfo* pUIInfo, PBYTE* ppbyCommand, const char* szFontName, PSTR pszAnsiText,
                       DWORD* pdwAnsiTextLength, DWORD dwAnsiTextBufSize, BYTE byType, int* pnHeight, DWORD dwPositionX,
                       FLOAT fScale);
DWORD Get2dCodeCommand(const UIInfo* pUIInfo, PBYTE* ppbyCommand, const char* szFontName, PSTR pszAnsiText,
                       DWORD* pdwAnsiTextLength, DWORD dwAnsiTextBufSize, BYTE byType, int* pnHeight, DWORD dwPositionX,
                       FLOAT fScale);

// Appends the preview block. The text block is replaced by one of exactly the new length
// (*ppszAnsiText, *pdwAnsiTextLength and *pdwAnsiTextBufSize follow). FALSE: text unchanged.
BOOL AddBarCodePreviewData(PDEVOBJ pdevobj, const char* szFontName, PSTR* ppszAnsiText, DWORD* pdwAnsiTextLength,
                           DWORD* pdwAnsiTextBufSize, BYTE byType);
