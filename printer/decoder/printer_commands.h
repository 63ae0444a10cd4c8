// printer_commands.h - the printer's side of the NRP-K70 command language: a byte stream as the
// printer receives it (a spool file, a journal, the preview file, a network job) cut into
// commands.
//
//   std::vector<PrinterCommand> commands = DecodePrinterStream(bytes);
//   for (const PrinterCommand& c : commands) std::puts(DescribeCommand(c).c_str());
//
// The decoder is written from the printer's command rules alone and shares nothing with the
// plug-in's encoders, so that a fault in one is not copied into the other.
//
// Failure: none. Every byte of the input belongs to exactly one command, in stream order.
// Bytes that are no command of the language become kind Unknown (consecutive ones grouped); a
// command whose declared length reaches beyond the end of the input, or whose contents break its
// rules, carries the reason in `damage` (a cut-off command takes the rest of the stream). Every
// length is checked against what is left; no input stops or crashes the decoder.
//
// The decoder keeps no printer state: a command means the same wherever it stands. The only
// look-ahead rules are at a 00 byte: 00 00 00 1B 40 LL HH "VORTELA" starts the preview marker,
// and 00 08 p0 p1 is the page identifier unless the 08 starts one of the printer's own 08
// commands (08 43 52 compressed raster, 08 4D 00 font selection).
//
// Cost: a compressed plane is decoded only as far as its run-length code reaches; a plane that
// declares more than the bytes left in the stream can hold (00 n and FF n give at most 255 bytes
// for two) is damaged and holds only what its code gives. With a budget meter the decoder counts
// what it holds; when the meter runs out (time, memory or a stop), the rest of the stream is one
// command of kind Unread and nothing more is decoded.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "decoder/job_budget.h"

namespace nk::printer {

// Kinds of command; `values` and `data` of each kind as listed.
enum class CommandKind {
    Unknown,             // data: the bytes
    Unread,              // the rest of the stream, not decoded: the job's budget ran out;
                         //                         damage: why
    Text,                // data: printable bytes (20..7E, 80..FF) as sent, in the current code page
    Nul,                 // 00: no operation (ends every printer-font line)
    HorizontalTab,       // 09
    LineFeed,            // 0A: print the line, feed one line
    FormFeed,            // 0C: print, feed to the tear position
    CarriageReturn,      // 0D
    Initialize,          // 1B 40
    SelectPeripheral,    // 1B 3D n                 values {n}
    DrawerPulse,         // 1B 70 m t1 t2           values {m (0 pin 2, 1 pin 5), on-time t1, off-time t2}
    Beeper,              // 1B 42 n t               values {n, t}
    PrintAndFeed,        // 1B 4A n                 values {dots}
    LineSpacing,         // 1B 33 n                 values {dots}
    DefaultLineSpacing,  // 1B 32
    CodeTable,           // 1B 74 n                 values {table}
    AbsolutePosition,    // 1B 24 nL nH             values {dots from the left margin}
    Emphasis,            // 1B 45 n                 values {on when bit 0}
    Underline,           // 1B 2D n                 values {0 off, 1 or 2 dots thick}
    Align,               // 1B 61 n                 values {0 left, 1 centre, 2 right}
    Buzzer,              // 1B 23 a b c d           values {a, b, c, d} (the printer's own buzzer)
    PrintMode,           // 1B 21 n                 values {n: bit 0 font B, 3 emphasis, 4 double
                         //                         height, 5 double width, 7 underline}
    DoubleStrike,        // 1B 47 n                 values {on when bit 0}
    UpsideDown,          // 1B 7B n                 values {on when bit 0}
    FeedLines,           // 1B 64 n                 values {lines}
    InternationalSet,    // 1B 52 n                 values {set: 0 USA .. 13 Korea}
    CharacterFont,       // 1B 4D n                 values {0 or 30 font A, 1 or 31 B, 2 or 32 C}
    FullCut,             // 1B 69: cut, no feed
    PartialCut,          // 1B 6D: cut leaving a point uncut, no feed
    RealTimePulse,       // 10 14 01 m t            values {m (0 pin 2, 1 pin 5), t (x 100 ms)}
    DoubleByteOn,        // 1C 26
    DoubleByteOff,       // 1C 2E
    DoubleByteCodeSystem,// 1C 43 n                 values {n (1: Shift JIS)}
    StoredBitImage,      // 1C 70 n m               values {image number, mode}
    FontSelect,          // 08 4D 00 F              values {font letter F}
    CharacterSize,       // 1D 21 n                 values {width factor 1..8, height factor 1..8}
    LeftMargin,          // 1D 4C nL nH             values {dots}
    PrintAreaWidth,      // 1D 57 nL nH             values {dots}
    Reverse,             // 1D 42 n                 values {on when bit 0}
    HriPosition,         // 1D 48 n                 values {0 none, 1 above, 2 below, 3 both}
    HriFont,             // 1D 66 n                 values {0 font A, 1 font B}
    BarcodeHeight,       // 1D 68 n                 values {dots}
    BarcodeModuleWidth,  // 1D 77 n                 values {dots per module}
    Cut,                 // 1D 56 m [n]             values {m} or {m, n}
    Barcode,             // 1D 6B m n d1..dn (m >= 41) or 1D 6B m d1..dk 00 (m <= 6)
                         //                         values {m}; data: the barcode data
    StoredGraphics,      // 1D 28 4C pL pH m fn ... values {m, fn, parameters...}
    Code2D,              // 1D 28 6B pL pH cn fn .. values {cn, fn, parameters...}; for the
                         //                         store function (fn 50) values {cn, fn, m} and
                         //                         data: the symbol data
    RasterImage,         // 1D 76 30 m xL xH yL yH  values {m, bytes per row, rows}; data: the rows
    CompressedRaster,    // 08 43 52 pp 00 00 00 00 wL wH hL hH + run-length code
                         //                         values {plane code, width in dots, rows,
                         //                         bytes per row}; data: the decoded plane rows
                         //                         (shorter than rows x bytes per row when the
                         //                         plane is damaged: the missing rest is blank)
    CompressedStripEnd,  // 08 43 52 FF 00
    PageIdentifier,      // 00 08 p0 p1             values {page number p0 + 256 p1}
    PreviewMarker,       // 00 00 00 1B 40 LL HH "VORTELA" + picture
                         //                         values {declared size LL + 256 HH}; data: the picture
};

struct PrinterCommand {
    CommandKind kind = CommandKind::Unknown;
    size_t offset = 0;             // first byte in the stream
    size_t length = 0;             // bytes it takes in the stream
    std::vector<unsigned> values;  // see CommandKind
    std::vector<uint8_t> data;     // see CommandKind
    std::string damage;            // empty for a whole command, else what is wrong with it
};

// Cuts the whole stream into commands (see the file comment); with a meter, within its budget.
std::vector<PrinterCommand> DecodePrinterStream(std::span<const uint8_t> bytes, BudgetMeter* pMeter = nullptr);

// Short name of a kind as the printer's manual writes it, e.g. "ESC J", "GS v 0".
const char* CommandName(CommandKind kind);
// One listing line: offset, name, meaning and values, and the damage, e.g.
//   00000005  ESC J       print and feed 24 dots
std::string DescribeCommand(const PrinterCommand& command);

}  // namespace nk::printer
