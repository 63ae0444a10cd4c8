// rastertest_support.h - fixtures and helpers of the raster pipeline tests.
//
// RasterTest: a fresh simulated machine (the diagnostic log writes into it), a zero-filled device
// state reachable through a DEVOBJ, released at the end. LogLines() answers the messages of the
// diagnostic log without their time stamps.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "bytes.h"
#include "devstate.h"
#include "nk/sim.h"
#include "rasterencode.h"
#include "rasterimage.h"

namespace rastertest {

using nktest::Bytes;

// Collects everything appended to it; can be told to refuse.
class VectorSink : public CPrintDataSink {
public:
    BOOL AddPrintDataTobeSent(const BYTE* pBuffer, DWORD dwCount) override;
    DWORD PrintDataSize() const override { return static_cast<DWORD>(bytes.size()); }
    Bytes bytes;
    bool bRefuse = false;
};

class RasterTest : public ::testing::Test {
protected:
    RasterTest();
    ~RasterTest() override;

    // Messages of the ANSI diagnostic log, in order, without time stamp and line end.
    std::vector<std::string> LogLines();
    bool HasLogLine(const std::string& message);

    nk::sim::ScopedMachine machine;
    std::unique_ptr<OemPDEV> pdev;
    DEVOBJ devobj{};
};

// An image of W x H at bpp whose pixels come from a text picture: row strings of '#' (black) and
// '.' (white) for 1 bit, table {black, white}.
void MakeMonoImage(RasterImage& image, const std::vector<std::string>& rows);
// 8-bit grey image with the grey ramp as table, pixel (x, y) = levels[y][x].
void MakeGrayImage(RasterImage& image, const std::vector<std::vector<BYTE>>& levels);
// The picture of a 1-bit image (index 0 '#', 1 '.').
std::vector<std::string> MonoPicture(const RasterImage& image);

RGBQUAD Rgb(BYTE r, BYTE g, BYTE b);

// ---- a decoder of both raster wire formats (test oracle) -------------------------------------
// Planes of a decoded stream of raster blocks only: planes[p] = all rows of plane p, strip after
// strip; bOk false (with the reason) at the first byte that does not fit the format.
struct Decoded {
    bool bOk = true;
    std::string error;
    DWORD dwBytesPerRow = 0;
    std::vector<Bytes> planes;
    std::vector<DWORD> stripRows;
};
Decoded DecodePlain(const Bytes& stream, DWORD dwPlanes);
Decoded DecodeCompressed(const Bytes& stream, DWORD dwPlanes);

// A page's stream cut into raster stretches and the bytes between them (device-font lines):
// consecutive raster blocks form one stretch. Single plane, plain or compressed.
struct PageSegment {
    bool bRaster = false;
    DWORD dwBytesPerRow = 0;
    std::vector<Bytes> rows;  // raster: plane bytes of each row
    Bytes other;              // anything else
};
std::vector<PageSegment> SplitPage(const Bytes& stream);

}  // namespace rastertest
