// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "imaging/bitmap.h"

namespace measures {

/// Mean distance of the pixels' colours from the grey axis, sqrt(R(R-G) + G(G-B) + B(B-R)) per
/// pixel, summed row by row from the top and divided by the pixel count: 0 for grey, 255 for pure
/// primaries and secondaries. 0 for a single-channel view or an empty view. No allocation.
double measureSaturation(const imaging::BitmapView& bmp);

} // namespace measures
