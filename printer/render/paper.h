// paper.h - what the printer makes of a command list: the picture of the paper.
//
//   std::vector<PrinterCommand> commands = DecodePrinterStream(bytes);
//   Paper paper = RenderPaper(commands, PaperOptions{});
//   WritePaperPng(paper, "paper.png", &error);
//
// The printer is modelled as a line printer that feeds paper downwards from row 0:
//   - raster images (GS v 0, compressed strips) print at the left edge and feed their rows;
//     multi-tone strips (four planes, codes 04..07) print their 4-bit level as grey
//     (255 - 17 x level);
//   - the print area starts at the left margin (GS L) and is as wide as GS W says, within the
//     paper; text, codes, stored images and rasters start at the margin;
//   - characters collect in a line buffer at the print position (ESC $ from the margin, then
//     advancing by the cell width; wrapping at the area's end) and print with the line's top
//     at the current row on ESC J n (feed n dots), ESC d n (feed n lines), LF (feed the line
//     spacing, or the line's height when that is more) or CR, justified within the area by
//     ESC a, turned half round when begun in upside-down mode (ESC {); ESC !, ESC M, ESC G,
//     ESC E, ESC -, GS B and GS ! set the cell's font, size and looks, ESC R the letters of
//     the international sets; cells are
//     font A 12 x 24, font B 9 x 17, font C 8 x 16 dots and double-byte characters 24 x 24,
//     each times the GS ! factors; single-byte text goes through the ESC t code table,
//     double-byte text (FS &) through Shift JIS after FS C 1, else through
//     `doubleByteCodePage`;
//   - barcodes and 2D codes print at the print position and feed their height (plus the
//     human-readable text of a barcode, font A or B cells, above and/or below by GS H);
//   - stored images (FS p, GS ( L printing functions) print as an outlined, crossed box of
//     128 x 64 dots times their scale, since their contents live in the printer;
//   - the cutter (GS V, ESC i, ESC m), drawer pulses (ESC p, DLE DC4 1), beeper, buzzer, tear-position feed, page identifier and preview
//     marker are labelled in a grey margin to the right of the paper.
// Drawing stops when the paper is full (longer than `maxRows`, noted as a problem) or when the
// job's budget runs out (`budget`, or the meter the caller gives, shared with the decoder): the
// paper is then drawn as far as it got, `unfinished` says why and so does a problem. A raster
// wider than the paper is drawn only as far as the paper reaches; a 2D code is encoded once
// for its data and options, however often it is printed.
//
// Failure: none; what cannot be drawn (a symbol zint refuses, a damaged command, a strip
// without its end) is listed in `problems` with the command's offset and drawn as a marked box
// where it has a place on the paper.
#pragma once

#include <string>
#include <vector>

#include "decoder/printer_commands.h"
#include "render/canvas.h"

namespace nk::printer {

struct PaperOptions {
    int width = 576;                       // printable dots across (72 mm at 203 dpi)
    unsigned doubleByteCodePage = 949;     // double-byte text without FS C 1 (936, 949, 950)
    int maxRows = 60000;                   // about 7.5 m of paper
    JobBudget budget;                      // time and memory of one job (job_budget.h)
};

constexpr int PAPER_MARGIN = 72;  // the grey margin with the labels, right of the paper

// Something printed, where it landed on the paper (rows from the top).
struct PaperItem {
    enum class What { Raster, TextLine, Barcode, Code2D, StoredImage, Mark };
    What what = What::Mark;
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
    std::string text;  // UTF-8: the line's characters, the code's data, the mark's label
};

struct Paper {
    explicit Paper(int paperWidth) : canvas(paperWidth + PAPER_MARGIN), width(paperWidth) {}
    Canvas canvas;   // the paper and its margin
    int width;       // the paper part of the canvas
    std::vector<PaperItem> items;
    std::vector<std::string> problems;
    std::string unfinished;  // why the paper ends before the commands do; empty when all is drawn
};

// Draws the commands; with a meter (already charged by the decoder) within what it has left,
// else within options.budget.
Paper RenderPaper(const std::vector<PrinterCommand>& commands, const PaperOptions& options,
                  BudgetMeter* pMeter = nullptr);

// Writes the canvas as an 8-bit grey PNG; false with the reason.
bool WritePaperPng(const Paper& paper, const std::string& path, std::string* pError);

}  // namespace nk::printer
