// receipt_job.h - one print job of the printer application, free of the IPP server: the pages
// arrive row by row as the raster a client sent (1-bit black or 8-bit grey, the page's full
// width), and the job prints them through the NKUNI70 plug-in by way of the host, so the device
// receives what nrpk70-print sends for the same picture and settings.
//
// A page is cut to the printable width of the roll it was laid out for (576 dots on 80 mm paper,
// 384 on 58 mm, centred), its blank tail is dropped (a receipt is as long as what is on it) and,
// when asked, blank runs inside it are shortened. Each page becomes one picture drawn at the
// top left of a page of its own size, in the page's raster format, as the driver would hand it
// to the plug-in; a job without pages is a document start and end only (drawer, beeper, feeds).
#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "host/unidrv.h"

namespace nk::app {

// Printable widths of the two rolls at 203 dpi and the longest page the plug-in takes.
constexpr int kWidth80mm = 576;
constexpr int kWidth58mm = 384;
constexpr int kMaxPageRows = 65535;
// The widest raster accepted: an 80 mm page at 203 dpi (639 dots) with room for rounding.
constexpr int kMaxRasterWidth = 640;

struct PageFormat {
    int width = 0;         // dots in a raster row
    int height = 0;        // rows
    int bitsPerPixel = 8;  // 1: bit 1 = black; 8: 0 = black .. 255 = white
};

// Where the printable columns of a raster row of rasterWidth dots start, and how many there are.
struct PrintableSpan {
    int left = 0;
    int width = 0;
};
PrintableSpan PrintableSpanOf(int rasterWidth);

// The plug-in module and the simulated machine the jobs run on, one per application. Jobs of
// several printers print one at a time (the machine is shared).
class PrintEngine {
public:
    // Loads the plug-in; false with a message when it cannot be loaded.
    bool Load(const std::string& pluginPath, std::string* pError);
    // Runs the job on the machine; see ReceiptJob::Print.
    bool Run(const nk::host::JobSpec& job, std::vector<uint8_t>* pBytes, std::string* pError);

private:
    std::mutex m_mutex;
    nk::host::PluginModule m_module;
    nk::sim::ScopedMachine m_machine;
};

class ReceiptJob {
public:
    // settings: "MISC" bytes by index that differ from the job file's defaults; blankRunRows:
    // blank runs inside a page longer than this many rows are shortened to it (0 = never).
    ReceiptJob(std::string printerName, std::map<int, int> settings, int blankRunRows);

    // False with a message for a page the printer cannot print (too wide, too long, a format
    // other than 1 or 8 bits); the job then stops without sending anything.
    bool StartPage(const PageFormat& format, std::string* pError);
    // Row y of the current page, in the page's format.
    void WriteRow(int y, const uint8_t* pRow);
    // False with a message when rows of the page never arrived (a damaged or cut stream); the
    // job then stops without sending anything.
    bool EndPage(std::string* pError);
    int PageCount() const { return static_cast<int>(m_job.pages.size()); }

    // Runs the job through the plug-in. False with a message when the plug-in cannot be
    // created or enabled; the bytes for the device in *pBytes otherwise.
    bool Print(PrintEngine& engine, std::vector<uint8_t>* pBytes, std::string* pError);

    // The job as the host sees it (tests compare it with job files).
    const nk::host::JobSpec& Spec() const { return m_job; }

private:
    nk::host::JobSpec m_job;
    int m_blankRunRows = 0;
    PageFormat m_format;
    PrintableSpan m_span;
    int m_rowsWritten = 0;
    std::vector<uint8_t> m_gray;  // the current page, printable columns only, 0 black .. 255 white
};

}  // namespace nk::app
