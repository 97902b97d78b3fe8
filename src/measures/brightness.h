// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "imaging/bitmap.h"

namespace measures {

/// Mean luminance, 0 to 255, from the three channel means.
double measureBrightness(const imaging::BitmapView& bmp);

} // namespace measures
