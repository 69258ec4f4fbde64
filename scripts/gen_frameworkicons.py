#!/usr/bin/env python3
"""Draws the windowing framework's images into merrow/window/res: the check-box
icons (16 x 16, 32-bit with alpha) checkbox_checked.ico and
checkbox_unchecked.ico, and the drop shadow shadow.bmp (48 x 48, 24-bit grey:
black where the shadow is strongest, white where there is none).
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


# The shadow: a square core from SHADOW_BLUR to 48 - SHADOW_BLUR at full
# strength, falling off linearly over SHADOW_BLUR pixels towards the edges.
# Along each edge, between the corners (20 pixels each), the image does not
# change, so the edges can be drawn in strips of it.
SHADOW_SIZE = 48
SHADOW_BLUR = 10


def shadow_bmp():
    rows = []
    for y in range(SHADOW_SIZE):
        row = []
        for x in range(SHADOW_SIZE):
            dx = max(SHADOW_BLUR - x, x - (SHADOW_SIZE - 1 - SHADOW_BLUR), 0)
            dy = max(SHADOW_BLUR - y, y - (SHADOW_SIZE - 1 - SHADOW_BLUR), 0)
            distance = min((dx * dx + dy * dy) ** 0.5, SHADOW_BLUR)
            strength = 1.0 - distance / SHADOW_BLUR
            row.append(255 - int(round(strength * 255)))
        rows.append(row)
    stride = (SHADOW_SIZE * 3 + 3) & ~3
    pixels = bytearray()
    for row in reversed(rows):           # bottom row first
        line = bytearray()
        for g in row:
            line += bytes((g, g, g))
        line += bytes(stride - len(line))
        pixels += line
    info = struct.pack("<IiiHHIIiiII", 40, SHADOW_SIZE, SHADOW_SIZE, 1, 24, 0, len(pixels), 2835, 2835, 0, 0)
    header = struct.pack("<2sIHHI", b"BM", 14 + len(info) + len(pixels), 0, 0, 14 + len(info))
    return header + info + pixels


def main():
    check = "--check" in sys.argv[1:]
    ok = True
    images = [(name, ico(draw(checked)))
              for name, checked in (("checkbox_checked.ico", True), ("checkbox_unchecked.ico", False))]
    images.append(("shadow.bmp", shadow_bmp()))
    for name, data in images:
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
