// SPDX-License-Identifier: GPL-3.0-or-later
#include "measures/grayscale_filter.h"

#include "measures/luminance.h"

#include <utility>

namespace measures {

void PLFilterGrayscale::FilterInto(const imaging::PLBmp& src, imaging::PLBmp& dst) const
{
    if (src.isSingleChannel()) {
        if (&src != &dst)
            dst.copyFrom(src, src.pixelFormat());
        return;
    }
    if (&src == &dst) {
        // The destination is re-created before it is filled, so filtering a bitmap into
        // itself has to go through a copy.
        imaging::PLBmp grey;
        FilterInto(src, grey);
        dst = std::move(grey);
        return;
    }
    dst.create(src.width(), src.height(), imaging::PixelFormat::L8, src.xResolution(),
               src.yResolution());
    const LuminanceWeights& weights = luminanceWeights();
    const int step = src.bitsPerPixel() / 8;
    for (int32_t y = 0; y < src.height(); ++y) {
        const uint8_t* in = src.row(y);
        uint8_t* out = dst.row(y);
        for (int32_t x = 0; x < src.width(); ++x, in += step) {
            out[x] = uint8_t(luminanceOf(weights, in));
        }
    }
}

} // namespace measures
