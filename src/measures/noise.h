// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "imaging/bitmap.h"

namespace measures {

/// Noise: the percentage (0 to 100) of pixels whose colour distance to every neighbour exceeds
/// `threshold`. A 1x1 picture yields 0. Needs a 32-bit view.
double measureNoise(const imaging::BitmapView& bmp, double threshold);

} // namespace measures
