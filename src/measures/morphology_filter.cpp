// SPDX-License-Identifier: GPL-3.0-or-later
#include "measures/morphology_filter.h"

#include "imaging/pl_exception.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <vector>

namespace measures {

namespace {

struct Minimum {
    uint8_t operator()(uint8_t a, uint8_t b) const { return std::min(a, b); }
};

struct Maximum {
    uint8_t operator()(uint8_t a, uint8_t b) const { return std::max(a, b); }
};

// One output row from the input rows above, at and below it (either of the outer two missing at
// the picture's edge). Per-column vertical extremes slide through a window of three columns.
template <class Op>
void filterRow(uint8_t* out, const uint8_t* above, const uint8_t* mid, const uint8_t* below,
               int32_t width, bool zeroEdges, Op op)
{
    auto vertical = [&](int32_t x) {
        uint8_t v = mid[x];
        if (above)
            v = op(v, above[x]);
        if (below)
            v = op(v, below[x]);
        return v;
    };
    uint8_t left = vertical(0);
    uint8_t centre = vertical(1);
    out[0] = op(left, centre);
    for (int32_t x = 1; x + 1 < width; ++x) {
        const uint8_t right = vertical(x + 1);
        out[x] = op(op(left, centre), right);
        left = centre;
        centre = right;
    }
    out[width - 1] = op(left, centre);
    if (zeroEdges) {
        out[0] = 0;
        out[width - 1] = 0;
    }
}

// In place with two row buffers: an input row is overwritten only after the last output row
// that reads it has been computed.
template <class Op>
void filterInPlace(imaging::PLBmp& bmp, bool zeroBorder, Op op)
{
    const int32_t width = bmp.width();
    const int32_t height = bmp.height();
    if (width <= 1 || height <= 1)
        return;
    std::vector<uint8_t> buffers[2];
    try {
        buffers[0].resize(bmp.bytesPerLine());
        buffers[1].resize(bmp.bytesPerLine());
    } catch (const std::bad_alloc&) {
        throw imaging::PLTextException(imaging::PLErrorCode::NoMemory,
                                       "no memory for the morphology row buffers");
    }
    const size_t rowBytes = size_t(width);
    auto compute = [&](int32_t y, uint8_t* out) {
        if (zeroBorder && (y == 0 || y == height - 1)) {
            std::memset(out, 0, rowBytes);
            return;
        }
        const uint8_t* above = y > 0 ? bmp.row(y - 1) : nullptr;
        const uint8_t* below = y + 1 < height ? bmp.row(y + 1) : nullptr;
        filterRow(out, above, bmp.row(y), below, width, zeroBorder, op);
    };

    int pending = 0;
    compute(0, buffers[pending].data());
    for (int32_t i = 0; i + 2 < height; ++i) {
        compute(i + 1, buffers[1 - pending].data());
        std::memcpy(bmp.row(i), buffers[pending].data(), rowBytes);
        pending = 1 - pending;
    }
    compute(height - 1, buffers[1 - pending].data());
    std::memcpy(bmp.row(height - 1), buffers[1 - pending].data(), rowBytes);
    std::memcpy(bmp.row(height - 2), buffers[pending].data(), rowBytes);
}

} // namespace

void PLFilterErode::FilterInPlace(imaging::PLBmp& bmp) const
{
    filterInPlace(bmp, m_zeroBorder, Minimum{});
}

void PLFilterDilate::FilterInPlace(imaging::PLBmp& bmp) const
{
    filterInPlace(bmp, false, Maximum{});
}

} // namespace measures
