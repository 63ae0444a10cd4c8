// Barcodes and 2D codes printed through the plug-in (its barcode fonts and default settings),
// decoded and drawn by the printer side, then read back from the picture with libzbar (libdmtx
// for Data Matrix) to exactly the job's data, at the module sizes the commands give.
// PDF417 (zbar finds but does not decode it), Aztec and MaxiCode have no reader in either
// library: for them the test checks that the symbol is drawn at the size its commands give and
// that nothing went wrong.
#include <dmtx.h>
#include <gtest/gtest.h>
#include <zbar.h>

#include "decoder/printer_commands.h"
#include "printer_test_support.h"
#include "render/paper.h"

namespace {

using nk::printer::PaperItem;
using namespace zbar;  // the C interface of zbar.h lives in this namespace when compiled as C++

constexpr int QUIET = 24;  // white around the symbol for the readers

// The symbol's part of the paper, on white with a quiet zone.
std::vector<uint8_t> Cut(const nk::printer::Paper& paper, const PaperItem& item, int* pWidth, int* pHeight)
{
    *pWidth = item.width + 2 * QUIET;
    *pHeight = item.height + 2 * QUIET;
    std::vector<uint8_t> gray(size_t(*pWidth) * size_t(*pHeight), 0xFF);
    for (int y = 0; y < item.height; ++y)
        for (int x = 0; x < item.width; ++x)
            gray[size_t(y + QUIET) * size_t(*pWidth) + size_t(x + QUIET)] = paper.canvas.Get(item.x + x, item.y + y);
    return gray;
}

// Every symbol zbar finds: "TYPE:data".
std::vector<std::string> ReadWithZbar(std::vector<uint8_t> gray, int width, int height)
{
    zbar_image_scanner_t* scanner = zbar_image_scanner_create();
    zbar_image_scanner_set_config(scanner, ZBAR_NONE, ZBAR_CFG_ENABLE, 1);
    zbar_image_scanner_set_config(scanner, ZBAR_UPCA, ZBAR_CFG_ENABLE, 1);
    zbar_image_t* image = zbar_image_create();
    zbar_image_set_format(image, zbar_fourcc('Y', '8', '0', '0'));
    zbar_image_set_size(image, unsigned(width), unsigned(height));
    zbar_image_set_data(image, gray.data(), gray.size(), nullptr);
    std::vector<std::string> found;
    if (zbar_scan_image(scanner, image) > 0)
        for (const zbar_symbol_t* s = zbar_image_first_symbol(image); s; s = zbar_symbol_next(s))
            found.push_back(std::string(zbar_get_symbol_name(zbar_symbol_get_type(s))) + ":" +
                            std::string(zbar_symbol_get_data(s), zbar_symbol_get_data_length(s)));
    zbar_image_destroy(image);
    zbar_image_scanner_destroy(scanner);
    return found;
}

std::string ReadWithDmtx(std::vector<uint8_t> gray, int width, int height)
{
    std::string text;
    DmtxImage* image = dmtxImageCreate(gray.data(), width, height, DmtxPack8bppK);
    DmtxDecode* decode = image ? dmtxDecodeCreate(image, 1) : nullptr;
    DmtxTime timeout = dmtxTimeAdd(dmtxTimeNow(), 5000);
    DmtxRegion* region = decode ? dmtxRegionFindNext(decode, &timeout) : nullptr;
    if (region) {
        DmtxMessage* message = dmtxDecodeMatrixRegion(decode, region, DmtxUndefined);
        if (message) {
            text.assign(reinterpret_cast<const char*>(message->output), message->outputIdx);
            dmtxMessageDestroy(&message);
        }
        dmtxRegionDestroy(&region);
    }
    if (decode) dmtxDecodeDestroy(&decode);
    if (image) dmtxImageDestroy(&image);
    return text;
}

// One symbol printed on a page of its own; the paper and the symbol's item.
struct Printed {
    nk::printer::Paper paper{576};
    PaperItem item;
};

Printed PrintSymbol(const std::string& font, const std::string& text, PaperItem::What what)
{
    const std::string json = R"({"inputBin": "Option2", "pages": [{"width": 576, "height": 200, "text": [
        {"font": ")" + font + R"(", "device": true, "x": 16, "y": 20, "height": 24, "text": ")" + text + R"("}]}]})";
    Printed printed;
    printed.paper = nk::printer::RenderPaper(nk::printer::DecodePrinterStream(printertest::PrintJob(json)), {});
    EXPECT_TRUE(printed.paper.problems.empty()) << printed.paper.problems.front();
    for (const PaperItem& item : printed.paper.items)
        if (item.what == what) printed.item = item;
    EXPECT_GT(printed.item.width, 0) << font << ": no symbol drawn";
    return printed;
}

struct ReadCase {
    const char* font;
    const char* text;     // as the application draws it
    const char* expected; // what the reader gives: "TYPE:data"
    int width;            // dots across, from the module width and the symbol's modules (0: not checked)
};

TEST(PrinterReadBack, BarcodesReadBackToTheJobsData)
{
    // Module width 2 and bar height 50 are the plug-in's defaults for named barcode fonts.
    // Widths: Code128 "{C123456" is start C + 3 pairs + check + stop = 11 x 5 + 13 = 68 modules;
    // EAN-13 95 modules, EAN-8 67, UPC-A 95; all times 2 dots.
    // EAN and UPC data carry their check digit, worked out by the mod-10 weights 1, 3:
    // 490123456789 -> 4, 9638507 -> 4, 01234567890 -> 5.
    const ReadCase cases[] = {
        {"Code128", "{C123456", "CODE-128:123456", 136},
        {"Code128", "{BPay-42", "CODE-128:Pay-42", 0},
        {"Code39", "CODE39TEST", "CODE-39:CODE39TEST", 0},
        {"JAN13(EAN)", "4901234567894", "EAN-13:4901234567894", 190},
        {"JAN8(EAN)", "96385074", "EAN-8:96385074", 134},
        {"UPC-A", "012345678905", "UPC-A:012345678905", 190},
        {"ITF", "1234567890", "I2/5:1234567890", 0},
        {"Codabar", "A40156B", "Codabar:A40156B", 0},
        {"Code93", "CODE93", "CODE-93:CODE93", 0},
    };
    for (const ReadCase& c : cases) {
        SCOPED_TRACE(std::string(c.font) + " " + c.text);
        const Printed printed = PrintSymbol(c.font, c.text, PaperItem::What::Barcode);
        if (printed.item.width == 0) continue;
        EXPECT_EQ(printed.item.height, 50);
        if (c.width) {
            EXPECT_EQ(printed.item.width, c.width);
        }
        int w = 0, h = 0;
        const auto gray = Cut(printed.paper, printed.item, &w, &h);
        EXPECT_EQ(ReadWithZbar(gray, w, h), std::vector<std::string>{c.expected});
    }
}

TEST(PrinterReadBack, TwoDimensionalCodesReadBackToTheJobsData)
{
    // QR Code: module size 3 (default), so the side is 3 x (21 + 4 k) dots.
    {
        const Printed printed = PrintSymbol("QR Code", "https://example.com/r/0042", PaperItem::What::Code2D);
        int w = 0, h = 0;
        const auto gray = Cut(printed.paper, printed.item, &w, &h);
        EXPECT_EQ(ReadWithZbar(gray, w, h), std::vector<std::string>{"QR-Code:https://example.com/r/0042"});
        EXPECT_EQ(printed.item.width % 3, 0);
        EXPECT_EQ((printed.item.width / 3 - 21) % 4, 0);
        EXPECT_EQ(printed.item.width, printed.item.height);
    }
    // Data Matrix: module size 3 (default): the side is a multiple of 3 dots.
    {
        const Printed printed = PrintSymbol("DATAMATRIX", "NRP-K70 4711", PaperItem::What::Code2D);
        int w = 0, h = 0;
        const auto gray = Cut(printed.paper, printed.item, &w, &h);
        EXPECT_EQ(ReadWithDmtx(gray, w, h), "NRP-K70 4711");
        EXPECT_EQ(printed.item.width % 3, 0);
    }
    // GS1 DataBar: zint takes the 13 digits of the item number and adds its check digit; zbar
    // gives the element string: the application identifier 01 and the 14-digit number
    // 0950110153001 + its check digit 0 (mod-10 weights 3, 1, 3, ... from the right: sum 50).
    {
        const Printed printed = PrintSymbol("GS1 Databar", "0950110153001", PaperItem::What::Code2D);
        int w = 0, h = 0;
        const auto gray = Cut(printed.paper, printed.item, &w, &h);
        EXPECT_EQ(ReadWithZbar(gray, w, h), std::vector<std::string>{"DataBar:0109501101530010"});
    }
}

TEST(PrinterReadBack, SymbolsWithoutAReaderAreDrawnAtTheirSize)
{
    // MaxiCode has a fixed size on paper (224 dots across); Aztec's module size is 2 (the
    // plug-in's default for option 41), so its side is an even number of dots.
    // PDF417: module width 3, row height 3 module widths (defaults): each row is 9 dots tall.
    const Printed pdf = PrintSymbol("PDF417", "PDF417 0042", PaperItem::What::Code2D);
    EXPECT_EQ(pdf.item.width % 3, 0);
    EXPECT_EQ(pdf.item.height % 9, 0);
    const Printed maxi = PrintSymbol("MAXI Code[Mode4]", "NRP-K70", PaperItem::What::Code2D);
    EXPECT_EQ(maxi.item.width, 224);
    const Printed aztec = PrintSymbol("Aztec", "NRP-K70", PaperItem::What::Code2D);
    EXPECT_EQ(aztec.item.width % 2, 0);
    EXPECT_EQ(aztec.item.width, aztec.item.height);
}

}  // namespace
