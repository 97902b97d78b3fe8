#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-3.0-or-later
# Re-encodes samples of two corpus files into variants no available writer produces:
# 16-bit run-length and 2-channel (grey + alpha) run-length SGI. Usage:
#   derive_fixtures.py CORPUS_SGI_DIR OUT_DIR
# The samples are copied unchanged; only the storage differs. sgitopnm (netpbm) reads both
# results identically to the decoder under test (see README).
import struct
import sys


def read_sgi(path):
    d = open(path, 'rb').read()
    magic, storage, bpc, dim, xs, ys, zs = struct.unpack('>HBBHHHH', d[:12])
    assert magic == 474 and storage == 0
    planes = []
    for z in range(zs):
        rows = []
        for y in range(ys):
            off = 512 + ((z * ys + y) * xs) * bpc
            rows.append([int.from_bytes(d[off + x * bpc:off + (x + 1) * bpc], 'big') for x in range(xs)])
        planes.append(rows)
    return bpc, xs, ys, planes


def rle_row(samples, bpc):
    out = []
    i = 0
    n = len(samples)
    while i < n:
        run = 1
        while i + run < n and run < 127 and samples[i + run] == samples[i]:
            run += 1
        if run >= 3:
            out += [run, samples[i]]
            i += run
            continue
        start = i
        while i < n and i - start < 127 and not (i + 2 < n and samples[i] == samples[i + 1] == samples[i + 2]):
            i += 1
        out += [0x80 | (i - start)] + samples[start:i]
    out.append(0)
    return b''.join(v.to_bytes(bpc, 'big') for v in out)


def write_rle(path, bpc, xs, ys, planes, pixmax):
    zs = len(planes)
    header = struct.pack('>HBBHHHHII', 474, 1, bpc, 3 if zs > 1 else 2, xs, ys, zs, 0, pixmax)
    header += b'\0' * (512 - len(header))
    table_end = 512 + 8 * ys * zs
    offsets, lengths, data = [], [], b''
    for z in range(zs):
        for y in range(ys):
            row = rle_row(planes[z][y], bpc)
            offsets.append(table_end + len(data))
            lengths.append(len(row))
            data += row
    tables = b''.join(struct.pack('>I', v) for v in offsets + lengths)
    open(path, 'wb').write(header + tables + data)


def crop(planes, x0, y0, w, h):
    return [[row[x0:x0 + w] for row in plane[y0:y0 + h]] for plane in planes]


corpus, out = sys.argv[1], sys.argv[2]
bpc, xs, ys, planes = read_sgi(corpus + '/norle-16.sgi')
write_rle(out + '/rle16-rgba-derived.sgi', 2, 60, 40, crop(planes, 20, 10, 60, 40), 65535)
bpc, xs, ys, planes = read_sgi(corpus + '/norle-8.sgi')
grey_alpha = [planes[1], planes[3]]  # green as grey, plus the alpha channel
write_rle(out + '/rle8-grey-alpha-derived.sgi', 1, xs, ys, grey_alpha, 255)
