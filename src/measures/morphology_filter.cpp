// SPDX-License-Identifier: GPL-3.0-or-later
#include "measures/morphology_filter.h"

#include "imaging/pl_exception.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace measures {

namespace {

struct Minimum {
    uint8_t operator()(uint8_t a, uint8_t b) const { return std::min(a, b); }
#if defined(__SSE2__)
    __m128i operator()(__m128i a, __m128i b) const
    {
        return _mm_min_epu8(a, b);
    }
#endif
};

struct Maximum {
    uint8_t operator()(uint8_t a, uint8_t b) const { return std::max(a, b); }
#if defined(__SSE2__)
    __m128i operator()(__m128i a, __m128i b) const
    {
        return _mm_max_epu8(a, b);
    }
#endif
};

// out[x] = op(a[x], b[x]) for x < count, sixteen bytes at a time where it can.
template <class Op>
void combine(uint8_t* out, const uint8_t* a, const uint8_t* b, int32_t count, Op op)
{
    int32_t x = 0;
#if defined(__SSE2__)
    for (; x + 16 <= count; x += 16) {
        const __m128i va = _mm_loadu_si128(reinterpret_cast<const __m128i*>(a + x));
        const __m128i vb = _mm_loadu_si128(reinterpret_cast<const __m128i*>(b + x));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + x), op(va, vb));
    }
#endif
    for (; x < count; ++x)
        out[x] = op(a[x], b[x]);
}

// Scratch rows of one filter pass.
struct RowScratch {
    std::vector<uint8_t> vertical; ///< extremes down each column
    std::vector<uint8_t> pairs;    ///< extremes of each column and its right neighbour
};

// One output row (width >= 2) from the input rows above, at and below it (either of the outer two
// missing at the picture's edge): the extremes down each column first, then across three
// neighbouring columns. Minimum and maximum are exact in any order of taking them.
template <class Op>
void filterRow(uint8_t* out, const uint8_t* above, const uint8_t* mid, const uint8_t* below,
               int32_t width, bool zeroEdges, Op op, RowScratch& scratch)
{
    const uint8_t* v = mid;
    uint8_t* vertical = scratch.vertical.data();
    if (above) {
        combine(vertical, v, above, width, op);
        v = vertical;
    }
    if (below) {
        combine(vertical, v, below, width, op);
        v = vertical;
    }
    uint8_t* pairs = scratch.pairs.data();
    combine(pairs, v, v + 1, width - 1, op);
    out[0] = pairs[0];
    combine(out + 1, pairs, v + 2, width - 2, op);
    out[width - 1] = pairs[width - 2];
    if (zeroEdges) {
        out[0] = 0;
        out[width - 1] = 0;
    }
}

// In place with two row buffers: an input row is overwritten only after the last output row
// that reads it has been computed.
template <class Op> void filterInPlace(imaging::PLBmp& bmp, bool zeroBorder, Op op)
{
    const int32_t width = bmp.width();
    const int32_t height = bmp.height();
    if (width <= 1 || height <= 1)
        return;
    std::vector<uint8_t> buffers[2];
    RowScratch scratch;
    try {
        buffers[0].resize(bmp.bytesPerLine());
        buffers[1].resize(bmp.bytesPerLine());
        scratch.vertical.resize(size_t(width));
        scratch.pairs.resize(size_t(width));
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
        filterRow(out, above, bmp.row(y), below, width, zeroBorder, op, scratch);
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
    filterInPlace(bmp, m_zeroBorder, Minimum {});
}

void PLFilterDilate::FilterInPlace(imaging::PLBmp& bmp) const
{
    filterInPlace(bmp, false, Maximum {});
}

} // namespace measures
