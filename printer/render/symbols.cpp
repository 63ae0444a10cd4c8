// Barcodes and 2D codes through zint: encoded at one pixel per module, then scaled to the dots
// the printer's commands set.
#include "render/symbols.h"

#include <zint.h>

#include <algorithm>
#include <cmath>
#include <memory>

namespace nk::printer {

namespace {

constexpr int MAXICODE_DOTS = 224;  // about 28 mm at 203 dpi

struct SymbolDeleter {
    void operator()(zint_symbol* p) const { ZBarcode_Delete(p); }
};
using Symbol = std::unique_ptr<zint_symbol, SymbolDeleter>;

Symbol NewSymbol(int symbology)
{
    Symbol symbol(ZBarcode_Create());
    if (!symbol) return symbol;
    symbol->symbology = symbology;
    symbol->scale = 0.5f;  // one pixel per module
    symbol->output_options = BARCODE_NO_QUIET_ZONES;
    symbol->show_hrt = 0;
    return symbol;
}

// Encodes and renders the symbol; its bitmap (RGB, dark where red < 128) or the error.
SymbolPicture Render(zint_symbol* symbol, const std::string& data)
{
    SymbolPicture picture;
    if (!symbol) {
        picture.error = "zint could not create a symbol";
        return picture;
    }
    int rc = ZBarcode_Encode(symbol, reinterpret_cast<const unsigned char*>(data.data()), int(data.size()));
    if (rc < ZINT_ERROR) rc = ZBarcode_Buffer(symbol, 0);
    if (rc >= ZINT_ERROR || !symbol->bitmap) {
        picture.error = symbol->errtxt[0] ? symbol->errtxt : "zint refused the data";
        return picture;
    }
    picture.width = symbol->bitmap_width;
    picture.height = symbol->bitmap_height;
    picture.dots.resize(size_t(picture.width) * size_t(picture.height));
    for (size_t i = 0; i < picture.dots.size(); ++i) picture.dots[i] = symbol->bitmap[3 * i] < 128 ? 1 : 0;
    return picture;
}

// Nearest-dot scaling of a picture to width x height.
SymbolPicture Scale(const SymbolPicture& in, int width, int height)
{
    SymbolPicture out;
    out.error = in.error;
    if (in.width <= 0 || in.height <= 0 || width <= 0 || height <= 0) return out;
    out.width = width;
    out.height = height;
    out.dots.resize(size_t(width) * size_t(height));
    for (int y = 0; y < height; ++y) {
        const int sy = int(int64_t(y) * in.height / height);
        for (int x = 0; x < width; ++x) {
            const int sx = int(int64_t(x) * in.width / width);
            out.dots[size_t(y) * size_t(width) + size_t(x)] = in.dots[size_t(sy) * size_t(in.width) + size_t(sx)];
        }
    }
    return out;
}

unsigned Option(const std::map<unsigned, std::vector<unsigned>>& options, unsigned fn, size_t index, unsigned fallback)
{
    auto it = options.find(fn);
    if (it == options.end() || it->second.size() <= index) return fallback;
    return it->second[index];
}

std::string Chars(const std::vector<uint8_t>& data) { return std::string(data.begin(), data.end()); }

}  // namespace

std::string BarcodeText(unsigned m, const std::vector<uint8_t>& data)
{
    const bool bCode128 = m == 0x49;
    if (!bCode128) {
        std::string text = Chars(data);
        if ((m == 0x45 || m == 4) && text.size() >= 2 && text.front() == '*' && text.back() == '*')
            text = text.substr(1, text.size() - 2);  // Code39 start and stop characters
        return text;
    }
    // Code128 in the printer's form: {A {B {C select a code set, {{ is a brace, {1..{4 and {S
    // are function characters and shift (not part of the text); in set C a byte is two digits.
    std::string text;
    char set = 'B';
    for (size_t i = 0; i < data.size(); ++i) {
        if (data[i] == '{' && i + 1 < data.size()) {
            const char c = char(data[i + 1]);
            ++i;
            if (c == 'A' || c == 'B' || c == 'C') set = c;
            else if (c == '{') text += '{';
            continue;
        }
        if (set == 'C') {
            if (data[i] < 100) {
                text += char('0' + data[i] / 10);
                text += char('0' + data[i] % 10);
            }
        } else {
            text += char(data[i]);
        }
    }
    return text;
}

SymbolPicture DrawBarcode(unsigned m, const std::vector<uint8_t>& data, int moduleWidth, int height)
{
    const unsigned index = m >= 0x41 ? m - 0x41 : m;
    const std::string text = BarcodeText(m, data);
    int symbology = 0;
    switch (index) {
    case 0: symbology = text.size() == 12 ? BARCODE_UPCA_CHK : BARCODE_UPCA; break;
    case 1: symbology = text.size() == 8 ? BARCODE_UPCE_CHK : BARCODE_UPCE; break;
    case 2:
    case 3: symbology = text.size() == 13 || text.size() == 8 ? BARCODE_EANX_CHK : BARCODE_EANX; break;
    case 4: symbology = BARCODE_CODE39; break;
    case 5: symbology = BARCODE_C25INTER; break;
    case 6: symbology = BARCODE_CODABAR; break;
    case 7: symbology = BARCODE_CODE93; break;
    case 8: symbology = BARCODE_CODE128; break;
    default: {
        SymbolPicture none;
        none.error = "unknown barcode symbology";
        return none;
    }
    }
    Symbol symbol = NewSymbol(symbology);
    if (symbol) symbol->height = 1.0f;
    SymbolPicture modules = Render(symbol.get(), text);
    if (!modules.error.empty()) return modules;
    // Row 0 of the one-pixel-per-module rendering is the bar pattern.
    SymbolPicture row;
    row.width = modules.width;
    row.height = 1;
    row.dots.assign(modules.dots.begin(), modules.dots.begin() + modules.width);
    return Scale(row, modules.width * std::max(moduleWidth, 1), std::max(height, 1));
}

SymbolPicture DrawCode2D(unsigned cn, const std::map<unsigned, std::vector<unsigned>>& options,
                         const std::vector<uint8_t>& data)
{
    const std::string text = Chars(data);
    switch (cn) {
    case 0x30: {  // PDF417: fn 41 columns, 42 rows, 43 module width, 44 row height, 45 level, 46 options
        Symbol symbol = NewSymbol(Option(options, 0x46, 0, 0) == 1 ? BARCODE_PDF417COMP : BARCODE_PDF417);
        if (symbol) {
            symbol->option_2 = int(std::min(Option(options, 0x41, 0, 0), 30u));
            if (Option(options, 0x45, 0, 0x30) == 0x30 && Option(options, 0x45, 1, 0x30) > 0x30)
                symbol->option_1 = int(std::min(Option(options, 0x45, 1, 0x30) - 0x30, 8u));
        }
        SymbolPicture p = Render(symbol.get(), text);
        const int module = int(std::clamp(Option(options, 0x43, 0, 3), 1u, 8u));
        const int rowHeight = int(std::clamp(Option(options, 0x44, 0, 3), 1u, 8u));
        // zint draws a row three modules tall; the printer draws it rowHeight module widths tall.
        return Scale(p, p.width * module, p.height * module * rowHeight / 3);
    }
    case 0x31: {  // QR Code: fn 43 module size, fn 45 level 30..33 = L, M, Q, H
        Symbol symbol = NewSymbol(BARCODE_QRCODE);
        const unsigned level = Option(options, 0x45, 0, 0x30);
        if (symbol && level >= 0x30 && level <= 0x33) symbol->option_1 = int(level - 0x30 + 1);
        SymbolPicture p = Render(symbol.get(), text);
        const int module = int(std::clamp(Option(options, 0x43, 0, 3), 1u, 16u));
        return Scale(p, p.width * module, p.height * module);
    }
    case 0x32: {  // MaxiCode: fn 41 mode character 32..34 = modes 2..4
        Symbol symbol = NewSymbol(BARCODE_MAXICODE);
        if (symbol) {
            symbol->option_1 = int(std::clamp(Option(options, 0x41, 0, 0x34), 0x32u, 0x36u) - 0x30);
            symbol->scale = 1.0f;
        }
        SymbolPicture p = Render(symbol.get(), text);
        return Scale(p, MAXICODE_DOTS, p.width > 0 ? p.height * MAXICODE_DOTS / p.width : 0);
    }
    case 0x33: {  // Data Matrix: fn 43 module size
        Symbol symbol = NewSymbol(BARCODE_DATAMATRIX);
        SymbolPicture p = Render(symbol.get(), text);
        const int module = int(std::clamp(Option(options, 0x43, 0, 3), 1u, 16u));
        return Scale(p, p.width * module, p.height * module);
    }
    case 0x34: {  // GS1 DataBar: fn 41 type, fn 42 module widths
        int symbology = BARCODE_DBAR_OMN;
        switch (Option(options, 0x41, 0, 0x32)) {
        case 0x34: symbology = BARCODE_DBAR_STK; break;
        case 0x35: symbology = BARCODE_DBAR_OMNSTK; break;
        case 0x38: symbology = BARCODE_UPCA; break;
        case 0x39: symbology = BARCODE_UPCE; break;
        case 0x3A:
        case 0x3B: symbology = BARCODE_EANX; break;
        case 0x3C:
        case 0x3D: symbology = BARCODE_GS1_128; break;
        default: break;
        }
        Symbol symbol = NewSymbol(symbology);
        if (symbol) symbol->height = 33.0f;  // the omnidirectional height, in modules
        SymbolPicture p = Render(symbol.get(), text);
        const int module = int(std::clamp(Option(options, 0x42, 0, 2), 1u, 8u));
        return Scale(p, p.width * module, p.height * module);
    }
    case 0x35: {  // Aztec: fn 41 module size
        Symbol symbol = NewSymbol(BARCODE_AZTEC);
        SymbolPicture p = Render(symbol.get(), text);
        const int module = int(std::clamp(Option(options, 0x41, 0, 3), 1u, 16u));
        return Scale(p, p.width * module, p.height * module);
    }
    default: {
        SymbolPicture none;
        none.error = "unknown 2D symbol";
        return none;
    }
    }
}

}  // namespace nk::printer
