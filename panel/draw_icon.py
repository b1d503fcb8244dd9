#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""Draws the panel's icon, a speech bubble carrying three lines of text.

Usage:
  draw_icon.py OUTPUT_DIR        text-speak.png (32 x 32 RGBA, the window
                                 icon) and tarnex.ico (16 x 16 and 32 x 32 at
                                 32 bits per pixel, the Windows program icon)
  draw_icon.py --hicolor DIR     the desktop's icon theme sizes:
                                 DIR/SIZExSIZE/apps/tarnex.png for each size in
                                 THEME_SIZES and DIR/scalable/apps/tarnex.svg

Every shape is a signed distance in a 32-unit frame; each pixel averages
8 x 8 samples, which gives smooth edges. The SVG draws the same shapes as
paths."""

import math
import pathlib
import struct
import sys
import zlib

FILL = (58, 120, 200)
BORDER = (28, 72, 138)
TEXT = (255, 255, 255)
SAMPLES = 8
THEME_SIZES = (32, 48, 64, 128)

# The bubble: a rounded body and a tail, with a border inside their outline.
BODY = (2, 3, 30, 22, 6)  # left, top, right, bottom, corner radius
TAIL = ((8, 19), (16, 19), (6, 29.5))
BORDER_WIDTH = 1.5
# Three lines of text: (left end, row, right end), drawn with round caps.
TEXT_LINES = [(8.5, 9, 23.5), (8.5, 12.5, 20.5), (8.5, 16, 17)]
TEXT_RADIUS = 1.1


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
    return min(rounded_rect(x, y, *BODY), triangle(x, y, *TAIL))


def text(x, y):
    return min(segment(x, y, x0, row, x1, row) for x0, row, x1 in TEXT_LINES) - TEXT_RADIUS


def colour_at(x, y):
    """RGBA of one sample in the 32-unit frame, or None outside the icon."""
    shape = bubble(x, y)
    if shape > 0:
        return None
    if shape > -BORDER_WIDTH:
        return BORDER
    if text(x, y) < 0:
        return TEXT
    return FILL


def render(size):
    """Rows of (r, g, b, a) tuples, straight (not premultiplied) alpha."""
    scale = 32 / size
    # No sample lies farther than this from its pixel's centre. The distances
    # change by at most as much as the point moves, so a pixel whose centre
    # is farther than this from every edge has one colour throughout.
    reach = scale * 0.7072
    rows = []
    for py in range(size):
        row = []
        for px in range(size):
            cx, cy = (px + 0.5) * scale, (py + 0.5) * scale
            shape = bubble(cx, cy)
            if min(abs(shape), abs(shape + BORDER_WIDTH), abs(text(cx, cy))) > reach:
                c = colour_at(cx, cy)
                row.append((*c, 255) if c else (0, 0, 0, 0))
                continue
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


def inset_triangle(corners, distance):
    """The triangle whose edges lie distance inside those of corners: each
    edge moved inwards along its normal, neighbouring edges intersected."""
    centre = [sum(c[i] for c in corners) / 3 for i in (0, 1)]
    lines = []
    for (ax, ay), (bx, by) in zip(corners, corners[1:] + corners[:1]):
        nx, ny = by - ay, ax - bx
        length = math.hypot(nx, ny)
        nx, ny = nx / length, ny / length
        if (centre[0] - ax) * nx + (centre[1] - ay) * ny < 0:
            nx, ny = -nx, -ny
        lines.append((nx, ny, nx * ax + ny * ay + distance))
    result = []
    for (n1x, n1y, c1), (n2x, n2y, c2) in zip(lines[-1:] + lines[:-1], lines):
        det = n1x * n2y - n1y * n2x
        result.append(((c1 * n2y - c2 * n1y) / det, (n1x * c2 - n2x * c1) / det))
    return result


def svg():
    """The same shapes as paths: the bubble in the border's colour, the
    bubble moved in by the border's width in the fill's, the text lines as
    strokes with round caps."""
    def colour(rgb):
        return "#%02x%02x%02x" % rgb

    def body(inset):
        left, top, right, bottom, radius = BODY
        return (f'<rect x="{left + inset:g}" y="{top + inset:g}" width="{right - left - 2 * inset:g}" '
                f'height="{bottom - top - 2 * inset:g}" rx="{radius - inset:g}"/>')

    def tail(corners):
        return '<polygon points="' + " ".join(f"{x:.4f},{y:.4f}" for x, y in corners) + '"/>'

    lines = "".join(f'\n    <line x1="{x0:g}" y1="{row:g}" x2="{x1:g}" y2="{row:g}"/>'
                    for x0, row, x1 in TEXT_LINES)
    return (f'<svg xmlns="http://www.w3.org/2000/svg" width="32" height="32" viewBox="0 0 32 32">\n'
            f'  <g fill="{colour(BORDER)}">{body(0)}{tail(list(TAIL))}</g>\n'
            f'  <g fill="{colour(FILL)}">{body(BORDER_WIDTH)}{tail(inset_triangle(list(TAIL), BORDER_WIDTH))}</g>\n'
            f'  <g stroke="{colour(TEXT)}" stroke-width="{2 * TEXT_RADIUS:g}" stroke-linecap="round">{lines}\n'
            f'  </g>\n</svg>\n')


def write_theme(directory):
    for size in THEME_SIZES:
        folder = pathlib.Path(directory, f"{size}x{size}", "apps")
        folder.mkdir(parents=True, exist_ok=True)
        (folder / "tarnex.png").write_bytes(png(render(size)))
    folder = pathlib.Path(directory, "scalable", "apps")
    folder.mkdir(parents=True, exist_ok=True)
    (folder / "tarnex.svg").write_text(svg(), encoding="ascii")


def main():
    if len(sys.argv) == 3 and sys.argv[1] == "--hicolor":
        write_theme(sys.argv[2])
        return
    out = sys.argv[1] if len(sys.argv) > 1 else "."
    large = render(32)
    with open(f"{out}/text-speak.png", "wb") as f:
        f.write(png(large))
    with open(f"{out}/tarnex.ico", "wb") as f:
        f.write(ico([(16, dib(render(16))), (32, dib(large))]))


if __name__ == "__main__":
    main()
