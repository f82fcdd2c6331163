#!/usr/bin/env python3
"""Draws the studio's interface pictures: flat shapes on a transparent
ground, 48 x 48 pixels, so they stay legible when shown at 19 pixels.

Run it from anywhere; it rewrites app/res/image/. Only the Python standard
library is used (zlib for the PNG data)."""

import math
import os
import struct
import zlib

SIZE = 48
SS = 4  # samples per pixel along each axis

HERE = os.path.dirname(os.path.abspath(__file__))
OUT = os.path.join(HERE, "image")

BLUE = (33, 118, 210)
DARK = (55, 71, 79)
GREEN = (46, 160, 67)
RED = (211, 47, 47)
ORANGE = (245, 124, 0)
GREY = (120, 132, 140)
LIGHT = (176, 190, 197)
PURPLE = (123, 31, 162)
TEAL = (0, 137, 123)
YELLOW = (251, 192, 45)
WHITE = (255, 255, 255)


class Canvas:
    def __init__(self):
        n = SIZE * SS
        self.n = n
        self.px = [[None] * n for _ in range(n)]

    # Every shape is a test "is this sample point inside"; drawing paints
    # the samples in order, later shapes over earlier ones.
    def fill(self, inside, colour, box=None):
        n = self.n
        x0, y0, x1, y1 = box if box else (0, 0, SIZE, SIZE)
        for sy in range(max(0, int(y0 * SS) - 1), min(n, int(y1 * SS) + 2)):
            y = (sy + 0.5) / SS
            row = self.px[sy]
            for sx in range(max(0, int(x0 * SS) - 1), min(n, int(x1 * SS) + 2)):
                x = (sx + 0.5) / SS
                if inside(x, y):
                    row[sx] = colour

    def clear(self, inside, box=None):
        self.fill(inside, None, box)

    def rect(self, x0, y0, x1, y1, colour, r=0):
        def inside(x, y):
            if x < x0 or x > x1 or y < y0 or y > y1:
                return False
            if r <= 0:
                return True
            cx = min(max(x, x0 + r), x1 - r)
            cy = min(max(y, y0 + r), y1 - r)
            return (x - cx) ** 2 + (y - cy) ** 2 <= r * r
        self.fill(inside, colour, (x0, y0, x1, y1))

    def circle(self, cx, cy, r, colour, inner=0):
        def inside(x, y):
            d = (x - cx) ** 2 + (y - cy) ** 2
            return inner * inner <= d <= r * r
        self.fill(inside, colour, (cx - r, cy - r, cx + r, cy + r))

    def arc(self, cx, cy, r, w, a0, a1, colour):
        """A ring segment from angle a0 to a1 (degrees, counter-clockwise,
        0 to the right, y up on screen)."""
        def inside(x, y):
            d = math.hypot(x - cx, y - cy)
            if abs(d - r) > w / 2:
                return False
            a = math.degrees(math.atan2(cy - y, x - cx)) % 360
            lo, hi = a0 % 360, a1 % 360
            return lo <= a <= hi if lo <= hi else (a >= lo or a <= hi)
        self.fill(inside, colour, (cx - r - w, cy - r - w, cx + r + w, cy + r + w))

    def poly(self, pts, colour):
        xs = [p[0] for p in pts]
        ys = [p[1] for p in pts]

        def inside(x, y):
            c = False
            j = len(pts) - 1
            for i in range(len(pts)):
                xi, yi = pts[i]
                xj, yj = pts[j]
                if (yi > y) != (yj > y) and x < (xj - xi) * (y - yi) / (yj - yi) + xi:
                    c = not c
                j = i
            return c
        self.fill(inside, colour, (min(xs), min(ys), max(xs), max(ys)))

    def line(self, x0, y0, x1, y1, w, colour):
        dx, dy = x1 - x0, y1 - y0
        length = math.hypot(dx, dy) or 1
        nx, ny = -dy / length * w / 2, dx / length * w / 2
        self.poly([(x0 + nx, y0 + ny), (x1 + nx, y1 + ny), (x1 - nx, y1 - ny),
                   (x0 - nx, y0 - ny)], colour)
        self.circle(x0, y0, w / 2, colour)
        self.circle(x1, y1, w / 2, colour)

    def arrow(self, x0, y0, x1, y1, w, colour, head=7):
        dx, dy = x1 - x0, y1 - y0
        length = math.hypot(dx, dy) or 1
        ux, uy = dx / length, dy / length
        bx, by = x1 - ux * head, y1 - uy * head
        self.line(x0, y0, bx, by, w, colour)
        nx, ny = -uy * head * 0.8, ux * head * 0.8
        self.poly([(x1, y1), (bx + nx, by + ny), (bx - nx, by - ny)], colour)

    def png(self, path):
        raw = bytearray()
        for y in range(SIZE):
            raw.append(0)
            for x in range(SIZE):
                r = g = b = a = 0
                for sy in range(SS):
                    row = self.px[y * SS + sy]
                    for sx in range(SS):
                        c = row[x * SS + sx]
                        if c is not None:
                            r += c[0]
                            g += c[1]
                            b += c[2]
                            a += 1
                if a:
                    raw += bytes((r // a, g // a, b // a, a * 255 // (SS * SS)))
                else:
                    raw += bytes((0, 0, 0, 0))

        def chunk(kind, data):
            c = kind + data
            return struct.pack(">I", len(data)) + c + struct.pack(">I", zlib.crc32(c) & 0xFFFFFFFF)
        data = b"\x89PNG\r\n\x1a\n"
        data += chunk(b"IHDR", struct.pack(">IIBBBBB", SIZE, SIZE, 8, 6, 0, 0, 0))
        data += chunk(b"IDAT", zlib.compress(bytes(raw), 9))
        data += chunk(b"IEND", b"")
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "wb") as f:
            f.write(data)


def cube(c, colour=BLUE, x=10, y=10, s=28):
    c.poly([(x, y + s * 0.3), (x + s * 0.5, y), (x + s, y + s * 0.3), (x + s * 0.5, y + s * 0.6)],
           tuple(min(255, v + 60) for v in colour))
    c.poly([(x, y + s * 0.3), (x + s * 0.5, y + s * 0.6), (x + s * 0.5, y + s * 1.1), (x, y + s * 0.8)],
           colour)
    c.poly([(x + s, y + s * 0.3), (x + s * 0.5, y + s * 0.6), (x + s * 0.5, y + s * 1.1),
            (x + s, y + s * 0.8)], tuple(max(0, v - 50) for v in colour))


def eye(c, colour, crossed=False):
    c.poly([(4, 24), (14, 14), (24, 11), (34, 14), (44, 24), (34, 34), (24, 37), (14, 34)], colour)
    c.circle(24, 24, 9, WHITE)
    c.circle(24, 24, 5, colour)
    if crossed:
        c.line(8, 40, 40, 8, 4, RED)


def gear(c, colour):
    for k in range(8):
        a = math.radians(k * 45)
        c.line(24 + math.cos(a) * 12, 24 + math.sin(a) * 12, 24 + math.cos(a) * 19,
               24 + math.sin(a) * 19, 7, colour)
    c.circle(24, 24, 14, colour)
    c.circle(24, 24, 6, WHITE)


def platform(c, y=40):
    c.poly([(4, y), (14, y - 6), (44, y - 6), (34, y)], GREEN)


def view_arrow(c, direction):
    cube(c, LIGHT, 12, 12, 24)
    x0, y0, x1, y1 = {
        "top": (24, 2, 24, 16), "bottom": (24, 46, 24, 34), "left": (2, 26, 14, 26),
        "right": (46, 26, 34, 26), "front": (40, 44, 30, 34), "back": (8, 6, 18, 16),
    }[direction]
    c.arrow(x0, y0, x1, y1, 4, RED, 8)


def icons():
    d = {}

    def icon(name):
        def register(f):
            d[name] = f
            return f
        return register

    @icon("fold")
    def _(c):
        for y in (12, 24, 36):
            c.line(20, y, 40, y, 4, DARK)
        c.poly([(4, 24), (14, 14), (14, 34)], BLUE)

    @icon("unfold")
    def _(c):
        for y in (12, 24, 36):
            c.line(8, y, 28, y, 4, DARK)
        c.poly([(44, 24), (34, 14), (34, 34)], BLUE)

    @icon("load")
    def _(c):
        c.poly([(4, 12), (18, 12), (22, 16), (44, 16), (44, 40), (4, 40)], YELLOW)
        c.arrow(24, 36, 24, 18, 5, BLUE, 9)

    @icon("savemodel")
    def _(c):
        c.rect(6, 6, 42, 42, BLUE, 4)
        c.rect(14, 6, 34, 18, WHITE)
        c.rect(12, 26, 36, 42, WHITE)

    @icon("slice")
    def _(c):
        for k, y in enumerate((10, 18, 26, 34)):
            c.poly([(6, y + 4), (24, y - 2), (42, y + 4), (24, y + 10)],
                   BLUE if k % 2 == 0 else (100, 170, 240))

    @icon("preview")
    def _(c):
        for y in (12, 20, 28):
            c.line(8, y, 30, y, 3, GREY)
        c.circle(30, 30, 10, BLUE, 6)
        c.line(37, 37, 44, 44, 5, BLUE)

    @icon("print")
    def _(c):
        c.rect(6, 6, 42, 12, DARK)
        c.rect(6, 6, 12, 42, DARK)
        c.rect(36, 6, 42, 42, DARK)
        c.rect(18, 12, 24, 20, ORANGE)
        c.rect(14, 32, 34, 42, BLUE)

    @icon("move")
    def _(c):
        c.arrow(24, 24, 24, 3, 4, BLUE)
        c.arrow(24, 24, 24, 45, 4, BLUE)
        c.arrow(24, 24, 3, 24, 4, BLUE)
        c.arrow(24, 24, 45, 24, 4, BLUE)

    @icon("rotate")
    def _(c):
        c.arc(24, 24, 15, 5, 60, 360, BLUE)
        c.poly([(30, 4), (42, 12), (28, 18)], BLUE)

    @icon("scale")
    def _(c):
        c.rect(6, 6, 42, 42, BLUE)
        c.clear(lambda x, y: 10 <= x <= 38 and 10 <= y <= 38)
        c.rect(6, 22, 26, 42, BLUE)
        c.arrow(28, 20, 40, 8, 4, ORANGE, 8)

    @icon("flip")
    def _(c):
        c.poly([(20, 8), (20, 40), (4, 40)], BLUE)
        c.poly([(28, 8), (28, 40), (44, 40)], LIGHT)
        c.rect(23, 4, 25, 44, DARK)

    @icon("autoplace")
    def _(c):
        c.rect(4, 4, 21, 21, BLUE, 2)
        c.rect(27, 4, 44, 21, TEAL, 2)
        c.rect(4, 27, 21, 44, TEAL, 2)
        c.rect(27, 27, 44, 44, BLUE, 2)

    @icon("view")
    def _(c):
        eye(c, BLUE)

    @icon("display")
    def _(c):
        cube(c, BLUE, 8, 6, 32)

    @icon("clip")
    def _(c):
        cube(c, LIGHT, 8, 8, 30)
        c.poly([(4, 26), (30, 14), (44, 22), (18, 34)], (33, 118, 210))

    @icon("fix")
    def _(c):
        c.line(10, 38, 30, 18, 7, DARK)
        c.circle(33, 15, 10, DARK)
        c.clear(lambda x, y: (x - 38) ** 2 + (y - 10) ** 2 <= 25)

    @icon("merge")
    def _(c):
        c.line(8, 8, 24, 24, 5, BLUE)
        c.line(8, 40, 24, 24, 5, BLUE)
        c.arrow(24, 24, 44, 24, 5, BLUE, 9)

    @icon("supports_edit")
    def _(c):
        c.rect(6, 6, 42, 14, BLUE)
        for x in (12, 24, 36):
            c.line(x, 14, x, 38, 3, ORANGE)
        platform(c, 44)

    @icon("undo")
    def _(c):
        c.arc(26, 28, 13, 5, 270, 180, BLUE)
        c.poly([(4, 28), (20, 28), (12, 16)], BLUE)

    @icon("reset")
    def _(c):
        c.arc(24, 24, 15, 5, 100, 420 - 20, BLUE)
        c.poly([(10, 2), (22, 10), (8, 16)], BLUE)
        c.circle(24, 24, 4, DARK)

    @icon("zplat")
    def _(c):
        c.rect(16, 6, 32, 22, BLUE)
        c.arrow(24, 24, 24, 34, 4, ORANGE, 7)
        platform(c, 44)

    @icon("orient")
    def _(c):
        c.poly([(8, 30), (24, 8), (40, 30)], BLUE)
        platform(c, 42)
        c.arrow(24, 20, 24, 34, 3, ORANGE, 6)

    @icon("link")
    def _(c):
        c.rect(4, 16, 26, 32, BLUE, 8)
        c.clear(lambda x, y: 9 <= x <= 21 and 21 <= y <= 27)
        c.rect(22, 16, 44, 32, BLUE, 8)
        c.clear(lambda x, y: 27 <= x <= 39 and 21 <= y <= 27)
        c.rect(16, 21, 32, 27, BLUE)

    @icon("unlink")
    def _(c):
        c.rect(2, 16, 22, 32, GREY, 8)
        c.clear(lambda x, y: 7 <= x <= 17 and 21 <= y <= 27)
        c.rect(26, 16, 46, 32, GREY, 8)
        c.clear(lambda x, y: 31 <= x <= 41 and 21 <= y <= 27)
        c.line(20, 6, 28, 42, 3, RED)

    @icon("free_view")
    def _(c):
        cube(c, BLUE, 10, 8, 28)
        c.arc(24, 24, 21, 3, 200, 340, ORANGE)

    for name, direction in (("view_top", "top"), ("view_bottom", "bottom"),
                            ("view_left", "left"), ("view_right", "right"),
                            ("view_front", "front"), ("view_back", "back")):
        d[name] = (lambda dd: lambda c: view_arrow(c, dd))(direction)

    @icon("solid")
    def _(c):
        cube(c, BLUE, 8, 6, 32)

    @icon("solid_vir")
    def _(c):
        cube(c, LIGHT, 8, 6, 32)

    @icon("group")
    def _(c):
        cube(c, TEAL, 8, 6, 32)
        c.poly([(8, 15.6), (24, 6), (40, 15.6), (24, 25.2)], ORANGE)

    @icon("triangle")
    def _(c):
        cube(c, BLUE, 8, 6, 32)
        c.line(8, 15.6, 24, 41, 2, WHITE)
        c.line(40, 15.6, 24, 41, 2, WHITE)
        c.line(8, 15.6, 40, 15.6, 2, WHITE)

    @icon("transparent")
    def _(c):
        cube(c, (150, 200, 250), 8, 6, 32)
        c.clear(lambda x, y: (x + y) % 8 < 2 and 8 < x < 40)

    @icon("show")
    def _(c):
        eye(c, BLUE)

    @icon("hide")
    def _(c):
        eye(c, GREY, True)

    @icon("remove")
    def _(c):
        c.circle(24, 24, 20, RED)
        c.rect(12, 21, 36, 27, WHITE, 2)

    @icon("download")
    def _(c):
        c.arrow(24, 4, 24, 32, 6, BLUE, 12)
        c.rect(6, 38, 42, 44, DARK)

    @icon("upload")
    def _(c):
        c.arrow(24, 34, 24, 4, 6, BLUE, 12)
        c.rect(6, 38, 42, 44, DARK)

    @icon("Account_main")
    def _(c):
        c.circle(24, 15, 10, BLUE)
        c.poly([(6, 44), (10, 30), (24, 26), (38, 30), (42, 44)], BLUE)

    @icon("help")
    def _(c):
        c.circle(24, 24, 20, BLUE)
        c.arc(24, 18, 7, 4, 270, 180, WHITE)
        c.line(24, 25, 24, 29, 4, WHITE)
        c.circle(24, 36, 2.5, WHITE)

    @icon("skin")
    def _(c):
        c.circle(24, 24, 20, YELLOW)
        c.circle(15, 18, 4, RED)
        c.circle(26, 13, 4, BLUE)
        c.circle(34, 22, 4, GREEN)
        c.clear(lambda x, y: (x - 28) ** 2 + (y - 34) ** 2 <= 36)

    @icon("feedback")
    def _(c):
        c.rect(4, 6, 44, 34, BLUE, 6)
        c.poly([(12, 32), (12, 44), (24, 32)], BLUE)
        for x in (14, 24, 34):
            c.circle(x, 20, 3, WHITE)

    @icon("setting")
    def _(c):
        gear(c, DARK)

    @icon("device")
    def _(c):
        c.rect(6, 6, 42, 42, DARK, 3)
        c.rect(11, 11, 37, 32, WHITE)
        c.rect(20, 16, 28, 24, ORANGE)
        c.rect(11, 35, 37, 39, GREEN)

    @icon("nozzle")
    def _(c):
        c.rect(14, 4, 34, 20, DARK)
        c.poly([(14, 20), (34, 20), (27, 36), (21, 36)], ORANGE)
        c.circle(24, 42, 3, RED)

    @icon("material")
    def _(c):
        c.circle(24, 24, 20, BLUE)
        c.circle(24, 24, 13, (100, 170, 240))
        c.circle(24, 24, 6, WHITE)

    @icon("thickness")
    def _(c):
        for k, y in enumerate((8, 18, 28, 38)):
            c.rect(6, y, 42, y + 6, BLUE if k % 2 == 0 else (100, 170, 240), 2)

    @icon("usb")
    def _(c):
        c.line(24, 8, 24, 40, 4, DARK)
        c.poly([(24, 2), (30, 10), (18, 10)], DARK)
        c.line(24, 26, 14, 18, 3, DARK)
        c.rect(10, 12, 18, 20, DARK)
        c.line(24, 32, 34, 22, 3, DARK)
        c.circle(35, 19, 4, DARK)
        c.circle(24, 42, 5, DARK)

    @icon("wifi")
    def _(c):
        for r in (34, 24, 14):
            c.arc(24, 42, r, 5, 45, 135, BLUE)
        c.circle(24, 40, 4, BLUE)

    @icon("msg_info")
    def _(c):
        c.circle(24, 24, 20, BLUE)
        c.circle(24, 13, 3, WHITE)
        c.rect(21, 19, 27, 37, WHITE, 2)

    @icon("app")
    def _(c):
        c.rect(2, 2, 46, 46, (25, 60, 110), 9)
        cube(c, ORANGE, 11, 8, 26)
        c.rect(8, 38, 40, 41, GREEN)

    families = {
        10102: BLUE, 10105: TEAL, 10110: GREEN, 10111: ORANGE, 10112: PURPLE,
        10113: RED, 10114: (93, 64, 55), 10115: (0, 151, 167), 10116: (194, 24, 91),
        10117: (69, 90, 100), 10118: (130, 119, 23),
    }
    for k, (code, colour) in enumerate(sorted(families.items())):
        def draw(c, colour=colour, k=k):
            c.rect(6, 4, 42, 44, colour, 4)
            c.rect(11, 9, 37, 34, WHITE, 2)
            # A different count of layers per family tells them apart.
            for j in range(k % 4 + 1):
                c.rect(16, 29 - j * 4, 32, 32 - j * 4, colour)
            c.rect(14, 37, 34, 40, WHITE)
        d["printer/%d" % code] = draw
    return d


def main():
    for name, draw in icons().items():
        c = Canvas()
        draw(c)
        c.png(os.path.join(OUT, name + ".png"))
    print("%d pictures in %s" % (len(icons()), OUT))


if __name__ == "__main__":
    main()
