// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "imaging/bitmap.h"

#include <cstdint>

namespace measures {

struct ContrastResult {
    double contrast = 0;       ///< luminance deviation as a percentage of 127.5
    uint32_t minLuminance = 0; ///< darkest level 0 to 255, `clipShare` per cent passed over
    uint32_t maxLuminance = 0; ///< brightest level, likewise
};

/// Contrast and clipped luminance range in one pass. `clipShare` is a percentage of the pixels
/// (the analysis passes 0.01); that many pixels, rounded half up, are passed over at either end
/// of the luminance levels, so with fewer than 5000 pixels the extremes themselves count.
///
/// The luminance is (0.71516 G + 0.212671 R) + 0.072169 B for a 32-bit view, the byte itself for
/// a single-channel view; its level is the luminance rounded half up. The contrast is the
/// population standard deviation of the unrounded luminance over 1.275. A picture of a single
/// luminance yields contrast 0 even where rounding in the sums would leave a tiny negative
/// variance. An empty view yields all 0. A negative or NaN clip share counts as 0.
ContrastResult measureContrast(const imaging::BitmapView& bmp, double clipShare);

} // namespace measures
