#!/usr/bin/env python3
"""Draws the toolbar tests' icons (16 and 24 pixels, 32-bit, every pixel
either opaque or clear, so the looks' pixels can be told apart): a red
disk, a green square and a blue triangle, each with a dark outline."""
import os
import struct

HERE = os.path.dirname(os.path.abspath(__file__))
CLEAR = (0, 0, 0, 0)


def draw(shape, size, colour):
    px = [[CLEAR] * size for _ in range(size)]
    c = (size - 1) / 2.0
    for y in range(size):
        for x in range(size):
            if shape == "disk":
                d = ((x - c) ** 2 + (y - c) ** 2) ** 0.5
                inside, edge = d <= size * 0.45, d > size * 0.45 - 1.5
            elif shape == "square":
                m = max(abs(x - c), abs(y - c))
                inside, edge = m <= size * 0.42, m > size * 0.42 - 1.5
            else:
                half = (y + 1) * 0.5
                inside = size * 0.1 <= y <= size * 0.9 and abs(x - c) <= half * 0.9
                edge = inside and (y > size * 0.9 - 1.5 or abs(x - c) > half * 0.9 - 1.5)
            if inside:
                px[y][x] = (0x30, 0x30, 0x30, 0xFF) if edge else colour
    return px


def image(px):
    size = len(px)
    xor = bytearray()
    for row in reversed(px):
        for r, g, b, a in row:
            xor += bytes((b, g, r, a))
    andmask = bytearray()
    for row in reversed(px):
        bits = 0
        for x, (_, _, _, a) in enumerate(row):
            if a == 0:
                bits |= 1 << (31 - x)
        andmask += struct.pack(">I", bits)
    header = struct.pack("<IiiHHIIiiII", 40, size, size * 2, 1, 32, 0, len(xor) + len(andmask), 0, 0, 0, 0)
    return header + xor + andmask


def ico(shape, colour):
    images = [image(draw(shape, s, colour)) for s in (16, 24)]
    out = struct.pack("<HHH", 0, 1, len(images))
    offset = 6 + 16 * len(images)
    for s, data in zip((16, 24), images):
        out += struct.pack("<BBBBHHII", s, s, 0, 0, 1, 32, len(data), offset)
        offset += len(data)
    return out + b"".join(images)


for name, shape, colour in (("red.ico", "disk", (0xE0, 0x20, 0x20, 0xFF)),
                            ("green.ico", "square", (0x20, 0xB0, 0x30, 0xFF)),
                            ("blue.ico", "triangle", (0x20, 0x50, 0xE0, 0xFF))):
    with open(os.path.join(HERE, name), "wb") as f:
        f.write(ico(shape, colour))
