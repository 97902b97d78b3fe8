// SPDX-License-Identifier: GPL-3.0-or-later
#include "measures/grayscale_filter.h"
#include "measures/morphology_filter.h"
#include "measures/threshold_filter.h"

#include "bitmap_builders.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <set>
#include <stdexcept>
#include <vector>

namespace {

using bitmaps::Rgb;
using measures::PLFilterDilate;
using measures::PLFilterErode;
using measures::PLFilterGrayscale;
using measures::PLFilterThresholdII;

imaging::PLBmp maskWithSquare(int32_t width, int32_t height, int32_t left, int32_t top,
                              int32_t size)
{
    return bitmaps::greyPicture(width, height, [=](int32_t x, int32_t y) {
        return uint8_t(x >= left && x < left + size && y >= top && y < top + size ? 255 : 0);
    });
}

int32_t countOf(const imaging::PLBmp& bmp, uint8_t value)
{
    int32_t count = 0;
    for (int32_t y = 0; y < bmp.height(); ++y)
        count += int32_t(std::count(bmp.row(y), bmp.row(y) + bmp.width(), value));
    return count;
}

bool sameMask(const imaging::PLBmp& a, const imaging::PLBmp& b)
{
    for (int32_t y = 0; y < a.height(); ++y)
        if (!std::equal(a.row(y), a.row(y) + a.width(), b.row(y)))
            return false;
    return true;
}

// Plain 3x3 extreme over the part of the neighbourhood inside the picture.
imaging::PLBmp neighbourhoodExtreme(const imaging::PLBmp& in, bool minimum, bool zeroBorder)
{
    imaging::PLBmp out = in;
    const int32_t w = in.width();
    const int32_t h = in.height();
    for (int32_t y = 0; y < h; ++y)
        for (int32_t x = 0; x < w; ++x) {
            int v = minimum ? 255 : 0;
            for (int32_t dy = -1; dy <= 1; ++dy)
                for (int32_t dx = -1; dx <= 1; ++dx)
                    if (y + dy >= 0 && y + dy < h && x + dx >= 0 && x + dx < w) {
                        const int n = in.row(y + dy)[x + dx];
                        v = minimum ? std::min(v, n) : std::max(v, n);
                    }
            const bool border = x == 0 || y == 0 || x == w - 1 || y == h - 1;
            out.row(y)[x] = uint8_t(zeroBorder && border ? 0 : v);
        }
    return out;
}

TEST(GrayscaleFilter, LuminanceTruncated)
{
    struct Case {
        Rgb colour;
        uint8_t grey;
    };
    const Case cases[] = {
        {{255, 255, 255}, 255}, {{0, 0, 0}, 0},         {{255, 0, 0}, 54},    {{0, 255, 0}, 182},
        {{0, 0, 255}, 18},      {{250, 250, 250}, 249}, {{10, 200, 30}, 147},
    };
    PLFilterGrayscale filter;
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << int(c.colour.r) << "," << int(c.colour.g) << "," << int(c.colour.b));
        imaging::PLBmp source = bitmaps::uniformPicture(3, 2, c.colour);
        source.setResolution(72, 96);
        imaging::PLBmp grey;
        filter.FilterInto(source, grey);
        EXPECT_EQ(grey.pixelFormat(), imaging::PixelFormat::L8);
        EXPECT_EQ(grey.xResolution(), 72);
        EXPECT_EQ(grey.yResolution(), 96);
        EXPECT_EQ(countOf(grey, c.grey), 6);
    }
}

TEST(GrayscaleFilter, TenGreyLevelsComeOutOneLower)
{
    const std::set<int> lower = {19, 31, 38, 62, 76, 124, 125, 152, 248, 250};
    imaging::PLBmp source = bitmaps::colourPicture(256, 1, [](int32_t x, int32_t) {
        return Rgb {uint8_t(x), uint8_t(x), uint8_t(x)};
    });
    PLFilterGrayscale filter;
    filter.FilterInPlace(source);
    ASSERT_TRUE(source.isSingleChannel());
    for (int v = 0; v < 256; ++v)
        EXPECT_EQ(source.row(0)[v], lower.count(v) ? v - 1 : v) << "grey " << v;
}

TEST(GrayscaleFilter, GreySourceIsCopied)
{
    const imaging::PLBmp grey =
        bitmaps::greyPicture(5, 3, [](int32_t x, int32_t y) { return uint8_t(x * 40 + y); });
    imaging::PLBmp copy;
    PLFilterGrayscale().FilterInto(grey, copy);
    EXPECT_EQ(copy.pixelFormat(), imaging::PixelFormat::L8);
    EXPECT_TRUE(sameMask(grey, copy));
}

TEST(ThresholdFilter, InclusiveBoundsComparedAsBytes)
{
    struct Case {
        int32_t minimum, maximum;
        std::vector<uint8_t> in;
        std::vector<uint8_t> out;
    };
    const Case cases[] = {
        {253, 255, {252, 253, 254, 255, 0}, {0, 255, 255, 255, 0}},
        {0, 3, {0, 1, 2, 3, 4}, {255, 255, 255, 255, 0}},
        // Only the low 8 bits of the bounds count: 256 + 10 is 10, -1 is 255.
        {266, -1, {9, 10, 200, 255, 0}, {0, 255, 255, 255, 0}},
        {200, 100, {100, 150, 200, 0, 255}, {0, 0, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.minimum << ".." << c.maximum);
        imaging::PLBmp bmp =
            bitmaps::greyPicture(5, 2, [&](int32_t x, int32_t) { return c.in[size_t(x)]; });
        PLFilterThresholdII(c.minimum, c.maximum, 0).FilterInPlace(bmp);
        for (int32_t y = 0; y < 2; ++y)
            EXPECT_EQ(std::vector<uint8_t>(bmp.row(y), bmp.row(y) + 5), c.out);
    }
}

TEST(ThresholdFilter, IntoReadsTheChosenChannel)
{
    const imaging::PLBmp source = bitmaps::colourPicture(4, 1, [](int32_t x, int32_t) {
        return Rgb {uint8_t(x == 1 ? 9 : 0), uint8_t(x == 2 ? 9 : 0), uint8_t(x == 3 ? 9 : 0)};
    });
    struct Case {
        int32_t channel;
        std::vector<uint8_t> out;
    };
    const Case cases[] = {{0, {0, 0, 0, 255}}, {1, {0, 0, 255, 0}}, {2, {0, 255, 0, 0}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.channel);
        imaging::PLBmp mask;
        PLFilterThresholdII(5, 10, c.channel).FilterInto(source, mask);
        ASSERT_EQ(mask.pixelFormat(), imaging::PixelFormat::L8);
        EXPECT_EQ(std::vector<uint8_t>(mask.row(0), mask.row(0) + 4), c.out);
    }
    imaging::PLBmp mask;
    EXPECT_THROW(PLFilterThresholdII(0, 1, 4).FilterInto(source, mask), std::invalid_argument);
}

TEST(MorphologyFilters, ErosionWithZeroBorderPeelsRings)
{
    imaging::PLBmp bmp = bitmaps::greyPicture(10, 10, [](int32_t, int32_t) { return 255; });
    const bool zeroBorder = true;
    const PLFilterErode erode(zeroBorder);
    erode.FilterInPlace(bmp);
    EXPECT_TRUE(sameMask(bmp, maskWithSquare(10, 10, 1, 1, 8)));
    erode.FilterInPlace(bmp);
    EXPECT_TRUE(sameMask(bmp, maskWithSquare(10, 10, 2, 2, 6)));
}

TEST(MorphologyFilters, DilationOfOnePixelIsCutAtTheEdge)
{
    struct Case {
        int32_t x, y;
        int32_t expectedCount;
    };
    const Case cases[] = {{4, 3, 9}, {0, 0, 4}, {7, 2, 6}, {3, 5, 6}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.x << "," << c.y);
        imaging::PLBmp bmp = maskWithSquare(8, 6, c.x, c.y, 1);
        PLFilterDilate().FilterInPlace(bmp);
        EXPECT_EQ(countOf(bmp, 255), c.expectedCount);
        EXPECT_TRUE(sameMask(bmp, maskWithSquare(8, 6, c.x - 1, c.y - 1, 3)));
    }
}

TEST(MorphologyFilters, OpeningKeepsOnlyFiveByFiveSquares)
{
    struct Case {
        const char* name;
        int32_t left, top, size;
        int32_t survivors;
    };
    const Case cases[] = {
        {"4x4 inside", 7, 8, 4, 0},
        {"5x5 inside", 7, 8, 5, 25},
        {"4x4 in a corner", 0, 0, 4, 0},
        {"5x5 in the top left corner", 0, 0, 5, 25},
        {"5x5 in the bottom right corner", 15, 15, 5, 25},
        {"6x6 in a corner", 14, 0, 6, 36},
    };
    const bool zeroBorder = true;
    const PLFilterErode erode(zeroBorder);
    const PLFilterDilate dilate;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const imaging::PLBmp original = maskWithSquare(20, 20, c.left, c.top, c.size);
        imaging::PLBmp bmp = original;
        erode.FilterInPlace(bmp);
        erode.FilterInPlace(bmp);
        dilate.FilterInPlace(bmp);
        dilate.FilterInPlace(bmp);
        EXPECT_EQ(countOf(bmp, 255), c.survivors);
        EXPECT_EQ(countOf(bmp, 0) + countOf(bmp, 255), 400);
        if (c.survivors) {
            EXPECT_TRUE(sameMask(bmp, original));
        }
    }
}

// The in-place two-row scheme must give what a plain out-of-place 3x3 extreme gives, on every
// size from two pixels up, also without the zero border; the wider rows run through the
// sixteen-byte steps and their tails.
TEST(MorphologyFilters, InPlaceMatchesPlainNeighbourhoodExtremes)
{
    std::mt19937 random(3);
    for (int32_t w : {2, 3, 4, 7, 16, 17, 18, 33, 50})
        for (int32_t h : {2, 3, 5, 9}) {
            SCOPED_TRACE(testing::Message() << w << "x" << h);
            const imaging::PLBmp input =
                bitmaps::greyPicture(w, h, [&](int32_t, int32_t) { return uint8_t(random()); });
            for (bool zeroBorder : {false, true}) {
                imaging::PLBmp eroded = input;
                PLFilterErode(zeroBorder).FilterInPlace(eroded);
                EXPECT_TRUE(sameMask(eroded, neighbourhoodExtreme(input, true, zeroBorder)));
            }
            imaging::PLBmp dilated = input;
            PLFilterDilate().FilterInPlace(dilated);
            EXPECT_TRUE(sameMask(dilated, neighbourhoodExtreme(input, false, false)));
        }
}

TEST(MorphologyFilters, OnePixelHighOrWideIsLeftAlone)
{
    for (auto [w, h] : {std::pair {1, 6}, std::pair {6, 1}, std::pair {1, 1}}) {
        SCOPED_TRACE(testing::Message() << w << "x" << h);
        const imaging::PLBmp input = bitmaps::greyPicture(
            w, h, [](int32_t x, int32_t y) { return uint8_t(x + y == 2 ? 255 : 0); });
        imaging::PLBmp eroded = input;
        const bool zeroBorder = true;
        PLFilterErode(zeroBorder).FilterInPlace(eroded);
        EXPECT_TRUE(sameMask(eroded, input));
        imaging::PLBmp dilated = input;
        PLFilterDilate().FilterInPlace(dilated);
        EXPECT_TRUE(sameMask(dilated, input));
    }
}

} // namespace
