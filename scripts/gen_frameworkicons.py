#!/usr/bin/env python3
"""Draws the windowing framework's check-box icons (16 x 16, 32-bit with
alpha) into merrow/window/res: checkbox_checked.ico and checkbox_unchecked.ico.
With --check it only compares the files with what it would draw."""
import os
import struct
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
RES = os.path.join(HERE, "..", "merrow", "window", "res")
SIZE = 16
FRAME = (0x80, 0x80, 0x80, 0xFF)   # R, G, B, A
FACE = (0xFF, 0xFF, 0xFF, 0xFF)
MARK = (0x20, 0x20, 0x20, 0xFF)
CLEAR = (0, 0, 0, 0)

# The check mark's pixels (x, y), y from the top.
CHECK = [(4, 7), (4, 8), (5, 8), (5, 9), (6, 9), (6, 10), (7, 9), (7, 8), (8, 8), (8, 7),
         (9, 7), (9, 6), (10, 6), (10, 5), (11, 5), (11, 4), (5, 7), (6, 8), (7, 10)]


def draw(checked):
    pixels = [[CLEAR] * SIZE for _ in range(SIZE)]
    for y in range(1, 15):
        for x in range(1, 15):
            edge = x in (1, 14) or y in (1, 14)
            pixels[y][x] = FRAME if edge else FACE
    if checked:
        for x, y in CHECK:
            pixels[y][x] = MARK
    return pixels


def ico(pixels):
    xor = bytearray()
    for row in reversed(pixels):          # bottom row first
        for r, g, b, a in row:
            xor += bytes((b, g, r, a))
    andmask = bytearray()
    for row in reversed(pixels):
        bits = 0
        for x, (_, _, _, a) in enumerate(row):
            if a == 0:
                bits |= 1 << (31 - x)
        andmask += struct.pack(">I", bits)   # rows padded to 32 bits
    header = struct.pack("<IiiHHIIiiII", 40, SIZE, SIZE * 2, 1, 32, 0, len(xor) + len(andmask), 0, 0, 0, 0)
    image = header + xor + andmask
    directory = struct.pack("<HHH", 0, 1, 1)
    entry = struct.pack("<BBBBHHII", SIZE, SIZE, 0, 0, 1, 32, len(image), 6 + 16)
    return directory + entry + image


def main():
    check = "--check" in sys.argv[1:]
    ok = True
    for name, checked in (("checkbox_checked.ico", True), ("checkbox_unchecked.ico", False)):
        data = ico(draw(checked))
        path = os.path.join(RES, name)
        if check:
            try:
                with open(path, "rb") as f:
                    same = f.read() == data
            except OSError:
                same = False
            if not same:
                print("%s differs from its drawing" % path)
                ok = False
        else:
            with open(path, "wb") as f:
                f.write(data)
    return 0 if ok else 1


if __name__ == "__main__":
    sys.exit(main())
