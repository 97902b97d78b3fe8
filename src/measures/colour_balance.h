// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "imaging/bitmap.h"

namespace measures {

/// Spread of the pixels' hue angles as a percentage (0 to 100) of pi/2; 0 for a single-channel
/// view.
double measureColourBalance(const imaging::BitmapView& bmp);

} // namespace measures
