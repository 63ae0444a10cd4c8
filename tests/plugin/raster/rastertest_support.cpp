#include "rastertest_support.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "core/debuglog.h"
#include "raster/pageprep.h"

namespace rastertest {

BOOL VectorSink::AddPrintDataTobeSent(const BYTE* pBuffer, DWORD dwCount)
{
    if (bRefuse || !pBuffer) return FALSE;
    bytes.insert(bytes.end(), pBuffer, pBuffer + dwCount);
    return TRUE;
}

RasterTest::RasterTest() : pdev(std::make_unique<OemPDEV>())
{
    devobj.dwSize = sizeof(DEVOBJ);
    devobj.pdevOEM = pdev.get();
    SetLogEnabled(true);
}

RasterTest::~RasterTest()
{
    ReleasePageBuffers(pdev.get());
}

std::vector<std::string> RasterTest::LogLines()
{
    // Log files: C:\Windows\temp\NRP-K70\NRP-K70_*_OEMUNI.LOG, lines "hh:mm:ss:mmm: message \r\n".
    std::vector<std::filesystem::path> files;
    const auto folder = machine->HostPath(u"C:\\Windows\\temp\\NRP-K70");
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(folder, ec)) {
        const std::string name = entry.path().filename().string();
        if (name.size() > 11 && name.substr(name.size() - 11) == "_OEMUNI.LOG") files.push_back(entry.path());
    }
    std::sort(files.begin(), files.end());
    std::vector<std::string> lines;
    for (const auto& file : files) {
        std::ifstream in(file, std::ios::binary);
        std::string line;
        while (std::getline(in, line)) {
            if (!line.empty() && line.back() == '\r') line.pop_back();
            if (!line.empty() && line.back() == ' ') line.pop_back();
            const size_t stamp = line.find(": ");
            lines.push_back(stamp == std::string::npos ? line : line.substr(stamp + 2));
        }
    }
    return lines;
}

bool RasterTest::HasLogLine(const std::string& message)
{
    for (const auto& line : LogLines()) {
        if (line == message) return true;
    }
    return false;
}

RGBQUAD Rgb(BYTE r, BYTE g, BYTE b)
{
    return RGBQUAD{b, g, r, 0};
}

void MakeMonoImage(RasterImage& image, const std::vector<std::string>& rows)
{
    ASSERT_FALSE(rows.empty());
    ASSERT_TRUE(image.Create(static_cast<DWORD>(rows[0].size()), static_cast<DWORD>(rows.size()), 1));
    image.SetPaletteColor(0, Rgb(0, 0, 0));
    image.SetPaletteColor(1, Rgb(255, 255, 255));
    for (size_t y = 0; y < rows.size(); ++y) {
        for (size_t x = 0; x < rows[y].size(); ++x) {
            image.WritePixelIndex(static_cast<LONG>(x), static_cast<LONG>(y), rows[y][x] == '#' ? 0 : 1);
        }
    }
}

void MakeGrayImage(RasterImage& image, const std::vector<std::vector<BYTE>>& levels)
{
    ASSERT_FALSE(levels.empty());
    ASSERT_TRUE(image.Create(static_cast<DWORD>(levels[0].size()), static_cast<DWORD>(levels.size()), 8));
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
            row += image.ReadPixelIndex(static_cast<LONG>(x), static_cast<LONG>(y)) == 0 ? '#' : '.';
        }
        rows.push_back(row);
    }
    return rows;
}

}  // namespace rastertest
