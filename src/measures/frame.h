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

/// Widths in pixels of a uniform border on each side; all 0 for a picture one pixel wide or high.
/// Needs a 32-bit view.
FrameWidths measureFrame(const imaging::BitmapView& bmp);

} // namespace measures
