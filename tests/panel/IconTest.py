# SPDX-License-Identifier: GPL-3.0-or-later
"""The icons as the desktop shows them: every theme size decodes to a square
of that size, the committed window and Windows icons are what the script
draws today, and the scalable SVG, rasterised by librsvg at each size, looks
like the drawn PNG of that size.

Usage: IconTest.py HICOLOR_DIR (the build's icon theme folder)"""

import pathlib
import struct
import subprocess
import sys
import tempfile
import unittest
import zlib

ROOT = pathlib.Path(__file__).resolve().parents[2]
SIZES = (32, 48, 64, 128)
THEME = None


def decode_png(data):
    """(width, height, rows of (r, g, b, a)) of an 8-bit RGBA PNG, any row
    filters."""
    assert data[:8] == b"\x89PNG\r\n\x1a\n", "not a PNG"
    position, chunks, header = 8, [], None
    while position < len(data):
        length, kind = struct.unpack(">I4s", data[position:position + 8])
        body = data[position + 8:position + 8 + length]
        if kind == b"IHDR":
            header = struct.unpack(">IIBBBBB", body)
        elif kind == b"IDAT":
            chunks.append(body)
        position += 12 + length
    width, height, depth, colour, _, _, interlace = header
    assert (depth, colour, interlace) == (8, 6, 0), f"not 8-bit RGBA: {header}"
    raw = zlib.decompress(b"".join(chunks))
    stride = 4 * width
    rows, previous = [], bytearray(stride)
    for y in range(height):
        kind = raw[y * (stride + 1)]
        line = bytearray(raw[y * (stride + 1) + 1:(y + 1) * (stride + 1)])
        for i in range(stride):
            left = line[i - 4] if i >= 4 else 0
            up = previous[i]
            corner = previous[i - 4] if i >= 4 else 0
            if kind == 1:
                line[i] = (line[i] + left) & 0xFF
            elif kind == 2:
                line[i] = (line[i] + up) & 0xFF
            elif kind == 3:
                line[i] = (line[i] + (left + up) // 2) & 0xFF
            elif kind == 4:
                estimate = left + up - corner
                pa, pb, pc = abs(estimate - left), abs(estimate - up), abs(estimate - corner)
                line[i] = (line[i] + (left if pa <= pb and pa <= pc else up if pb <= pc else corner)) & 0xFF
        rows.append([tuple(line[x:x + 4]) for x in range(0, stride, 4)])
        previous = line
    return width, height, rows


def premultiplied(pixel):
    r, g, b, a = pixel
    return (r * a / 255, g * a / 255, b * a / 255, a)


class Icons(unittest.TestCase):
    def test_every_theme_size_is_a_square_of_that_size(self):
        for size in SIZES:
            with self.subTest(size=size):
                width, height, rows = decode_png((THEME / f"{size}x{size}/apps/tarnex.png").read_bytes())
                self.assertEqual((width, height), (size, size))
                # Transparent corners, an opaque bubble.
                self.assertEqual(rows[0][0][3], 0)
                self.assertEqual(rows[size // 2][size // 2][3], 255)

    def test_committed_icons_are_what_the_script_draws(self):
        with tempfile.TemporaryDirectory() as directory:
            subprocess.run([sys.executable, ROOT / "panel/draw_icon.py", directory], check=True)
            for name in ("text-speak.png", "tarnex.ico"):
                with self.subTest(name):
                    self.assertEqual(pathlib.Path(directory, name).read_bytes(),
                                     (ROOT / "panel" / name).read_bytes())
        self.assertEqual(decode_png((THEME / "32x32/apps/tarnex.png").read_bytes()),
                         decode_png((ROOT / "panel/text-speak.png").read_bytes()))

    def test_scalable_icon_matches_the_drawn_sizes(self):
        svg = THEME / "scalable/apps/tarnex.svg"
        for size in SIZES:
            with self.subTest(size=size):
                rasterised = subprocess.run(["rsvg-convert", "-w", str(size), "-h", str(size), svg],
                                            capture_output=True, check=True).stdout
                _, _, from_svg = decode_png(rasterised)
                _, _, drawn = decode_png((THEME / f"{size}x{size}/apps/tarnex.png").read_bytes())
                differences = [max(abs(p - q) for p, q in zip(premultiplied(a), premultiplied(b)))
                               for row_a, row_b in zip(from_svg, drawn) for a, b in zip(row_a, row_b)]
                # Edges are smoothed a little differently (by up to 26 of
                # 255 here); a shape out of place or in the wrong colour, even
                # the border's against the fill's, differs by more.
                self.assertLess(max(differences), 40)
                self.assertLess(sum(differences) / len(differences), 1.5)


if __name__ == "__main__":
    THEME = pathlib.Path(sys.argv.pop(1))
    unittest.main()
