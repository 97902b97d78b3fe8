#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""Independent reference values for the measure tests.

Decodes the test photographs with the same Debian tools as the tests (djpeg -dct float -pnm,
pngtopnm) and computes every measure in plain Python, whose floats are IEEE doubles: each sum is
formed in the same order, pixel by pixel, so noise, contrast, colour count, frame, saturation and
colour balance must agree with the C++ code bit for bit. Sharpness uses numpy's complex
two-dimensional FFT instead of FFTW's real-to-complex one; its result is a ratio of whole numbers
and agrees unless a power quotient lies within rounding of 1, so the script also prints how far
the nearest examined quotient lies from 1.

Usage: photograph_measures_reference.py  (from any directory; prints C++ table rows)
"""
import math
import os
import subprocess
import sys

import numpy

DATA = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "data", "photos")
PHOTOS = ["cat.jpg", "FujiFilm_DX-5.jpg", "ps_testcard_rgb_maya.png"]


def decode(path):
    """Rows of (r, g, b) tuples, top row first."""
    if path.endswith(".png"):
        command = ["pngtopnm", path]
    else:
        command = ["djpeg", "-dct", "float", "-pnm", path]
    data = subprocess.run(command, check=True, capture_output=True).stdout
    fields = []
    pos = 0
    while len(fields) < 4:
        while data[pos:pos + 1].isspace():
            pos += 1
        if data[pos:pos + 1] == b"#":
            while data[pos:pos + 1] != b"\n":
                pos += 1
            continue
        start = pos
        while not data[pos:pos + 1].isspace():
            pos += 1
        fields.append(data[start:pos])
    pos += 1
    magic, width, height, maxval = fields[0], int(fields[1]), int(fields[2]), int(fields[3])
    assert maxval == 255
    channels = 3 if magic == b"P6" else 1
    pixels = data[pos:pos + width * height * channels]
    rows = []
    for y in range(height):
        row = []
        for x in range(width):
            i = (y * width + x) * channels
            if channels == 3:
                row.append((pixels[i], pixels[i + 1], pixels[i + 2]))
            else:
                row.append((pixels[i],) * 3)
        rows.append(row)
    return rows


def luminance(r, g, b):
    return (0.71516 * g + 0.212671 * r) + 0.072169 * b


def sharpness(rows):
    h, w = len(rows), len(rows[0])
    real = numpy.array([[luminance(*p) for p in row] for row in rows], dtype=numpy.float64)
    spectrum = numpy.fft.fft2(real)
    s = 1.0 / math.sqrt(float(w * h))

    def power(y, x):
        re = spectrum[y, x].real * s
        im = spectrum[y, x].imag * s
        return re * re + im * im

    hw = float(h) * float(w)
    g = ((power(0, 0) / (hw * hw)) * h) * w
    longer, shorter = max(w, h), min(w, h)
    nearest = [math.inf]

    def hit(a, b):
        y, x = (b, a) if w >= h else (a, b)
        with numpy.errstate(divide="ignore", invalid="ignore"):
            q = numpy.float64(power(y, x)) / numpy.float64(g)
        if not math.isnan(q):
            nearest[0] = min(nearest[0], abs(q - 1.0))
        return q >= 1.0

    ratio = float(shorter) / float(longer)
    c = longer // 2
    rows_ = shorter // 2 + 1
    while True:
        b = 0
        while True:
            if hit(c, b):
                return c / longer, nearest[0]
            b += 1
            if b >= rows_:
                break
        m = int(ratio * c + 0.5)
        if m != rows_:
            for a in range(c - 1, 0, -1):
                if hit(a, m):
                    return m / shorter, nearest[0]
        rows_ = m
        if c <= 1:
            return 0.0, nearest[0]
        c -= 1


def noise(rows, threshold=10.0):
    h, w = len(rows), len(rows[0])
    if w == 1 and h == 1:
        return 0.0
    n = 0
    for y in range(h):
        for x in range(w):
            p = rows[y][x]
            isolated = True
            for dy in (-1, 0, 1):
                for dx in (-1, 0, 1):
                    if (dx or dy) and 0 <= y + dy < h and 0 <= x + dx < w:
                        q = rows[y + dy][x + dx]
                        d = abs(p[0] - q[0]) + abs(p[1] - q[1]) + abs(p[2] - q[2])
                        if not float(d) > threshold:
                            isolated = False
            n += isolated
    return float(n) * 100.0 / float(w * h)


def contrast(rows, clip_share=0.01):
    h, w = len(rows), len(rows[0])
    n = float(w * h)
    k = int(n * clip_share / 100.0 + 0.5)
    histogram = [0] * 256
    s1 = 0.0
    s2 = 0.0
    for row in rows:
        for r, g, b in row:
            y = luminance(r, g, b)
            histogram[int(y + 0.5)] += 1
            s1 += y
            s2 += y * y
    value = math.sqrt(s2 * n - s1 * s1) / n / 1.275
    level, total = 0, 0
    while True:
        if total > k:
            break
        total += histogram[level]
        level += 1
        if level == 256:
            break
    low = level - 1
    level, total = 255, 0
    while level >= 0 and total <= k:
        total += histogram[level]
        level -= 1
    return value, low, level + 1


def colour_count(rows):
    return len({(r << 16) | (g << 8) | b for row in rows for r, g, b in row})


def frame(rows):
    h, w = len(rows), len(rows[0])
    if w == 1 or h == 1:
        return 0, 0, 0, 0

    def v(x, y):
        return sum(rows[y][x])

    def side(seed, line, limit_reached):
        total, count = v(*seed), 1
        k = 0
        while True:
            matched = True
            for x, y in line(k):
                m = total // count
                ok = abs(v(x, y) - m) < 30
                count += 1
                total += v(x, y)
                if not ok:
                    matched = False
                    break
            if not matched or limit_reached(k):
                return k
            k += 1

    def along(k, extent):
        return range(k + 1, max(k + 1, extent - 3 - k) + 1)

    lt = min(h, w // 2)
    top = side((1, 0), lambda k: [(x, k) for x in along(k, w)], lambda k: k + 1 >= lt)
    lb = min(lt, h - top)
    bottom = side((1, h - 1), lambda k: [(x, h - 1 - k) for x in along(k, w)],
                  lambda k: k + 2 >= lb)
    ll = min(w, h // 2)
    left = side((0, 1), lambda k: [(k, y) for y in along(k, h)], lambda k: k + 1 >= ll)
    lr = min(ll, w - left)
    right = side((w - 1, 1), lambda k: [(w - 1 - k, y) for y in along(k, h)],
                 lambda k: k + 2 >= lr)
    return left, top, right, bottom


def saturation(rows):
    h, w = len(rows), len(rows[0])
    s = 0.0
    for row in rows:
        for r, g, b in row:
            r, g, b = float(r), float(g), float(b)
            s = s + math.sqrt(r * (r - g) + g * (g - b) + b * (b - r))
    return s / float(w * h)


def colour_balance(rows):
    h, w = len(rows), len(rows[0])
    s1 = s2 = 0.0
    r3 = math.sqrt(3.0)
    for row in rows:
        for r, g, b in row:
            r, g, b = float(r), float(g), float(b)
            e = 0.0 if g == b else math.atan((2.0 * r - g - b) / ((g - b) * r3))
            s1 = s1 + e
            s2 = s2 + e * e
    n = float(w) * float(h)
    d = n * s2 - s1 * s1
    return math.sqrt(d) / n / 1.5707963267948966 * 100 if d > 0 else 0.0


def photograph_like(width, height, seed):
    """The synthetic picture of sharpness_test.cpp (photographLike), pixel for pixel."""
    state = seed
    rows = []
    for y in range(height):
        row = []
        for x in range(width):
            base = (x * 150) // width + (y * 60) // height + (30 if x > width // 3 else 0)
            state = (state * 1664525 + 1013904223) & 0xFFFFFFFF
            n = (state >> 24) % 9
            row.append(((base + n) & 255, (base // 2 + n) & 255, (255 - base - n) & 255))
        rows.append(row)
    return rows


def seeded_noise(width, height, seed):
    """seededNoisePicture of sharpness_test.cpp: red, green and blue drawn in turn."""
    state = seed
    rows = []
    for y in range(height):
        row = []
        for x in range(width):
            rgb = []
            for _ in range(3):
                state = (state * 1664525 + 1013904223) & 0xFFFFFFFF
                rgb.append(state >> 24)
            row.append(tuple(rgb))
        rows.append(row)
    return rows


def framed(rows, left, top, right, bottom, colour=(250, 250, 250)):
    """The picture inside a border of the given widths (framedBitmap in the tests)."""
    h, w = len(rows), len(rows[0])
    out = []
    for y in range(h + top + bottom):
        out.append([rows[y - top][x - left] if top <= y < top + h and left <= x < left + w
                    else colour for x in range(w + left + right)])
    return out


def main():
    print("// photographLike sharpness: size, result, distance of the nearest quotient from 1")
    for width, height in ((40, 30), (23, 37), (64, 64)):
        value, margin = sharpness(photograph_like(width, height, 7))
        print(f"//   {width}x{height}: {value!r} (margin {margin:.3g})")
    print("// seededNoise sharpness (seed 5): size, result, margin")
    for width, height in ((31, 17), (50, 7), (7, 50), (30, 30), (63, 41), (41, 63), (8, 120)):
        value, margin = sharpness(seeded_noise(width, height, 5))
        print(f"//   {width}x{height}: {value!r} (margin {margin:.3g})")
    print("// photographs: file, noise, contrast, min, max, colours, frame l t r b, saturation,"
          " balance, sharpness (margin)")
    for name in PHOTOS + ["framed cat.jpg"]:
        if name.startswith("framed "):
            rows = framed(decode(os.path.join(DATA, name[7:])), 6, 4, 9, 3)
        else:
            rows = decode(os.path.join(DATA, name))
        value, low, high = contrast(rows)
        sharp, margin = sharpness(rows)
        left, top, right, bottom = frame(rows)
        print(f'{{"{name}", {noise(rows)!r}, {value!r}, {low}, {high}, {colour_count(rows)}, '
              f'{{{left}, {top}, {right}, {bottom}}}, {saturation(rows)!r}, '
              f'{colour_balance(rows)!r}, {sharp!r}}}, // margin {margin:.3g}')
    return 0


if __name__ == "__main__":
    sys.exit(main())
