// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "imaging/bitmap.h"

namespace measures {

/// Spread of the pixels' hue angles: the population standard deviation of
/// atan((2R - G - B) / ((G - B) sqrt 3)) (0 where G = B) as a percentage (0 to 100) of pi/2.
/// A colour cast scores low, hues in many directions high. 0 for a single-channel view, an
/// empty view, or where rounding leaves no positive variance. No allocation.
double measureColourBalance(const imaging::BitmapView& bmp);

} // namespace measures
