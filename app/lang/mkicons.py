#!/usr/bin/env python3
"""Draws the main program's icons from simple shapes and writes them as .ico
files, together with icons.rc, the icon table that the language modules
include.

    mkicons.py OUTDIR

Every icon is 16 x 16 pixels with 32-bit colour and alpha; the program icon
(icon 1 of Ondel.exe, written as program.ico and not listed in icons.rc) also
has a 32 x 32 image. Nothing here comes from outside artwork.
"""
import os
import struct
import sys

# -- drawing ----------------------------------------------------------------


class Canvas:
    def __init__(self, size=16):
        self.n = size
        self.px = [[None] * size for _ in range(size)]

    def dot(self, x, y, c):
        if 0 <= x < self.n and 0 <= y < self.n:
            self.px[y][x] = c

    def rect(self, x0, y0, x1, y1, c):
        for y in range(y0, y1 + 1):
            for x in range(x0, x1 + 1):
                self.dot(x, y, c)

    def frame(self, x0, y0, x1, y1, c):
        for x in range(x0, x1 + 1):
            self.dot(x, y0, c)
            self.dot(x, y1, c)
        for y in range(y0, y1 + 1):
            self.dot(x0, y, c)
            self.dot(x1, y, c)

    def disc(self, cx, cy, r, c):
        for y in range(self.n):
            for x in range(self.n):
                if (x + 0.5 - cx) ** 2 + (y + 0.5 - cy) ** 2 <= r * r:
                    self.dot(x, y, c)

    def ring(self, cx, cy, r, c):
        for y in range(self.n):
            for x in range(self.n):
                d = ((x + 0.5 - cx) ** 2 + (y + 0.5 - cy) ** 2) ** 0.5
                if r - 1.0 <= d <= r:
                    self.dot(x, y, c)

    def line(self, x0, y0, x1, y1, c):
        steps = max(abs(x1 - x0), abs(y1 - y0), 1)
        for i in range(steps + 1):
            self.dot(round(x0 + (x1 - x0) * i / steps), round(y0 + (y1 - y0) * i / steps), c)

    def poly(self, pts, c):
        ys = [p[1] for p in pts]
        for y in range(max(0, min(ys)), min(self.n - 1, max(ys)) + 1):
            xs = []
            for i in range(len(pts)):
                (xa, ya), (xb, yb) = pts[i], pts[(i + 1) % len(pts)]
                if ya == yb:
                    continue
                if min(ya, yb) <= y + 0.5 < max(ya, yb):
                    xs.append(xa + (y + 0.5 - ya) * (xb - xa) / (yb - ya))
            xs.sort()
            for i in range(0, len(xs) - 1, 2):
                for x in range(self.n):
                    if xs[i] <= x + 0.5 < xs[i + 1]:
                        self.dot(x, y, c)

    def text(self, x, y, s, c):
        for ch in s:
            rows = FONT[ch]
            for dy, row in enumerate(rows):
                for dx, bit in enumerate(row):
                    if bit == "#":
                        self.dot(x + dx, y + dy, c)
            x += len(rows[0]) + 1


FONT = {
    "0": ["###", "#.#", "#.#", "#.#", "###"],
    "1": [".#.", "##.", ".#.", ".#.", "###"],
    "2": ["###", "..#", "###", "#..", "###"],
    "3": ["###", "..#", ".##", "..#", "###"],
    "4": ["#.#", "#.#", "###", "..#", "..#"],
    "5": ["###", "#..", "###", "..#", "###"],
    "6": ["###", "#..", "###", "#.#", "###"],
    "7": ["###", "..#", ".#.", ".#.", ".#."],
    "8": ["###", "#.#", "###", "#.#", "###"],
    "9": ["###", "#.#", "###", "..#", "###"],
    "?": ["###", "..#", ".##", "...", ".#."],
    "!": ["#", "#", "#", ".", "#"],
    ":": [".", "#", ".", "#", "."],
}

BLACK = (0, 0, 0)
WHITE = (255, 255, 255)
GREY = (128, 128, 128)
LIGHT = (200, 200, 200)
RED = (200, 30, 30)
GREEN = (30, 150, 50)
BLUE = (30, 70, 190)
YELLOW = (240, 200, 20)
ORANGE = (240, 130, 20)
PURPLE = (130, 50, 160)
TEAL = (20, 140, 140)
BROWN = (130, 80, 30)
PINK = (230, 100, 170)
NAVY = (20, 30, 110)
PALETTE = [RED, GREEN, BLUE, YELLOW, ORANGE, PURPLE, TEAL, BROWN, PINK, NAVY,
           GREY, (90, 170, 230), (160, 200, 60), (220, 60, 90), (60, 60, 60),
           (180, 140, 220), (250, 170, 120)]


def handset(cv, c, small=False):
    # A quarter ring from the ear piece (top left) to the mouth piece
    # (bottom right), with a pad at each end.
    import math
    for y in range(cv.n):
        for x in range(cv.n):
            if small:
                dx, dy = x + 0.5 - 11.5, y + 0.5 - 4.5
                inner, outer = 5.0, 7.0
            else:
                dx, dy = x + 0.5 - 13.5, y + 0.5 - 2.5
                inner, outer = 8.0, 10.5
            if inner <= math.hypot(dx, dy) <= outer and dx <= 0 and dy >= 0:
                cv.dot(x, y, c)
    if small:
        cv.rect(4, 4, 7, 6, c)
        cv.rect(10, 10, 12, 13, c)
    else:
        cv.rect(1, 1, 5, 4, c)
        cv.rect(11, 11, 14, 15, c)


def paper(cv, c=WHITE, edge=GREY):
    cv.rect(3, 1, 12, 14, c)
    cv.frame(3, 1, 12, 14, edge)
    for y in (4, 6, 8, 10):
        cv.line(5, y, 10, y, edge)


def envelope(cv, c, edge=BLACK):
    cv.rect(1, 4, 14, 12, c)
    cv.frame(1, 4, 14, 12, edge)
    cv.line(1, 4, 8, 9, edge)
    cv.line(14, 4, 8, 9, edge)


def person(cv, c):
    cv.disc(8, 5, 3, c)
    cv.poly([(2, 15), (3, 10), (6, 8), (10, 8), (13, 10), (14, 15)], c)


def arrow_right(cv, c, y=12):
    cv.line(7, y, 14, y, c)
    cv.line(12, y - 2, 14, y, c)
    cv.line(12, y + 2, 14, y, c)


def badge(cv, c):
    cv.disc(12.5, 12.5, 3.5, c)


def star(cv, c):
    cv.poly([(8, 1), (10, 6), (15, 6), (11, 9), (13, 15), (8, 11), (3, 15), (5, 9), (1, 6), (6, 6)], c)


def heart(cv, c):
    cv.disc(5, 5.5, 3.5, c)
    cv.disc(11, 5.5, 3.5, c)
    cv.poly([(1, 7), (15, 7), (8, 15)], c)


def diamond(cv, c):
    cv.poly([(8, 1), (15, 8), (8, 15), (1, 8)], c)


def triangle(cv, c):
    cv.poly([(8, 1), (15, 14), (1, 14)], c)


def globe(cv):
    cv.disc(8, 8, 7, BLUE)
    cv.ring(8, 8, 7, NAVY)
    cv.line(1, 8, 15, 8, WHITE)
    cv.line(8, 1, 8, 15, WHITE)
    cv.ring(8, 8, 4, (150, 200, 255))


def printer(cv):
    cv.rect(4, 1, 11, 6, WHITE)
    cv.frame(4, 1, 11, 6, GREY)
    cv.rect(1, 6, 14, 11, LIGHT)
    cv.frame(1, 6, 14, 11, BLACK)
    cv.rect(4, 10, 11, 14, WHITE)
    cv.frame(4, 10, 11, 14, GREY)
    cv.dot(12, 8, GREEN)


def paper_small(cv):
    cv.rect(5, 3, 10, 12, WHITE)
    cv.frame(5, 3, 10, 12, GREY)


def draw(icon_id):
    cv = Canvas()
    i = icon_id
    if i in (1, 2040):  # program and tray: a handset on a blue disc
        cv.disc(8, 8, 7.5, BLUE)
        handset(cv, WHITE, True)
    elif i == 2041:  # new calls: the tray icon with a red badge
        cv.disc(8, 8, 7.5, BLUE)
        handset(cv, WHITE, True)
        badge(cv, RED)
    elif i == 2042:  # new message: the tray icon with an envelope
        cv.disc(8, 8, 7.5, BLUE)
        handset(cv, WHITE, True)
        cv.rect(8, 9, 15, 15, YELLOW)
        cv.frame(8, 9, 15, 15, BLACK)
        cv.line(8, 9, 11, 12, BLACK)
        cv.line(15, 9, 12, 12, BLACK)
    elif i == 2043:  # soft phone tray icon
        cv.disc(8, 8, 7.5, GREEN)
        handset(cv, WHITE, True)
    elif i == 2050:  # voice call
        handset(cv, GREEN)
    elif i == 2051:  # fax call
        paper(cv)
    elif i == 2052:  # data call
        cv.rect(1, 3, 14, 12, NAVY)
        cv.text(3, 5, "01", (120, 255, 120))
    elif i in (2053, 2054):  # message unseen / seen
        envelope(cv, YELLOW if i == 2053 else LIGHT)
        if i == 2053:
            badge(cv, RED)
    elif i in (2055, 2056):  # fax unseen / seen
        paper(cv, WHITE if i == 2055 else LIGHT)
        if i == 2055:
            badge(cv, RED)
    elif i == 2057:  # sent fax
        paper(cv)
        arrow_right(cv, BLUE)
    elif i == 2058:  # unknown
        cv.disc(8, 8, 7, LIGHT)
        cv.text(7, 5, "?", BLACK)
    elif i == 2059:  # default caller
        person(cv, GREY)
    elif i == 2060:  # soft-phone call
        handset(cv, BLUE)
        cv.rect(10, 1, 15, 5, NAVY)
    elif 100 <= i <= 116:  # callers in colours
        person(cv, PALETTE[i - 100])
    elif 200 <= i <= 211:  # numbered discs
        cv.disc(8, 8, 7.5, PALETTE[i - 200])
        cv.text(1 if i - 200 + 1 >= 10 else 7, 6, str(i - 200 + 1), WHITE)
    elif 300 <= i <= 309:  # shapes
        shape = (star, heart, diamond, triangle, star)[(i - 300) % 5]
        shape(cv, PALETTE[(i - 300) * 3 % len(PALETTE)])
        if i >= 305:
            cv.frame(0, 0, 15, 15, BLACK)
    elif i == 400:  # own number: telephone
        cv.rect(2, 9, 13, 14, GREY)
        handset(cv, BLACK, True)
    elif i == 401:  # own number: fax
        paper(cv)
        cv.rect(1, 10, 14, 15, GREY)
    elif 402 <= i <= 408:  # own numbers in colours
        cv.rect(1, 1, 14, 14, PALETTE[i - 402])
        cv.frame(1, 1, 14, 14, BLACK)
        handset(cv, WHITE, True)
    elif i == 409:  # router call-list entry
        cv.rect(1, 6, 14, 13, RED)
        cv.frame(1, 6, 14, 13, BLACK)
        for x in (4, 7, 10):
            cv.dot(x, 9, (120, 255, 120))
        cv.line(4, 6, 2, 1, BLACK)
        cv.line(11, 6, 13, 1, BLACK)
    elif i == 2061:  # soft phone
        handset(cv, BLUE)
    elif i == 2062:  # delete all
        cv.line(2, 2, 13, 13, RED)
        cv.line(3, 2, 14, 13, RED)
        cv.line(13, 2, 2, 13, RED)
        cv.line(14, 2, 3, 13, RED)
    elif i == 2063:  # popups
        cv.rect(1, 2, 14, 10, (255, 255, 200))
        cv.frame(1, 2, 14, 10, BLACK)
        cv.poly([(4, 10), (8, 10), (4, 14)], BLACK)
    elif i == 2064:  # answering machines
        cv.rect(1, 4, 14, 12, GREY)
        cv.ring(5, 8, 2.5, WHITE)
        cv.ring(11, 8, 2.5, WHITE)
        cv.line(5, 10, 11, 10, WHITE)
    elif i == 2065:  # notifications
        cv.poly([(8, 1), (12, 5), (12, 11), (14, 13), (2, 13), (4, 11), (4, 5)], YELLOW)
        cv.disc(8, 14, 1.5, BROWN)
    elif i == 2066:  # SMS
        cv.rect(4, 1, 11, 14, NAVY)
        cv.rect(5, 3, 10, 8, (150, 220, 150))
        cv.rect(6, 10, 9, 12, LIGHT)
    elif i == 2067:  # delete selected
        cv.rect(4, 4, 11, 14, GREY)
        cv.rect(3, 2, 12, 3, BLACK)
        for x in (6, 9):
            cv.line(x, 6, x, 12, WHITE)
    elif i == 2068:  # edit status
        cv.rect(1, 5, 11, 11, WHITE)
        cv.frame(1, 5, 11, 11, BLACK)
        cv.line(14, 1, 7, 8, ORANGE)
        cv.line(15, 2, 8, 9, ORANGE)
    elif i == 2069:  # own numbers
        cv.rect(1, 1, 14, 14, YELLOW)
        cv.frame(1, 1, 14, 14, BLACK)
        cv.text(2, 5, "123", BLACK)
    elif i == 2070:  # address book
        cv.rect(2, 1, 13, 14, BROWN)
        cv.rect(4, 3, 11, 12, (245, 235, 210))
        cv.disc(7.5, 6, 2, BROWN)
        cv.rect(5, 9, 10, 11, BROWN)
    elif i == 2071:  # settings
        cv.disc(8, 8, 6.5, GREY)
        cv.disc(8, 8, 2.5, WHITE)
        for (x, y) in ((8, 0), (8, 15), (0, 8), (15, 8)):
            cv.rect(x - 1, y - 1, x + 1, y + 1, GREY)
    elif i == 2080:  # print
        printer(cv)
    elif i == 10904:  # help
        cv.disc(8, 8, 7.5, BLUE)
        cv.text(7, 5, "?", WHITE)
    elif i == 10906:  # exit
        cv.rect(3, 1, 12, 15, BROWN)
        cv.rect(5, 3, 10, 13, (230, 200, 150))
        cv.dot(9, 8, BLACK)
        arrow_right(cv, RED, 8)
    elif i == 10907:  # web page
        globe(cv)
    # -- the fax viewer's toolbar
    elif i == 2072:  # save as: a disk
        cv.rect(1, 1, 14, 14, NAVY)
        cv.rect(4, 1, 11, 5, LIGHT)
        cv.rect(9, 2, 10, 4, NAVY)
        cv.rect(3, 8, 12, 14, WHITE)
        cv.line(4, 10, 11, 10, GREY)
        cv.line(4, 12, 11, 12, GREY)
    elif i in (2081, 2082):  # next / previous page: a page with an arrow
        paper(cv, WHITE, GREY)
        if i == 2081:
            cv.poly([(7, 5), (14, 9), (7, 13)], GREEN)
        else:
            cv.poly([(9, 5), (2, 9), (9, 13)], GREEN)
    elif i == 2083:  # a half turn: half a ring with its arrow head
        cv.ring(8, 8, 6.5, BLUE)
        cv.ring(8, 8, 5.5, BLUE)
        cv.rect(0, 8, 15, 15, None)
        cv.poly([(0, 8), (6, 8), (3, 12)], BLUE)
        paper_small(cv)
    elif i == 2084:  # a quarter turn against the clock: a quarter ring with its arrow head
        for y in range(16):
            for x in range(16):
                d = ((x + 0.5 - 12) ** 2 + (y + 0.5 - 12) ** 2) ** 0.5
                if 8 <= d <= 10 and x < 12 and y < 12:
                    cv.dot(x, y, BLUE)
        cv.poly([(0, 10), (6, 10), (3, 15)], BLUE)
        cv.rect(8, 8, 15, 15, WHITE)
        cv.frame(8, 8, 15, 15, GREY)
    elif i in (2085, 2086):  # actual size 1:1, half size 1:2
        cv.rect(0, 3, 15, 12, WHITE)
        cv.frame(0, 3, 15, 12, GREY)
        cv.text(2, 5, "1:1" if i == 2085 else "1:2", BLACK)
    elif i == 2087:  # fit width: a page between two arrows
        cv.rect(4, 1, 11, 14, WHITE)
        cv.frame(4, 1, 11, 14, GREY)
        cv.line(0, 8, 15, 8, BLUE)
        cv.poly([(0, 8), (3, 5), (3, 11)], BLUE)
        cv.poly([(15, 8), (12, 5), (12, 11)], BLUE)
    elif i == 2088:  # whole page: a page inside four corners
        cv.rect(4, 2, 11, 13, WHITE)
        cv.frame(4, 2, 11, 13, GREY)
        for (x, y, dx, dy) in ((0, 0, 1, 1), (15, 0, -1, 1), (0, 15, 1, -1), (15, 15, -1, -1)):
            cv.line(x, y, x + 3 * dx, y, BLUE)
            cv.line(x, y, x, y + 3 * dy, BLUE)
    # -- end of the fax viewer's toolbar
    elif i in (2090, 2091):  # B channel free / busy
        cv.disc(8, 8, 6, GREEN if i == 2090 else RED)
        cv.ring(8, 8, 6, BLACK)
    else:
        raise SystemExit("mkicons.py: no drawing for icon %d" % i)
    return cv


def scaled(cv, factor):
    big = Canvas(cv.n * factor)
    for y in range(cv.n):
        for x in range(cv.n):
            if cv.px[y][x] is not None:
                big.rect(x * factor, y * factor, x * factor + factor - 1, y * factor + factor - 1, cv.px[y][x])
    return big


# -- ICO files --------------------------------------------------------------


def dib(cv):
    n = cv.n
    header = struct.pack("<IiiHHIIiiII", 40, n, 2 * n, 1, 32, 0, 0, 0, 0, 0, 0)
    pixels = bytearray()
    for y in reversed(range(n)):
        for x in range(n):
            c = cv.px[y][x]
            pixels += bytes((c[2], c[1], c[0], 255)) if c else b"\0\0\0\0"
    stride = ((n + 31) // 32) * 4
    mask = bytearray()
    for y in reversed(range(n)):
        row = bytearray(stride)
        for x in range(n):
            if cv.px[y][x] is None:
                row[x // 8] |= 0x80 >> (x % 8)
        mask += row
    return header + bytes(pixels) + bytes(mask)


def ico(images):
    out = struct.pack("<HHH", 0, 1, len(images))
    offset = 6 + 16 * len(images)
    blobs = []
    for cv in images:
        blob = dib(cv)
        out += struct.pack("<BBBBHHII", cv.n % 256, cv.n % 256, 0, 0, 1, 32, len(blob), offset)
        offset += len(blob)
        blobs.append(blob)
    return out + b"".join(blobs)


# The icons of the language modules, in groups: the call list's 60-image
# table, the tray, the toolbar, the status bar and the fax viewer.
LIST_TABLE = [2058] + list(range(2050, 2058)) + [2060] + list(range(100, 117)) + \
    list(range(200, 212)) + list(range(300, 310)) + list(range(400, 410)) + [2059]
TRAY = [2040, 2041, 2042, 2043]
TOOLBAR = list(range(2061, 2072)) + [2080, 10904, 10906, 10907]
STATUS = [2090, 2091]
# The fax viewer's toolbar (besides 2067 and 2080 of the main toolbar).
VIEWER = [2072] + list(range(2081, 2089))
MODULE_ICONS = LIST_TABLE + TRAY + TOOLBAR + STATUS + VIEWER


def main():
    if len(sys.argv) != 2:
        raise SystemExit("usage: mkicons.py OUTDIR")
    out = sys.argv[1]
    os.makedirs(out, exist_ok=True)
    lines = ["// Written by app/lang/mkicons.py: the icons of the language modules.\n"]
    for i in MODULE_ICONS:
        name = "icon%d.ico" % i
        with open(os.path.join(out, name), "wb") as f:
            f.write(ico([draw(i)]))
        lines.append('%d ICON "%s"\n' % (i, name))
    with open(os.path.join(out, "program.ico"), "wb") as f:
        small = draw(1)
        f.write(ico([small, scaled(small, 2)]))
    # icons.rc last: the build waits for it, so every icon exists by then.
    with open(os.path.join(out, "icons.rc"), "w") as f:
        f.writelines(lines)


if __name__ == "__main__":
    main()
