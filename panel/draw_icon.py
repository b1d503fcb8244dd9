#!/usr/bin/env python3
"""Draws the panel's icon, a speech bubble carrying three lines of text, as
text-speak.png (32 x 32 RGBA, the window icon) and tarnex.ico (16 x 16 and
32 x 32 at 32 bits per pixel, the Windows program icon).

Usage: draw_icon.py OUTPUT_DIR. Every shape is a signed distance in a 32-unit
frame; each pixel averages 8 x 8 samples, which gives smooth edges."""

import math
import struct
import sys
import zlib

FILL = (58, 120, 200)
BORDER = (28, 72, 138)
TEXT = (255, 255, 255)
SAMPLES = 8


def rounded_rect(x, y, left, top, right, bottom, radius):
    cx = (left + right) / 2
    cy = (top + bottom) / 2
    qx = abs(x - cx) - ((right - left) / 2 - radius)
    qy = abs(y - cy) - ((bottom - top) / 2 - radius)
    outside = math.hypot(max(qx, 0), max(qy, 0))
    return outside + min(max(qx, qy), 0) - radius


def segment(x, y, ax, ay, bx, by):
    dx, dy = bx - ax, by - ay
    t = max(0.0, min(1.0, ((x - ax) * dx + (y - ay) * dy) / (dx * dx + dy * dy)))
    return math.hypot(x - ax - t * dx, y - ay - t * dy)


def triangle(x, y, a, b, c):
    edges = [(a, b), (b, c), (c, a)]
    distance = min(segment(x, y, *p, *q) for p, q in edges)
    signs = [(q[0] - p[0]) * (y - p[1]) - (q[1] - p[1]) * (x - p[0]) for p, q in edges]
    inside = all(s >= 0 for s in signs) or all(s <= 0 for s in signs)
    return -distance if inside else distance


def bubble(x, y):
    body = rounded_rect(x, y, 2, 3, 30, 22, 6)
    tail = triangle(x, y, (8, 19), (16, 19), (6, 29.5))
    return min(body, tail)


TEXT_LINES = [(8.5, 9, 23.5), (8.5, 12.5, 20.5), (8.5, 16, 17)]


def colour_at(x, y):
    """RGBA of one sample in the 32-unit frame, or None outside the icon."""
    shape = bubble(x, y)
    if shape > 0:
        return None
    if shape > -1.5:
        return BORDER
    if any(segment(x, y, x0, row, x1, row) < 1.1 for x0, row, x1 in TEXT_LINES):
        return TEXT
    return FILL


def render(size):
    """Rows of (r, g, b, a) tuples, straight (not premultiplied) alpha."""
    scale = 32 / size
    rows = []
    for py in range(size):
        row = []
        for px in range(size):
            r = g = b = covered = 0
            for sy in range(SAMPLES):
                for sx in range(SAMPLES):
                    c = colour_at((px + (sx + 0.5) / SAMPLES) * scale,
                                  (py + (sy + 0.5) / SAMPLES) * scale)
                    if c:
                        r += c[0]
                        g += c[1]
                        b += c[2]
                        covered += 1
            if covered:
                row.append((round(r / covered), round(g / covered), round(b / covered),
                            round(255 * covered / SAMPLES ** 2)))
            else:
                row.append((0, 0, 0, 0))
        rows.append(row)
    return rows


def png(rows):
    size = len(rows)

    def chunk(kind, data):
        return (struct.pack(">I", len(data)) + kind + data
                + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF))

    raw = b"".join(b"\0" + bytes(v for pixel in row for v in pixel) for row in rows)
    return (b"\x89PNG\r\n\x1a\n"
            + chunk(b"IHDR", struct.pack(">IIBBBBB", size, size, 8, 6, 0, 0, 0))
            + chunk(b"IDAT", zlib.compress(raw, 9))
            + chunk(b"IEND", b""))


def dib(rows):
    """A 32-bit icon image: header, BGRA rows bottom up, empty AND mask."""
    size = len(rows)
    header = struct.pack("<IiiHHIIiiII", 40, size, 2 * size, 1, 32, 0, 0, 0, 0, 0, 0)
    pixels = b"".join(bytes((b, g, r, a)) for row in reversed(rows) for r, g, b, a in row)
    mask_row = ((size + 31) // 32) * 4
    return header + pixels + bytes(mask_row * size)


def ico(images):
    directory = struct.pack("<HHH", 0, 1, len(images))
    offset = 6 + 16 * len(images)
    entries = b""
    for size, data in images:
        entries += struct.pack("<BBBBHHII", size, size, 0, 0, 1, 32, len(data), offset)
        offset += len(data)
    return directory + entries + b"".join(data for _, data in images)


def main():
    out = sys.argv[1] if len(sys.argv) > 1 else "."
    large = render(32)
    with open(f"{out}/text-speak.png", "wb") as f:
        f.write(png(large))
    with open(f"{out}/tarnex.ico", "wb") as f:
        f.write(ico([(16, dib(render(16))), (32, dib(large))]))


if __name__ == "__main__":
    main()
