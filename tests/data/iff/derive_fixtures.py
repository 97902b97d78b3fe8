#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-3.0-or-later
# Shrinks large corpus ILBM files below the test-data size budget by keeping their top rows.
# Usage: derive_fixtures.py CORPUS_IFF_DIR OUT_DIR
# The kept rows' BODY bytes (compressed or not) are copied unchanged; BMHD gets the new height;
# only the BMHD, CMAP, CAMG and BODY chunks are kept.
import struct
import sys


def chunks(d):
    p = 12
    while p + 8 <= len(d):
        cid = d[p:p + 4]
        n = struct.unpack('>I', d[p + 4:p + 8])[0]
        yield cid, d[p + 8:p + 8 + n]
        p += 8 + n + (n & 1)


def row_bytes(bmhd, form_type):
    w, h, _, _, planes, masking, compression = struct.unpack('>HHhhBBB', bmhd[:11])
    if form_type == b'PBM ':
        return w + (w & 1)
    return (w + 15) // 16 * 2 * (planes + (1 if masking == 1 else 0))


def packed_length(body, start, count):
    """Bytes of ByteRun1 input that unpack to exactly `count` bytes from `start`."""
    p, out = start, 0
    while out < count:
        n = body[p]
        n = n - 256 if n > 127 else n
        if n >= 0:
            out += n + 1
            p += n + 2
        elif n != -128:
            out += 1 - n
            p += 2
        else:
            p += 1
    assert out == count, 'run crosses a row boundary'
    return p - start


def top_rows(src, dst, rows):
    d = open(src, 'rb').read()
    form_type = d[8:12]
    kept = {cid: data for cid, data in chunks(d) if cid in (b'BMHD', b'CMAP', b'CAMG', b'BODY')}
    bmhd = bytearray(kept[b'BMHD'])
    per_row = row_bytes(bmhd, form_type)
    body = kept[b'BODY']
    if bmhd[10] == 1:
        end = 0
        for _ in range(rows):
            end += packed_length(body, end, per_row)
    else:
        end = rows * per_row
    bmhd[2:4] = struct.pack('>H', rows)
    kept[b'BMHD'] = bytes(bmhd)
    kept[b'BODY'] = body[:end]
    out = b''
    for cid in (b'BMHD', b'CMAP', b'CAMG', b'BODY'):
        if cid in kept:
            data = kept[cid]
            out += cid + struct.pack('>I', len(data)) + data + (b'\0' if len(data) & 1 else b'')
    open(dst, 'wb').write(b'FORM' + struct.pack('>I', len(out) + 4) + form_type + out)


corpus, out = sys.argv[1], sys.argv[2]
top_rows(corpus + '/room.iff', out + '/ham6-room-top150.iff', 150)
top_rows(corpus + '/sv5_testcard_rgb16.iff', out + '/deep48-testcard-top60.iff', 60)
top_rows(corpus + '/meta_rgba.iff', out + '/deep32-rgba-top48.iff', 48)
top_rows(corpus + '/IKKEGOD.iff', out + '/planes8-ikkegod-top80.iff', 80)
