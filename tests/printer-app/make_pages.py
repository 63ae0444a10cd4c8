#!/usr/bin/env python3
"""Pages for the printer application's tests, written from the file formats' rules:
  make_pages.py png OUT W H PATTERN [X0]
                                        a grey PNG (8-bit, no resolution chunk); X0: the
                                        pattern's column at the picture's left edge (0)
  make_pages.py pwg OUT W H BITS ROWS   a PWG raster stream of one page at 203 dpi; ROWS of the
                                        page's rows are sent (fewer than H: a damaged stream)
  make_pages.py pwg-empty OUT           a PWG raster stream without pages
  make_pages.py pwg-picture OUT IN.png  a PWG raster stream of one 8-bit grey page at 203 dpi
                                        whose rows are the grey PNG's
PATTERN: "checks" (24-dot squares, black and grey, the last row black) or "bw" (black and white
squares only, the last row black)."""
import struct
import sys

import gray_png


def png(path, w, h, pattern, x0=0):
    pix = bytearray([255]) * (w * h)
    for y in range(h):
        for x in range(x0, x0 + w):
            if y == h - 1 or (x // 24 + y // 24) % 2 == 0:
                pix[y * w + x - x0] = 0 if pattern == "bw" or (x + y) % 3 else 128
    gray_png.write(path, w, [pix[y * w:(y + 1) * w] for y in range(h)])


def pwg_header(w, h, bits):
    # The 1796-byte page header, big-endian: four 64-byte strings, then the numbers at their
    # offsets; 203 dpi, 1-bit black (colour space 3) or 8-bit sGray (18).
    hdr = bytearray(1796)
    hdr[0:9] = b"PwgRaster"

    def put(offset, value):
        hdr[offset:offset + 4] = struct.pack(">I", value)

    put(276, 203)
    put(280, 203)
    put(340, 1)                                    # copies
    put(352, w * 72 // 203)                        # page size in points
    put(356, h * 72 // 203)
    put(372, w)                                    # cupsWidth
    put(376, h)                                    # cupsHeight
    put(384, bits)                                 # bits per colour
    put(388, bits)                                 # bits per pixel
    put(392, (w * bits + 7) // 8)                  # bytes per line
    put(400, 3 if bits == 1 else 18)               # colour space
    put(420, 1)                                    # colours
    put(452 + 4 * 3, 0)                            # total page count unknown
    return bytes(hdr)


def pwg_row(w, bits, value):
    # One row of one value: the line repeat byte 0, then runs of up to 128 equal pixels (or bytes).
    n = (w * bits + 7) // 8 if bits == 1 else w
    out = bytearray([0])
    while n > 0:
        run = min(n, 128)
        out += bytes([run - 1, value])
        n -= run
    return bytes(out)


def pwg_literal_row(pixels):
    # One row of 8-bit pixels as literal runs: the line repeat byte 0, then up to 128 pixels
    # each behind the count byte 257 - n (a single pixel as a run of one: the byte 0).
    out = bytearray([0])
    for start in range(0, len(pixels), 128):
        chunk = pixels[start:start + 128]
        out += bytes([257 - len(chunk) if len(chunk) > 1 else 0]) + chunk
    return bytes(out)


def main():
    kind, out = sys.argv[1], sys.argv[2]
    if kind == "png":
        png(out, int(sys.argv[3]), int(sys.argv[4]), sys.argv[5], int(sys.argv[6]) if len(sys.argv) > 6 else 0)
    elif kind == "pwg":
        w, h, bits, rows = (int(a) for a in sys.argv[3:7])
        black = 0xFF if bits == 1 else 0x00
        white = 0x00 if bits == 1 else 0xFF
        rows_data = [pwg_row(w, bits, black if (y // 16) % 2 == 0 else white) for y in range(rows)]
        with open(out, "wb") as f:
            f.write(b"RaS2" + pwg_header(w, h, bits) + b"".join(rows_data))
    elif kind == "pwg-picture":
        w, h, rows = gray_png.read(sys.argv[3])
        with open(out, "wb") as f:
            f.write(b"RaS2" + pwg_header(w, h, 8) + b"".join(pwg_literal_row(r) for r in rows))
    elif kind == "pwg-empty":
        with open(out, "wb") as f:
            f.write(b"RaS2")
    else:
        sys.exit(__doc__)


main()
