// SPDX-License-Identifier: GPL-3.0-or-later
#include "measures/contrast.h"

#include "measures/synthetic_bitmap.h"

#include <gtest/gtest.h>

#include <cmath>

using measures::ContrastResult;
using measures::measureContrast;
using namespace testsupport;

TEST(Contrast, HalfBlackHalfWhiteIsTheLargestSpread)
{
    const imaging::PLBmp colour =
        makeBitmap(6, 4, [](int32_t x, int32_t) { return grey(x < 3 ? 0 : 255); });
    const imaging::PLBmp single =
        makeGreyBitmap(6, 4, [](int32_t x, int32_t) { return uint8_t(x < 3 ? 0 : 255); });
    for (const imaging::PLBmp* bmp : {&colour, &single}) {
        SCOPED_TRACE(bmp->isSingleChannel() ? "single channel" : "32-bit");
        const ContrastResult r = measureContrast(bmp->view(), 0.01);
        EXPECT_DOUBLE_EQ(r.contrast, 100.0);
        EXPECT_EQ(r.minLuminance, 0u);
        EXPECT_EQ(r.maxLuminance, 255u);
    }
}

// Levels are the luminance rounded half up; a uniform picture has one level and (up to
// rounding) no spread.
TEST(Contrast, LevelsOfPureColours)
{
    const std::pair<Rgb, uint32_t> cases[] = {
        {grey(255), 255},      {Rgb {255, 0, 0}, 54}, {Rgb {0, 255, 0}, 182},
        {Rgb {0, 0, 255}, 18}, {grey(0), 0},          {Rgb {3, 1, 0}, 1}, // Y = 1.353 rounds down
        {Rgb {7, 0, 0}, 1},                                               // Y = 1.489 rounds down
        {Rgb {8, 0, 0}, 2},                                               // Y = 1.701 rounds up
    };
    for (const auto& [colour, level] : cases) {
        SCOPED_TRACE(int(colour.r) * 65536 + colour.g * 256 + colour.b);
        for (const int32_t side : {1, 101}) {
            const imaging::PLBmp bmp = uniformBitmap(side, side, colour);
            const ContrastResult r = measureContrast(bmp.view(), 0.01);
            EXPECT_EQ(r.minLuminance, level);
            EXPECT_EQ(r.maxLuminance, level);
            EXPECT_LT(r.contrast, 1e-4); // rounding in the sums only
        }
    }
}

// Rounding in the sums of a picture of one odd luminance can leave a tiny negative variance,
// whose square root would be NaN.
TEST(Contrast, SingleLuminanceNeverYieldsNaN)
{
    for (const int32_t side : {3, 77, 301, 1000}) {
        for (const Rgb colour : {Rgb {7, 200, 33}, Rgb {101, 13, 250}, grey(1), Rgb {0, 0, 1}}) {
            const ContrastResult r = measureContrast(uniformBitmap(side, 3, colour).view(), 0.01);
            EXPECT_FALSE(std::isnan(r.contrast));
            EXPECT_GE(r.contrast, 0.0);
            EXPECT_LT(r.contrast, 1e-4);
        }
    }
}

// From 5000 pixels on, the share 0.01 per cent passes over one pixel at each end.
TEST(Contrast, ClipCountFollowsThePixelCount)
{
    struct Case {
        int32_t pixels;
        uint32_t expectedMin;
        uint32_t expectedMax;
    };
    const Case cases[] = {{4999, 0, 255}, {5000, 100, 100}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pixels);
        const imaging::PLBmp bmp = makeBitmap(c.pixels, 1, [&](int32_t x, int32_t) {
            return grey(x == 17 ? 0 : x == c.pixels - 5 ? 255 : 100);
        });
        const ContrastResult r = measureContrast(bmp.view(), 0.01);
        EXPECT_EQ(r.minLuminance, c.expectedMin);
        EXPECT_EQ(r.maxLuminance, c.expectedMax);
    }
}

// With k = 2 the third darkest and the third brightest pixels decide.
TEST(Contrast, ThirdExtremePixelsDecideWithTwoClipped)
{
    const uint8_t dark[] = {10, 20, 30};
    const uint8_t bright[] = {250, 240, 230};
    const imaging::PLBmp bmp = makeGreyBitmap(200, 100, [&](int32_t x, int32_t y) {
        if (y == 50 && x < 3)
            return dark[x];
        if (y == 60 && x < 3)
            return bright[x];
        return uint8_t(128);
    });
    const ContrastResult r = measureContrast(bmp.view(), 0.01);
    EXPECT_EQ(r.minLuminance, 30u);
    EXPECT_EQ(r.maxLuminance, 230u);
}

// The spread uses the unrounded luminance: two levels that round alike still differ.
TEST(Contrast, SpreadUsesUnroundedLuminance)
{
    const imaging::PLBmp bmp = makeBitmap(2, 1, [](int32_t x, int32_t) {
        return x ? Rgb {3, 1, 0} : Rgb {7, 0, 0}; // Y 1.353 and 1.489, both level 1
    });
    const ContrastResult r = measureContrast(bmp.view(), 0.01);
    EXPECT_EQ(r.minLuminance, 1u);
    EXPECT_EQ(r.maxLuminance, 1u);
    const double y0 = (0.71516 * 0 + 0.212671 * 7) + 0.072169 * 0;
    const double y1 = (0.71516 * 1 + 0.212671 * 3) + 0.072169 * 0;
    EXPECT_NEAR(r.contrast, std::abs(y1 - y0) / 2 / 1.275, 1e-12);
    EXPECT_GT(r.contrast, 0.0);
}

TEST(Contrast, ClipShareBeyondThePictureStaysInTheHistogram)
{
    const imaging::PLBmp bmp =
        makeGreyBitmap(4, 4, [](int32_t x, int32_t) { return uint8_t(x * 50); });
    const double shares[] = {100.0, 1e30, -5.0, NAN};
    const uint32_t expectedMin[] = {255, 255, 0, 0};
    const uint32_t expectedMax[] = {0, 0, 150, 150};
    for (size_t i = 0; i < std::size(shares); ++i) {
        SCOPED_TRACE(shares[i]);
        const ContrastResult r = measureContrast(bmp.view(), shares[i]);
        EXPECT_EQ(r.minLuminance, expectedMin[i]);
        EXPECT_EQ(r.maxLuminance, expectedMax[i]);
    }
}
