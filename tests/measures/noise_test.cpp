// SPDX-License-Identifier: GPL-3.0-or-later
#include "measures/noise.h"

#include "measures/synthetic_bitmap.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>

using measures::measureNoise;
using namespace testsupport;

namespace {

struct NoiseCase {
    const char* name;
    int32_t width;
    int32_t height;
    std::function<Rgb(int32_t, int32_t)> colourAt;
    double expected;
};

// A black picture with white pixels at the listed places.
std::function<Rgb(int32_t, int32_t)> whiteAt(std::vector<std::pair<int32_t, int32_t>> places)
{
    return [places](int32_t x, int32_t y) {
        for (const auto& [px, py] : places) {
            if (px == x && py == y)
                return grey(255);
        }
        return grey(0);
    };
}

} // namespace

TEST(Noise, SharesOfIsolatedPixels)
{
    const NoiseCase cases[] = {
        {"1x1", 1, 1, [](int32_t, int32_t) { return grey(99); }, 0.0},
        {"uniform", 6, 5,
         [](int32_t, int32_t) {
             return Rgb {10, 200, 30};
         },
         0.0},
        {"speck inside", 5, 4, whiteAt({{2, 2}}), 5.0},
        {"speck on an edge", 5, 4, whiteAt({{2, 0}}), 5.0},
        {"speck in a corner", 5, 4, whiteAt({{4, 3}}), 5.0},
        {"two adjacent specks", 5, 4, whiteAt({{1, 1}, {2, 1}}), 0.0},
        // Wide enough for interior pixels to be taken several at a time.
        {"specks along a wide row", 14, 3, whiteAt({{1, 1}, {4, 1}, {5, 2}, {8, 1}, {12, 1}}),
         100.0 * 3 / 42},
        {"specks in every lane", 14, 4,
         whiteAt({{1, 1}, {3, 1}, {5, 1}, {7, 1}, {9, 1}, {11, 1}, {13, 1}, {2, 3}, {10, 0}}),
         100.0 * 6 / 56}, // (10, 0) touches (9, 1) and (11, 1) diagonally
        // The only similar neighbour is diagonal: neither pixel is isolated.
        {"diagonal pair", 5, 4, whiteAt({{1, 1}, {2, 2}}), 0.0},
        {"distance equal to the threshold", 3, 3,
         [](int32_t x, int32_t y) {
             return Rgb {0, uint8_t(x == 1 && y == 1 ? 10 : 0), 0};
         },
         0.0},
        {"distance just above the threshold", 3, 3,
         [](int32_t x, int32_t y) {
             return Rgb {0, uint8_t(x == 1 && y == 1 ? 11 : 0), 0};
         },
         100.0 / 9},
        {"distance split over channels", 3, 3,
         [](int32_t x, int32_t y) {
             return x == 1 && y == 1 ? Rgb {4, 4, 3} : Rgb {};
         },
         100.0 / 9},
        {"2x2 four distinct colours", 2, 2,
         [](int32_t x, int32_t y) { return grey(uint8_t(60 * (2 * y + x))); }, 100.0},
        {"row black white black", 3, 1, whiteAt({{1, 0}}), 100.0},
        {"column black white black", 1, 3, whiteAt({{0, 1}}), 100.0},
        // The last pixel of a single row or column has one neighbour, and it counts.
        {"row ending in a speck", 3, 1, whiteAt({{2, 0}}), 100.0 / 3},
        {"column ending in a speck", 1, 3, whiteAt({{0, 2}}), 100.0 / 3},
        {"column of two levels", 1, 4, [](int32_t, int32_t y) { return grey(y < 2 ? 0 : 255); },
         0.0},
        // Only blue, green and red count.
        {"fourth byte differs", 4, 4,
         [](int32_t x, int32_t y) {
             return Rgb {5, 5, 5, uint8_t((x + y) % 2 ? 255 : 0)};
         },
         0.0},
        {"checkerboard", 4, 4, [](int32_t x, int32_t y) { return grey((x + y) % 2 ? 255 : 0); },
         0.0},
        {"checkerboard of single-pixel cells", 4, 4,
         [](int32_t x, int32_t y) { return grey(uint8_t(((x % 2) + 2 * (y % 2)) * 80)); }, 100.0},
    };
    for (const NoiseCase& c : cases) {
        SCOPED_TRACE(c.name);
        const imaging::PLBmp bmp = makeBitmap(c.width, c.height, c.colourAt);
        EXPECT_DOUBLE_EQ(measureNoise(bmp.view(), 10.0), c.expected);
    }
}

TEST(Noise, ThresholdDecidesWhatCountsAsDifferent)
{
    const imaging::PLBmp bmp = makeBitmap(3, 3, [](int32_t x, int32_t y) {
        return Rgb {0, uint8_t(x == 1 && y == 1 ? 50 : 0), 0};
    });
    const std::pair<double, double> cases[] = {
        {49.9, 100.0 / 9}, {50.0, 0.0}, {-1.0, 100.0}, {NAN, 0.0}, {765.0, 0.0}};
    for (const auto& [threshold, expected] : cases) {
        SCOPED_TRACE(threshold);
        EXPECT_DOUBLE_EQ(measureNoise(bmp.view(), threshold), expected);
    }
}
