// SPDX-License-Identifier: GPL-3.0-or-later
// Content resolution: how far a picture shrinks and comes back unchanged. The engine lives in
// src/measures/resampling/ (private header resampling_p.h); its map:
// - Production path: measureContentResolution copies the channels once, then each round trip of
//   its binary search (round_trip.cpp) reduces and enlarges row by row, only as far as its
//   verdict needs, with the single-precision passes screened against the double ones
//   (screened_passes.cpp) and the double passes (passes.cpp) wherever the screen cannot decide.
// - Reference path, kept for the tests: resizeBitmap (resampleChannel per channel, whole
//   pictures) and imagesDiffer, as the measure is defined; the tests hold both paths together.
// - Cache: the contribution tables of recent resizes, shared by all threads, up to 32 MiB for
//   the life of the process (round_trip.cpp, PassCache).
// - Threads: the caller owns them through a ThreadBudget, asked before each round trip; a round
//   trip splits its rows over at most that many threads, and never more than
//   kMostRoundTripThreads. The results never depend on the number of threads.
#pragma once

#include "imaging/bitmap.h"
#include "measures/thread_budget.h"

#include <cstdint>
#include <optional>

namespace measures {

/// Most threads one round trip uses, whatever its budget allows. The cap dates from the first
/// version of the measure and has only been measured on machines with up to eight processors;
/// with fewer than 64 rows per thread the round trip uses fewer still.
inline constexpr unsigned kMostRoundTripThreads = 8;

/// The smallest percentage (1 to 100) of its size to which the picture can be reduced and
/// enlarged back without an interior pixel differing by more than `threshold` (beyond
/// `tolerance` per cent of the area); a binary search over at most seven round trips, the first
/// at 50 %. A percentage at which the reduced width or height rounds to 0 counts as differing,
/// so a picture too small for any tested reduction gives 100. Returns 0 when a resize runs out
/// of memory and for an empty picture. Grey (L8) pictures count as equal red, green and blue.
/// The result does not depend on the number of processors; several calls may run at once.
/// Before each round trip `threads` says how many threads it may spread its rows over (a plain
/// number converts: 0 for one per processor, 1 for the calling thread alone, which a caller
/// that already keeps every processor busy with other pictures passes).
/// `memory` says whether the search copies the red, green and blue channels once for all its
/// round trips (the default, faster) or has each round trip read the bitmap in place (three
/// bytes a pixel less); the result is the same.
enum class ChannelCopies { Made, None };
uint32_t measureContentResolution(const imaging::PLBmp& bmp, int32_t threshold, double tolerance,
                                  const ThreadBudget& threads = {},
                                  ChannelCopies memory = ChannelCopies::Made);

/// True when `second` differs noticeably from `first`: more interior pixels (the outermost rows
/// and columns are left out) than `tolerance` per cent of the area, rounded, have a sum of
/// absolute red, green and blue differences above `threshold`. A negative tolerance allows
/// none. Pictures of different sizes differ. Grey (L8) pictures count as equal red, green and
/// blue.
bool imagesDiffer(const imaging::PLBmp& first, const imaging::PLBmp& second, int32_t threshold,
                  double tolerance);

/// A new X8R8G8B8 bitmap of newWidth x newHeight, resolution 0 x 0, with red, green and blue
/// (and the fourth byte when `withAlpha`) each resampled by resampleChannel; otherwise the
/// fourth byte is 0. The channels are resampled at once on as many threads as `threads` allows
/// (the calling thread included, one per channel at most). Returns nothing for a negative size,
/// an empty source with a non-empty target, or when memory fails. Safe to call from several
/// threads at once.
std::optional<imaging::PLBmp> resizeBitmap(const imaging::PLBmp& source, int32_t newWidth,
                                           int32_t newHeight, bool withAlpha,
                                           const ThreadBudget& threads = {});

} // namespace measures
