// SPDX-License-Identifier: GPL-3.0-or-later
#include "measures/content_resolution.h"

#include "bitmap_builders.h"
#include "measures/channel.h"
#include "measures/resample.h"
#include "measures/resampling/resampling_p.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <thread>
#include <vector>

namespace {

using bitmaps::Rgb;
using measures::imagesDiffer;
using measures::measureContentResolution;
using measures::resizeBitmap;

// The search written out with whole-picture resizes and imagesDiffer, as a check on the
// measure's row-by-row round trips. A reduced size of 0 counts as differing.
uint32_t searchWithWholeResizes(const imaging::PLBmp& bmp, int32_t threshold, double tolerance)
{
    // Binary search over percentages. result is the smallest percentage whose round trip matched,
    // starting at 100, which is never tried. low is the largest that differed, starting at 0. The
    // first mid is 50.
    uint32_t result = 100;
    uint32_t low = 0;
    for (;;) {
        const uint32_t mid = (result + low) >> 1;
        // Reduced sizes round half up. For 40 pixels, 99 % gives 39.6 + 0.5, which becomes 40,
        // while 98 % gives 39.7, which becomes 39.
        const int32_t newHeight = int32_t((bmp.height() / 100.0) * mid + 0.5);
        const int32_t newWidth = int32_t((bmp.width() / 100.0) * mid + 0.5);
        bool differs = true;
        // A reduced width or height of 0 cannot be resized, so that percentage counts as
        // differing.
        if (newWidth > 0 && newHeight > 0) {
            const auto small = resizeBitmap(bmp, newWidth, newHeight, false);
            EXPECT_TRUE(small.has_value());
            const auto back = resizeBitmap(*small, bmp.width(), bmp.height(), false);
            EXPECT_TRUE(back.has_value());
            differs = imagesDiffer(bmp, *back, threshold, tolerance);
        }
        // A difference raises the lower bound and a match lowers the result. With a 1x1 picture,
        // 50 matches, then 25, 37, 43, 46, 48 and 49 all round to 0 and differ, so the search ends
        // at 50.
        if (differs)
            low = mid;
        else
            result = mid;
        // The search stops when the two bounds are adjacent, so the result is the smallest
        // matching percentage found.
        if (result - low <= 1)
            return result;
    }
}

// Neighbouring pixels alternate between 0 and 255, so nearly any reduction blurs the pattern
// beyond recovery.
imaging::PLBmp checkerboard(int32_t size)
{
    return bitmaps::colourPicture(size, size, [](int32_t x, int32_t y) {
        const uint8_t v = (x + y) % 2 ? 255 : 0;
        return Rgb {v, v, v};
    });
}

// Smooth content of which a small copy keeps enough, with a little seeded noise.
imaging::PLBmp softPicture(int32_t width, int32_t height, uint32_t seed, double period)
{
    // The fixed seed makes each picture, noise included, the same on every call. Red carries the
    // wave plus 0 to 4 of noise, and blue is a ramp of x % 256.
    std::mt19937 random(seed);
    return bitmaps::colourPicture(width, height, [&](int32_t x, int32_t y) {
        const double wave = std::sin(x / period) * std::cos(y / (period * 1.3));
        const int noise = int(random() % 5);
        return Rgb {uint8_t(128 + 100 * wave + noise), uint8_t(90 + 60 * wave), uint8_t(x % 256)};
    });
}

TEST(ContentResolution, KnownPictures)
{
    struct Case {
        const char* name;
        imaging::PLBmp bmp;
        uint32_t expected;
    };
    const Case cases[] = {
        // Enlarging from 1x1 or 2x2 lifts the values by more than 60 in sum; from 3x3 it
        // reaches 147 per channel at the last compared column, within the threshold.
        {"mid grey 100x100", bitmaps::uniformPicture(100, 100, {128, 128, 128}), 3},
        // The lifted values clamp to 255.
        {"white 100x100", bitmaps::uniformPicture(100, 100, {255, 255, 255}), 1},
        // Only at 99 % does the reduced size round back to 40x40.
        {"checkerboard 40x40", checkerboard(40), 99},
        {"noise 64x48", bitmaps::noisePicture(64, 48, 7), 100},
        // Too small for every reduction but to 50 %: those count as differing.
        {"mid grey 1x1", bitmaps::uniformPicture(1, 1, {128, 128, 128}), 50},
        {"empty", imaging::PLBmp(), 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Every case uses a threshold of 60 on the summed channel differences and a tolerance of 0
        // %, so a single differing pixel counts.
        EXPECT_EQ(measureContentResolution(c.bmp, 60, 0.0), c.expected);
    }
}

TEST(ContentResolution, GreyBitmapCountsAsThreeEqualChannels)
{
    const imaging::PLBmp grey = bitmaps::greyPicture(
        60, 45, [](int32_t x, int32_t y) { return uint8_t((x * 7 + y * 3) % 256); });
    imaging::PLBmp colour;
    // The copy turns the grey picture into a 4-byte-per-pixel colour picture with three equal
    // channels.
    colour.copyFrom(grey, imaging::PixelFormat::X8R8G8B8);
    // Both forms must measure alike and must compare as equal even at threshold 0.
    EXPECT_EQ(measureContentResolution(grey, 60, 0.0), measureContentResolution(colour, 60, 0.0));
    EXPECT_FALSE(imagesDiffer(grey, colour, 0, 0.0));
}

// The measure computes each round trip only as far as its verdict needs, splitting rows over
// threads; its results must be the ones the whole resizes give.
TEST(ContentResolution, MatchesTheSearchWithWholeResizes)
{
    struct Case {
        const char* name;
        imaging::PLBmp bmp;
        int32_t threshold;
        double tolerance;
    };
    // The sizes include odd, narrow and flat pictures, with thresholds of 60 and 20 and tolerances
    // from 0 to 50 %.
    const Case cases[] = {
        {"soft 150x130", softPicture(150, 130, 1, 9.0), 60, 0.0},
        {"soft 211x67", softPicture(211, 67, 2, 5.0), 60, 0.0},
        {"soft 97x301 with tolerance", softPicture(97, 301, 3, 3.0), 60, 2.5},
        {"soft 300x200 threshold 20", softPicture(300, 200, 4, 12.0), 20, 0.0},
        {"noise 80x70 tolerance 50", bitmaps::noisePicture(80, 70, 5), 60, 50.0},
        {"checkerboard 41", checkerboard(41), 60, 0.0},
        {"narrow 3x200", softPicture(3, 200, 6, 20.0), 60, 0.0},
        {"flat 130x2", softPicture(130, 2, 7, 20.0), 60, 0.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The reference search resizes whole pictures, so it does not depend on threads or channel
        // copies.
        const uint32_t expected = searchWithWholeResizes(c.bmp, c.threshold, c.tolerance);
        EXPECT_EQ(measureContentResolution(c.bmp, c.threshold, c.tolerance), expected);
        // A run that measures several files at once allows each measure one thread; a large
        // picture is measured without copying its channels.
        for (unsigned threads : {1u, 3u})
            for (measures::ChannelCopies copies :
                 {measures::ChannelCopies::Made, measures::ChannelCopies::None})
                EXPECT_EQ(
                    measureContentResolution(c.bmp, c.threshold, c.tolerance, threads, copies),
                    expected)
                    << threads << " threads, copies " << int(copies);
    }
}

TEST(ContentResolution, ConcurrentCallsGiveTheSingleThreadedResults)
{
    const imaging::PLBmp first = softPicture(240, 180, 11, 10.0);
    const imaging::PLBmp second = softPicture(200, 260, 12, 4.0);
    // Each picture is measured alone first to give the results the concurrent runs must reproduce.
    const uint32_t firstAlone = measureContentResolution(first, 60, 0.0);
    const uint32_t secondAlone = measureContentResolution(second, 60, 0.0);
    for (int round = 0; round < 3; ++round) {
        uint32_t firstResult = 0;
        uint32_t secondResult = 0;
        // Both threads capture their result variables by reference. The joins come before the
        // checks so that both results are written when they are read.
        std::thread a([&] { firstResult = measureContentResolution(first, 60, 0.0); });
        std::thread b([&] { secondResult = measureContentResolution(second, 60, 0.0); });
        a.join();
        b.join();
        EXPECT_EQ(firstResult, firstAlone);
        EXPECT_EQ(secondResult, secondAlone);
    }
}

TEST(ImagesDiffer, ComparesOnlyTheInteriorAgainstTheThreshold)
{
    // All 80 pixels are 100, 100, 100. Each case changes one pixel of a copy.
    const imaging::PLBmp grey = bitmaps::uniformPicture(10, 8, {100, 100, 100});
    struct Case {
        const char* name;
        int32_t x, y;
        Rgb colour;
        double tolerance;
        bool differs;
    };
    // A pixel differs when the sum of its absolute channel differences exceeds the threshold: 20 +
    // 20 + 20 = 60 passes, 21 + 20 + 20 = 61 fails. A single channel differing by 61 is enough on
    // its own.
    const Case cases[] = {
        {"summed difference 60", 4, 4, {120, 120, 120}, 0.0, false},
        {"summed difference 61", 4, 4, {121, 120, 120}, 0.0, true},
        {"one channel alone", 5, 3, {100, 100, 39}, 0.0, true},
        {"negative differences count", 1, 1, {80, 80, 79}, 0.0, true},
        {"top row", 4, 0, {255, 255, 255}, 0.0, false},
        {"bottom row", 4, 7, {0, 0, 0}, 0.0, false},
        {"left column", 0, 4, {255, 255, 255}, 0.0, false},
        {"right column", 9, 4, {0, 0, 0}, 0.0, false},
        {"first interior corner", 1, 6, {0, 0, 0}, 0.0, true},
        // 80 pixels, 1 % allows round(0.8 + 0.5) = 1 differing pixel.
        {"one pixel tolerated", 4, 4, {0, 0, 0}, 1.0, false},
        {"negative tolerance allows none", 4, 4, {0, 0, 0}, -5.0, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        imaging::PLBmp other = grey;
        // Bytes 0, 1 and 2 of a pixel hold blue, green and red.
        uint8_t* pixel = other.row(c.y) + 4 * c.x;
        pixel[0] = c.colour.b;
        pixel[1] = c.colour.g;
        pixel[2] = c.colour.r;
        EXPECT_EQ(imagesDiffer(grey, other, 60, c.tolerance), c.differs);
    }
    const imaging::PLBmp borderOnly = bitmaps::colourPicture(10, 8, [](int32_t x, int32_t y) {
        const bool border = x == 0 || y == 0 || x == 9 || y == 7;
        return border ? Rgb {255, 0, 255} : Rgb {100, 100, 100};
    });
    // Every border pixel differs by far more than 60, yet only the unchanged interior is compared.
    EXPECT_FALSE(imagesDiffer(grey, borderOnly, 60, 0.0));
    // Pictures of different heights always differ.
    EXPECT_TRUE(imagesDiffer(grey, bitmaps::uniformPicture(10, 9, {100, 100, 100}), 60, 0.0));
}

TEST(ImagesDiffer, ToleranceCountsDifferingPixels)
{
    const imaging::PLBmp grey = bitmaps::uniformPicture(20, 20, {100, 100, 100});
    imaging::PLBmp other = grey;
    // Four interior pixels of row 5 lose their green of 100, a difference of 100 each, which
    // exceeds 60.
    for (int32_t x = 1; x <= 4; ++x)
        other.row(5)[4 * x + 1] = 0;
    // 400 pixels: 1 % allows 4, 0.8 % allows round(3.2 + 0.5) = 3.
    EXPECT_FALSE(imagesDiffer(grey, other, 60, 1.0));
    EXPECT_TRUE(imagesDiffer(grey, other, 60, 0.8));
}

TEST(ResizeBitmap, ThreadsGiveWhatChannelByChannelResamplingGives)
{
    const imaging::PLBmp source = bitmaps::colourPicture(
        45, 33,
        [](int32_t x, int32_t y) {
            return Rgb {uint8_t(x * 5), uint8_t(y * 7), uint8_t((x * y) % 251)};
        },
        0x5A);
    for (bool withAlpha : {false, true}) {
        SCOPED_TRACE(withAlpha ? "with alpha" : "without alpha");
        const auto resized = resizeBitmap(source, 20, 61, withAlpha);
        ASSERT_TRUE(resized.has_value());
        // The result has the requested size, the 4-byte format and an x resolution of 0.
        EXPECT_EQ(resized->width(), 20);
        EXPECT_EQ(resized->height(), 61);
        EXPECT_EQ(resized->pixelFormat(), imaging::PixelFormat::X8R8G8B8);
        EXPECT_EQ(resized->xResolution(), 0);
        for (int16_t channel = 0; channel < 4; ++channel) {
            SCOPED_TRACE(channel);
            const auto bytes = measures::extractChannel(source.view(), channel, false);
            // The expected buffer starts zeroed and is resampled only for blue, green and red, or
            // for all four channels when alpha is kept. Without alpha, the resized picture's
            // fourth byte must therefore be 0.
            std::vector<uint8_t> expected(20 * 61, 0);
            if (channel < 3 || withAlpha) {
                ASSERT_TRUE(
                    measures::resampleChannel(bytes.get(), 45, 33, expected.data(), 20, 61));
            }
            const auto actual = measures::extractChannel(resized->view(), channel, false);
            EXPECT_EQ(std::vector<uint8_t>(actual.get(), actual.get() + expected.size()), expected);
        }
    }
}

TEST(ResizeBitmap, DegenerateSizes)
{
    const imaging::PLBmp source = bitmaps::uniformPicture(4, 4, {1, 2, 3});
    // A negative size or an empty source gives no result, while a width of 0 gives an empty
    // bitmap.
    EXPECT_FALSE(resizeBitmap(source, -1, 4, false).has_value());
    EXPECT_FALSE(resizeBitmap(imaging::PLBmp(), 4, 4, false).has_value());
    const auto empty = resizeBitmap(source, 0, 4, false);
    ASSERT_TRUE(empty.has_value());
    EXPECT_TRUE(empty->empty());
}

} // namespace

namespace {

// Where a round trip starts examining rows, how they are shared out over threads and whether
// vector instructions compute them changes only how soon it may stop, never its verdict.
TEST(RoundTrip, VerdictDoesNotDependOnStartRowOrThreads)
{
    // Smooth except one sharp 3x3 dot: only around it can a round trip differ.
    const imaging::PLBmp dotted = bitmaps::colourPicture(90, 300, [](int32_t x, int32_t y) {
        // The white dot covers columns 40 to 42 and rows 200 to 202. Elsewhere the colour changes
        // by at most one step per three columns or ten rows.
        const bool dot = x >= 40 && x < 43 && y >= 200 && y < 203;
        return dot ? Rgb {255, 255, 255} : Rgb {uint8_t(60 + x / 3), uint8_t(80 + y / 10), 90};
    });
    const imaging::PLBmp smooth = softPicture(90, 300, 21, 25.0);
    const measures::RoundTripPicture dottedPicture(dotted);
    const measures::RoundTripPicture smoothPicture(smooth);
    // The false argument builds the picture that the cases below name "read in place". It must
    // give the same verdicts as the copied one.
    const measures::RoundTripPicture dottedInPlace(dotted, false);

    // Differing interior pixels of the dotted picture's round trip at half size, counted plainly.
    const auto small = resizeBitmap(dotted, 45, 150, false);
    const auto back = resizeBitmap(*small, 90, 300, false);
    uint64_t differing = 0;
    for (int32_t y = 1; y < 299; ++y)
        for (int32_t x = 1; x < 89; ++x) {
            int32_t d = 0;
            for (int c = 0; c < 3; ++c)
                d += std::abs(int(dotted.row(y)[4 * x + c]) - int(back->row(y)[4 * x + c]));
            differing += d > 60 ? 1 : 0;
        }
    // At least two differing pixels are needed so that allowing "all but one" still permits at
    // least one difference.
    ASSERT_GT(differing, 1u);

    struct Case {
        const char* name;
        const measures::RoundTripPicture& picture;
        int32_t width, height;
        // The number of differing pixels the round trip may contain and still not differ.
        uint64_t allowed;
        bool differs;
    };
    const Case cases[] = {
        {"dot, half size", dottedPicture, 45, 150, 0, true},
        {"dot, all but one tolerated", dottedPicture, 45, 150, differing - 1, true},
        {"dot, all tolerated", dottedPicture, 45, 150, differing, false},
        {"dot read in place, all but one tolerated", dottedInPlace, 45, 150, differing - 1, true},
        {"dot read in place, all tolerated", dottedInPlace, 45, 150, differing, false},
        {"smooth, half size", smoothPicture, 45, 150, 0, false},
        {"smooth, a tenth", smoothPicture, 9, 30, 0, false},
    };
    using measures::resampling::SimdLevel;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The plain path and the best vector path available must give the same verdict.
        for (SimdLevel level : {SimdLevel::Plain, measures::resampling::bestSimdLevel()}) {
            // Start rows cover the first and last interior rows, the non-interior row 299, rows
            // before, inside and after the dot, and 5000, far beyond the 300 rows.
            for (int32_t start : {1, 2, 150, 199, 201, 250, 298, 299, 5000}) {
                for (unsigned threads : {1u, 2u, 3u}) {
                    SCOPED_TRACE(testing::Message() << "start " << start << ", threads " << threads
                                                    << ", level " << int(level));
                    // roundTrip takes the start row by reference and may change it. Whenever it
                    // reports a difference, the row must be an interior row from 1 to 298,
                    // whatever start was given.
                    int32_t startRow = start;
                    const measures::RoundTripVerdict verdict = measures::roundTrip(
                        c.picture, c.width, c.height, 60, c.allowed, threads, level, startRow);
                    EXPECT_EQ(verdict == measures::RoundTripVerdict::Differs, c.differs);
                    if (c.differs) {
                        EXPECT_TRUE(startRow >= 1 && startRow <= 298) << startRow;
                    }
                }
            }
        }
    }
}

} // namespace
