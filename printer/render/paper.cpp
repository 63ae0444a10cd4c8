// The printer model: commands in stream order change its state and print onto the paper.
#include "render/paper.h"

#include <iconv.h>
#include <png.h>

#include <algorithm>
#include <cstdio>
#include <iterator>
#include <map>
#include <memory>
#include <optional>

#include "render/glyphs.h"
#include "render/symbols.h"

namespace nk::printer {

namespace {

// Grey for the canvas columns right of the paper width, the strip where the marks' labels are
// drawn.
constexpr uint8_t MARGIN_GRAY = 0xD8;
constexpr int LABEL_CELL_WIDTH = 7, LABEL_CELL_HEIGHT = 12;
constexpr int DEFAULT_LINE_SPACING = 30;  // ESC 2
// Double-byte characters take a square cell, before the size factors multiply it.
constexpr int DOUBLE_BYTE_CELL = 24;
// Size of the marked box drawn in place of a stored image, and the side of the box drawn for a 2D
// code that failed.
constexpr int STORED_IMAGE_WIDTH = 128, STORED_IMAGE_HEIGHT = 64;

struct CellSize {
    int width;
    int height;
};

// A font can be given as a letter, a small number or an ASCII digit: font B is 'B', 1 or 0x31. Any
// other value, including 'A', 0 and 0x30, gives the 12 x 24 cell.
CellSize FontCell(unsigned font)
{
    switch (font) {
    case 'B': case 1: case 0x31: return {9, 17};
    case 'C': case 2: case 0x32: return {8, 16};
    default: return {12, 24};
    }
}

// iconv names of the ESC t tables this printer is used with; others read as Windows-1252.
const char* CodeTableCharset(unsigned table)
{
    switch (table) {
    case 0: return "CP437";
    case 2: return "CP850";
    case 3: return "CP860";
    case 4: return "CP863";
    case 5: return "CP865";
    case 17: return "CP866";
    case 19: return "CP858";
    default: return "CP1252";
    }
}

const char* DoubleByteCharset(unsigned codePage)
{
    // Any code page not listed reads as CP949; Shift-JIS mode always passes 932.
    switch (codePage) {
    case 932: return "CP932";
    case 936: return "GBK";
    case 950: return "BIG5";
    default: return "CP949";
    }
}

// For example, U+00E9 takes the two-byte form: 0xC0 | 3 = C3, then 0x80 | 0x29 = A9.
std::string Utf8(char32_t cp)
{
    std::string s;
    if (cp < 0x80) {
        s += char(cp);
    } else if (cp < 0x800) {
        s += char(0xC0 | (cp >> 6));
        s += char(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        s += char(0xE0 | (cp >> 12));
        s += char(0x80 | ((cp >> 6) & 0x3F));
        s += char(0x80 | (cp & 0x3F));
    } else {
        s += char(0xF0 | (cp >> 18));
        s += char(0x80 | ((cp >> 12) & 0x3F));
        s += char(0x80 | ((cp >> 6) & 0x3F));
        s += char(0x80 | (cp & 0x3F));
    }
    return s;
}

// Only the low byte is shown, always as two upper-case digits: 10 gives "0A".
std::string Hex2(unsigned v)
{
    char buf[8];
    std::snprintf(buf, sizeof buf, "%02X", v & 0xFF);
    return buf;
}

// One character to a code point through iconv; U+FFFD when it does not convert.
class CharDecoder {
public:
    ~CharDecoder()
    {
        // A charset that failed to open is stored as (iconv_t)-1, so it is not retried; only
        // descriptors that opened are closed.
        for (auto& [name, cd] : m_open)
            if (cd != reinterpret_cast<iconv_t>(-1)) iconv_close(cd);
    }
    char32_t Decode(const char* charset, const uint8_t* bytes, size_t count)
    {
        auto it = m_open.find(charset);
        // A descriptor is opened once per charset name and reused for every later character.
        if (it == m_open.end()) it = m_open.emplace(charset, iconv_open("UTF-32LE", charset)).first;
        iconv_t cd = it->second;
        if (cd == reinterpret_cast<iconv_t>(-1)) return U'\uFFFD';
        // Resetting the conversion state first keeps one character's conversion from carrying into
        // the next.
        iconv(cd, nullptr, nullptr, nullptr, nullptr);
        char in[2] = {char(bytes[0]), char(count > 1 ? bytes[1] : 0)};
        char out[8] = {};
        char* pIn = in;
        char* pOut = out;
        size_t inLeft = count, outLeft = sizeof out;
        // U+FFFD is returned when iconv reports an error or writes fewer than four bytes, that is,
        // less than one UTF-32 unit.
        if (iconv(cd, &pIn, &inLeft, &pOut, &outLeft) == size_t(-1) || outLeft > 4) return U'\uFFFD';
        // The four bytes are joined low byte first, matching the UTF-32LE output.
        return char32_t(uint8_t(out[0]) | (uint8_t(out[1]) << 8) | (uint8_t(out[2]) << 16) | (uint8_t(out[3]) << 24));
    }

private:
    std::map<std::string, iconv_t> m_open;
};

// ESC R n: the twelve ASCII positions (23 24 40 5B 5C 5D 5E 60 7B 7C 7D 7E) that an international
// character set redraws, for sets 0 (USA, as ASCII) to 13 (Korea), as the standard ESC/POS table
// gives them.
constexpr uint8_t INTERNATIONAL_POSITIONS[12] = {0x23, 0x24, 0x40, 0x5B, 0x5C, 0x5D, 0x5E, 0x60, 0x7B, 0x7C, 0x7D, 0x7E};
// Each string holds twelve characters in the order of INTERNATIONAL_POSITIONS, so index i is what
// that set prints at position i.
constexpr const char32_t* INTERNATIONAL_SETS[14] = {
    U"#$@[\\]^`{|}~",                                      // 0 USA
    U"#$\u00E0\u00B0\u00E7\u00A7^`\u00E9\u00F9\u00E8\u00A8",             // 1 France
    U"#$\u00A7\u00C4\u00D6\u00DC^`\u00E4\u00F6\u00FC\u00DF",             // 2 Germany
    U"\u00A3$@[\\]^`{|}~",                                  // 3 UK
    U"#$@\u00C6\u00D8\u00C5^`\u00E6\u00F8\u00E5~",                   // 4 Denmark I
    U"#\u00A4\u00C9\u00C4\u00D6\u00C5\u00DC\u00E9\u00E4\u00F6\u00E5\u00FC",     // 5 Sweden
    U"#$@\u00B0\\\u00E9^\u00F9\u00E0\u00F2\u00E8\u00EC",                // 6 Italy
    U"\u20A7$@\u00A1\u00D1\u00BF^`\u00A8\u00F1}~",                   // 7 Spain I
    U"#$@[\u00A5]^`{|}~",                                  // 8 Japan
    U"#\u00A4\u00C9\u00C6\u00D8\u00C5\u00DC\u00E9\u00E6\u00F8\u00E5\u00FC",     // 9 Norway
    U"#$\u00C9\u00C6\u00D8\u00C5\u00DC\u00E9\u00E6\u00F8\u00E5\u00FC",      // 10 Denmark II
    U"#$\u00E1\u00A1\u00D1\u00BF\u00E9`\u00ED\u00F1\u00F3\u00FA",        // 11 Spain II
    U"#$\u00E1\u00A1\u00D1\u00BF\u00E9\u00FC\u00ED\u00F1\u00F3\u00FA",      // 12 Latin America
    U"#$@[\u20A9]^`{|}~",                                  // 13 Korea
};

// The character an international set prints for a byte, or 0 where the code table decides.
char32_t InternationalCharacter(unsigned set, uint8_t by)
{
    // A set past the table returns 0, so the code table decides. For example, byte 0x5B is
    // position 3, and in set 3 that gives '['.
    if (set >= std::size(INTERNATIONAL_SETS)) return 0;
    for (size_t i = 0; i < std::size(INTERNATIONAL_POSITIONS); ++i)
        if (INTERNATIONAL_POSITIONS[i] == by) return INTERNATIONAL_SETS[set][i];
    return 0;
}

// One character waiting in the line buffer. x is absolute on the paper, with the print area's left
// included. width and height already carry the size factors, and underline is the number of rows
// to underline.
struct Cell {
    int x;
    int width;
    int height;
    char32_t cp;
    bool bold;
    int underline;
    bool reverse;
};

// Settings set by commands last until they are changed or until Initialize resets them. Characters
// gather in m_line until a line is printed, and m_y is the top row of the next thing printed.
class Printer {
public:
    Printer(Paper& paper, const PaperOptions& options, BudgetMeter& meter)
        : m_paper(paper), m_options(options), m_meter(meter)
    {
    }

    // Draws the commands in order until they end, the paper is full or the budget runs out.
    void Run(const std::vector<PrinterCommand>& commands)
    {
        for (const PrinterCommand& c : commands) {
            m_pCommand = &c;
            // An Unread command marks where decoding stopped, so nothing after it is applied and
            // the paper is marked unfinished.
            if (c.kind == CommandKind::Unread) {
                Unfinished(c.damage + "; the rest of the stream is not read");
                break;
            }
            // A damaged command is still applied once its problem is noted.
            if (!c.damage.empty()) Problem("damaged " + std::string(CommandName(c.kind)) + ": " + c.damage);
            if (!Going()) break;
            Apply(c);
        }
        // When the commands end, planes still waiting print as an unended strip, and a partly
        // filled line prints without feeding.
        if (Going()) FlushStrip(false);
        if (Going()) PrintLine(0);
        m_pCommand = nullptr;
        // The margin is filled and labelled even when drawing stopped early.
        FinishMargin();
    }

private:
    void Problem(const std::string& text)
    {
        char head[32];
        // Problems are prefixed with the offset of the command being applied, as eight hex digits,
        // or with zeros outside any command.
        std::snprintf(head, sizeof head, "%08zX: ", m_pCommand ? m_pCommand->offset : size_t{0});
        m_paper.problems.push_back(head + text);
    }

    // The paper ends early: noted once, as a problem and as the paper's reason.
    void Unfinished(const std::string& reason)
    {
        // Only the first reason is kept; later reasons are dropped, problem included.
        if (!m_paper.unfinished.empty()) return;
        Problem(reason);
        m_paper.unfinished = reason;
    }

    // False once the paper is full or the job's budget has run out: nothing more is drawn.
    bool Going()
    {
        if (m_bFull || !m_paper.unfinished.empty()) return false;
        if (m_meter.Left()) return true;
        // The first call after the budget runs out records why; the unfinished reason then keeps
        // every later call false without asking the meter.
        Unfinished(m_meter.Reason() + "; the paper is drawn as far as it got");
        return false;
    }

    // Rows up to `rows` may be drawn: the paper is long enough and the budget pays for them.
    bool Rows(int rows)
    {
        if (rows > m_options.maxRows) {
            // Once m_bFull is set, Going stays false for the rest of the job, and the problem is
            // noted only once.
            if (!m_bFull) Problem("the paper is longer than " + std::to_string(m_options.maxRows) + " rows; the rest is not drawn");
            m_bFull = true;
            return false;
        }
        if (rows <= m_paidRows) return true;
        // The budget is charged one byte per canvas column for each row beyond those already paid
        // for, so a row is paid once however often it is drawn. For example, on a 600-dot canvas,
        // going from 100 to 130 rows spends 30 * 600 = 18000.
        if (!m_meter.Spend(size_t(rows - m_paidRows) * size_t(m_paper.canvas.Width()), m_meter.Whole())) {
            Unfinished(m_meter.MemoryReason() + "; the paper is drawn as far as it got");
            return false;
        }
        m_paidRows = rows;
        return true;
    }
    // Room for `rows` more rows at the current one.
    bool Room(int rows) { return Going() && Rows(m_y + rows); }
    // Feeds the paper; feeding past its end fills it.
    void Feed(int rows)
    {
        // Negative feeds count as zero. A feed past maxRows only calls Rows to record that the
        // paper is full, m_y stops at maxRows, and the print position returns to the line's start.
        rows = std::max(rows, 0);
        if (m_y + rows > m_options.maxRows) Rows(m_y + rows);
        m_y = std::min(m_y + rows, m_options.maxRows);
        m_x = 0;
    }

    void Apply(const PrinterCommand& c)
    {
        const auto& v = c.values;
        // Values the command does not carry read as 0.
        auto at = [&](size_t i) { return i < v.size() ? v[i] : 0u; };
        // Any command that is not part of a compressed strip first prints a waiting strip, noted
        // as unended.
        if (c.kind != CommandKind::CompressedRaster && c.kind != CommandKind::CompressedStripEnd) FlushStrip(false);
        switch (c.kind) {
        case CommandKind::Text: return AddText(c.data);
        // Tab stops fall every 96 dots of m_x, which counts from the print area's left: 100 goes
        // to 192. The result never passes the paper width.
        case CommandKind::HorizontalTab: m_x = std::min((m_x / 96 + 1) * 96, m_paper.width); return;
        // The feed is the line spacing, or the tallest cell when that is taller, so double-height
        // text does not run into the next line: spacing 30 with 48-row cells feeds 48.
        case CommandKind::LineFeed: return PrintLine(std::max(m_lineSpacing, LineHeight()));
        case CommandKind::CarriageReturn: return PrintLine(0);
        case CommandKind::FormFeed: PrintLine(0); return Mark("TEAR", true);
        case CommandKind::Initialize: return Reset();
        case CommandKind::DrawerPulse: return Mark(at(0) == 1 ? "PIN5" : "PIN2", false);
        case CommandKind::Beeper: return Mark("BEEP", false);
        case CommandKind::Buzzer: return Mark("BUZZ", false);
        case CommandKind::PrintAndFeed: return PrintLine(int(at(0)));
        case CommandKind::LineSpacing: m_lineSpacing = int(at(0)); return;
        case CommandKind::DefaultLineSpacing: m_lineSpacing = DEFAULT_LINE_SPACING; return;
        case CommandKind::CodeTable: m_codeTable = at(0); return;
        case CommandKind::AbsolutePosition: m_x = int(at(0)); return;
        case CommandKind::Emphasis: m_bold = at(0) & 1; return;
        // Taking the value modulo 0x30 makes the digit forms equal to the numbers: 0x32 and 2 both
        // give two underline rows.
        case CommandKind::Underline: m_underline = int(at(0) % 0x30); return;
        case CommandKind::Align: m_align = at(0) % 0x30; return;
        case CommandKind::DoubleByteOn: m_doubleByte = true; return;
        case CommandKind::DoubleByteOff: m_doubleByte = false; return;
        case CommandKind::DoubleByteCodeSystem: m_shiftJis = at(0) % 0x30 == 1; return;
        case CommandKind::StoredBitImage: {
            const int scale = (at(1) & 3) == 3 ? 2 : 1;  // mode 3: quadruple (2 x 2)
            return StoredImage("IMAGE " + std::to_string(at(0)), scale, scale);
        }
        case CommandKind::StoredGraphics:
            if (at(1) == 0x45 || at(1) == 0x25)  // print the graphics stored under key codes
                return StoredImage("KEY " + Hex2(at(2)) + " " + Hex2(at(3)), int(std::clamp(at(4), 1u, 2u)),
                                   int(std::clamp(at(5), 1u, 2u)));
            return;
        case CommandKind::FontSelect: m_font = at(0); return;
        case CommandKind::CharacterSize: m_widthFactor = int(at(0)); m_heightFactor = int(at(1)); return;
        case CommandKind::PrintMode:
            // One byte sets all five of these at once, so it overrides earlier font, emphasis,
            // size and underline commands.
            m_font = (at(0) & 0x01) ? 'B' : 'A';
            m_bold = at(0) & 0x08;
            m_heightFactor = (at(0) & 0x10) ? 2 : 1;
            m_widthFactor = (at(0) & 0x20) ? 2 : 1;
            m_underline = (at(0) & 0x80) ? 1 : 0;
            return;
        case CommandKind::DoubleStrike: m_doubleStrike = at(0) & 1; return;
        case CommandKind::UpsideDown: m_upsideDown = at(0) & 1; return;
        case CommandKind::FeedLines:
            // The first of n lines feeds at least the line height and each further line feeds the
            // spacing: spacing 30, height 24 and n = 3 give 30 + 2 * 30 = 90 dots.
            return PrintLine(at(0) == 0 ? 0 : std::max(m_lineSpacing, LineHeight()) + int(at(0) - 1) * m_lineSpacing);
        case CommandKind::InternationalSet: m_internationalSet = at(0); return;
        case CommandKind::CharacterFont: m_font = at(0); return;
        case CommandKind::FullCut:
        case CommandKind::PartialCut: PrintLine(0); return Mark("CUT", true);
        case CommandKind::RealTimePulse: return Mark(at(0) == 1 ? "PIN5" : "PIN2", false);
        case CommandKind::LeftMargin: m_leftMargin = int(at(0)); return;
        case CommandKind::PrintAreaWidth: m_areaWidth = int(at(0)); return;
        case CommandKind::Reverse: m_reverse = at(0) & 1; return;
        case CommandKind::HriPosition: m_hriPosition = at(0) % 0x30; return;
        case CommandKind::HriFont: m_hriFont = at(0) % 0x30; return;
        case CommandKind::BarcodeHeight: m_barHeight = std::max(int(at(0)), 1); return;
        case CommandKind::BarcodeModuleWidth: m_moduleWidth = std::clamp(int(at(0)), 1, 8); return;
        // With a second value, the cut feeds that many dots before the mark.
        case CommandKind::Cut: PrintLine(v.size() > 1 ? int(v[1]) : 0); return Mark("CUT", true);
        case CommandKind::Barcode: return Barcode(c);
        case CommandKind::Code2D: return Code2D(c);
        case CommandKind::RasterImage: return Raster(c);
        case CommandKind::CompressedRaster: return AddPlane(c);
        case CommandKind::CompressedStripEnd: return FlushStrip(true);
        case CommandKind::PageIdentifier: return Mark("PAGE " + std::to_string(at(0)), false);
        case CommandKind::PreviewMarker: return Mark("PREVIEW", false);
        default: return;
        }
    }

    void Reset()
    {
        // Waiting characters print first, so text already sent keeps the settings it was sent
        // with. The row, the marks and the paid rows are not reset.
        PrintLine(0);
        m_lineSpacing = DEFAULT_LINE_SPACING;
        m_codeTable = 0;
        m_font = 'A';
        m_widthFactor = m_heightFactor = 1;
        m_bold = m_reverse = m_doubleByte = m_shiftJis = false;
        m_underline = 0;
        m_align = 0;
        m_leftMargin = 0;
        m_areaWidth = m_paper.width;
        m_doubleStrike = m_upsideDown = false;
        m_internationalSet = 0;
        m_moduleWidth = 3;
        m_barHeight = 162;
        m_hriPosition = m_hriFont = 0;
        m_codes.clear();
    }

    // ---- characters
    void AddText(const std::vector<uint8_t>& bytes)
    {
        // Going is checked for every byte, so a long text stops as soon as the budget runs out.
        for (size_t i = 0; i < bytes.size() && Going(); ++i) {
            // A byte of 0x81 or more starts a pair only when another byte follows in the same
            // block; a lead byte at the block's end is read as a single byte.
            const bool bPair = m_doubleByte && bytes[i] >= 0x81 && i + 1 < bytes.size();
            char32_t cp;
            CellSize cell = FontCell(m_font);
            if (bPair) {
                const char* charset = DoubleByteCharset(m_shiftJis ? 932 : m_options.doubleByteCodePage);
                cp = m_chars.Decode(charset, &bytes[i], 2);
                cell = {DOUBLE_BYTE_CELL, DOUBLE_BYTE_CELL};
                ++i;
            } else {
                // The international set is consulted first, and the code table decodes only the
                // bytes the set does not redraw.
                cp = InternationalCharacter(m_internationalSet, bytes[i]);
                if (!cp) cp = m_chars.Decode(CodeTableCharset(m_codeTable), &bytes[i], 1);
            }
            cell.width *= m_widthFactor;
            cell.height *= m_heightFactor;
            // A cell that would cross the print area's right edge wraps the line first; the wrap
            // feeds like a line feed.
            if (AreaLeft() + m_x + cell.width > AreaRight()) PrintLine(std::max(m_lineSpacing, LineHeight()));
            // The line's turn is fixed when its first character arrives, so an upside-down command
            // given mid-line takes effect from the next line.
            if (m_line.empty()) m_bLineUpsideDown = m_upsideDown;
            m_line.push_back({AreaLeft() + m_x, cell.width, cell.height, cp, m_bold || m_doubleStrike, m_underline, m_reverse});
            m_x += cell.width;
        }
    }

    // An empty line has height 0, so a line feed with nothing waiting feeds just the line spacing.
    int LineHeight() const
    {
        int h = 0;
        for (const Cell& c : m_line) h = std::max(h, c.height);
        return h;
    }

    // The print area across: from the left margin (GS L), as wide as GS W sets, within the paper.
    int AreaLeft() const { return std::min(m_leftMargin, m_paper.width - 1); }
    int AreaRight() const { return std::min(m_paper.width, AreaLeft() + std::max(m_areaWidth, 1)); }

    // Prints the line buffer with its top at the current row, then feeds `feed` dots. A line
    // begun in upside-down mode (ESC {) is turned half round within the print area.
    void PrintLine(int feed)
    {
        // With no room the line is dropped, but the buffer is still cleared and the feed still
        // applied.
        if (!m_line.empty() && Room(LineHeight())) {
            int right = 0;
            for (const Cell& c : m_line) right = std::max(right, c.x + c.width);
            const int free = std::max(AreaRight() - right, 0);
            // Centring moves the line by half the free space and right alignment by all of it:
            // area right 576 and line end 376 leave 200 free, so centring shifts by 100.
            const int shift = m_align == 1 ? free / 2 : m_align == 2 ? free : 0;
            const int height = LineHeight();
            PaperItem item{PaperItem::What::TextLine, m_line.front().x + shift, m_y, right - m_line.front().x, height, ""};
            if (m_bLineUpsideDown) {
                // The line is drawn upright onto a scratch canvas, then each dot (x, r) is copied
                // to (turn - x, bottom - r). With an area from 0 to 576, turn is 575, so a dot at
                // x = 10 lands at 565.
                Canvas line(m_paper.width);
                DrawCells(line, shift, 0, height);
                const int turn = AreaLeft() + AreaRight() - 1;  // x and turn - x change places
                for (int r = 0; r < line.Height(); ++r)
                    for (int x = 0; x < line.Width(); ++x)
                        if (line.Get(x, r) != 0xFF) m_paper.canvas.Darken(turn - x, m_y + height - 1 - r, line.Get(x, r));
                // The recorded position is mirrored the same way, so it covers where the text now
                // stands.
                item.x = turn + 1 - (item.x + item.width);
            } else {
                DrawCells(m_paper.canvas, shift, m_y, height);
            }
            for (const Cell& c : m_line) item.text += Utf8(c.cp);
            // The canvas is made to cover the whole line even where its lower rows hold no dots.
            m_paper.canvas.EnsureRows(m_y + height);
            m_paper.items.push_back(item);
        }
        m_line.clear();
        Feed(feed);
    }

    // Draws the line's cells moved right by `shift`, standing on the base of a line of `height`
    // rows from row `top` of `target`.
    void DrawCells(Canvas& target, int shift, int top, int height)
    {
        for (const Cell& c : m_line) {
            // Cells stand on the line's base: a 24-row cell in a 48-row line starts 24 rows down.
            const int x = c.x + shift, y = top + height - c.height;
            // Reverse cells are filled black, the glyph is drawn on a scratch canvas, and its
            // black dots are then set white in the filled cell.
            if (c.reverse) {
                target.FillRect(x, y, c.width, c.height, 0);
                Canvas cell(c.width);
                m_glyphs.DrawCell(cell, c.cp, 0, 0, c.width, c.height, c.bold);
                for (int r = 0; r < cell.Height(); ++r)
                    for (int k = 0; k < c.width; ++k)
                        if (cell.Get(k, r) == 0) target.Set(x + k, y + r, 0xFF);
            } else {
                m_glyphs.DrawCell(target, c.cp, x, y, c.width, c.height, c.bold);
            }
            // Underline rows run upward from the cell's bottom row.
            for (int u = 0; u < c.underline; ++u) target.FillRect(x, y + c.height - 1 - u, c.width, 1, 0);
        }
    }

    // Prints characters still waiting (feeding nothing); the print position stays when none are.
    void FlushLine()
    {
        if (!m_line.empty()) PrintLine(0);
    }

    // ---- marks in the margin
    void Mark(const std::string& label, bool bAcross)
    {
        // A label starts at the current row or just below the previous label, whichever is lower,
        // so marks given close together do not overlap.
        const int y = std::max(m_y, m_nextMarkY);
        // A mark that has no room is skipped without a note.
        if (y + LABEL_CELL_HEIGHT > m_options.maxRows || !Rows(y + LABEL_CELL_HEIGHT)) return;
        m_paper.canvas.EnsureRows(y + LABEL_CELL_HEIGHT);
        m_marks.push_back({label, y});
        if (bAcross)
            for (int x = 0; x < m_paper.width; x += 8) m_paper.canvas.FillRect(x, m_y, 4, 1, 0x80);
        m_paper.items.push_back({PaperItem::What::Mark, m_paper.width, y, PAPER_MARGIN, LABEL_CELL_HEIGHT, label});
        m_nextMarkY = y + LABEL_CELL_HEIGHT + 1;
    }

    void FinishMargin()
    {
        Canvas& canvas = m_paper.canvas;
        // The margin is filled only after all drawing, so it reaches every row the canvas has
        // grown to. The labels are drawn over the fill.
        for (int y = 0; y < canvas.Height(); ++y)
            for (int x = m_paper.width; x < canvas.Width(); ++x) canvas.Set(x, y, MARGIN_GRAY);
        for (const auto& [label, y] : m_marks)
            m_glyphs.DrawLabel(canvas, label, m_paper.width + 4, y, LABEL_CELL_WIDTH, LABEL_CELL_HEIGHT);
    }

    // ---- pictures
    void StoredImage(const std::string& label, int scaleX, int scaleY)
    {
        FlushLine();
        const int w = STORED_IMAGE_WIDTH * scaleX, h = STORED_IMAGE_HEIGHT * scaleY;
        if (!Room(h)) return;
        // The box starts at the print position but moves left to stay on the paper, and starts at
        // 0 when it is wider than the paper.
        const int x = std::min(AreaLeft() + m_x, std::max(m_paper.width - w, 0));
        MarkedBox(x, m_y, w, h, label);
        m_paper.items.push_back({PaperItem::What::StoredImage, x, m_y, w, h, label});
        Feed(h);
    }

    void MarkedBox(int x, int y, int w, int h, const std::string& label)
    {
        Canvas& canvas = m_paper.canvas;
        canvas.OutlineRect(x, y, w, h, 0x60);
        for (int i = 0; i < w; ++i) {
            // The 64-bit product keeps i * h from overflowing on large boxes; the two lines are
            // the box's diagonals.
            canvas.Darken(x + i, y + int(int64_t(i) * h / w), 0xA0);
            canvas.Darken(x + i, y + h - 1 - int(int64_t(i) * h / w), 0xA0);
        }
        // The label is cut to the characters that fit in the width less 8 dots: a 128-dot box
        // holds 120 / 7 = 17.
        m_glyphs.DrawLabel(canvas, label.substr(0, size_t(std::max(w - 8, 0) / LABEL_CELL_WIDTH)), x + 4, y + 4,
                           LABEL_CELL_WIDTH, LABEL_CELL_HEIGHT);
    }

    void DrawSymbol(const SymbolPicture& picture, int x, int y)
    {
        for (int r = 0; r < picture.height; ++r)
            for (int k = 0; k < picture.width; ++k)
                if (picture.Dot(k, r)) m_paper.canvas.Darken(x + k, y + r, 0);
    }

    void HriLine(const std::string& text, int center)
    {
        const CellSize cell = FontCell(m_hriFont == 1 ? 'B' : 'A');
        // The text is centred on center and held at 0 at the left edge. The feed afterward is one
        // HRI cell's height.
        int x = std::max(center - int(text.size()) * cell.width / 2, 0);
        for (char ch : text) {
            m_glyphs.DrawCell(m_paper.canvas, char32_t(uint8_t(ch)), x, m_y, cell.width, cell.height);
            x += cell.width;
        }
        Feed(cell.height);
    }

    void Barcode(const PrinterCommand& c)
    {
        FlushLine();
        const unsigned m = c.values.empty() ? 0 : c.values[0];
        const SymbolPicture picture = DrawBarcode(m, c.data, m_moduleWidth, m_barHeight);
        const std::string text = BarcodeText(m, c.data);
        const int x = AreaLeft() + m_x;
        const int hriHeight = FontCell(m_hriFont == 1 ? 'B' : 'A').height;
        // Room is reserved for the bars and for any HRI line above (bit 0) and below (bit 1):
        // position 3 with font A and height 162 needs 162 + 24 + 24 = 210 rows.
        const int total = m_barHeight + ((m_hriPosition & 1) ? hriHeight : 0) + ((m_hriPosition & 2) ? hriHeight : 0);
        if (!Room(total)) return;
        if (!picture.error.empty()) {
            Problem("barcode not drawn: " + picture.error);
            // A barcode that failed becomes a marked box as tall as the bars, recorded with width
            // 0.
            MarkedBox(x, m_y, std::min(STORED_IMAGE_WIDTH, m_paper.width), m_barHeight, "BARCODE?");
            m_paper.items.push_back({PaperItem::What::Barcode, x, m_y, 0, m_barHeight, text});
            return Feed(m_barHeight);
        }
        // Printing runs HRI above, then the bars, then HRI below, each feeding past itself.
        const int center = x + picture.width / 2;
        if (m_hriPosition & 1) HriLine(text, center);
        DrawSymbol(picture, x, m_y);
        m_paper.items.push_back({PaperItem::What::Barcode, x, m_y, picture.width, picture.height, text});
        Feed(picture.height);
        if (m_hriPosition & 2) HriLine(text, center);
    }

    void Code2D(const PrinterCommand& c)
    {
        if (c.values.size() < 2) return;
        const unsigned cn = c.values[0], fn = c.values[1];
        CodeState& code = m_codes[cn];
        // Function 0x50 stores the data and any other function except 0x51 stores options. Both
        // drop the encoded picture, so the next print encodes again. Settings stay per symbol type
        // until Initialize clears them.
        if (fn == 0x50) {
            code.data = c.data;
            code.picture.reset();
            return;
        }
        if (fn != 0x51) {
            // An option keeps the values after the symbol type and function code.
            code.options[fn] = std::vector<unsigned>(c.values.begin() + 2, c.values.end());
            code.picture.reset();
            return;
        }
        FlushLine();
        // The symbol is encoded once for its data and options, however often it is printed.
        if (!code.picture) code.picture = DrawCode2D(cn, code.options, code.data);
        const SymbolPicture& picture = *code.picture;
        const std::string text(code.data.begin(), code.data.end());
        if (!picture.error.empty()) {
            Problem("2D code not drawn: " + picture.error);
            if (!Room(STORED_IMAGE_HEIGHT)) return;
            MarkedBox(AreaLeft() + m_x, m_y, STORED_IMAGE_HEIGHT, STORED_IMAGE_HEIGHT, "2D?");
            m_paper.items.push_back({PaperItem::What::Code2D, AreaLeft() + m_x, m_y, 0, STORED_IMAGE_HEIGHT, text});
            return Feed(STORED_IMAGE_HEIGHT);
        }
        if (!Room(picture.height)) return;
        DrawSymbol(picture, AreaLeft() + m_x, m_y);
        m_paper.items.push_back({PaperItem::What::Code2D, AreaLeft() + m_x, m_y, picture.width, picture.height, text});
        Feed(picture.height);
    }

    // GS v 0 m: modes 1 and 3 double the width, 2 and 3 the height.
    void Raster(const PrinterCommand& c)
    {
        FlushLine();
        // A damaged raster image is noted but not drawn.
        if (c.values.size() < 3 || !c.damage.empty()) return;
        const unsigned mode = c.values[0] % 0x30;
        const int sx = (mode & 1) ? 2 : 1, sy = (mode & 2) ? 2 : 1;
        const int bytesPerRow = int(c.values[1]), rows = int(c.values[2]);
        if (!Room(rows * sy)) return;
        const int left = AreaLeft();
        // Only the bytes of a row that land on the paper are drawn, rounded up: with width 576,
        // left 0 and double width, (576 + 15) / 16 = 36 bytes.
        const int drawnBytes = std::min(bytesPerRow, (m_paper.width - left + 8 * sx - 1) / (8 * sx));  // the rest is off the paper
        for (int r = 0; r < rows && Going(); ++r)
            for (int b = 0; b < drawnBytes; ++b) {
                // Rows are indexed with the declared bytes per row, so the clipped bytes are
                // skipped over.
                const uint8_t by = c.data[size_t(r) * size_t(bytesPerRow) + size_t(b)];
                for (int bit = 0; bit < 8; ++bit)
                    if (by & (0x80 >> bit))
                        for (int dy = 0; dy < sy; ++dy)
                            for (int dx = 0; dx < sx; ++dx) m_paper.canvas.Darken(left + (b * 8 + bit) * sx + dx, m_y + r * sy + dy, 0);
            }
        if (!Going()) return;  // stopped part way: the paper ends with what was drawn
        m_paper.canvas.EnsureRows(m_y + rows * sy);
        // The recorded width is the declared width, even where the picture was clipped.
        m_paper.items.push_back({PaperItem::What::Raster, left, m_y, bytesPerRow * 8 * sx, rows * sy, ""});
        Feed(rows * sy);
    }

    void AddPlane(const PrinterCommand& c)
    {
        if (c.values.size() < 4) return;
        // A plane with a different row count or bytes per row starts a new strip. The pointers
        // refer into the command vector and are used only while Run is walking it.
        if (!m_planes.empty() && (m_planes.front()->values[2] != c.values[2] || m_planes.front()->values[3] != c.values[3]))
            FlushStrip(false);
        m_planes.push_back(&c);
    }

    // Prints the collected planes of a compressed strip: one plane as dots, four as grey levels.
    // bEnded: the strip's end command came; otherwise the strip is printed and noted as unended.
    void FlushStrip(bool bEnded)
    {
        if (m_planes.empty()) return;
        const PrinterCommand* first = m_planes.front();
        if (!bEnded) Problem("compressed strip without its end (08 43 52 FF 00)");
        const int rows = int(first->values[2]), bytesPerRow = int(first->values[3]);
        if (Room(rows)) {
            const int left = AreaLeft();
            const int dots = std::min(bytesPerRow * 8, m_paper.width - left);  // the rest is off the paper
            size_t held = 0;  // rows past what the planes hold are blank
            for (const PrinterCommand* plane : m_planes) held = std::max(held, plane->data.size());
            // Rows past what the largest plane holds are left blank: 100 bytes at 30 per row give
            // 4 drawn rows.
            const int drawn = int(std::min<size_t>(size_t(rows), (held + size_t(bytesPerRow) - 1) / std::max<size_t>(size_t(bytesPerRow), 1)));
            for (int r = 0; r < drawn && Going(); ++r)
                for (int x = 0; x < dots; ++x) {
                    const size_t index = size_t(r) * size_t(bytesPerRow) + size_t(x / 8);
                    const uint8_t mask = uint8_t(0x80 >> (x % 8));
                    unsigned level = 0;
                    for (const PrinterCommand* plane : m_planes) {
                        // A damaged plane holds fewer bytes than it declares: the rest is blank.
                        if (index >= plane->data.size() || !(plane->data[index] & mask)) continue;
                        const unsigned code = plane->values[0];
                        // Plane codes 4 to 7 add weights 8, 4, 2 and 1; any other code makes the
                        // dot fully black.
                        level |= code >= 0x04 && code <= 0x07 ? 8u >> (code - 0x04) : 15u;
                    }
                    // The level maps to grey by 17 per step: 15 gives 0, black, and 8 gives 255 -
                    // 136 = 119.
                    if (level) m_paper.canvas.Darken(left + x, m_y + r, uint8_t(255 - 17 * std::min(level, 15u)));
                }
            if (!Going()) return m_planes.clear();  // stopped part way: the paper ends with what was drawn
            m_paper.canvas.EnsureRows(m_y + rows);
            m_paper.items.push_back({PaperItem::What::Raster, left, m_y, bytesPerRow * 8, rows, ""});
            Feed(rows);
        }
        m_planes.clear();
    }

    // Per 2D symbol type: the options by function code, the stored data, and the picture once
    // encoded.
    struct CodeState {
        std::map<unsigned, std::vector<unsigned>> options;
        std::vector<uint8_t> data;
        std::optional<SymbolPicture> picture;  // encoded at its first print
    };

    Paper& m_paper;
    const PaperOptions& m_options;
    BudgetMeter& m_meter;
    const PrinterCommand* m_pCommand = nullptr;
    Glyphs m_glyphs;
    CharDecoder m_chars;

    int m_y = 0;
    int m_x = 0;
    bool m_bFull = false;
    int m_paidRows = 0;  // canvas rows the budget has paid for
    // Lowest row where the next margin label may start.
    int m_nextMarkY = 0;
    // Labels with their rows, drawn when the margin is finished.
    std::vector<std::pair<std::string, int>> m_marks;

    int m_lineSpacing = DEFAULT_LINE_SPACING;
    unsigned m_codeTable = 0;
    unsigned m_font = 'A';
    int m_widthFactor = 1, m_heightFactor = 1;
    bool m_bold = false, m_reverse = false, m_doubleByte = false, m_shiftJis = false;
    int m_underline = 0;
    unsigned m_align = 0;
    int m_leftMargin = 0;               // GS L
    // m_paper is declared before this field, so it is already bound when this initialiser reads
    // its width.
    int m_areaWidth = m_paper.width;    // GS W
    // m_bLineUpsideDown is the turn fixed for the line being gathered.
    bool m_doubleStrike = false, m_upsideDown = false, m_bLineUpsideDown = false;
    unsigned m_internationalSet = 0;    // ESC R
    std::vector<Cell> m_line;

    int m_moduleWidth = 3;
    int m_barHeight = 162;
    unsigned m_hriPosition = 0, m_hriFont = 0;
    std::map<unsigned, CodeState> m_codes;

    // Planes of the strip being gathered, pointing into the commands given to Run.
    std::vector<const PrinterCommand*> m_planes;
};

}  // namespace

Paper RenderPaper(const std::vector<PrinterCommand>& commands, const PaperOptions& options, BudgetMeter* pMeter)
{
    PaperOptions bounded = options;
    bounded.width = std::clamp(options.width, 8, 4096);
    // Options are bounded before use: width 8 to 4096 dots, and from 1 to 1,000,000 rows.
    bounded.maxRows = std::clamp(options.maxRows, 1, 1000000);
    Paper paper(bounded.width);
    // A meter built from options.budget is used when the caller passes none.
    BudgetMeter ownMeter(options.budget);
    Printer(paper, bounded, pMeter ? *pMeter : ownMeter).Run(commands);
    // Even an empty job yields one white row, so the picture always has a height.
    paper.canvas.EnsureRows(1);
    return paper;
}

bool WritePaperPng(const Paper& paper, const std::string& path, std::string* pError)
{
    FILE* file = std::fopen(path.c_str(), "wb");
    if (!file) {
        *pError = "cannot open " + path + " for writing";
        return false;
    }
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    bool bOk = false;
    // libpng reports errors by jumping back to this setjmp, which leaves bOk false.
    if (png && info && setjmp(png_jmpbuf(png)) == 0) {
        const Canvas& canvas = paper.canvas;
        png_init_io(png, file);
        png_set_IHDR(png, info, png_uint_32(canvas.Width()), png_uint_32(canvas.Height()), 8, PNG_COLOR_TYPE_GRAY,
                     PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
        png_set_pHYs(png, info, 7992, 7992, PNG_RESOLUTION_METER);  // 203 dpi
        png_set_compression_level(png, 1);  // paper is mostly white: the fastest level packs it well
        png_write_info(png, info);
        for (int y = 0; y < canvas.Height(); ++y)
            png_write_row(png, canvas.Pixels().data() + size_t(y) * size_t(canvas.Width()));
        png_write_end(png, nullptr);
        bOk = true;
    }
    // Only the structures that were created are passed for destruction.
    png_destroy_write_struct(png ? &png : nullptr, info ? &info : nullptr);
    // A failed close also counts as a failed write.
    if (std::fclose(file) != 0) bOk = false;
    if (!bOk) *pError = "cannot write the PNG file " + path;
    return bOk;
}

}  // namespace nk::printer
