#!/usr/bin/env python3
"""Do the printed paper's rows of ink lie where the page put them?
  ink_rows.py PAGE.png PAPER.png SCALE SHIFT TOLERANCE MIN-LINES
PAGE.png is the picture that was printed, PAPER.png the paper nrpk70-view drew (its first 576
columns are the paper, the grey margin with the labels is to their right); both 8-bit grey.
A band is a run of rows with ink (a dot darker than mid-grey) between blank rows. The page's
bands, their first and last rows y moved to y * SCALE + SHIFT (how the job scaled and placed the
page), must be the paper's bands one for one, every start and end within TOLERANCE rows, and at
least MIN-LINES of the page's bands must be as tall as a line of text (8 to 40 rows: a 17-dot
font's letters to a double-height 24-dot font's). Prints the bands; exits 1 when they do not
match."""
import sys

import gray_png

PAPER_WIDTH = 576        # the paper's columns in nrpk70-view's picture
TEXT_LINE_ROWS = (8, 40)  # the ink of a line of text, shortest and tallest
GAP_ROWS = 2             # blank rows that end a band (a single blank row can be halftoning's)


def bands(path, columns):
    _, _, rows = gray_png.read(path)
    inked = [min(r[:columns]) < 128 for r in rows]
    found, start, blank = [], None, 0
    for y, ink in enumerate(inked + [False] * GAP_ROWS):
        if ink:
            if start is None:
                start = y
            blank, end = 0, y
        elif start is not None:
            blank += 1
            if blank == GAP_ROWS:
                found.append((start, end))
                start = None
    return found


def main():
    if len(sys.argv) != 7:
        sys.exit(__doc__)
    page, paper = bands(sys.argv[1], 10 ** 6), bands(sys.argv[2], PAPER_WIDTH)
    scale, shift, tolerance = (float(a) for a in sys.argv[3:6])
    min_lines = int(sys.argv[6])
    expected = [(a * scale + shift, b * scale + shift) for a, b in page]
    print("page bands, placed: " + " ".join("%.0f-%.0f" % e for e in expected))
    print("paper bands:        " + " ".join("%d-%d" % p for p in paper))
    lines = sum(1 for a, b in page if TEXT_LINE_ROWS[0] <= b - a + 1 <= TEXT_LINE_ROWS[1])
    if lines < min_lines:
        sys.exit("only %d lines of text on the page, %d wanted" % (lines, min_lines))
    if len(paper) != len(expected):
        sys.exit("the paper has %d bands of ink, the page %d" % (len(paper), len(expected)))
    worst = max(max(abs(p[0] - e[0]), abs(p[1] - e[1])) for p, e in zip(paper, expected))
    print("%d bands, %d lines of text, worst miss %.1f rows (tolerance %.1f)" % (len(paper), lines, worst, tolerance))
    if worst > tolerance:
        sys.exit("a band of ink is %.1f rows from its place" % worst)


main()
