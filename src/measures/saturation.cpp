// SPDX-License-Identifier: GPL-3.0-or-later
#include "measures/saturation.h"

#include <cmath>
#include <cstdint>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace measures {

namespace {

// Whole numbers below 2^18 throughout, so integer arithmetic gives the radicand exactly as
// double arithmetic does.
double radicand(const uint8_t* pixel)
{
    const int b = pixel[0];
    const int g = pixel[1];
    const int r = pixel[2];
    return double(r * (r - g) + g * (g - b) + b * (b - r));
}

} // namespace

double measureSaturation(const imaging::BitmapView& bmp)
{
    if (bmp.isSingleChannel() || bmp.width <= 0 || bmp.height <= 0)
        return 0.0;
    double sum = 0.0;
    for (int32_t y = 0; y < bmp.height; ++y) {
        const uint8_t* pixel = bmp.row(y);
        int32_t x = 0;
#if defined(__SSE2__)
        // Two roots per instruction (correctly rounded, as the single ones), added in pixel
        // order.
        for (; x + 2 <= bmp.width; x += 2, pixel += 8) {
            const __m128d roots = _mm_sqrt_pd(_mm_set_pd(radicand(pixel + 4), radicand(pixel)));
            sum += _mm_cvtsd_f64(roots);
            sum += _mm_cvtsd_f64(_mm_unpackhi_pd(roots, roots));
        }
#endif
        for (; x < bmp.width; ++x, pixel += 4)
            sum += std::sqrt(radicand(pixel));
    }
    return sum / double(uint32_t(bmp.width) * uint32_t(bmp.height));
}

} // namespace measures
