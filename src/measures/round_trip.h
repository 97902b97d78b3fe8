// SPDX-License-Identifier: GPL-3.0-or-later
// One reduce-and-enlarge round trip of the content-resolution measure, computed only as far as
// its verdict needs: the enlarged picture is produced row by row, each row from just the reduced
// rows it reads, and the work stops once enough interior pixels differ. The verdict is the one
// that resizing both ways with resampleChannel and comparing with imagesDiffer gives.
#pragma once

#include "imaging/bitmap.h"
#include "measures/channel.h"
#include "measures/resample_passes.h"

#include <cstdint>
#include <vector>

namespace measures {

enum class RoundTripVerdict { Same, Differs, NoMemory };

/// The colour channels of a picture as packed arrays, copied once for all round trips of a
/// search. A grey picture has one channel that stands for three equal ones.
struct RoundTripPicture {
    int32_t width = 0;
    int32_t height = 0;
    std::vector<ChannelArray> channels; ///< red, green, blue; or the grey channel
    int weight = 1;                     ///< how often each channel's difference counts

    /// Throws std::bad_alloc when a channel cannot be copied.
    explicit RoundTripPicture(const imaging::PLBmp& bmp);
};

/// Reduces the picture's channels to width x height (both >= 1), enlarges them back and
/// compares the interior as imagesDiffer does: Differs when more than `allowed` interior pixels
/// have a summed channel difference above `threshold`. Splits the rows over up to `threads`
/// threads (1: all on the calling thread).
/// The rows are examined from `startRow` on, wrapping round to the top; a differing round trip
/// sets `startRow` to the row where it decided. The verdict does not depend on the start, only
/// the time it takes: the next percentage of a search usually differs at the same edges.
RoundTripVerdict roundTrip(const RoundTripPicture& picture, int32_t width, int32_t height,
                           int32_t threshold, uint64_t allowed, unsigned threads,
                           resampling::SimdLevel level, int32_t& startRow);

} // namespace measures
