// png.h - a tiny PNG writer for the dialog driver's pictures: 8-bit RGB, the image data in
// zlib's stored (uncompressed) blocks, so no compression library is needed.
//
//   WritePng(L"port-dialog.png", nWidth, nHeight, rgb);   // rgb: rows top-down, 3 bytes a pixel
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// False when the file cannot be written or the sizes do not fit the pixels.
bool WritePng(const std::wstring& strPath, int nWidth, int nHeight, const std::vector<uint8_t>& rgb);
