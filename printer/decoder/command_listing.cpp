// The listing of decoded commands: the name and meaning of every kind, and one line per command.
#include <cstdio>
#include <iterator>

#include "printer_commands.h"

namespace nk::printer {

namespace {

struct KindText {
    CommandKind kind;
    const char* name;
    const char* meaning;
};

// Unknown must stay the first entry, as TextOf falls back to it.
constexpr KindText KIND_TEXTS[] = {
    {CommandKind::Unknown, "?", "unknown bytes"},
    {CommandKind::Unread, "unread", "not read"},
    {CommandKind::Text, "text", "characters"},
    {CommandKind::Nul, "NUL", "no operation"},
    {CommandKind::HorizontalTab, "HT", "horizontal tab"},
    {CommandKind::LineFeed, "LF", "print and line feed"},
    {CommandKind::FormFeed, "FF", "print and feed to the tear position"},
    {CommandKind::CarriageReturn, "CR", "carriage return"},
    {CommandKind::Initialize, "ESC @", "initialize the printer"},
    {CommandKind::SelectPeripheral, "ESC =", "select peripheral"},
    {CommandKind::DrawerPulse, "ESC p", "drawer pulse"},
    {CommandKind::Beeper, "ESC B", "beeper"},
    {CommandKind::PrintAndFeed, "ESC J", "print and feed"},
    {CommandKind::LineSpacing, "ESC 3", "line spacing"},
    {CommandKind::DefaultLineSpacing, "ESC 2", "default line spacing"},
    {CommandKind::CodeTable, "ESC t", "character code table"},
    {CommandKind::AbsolutePosition, "ESC $", "absolute print position"},
    {CommandKind::Emphasis, "ESC E", "emphasis"},
    {CommandKind::Underline, "ESC -", "underline"},
    {CommandKind::Align, "ESC a", "justification"},
    {CommandKind::Buzzer, "ESC #", "buzzer"},
    {CommandKind::PrintMode, "ESC !", "print mode"},
    {CommandKind::DoubleStrike, "ESC G", "double-strike"},
    {CommandKind::UpsideDown, "ESC {", "upside-down printing"},
    {CommandKind::FeedLines, "ESC d", "print and feed lines"},
    {CommandKind::InternationalSet, "ESC R", "international character set"},
    {CommandKind::CharacterFont, "ESC M", "character font"},
    {CommandKind::FullCut, "ESC i", "full cut"},
    {CommandKind::PartialCut, "ESC m", "partial cut"},
    {CommandKind::RealTimePulse, "DLE DC4", "real-time drawer pulse"},
    {CommandKind::DoubleByteOn, "FS &", "double-byte character mode on"},
    {CommandKind::DoubleByteOff, "FS .", "double-byte character mode off"},
    {CommandKind::DoubleByteCodeSystem, "FS C", "double-byte code system"},
    {CommandKind::StoredBitImage, "FS p", "print stored bit image"},
    {CommandKind::FontSelect, "BS M", "select printer font"},
    {CommandKind::CharacterSize, "GS !", "character size"},
    {CommandKind::LeftMargin, "GS L", "left margin"},
    {CommandKind::PrintAreaWidth, "GS W", "print area width"},
    {CommandKind::Reverse, "GS B", "reverse printing"},
    {CommandKind::HriPosition, "GS H", "barcode text position"},
    {CommandKind::HriFont, "GS f", "barcode text font"},
    {CommandKind::BarcodeHeight, "GS h", "barcode height"},
    {CommandKind::BarcodeModuleWidth, "GS w", "barcode module width"},
    {CommandKind::Cut, "GS V", "cut"},
    {CommandKind::Barcode, "GS k", "print barcode"},
    {CommandKind::StoredGraphics, "GS ( L", "stored graphics"},
    {CommandKind::Code2D, "GS ( k", "2D code"},
    {CommandKind::RasterImage, "GS v 0", "raster image"},
    {CommandKind::CompressedRaster, "BS C R", "compressed raster plane"},
    {CommandKind::CompressedStripEnd, "BS C R FF", "end of compressed strip"},
    {CommandKind::PageIdentifier, "NUL BS", "page identifier"},
    {CommandKind::PreviewMarker, "preview", "preview marker and picture"},
};

// A kind missing from the table is listed as "?", "unknown bytes".
const KindText& TextOf(CommandKind kind)
{
    for (const KindText& t : KIND_TEXTS)
        if (t.kind == kind) return t;
    return KIND_TEXTS[0];
}

// The symbol family of a 2D command set byte.
const char* SymbolName(unsigned cn)
{
    // cn is the symbol byte of GS ( k, '0' (0x30) for PDF417 to '5' for Aztec.
    switch (cn) {
    case 0x30: return "PDF417";
    case 0x31: return "QR Code";
    case 0x32: return "MaxiCode";
    case 0x33: return "Data Matrix";
    case 0x34: return "GS1 DataBar";
    case 0x35: return "Aztec";
    default: return "unknown symbol";
    }
}

// The ESC R character sets, in their order.
const char* InternationalSetName(unsigned n)
{
    // n indexes the names directly: 0 is USA, 13 Korea, 14 and above are unknown.
    static constexpr const char* NAMES[] = {"USA", "France", "Germany", "UK", "Denmark I", "Sweden", "Italy",
                                            "Spain I", "Japan", "Norway", "Denmark II", "Spain II",
                                            "Latin America", "Korea"};
    return n < std::size(NAMES) ? NAMES[n] : "unknown set";
}

// ESC ! n as its parts.
std::string PrintModeText(unsigned n)
{
    // Only bits 0x01, 0x08, 0x10, 0x20 and 0x80 are named, the others ignored: n = 0x39 gives
    // "font B, emphasised, double height, double width".
    std::string s = (n & 0x01) ? "font B" : "font A";
    if (n & 0x08) s += ", emphasised";
    if (n & 0x10) s += ", double height";
    if (n & 0x20) s += ", double width";
    if (n & 0x80) s += ", underlined";
    return s;
}

// The symbology of a GS k m byte.
const char* BarcodeName(unsigned m)
{
    static constexpr const char* NAMES[] = {"UPC-A", "UPC-E", "EAN-13", "EAN-8", "Code39",
                                            "ITF", "Codabar", "Code93", "Code128"};
    // Two ranges reach the table: 0x41..0x49 for all nine (0x49 is Code128) and 0..6 for the first
    // seven (3 is EAN-8); 7..0x40 and above 0x49 are unknown.
    if (m >= 0x41 && m <= 0x49) return NAMES[m - 0x41];
    if (m <= 6) return NAMES[m];
    return "unknown symbology";
}

// Printable bytes as they are, others as <XX>; long data is cut with its length.
std::string Quote(const std::vector<uint8_t>& data, size_t limit = 64)
{
    // The quote sign itself is shown as <22>, so the only bare quotes are the delimiters; of 100
    // bytes the first 64 are shown, then " ... (100 bytes)".
    std::string s = "\"";
    for (size_t i = 0; i < data.size() && i < limit; ++i) {
        char buf[8];
        if (data[i] >= 0x20 && data[i] < 0x7F && data[i] != '"') {
            s += char(data[i]);
        } else {
            std::snprintf(buf, sizeof buf, "<%02X>", data[i]);
            s += buf;
        }
    }
    s += "\"";
    if (data.size() > limit) s += " ... (" + std::to_string(data.size()) + " bytes)";
    return s;
}

// Bytes as space-separated hex pairs, at most 24 of them, then the full length when there were
// more.
std::string Hex(const std::vector<uint8_t>& data, size_t limit = 24)
{
    std::string s;
    for (size_t i = 0; i < data.size() && i < limit; ++i) {
        char buf[4];
        std::snprintf(buf, sizeof buf, "%02X", data[i]);
        if (!s.empty()) s += ' ';
        s += buf;
    }
    if (data.size() > limit) s += " ... (" + std::to_string(data.size()) + " bytes)";
    return s;
}

// Values from index from on, as hex of at least two digits; none gives an empty string.
std::string Values(const std::vector<unsigned>& values, size_t from = 0)
{
    std::string s;
    for (size_t i = from; i < values.size(); ++i) {
        char buf[8];
        std::snprintf(buf, sizeof buf, "%02X", values[i]);
        if (!s.empty()) s += ' ';
        s += buf;
    }
    return s;
}

// The meaning of a command with its values, e.g. "print and feed 24 dots".
std::string Details(const PrinterCommand& c)
{
    // A value the command lacks shows as "?", so a command cut short still gets a line.
    const auto& v = c.values;
    auto value = [&](size_t i) { return i < v.size() ? std::to_string(v[i]) : std::string("?"); };
    switch (c.kind) {
    case CommandKind::Unknown: return Hex(c.data);
    case CommandKind::Unread: return "the last " + std::to_string(c.length) + " bytes, as " + c.damage;
    case CommandKind::Text: return Quote(c.data);
    case CommandKind::SelectPeripheral: return "n = " + value(0);
    case CommandKind::DrawerPulse:
        // A first value of 1 is pin 5, any other value or none is pin 2.
        return std::string(v.size() > 0 && v[0] == 1 ? "pin 5" : "pin 2") + ", on " + value(1) + ", off " + value(2);
    case CommandKind::Beeper: return "n = " + value(0) + ", time " + value(1);
    case CommandKind::PrintAndFeed:
    case CommandKind::LineSpacing:
    case CommandKind::AbsolutePosition: return value(0) + " dots";
    case CommandKind::CodeTable: return "table " + value(0);
    case CommandKind::Emphasis:
    case CommandKind::Reverse: return (v.size() > 0 && (v[0] & 1)) ? "on" : "off";
    case CommandKind::Underline: return v.size() > 0 && v[0] ? value(0) + " dots" : "off";
    // % 0x30 reads 1 and '1' (0x31) alike: 0x32 is right, 0 or '0' left, and so is anything that
    // does not give 1 or 2.
    case CommandKind::Align: return v.size() > 0 && v[0] % 0x30 == 1 ? "centre" : v.size() > 0 && v[0] % 0x30 == 2 ? "right" : "left";
    case CommandKind::Buzzer: return Values(v);
    case CommandKind::PrintMode: return v.empty() ? "?" : PrintModeText(v[0]);
    case CommandKind::DoubleStrike:
    case CommandKind::UpsideDown: return (v.size() > 0 && (v[0] & 1)) ? "on" : "off";
    case CommandKind::FeedLines: return value(0) + " lines";
    case CommandKind::InternationalSet: return "set " + value(0) + " (" + (v.empty() ? "?" : InternationalSetName(v[0])) + ")";
    case CommandKind::CharacterFont: {
        // '1' (0x31) and 1 both give font B; no value becomes 0xFF so it falls to "font ?".
        const unsigned n = v.empty() ? 0xFF : v[0] >= 0x30 ? v[0] - 0x30 : v[0];  // 0..2 or "0".."2"
        return n <= 2 ? std::string("font ") + char('A' + n) : "font ?";
    }
    case CommandKind::RealTimePulse:
        return std::string(v.size() > 0 && v[0] == 1 ? "pin 5" : "pin 2") + ", " + value(1) + " x 100 ms";
    case CommandKind::LeftMargin:
    case CommandKind::PrintAreaWidth: return value(0) + " dots";
    case CommandKind::DoubleByteCodeSystem: return "system " + value(0);
    case CommandKind::StoredBitImage: return "image " + value(0) + ", mode " + value(1);
    // A byte outside the printable ASCII range shows as '?'.
    case CommandKind::FontSelect: return std::string("font ") + (v.empty() ? '?' : char(v[0] >= 0x20 && v[0] < 0x7F ? v[0] : '?'));
    case CommandKind::CharacterSize: return value(0) + " x " + value(1);
    case CommandKind::HriPosition: {
        static constexpr const char* POS[] = {"none", "above", "below", "above and below"};
        // % binds tighter than &: 0x32 gives 2, "below"; 5 gives 1, "above".
        return v.empty() ? "?" : POS[v[0] % 0x30 & 3];
    }
    case CommandKind::HriFont: return v.size() > 0 && v[0] % 0x30 == 1 ? "font B" : "font A";
    case CommandKind::BarcodeHeight: return value(0) + " dots";
    case CommandKind::BarcodeModuleWidth: return value(0) + " dots";
    case CommandKind::Cut: return "mode " + Values(v);
    case CommandKind::Barcode:
        return std::string(v.empty() ? "?" : BarcodeName(v[0])) + " " + Quote(c.data);
    case CommandKind::StoredGraphics:
        // value(1) is the function byte; all values follow in hex.
        return "function " + value(1) + ", " + Values(v);
    case CommandKind::Code2D: {
        std::string s = std::string(v.empty() ? "?" : SymbolName(v[0]));
        if (v.size() < 2) return s;
        // The second value picks the function: 0x50 stores data, 0x51 prints, any other is an
        // option listed with its values from index 1.
        if (v[1] == 0x50) return s + ": store data " + Quote(c.data);
        if (v[1] == 0x51) return s + ": print";
        return s + ": option " + Values(v, 1);
    }
    // The values are in the order mode, bytes per row, rows.
    case CommandKind::RasterImage: return value(1) + " bytes x " + value(2) + " rows, mode " + value(0);
    case CommandKind::CompressedRaster: {
        char buf[16];
        // The plane byte is shown in hex; no value shows 00.
        std::snprintf(buf, sizeof buf, "%02X", v.empty() ? 0 : v[0]);
        return std::string("plane ") + buf + ", " + value(1) + " dots x " + value(2) + " rows";
    }
    case CommandKind::PageIdentifier: return "page " + value(0);
    // Both sizes are shown, so a picture shorter or longer than declared is visible.
    case CommandKind::PreviewMarker: return "declared " + value(0) + " bytes, picture of " + std::to_string(c.data.size()) + " bytes";
    // Kinds without values (NUL, LF, ESC @, ...) get no details, and DescribeCommand then adds no
    // ": ".
    default: return "";
    }
}

}  // namespace

const char* CommandName(CommandKind kind) { return TextOf(kind).name; }

// One line per command: the offset as eight hex digits, the name left-aligned in ten columns, the
// meaning, then ": " and the details when there are any, then the damage note.
std::string DescribeCommand(const PrinterCommand& command)
{
    char head[64];
    const KindText& t = TextOf(command.kind);
    // The fixed-width name pads to ten columns, so the meanings line up; names longer than ten
    // characters push them right.
    std::snprintf(head, sizeof head, "%08zX  %-10s ", command.offset, t.name);
    std::string line = head;
    line += t.meaning;
    const std::string details = Details(command);
    if (!details.empty()) line += ": " + details;
    // An Unread command's details already name its damage, so the note is not added twice.
    if (!command.damage.empty() && command.kind != CommandKind::Unread) line += "  [damaged: " + command.damage + "]";
    return line;
}

}  // namespace nk::printer
