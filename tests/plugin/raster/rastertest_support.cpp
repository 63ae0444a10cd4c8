/*
 * Shared fixtures and test oracles for the raster tests. RasterTest pairs a zero-filled OemPDEV,
 * owned by the fixture and reached through a DEVOBJ, with a simulated machine into which the
 * diagnostic log writes; the destructor releases page buffers and closes the log files. LogLines
 * closes those files, reads every log file in the simulated folder and strips time stamps, and
 * HasLogLine matches whole messages against that list. The image helpers build and read 1-bit and
 * 8-bit RasterImages from text pictures, and the decoders and SplitPage parse the device's plain
 * and run-length-compressed raster streams independently of the encoder under test.
 */
#include "rastertest_support.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "debuglog.h"

using nktest::Cat;
using nktest::Hex;
#include "pageprep.h"

namespace rastertest {

BOOL VectorSink::AddPrintDataTobeSent(const BYTE* pBuffer, DWORD dwCount)
{
    // A refusing sink or a null buffer appends nothing and reports FALSE; a count of zero with a
    // non-null buffer appends nothing and succeeds.
    if (bRefuse || !pBuffer) return FALSE;
    bytes.insert(bytes.end(), pBuffer, pBuffer + dwCount);
    return TRUE;
}

RasterTest::RasterTest() : pdev(std::make_unique<OemPDEV>())
{
    // The DEVOBJ carries its own size and points at the fixture's device state, which code under
    // test reaches through pdevOEM.
    devobj.dwSize = sizeof(DEVOBJ);
    devobj.pdevOEM = pdev.get();
    SetLogEnabled(true);  // the log's switch and job id are module-wide: every test starts alike
    SetLogJobId(0);
}

RasterTest::~RasterTest()
{
    // The destructor body runs before the members are destroyed, so pdev is still alive while its
    // page buffers are released.
    ReleasePageBuffers(pdev.get());
    CloseLogFiles();  // the open log file belongs to this test's machine, which ends with the test
}

std::vector<std::string> RasterTest::LogLines()
{
    // Log files: C:\Windows\temp\NRP-K70\NRP-K70_*_OEMUNI.LOG, lines "hh:mm:ss:mmm: message \r\n",
    // complete on disk once closed.
    CloseLogFiles();
    std::vector<std::filesystem::path> files;
    // HostPath maps the Windows path inside the simulated machine to a folder on the host.
    const auto folder = machine->HostPath(u"C:\\Windows\\temp\\NRP-K70");
    std::error_code ec;
    // The error_code overload turns a missing folder into an empty loop instead of an exception,
    // so a test that never logged gets no lines.
    for (const auto& entry : std::filesystem::directory_iterator(folder, ec)) {
        const std::string name = entry.path().filename().string();
        // The name must be longer than the 11-character suffix and end with it exactly; case
        // differences are not matched.
        if (name.size() > 11 && name.substr(name.size() - 11) == "_OEMUNI.LOG") files.push_back(entry.path());
    }
    // Sorting the paths gives a deterministic order when several log files exist; lines keep their
    // order within each file.
    std::sort(files.begin(), files.end());
    std::vector<std::string> lines;
    for (const auto& file : files) {
        // Binary mode keeps the "\r" of each line end, which is removed by hand below together
        // with the one trailing space.
        std::ifstream in(file, std::ios::binary);
        std::string line;
        while (std::getline(in, line)) {
            if (!line.empty() && line.back() == '\r') line.pop_back();
            if (!line.empty() && line.back() == ' ') line.pop_back();
            // The stamp "hh:mm:ss:mmm" has colons but no ": " pair, so the first ": " ends it; a
            // line without one is kept whole.
            const size_t stamp = line.find(": ");
            lines.push_back(stamp == std::string::npos ? line : line.substr(stamp + 2));
        }
    }
    return lines;
}

bool RasterTest::HasLogLine(const std::string& message)
{
    // Every call closes the log and rereads all files; only an exact match on the whole message
    // counts.
    for (const auto& line : LogLines()) {
        if (line == message) return true;
    }
    return false;
}

RGBQUAD Rgb(BYTE r, BYTE g, BYTE b)
{
    // RGBQUAD stores blue, green, red, reserved in that order.
    return RGBQUAD{b, g, r, 0};
}

void MakeMonoImage(RasterImage& image, const std::vector<std::string>& rows)
{
    // A fatal assertion here only returns from this helper; the calling test goes on unless it
    // checks for failure.
    ASSERT_FALSE(rows.empty());
    // Width comes from the first row, height from the number of rows.
    ASSERT_TRUE(image.Create(static_cast<DWORD>(rows[0].size()), static_cast<DWORD>(rows.size()), 1));
    image.SetPaletteColor(0, Rgb(0, 0, 0));
    image.SetPaletteColor(1, Rgb(255, 255, 255));
    for (size_t y = 0; y < rows.size(); ++y) {
        for (size_t x = 0; x < rows[y].size(); ++x) {
            // '#' becomes index 0 (black); any other character becomes index 1 (white).
            image.WritePixelIndex(static_cast<LONG>(x), static_cast<LONG>(y), rows[y][x] == '#' ? 0 : 1);
        }
    }
}

void MakeGrayImage(RasterImage& image, const std::vector<std::vector<BYTE>>& levels)
{
    ASSERT_FALSE(levels.empty());
    ASSERT_TRUE(image.Create(static_cast<DWORD>(levels[0].size()), static_cast<DWORD>(levels.size()), 8));
    // The identity grey ramp makes each pixel index equal its grey level.
    for (DWORD i = 0; i < 256; ++i) image.SetPaletteColor(i, Rgb(BYTE(i), BYTE(i), BYTE(i)));
    for (size_t y = 0; y < levels.size(); ++y) {
        for (size_t x = 0; x < levels[y].size(); ++x) {
            image.WritePixelIndex(static_cast<LONG>(x), static_cast<LONG>(y), levels[y][x]);
        }
    }
}

std::vector<std::string> MonoPicture(const RasterImage& image)
{
    std::vector<std::string> rows;
    for (DWORD y = 0; y < image.GetHeight(); ++y) {
        std::string row;
        for (DWORD x = 0; x < image.GetWidth(); ++x) {
            // Any nonzero index shows as '.', so for 1-bit images this is the inverse of
            // MakeMonoImage.
            row += image.ReadPixelIndex(static_cast<LONG>(x), static_cast<LONG>(y)) == 0 ? '#' : '.';
        }
        rows.push_back(row);
    }
    return rows;
}

// Reads strips until the stream ends; each strip holds one block per plane in plane order, each a
// 7-byte fixed header, a little-endian byte width and row count, and width x rows bytes. An empty
// stream decodes as bOk with no strips.
Decoded DecodePlain(const Bytes& s, DWORD dwPlanes)
{
    Decoded d;
    d.planes.resize(dwPlanes);
    size_t i = 0;
    while (i < s.size()) {
        for (DWORD p = 0; p < dwPlanes; ++p) {
            // 11 bytes are needed: the 7 fixed ones plus the two 16-bit fields.
            if (i + 11 > s.size() || Bytes(s.begin() + i, s.begin() + i + 7) != Hex("1B 4A 00 1D 76 30 00")) {
                d.bOk = false;
                d.error = "bad plain header at " + std::to_string(i);
                return d;
            }
            const DWORD dwX = s[i + 7] | (s[i + 8] << 8);
            const DWORD dwRows = s[i + 9] | (s[i + 10] << 8);
            // The width of the last block read wins; blocks of different widths are not flagged.
            d.dwBytesPerRow = dwX;
            // Strip heights are recorded once per strip, from plane 0.
            if (p == 0) d.stripRows.push_back(dwRows);
            i += 11;
            // For example width 48 and 24 rows need 1152 data bytes after the header.
            if (i + size_t(dwX) * dwRows > s.size()) {
                d.bOk = false;
                d.error = "short plain data";
                return d;
            }
            d.planes[p].insert(d.planes[p].end(), s.begin() + i, s.begin() + i + size_t(dwX) * dwRows);
            i += size_t(dwX) * dwRows;
        }
    }
    return d;
}

// Like DecodePlain, but each block has an 8-byte header whose fourth byte names the plane, a width
// in dots and a row count, followed by run-length data; after all planes of a strip a 5-byte
// trailer must follow.
Decoded DecodeCompressed(const Bytes& s, DWORD dwPlanes)
{
    Decoded d;
    d.planes.resize(dwPlanes);
    size_t i = 0;
    while (i < s.size()) {
        for (DWORD p = 0; p < dwPlanes; ++p) {
            // A single-plane stream uses code 00; with several planes plane p uses 04 + p.
            const BYTE byCode = dwPlanes == 1 ? 0x00 : BYTE(0x04 + p);
            const Bytes header = Cat({Hex("08 43 52"), Bytes{byCode}, Hex("00 00 00 00")});
            if (i + 12 > s.size() || Bytes(s.begin() + i, s.begin() + i + 8) != header) {
                d.bOk = false;
                d.error = "bad compressed header at " + std::to_string(i);
                return d;
            }
            const DWORD dwDots = s[i + 8] | (s[i + 9] << 8);
            const DWORD dwRows = s[i + 10] | (s[i + 11] << 8);
            // The width is given in dots, eight per byte: 384 dots give 48 bytes per row.
            d.dwBytesPerRow = dwDots / 8;
            if (p == 0) d.stripRows.push_back(dwRows);
            i += 12;
            const size_t total = size_t(d.dwBytesPerRow) * dwRows;
            size_t produced = 0;
            while (produced < total) {
                if (i >= s.size()) {
                    d.bOk = false;
                    d.error = "short compressed data";
                    return d;
                }
                const BYTE by = s[i++];
                // 00 or FF is followed by a repeat count, so "00 03 5A" yields 00 00 00 5A; every
                // other byte stands for itself.
                if (by == 0x00 || by == 0xFF) {
                    // A count byte missing at the end of the stream is read as 0 and so reported
                    // as a bad run.
                    const BYTE n = i < s.size() ? s[i++] : 0;
                    // A zero count, or a run passing the block's width x rows, is rejected.
                    if (n == 0 || produced + n > total) {
                        d.bOk = false;
                        d.error = "bad run";
                        return d;
                    }
                    d.planes[p].insert(d.planes[p].end(), n, by);
                    produced += n;
                } else {
                    d.planes[p].push_back(by);
                    ++produced;
                }
            }
        }
        // The trailer follows each strip, after its last plane, not each block.
        if (i + 5 > s.size() || Bytes(s.begin() + i, s.begin() + i + 5) != Hex("08 43 52 FF 00")) {
            d.bOk = false;
            d.error = "missing strip trailer";
            return d;
        }
        i += 5;
    }
    return d;
}

std::vector<PageSegment> SplitPage(const Bytes& s)
{
    std::vector<PageSegment> segments;
    // raster() and other() reuse the last segment when it has the wanted kind and start a new one
    // otherwise, so consecutive raster blocks merge into one stretch and bytes between blocks form
    // one other segment.
    auto raster = [&]() -> PageSegment& {
        if (segments.empty() || !segments.back().bRaster) segments.push_back(PageSegment{true, 0, {}, {}});
        return segments.back();
    };
    auto other = [&]() -> PageSegment& {
        if (segments.empty() || segments.back().bRaster) segments.push_back(PageSegment{});
        return segments.back();
    };
    auto at = [&](size_t i, const Bytes& pattern) {
        // Bounds-checked comparison of the pattern at offset i.
        return i + pattern.size() <= s.size() && std::equal(pattern.begin(), pattern.end(), s.begin() + long(i));
    };
    size_t i = 0;
    while (i < s.size()) {
        if (at(i, Hex("1B 4A 00 1D 76 30 00")) && i + 11 <= s.size()) {
            const DWORD x = s[i + 7] | (s[i + 8] << 8);
            const DWORD h = s[i + 9] | (s[i + 10] << 8);
            PageSegment& seg = raster();
            seg.dwBytesPerRow = x;
            i += 11;
            // Rows are taken only while a whole row remains, so a short stream yields fewer rows
            // than the header states.
            for (DWORD r = 0; r < h && i + x <= s.size(); ++r, i += x) seg.rows.emplace_back(s.begin() + long(i), s.begin() + long(i + x));
        } else if (at(i, Hex("08 43 52 00 00 00 00 00")) && i + 12 <= s.size()) {
            const DWORD x = (s[i + 8] | (s[i + 9] << 8)) / 8;
            const DWORD h = s[i + 10] | (s[i + 11] << 8);
            PageSegment& seg = raster();
            seg.dwBytesPerRow = x;
            i += 12;
            Bytes data;
            while (data.size() < size_t(x) * h && i < s.size()) {
                const BYTE by = s[i++];
                // A run byte at the very end of the stream has no count and is kept as a literal;
                // the count is used as read, even 0.
                if ((by == 0x00 || by == 0xFF) && i < s.size()) data.insert(data.end(), s[i++], by);
                else data.push_back(by);
            }
            for (DWORD r = 0; r < h; ++r) seg.rows.emplace_back(data.begin() + long(r * x), data.begin() + long((r + 1) * x));
            // The strip trailer is skipped when present and not required.
            if (at(i, Hex("08 43 52 FF 00"))) i += 5;
        } else {
            // Any byte outside a recognised block goes, one at a time, to the current non-raster
            // segment.
            other().other.push_back(s[i++]);
        }
    }
    return segments;
}

}  // namespace rastertest
