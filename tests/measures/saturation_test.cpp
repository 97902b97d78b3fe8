// SPDX-License-Identifier: GPL-3.0-or-later
#include "measures/colour_balance.h"
#include "measures/saturation.h"

#include "measures/synthetic_bitmap.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>

using namespace measures;
using namespace testsupport;

namespace {

struct ColourCase {
    const char* name;
    std::function<Rgb(int32_t, int32_t)> colourAt;
    double saturation;
    double balance;
};

Rgb halves(int32_t x, Rgb left, Rgb right)
{
    return x < 5 ? left : right;
}

} // namespace

TEST(SaturationAndBalance, ColourPictures)
{
    const Rgb red {255, 0, 0};
    const Rgb green {0, 255, 0};
    const Rgb blue {0, 0, 255};
    const ColourCase cases[] = {
        {"grey", [](int32_t x, int32_t y) { return grey(uint8_t(x * 20 + y)); }, 0.0, 0.0},
        {"pure red", [&](int32_t, int32_t) { return red; }, 255.0, 0.0},
        {"pure yellow",
         [](int32_t, int32_t) {
             return Rgb {255, 255, 0};
         },
         255.0, 0.0},
        {"orange",
         [](int32_t, int32_t) {
             return Rgb {255, 128, 0};
         },
         std::sqrt(48769.0), 0.0},
        // Angles -pi/6 and +pi/6: a deviation of pi/6, a third of pi/2.
        {"half green, half blue", [&](int32_t x, int32_t) { return halves(x, green, blue); }, 255.0,
         100.0 / 3},
        // Red has angle 0 because green equals blue.
        {"half red, half green", [&](int32_t x, int32_t) { return halves(x, red, green); }, 255.0,
         100.0 / 6},
        {"half red, half grey", [&](int32_t x, int32_t) { return halves(x, red, grey(80)); }, 127.5,
         0.0},
        // Only blue, green and red take part.
        {"grey with varying fourth byte",
         [](int32_t x, int32_t) {
             return Rgb {70, 70, 70, uint8_t(x * 25)};
         },
         0.0, 0.0},
    };
    for (const ColourCase& c : cases) {
        SCOPED_TRACE(c.name);
        const imaging::PLBmp bmp = makeBitmap(10, 6, c.colourAt);
        EXPECT_NEAR(measureSaturation(bmp.view()), c.saturation, 1e-12);
        // A uniform hue leaves a spread of rounding only (below 0.001).
        EXPECT_NEAR(measureColourBalance(bmp.view()), c.balance, 1e-5);
    }
}

// The roots are added one by one in pixel order, whatever computes several at a time: odd
// widths leave a last pixel per row.
TEST(SaturationAndBalance, SaturationAddsTheRootsInPixelOrder)
{
    for (const int32_t width : {1, 2, 7, 64}) {
        SCOPED_TRACE(width);
        const imaging::PLBmp bmp = makeBitmap(width, 5, [](int32_t x, int32_t y) {
            return Rgb {uint8_t(x * 37 + y * 11), uint8_t(x * x + 3 * y), uint8_t(200 - x * y)};
        });
        double sum = 0.0;
        for (int32_t y = 0; y < 5; ++y)
            for (int32_t x = 0; x < width; ++x) {
                const uint8_t* pixel = bmp.row(y) + 4 * x;
                const double b = pixel[0], g = pixel[1], r = pixel[2];
                sum += std::sqrt(r * (r - g) + g * (g - b) + b * (b - r));
            }
        EXPECT_EQ(measureSaturation(bmp.view()), sum / double(width * 5));
    }
}

// A single hue everywhere spreads by nothing, up to rounding in the sums.
TEST(SaturationAndBalance, UniformColourHasNoSpread)
{
    for (const Rgb colour : {Rgb {200, 40, 90}, Rgb {10, 250, 251}, Rgb {3, 2, 1}}) {
        const double balance = measureColourBalance(uniformBitmap(333, 77, colour).view());
        EXPECT_GE(balance, 0.0);
        EXPECT_LT(balance, 0.001);
    }
}

TEST(SaturationAndBalance, SingleChannelAndEmptyViewsYieldZero)
{
    const imaging::PLBmp grey =
        makeGreyBitmap(5, 5, [](int32_t x, int32_t y) { return uint8_t(x * 50 + y); });
    for (const imaging::BitmapView& view : {grey.view(), imaging::BitmapView {}}) {
        EXPECT_EQ(measureSaturation(view), 0.0);
        EXPECT_EQ(measureColourBalance(view), 0.0);
    }
}
