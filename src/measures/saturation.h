// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "imaging/bitmap.h"

namespace measures {

/// Mean distance of the pixels' colours from the grey axis, 0 to 255; 0 for a single-channel view.
double measureSaturation(const imaging::BitmapView& bmp);

} // namespace measures
