// SPDX-License-Identifier: GPL-3.0-or-later
#include "measures/grayscale_filter.h"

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
    // Each product computed once: a table entry is the very double the multiplication gives.
    static const struct Weighted {
        double green[256];
        double red[256];
        double blue[256];
        Weighted()
        {
            for (int v = 0; v < 256; ++v) {
                green[v] = v * 0.71516;
                red[v] = v * 0.212671;
                blue[v] = v * 0.072169;
            }
        }
    } weighted;
    const int step = src.bitsPerPixel() / 8;
    for (int32_t y = 0; y < src.height(); ++y) {
        const uint8_t* in = src.row(y);
        uint8_t* out = dst.row(y);
        for (int32_t x = 0; x < src.width(); ++x, in += step) {
            const double grey = (weighted.green[in[1]] + weighted.red[in[2]]) + weighted.blue[in[0]];
            out[x] = uint8_t(grey);
        }
    }
}

} // namespace measures
