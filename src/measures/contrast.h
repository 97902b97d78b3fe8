// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "imaging/bitmap.h"

#include <cstdint>

namespace measures {

struct ContrastResult {
    double contrast = 0;       ///< luminance deviation as a percentage of 127.5
    uint32_t minLuminance = 0; ///< darkest level, 0 to 255, after `clipShare` per cent are passed over
    uint32_t maxLuminance = 0; ///< brightest level, likewise
};

/// Contrast and clipped luminance range in one pass. `clipShare` is a percentage of the pixels.
ContrastResult measureContrast(const imaging::BitmapView& bmp, double clipShare);

} // namespace measures
