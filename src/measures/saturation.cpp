// SPDX-License-Identifier: GPL-3.0-or-later
#include "measures/saturation.h"

#include <cmath>
#include <cstdint>

namespace measures {

double measureSaturation(const imaging::BitmapView& bmp)
{
    if (bmp.isSingleChannel() || bmp.width <= 0 || bmp.height <= 0)
        return 0.0;
    double sum = 0.0;
    for (int32_t y = 0; y < bmp.height; ++y) {
        const uint8_t* pixel = bmp.row(y);
        for (int32_t x = 0; x < bmp.width; ++x, pixel += 4) {
            // Whole numbers below 2^18 throughout, so integer arithmetic gives the radicand
            // exactly as double arithmetic does.
            const int b = pixel[0];
            const int g = pixel[1];
            const int r = pixel[2];
            sum += std::sqrt(double(r * (r - g) + g * (g - b) + b * (b - r)));
        }
    }
    return sum / double(uint32_t(bmp.width) * uint32_t(bmp.height));
}

} // namespace measures
