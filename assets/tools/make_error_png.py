#!/usr/bin/env python3
"""Writes public/Error.png, the picture shown where a widget's image is missing: a 64 x 64 magenta and
black checkerboard with a white cross, so a missing asset is obvious on screen. Standard library only.

Run from the assets folder (or give the output path): python3 tools/make_error_png.py [public/Error.png]
"""
import struct
import sys
import zlib

SIZE = 64
CELL = 8


def pixel(x, y):
    if abs(x - y) <= 1 or abs(x + y - (SIZE - 1)) <= 1:
        return (255, 255, 255, 255)
    if (x // CELL + y // CELL) % 2 == 0:
        return (255, 0, 255, 255)
    return (0, 0, 0, 255)


def chunk(kind, data):
    body = kind + data
    return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)


def png():
    rows = bytearray()
    for y in range(SIZE):
        rows.append(0)  # filter: none
        for x in range(SIZE):
            rows.extend(pixel(x, y))
    header = struct.pack(">IIBBBBB", SIZE, SIZE, 8, 6, 0, 0, 0)  # 8-bit RGBA
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(bytes(rows), 9))
            + chunk(b"IEND", b""))


def main():
    path = sys.argv[1] if len(sys.argv) > 1 else "public/Error.png"
    with open(path, "wb") as out:
        out.write(png())


if __name__ == "__main__":
    main()
