// SPDX-License-Identifier: GPL-3.0-or-later
#include "measures/colour_count.h"

#include "measures/bitmap_builders.h"
#include "measures/synthetic_bitmap.h"

#include <gtest/gtest.h>

#include <functional>
#include <random>
#include <set>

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
        {"1x1", 1, 1,
         [](int32_t, int32_t) {
             return Rgb {1, 2, 3};
         },
         1},
        {"uniform", 7, 5,
         [](int32_t, int32_t) {
             return Rgb {200, 100, 0};
         },
         1},
        {"black and white, the two ends of the range", 2, 1,
         [](int32_t x, int32_t) { return grey(x ? 255 : 0); }, 2},
        {"fourth byte takes no part", 4, 4,
         [](int32_t x, int32_t) {
             return Rgb {9, 9, 9, uint8_t(x * 60)};
         },
         1},
        // Colours that share a byte of the set, or differ only in one channel.
        {"neighbouring values", 8, 3,
         [](int32_t x, int32_t y) {
             return Rgb {uint8_t(y), 0, uint8_t(x)};
         },
         24},
        {"repeats", 30, 30, [](int32_t x, int32_t y) { return grey(uint8_t((x * y) % 7)); }, 7},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(countColours(makeBitmap(c.width, c.height, c.colourAt).view()), c.expected);
    }
    EXPECT_EQ(countColours(imaging::BitmapView {}), 0);
}

TEST(ColourCount, EveryColourOnce)
{
    const imaging::PLBmp bmp = makeBitmap(4096, 4096, [](int32_t x, int32_t y) {
        const uint32_t v = uint32_t(y) * 4096 + uint32_t(x);
        return Rgb {uint8_t(v >> 16), uint8_t(v >> 8), uint8_t(v)};
    });
    EXPECT_EQ(countColours(bmp.view()), 16777216);
}

// Small pictures are counted by sorting, larger ones in the presence table: on either side of
// the switch, in colour and as a one-channel grey bitmap, both must count what a set of the
// colours holds.
TEST(ColourCount, SmallAndLargePicturesCountAlike)
{
    struct Case {
        int32_t width;
        int32_t height;
    };
    for (const Case c : {Case {181, 181}, Case {128, 256}, Case {129, 256}, Case {300, 200}}) {
        SCOPED_TRACE(testing::Message() << c.width << "x" << c.height);
        std::mt19937 random(uint32_t(c.width * 7 + c.height));
        // Few enough values per channel that colours repeat.
        const auto value = [&] { return uint8_t(random() % 40 * 6); };
        std::set<uint32_t> colours;
        const imaging::PLBmp colour = makeBitmap(c.width, c.height, [&](int32_t, int32_t) {
            const Rgb rgb {value(), value(), value()};
            colours.insert(uint32_t(rgb.r) << 16 | uint32_t(rgb.g) << 8 | rgb.b);
            return rgb;
        });
        EXPECT_EQ(countColours(colour.view()), int32_t(colours.size()));

        std::set<uint8_t> levels;
        const imaging::PLBmp grey = bitmaps::greyPicture(c.width, c.height, [&](int32_t, int32_t) {
            const uint8_t v = value();
            levels.insert(v);
            return v;
        });
        EXPECT_EQ(countColours(grey.view()), int32_t(levels.size()));
    }
}
