// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "imaging/bitmap.h"

namespace measures {

/// Sharpness: the relative frequency (0 to 0.5) of the outermost shell of the luminance spectrum
/// on which the power reaches the square of the mean luminance; 0 when none does (a 1x1, uniform
/// or black picture), 1.0 when memory or the transform fails. Re-entrant: work memory per call.
/// Needs a 32-bit view.
double measureSharpness(const imaging::BitmapView& bmp);

} // namespace measures
