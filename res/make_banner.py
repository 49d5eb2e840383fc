#!/usr/bin/env python3
"""Draws the program's banner (bitmap resource 138) and stores it the way a resource holds a
bitmap: a 40-byte BITMAPINFOHEADER followed by bottom-up 32-bit pixel rows, no file header.

    python3 res/make_banner.py                  # writes res/bitmaps/banner.dib
    python3 res/make_banner.py --png out.png    # also writes a preview

Only the standard library is used; the lettering is a small stroke font drawn here, so the
picture does not depend on the fonts of the machine that regenerates it.
"""

import argparse
import math
import pathlib
import struct
import zlib

WIDTH, HEIGHT = 705, 100
WHITE = (255, 255, 255)
GREEN = (40, 146, 74)
DARK_GREEN = (18, 84, 44)
LINE_GREEN = (46, 125, 60)
BRIGHT_GREEN = (120, 200, 80)
GREY = (48, 60, 54)

X_HEIGHT = 0.64


def arc(cx, cy, rx, ry, start, end, steps=28):
    """Points of an elliptic arc, angles in degrees, counter-clockwise with y up."""
    points = []
    for k in range(steps + 1):
        a = math.radians(start + (end - start) * k / steps)
        points.append((cx + rx * math.cos(a), cy + ry * math.sin(a)))
    return points


def glyph(letter):
    """Strokes of a letter (list of polylines) in units of the cap height, baseline at 0, and
    the letter's width."""
    xh = X_HEIGHT
    if letter == "T":
        return [[(0, 1), (0.72, 1)], [(0.36, 1), (0.36, 0)]], 0.72
    if letter == "L":
        return [[(0, 1), (0, 0), (0.56, 0)]], 0.56
    if letter == "r":
        return [[(0, xh), (0, 0)], arc(0.30, xh - 0.30, 0.30, 0.30, 180, 55)], 0.47
    if letter == "e":
        return [[(0.02, 0.33), (0.56, 0.33)], arc(0.29, 0.32, 0.28, 0.32, 0, 320)], 0.57
    if letter == "l":
        return [[(0, 1.02), (0, 0)]], 0.0
    if letter == "i":
        return [[(0, xh), (0, 0)], [(0, 0.88), (0, 0.88)]], 0.0
    if letter == "o":
        return [arc(0.29, 0.32, 0.29, 0.32, 0, 360, 40)], 0.58
    if letter in "nh":
        arch = arc(0.24, xh - 0.26, 0.24, 0.26, 180, 0) + [(0.48, 0)]
        top = 1 if letter == "h" else xh
        return [[(0, top), (0, 0)], arch], 0.48
    if letter == "c":
        return [arc(0.28, 0.32, 0.28, 0.32, 40, 320)], 0.54
    if letter == "a":
        return [arc(0.25, 0.19, 0.25, 0.19, 0, 360, 36), [(0.5, 0.42), (0.5, 0)],
                arc(0.26, 0.42, 0.24, 0.22, 160, 0)], 0.5
    if letter == "k":
        return [[(0, 1), (0, 0)], [(0.46, xh), (0, 0.24)], [(0.16, 0.35), (0.5, 0)]], 0.5
    if letter == "s":
        return [arc(0.24, 0.48, 0.22, 0.16, 25, 270) + arc(0.24, 0.16, 0.24, 0.16, 90, -155)], 0.48
    if letter == "t":
        return [[(0.16, 0.9), (0.16, 0.1), (0.22, 0.02), (0.34, 0), (0.42, 0.03)],
                [(0, xh), (0.38, xh)]], 0.42
    if letter == "w":
        return [[(0, xh), (0.16, 0), (0.32, 0.5), (0.48, 0), (0.64, xh)]], 0.64
    if letter == " ":
        return [], 0.18
    raise ValueError("no glyph for " + repr(letter))


def text_segments(text, left, baseline, cap_height, gap):
    """Line segments of a text in pixel coordinates (y down)."""
    segments = []
    x = left
    for letter in text:
        strokes, width = glyph(letter)
        for stroke in strokes:
            points = [(x + px * cap_height, baseline - py * cap_height) for px, py in stroke]
            if len(points) == 1:
                points = points * 2
            segments += list(zip(points, points[1:]))
        x += (width + gap) * cap_height
    return segments


def distance_to_segment(px, py, a, b):
    ax, ay = a
    bx, by = b
    dx, dy = bx - ax, by - ay
    length2 = dx * dx + dy * dy
    t = 0.0 if length2 == 0 else max(0.0, min(1.0, ((px - ax) * dx + (py - ay) * dy) / length2))
    return math.hypot(px - (ax + t * dx), py - (ay + t * dy))


class Canvas:
    def __init__(self):
        self.pixels = [[WHITE] * WIDTH for _ in range(HEIGHT)]

    def gradient(self):
        for x in range(WIDTH):
            s = (x / (WIDTH - 1)) ** 1.5
            colour = tuple(round(w + (g - w) * s) for w, g in zip(WHITE, GREEN))
            for y in range(HEIGHT):
                self.pixels[y][x] = colour

    def strokes(self, segments, radius, colour):
        """Draws round-capped strokes, anti-aliased; overlapping strokes blend once."""
        coverage = {}
        for a, b in segments:
            x0 = max(0, int(min(a[0], b[0]) - radius - 1))
            x1 = min(WIDTH - 1, int(max(a[0], b[0]) + radius + 1))
            y0 = max(0, int(min(a[1], b[1]) - radius - 1))
            y1 = min(HEIGHT - 1, int(max(a[1], b[1]) + radius + 1))
            for y in range(y0, y1 + 1):
                for x in range(x0, x1 + 1):
                    d = distance_to_segment(x + 0.5, y + 0.5, a, b)
                    c = max(0.0, min(1.0, radius + 0.5 - d))
                    if c > coverage.get((x, y), 0.0):
                        coverage[(x, y)] = c
        for (x, y), c in coverage.items():
            old = self.pixels[y][x]
            self.pixels[y][x] = tuple(round(o + (n - o) * c) for o, n in zip(old, colour))

    def disc(self, centre, radius, colour):
        self.strokes([(centre, centre)], radius, colour)


def draw_banner():
    canvas = Canvas()
    canvas.gradient()

    # The logo: a small trellis of hosts, a diamond of 3 x 3 nodes joined to their neighbours.
    cx, cy, step = 50, 50, 18.5

    def node(i, j):
        return (cx + (i - j) * step, cy + (i + j) * step)

    links = []
    for i in range(3):
        for j in range(3):
            if i < 2:
                links.append((node(i - 1, j - 1), node(i, j - 1)))
            if j < 2:
                links.append((node(i - 1, j - 1), node(i - 1, j)))
    canvas.strokes(links, 1.6, LINE_GREEN)
    for i in range(3):
        for j in range(3):
            centre = node(i - 1, j - 1)
            canvas.disc(centre, 6.2, DARK_GREEN)
            canvas.disc(centre, 3.0, BRIGHT_GREEN if (i, j) == (1, 1) else WHITE)

    canvas.strokes(text_segments("Trellion", 112, 60, 46, 0.24), 3.3, DARK_GREEN)
    canvas.strokes(text_segments("Local network host scanner", 114, 86, 14, 0.26), 0.95, GREY)
    return canvas.pixels


def info_header_and_rows(pixels):
    row_bytes = WIDTH * 4
    header = struct.pack("<IiiHHIIiiII", 40, WIDTH, HEIGHT, 1, 32, 0, row_bytes * HEIGHT,
                         3780, 3780, 0, 0)
    rows = bytearray()
    for row in reversed(pixels):  # bottom-up
        for r, g, b in row:
            rows += bytes((b, g, r, 255))
    return header + bytes(rows)


def png(pixels):
    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body))

    raw = b"".join(b"\0" + bytes(v for p in row for v in p) for row in pixels)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", WIDTH, HEIGHT, 8, 2, 0, 0, 0))
            + chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b""))


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    here = pathlib.Path(__file__).resolve().parent
    parser.add_argument("--out", type=pathlib.Path, default=here / "bitmaps" / "banner.dib")
    parser.add_argument("--png", type=pathlib.Path, help="also write a PNG preview here")
    arguments = parser.parse_args()
    pixels = draw_banner()
    arguments.out.write_bytes(info_header_and_rows(pixels))
    if arguments.png:
        arguments.png.write_bytes(png(pixels))


if __name__ == "__main__":
    main()
