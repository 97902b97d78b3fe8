// SPDX-License-Identifier: GPL-3.0-or-later
#include "measures/noise.h"

#include <cstdint>
#include <cstdlib>

namespace measures {

namespace {

constexpr int kMaxDistance = 3 * 255;

int colourDistance(const uint8_t* p, const uint8_t* q)
{
    return std::abs(p[0] - q[0]) + std::abs(p[1] - q[1]) + std::abs(p[2] - q[2]);
}

// Distances are whole numbers, so "distance > threshold" in double becomes an integer compare
// against the smallest distance that passes; a NaN threshold lets none pass.
int smallestDistanceAbove(double threshold)
{
    int d = 0;
    while (d <= kMaxDistance && !(double(d) > threshold))
        ++d;
    return d;
}

// True when every pixel of row[first..last] (4 bytes each) is farther than the limit from p.
bool farFromAll(const uint8_t* row, int32_t first, int32_t last, const uint8_t* p, int minApart)
{
    for (int32_t x = first; x <= last; ++x) {
        if (colourDistance(row + 4 * x, p) < minApart)
            return false;
    }
    return true;
}

} // namespace

double measureNoise(const imaging::BitmapView& bmp, double threshold)
{
    const int32_t width = bmp.width;
    const int32_t height = bmp.height;
    if (width <= 0 || height <= 0 || (width == 1 && height == 1))
        return 0.0;
    const int minApart = smallestDistanceAbove(threshold);

    uint32_t isolated = 0;
    for (int32_t y = 0; y < height; ++y) {
        const uint8_t* above = y > 0 ? bmp.row(y - 1) : nullptr;
        const uint8_t* here = bmp.row(y);
        const uint8_t* below = y + 1 < height ? bmp.row(y + 1) : nullptr;
        for (int32_t x = 0; x < width; ++x) {
            const uint8_t* p = here + 4 * x;
            const int32_t left = x > 0 ? x - 1 : x;
            const int32_t right = x + 1 < width ? x + 1 : x;
            // The left and right neighbours first: in a photograph they usually end the test.
            if (x > 0 && colourDistance(p - 4, p) < minApart)
                continue;
            if (x + 1 < width && colourDistance(p + 4, p) < minApart)
                continue;
            if (above && !farFromAll(above, left, right, p, minApart))
                continue;
            if (below && !farFromAll(below, left, right, p, minApart))
                continue;
            ++isolated;
        }
    }
    const uint32_t pixels = uint32_t(width) * uint32_t(height);
    return double(isolated) * 100.0 / double(pixels);
}

} // namespace measures
