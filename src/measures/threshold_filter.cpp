// SPDX-License-Identifier: GPL-3.0-or-later
#include "measures/threshold_filter.h"

#include <stdexcept>
#include <utility>

namespace measures {

PLFilterThresholdII::PLFilterThresholdII(int32_t minimum, int32_t maximum, int32_t channel)
    : m_minimum(uint8_t(minimum)), m_maximum(uint8_t(maximum)), m_channel(channel)
{
}

void PLFilterThresholdII::FilterInPlace(imaging::PLBmp& bmp) const
{
    for (int32_t y = 0; y < bmp.height(); ++y) {
        uint8_t* row = bmp.row(y);
        for (int32_t x = 0; x < bmp.width(); ++x)
            row[x] = maskOf(row[x]);
    }
}

void PLFilterThresholdII::FilterInto(const imaging::PLBmp& src, imaging::PLBmp& dst) const
{
    const int step = src.bitsPerPixel() / 8;
    // Reading past the pixel would pick bytes of the neighbour or run off the row.
    if (m_channel < 0 || m_channel >= step)
        throw std::invalid_argument("threshold channel outside the pixel");
    if (&src == &dst) {
        imaging::PLBmp mask;
        FilterInto(src, mask);
        dst = std::move(mask);
        return;
    }
    dst.create(src.width(), src.height(), imaging::PixelFormat::L8, src.xResolution(),
               src.yResolution());
    for (int32_t y = 0; y < src.height(); ++y) {
        const uint8_t* in = src.row(y) + m_channel;
        uint8_t* out = dst.row(y);
        if (step == 1) {
            // Packed bytes: a loop the compiler runs sixteen bytes at a time.
            for (int32_t x = 0; x < src.width(); ++x)
                out[x] = maskOf(in[x]);
            continue;
        }
        for (int32_t x = 0; x < src.width(); ++x)
            out[x] = maskOf(in[size_t(x) * size_t(step)]);
    }
}

} // namespace measures
