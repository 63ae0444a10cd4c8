// symbols.h - barcodes and 2D codes drawn with libzint at the sizes the printer's commands set.
//
//   SymbolPicture bars = DrawBarcode(0x49, data, 2, 80);      // GS k m data, GS w 2, GS h 80
//   SymbolPicture qr = DrawCode2D(0x31, options, data);       // GS ( k cn 50 data, then cn 51
//
// Barcodes: zint encodes the data (Code128 data in the printer's form, "{A" / "{B" / "{C" code
// set selections with set C digits as byte values, is turned back into its characters first);
// every module is `moduleWidth` dots wide and every bar `height` dots tall. 2D codes: the module
// size, columns, rows and error correction come from the option commands received for the
// symbol (options[fn] = its parameter bytes); the symbol is drawn without quiet zone. MaxiCode has
// a fixed size on paper (about 1.1 inch, 224 dots) and is scaled to it.
//
// Failure: data that the symbology refuses gives an empty picture and zint's message in `error`.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace nk::printer {

struct SymbolPicture {
    int width = 0;
    int height = 0;
    std::vector<uint8_t> dots;  // width x height, 1 = printed dot
    std::string error;          // why nothing could be drawn
    bool Dot(int x, int y) const { return dots[size_t(y) * size_t(width) + size_t(x)] != 0; }
};

// GS k m: the symbology byte m (00..06 or 41..49).
SymbolPicture DrawBarcode(unsigned m, const std::vector<uint8_t>& data, int moduleWidth, int height);
// The characters a barcode encodes (Code128 code set selections resolved); for the listing of
// the human-readable text.
std::string BarcodeText(unsigned m, const std::vector<uint8_t>& data);

// GS ( k cn: the symbol's command set byte (30 PDF417 .. 35 Aztec).
SymbolPicture DrawCode2D(unsigned cn, const std::map<unsigned, std::vector<unsigned>>& options,
                         const std::vector<uint8_t>& data);

}  // namespace nk::printer
