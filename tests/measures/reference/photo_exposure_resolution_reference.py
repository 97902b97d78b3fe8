#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""Independent reference values for the brightness, exposure and content-resolution tests.

Plain Python over the pixels that an independent decoder (djpeg, pngtopnm) delivers, with the
same double operations in the same order as the measures, but written the straightforward way:
whole-picture resizes, out-of-place neighbourhood filters, sums in Python integers.

Usage: photo_exposure_resolution_reference.py FILE...   (prints one line per file)
"""
import math
import subprocess
import sys

PI = 3.141592653589793


def decode(path):
    """Width, height and a list of (r, g, b) rows from djpeg or pngtopnm."""
    if path.lower().endswith(('.jpg', '.jpeg')):
        command = ['djpeg', '-dct', 'float', '-pnm', path]
    else:
        command = ['pngtopnm', path]
    data = subprocess.run(command, check=True, capture_output=True).stdout
    fields = []
    pos = 0
    while len(fields) < 4:
        while data[pos:pos + 1].isspace():
            pos += 1
        if data[pos:pos + 1] == b'#':
            while data[pos:pos + 1] != b'\n':
                pos += 1
            continue
        start = pos
        while not data[pos:pos + 1].isspace():
            pos += 1
        fields.append(data[start:pos])
    pos += 1
    magic, width, height, maxval = fields[0], int(fields[1]), int(fields[2]), int(fields[3])
    assert maxval == 255
    channels = 3 if magic == b'P6' else 1
    pixels = data[pos:pos + width * height * channels]
    rows = []
    for y in range(height):
        row = []
        for x in range(width):
            at = (y * width + x) * channels
            if channels == 1:
                row.append((pixels[at],) * 3)
            else:
                row.append((pixels[at], pixels[at + 1], pixels[at + 2]))
        rows.append(row)
    return width, height, rows


def brightness(width, height, rows):
    count = width * height
    means = []
    for c in (0, 1, 2):  # red, green, blue
        means.append(sum(p[c] for row in rows for p in row) / count)
    r, g, b = means
    return (0.71516 * g + 0.212671 * r) + 0.072169 * b


def extreme3x3(mask, width, height, pick, zero_border):
    out = []
    for y in range(height):
        row = []
        for x in range(width):
            border = x == 0 or y == 0 or x == width - 1 or y == height - 1
            if zero_border and border:
                row.append(0)
                continue
            row.append(pick(mask[yy][xx]
                            for yy in range(max(y - 1, 0), min(y + 2, height))
                            for xx in range(max(x - 1, 0), min(x + 2, width))))
        out.append(row)
    return out


def covered_share(width, height, rows, low, high):
    grey = [[int((g * 0.71516 + r * 0.212671) + b * 0.072169) for (r, g, b) in row]
            for row in rows]
    mask = [[255 if low <= v <= high else 0 for v in row] for row in grey]
    for _ in range(2):
        mask = extreme3x3(mask, width, height, min, True)
    for _ in range(2):
        mask = extreme3x3(mask, width, height, max, False)
    return sum(sum(row) for row in mask) / (width * height) / 255.0


def exposure(width, height, rows):
    if width < 5 or height < 5:
        return 0.0, 0.0
    return covered_share(width, height, rows, 0, 3), covered_share(width, height, rows, 253, 255)


def kernel(x):
    a = abs(x)
    if a >= 8:
        return 0.0
    u = 1.0 if a == 0 else math.sin(a * PI) / (a * PI)
    b = a * 0.125
    return u if b == 0 else (math.sin(b * PI) / (b * PI)) * u


def contributions(s, d):
    scale = d / s
    if scale > 1:
        f, r = 1.0, 8.0
    else:
        f, r = scale, 8.0 / scale
    table = []
    for i in range(d):
        c = i / scale
        left = int(c + 0.5 - r)
        right = int(float(left) + 2 * r)
        entries = []
        total = 0.0
        for j in range(left, right + 1):
            if j < 0 or j >= s:
                continue
            w = kernel(f * (c - j))
            if w != 0:
                entries.append((j, w))
                total += w
        table.append((entries, total))
    return table


def to_byte(value):
    if not (-2147483649.0 < value < 2147483648.0):
        return 0
    return min(max(int(value), 0), 255)


def resample(src, sw, sh, dw, dh):
    if dw == sw and dh == sh:
        return list(src)
    xs = contributions(sw, dw)
    ys = contributions(sh, dh)
    between = [0] * (sh * dw)
    for y in range(sh):
        base = y * sw
        for i, (entries, total) in enumerate(xs):
            acc = 1.0
            m = len(entries)
            k = 0
            while k < m % 4:
                j, w = entries[k]
                acc = acc + src[base + j] * w
                k += 1
            while k < m:
                (j0, w0), (j1, w1), (j2, w2), (j3, w3) = entries[k:k + 4]
                g = ((src[base + j0] * w0 + src[base + j1] * w1) + src[base + j2] * w2) \
                    + src[base + j3] * w3
                acc = acc + g
                k += 4
            between[y * dw + i] = to_byte(acc / total)
    dest = [0] * (dw * dh)
    for x in range(dw):
        for i, (entries, total) in enumerate(ys):
            acc = 0.0
            for j, w in entries:
                acc = acc + between[j * dw + x] * w
            dest[i * dw + x] = to_byte(acc / total)
    return dest


def content_resolution(width, height, rows, threshold=60, share=0.0):
    channels = [[p[c] for row in rows for p in row] for c in (0, 1, 2)]
    allowed = int(width * height * share / 100 + 0.5)
    result, low = 100, 0
    while True:
        mid = (result + low) >> 1
        new_h = int((height / 100.0) * mid + 0.5)
        new_w = int((width / 100.0) * mid + 0.5)
        if new_w == 0 or new_h == 0:
            differs = True
        else:
            back = [resample(resample(ch, width, height, new_w, new_h), new_w, new_h,
                             width, height) for ch in channels]
            count = 0
            differs = False
            for y in range(1, height - 1):
                for x in range(1, width - 1):
                    at = y * width + x
                    d = sum(abs(back[c][at] - channels[c][at]) for c in (0, 1, 2))
                    if d > threshold:
                        count += 1
                if count > allowed:
                    differs = True
                    break
        if differs:
            low = mid
        else:
            result = mid
        if result - low <= 1:
            return result


def main():
    for path in sys.argv[1:]:
        width, height, rows = decode(path)
        shadows, highlights = exposure(width, height, rows)
        print(f'{path} {width}x{height} brightness={brightness(width, height, rows)!r} '
              f'shadows={shadows!r} highlights={highlights!r} '
              f'contentResolution={content_resolution(width, height, rows)}', flush=True)


if __name__ == '__main__':
    main()
