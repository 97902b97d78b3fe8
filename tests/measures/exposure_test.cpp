// SPDX-License-Identifier: GPL-3.0-or-later
#include "measures/exposure.h"

#include "bitmap_builders.h"

#include <gtest/gtest.h>

namespace {

using bitmaps::Rgb;

// A 20x20 picture of grey 128 with a square of the given level. The square's top-left corner is at
// (left, top) and its side is size pixels.
imaging::PLBmp squareOnGrey(int32_t left, int32_t top, int32_t size, uint8_t level)
{
    return bitmaps::colourPicture(20, 20, [=](int32_t x, int32_t y) {
        const bool inside = x >= left && x < left + size && y >= top && y < top + size;
        const uint8_t v = inside ? level : 128;
        return Rgb {v, v, v};
    });
}

TEST(Exposure, UniformPictures)
{
    struct Case {
        const char* name;
        imaging::PLBmp bmp;
        double shadows, highlights;
    };
    // 253 already counts as a highlight but 250 does not, and 3 counts as a shadow but 4 does not.
    // Pictures smaller than 5 in either direction give 0 even when all white or all black, as does
    // an empty picture.
    const Case cases[] = {
        {"white", bitmaps::uniformPicture(20, 20, {255, 255, 255}), 0.0, 1.0},
        {"black", bitmaps::uniformPicture(20, 20, {0, 0, 0}), 1.0, 0.0},
        {"mid grey", bitmaps::uniformPicture(20, 20, {128, 128, 128}), 0.0, 0.0},
        {"grey 253", bitmaps::uniformPicture(20, 20, {253, 253, 253}), 0.0, 1.0},
        // Its grey level comes out as 249.
        {"grey 250", bitmaps::uniformPicture(20, 20, {250, 250, 250}), 0.0, 0.0},
        {"grey 3", bitmaps::uniformPicture(20, 20, {3, 3, 3}), 1.0, 0.0},
        {"grey 4", bitmaps::uniformPicture(20, 20, {4, 4, 4}), 0.0, 0.0},
        {"white 5x5", bitmaps::uniformPicture(5, 5, {255, 255, 255}), 0.0, 1.0},
        {"white 4x20", bitmaps::uniformPicture(4, 20, {255, 255, 255}), 0.0, 0.0},
        {"black 20x4", bitmaps::uniformPicture(20, 4, {0, 0, 0}), 0.0, 0.0},
        {"empty", imaging::PLBmp(), 0.0, 0.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const measures::Exposure e = measures::measureExposure(c.bmp);
        EXPECT_EQ(e.shadows, c.shadows);
        EXPECT_EQ(e.highlights, c.highlights);
    }
}

TEST(Exposure, OnlyFiveByFiveSquaresCount)
{
    struct Case {
        const char* name;
        imaging::PLBmp bmp;
        double shadows, highlights;
    };
    // Results are shares of all 400 pixels. A clipped square counts only when it is at least 5x5;
    // a 6x6 square counts all 36 pixels, and a 4x4 square counts none.
    const Case cases[] = {
        {"white 4x4", squareOnGrey(8, 8, 4, 255), 0.0, 0.0},
        {"white 5x5", squareOnGrey(8, 8, 5, 255), 0.0, 25.0 / 400},
        {"white 5x5 in a corner", squareOnGrey(15, 0, 5, 255), 0.0, 25.0 / 400},
        {"white 6x6 in a corner", squareOnGrey(0, 14, 6, 255), 0.0, 36.0 / 400},
        {"black 5x5", squareOnGrey(3, 9, 5, 0), 25.0 / 400, 0.0},
        {"black 4x4 in a corner", squareOnGrey(16, 16, 4, 0), 0.0, 0.0},
        {"black 20x5 band",
         bitmaps::colourPicture(20, 20,
                                [](int32_t, int32_t y) {
                                    // Rows 15 to 19 are black and form a 20x5 band of 100 shadow
                                    // pixels. The 300 white pixels above them count as highlights.
                                    const uint8_t v = y >= 15 ? 0 : 255;
                                    return Rgb {v, v, v};
                                }),
         100.0 / 400, 300.0 / 400},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const measures::Exposure e = measures::measureExposure(c.bmp);
        EXPECT_EQ(e.shadows, c.shadows);
        EXPECT_EQ(e.highlights, c.highlights);
    }
}

} // namespace
