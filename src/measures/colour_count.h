// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "imaging/bitmap.h"

#include <cstdint>

namespace measures {

/// The number of distinct 24-bit colours; the fourth byte takes no part. Needs a 32-bit view.
/// Lets std::bad_alloc through when its 2 MiB presence set cannot be allocated.
int32_t countColours(const imaging::BitmapView& bmp);

} // namespace measures
