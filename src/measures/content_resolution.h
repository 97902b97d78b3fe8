// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "imaging/bitmap.h"

#include <cstdint>
#include <optional>

namespace measures {

/// The smallest percentage (1 to 100) of its size to which the picture can be reduced and
/// enlarged back without an interior pixel differing by more than `threshold` (beyond
/// `tolerance` per cent of the area); 0 when a resize fails.
uint32_t measureContentResolution(const imaging::PLBmp& bmp, int32_t threshold, double tolerance);

/// True when `second` differs noticeably from `first` (same size) in the interior.
bool imagesDiffer(const imaging::PLBmp& first, const imaging::PLBmp& second, int32_t threshold,
                  double tolerance);

/// A new X8R8G8B8 bitmap of newWidth x newHeight resampled channel by channel, or nothing when
/// memory fails.
std::optional<imaging::PLBmp> resizeBitmap(const imaging::PLBmp& source, int32_t newWidth,
                                           int32_t newHeight, bool withAlpha);

} // namespace measures
