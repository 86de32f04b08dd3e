#!/usr/bin/env python3
"""Draws the Tamsell brand mark as the program icon and writes it next to this script.

    python3 assets/icons/make_icons.py

Output: tamsell-<size>.png for 16, 32, 48, 64, 128 and 256 pixels, and tamsell.ico holding
those six PNG images (the icon group of the Windows executable). The files are committed, so
the build needs neither Python nor an image library; run this again only to change the mark.

The mark: a rounded square filled with the violet brand gradient (#755be7 at the top left to
#9b6cf0 at the bottom right) carrying four white sound-wave bars laid out like the bars of the
32x32 tray image (2 units wide, 2 apart, 6/12/17/9 units high), centred. Only the standard
library is used; edges are anti-aliased by 4x4 supersampling.
"""
import os
import struct
import zlib

SIZES = (16, 32, 48, 64, 128, 256)
GRID = 32.0  # the mark is designed on the tray image's 32-unit grid
CORNER = 7.0  # corner radius of the square, in grid units
INSET = 1.0  # transparent margin around the square, like the tray disc's
START = (0x75, 0x5B, 0xE7)
END = (0x9B, 0x6C, 0xF0)
# (left edge, height) of each bar in grid units; 2 units wide, rounded ends, centred on y = 16.
BARS = ((9.0, 6.0), (13.0, 12.0), (17.0, 17.0), (21.0, 9.0))
BAR_WIDTH = 2.0
SUPERSAMPLE = 4


def inside_rounded_rect(x, y, left, top, right, bottom, radius):
    if x < left or x > right or y < top or y > bottom:
        return False
    cx = min(max(x, left + radius), right - radius)
    cy = min(max(y, top + radius), bottom - radius)
    return (x - cx) ** 2 + (y - cy) ** 2 <= radius * radius


def inside_bar(x, y):
    for left, height in BARS:
        top = 16.0 - height / 2
        if inside_rounded_rect(x, y, left, top, left + BAR_WIDTH, top + height, BAR_WIDTH / 2):
            return True
    return False


def render(size):
    """RGBA rows, top to bottom, straight (not premultiplied) alpha."""
    scale = GRID / size
    n = SUPERSAMPLE
    rows = []
    for py in range(size):
        row = bytearray()
        for px in range(size):
            square = white = 0
            for sy in range(n):
                for sx in range(n):
                    x = (px + (sx + 0.5) / n) * scale
                    y = (py + (sy + 0.5) / n) * scale
                    if inside_rounded_rect(x, y, INSET, INSET, GRID - INSET, GRID - INSET, CORNER):
                        square += 1
                        if inside_bar(x, y):
                            white += 1
            if square == 0:
                row += b"\0\0\0\0"
                continue
            # Diagonal gradient: 0 at the top-left corner, 1 at the bottom-right one.
            t = ((px + 0.5) + (py + 0.5)) / (2 * size)
            violet = [a + (b - a) * t for a, b in zip(START, END)]
            w = white / square
            rgb = [round(c * (1 - w) + 255 * w) for c in violet]
            row += bytes(rgb) + bytes([round(255 * square / (n * n))])
        rows.append(bytes(row))
    return rows


def png(size, rows):
    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body))

    raw = b"".join(b"\0" + r for r in rows)  # filter type 0 on every row
    header = struct.pack(">IIBBBBB", size, size, 8, 6, 0, 0, 0)  # 8-bit RGBA
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header)
            + chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b""))


def ico(images):
    """An .ico file whose entries are PNG images (the format Windows Vista and later read)."""
    out = struct.pack("<HHH", 0, 1, len(images))
    offset = 6 + 16 * len(images)
    for size, data in images:
        dim = 0 if size == 256 else size  # 0 stands for 256 in the one-byte fields
        out += struct.pack("<BBBBHHII", dim, dim, 0, 0, 1, 32, len(data), offset)
        offset += len(data)
    return out + b"".join(data for _, data in images)


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    images = []
    for size in SIZES:
        data = png(size, render(size))
        with open(os.path.join(here, f"tamsell-{size}.png"), "wb") as f:
            f.write(data)
        images.append((size, data))
    with open(os.path.join(here, "tamsell.ico"), "wb") as f:
        f.write(ico(images))


if __name__ == "__main__":
    main()
