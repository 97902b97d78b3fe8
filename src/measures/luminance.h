// SPDX-License-Identifier: GPL-3.0-or-later
// The luminance of a pixel, (0.71516 G + 0.212671 R) + 0.072169 B, as several measures compute
// it. Each weighted channel value comes from a table of the 256 products: an entry is the very
// double the multiplication gives, so the sum is bit for bit the same, without converting and
// multiplying every byte again.
#pragma once

#include <cstdint>

namespace measures {

struct LuminanceWeights {
    double green[256];
    double red[256];
    double blue[256];
};

inline const LuminanceWeights& luminanceWeights()
{
    static const LuminanceWeights weights = [] {
        LuminanceWeights w {};
        for (int v = 0; v < 256; ++v) {
            w.green[v] = 0.71516 * v;
            w.red[v] = 0.212671 * v;
            w.blue[v] = 0.072169 * v;
        }
        return w;
    }();
    return weights;
}

/// Luminance of a pixel stored blue, green, red (a four-byte pixel of a bitmap row).
inline double luminanceOf(const LuminanceWeights& w, const uint8_t* pixel)
{
    return (w.green[pixel[1]] + w.red[pixel[2]]) + w.blue[pixel[0]];
}

/// Luminance of grey v, which stands for blue = green = red = v.
inline double luminanceOfGrey(const LuminanceWeights& w, uint8_t v)
{
    return (w.green[v] + w.red[v]) + w.blue[v];
}

} // namespace measures
