// SPDX-License-Identifier: GPL-3.0-or-later
#include "measures/colour_count.h"

#include "measures/synthetic_bitmap.h"

#include <gtest/gtest.h>

#include <functional>

using measures::countColours;
using namespace testsupport;

TEST(ColourCount, DistinctColours)
{
    struct Case {
        const char* name;
        int32_t width;
        int32_t height;
        std::function<Rgb(int32_t, int32_t)> colourAt;
        int32_t expected;
    };
    const Case cases[] = {
        {"1x1", 1, 1, [](int32_t, int32_t) { return Rgb{1, 2, 3}; }, 1},
        {"uniform", 7, 5, [](int32_t, int32_t) { return Rgb{200, 100, 0}; }, 1},
        {"black and white, the two ends of the range", 2, 1,
         [](int32_t x, int32_t) { return grey(x ? 255 : 0); }, 2},
        {"fourth byte takes no part", 4, 4,
         [](int32_t x, int32_t) { return Rgb{9, 9, 9, uint8_t(x * 60)}; }, 1},
        // Colours that share a byte of the set, or differ only in one channel.
        {"neighbouring values", 8, 3,
         [](int32_t x, int32_t y) { return Rgb{uint8_t(y), 0, uint8_t(x)}; }, 24},
        {"repeats", 30, 30, [](int32_t x, int32_t y) { return grey(uint8_t((x * y) % 7)); }, 7},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(countColours(makeBitmap(c.width, c.height, c.colourAt).view()), c.expected);
    }
    EXPECT_EQ(countColours(imaging::BitmapView{}), 0);
}

TEST(ColourCount, EveryColourOnce)
{
    const imaging::PLBmp bmp = makeBitmap(4096, 4096, [](int32_t x, int32_t y) {
        const uint32_t v = uint32_t(y) * 4096 + uint32_t(x);
        return Rgb{uint8_t(v >> 16), uint8_t(v >> 8), uint8_t(v)};
    });
    EXPECT_EQ(countColours(bmp.view()), 16777216);
}
