// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "imaging/bitmap.h"

#include <cstdint>
#include <functional>
#include <optional>

namespace measures {

/// The smallest percentage (1 to 100) of its size to which the picture can be reduced and
/// enlarged back without an interior pixel differing by more than `threshold` (beyond
/// `tolerance` per cent of the area); a binary search over at most seven round trips, the first
/// at 50 %. A percentage at which the reduced width or height rounds to 0 counts as differing,
/// so a picture too small for any tested reduction gives 100. Returns 0 when a resize runs out
/// of memory and for an empty picture. Grey (L8) pictures count as equal red, green and blue.
/// The result does not depend on the number of processors; several calls may run at once.
/// The round trips spread their rows over at most `maxThreads` threads, 0 meaning as many as
/// the machine has processors (up to 8); a caller that already keeps every processor busy with
/// other pictures passes 1.
uint32_t measureContentResolution(const imaging::PLBmp& bmp, int32_t threshold, double tolerance,
                                  unsigned maxThreads = 0);

/// The same, asking `maxThreads` before each round trip: a run whose other files are done can
/// give the last file's remaining round trips the processors they left.
uint32_t measureContentResolution(const imaging::PLBmp& bmp, int32_t threshold, double tolerance,
                                  const std::function<unsigned()>& maxThreads);

/// True when `second` differs noticeably from `first`: more interior pixels (the outermost rows
/// and columns are left out) than `tolerance` per cent of the area, rounded, have a sum of
/// absolute red, green and blue differences above `threshold`. A negative tolerance allows
/// none. Pictures of different sizes differ. Grey (L8) pictures count as equal red, green and
/// blue.
bool imagesDiffer(const imaging::PLBmp& first, const imaging::PLBmp& second, int32_t threshold,
                  double tolerance);

/// A new X8R8G8B8 bitmap of newWidth x newHeight, resolution 0 x 0, with red, green and blue
/// (and the fourth byte when `withAlpha`) each resampled by resampleChannel; otherwise the
/// fourth byte is 0. The channels are resampled at once on their own threads when the machine
/// has more than one processor. Returns nothing for a negative size, an empty source with a
/// non-empty target, or when memory fails. Safe to call from several threads at once.
std::optional<imaging::PLBmp> resizeBitmap(const imaging::PLBmp& source, int32_t newWidth,
                                           int32_t newHeight, bool withAlpha);

} // namespace measures
