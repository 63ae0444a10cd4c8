// jobfile.h - the job file of the print command: what one print job looks like to the host.
//
// A job file is JSON (documented in docs/job-file.md): the printer and its stored data, the
// machine's clock and code pages, Unidrv's feature answers, and the pages with the pictures,
// rectangles and strings drawn on them. LoadJobFile reads and checks it completely before
// anything runs; a file that cannot be used yields one message naming the field, e.g.
//   pages[0].text[2].height: must be a whole number from 1 to 4096
// or, for a file that is not JSON, the place of the fault:
//   (job): not valid JSON: line 3, column 14: syntax error while parsing ...
// Each picture file is decoded once per job, however often it is referenced, and only the part
// that lands on a page is kept; the pictures of one job may need at most kPictureBudget bytes.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "host/pagesurface.h"
#include "nkplatform.h"

namespace nk::host {

// The decoded size of the distinct picture files of one job, each at its full size (one byte a
// pixel), at most: one picture of the largest size accepted (8192 x 65535) fits.
constexpr long long kPictureBudget = 512ll * 1024 * 1024;

struct ImageItem {
    // The drawing call that transfers the picture: "StretchBlt" (what an application's picture,
    // drawn with StretchDIBits and SRCCOPY, reaches a driver as), "StretchBltROP" or "BitBlt".
    std::string call = "StretchBlt";
    int x = 0;
    int y = 0;
    int width = 0;   // destination size; the picture's own size unless given
    int height = 0;
    std::shared_ptr<const Picture> picture;  // shared by every reference to the same file
};

struct RectItem {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
};

struct TextItem {
    std::string font;    // family name
    bool device = false; // a printer font (FO_TYPE_DEVICE)
    int x = 0;
    int y = 0;           // top of the background rectangle
    int height = 0;      // character height in pixels
    int weight = 400;
    bool italic = false;
    bool underline = false;
    bool strikeOut = false;
    int charSet = 0;
    std::u16string text;
};

struct PageSpec {
    int width = 0;
    int height = 0;
    int bitsPerPixel = 1;
    int bandHeight = 0;
    std::vector<ImageItem> images;
    std::vector<RectItem> rects;
    std::vector<TextItem> text;
};

struct JobSpec {
    std::u16string printerName = u"VORTELA NRP-K70";
    DWORD jobId = 1;
    std::u16string documentName = u"Document";
    std::optional<SYSTEMTIME> clock;  // local time at document start
    UINT ansiCodePage = 1252;
    UINT oemCodePage = 437;
    std::string orientation = "PORTRAIT";  // option keywords; the friendly names are mapped
    std::string inputBin = "Option1";
    int copies = 1;
    bool journalFolder = true;  // the package folder "C:\Windows\NRP-K70" exists
    std::map<std::u16string, std::vector<uint8_t>> printerData;  // under PrinterDriverData\Properties
    std::map<int, int> settings;                                 // MISC index -> byte
    std::vector<std::vector<std::u16string>> textKeys;           // four fields each
    std::map<std::string, std::string> configFile;               // NRPK70_Config.VTX [NRPK70]
    std::map<std::string, std::string> commandFile;              // NRPK70.INI [FontControlA]
    std::map<std::string, std::vector<uint8_t>> files;           // below the Windows folder
    std::vector<PageSpec> pages;  // none: a document without pages (document start and end only)
};

// Parses a job from JSON text; relative picture paths are taken from baseDir.
// Answers false with the message in *pError.
bool ParseJob(const std::string& text, const std::filesystem::path& baseDir, JobSpec* pJob, std::string* pError);
bool LoadJobFile(const std::filesystem::path& path, JobSpec* pJob, std::string* pError);

// A settings byte of "MISC" by its job-file name ("endLineFeeds", the table in docs/job-file.md)
// or its index "0" .. "46"; -1 for neither.
int SettingIndexOf(const std::string& nameOrIndex);

// "1B 40 0A" -> bytes; false for anything but pairs of hex digits and blanks.
bool ParseHexBytes(const std::string& text, std::vector<uint8_t>* pBytes);

}  // namespace nk::host
