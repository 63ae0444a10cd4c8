// textkeys.h - text keys: key texts in printer-font strings replaced by other text or by stored
// images, and coupon images printed once at the end of the document.
//
// Active only when settings byte 27 is 1, for strings of type FTYPE_DEVICE_FONT. The key table
// lies in the printer data under "TextKeyFunction": "NumTextKey" (first byte = N entries) and
// "TextKey00" .. "TextKey<N-1>", each a UTF-16 string of four TAB-separated fields
//   TEXT_KEY  REPLACE_IMAGE  ALTERNATE_TEXT  COUPON_IMAGE
// (runs of TABs count as one separator, leading TABs are skipped, fields after the fourth are
// ignored; a field beginning with "_NULL_" counts as empty).
//
// For each printer-font string the device-font recorder calls, in order:
//   SaveCouponImgName              coupon names of keys found -> the device's coupon list
//   TextReplacementWithText        keys -> alternate text (the text may be reallocated)
//   AddTextKeyImgBufAndDevFontData splits the text around keys with a replacement image and
//                                  stores text pieces and images as FTYPE_DEVICE_FONT records.
// At document end the job commands send each listed coupon with GetTextKeyImgBufFromFile.
//
// Image files: <Windows folder>\NRP-K70\<name>.bin, sent unchanged. Names come from printer
// data; a name holding "\", "/", ":" or ".." is refused (logged, nothing read), so that no file
// outside the package folder reaches the printer.
//
// Coupon list (device state): szCouponImgName = "name1/name2/...\0", dwCouponImgNameLength =
// bytes including the zero; both 0 / NULL when empty.
//
// Every block these functions hand back is allocated with LocalAlloc and is the caller's to
// LocalFree. Failures are logged and answered as "nothing" (NULL, 0, FALSE); the string then
// prints as it would without text keys.
#pragma once

#include "nkplatform.h"

// Printer-data names of the key table.
#define TEXTKEY_REG_KEY WSZ("TextKeyFunction")
#define TEXTKEY_REG_NUM WSZ("NumTextKey")
#define TEXTKEY_REG_ENTRY_FORMAT "TextKey%02d"

// Fields of an entry.
constexpr DWORD TEXT_KEY = 0;
constexpr DWORD REPLACE_IMAGE = 1;
constexpr DWORD ALTERNATE_TEXT = 2;
constexpr DWORD COUPON_IMAGE = 3;

// Reads a value under "TextKeyFunction". A value of more than one byte is converted as a UTF-16
// string to uCodePage (CP_UTF8, CP_OEMCP): the result is that string and *pdwSize its bytes with
// the terminating zero. A value of 0 or 1 byte comes back as read with a zero byte behind it.
// NULL (and *pdwSize = 0) when the value cannot be read.
PBYTE GetPrinterDataFromReg(PDEVOBJ pdevobj, LPCWSTR pszValueName, DWORD* pdwSize, UINT uCodePage);

// Copy of field dwField (TEXT_KEY .. COUPON_IMAGE) of an entry value of dwSize bytes,
// zero-terminated, its length in *pdwLength; NULL when the entry has no such field.
PSTR GetTokenFromTextKeyData(const char* pszValue, DWORD dwSize, DWORD* pdwLength, DWORD dwField);

// TRUE when a field is in use (not empty and not beginning with "_NULL_").
BOOL IsTextKeyFieldUsed(const char* pszField, DWORD dwLength);

// Adds the coupon name of every key found in the text to the device's coupon list (each name
// once, in order of first occurrence). FALSE only when "NumTextKey" cannot be read.
BOOL SaveCouponImgName(PDEVOBJ pdevobj, PSTR* ppszText, DWORD* pdwLength);

// TRUE when the name (dwNameLength bytes) equals one of the listed coupon names.
BOOL CheckCouponNameAlreadyExist(PDEVOBJ pdevobj, const char* pszName, DWORD dwNameLength);

// Replaces every key in the text by its alternate text (entries in table order, each scanning
// the text as left by the earlier ones; inserted text is not scanned again). The text block may
// be replaced by a larger or smaller one: *ppszText, *pdwLength and *pdwCapacity follow.
// FALSE only when "NumTextKey" cannot be read.
BOOL TextReplacementWithText(PDEVOBJ pdevobj, PSTR* ppszText, DWORD* pdwLength, DWORD* pdwCapacity);

// Splits the text around the keys that have a replacement image and stores, in order, the text
// pieces (printer-font commands, GetDevFontCommand) and the image bytes as FTYPE_DEVICE_FONT
// records. Answers the total size of the blocks 1 stored; 0 = nothing stored (the caller then
// records the string as usual).
DWORD AddTextKeyImgBufAndDevFontData(PDEVOBJ pdevobj, SURFOBJ* pso, STROBJ* pstro, FONTOBJ* pfo, const char* szFontName,
                                     const char* pszText, DWORD dwLength, DWORD dwPositionX);

// Reads the image file of a name (UTF-8, without ".bin"). Answers the bytes read and puts the
// block into *ppbyBuffer (caller frees with LocalFree); 0 and NULL on any failure.
DWORD GetTextKeyImgBufFromFile(PDEVOBJ pdevobj, const char* pszName, PBYTE* ppbyBuffer, DWORD* pdwSize);
