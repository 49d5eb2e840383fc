#!/usr/bin/env python3
"""Draws the results list's images: the sort arrows (bitmaps 133 and 134), the row logo
(icon 150) and the copy image (bitmap 152). Standard library only; run it from anywhere
and commit the files it writes next to itself."""

import math
import os
import struct
import zlib

HERE = os.path.dirname(os.path.abspath(__file__))

# --- file writers -------------------------------------------------------------------------

def write_png(path, width, height, pixels):
    """pixels: rows of (r, g, b, a) tuples."""
    raw = bytearray()
    for row in pixels:
        raw.append(0)  # no filter
        for r, g, b, a in row:
            raw += bytes((r, g, b, a))

    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)

    png = b"\x89PNG\r\n\x1a\n"
    png += chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0))
    png += chunk(b"IDAT", zlib.compress(bytes(raw), 9))
    png += chunk(b"IEND", b"")
    with open(path, "wb") as out:
        out.write(png)


# The classic 16-colour palette; the arrows use grey, dark grey and white from it.
PALETTE16 = [
    (0x00, 0x00, 0x00), (0x80, 0x00, 0x00), (0x00, 0x80, 0x00), (0x80, 0x80, 0x00),
    (0x00, 0x00, 0x80), (0x80, 0x00, 0x80), (0x00, 0x80, 0x80), (0x80, 0x80, 0x80),
    (0xC0, 0xC0, 0xC0), (0xFF, 0x00, 0x00), (0x00, 0xFF, 0x00), (0xFF, 0xFF, 0x00),
    (0x00, 0x00, 0xFF), (0xFF, 0x00, 0xFF), (0x00, 0xFF, 0xFF), (0xFF, 0xFF, 0xFF),
]
DARK_GREY, GREY, WHITE = 7, 8, 15


def write_bmp4(path, width, height, indices):
    """A 16-colour BMP; indices: rows (top first) of palette indices."""
    row_bytes = ((width * 4 + 31) // 32) * 4
    pixel_data = bytearray()
    for row in reversed(indices):  # BMP rows run bottom-up
        packed = bytearray()
        for x in range(0, width, 2):
            high = row[x]
            low = row[x + 1] if x + 1 < width else 0
            packed.append((high << 4) | low)
        packed += b"\x00" * (row_bytes - len(packed))
        pixel_data += packed
    palette = b"".join(bytes((b, g, r, 0)) for r, g, b in PALETTE16)
    offset = 14 + 40 + len(palette)
    header = b"BM" + struct.pack("<IHHI", offset + len(pixel_data), 0, 0, offset)
    info = struct.pack("<IiiHHIIiiII", 40, width, height, 1, 4, 0, len(pixel_data), 2835, 2835,
                       16, 16)
    with open(path, "wb") as out:
        out.write(header + info + palette + pixel_data)


# --- sort arrows: 14 x 14, grey ground, an outlined triangle lit from the top left ---------

def line(grid, x0, y0, x1, y1, colour):
    steps = max(abs(x1 - x0), abs(y1 - y0))
    for i in range(steps + 1):
        x = round(x0 + (x1 - x0) * i / steps)
        y = round(y0 + (y1 - y0) * i / steps)
        grid[y][x] = colour


def sort_arrow(up):
    grid = [[GREY] * 14 for _ in range(14)]
    if up:
        # apex at the top; the left edge in shadow, the right edge and the base lit
        line(grid, 7, 3, 3, 10, DARK_GREY)
        line(grid, 7, 3, 11, 10, WHITE)
        line(grid, 3, 10, 11, 10, WHITE)
        grid[3][7] = DARK_GREY
    else:
        # apex at the bottom; the top edge and the left edge in shadow, the right edge lit
        line(grid, 3, 3, 11, 3, DARK_GREY)
        line(grid, 3, 3, 7, 10, DARK_GREY)
        line(grid, 11, 3, 7, 10, WHITE)
    return grid


# --- row logo: 24 x 24, a green disc carrying a white trellis: a diamond of four cells ------

def coverage(size, inside, samples=4):
    cover = [[0.0] * size for _ in range(size)]
    for y in range(size):
        for x in range(size):
            hits = 0
            for sy in range(samples):
                for sx in range(samples):
                    hits += inside(x + (sx + 0.5) / samples, y + (sy + 0.5) / samples)
            cover[y][x] = hits / (samples * samples)
    return cover


def row_logo():
    size, centre, radius = 24, 12.0, 11.5
    reach, half_width = 8.0, 0.75  # trellis half-diagonal and bar half-width, in pixels

    def disc(px, py):
        return (px - centre) ** 2 + (py - centre) ** 2 <= radius ** 2

    def trellis(px, py):
        # u and v run along the two diagonals, in pixels
        u = (px - centre + py - centre) / math.sqrt(2)
        v = (px - centre - (py - centre)) / math.sqrt(2)
        edge = reach / math.sqrt(2)
        if abs(u) > edge + half_width or abs(v) > edge + half_width:
            return False
        bars = (-edge, 0.0, edge)
        return any(abs(u - b) <= half_width for b in bars) or any(abs(v - b) <= half_width for b in bars)

    nodes = [(centre + dx, centre + dy) for dx, dy in ((0, -reach), (reach, 0), (0, reach), (-reach, 0), (0, 0))]

    def node(px, py):
        return any((px - nx) ** 2 + (py - ny) ** 2 <= 1.9 ** 2 for nx, ny in nodes)

    disc_cover = coverage(size, disc)
    mark_cover = coverage(size, lambda px, py: trellis(px, py) or node(px, py))
    pixels = []
    for y in range(size):
        row = []
        for x in range(size):
            # darker green towards the bottom right for a little depth
            shade = (x + y) / (2 * size)
            green = (int(52 - 24 * shade), int(176 - 70 * shade), int(70 - 26 * shade))
            w = mark_cover[y][x]
            colour = tuple(round(c * (1 - w) + 255 * w) for c in green)
            row.append(colour + (round(255 * disc_cover[y][x]),))
        pixels.append(row)
    return size, pixels


# --- copy image: 13 x 13, two overlapping pages ---------------------------------------------

def copy_image():
    size = 13
    clear = (0, 0, 0, 0)
    pixels = [[clear] * size for _ in range(size)]

    def page(left, top, right, bottom, edge):
        for y in range(top, bottom + 1):
            for x in range(left, right + 1):
                border = x in (left, right) or y in (top, bottom)
                pixels[y][x] = edge if border else (255, 255, 255, 255)

    page(0, 0, 7, 9, (96, 96, 96, 255))
    page(4, 3, 12, 12, (48, 48, 48, 255))
    for y in (6, 8, 10):
        for x in range(6, 11):
            pixels[y][x] = (40, 130, 60, 255)
    return size, pixels


def main():
    write_bmp4(os.path.join(HERE, "sort_up.bmp"), 14, 14, sort_arrow(True))
    write_bmp4(os.path.join(HERE, "sort_down.bmp"), 14, 14, sort_arrow(False))
    size, pixels = row_logo()
    write_png(os.path.join(HERE, "row_logo.png"), size, size, pixels)
    size, pixels = copy_image()
    write_png(os.path.join(HERE, "copy.png"), size, size, pixels)


if __name__ == "__main__":
    main()
