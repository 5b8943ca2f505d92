#!/usr/bin/env python3
"""Writes app_icon.ico: the program's mark (a white V on an indigo disc) at
256 px (32-bit, PNG) and at 48, 32 and 16 px, each at 4, 8 and 32 bits."""
import struct
import zlib

INDIGO = (79, 70, 229)
WHITE = (255, 255, 255)
PALETTE4 = [(0, 0, 0), INDIGO, WHITE] + [(0, 0, 0)] * 13
PALETTE8 = PALETTE4 + [(0, 0, 0)] * 240


def pixel(size, x, y):
    """(rgb, alpha) of the mark at pixel centre (x, y)."""
    u, v = (x + 0.5) / size, (y + 0.5) / size
    if (u - 0.5) ** 2 + (v - 0.5) ** 2 > 0.25:
        return (0, 0, 0), 0
    # The V: two strokes from the top corners to the bottom middle.
    def near(ax, ay, bx, by):
        dx, dy = bx - ax, by - ay
        t = max(0.0, min(1.0, ((u - ax) * dx + (v - ay) * dy) / (dx * dx + dy * dy)))
        return ((u - ax - t * dx) ** 2 + (v - ay - t * dy) ** 2) ** 0.5 < 0.07
    if near(0.3, 0.3, 0.5, 0.72) or near(0.7, 0.3, 0.5, 0.72):
        return WHITE, 255
    return INDIGO, 255


def png(size):
    rows = b""
    for y in range(size):
        rows += b"\0" + b"".join(bytes(pixel(size, x, y)[0]) + bytes([pixel(size, x, y)[1]]) for x in range(size))
    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))
    header = struct.pack(">IIBBBBB", size, size, 8, 6, 0, 0, 0)
    return b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(rows, 9)) + chunk(b"IEND", b"")


def bmp(size, bits):
    pixels = [[pixel(size, x, y) for x in range(size)] for y in range(size)]
    def index(rgb):
        return {(0, 0, 0): 0, INDIGO: 1, WHITE: 2}[rgb]
    header = struct.pack("<IiiHHIIiiII", 40, size, size * 2, 1, bits, 0, 0, 0, 0, 0, 0)
    palette = b""
    if bits in (4, 8):
        palette = b"".join(bytes((b, g, r, 0)) for r, g, b in (PALETTE4 if bits == 4 else PALETTE8))
    xor = b""
    for y in reversed(range(size)):  # bottom-up
        row = b""
        if bits == 32:
            row = b"".join(bytes((rgb[2], rgb[1], rgb[0], a)) for rgb, a in pixels[y])
        elif bits == 8:
            row = bytes(index(rgb) for rgb, _ in pixels[y])
        else:
            idx = [index(rgb) for rgb, _ in pixels[y]]
            row = bytes((idx[i] << 4) | idx[i + 1] for i in range(0, size, 2))
        xor += row + b"\0" * ((4 - len(row) % 4) % 4)
    mask = b""
    for y in reversed(range(size)):
        bitsrow = 0
        out = b""
        for x in range(size):
            bitsrow = (bitsrow << 1) | (1 if pixels[y][x][1] == 0 else 0)
            if x % 8 == 7:
                out += bytes([bitsrow])
                bitsrow = 0
        mask += out + b"\0" * ((4 - len(out) % 4) % 4)
    return header + palette + xor + mask


def main():
    images = [(256, 32, png(256))]
    for size in (48, 32, 16):
        for bits in (4, 8, 32):
            images.append((size, bits, bmp(size, bits)))
    directory = struct.pack("<HHH", 0, 1, len(images))
    offset = 6 + 16 * len(images)
    entries, data = b"", b""
    for size, bits, blob in images:
        colours = 16 if bits == 4 else 0
        entries += struct.pack("<BBBBHHII", size % 256, size % 256, colours, 0, 1, bits, len(blob), offset + len(data))
        data += blob
    with open(__file__.rsplit("/", 1)[0] + "/app_icon.ico", "wb") as f:
        f.write(directory + entries + data)


if __name__ == "__main__":
    main()
