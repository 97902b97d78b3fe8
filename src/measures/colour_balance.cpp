// SPDX-License-Identifier: GPL-3.0-or-later
#include "measures/colour_balance.h"

#include <cmath>
#include <cstdint>

namespace measures {

double measureColourBalance(const imaging::BitmapView& bmp)
{
    if (bmp.isSingleChannel() || bmp.width <= 0 || bmp.height <= 0)
        return 0.0;
    const double root3 = std::sqrt(3.0);
    double sum = 0.0;
    double sumOfSquares = 0.0;
    for (int32_t y = 0; y < bmp.height; ++y) {
        const uint8_t* pixel = bmp.row(y);
        for (int32_t x = 0; x < bmp.width; ++x, pixel += 4) {
            const int b = pixel[0];
            const int g = pixel[1];
            const int r = pixel[2];
            // G = B also covers pure red, whose quotient would be infinite.
            const double angle =
                g == b ? 0.0 : std::atan(double(2 * r - g - b) / (double(g - b) * root3));
            sum += angle;
            sumOfSquares += angle * angle;
        }
    }
    const double pixels = double(bmp.width) * double(bmp.height);
    const double spread = pixels * sumOfSquares - sum * sum;
    if (!(spread > 0.0))
        return 0.0;
    return std::sqrt(spread) / pixels / 1.5707963267948966 * 100.0;
}

} // namespace measures
