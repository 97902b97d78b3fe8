// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "imaging/bitmap.h"

namespace measures {

/// Noise: the percentage (0 to 100) of isolated pixels, those whose colour distance (sum of the
/// absolute differences of blue, green and red) to every neighbour in their 3x3 neighbourhood
/// inside the picture exceeds `threshold`; a distance equal to it does not count as different.
/// A 1x1 picture and an empty view yield 0; a single row or column compares each pixel with its
/// one or two neighbours along it. No allocation. A single-channel view is measured as its
/// 32-bit copy would be (grey v being blue = green = red = v).
double measureNoise(const imaging::BitmapView& bmp, double threshold);

} // namespace measures
