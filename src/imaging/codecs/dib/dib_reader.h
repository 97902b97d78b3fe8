// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "imaging/decode_limits.h"

#include <cstdint>
#include <span>
#include <vector>

namespace imaging {

/// A device-independent bitmap as the metafile players draw it: cairo's premultiplied ARGB32
/// pixels (native 0xAARRGGBB words), rows from the top.
struct DibImage {
    int32_t width = 0;
    int32_t height = 0;
    bool bottomUp = true; ///< rows were stored bottom row first (positive height in the file)
    std::vector<uint32_t> pixels;
};

/// How a colour table is to be read.
enum class DibColourUse {
    Rgb,     ///< entries are RGB quads (or triples for the OS/2 core header)
    Palette, ///< entries are 16-bit indices into `palette`
};

/// The scan lines a banded record (SetDIBitsToDevice) carries: `count` lines from line `start`,
/// counted in storage order (from the bottom of a bottom-up bitmap). A count of 0, or one that
/// covers the height, means the whole bitmap; lines outside the band stay transparent.
struct DibScans {
    uint32_t start = 0;
    uint32_t count = 0;
};

/// Decodes a BITMAPINFO (`info`: header, masks, colour table) with its pixel bits (`bits`).
/// Supports 1, 4, 8, 16, 24 and 32 bits per pixel uncompressed or with bit fields, RLE4 and
/// RLE8, and JPEG or PNG payloads through the registered codecs of those names. Run-length
/// policy (dib::walkRle): pixels the stream skips stay transparent, so what the metafile drew
/// before shows through, and a stream that ends early keeps what it decoded
/// (RleTruncation::KeepDecoded); the BMP decoder instead shows palette entry 0 and fails. 32-bit pixels stay opaque unless `keepAlpha`. Throws PLTextException:
/// Unsupported for unknown depths (and whatever the JPEG or PNG decoder raises),
/// Corrupt or Truncated for broken headers and short bits, TooLarge beyond `limits`.
DibImage decodeDib(std::span<const uint8_t> info, std::span<const uint8_t> bits,
                   const DecodeLimits& limits, DibColourUse use = DibColourUse::Rgb,
                   std::span<const uint32_t> palette = {}, bool keepAlpha = false,
                   DibScans scans = {});

/// The same for a packed DIB: header, colour table and bits in one run of bytes.
DibImage decodePackedDib(std::span<const uint8_t> packed, const DecodeLimits& limits,
                         DibColourUse use = DibColourUse::Rgb,
                         std::span<const uint32_t> palette = {}, bool keepAlpha = false,
                         DibScans scans = {});

/// Bytes a packed DIB's header and colour table take, so callers can find where its bits
/// start; throws like decodeDib for a header it cannot read.
size_t dibInfoSize(std::span<const uint8_t> info);

} // namespace imaging
