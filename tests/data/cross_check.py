#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""Checksums of what an independent decoder makes of test files, for the cross-check tables of
the decoder tests (tests/imaging/*_decoder_test.cpp). Run once when a table gets a file; the
tests hold the printed numbers and never run this.

    python3 cross_check.py pillow FILE...    Pillow: first frame (PSD: merged image), converted to RGBA
    python3 cross_check.py magick FILE...    ImageMagick: 'FILE[0]' as 8-bit RGBA

Per file: width, height, then FNV-1a over blue, green, red of every pixel (top row first) and
over alpha, as testsupport::pixelChecksum and alphaChecksum compute them for a decoded bitmap.
Needs python3-pil or imagemagick (scripts/install-bench-deps.sh).
"""
import subprocess
import sys


def fnv(data):
    h = 1469598103934665603
    for b in data:
        h = ((h ^ b) * 1099511628211) & 0xFFFFFFFFFFFFFFFF
    return h


def pillow(path):
    from PIL import Image
    im = Image.open(path)  # at its first frame, the merged image of a PSD
    rgba = im.convert("RGBA")
    return rgba.size[0], rgba.size[1], rgba.tobytes()


def magick(path):
    size = subprocess.run(["identify", "-format", "%w %h\n", path + "[0]"], check=True,
                          capture_output=True, text=True).stdout.split()
    raw = subprocess.run(["convert", path + "[0]", "-depth", "8", "rgba:-"], check=True,
                         capture_output=True).stdout
    if len(raw) != int(size[0]) * int(size[1]) * 4:
        raise ValueError("convert delivered %d bytes" % len(raw))
    return int(size[0]), int(size[1]), raw


def main():
    decoder = {"pillow": pillow, "magick": magick}[sys.argv[1]]
    for path in sys.argv[2:]:
        try:
            width, height, rgba = decoder(path)
        except Exception as error:  # the decoder refuses the file
            print(f"{path}\trefused: {str(error).splitlines()[-1]}")
            continue
        bgr = bytearray()
        for i in range(0, len(rgba), 4):
            bgr += bytes((rgba[i + 2], rgba[i + 1], rgba[i]))
        print(f"{path}\t{width} x {height}\t0x{fnv(bgr):016x}ull\t0x{fnv(rgba[3::4]):016x}ull")


if __name__ == "__main__":
    main()
