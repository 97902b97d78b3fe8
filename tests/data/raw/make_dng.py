#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""Writes the small colour-filter-array DNG files of tests/data/raw: a synthetic scene (colour
ramps, a bright square, a dark bar) sampled through a Bayer pattern as 12-bit values in 16-bit
samples, uncompressed, with a black level, a white level, an sRGB-like colour matrix and an
as-shot white balance, so that libraw develops it like a camera's file. Run once from
tests/data/raw; the tests use the committed files and never run it.

    python3 make_dng.py
"""
import struct

SHORT, LONG, ASCII, BYTE, RATIONAL, SRATIONAL = 3, 4, 2, 1, 5, 10
SIZES = {BYTE: 1, ASCII: 1, SHORT: 2, LONG: 4, RATIONAL: 8, SRATIONAL: 8}

# XYZ (D65) to linear sRGB: the "camera" records sRGB primaries.
XYZ_TO_CAMERA = [3.2406, -1.5372, -0.4986, -0.9689, 1.8758, 0.0415, 0.0557, -0.2040, 1.0570]


def scene(x, y, w, h):
    """Linear red, green, blue in 0..1 of the synthetic scene at (x, y)."""
    r = x / (w - 1)
    g = y / (h - 1)
    b = 1.0 - 0.5 * (x + y) / (w + h - 2)
    if w // 4 <= x < w // 2 and h // 4 <= y < h // 2:
        r, g, b = 0.95, 0.9, 0.85
    if 3 * h // 4 <= y < 3 * h // 4 + 3:
        r, g, b = 0.02, 0.02, 0.03
    return r, g, b


def write_dng(path, width, height, pattern, big_endian, neutral):
    """pattern: four CFA colours (0 red, 1 green, 2 blue) of the 2 x 2 cell, row by row."""
    e = ">" if big_endian else "<"
    black, white = 64, 4095
    # White balance the camera saw: the raw channel gains are the reciprocal of AsShotNeutral.
    samples = bytearray()
    for y in range(height):
        for x in range(width):
            colour = pattern[(y % 2) * 2 + (x % 2)]
            value = scene(x, y, width, height)[colour] * neutral[colour]
            samples += struct.pack(e + "H", black + round(value * (white - black)))

    def rational(v, signed):
        return (round(v * 10000), 10000)

    entries = [
        (254, LONG, [0]),
        (256, LONG, [width]),
        (257, LONG, [height]),
        (258, SHORT, [16]),
        (259, SHORT, [1]),
        (262, SHORT, [32803]),
        (271, ASCII, b"Velkor\0"),
        (272, ASCII, b"Test CFA\0"),
        (273, LONG, [0]),  # strip offset, patched below
        (274, SHORT, [1]),
        (277, SHORT, [1]),
        (278, LONG, [height]),
        (279, LONG, [len(samples)]),
        (284, SHORT, [1]),
        (33421, SHORT, [2, 2]),
        (33422, BYTE, list(pattern)),
        (50706, BYTE, [1, 4, 0, 0]),
        (50707, BYTE, [1, 1, 0, 0]),
        (50708, ASCII, b"Velkor Test CFA\0"),
        (50714, SHORT, [black]),
        (50717, SHORT, [white]),
        (50721, SRATIONAL, [rational(v, True) for v in XYZ_TO_CAMERA]),
        (50728, RATIONAL, [rational(n, False) for n in neutral]),
        (50778, SHORT, [21]),
    ]

    def pack_values(kind, values):
        if kind == ASCII:
            return bytes(values)
        if kind == BYTE:
            return bytes(values)
        if kind == SHORT:
            return b"".join(struct.pack(e + "H", v) for v in values)
        if kind == LONG:
            return b"".join(struct.pack(e + "I", v) for v in values)
        code = "i" if kind == SRATIONAL else "I"
        return b"".join(struct.pack(e + code + code, n, d) for n, d in values)

    ifd_offset = 8
    ifd_size = 2 + 12 * len(entries) + 4
    extra_offset = ifd_offset + ifd_size
    extra = bytearray()
    blobs = []
    for tag, kind, values in entries:
        data = pack_values(kind, values)
        count = len(values)
        if len(data) > 4:
            blobs.append((tag, kind, count, extra_offset + len(extra)))
            extra += data
            if len(extra) % 2:
                extra += b"\0"
        else:
            blobs.append((tag, kind, count, data.ljust(4, b"\0")))
    strip_offset = extra_offset + len(extra)
    out = bytearray(b"MM\0*" if big_endian else b"II*\0")
    out += struct.pack(e + "I", ifd_offset)
    out += struct.pack(e + "H", len(entries))
    for tag, kind, count, value in blobs:
        if tag == 273:
            value = struct.pack(e + "I", strip_offset)
        out += struct.pack(e + "HHI", tag, kind, count)
        out += value if isinstance(value, bytes) else struct.pack(e + "I", value)
    out += struct.pack(e + "I", 0)
    out += extra
    out += samples
    with open(path, "wb") as f:
        f.write(out)


if __name__ == "__main__":
    write_dng("pass/cfa-rggb-le.dng", 64, 48, (0, 1, 1, 2), False, (0.5, 1.0, 0.7))
    write_dng("pass/cfa-bggr-be.dng", 40, 30, (2, 1, 1, 0), True, (0.6, 1.0, 0.8))
