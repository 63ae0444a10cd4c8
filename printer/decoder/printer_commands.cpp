// The command decoder: one reader over the stream, one function per command prefix.
#include "printer_commands.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace nk::printer {

namespace {

// Prefix bytes of the command language.
constexpr uint8_t NUL = 0x00, BS = 0x08, HT = 0x09, LF = 0x0A, FF = 0x0C, CR = 0x0D, DLE = 0x10;
constexpr uint8_t ESC = 0x1B, FS = 0x1C, GS = 0x1D;

// The preview marker: 00 00 00 1B 40 LL HH "VORTELA"; LL HH counts the marker and the picture.
constexpr uint8_t PREVIEW_HEAD[] = {0x00, 0x00, 0x00, 0x1B, 0x40};
constexpr char PREVIEW_TAG[] = "VORTELA";
constexpr size_t PREVIEW_MARKER_SIZE = 14;

// The printer's own 08 commands: compressed raster (08 43 52) and font selection (08 4D 00).
constexpr uint8_t RLE_TAG[] = {0x08, 0x43, 0x52};
constexpr uint8_t RLE_STRIP_END = 0xFF;
constexpr size_t RLE_HEADER_SIZE = 12;
constexpr uint8_t FONT_SELECT[] = {0x08, 0x4D, 0x00};

// Most bytes that n bytes of run-length code can stand for: every pair 00 n or FF n gives 255.
size_t MostDecodedBytes(size_t codeBytes) { return codeBytes / 2 * 255 + codeBytes % 2; }

class Reader {
public:
    Reader(std::span<const uint8_t> bytes, BudgetMeter* pMeter) : m_bytes(bytes), m_pMeter(pMeter) {}

    std::vector<PrinterCommand> Run()
    {
        while (m_pos < m_bytes.size()) {
            if (m_pMeter && !m_pMeter->Left()) return EmitUnread(m_pMeter->Reason());
            const size_t before = m_out.size();
            const size_t dataBefore = m_out.empty() ? 0 : m_out.back().data.size();
            ReadOne();
            if (m_pMeter && (m_bOverBudget || !Charge(before, dataBefore))) return EmitUnread(m_pMeter->MemoryReason());
        }
        return std::move(m_out);
    }

private:
    // What the commands just read hold: each record (twice, for the list's growth) and its data;
    // a command that grew in place (unknown bytes joined) only its new data. Less what was paid
    // before reading (a plane's decoded bytes).
    bool Charge(size_t before, size_t dataBefore)
    {
        size_t cost = 0;
        if (m_out.size() == before) {
            if (!m_out.empty()) cost = m_out.back().data.size() - dataBefore;
        } else {
            for (size_t i = before; i < m_out.size(); ++i)
                cost += 2 * sizeof(PrinterCommand) + m_out[i].data.size() + m_out[i].values.size() * sizeof(unsigned);
        }
        cost -= std::min(cost, m_prepaid);
        m_prepaid = 0;
        return m_pMeter->Spend(cost, m_pMeter->DecodingShare());
    }

    // The rest of the stream, left unread because the budget ran out.
    std::vector<PrinterCommand> EmitUnread(const std::string& reason)
    {
        if (m_pos < m_bytes.size()) Emit(CommandKind::Unread, Left()).damage = reason;
        return std::move(m_out);
    }

    size_t Left() const { return m_bytes.size() - m_pos; }
    uint8_t At(size_t i) const { return m_bytes[m_pos + i]; }
    bool StartsWith(size_t i, std::span<const uint8_t> pattern) const
    {
        if (Left() < i + pattern.size()) return false;
        return std::memcmp(m_bytes.data() + m_pos + i, pattern.data(), pattern.size()) == 0;
    }
    unsigned Word(size_t i) const { return At(i) | (unsigned{At(i + 1)} << 8); }

    // Appends a command of `length` bytes at the reader's position and moves past it.
    PrinterCommand& Emit(CommandKind kind, size_t length, std::vector<unsigned> values = {})
    {
        PrinterCommand c;
        c.kind = kind;
        c.offset = m_pos;
        c.length = length;
        c.values = std::move(values);
        m_out.push_back(std::move(c));
        m_pos += length;
        return m_out.back();
    }

    // A command cut off by the end of the stream: it takes every byte that is left.
    void EmitCutOff(CommandKind kind, size_t needed)
    {
        PrinterCommand& c = Emit(kind, Left());
        c.data.assign(m_bytes.begin() + long(c.offset), m_bytes.end());
        c.damage = "cut off: needs " + std::to_string(needed) + " bytes, " + std::to_string(c.length) + " left";
    }

    // Bytes that are no command; joined to an Unknown command that ends right here.
    void EmitUnknown(size_t length)
    {
        if (!m_out.empty() && m_out.back().kind == CommandKind::Unknown && m_out.back().damage.empty() &&
            m_out.back().offset + m_out.back().length == m_pos) {
            PrinterCommand& c = m_out.back();
            c.data.insert(c.data.end(), m_bytes.begin() + long(m_pos), m_bytes.begin() + long(m_pos + length));
            c.length += length;
            m_pos += length;
            return;
        }
        PrinterCommand& c = Emit(CommandKind::Unknown, length);
        c.data.assign(m_bytes.begin() + long(c.offset), m_bytes.begin() + long(c.offset + length));
    }

    // A fixed-size command: its parameter bytes after `prefix` bytes become its values.
    void Fixed(CommandKind kind, size_t prefix, size_t params)
    {
        if (Left() < prefix + params) return EmitCutOff(kind, prefix + params);
        std::vector<unsigned> values;
        for (size_t i = 0; i < params; ++i) values.push_back(At(prefix + i));
        Emit(kind, prefix + params, std::move(values));
    }

    void ReadOne()
    {
        const uint8_t by = At(0);
        switch (by) {
        case NUL: return ReadNul();
        case BS: return ReadPrinterOwn();
        case HT: Emit(CommandKind::HorizontalTab, 1); return;
        case LF: Emit(CommandKind::LineFeed, 1); return;
        case FF: Emit(CommandKind::FormFeed, 1); return;
        case CR: Emit(CommandKind::CarriageReturn, 1); return;
        case DLE: return ReadDle();
        case ESC: return ReadEsc();
        case FS: return ReadFs();
        case GS: return ReadGs();
        default: break;
        }
        if (by >= 0x20 && by != 0x7F) return ReadText();
        EmitUnknown(1);
    }

    void ReadText()
    {
        size_t n = 0;
        while (n < Left() && At(n) >= 0x20 && At(n) != 0x7F) ++n;
        PrinterCommand& c = Emit(CommandKind::Text, n);
        c.data.assign(m_bytes.begin() + long(c.offset), m_bytes.begin() + long(c.offset + n));
    }

    void ReadNul()
    {
        if (StartsWith(0, PREVIEW_HEAD) && Left() >= PREVIEW_MARKER_SIZE &&
            std::memcmp(m_bytes.data() + m_pos + 7, PREVIEW_TAG, 7) == 0)
            return ReadPreviewMarker();
        if (Left() >= 2 && At(1) == BS && !StartsWith(1, RLE_TAG) && !StartsWith(1, FONT_SELECT)) {
            if (Left() < 4) return EmitCutOff(CommandKind::PageIdentifier, 4);
            Emit(CommandKind::PageIdentifier, 4, {Word(2)});
            return;
        }
        Emit(CommandKind::Nul, 1);
    }

    void ReadPreviewMarker()
    {
        const unsigned declared = Word(5);
        if (declared < PREVIEW_MARKER_SIZE) {
            Emit(CommandKind::PreviewMarker, PREVIEW_MARKER_SIZE, {declared}).damage =
                "declared size " + std::to_string(declared) + " is smaller than the marker";
            return;
        }
        if (Left() < declared) return EmitCutOff(CommandKind::PreviewMarker, declared);
        PrinterCommand& c = Emit(CommandKind::PreviewMarker, declared, {declared});
        c.data.assign(m_bytes.begin() + long(c.offset + PREVIEW_MARKER_SIZE), m_bytes.begin() + long(c.offset + declared));
    }

    void ReadPrinterOwn()
    {
        if (StartsWith(0, FONT_SELECT)) return Fixed(CommandKind::FontSelect, 3, 1);
        if (!StartsWith(0, RLE_TAG)) {
            // At the very end, 08 or 08 43 / 08 4D may be one of the 08 commands cut off.
            if (Left() == 1 || (Left() < 4 && (At(1) == 0x43 || At(1) == 0x4D)))
                return EmitCutOff(Left() >= 2 && At(1) == 0x4D ? CommandKind::FontSelect : CommandKind::CompressedRaster, 4);
            return EmitUnknown(1);
        }
        if (Left() < 4) return EmitCutOff(CommandKind::CompressedRaster, 4);
        if (At(3) == RLE_STRIP_END) {
            if (Left() < 5) return EmitCutOff(CommandKind::CompressedStripEnd, 5);
            PrinterCommand& c = Emit(CommandKind::CompressedStripEnd, 5);
            if (m_bytes[c.offset + 4] != 0) c.damage = "the strip end's last byte is not 00";
            return;
        }
        ReadCompressedPlane();
    }

    // 08 43 52 pp 00 00 00 00 wL wH hL hH, then the run-length code of ceil(w / 8) x h bytes:
    // 00 n and FF n stand for n bytes 00 or FF, any other byte for itself. The plane is decoded
    // only as far as the code goes, never filled out to its declared size.
    void ReadCompressedPlane()
    {
        if (Left() < RLE_HEADER_SIZE) return EmitCutOff(CommandKind::CompressedRaster, RLE_HEADER_SIZE);
        const unsigned plane = At(3), width = Word(8), rows = Word(10);
        const size_t bytesPerRow = (width + 7) / 8;
        const size_t expected = bytesPerRow * rows;
        const size_t reachable = MostDecodedBytes(Left() - RLE_HEADER_SIZE);
        std::string damage;
        if (plane != 0x00 && (plane < 0x04 || plane > 0x07)) damage = "unknown plane code";
        if (At(4) || At(5) || At(6) || At(7)) damage = "reserved bytes are not 00";

        const size_t most = std::min(expected, reachable);
        if (m_pMeter) {
            if (!m_pMeter->Spend(most, m_pMeter->DecodingShare())) {
                m_bOverBudget = true;  // Run leaves the rest unread
                return;
            }
            m_prepaid = most;
        }
        std::vector<uint8_t> planeBytes;
        planeBytes.reserve(most);
        size_t i = RLE_HEADER_SIZE;
        while (planeBytes.size() < expected && i < Left()) {
            const uint8_t code = At(i);
            if (code != 0x00 && code != 0xFF) {
                planeBytes.push_back(code);
                ++i;
                continue;
            }
            if (i + 1 >= Left()) {
                i = Left();
                break;
            }
            const size_t run = At(i + 1);
            if (run == 0 || planeBytes.size() + run > expected) {
                damage = run == 0 ? "run of length 0" : "a run crosses the end of the plane";
                i += 2;
                break;
            }
            planeBytes.insert(planeBytes.end(), run, code);
            i += 2;
        }
        if (planeBytes.size() < expected && damage.empty())
            damage = "cut off: the plane has " + std::to_string(planeBytes.size()) + " of " +
                     std::to_string(expected) + " bytes";
        PrinterCommand& c = Emit(CommandKind::CompressedRaster, i, {plane, width, rows, unsigned(bytesPerRow)});
        c.data = std::move(planeBytes);
        c.damage = damage;
    }

    // DLE DC4 fn: of the real-time functions only the drawer pulse (fn 1) is read.
    void ReadDle()
    {
        if (Left() >= 2 && At(1) != 0x14) return EmitUnknown(1);
        if (Left() < 3) return EmitCutOff(CommandKind::RealTimePulse, 5);
        if (At(2) != 0x01) return EmitUnknown(3);
        Fixed(CommandKind::RealTimePulse, 3, 2);
    }

    void ReadEsc()
    {
        if (Left() < 2) return EmitCutOff(CommandKind::Unknown, 2);
        switch (At(1)) {
        case 0x40: Emit(CommandKind::Initialize, 2); return;
        case 0x3D: return Fixed(CommandKind::SelectPeripheral, 2, 1);
        case 0x70: return Fixed(CommandKind::DrawerPulse, 2, 3);
        case 0x42: return Fixed(CommandKind::Beeper, 2, 2);
        case 0x4A: return Fixed(CommandKind::PrintAndFeed, 2, 1);
        case 0x33: return Fixed(CommandKind::LineSpacing, 2, 1);
        case 0x32: Emit(CommandKind::DefaultLineSpacing, 2); return;
        case 0x74: return Fixed(CommandKind::CodeTable, 2, 1);
        case 0x45: return Fixed(CommandKind::Emphasis, 2, 1);
        case 0x2D: return Fixed(CommandKind::Underline, 2, 1);
        case 0x61: return Fixed(CommandKind::Align, 2, 1);
        case 0x23: return Fixed(CommandKind::Buzzer, 2, 4);
        case 0x21: return Fixed(CommandKind::PrintMode, 2, 1);
        case 0x47: return Fixed(CommandKind::DoubleStrike, 2, 1);
        case 0x7B: return Fixed(CommandKind::UpsideDown, 2, 1);
        case 0x64: return Fixed(CommandKind::FeedLines, 2, 1);
        case 0x52: return Fixed(CommandKind::InternationalSet, 2, 1);
        case 0x4D: return Fixed(CommandKind::CharacterFont, 2, 1);
        case 0x69: Emit(CommandKind::FullCut, 2); return;
        case 0x6D: Emit(CommandKind::PartialCut, 2); return;
        case 0x24: return ReadWord(CommandKind::AbsolutePosition);
        default: return EmitUnknown(2);
        }
    }

    void ReadFs()
    {
        if (Left() < 2) return EmitCutOff(CommandKind::Unknown, 2);
        switch (At(1)) {
        case 0x26: Emit(CommandKind::DoubleByteOn, 2); return;
        case 0x2E: Emit(CommandKind::DoubleByteOff, 2); return;
        case 0x43: return Fixed(CommandKind::DoubleByteCodeSystem, 2, 1);
        case 0x70: return Fixed(CommandKind::StoredBitImage, 2, 2);
        default: return EmitUnknown(2);
        }
    }

    void ReadGs()
    {
        if (Left() < 2) return EmitCutOff(CommandKind::Unknown, 2);
        switch (At(1)) {
        case 0x21: return ReadCharacterSize();
        case 0x4C: return ReadWord(CommandKind::LeftMargin);
        case 0x57: return ReadWord(CommandKind::PrintAreaWidth);
        case 0x42: return Fixed(CommandKind::Reverse, 2, 1);
        case 0x48: return Fixed(CommandKind::HriPosition, 2, 1);
        case 0x66: return Fixed(CommandKind::HriFont, 2, 1);
        case 0x68: return Fixed(CommandKind::BarcodeHeight, 2, 1);
        case 0x77: return Fixed(CommandKind::BarcodeModuleWidth, 2, 1);
        case 0x56: return ReadCut();
        case 0x6B: return ReadBarcode();
        case 0x76: return ReadRaster();
        case 0x28: return ReadGsParen();
        default: return EmitUnknown(2);
        }
    }

    // A command of two bytes and a little-endian word nL nH.
    void ReadWord(CommandKind kind)
    {
        if (Left() < 4) return EmitCutOff(kind, 4);
        Emit(kind, 4, {Word(2)});
    }

    // GS ! n: bits 4..6 the width factor - 1, bits 0..2 the height factor - 1.
    void ReadCharacterSize()
    {
        if (Left() < 3) return EmitCutOff(CommandKind::CharacterSize, 3);
        const uint8_t n = At(2);
        PrinterCommand& c = Emit(CommandKind::CharacterSize, 3, {((n >> 4) & 7u) + 1u, (n & 7u) + 1u});
        if (n & 0x88) c.damage = "a size factor above 8";
    }

    // GS V m: modes 00, 01, 30, 31 cut at once; 41, 42, 61, 62, 67, 68 feed n dots first.
    void ReadCut()
    {
        if (Left() < 3) return EmitCutOff(CommandKind::Cut, 3);
        const uint8_t m = At(2);
        if (m == 0x00 || m == 0x01 || m == 0x30 || m == 0x31) return Fixed(CommandKind::Cut, 2, 1);
        if (m == 0x41 || m == 0x42 || m == 0x61 || m == 0x62 || m == 0x67 || m == 0x68)
            return Fixed(CommandKind::Cut, 2, 2);
        EmitUnknown(3);
    }

    // GS k m: m 0..6 takes data up to a 00 byte; m 41 and above a count n and n bytes.
    void ReadBarcode()
    {
        if (Left() < 3) return EmitCutOff(CommandKind::Barcode, 3);
        const uint8_t m = At(2);
        if (m <= 6) {
            size_t end = 3;
            while (end < Left() && At(end) != 0) ++end;
            if (end == Left()) return EmitCutOff(CommandKind::Barcode, end + 1);
            PrinterCommand& c = Emit(CommandKind::Barcode, end + 1, {m});
            c.data.assign(m_bytes.begin() + long(c.offset + 3), m_bytes.begin() + long(c.offset + end));
            return;
        }
        if (m < 0x41) return EmitUnknown(3);
        if (Left() < 4) return EmitCutOff(CommandKind::Barcode, 4);
        const size_t n = At(3);
        if (Left() < 4 + n) return EmitCutOff(CommandKind::Barcode, 4 + n);
        PrinterCommand& c = Emit(CommandKind::Barcode, 4 + n, {m});
        c.data.assign(m_bytes.begin() + long(c.offset + 4), m_bytes.begin() + long(c.offset + 4 + n));
        if (n == 0) c.damage = "no data";
    }

    // GS v 0 m xL xH yL yH d1..dk, k = x * y.
    void ReadRaster()
    {
        if (Left() < 3) return EmitCutOff(CommandKind::RasterImage, 8);
        if (At(2) != 0x30) return EmitUnknown(3);
        if (Left() < 8) return EmitCutOff(CommandKind::RasterImage, 8);
        const unsigned m = At(3), x = Word(4), y = Word(6);
        const size_t total = 8 + size_t{x} * y;
        if (Left() < total) return EmitCutOff(CommandKind::RasterImage, total);
        PrinterCommand& c = Emit(CommandKind::RasterImage, total, {m, x, y});
        c.data.assign(m_bytes.begin() + long(c.offset + 8), m_bytes.begin() + long(c.offset + total));
        if (m > 3 && (m < 0x30 || m > 0x33)) c.damage = "unknown density mode";
    }

    // GS ( L and GS ( k: pL pH then that many bytes; other GS ( functions are skipped whole.
    void ReadGsParen()
    {
        if (Left() < 5) return EmitCutOff(CommandKind::Unknown, 5);
        const uint8_t fn = At(2);
        const size_t total = 5 + size_t{Word(3)};
        const CommandKind kind = fn == 0x4C ? CommandKind::StoredGraphics
                                 : fn == 0x6B ? CommandKind::Code2D
                                              : CommandKind::Unknown;
        if (Left() < total) return EmitCutOff(kind, total);
        if (kind == CommandKind::Unknown) return EmitUnknown(total);
        if (total < 7) {
            PrinterCommand& c = Emit(kind, total);
            c.data.assign(m_bytes.begin() + long(c.offset + 5), m_bytes.begin() + long(c.offset + total));
            c.damage = "too short for a function";
            return;
        }
        const unsigned first = At(5), second = At(6);
        if (kind == CommandKind::Code2D && second == 0x50) {
            // Store the symbol data: cn 50 m d1..dk.
            if (total < 8) {
                Emit(kind, total, {first, second}).damage = "no m byte";
                return;
            }
            PrinterCommand& c = Emit(kind, total, {first, second, At(7)});
            c.data.assign(m_bytes.begin() + long(c.offset + 8), m_bytes.begin() + long(c.offset + total));
            return;
        }
        std::vector<unsigned> values{first, second};
        for (size_t i = 7; i < total; ++i) values.push_back(At(i));
        Emit(kind, total, std::move(values));
    }

    std::span<const uint8_t> m_bytes;
    BudgetMeter* m_pMeter;
    size_t m_prepaid = 0;        // bytes already counted for the command being read
    bool m_bOverBudget = false;  // the command being read could not be paid for
    size_t m_pos = 0;
    std::vector<PrinterCommand> m_out;
};

}  // namespace

std::vector<PrinterCommand> DecodePrinterStream(std::span<const uint8_t> bytes, BudgetMeter* pMeter)
{
    return Reader(bytes, pMeter).Run();
}

}  // namespace nk::printer
