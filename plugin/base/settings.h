// settings.h - creating and destroying the device state, and the user's settings it holds.
//
// OEMEnablePDEV makes one device state per enabled device (see devstate.h) and loads the
// settings from the printer's data under "PrinterDriverData\Properties":
//   "MISC"         47 settings bytes (index table below)      missing: defaults, then the
//                                                             configuration file
//   "BarcodeInfo"  45 bytes of barcode settings               missing: BARCODEINFO_DEFAULT
//   "CodeData"     160 bytes of 2D-code settings              missing: CODEDATA_DEFAULT
//   "StartDoc", "StartPage", "EndPage", "EndDoc"
//                  up to 512 raw command bytes each           missing: none (count 0)
//   "printerName" under "DsSpooler"                           missing: the name Unidrv passed
// A value counts as missing when the spooler does not return it, including when it is larger
// than the size read; a shorter value is taken, the bytes it does not cover stay 0.
//
// Configuration file: <Windows folder>\NRP-K70\NRPK70_Config.VTX, section "NRPK70", keys
// "PREFERENCE[0]" .. "PREFERENCE[46]", each a decimal number whose low 8 bits give the settings
// byte of that index (300 gives 44). Read only when "MISC" is missing.
//
// After OEMEnablePDEV, EnablePDEV calls ApplyDerivedSettings: settings byte 42 from the
// "Orientation" selection, byte 21 reduced modulo 4, byte 31 from the "InputBin" selection.
//
// Failure: only a device state that cannot be allocated fails enabling (NULL); every missing
// value falls back as above and is logged.
#pragma once

#include "devstate.h"
#include "nkplatform.h"

// ---- settings bytes ("MISC", UIInfo::byteValue) by index; "on" means non-zero ------------------
constexpr DWORD SETTING_DOCEND_LINEFEEDS = 0;     // line feeds (0A) at document end, at most 100
constexpr DWORD SETTING_DOCEND_DRAWER1 = 1;       // drawer pulse on pin 2 at document end
constexpr DWORD SETTING_DOCEND_DRAWER1_TIME = 2;  //   its on-time
constexpr DWORD SETTING_DOCEND_DRAWER2 = 3;       // drawer pulse on pin 5 at document end
constexpr DWORD SETTING_DOCEND_DRAWER2_TIME = 4;  //   its on-time
constexpr DWORD SETTING_UNUSED_5 = 5;
constexpr DWORD SETTING_DOCSTART_DRAWER1 = 6;       // drawer pulse on pin 2 at document start
constexpr DWORD SETTING_DOCSTART_DRAWER1_TIME = 7;  //   its on-time
constexpr DWORD SETTING_DOCSTART_DRAWER2 = 8;       // drawer pulse on pin 5 at document start
constexpr DWORD SETTING_DOCSTART_DRAWER2_TIME = 9;  //   its on-time
constexpr DWORD SETTING_DOCSTART_BEEPER = 10;       // beeper (ESC B) at document start
constexpr DWORD SETTING_DOCSTART_BEEPER_TIME = 11;  //   its time
constexpr DWORD SETTING_DOCEND_BEEPER = 12;         // beeper (ESC B) at document end
constexpr DWORD SETTING_DOCEND_BEEPER_TIME = 13;    //   its time
constexpr DWORD SETTING_UNUSED_14 = 14;
constexpr DWORD SETTING_DOCSTART_IMAGE = 15;       // stored image number at document start; 0 = none
constexpr DWORD SETTING_PAGESTART_IMAGE = 16;      // stored image at every page start; 0 = none
constexpr DWORD SETTING_PAGEEND_IMAGE = 17;        // stored image at every page end; 0 = none
constexpr DWORD SETTING_DOCEND_IMAGE = 18;         // stored image at document end; 0 = none
constexpr DWORD SETTING_COPIES = 19;               // copies when the devmode asks for fewer than 2
constexpr DWORD SETTING_IMAGE_GRAPHICS_FORM = 20;  // stored images: on = GS ( L form, off = FS p form
constexpr DWORD SETTING_ROTATION = 21;             // 0 none, 1 = 90°, 2 = 180°, 3 = 270° (modulo 4)
constexpr DWORD SETTING_UNUSED_22 = 22;
constexpr DWORD SETTING_CROP_TOP = 23;          // crop at the top of the page
constexpr DWORD SETTING_CROP_TOP_ROWS = 24;     //   rows cropped
constexpr DWORD SETTING_CROP_BOTTOM = 25;       // crop at the bottom of the page
constexpr DWORD SETTING_CROP_BOTTOM_ROWS = 26;  //   rows cropped
constexpr DWORD SETTING_TEXT_KEYS = 27;         // 1 = text-key function
constexpr DWORD SETTING_UNUSED_28 = 28;
constexpr DWORD SETTING_PREVIEW = 29;       // preview file and viewer at document end
constexpr DWORD SETTING_KEEP_JOURNAL = 30;  // keep the journal file after the job
constexpr DWORD SETTING_NOT_RECEIPT = 31;   // derived: 0 = receipt paper source selected
constexpr DWORD SETTING_UNUSED_32 = 32;
constexpr DWORD SETTING_MULTI_TONE = 33;         // 1 = 16-level output, 0 = halftoning of index 34
constexpr DWORD SETTING_HALFTONE = 34;           // halftoning method
constexpr DWORD SETTING_DENSITY = 35;            // print density, 10 = no change
constexpr DWORD SETTING_COMPRESSION = 36;        // 1 = run-length compressed raster
constexpr DWORD SETTING_TEAR_FEED = 37;          // feed to the tear position
constexpr DWORD SETTING_REDUCTION = 38;          // 1 = reduction of the printout
constexpr DWORD SETTING_REDUCE_CODES = 39;       // barcodes scaled with the reduction
constexpr DWORD SETTING_REDUCTION_STEP = 40;     // 1 = 75 %, 2 = 50 %, 3 = 25 %, 4 = index 41
constexpr DWORD SETTING_REDUCTION_PERCENT = 41;  // percentage for step 4
constexpr DWORD SETTING_LANDSCAPE_CC270 = 42;    // derived: 1 = orientation "LANDSCAPE_CC270"
constexpr DWORD SETTING_DOCEND_FORMFEEDS = 43;   // form feeds (0C) at document end, at most 100
constexpr DWORD SETTING_DOCSTART_BUZZER = 44;    // buzzer at document start
constexpr DWORD SETTING_DOCEND_BUZZER = 45;      // buzzer at document end
constexpr DWORD SETTING_DIAGNOSTIC_LOG = 46;     // 0 switches the diagnostic log off

// Settings bytes when "MISC" is missing and the configuration file does not give the index.
// Header-only so that hosts and tools building "MISC" values share the one table.
inline constexpr BYTE MISC_DEFAULT[MISC_SIZE] = {
    0, 0,  25, 0,  25, 1,  // 0-5: document-end feeds and drawer pulses
    0, 25, 0,  25,         // 6-9: document-start drawer pulses
    0, 25, 0,  25,         // 10-13: beepers
    0, 0,  0,  0,  0,      // 14-18: stored images
    1, 1,  0,  0,          // 19-22: copies, graphics form, rotation
    0, 0,  0,  0,          // 23-26: cropping
    0, 0,  0,  0,  0,  0,  // 27-32: text keys, preview, keep journal, derived receipt flag
    0, 0,  10, 1,  1,      // 33-37: multi-tone, halftoning, density, compression, tear feed
    0, 0,  0,  0,  0,      // 38-42: reduction, derived landscape flag
    0, 0,  0,  0,          // 43-46: form feeds, buzzers, diagnostic log
};
// Barcode settings when "BarcodeInfo" is missing: nine records k, 03, 32, 00, 00 (k = 0 to 8).
extern const BYTE BARCODEINFO_DEFAULT[BARCODEINFO_SIZE];
// 2D-code settings when "CodeData" is missing: eight 20-byte records (see settings.cpp).
extern const BYTE CODEDATA_DEFAULT[CODEDATA_SIZE];

// Creates the device state and loads the settings (see above). NULL when it cannot be allocated.
POEMPDEV OEMEnablePDEV(PDEVOBJ pdevobj, PWSTR pPrinterName, GDIINFO* pGdiInfo, DEVINFO* pDevInfo, DRVENABLEDATA* pded);
// Frees every buffer the device state owns, then the state itself. Safe with NULL.
void OEMDisablePDEV(POEMPDEV pOemPDEV);

// Settings derived from Unidrv's feature selections, asked through the driver services.
// Without driver services (or when the query fails) both answer FALSE.
BOOL IsLandscapeMode(IPrintOemDriverUni* pDriverUni, PDEVOBJ pdevobj);         // "Orientation" ~ "LANDSCAPE_CC270"
BOOL IsReceiptPrintSelected(IPrintOemDriverUni* pDriverUni, PDEVOBJ pdevobj);  // "InputBin" ~ "Option1"
// Sets settings bytes 42, 21 and 31 in this order (see above).
void ApplyDerivedSettings(IPrintOemDriverUni* pDriverUni, PDEVOBJ pdevobj, POEMPDEV pOemPDEV);

// Writes the 47 settings bytes to the diagnostic log, one line each, under the caller's name.
void LogSettingsBytes(const char* pszCaller, const UIInfo& uiInfo);

// The driver package's folder "<Windows folder>\NRP-K70": journal, preview file, configuration
// file and stored images. FALSE when it does not fit into cchPath characters.
BOOL GetPackageFolderPath(WCHAR* pszPath, size_t cchPath);
