// traceformat.h - the job trace: what nrpk70-print writes with --trace and nrpk70-replay plays.
// Plain C++, shared by the writer (host/trace.cpp) and the reader (replay/tracereader.cpp);
// docs/trace-format.md describes every record.
//
// A trace is the header ("NKTR", version) followed by records: a four-character tag, the
// payload's length and the payload, all little-endian. The set-up records come first, then the
// calls into the plug-in in order, each followed by the answers the host gave to the plug-in's
// calls back into it during that call and by the call's result; the last record is 'END '
// with the CRC-32 of every byte before it, so a damaged or truncated trace is refused whole.
#pragma once

#include <cstddef>
#include <cstdint>

namespace nk::trace {

constexpr uint32_t Tag(const char (&sz)[5]) {
    return static_cast<uint32_t>(static_cast<unsigned char>(sz[0])) |
           static_cast<uint32_t>(static_cast<unsigned char>(sz[1])) << 8 |
           static_cast<uint32_t>(static_cast<unsigned char>(sz[2])) << 16 |
           static_cast<uint32_t>(static_cast<unsigned char>(sz[3])) << 24;
}

constexpr uint32_t kMagic = Tag("NKTR");
constexpr uint32_t kVersion = 1;
constexpr size_t kHeaderSize = 8;       // magic, version
constexpr size_t kRecordHeaderSize = 8;  // tag, payload length
constexpr uint32_t kMaxPayload = 256u << 20;

// ---- set-up
constexpr uint32_t kMachine = Tag("MACH");      // code pages and the clock
constexpr uint32_t kPrinter = Tag("PRNT");      // the printer's name
constexpr uint32_t kPrinterData = Tag("PDAT");  // one value of the printer's data
constexpr uint32_t kFolder = Tag("FOLD");       // a folder that exists
constexpr uint32_t kFile = Tag("FILE");         // a file and its content
constexpr uint32_t kFont = Tag("FONT");         // a font name of the job and the face drawn for it
// ---- calls into the plug-in
constexpr uint32_t kPublish = Tag("PUBL");       // PublishDriverInterface
constexpr uint32_t kEnableDriver = Tag("ENDR");  // EnableDriver
constexpr uint32_t kDevMode = Tag("DEVM");       // DevMode
constexpr uint32_t kEnablePdev = Tag("ENPD");    // EnablePDEV
constexpr uint32_t kHook = Tag("HOOK");          // one of the plug-in's DDI hooks
constexpr uint32_t kCommand = Tag("CMD ");       // CommandCallback
constexpr uint32_t kBand = Tag("BAND");          // ImageProcessing
constexpr uint32_t kDisablePdev = Tag("DSPD");   // DisablePDEV
constexpr uint32_t kDisableDriver = Tag("DSDR"); // DisableDriver
constexpr uint32_t kRelease = Tag("RELS");       // the host's last Release
constexpr uint32_t kResult = Tag("RSLT");        // the result of the call before
// ---- the host's answers to the plug-in's calls back into it
constexpr uint32_t kHostCall = Tag("HCAL");       // one of the host's DDI functions
constexpr uint32_t kGetSetting = Tag("GSET");     // DrvGetDriverSetting
constexpr uint32_t kSpoolWrite = Tag("SPOL");     // DrvWriteSpoolBuf
// ---- the end
constexpr uint32_t kEnd = Tag("END ");

// Where a FILE or FOLD path starts.
constexpr uint32_t kRootWindows = 0;         // the Windows folder
constexpr uint32_t kRootPrintProcessor = 1;  // the print processor folder

// Bytes of GDIINFO that a trace carries: every field up to and including cyHTPat, all 32-bit
// and laid out alike on every architecture (the pointers after them are not carried).
constexpr uint32_t kGdiInfoBytes = 280;
constexpr uint32_t kLogFontBytes = 92;  // LOGFONTW
constexpr uint32_t kBitmapInfoHeaderBytes = 40;

// The 29 DDI functions the plug-in hooks, in the order of their indexes; X(name) for each, so
// that INDEX_Drv##name and PFN_Drv##name name the index and the function type.
#define NK_TRACE_DDI_FUNCTIONS(X)                                                                           \
    X(RealizeBrush) X(DitherColor) X(StrokePath) X(FillPath) X(StrokeAndFillPath) X(Paint) X(BitBlt)         \
    X(CopyBits) X(StretchBlt) X(TextOut) X(Escape) X(QueryFont) X(QueryFontTree) X(QueryFontData) X(LineTo)  \
    X(SendPage) X(StartPage) X(EndDoc) X(StartDoc) X(GetGlyphMode) X(FontManagement) X(QueryAdvanceWidths)   \
    X(StartBanding) X(NextBand) X(GradientFill) X(StretchBltROP) X(PlgBlt) X(AlphaBlend) X(TransparentBlt)
constexpr uint32_t kDdiIndexLimit = 75;  // every DDI index above is below this

// CRC-32 (the reflected 0xEDB88320 polynomial of zip and PNG), continued from crc.
uint32_t Crc32(uint32_t crc, const uint8_t* pby, size_t cb);

}  // namespace nk::trace
