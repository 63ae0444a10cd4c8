#!/usr/bin/env python3
"""A receipt as a client application prints it, from the picture of a receipt (an 8-bit grey
PNG, such as nrpk70-print --png draws):
  receipt_pdf.py PAPER.png WIDTH HEIGHT OUT.pdf OUT.png
keeps the top-left WIDTH x HEIGHT dots of the picture and writes them as a PDF page of an
80 mm roll (the picture 72 mm wide between 4 mm margins, as long as it is at 203 dpi) and as a
PNG."""
import sys
import zlib

import gray_png


def write_pdf(path, w, rows):
    h = len(rows)
    pt = 72 / 203  # points per dot
    page_w, page_h = 80 / 25.4 * 72, h * pt
    image = zlib.compress(b"".join(rows))
    content = ("q %.3f 0 0 %.3f %.3f 0 cm /Im0 Do Q" % (w * pt, page_h, 4 / 25.4 * 72)).encode()
    objects = [
        b"<< /Type /Catalog /Pages 2 0 R >>",
        b"<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        ("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 %.3f %.3f] /Resources << /XObject << /Im0 5 0 R >> >> "
         "/Contents 4 0 R >>" % (page_w, page_h)).encode(),
        b"<< /Length %d >>\nstream\n" % len(content) + content + b"\nendstream",
        b"<< /Type /XObject /Subtype /Image /Width %d /Height %d /ColorSpace /DeviceGray /BitsPerComponent 8 "
        b"/Filter /FlateDecode /Length %d >>\nstream\n" % (w, h, len(image)) + image + b"\nendstream",
    ]
    out, offsets = bytearray(b"%PDF-1.4\n"), []
    for i, body in enumerate(objects, 1):
        offsets.append(len(out))
        out += b"%d 0 obj\n" % i + body + b"\nendobj\n"
    xref = len(out)
    out += b"xref\n0 %d\n0000000000 65535 f \n" % (len(objects) + 1)
    for o in offsets:
        out += b"%010d 00000 n \n" % o
    out += b"trailer\n<< /Size %d /Root 1 0 R >>\nstartxref\n%d\n%%%%EOF\n" % (len(objects) + 1, xref)
    open(path, "wb").write(out)


def main():
    if len(sys.argv) != 6:
        sys.exit(__doc__)
    _, _, rows = gray_png.read(sys.argv[1])
    w, h = int(sys.argv[2]), int(sys.argv[3])
    kept = [r[:w] for r in rows[:h]]
    write_pdf(sys.argv[4], w, kept)
    gray_png.write(sys.argv[5], w, kept)


main()
