// SPDX-License-Identifier: GPL-3.0-or-later
#include "measures/resample.h"

#include "measures/resampling/resampling_p.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <vector>

namespace measures {

// Resizes one packed channel in two passes. Each source row is first resized horizontally into
// `between`, which holds sourceHeight rows of destWidth bytes. Each destination row is then formed
// vertically from the rows of `between` that its table entries name. Returns false for empty
// sizes, null buffers or exhausted memory.
bool resampleChannelWith(const uint8_t* source, int32_t sourceWidth, int32_t sourceHeight,
                         uint8_t* dest, int32_t destWidth, int32_t destHeight,
                         resampling::SimdLevel level)
{
    using namespace resampling;
    if (sourceWidth < 1 || sourceHeight < 1 || destWidth < 1 || destHeight < 1 || source == nullptr
        || dest == nullptr)
        return false;
    const size_t sw = size_t(sourceWidth);
    const size_t dw = size_t(destWidth);
    // With equal sizes the bytes are copied as they are, and no tables are built.
    if (destWidth == sourceWidth && destHeight == sourceHeight) {
        std::memcpy(dest, source, sw * size_t(sourceHeight));
        return true;
    }
    try {
        const ContributionTable columns = buildContributions(sourceWidth, destWidth);
        const ContributionTable rows = buildContributions(sourceHeight, destHeight);
        std::vector<uint8_t> between(size_t(sourceHeight) * dw);
        // horizontalRows needs kMostRowsAtOnce doubles per source pixel of scratch.
        std::vector<double> scratch(size_t(kMostRowsAtOnce) * sw);
        std::vector<const uint8_t*> rowPointers;
        size_t mostTaps = 0;
        for (int32_t i = 0; i < destHeight; ++i)
            mostTaps = std::max(mostTaps, rows.count(i));
        // Reserving the largest tap count means the push_back calls below never reallocate.
        rowPointers.reserve(mostTaps);

        for (int32_t y = 0; y < sourceHeight; y += kMostRowsAtOnce) {
            // Rows go through kMostRowsAtOnce at a time, and the last call takes the remainder.
            // For example, a 20-row source runs as 8, 8 and 4.
            const int count = int(std::min<int32_t>(kMostRowsAtOnce, sourceHeight - y));
            const uint8_t* in[kMostRowsAtOnce];
            uint8_t* out[kMostRowsAtOnce];
            for (int r = 0; r < count; ++r) {
                in[r] = source + size_t(y + r) * sw;
                out[r] = between.data() + size_t(y + r) * dw;
            }
            horizontalRows(in, count, 1, columns, out, scratch.data(), level);
        }
        for (int32_t i = 0; i < destHeight; ++i) {
            rowPointers.clear();
            // Pointer k is the intermediate row rows.index[k], kept in entry order, so that entry
            // k of row i reads rowPointers[k] as verticalRow expects.
            for (size_t k = rows.start[size_t(i)]; k < rows.start[size_t(i) + 1]; ++k)
                rowPointers.push_back(between.data() + size_t(rows.index[k]) * dw);
            verticalRow(rowPointers.data(), rows, i, 0, destWidth, dest + size_t(i) * dw, level);
        }
    } catch (const std::bad_alloc&) {
        return false;
    }
    return true;
}

bool resampleChannel(const uint8_t* source, int32_t sourceWidth, int32_t sourceHeight,
                     uint8_t* dest, int32_t destWidth, int32_t destHeight)
{
    return resampleChannelWith(source, sourceWidth, sourceHeight, dest, destWidth, destHeight,
                               resampling::bestSimdLevel());
}

} // namespace measures
