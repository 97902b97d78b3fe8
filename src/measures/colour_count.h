// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "imaging/bitmap.h"

#include <cstdint>

namespace measures {

/// The number of distinct 24-bit colours (blue, green, red), exactly, from 1 to 16,777,216; the
/// fourth byte takes no part. An empty view yields 0. A single-channel view counts its grey
/// levels (grey v being blue = green = red = v).
/// Takes a 2 MiB presence set for the call and lets std::bad_alloc through when it cannot.
int32_t countColours(const imaging::BitmapView& bmp);

} // namespace measures
