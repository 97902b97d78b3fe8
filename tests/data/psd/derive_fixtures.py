#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-3.0-or-later
# Shrinks large corpus PSD files below the test-data size budget. Usage:
#   derive_fixtures.py CORPUS_PSD_DIR OUT_DIR
# "Stripped" files keep the header, the colour mode data, the resolution resource and the merged
# image data byte for byte; image resources other than the resolution and all layers are dropped.
# The "cropped" file also cuts its raw merged image to a rectangle.
import struct
import sys


def sections(d):
    version = struct.unpack('>H', d[4:6])[0]
    p = 26
    cml = struct.unpack('>I', d[p:p + 4])[0]
    colour_mode = d[p:p + 4 + cml]
    p += 4 + cml
    rl = struct.unpack('>I', d[p:p + 4])[0]
    resources = d[p + 4:p + 4 + rl]
    p += 4 + rl
    wide = 8 if version == 2 else 4
    ll = int.from_bytes(d[p:p + wide], 'big')
    p += wide + ll
    return version, colour_mode, resources, d[p:]


def resolution_only(resources):
    p = 0
    while p + 12 <= len(resources):
        rid = struct.unpack('>H', resources[p + 4:p + 6])[0]
        name = resources[p + 6]
        q = p + 6 + ((name + 2) & ~1)
        size = struct.unpack('>I', resources[q:q + 4])[0]
        end = q + 4 + size + (size & 1)
        if rid == 0x03ED:
            return resources[p:end]
        p = end
    return b''


def rebuild(header, version, colour_mode, resources, image):
    res = resolution_only(resources)
    wide = 8 if version == 2 else 4
    return header + colour_mode + struct.pack('>I', len(res)) + res + b'\0' * wide + image


def strip(src, dst):
    d = open(src, 'rb').read()
    version, colour_mode, resources, image = sections(d)
    open(dst, 'wb').write(rebuild(d[:26], version, colour_mode, resources, image))


def crop_raw(src, dst, x0, y0, w, h):
    d = open(src, 'rb').read()
    version, colour_mode, resources, image = sections(d)
    channels, height, width, depth = struct.unpack('>HIIH', d[12:24])
    assert struct.unpack('>H', image[:2])[0] == 0
    bpp = depth // 8
    planes = b''
    for c in range(channels):
        for y in range(y0, y0 + h):
            start = 2 + ((c * height + y) * width + x0) * bpp
            planes += image[start:start + w * bpp]
    header = d[:14] + struct.pack('>II', h, w) + d[22:26]
    open(dst, 'wb').write(rebuild(header, version, colour_mode, resources, b'\0\0' + planes))


def unpack_bits(data, size):
    out = bytearray()
    p = 0
    while len(out) < size:
        n = data[p]
        p += 1
        if n < 128:
            out += data[p:p + n + 1]
            p += n + 1
        elif n > 128:
            out += bytes([data[p]]) * (257 - n)
            p += 1
    return bytes(out[:size])


def crop_rle(src, dst, x0, y0, w, h):
    """Like crop_raw for an 8-bit PackBits merged image; the cut is stored raw."""
    d = open(src, 'rb').read()
    version, colour_mode, resources, image = sections(d)
    channels, height, width, depth = struct.unpack('>HIIH', d[12:24])
    assert struct.unpack('>H', image[:2])[0] == 1 and depth == 8 and version == 1
    counts = struct.unpack('>%dH' % (channels * height), image[2:2 + 2 * channels * height])
    p = 2 + 2 * channels * height
    planes = b''
    for c in range(channels):
        for y in range(height):
            n = counts[c * height + y]
            if y0 <= y < y0 + h:
                planes += unpack_bits(image[p:p + n], width)[x0:x0 + w]
            p += n
    header = d[:14] + struct.pack('>II', h, w) + d[22:26]
    open(dst, 'wb').write(rebuild(header, version, colour_mode, resources, b'\0\0' + planes))


corpus, out = sys.argv[1], sys.argv[2]
strip(corpus + '/10x12x16bit-CMYK.psd', out + '/cmyk16-rle-stripped.psd')
strip(corpus + '/4x4_16bit_cmyk.psd', out + '/cmyk16-raw-stripped.psd')
strip(corpus + '/posterize_cmyk.psd', out + '/cmyk8-rle-stripped.psd')
strip(corpus + '/exposure_grayscale.psd', out + '/grey8-rle-stripped.psd')
crop_raw(corpus + '/pattern2-32-grayscale.psd', out + '/grey32-raw-cropped.psd', 70, 50, 60, 50)
crop_raw(corpus + '/posterize_16bits_grayscale.psd', out + '/grey16-raw-cropped.psd', 40, 40, 90, 80)
crop_rle(corpus + '/laba_8bit.psd', out + '/laba8-cropped.psd', 100, 100, 64, 64)
crop_rle(corpus + '/mch2-8bits.psd', out + '/multichannel8-cropped.psd', 200, 200, 80, 80)
