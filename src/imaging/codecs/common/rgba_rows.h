// SPDX-License-Identifier: GPL-3.0-or-later
// Pixels that a codec library hands back as interleaved RGB(A) rows, copied into the 32-bit
// bitmap. Shared by the decoders of the formats that libraries decode whole (HEIF, JPEG XL,
// camera raw).
#pragma once

#include "imaging/bitmap.h"
#include "imaging/codecs/common/decoder_support.h"

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace imaging {

/// Copies 8-bit rows of `channels` samples per pixel (3: RGB, 4: RGBA) into `out`, which has
/// the same width and height; a picture without alpha gets an opaque fourth byte.
inline void storeRgb8Rows(const uint8_t* top, size_t stride, int channels, PLBmp& out)
{
    for (int32_t y = 0; y < out.height(); ++y) {
        const uint8_t* in = top + size_t(y) * stride;
        uint8_t* pixel = out.row(y);
        for (int32_t x = 0; x < out.width(); ++x, in += channels, pixel += 4)
            putPixel(pixel, in[0], in[1], in[2], channels == 4 ? in[3] : 255);
    }
}

/// Copies rows of 16-bit little-endian containers holding `bits`-bit samples (9 to 16) into
/// `out`, each sample reduced to 8 bits by scaleToByte: value x 255 / (2^bits - 1), rounded to
/// nearest. Values beyond the bit depth count as its maximum.
inline void storeRgb16Rows(const uint8_t* top, size_t stride, int channels, int bits, PLBmp& out)
{
    const uint32_t maxValue = (1u << bits) - 1;
    auto sample = [maxValue](const uint8_t* at) {
        return scaleToByte(uint32_t(at[0]) | uint32_t(at[1]) << 8, maxValue);
    };
    for (int32_t y = 0; y < out.height(); ++y) {
        const uint8_t* in = top + size_t(y) * stride;
        uint8_t* pixel = out.row(y);
        for (int32_t x = 0; x < out.width(); ++x, in += 2 * channels, pixel += 4)
            putPixel(pixel, sample(in), sample(in + 2), sample(in + 4),
                     channels == 4 ? sample(in + 6) : 255);
    }
}

} // namespace imaging
