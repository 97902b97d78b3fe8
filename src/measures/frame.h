// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "imaging/bitmap.h"

#include <cstdint>

namespace measures {

struct FrameWidths {
    int32_t left = 0;
    int32_t top = 0;
    int32_t right = 0;
    int32_t bottom = 0;
};

/// Widths in pixels of a uniform border on each side. Each side walks lines inwards from its
/// edge, each line one pixel shorter at both ends than the one before, for as long as every
/// pixel's blue + green + red stays within 29 of the running mean of all pixels walked on that
/// side. Top and left are measured first; bottom and right stop short of what they claimed, and
/// at their limit one line earlier than top and left (a uniform 100x100 picture yields left 49,
/// top 49, right 48, bottom 48). All 0 for a picture one pixel wide or high, or an empty view.
/// No allocation. A single-channel view is measured as its 32-bit copy would be.
FrameWidths measureFrame(const imaging::BitmapView& bmp);

} // namespace measures
