// SPDX-License-Identifier: GPL-3.0-or-later
#include "measures/brightness.h"
#include "measures/channel.h"

#include "bitmap_builders.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

namespace {

using bitmaps::Rgb;

TEST(ExtractChannel, PicksOneByteOfEachPixel)
{
    // The fourth argument sets every pixel's alpha byte to 77. Red is 10 + x and green is 20 + y,
    // so each channel has its own known pattern over the 3x2 pixels.
    const imaging::PLBmp bmp = bitmaps::colourPicture(
        3, 2,
        [](int32_t x, int32_t y) {
            return Rgb {uint8_t(10 + x), uint8_t(20 + y), 30};
        },
        77);
    // Pairs a channel index with the bytes expected for that channel, listed row by row from the
    // top.
    struct Case {
        int16_t channel;
        std::vector<uint8_t> expected;
    };
    // Green depends only on y, so the first row gives 20, 20, 20 and the second gives 21, 21, 21.
    // Red depends only on x, so 10, 11, 12 repeats in each row.
    const Case cases[] = {
        {measures::kBlue, {30, 30, 30, 30, 30, 30}},
        {measures::kGreen, {20, 20, 20, 21, 21, 21}},
        {measures::kRed, {10, 11, 12, 10, 11, 12}},
        {measures::kAlpha, {77, 77, 77, 77, 77, 77}},
    };
    for (const Case& c : cases) {
        // Each channel is extracted twice, into a plain buffer and into an aligned one, and both
        // must hold the same bytes.
        for (bool aligned : {false, true}) {
            SCOPED_TRACE(testing::Message() << c.channel << (aligned ? " aligned" : ""));
            const measures::ChannelArray bytes =
                measures::extractChannel(bmp.view(), c.channel, aligned);
            ASSERT_TRUE(bytes);
            if (aligned) {
                // An aligned request must return a buffer whose address is a multiple of 16.
                EXPECT_EQ(reinterpret_cast<uintptr_t>(bytes.get()) % 16, 0u);
            }
            // Only width times height bytes, here 6, are compared, so the array holds pixels
            // packed row after row.
            EXPECT_EQ(std::vector<uint8_t>(bytes.get(), bytes.get() + 6), c.expected);
        }
    }
    // Channel indices outside 0 to 3 give an empty array, whether or not alignment is asked for.
    EXPECT_FALSE(measures::extractChannel(bmp.view(), 4, false));
    EXPECT_FALSE(measures::extractChannel(bmp.view(), -1, true));
}

// Rows of 37 pixels: sixteen at a time, then the rest one by one.
TEST(ExtractChannel, WideRowsMatchPixelByPixel)
{
    // 37 is two blocks of sixteen plus five, so each row covers both the block path and the
    // leftover path.
    const imaging::PLBmp bmp = bitmaps::colourPicture(
        37, 3,
        [](int32_t x, int32_t y) {
            return Rgb {uint8_t(7 * x + y), uint8_t(255 - 3 * x), uint8_t(x * y + 128)};
        },
        200);
    for (int16_t channel : {measures::kBlue, measures::kGreen, measures::kRed, measures::kAlpha}) {
        SCOPED_TRACE(channel);
        const measures::ChannelArray bytes = measures::extractChannel(bmp.view(), channel, false);
        ASSERT_TRUE(bytes);
        // Each byte is compared with byte 4 * x + channel of its source row, so the channel index
        // is the byte offset within each 4-byte pixel.
        for (int32_t y = 0; y < 3; ++y)
            for (int32_t x = 0; x < 37; ++x)
                ASSERT_EQ(bytes[size_t(y * 37 + x)], bmp.row(y)[4 * x + channel]) << x << "," << y;
    }
}

TEST(ExtractChannel, GreyBitmapCopiesItsBytesWithoutRowPadding)
{
    // Width 3 pads each row to 4 bytes; the copy must leave the padding out.
    const imaging::PLBmp grey =
        bitmaps::greyPicture(3, 3, [](int32_t x, int32_t y) { return uint8_t(y * 3 + x); });
    // Asking for the red channel of a one-byte-per-pixel picture returns its grey bytes, packed
    // without the fourth padding byte of each row.
    const measures::ChannelArray bytes =
        measures::extractChannel(grey.view(), measures::kRed, false);
    ASSERT_TRUE(bytes);
    EXPECT_EQ(std::vector<uint8_t>(bytes.get(), bytes.get() + 9),
              (std::vector<uint8_t> {0, 1, 2, 3, 4, 5, 6, 7, 8}));
}

TEST(InsertChannel, WritesOneByteOfEachPixel)
{
    // Every pixel starts as red 1, green 2, blue 3.
    imaging::PLBmp bmp = bitmaps::uniformPicture(3, 2, {1, 2, 3});
    const std::vector<uint8_t> channel = {10, 11, 12, 13, 14, 15};
    // The six bytes are written to green in row order. Reading green back must return them
    // unchanged, and red must still be 1 everywhere.
    measures::insertChannel(bmp, channel.data(), measures::kGreen);
    const auto green = measures::extractChannel(bmp.view(), measures::kGreen, false);
    EXPECT_EQ(std::vector<uint8_t>(green.get(), green.get() + 6), channel);
    const auto red = measures::extractChannel(bmp.view(), measures::kRed, false);
    EXPECT_EQ(std::vector<uint8_t>(red.get(), red.get() + 6), std::vector<uint8_t>(6, 1));
}

TEST(ByteSum, ExactAcrossBlockBoundaries)
{
    std::mt19937 random(9);
    std::vector<uint8_t> bytes(1000);
    for (uint8_t& b : bytes)
        b = uint8_t(random());
    // Counts 63, 64, 65, 127 and 128 fall on either side of multiples of 64, and 0 checks that an
    // empty range sums to zero.
    for (size_t count : {size_t(0), size_t(1), size_t(63), size_t(64), size_t(65), size_t(127),
                         size_t(128), size_t(1000)}) {
        SCOPED_TRACE(count);
        uint64_t expected = 0;
        for (size_t i = 0; i < count; ++i)
            expected += bytes[i];
        EXPECT_EQ(measures::byteSum(bytes.data(), count), expected);
    }
    const std::vector<uint8_t> white(1 << 20, 255);
    // 2^20 bytes of 255 must sum to exactly 255 * 2^20 = 267,386,880.
    EXPECT_EQ(measures::byteSum(white.data(), white.size()), uint64_t(255) << 20);
}

TEST(ChannelMeans, RedGreenBlueAndSharedOutputs)
{
    // Red is 255 only in column 0, so 3 of the 12 pixels give a red mean of 765 / 12 = 63.75. Blue
    // is x, giving (0 + 1 + 2 + 3) / 4 = 1.5.
    const imaging::PLBmp bmp = bitmaps::colourPicture(4, 3, [](int32_t x, int32_t) {
        return Rgb {uint8_t(x == 0 ? 255 : 0), 6, uint8_t(x)};
    });
    double red = -1;
    double green = -1;
    double blue = -1;
    measures::channelMeans(bmp.view(), red, green, blue);
    EXPECT_EQ(red, 255.0 * 3 / 12);
    EXPECT_EQ(green, 6.0);
    EXPECT_EQ(blue, 1.5);
    // The outputs are written red, green, blue: one variable ends with the blue mean.
    double shared = -1;
    measures::channelMeans(bmp.view(), shared, shared, shared);
    EXPECT_EQ(shared, 1.5);

    // Grey levels 0, 10 and 20 in each row give a mean of 10, which is reported for all three
    // channels.
    const imaging::PLBmp grey =
        bitmaps::greyPicture(3, 2, [](int32_t x, int32_t) { return uint8_t(x * 10); });
    measures::channelMeans(grey.view(), red, green, blue);
    EXPECT_EQ(red, 10.0);
    EXPECT_EQ(green, 10.0);
    EXPECT_EQ(blue, 10.0);
}

TEST(Brightness, WeightedChannelMeans)
{
    struct Case {
        const char* name;
        Rgb colour;
        double expected;
    };
    // The expected values are 255 times each channel's weight. The three weights add up to 1, so
    // white gives 255.
    const Case cases[] = {
        {"red", {255, 0, 0}, 0.212671 * 255},
        {"green", {0, 255, 0}, 0.71516 * 255},
        {"blue", {0, 0, 255}, 0.072169 * 255},
        {"white", {255, 255, 255}, 255.0},
        {"black", {0, 0, 0}, 0.0},
        // Rounding of the weights shows at this level.
        {"grey 19", {19, 19, 19}, 18.999999999999996},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const imaging::PLBmp bmp = bitmaps::uniformPicture(7, 5, c.colour);
        EXPECT_EQ(measures::measureBrightness(bmp.view()), c.expected);
    }
    // 0.212671 * 255 = 54.23, 0.71516 * 255 = 182.37 and 0.072169 * 255 = 18.40 to two places.
    EXPECT_NEAR(measures::measureBrightness(bitmaps::uniformPicture(2, 2, {255, 0, 0}).view()),
                54.23, 0.005);
    EXPECT_NEAR(measures::measureBrightness(bitmaps::uniformPicture(2, 2, {0, 255, 0}).view()),
                182.37, 0.005);
    EXPECT_NEAR(measures::measureBrightness(bitmaps::uniformPicture(2, 2, {0, 0, 255}).view()),
                18.40, 0.005);
    // For any grey level the weighted mean returns the level itself, within 1e-12.
    for (int v = 0; v < 256; ++v)
        EXPECT_NEAR(measures::measureBrightness(
                        bitmaps::uniformPicture(3, 3, {uint8_t(v), uint8_t(v), uint8_t(v)}).view()),
                    v, 1e-12);
    // An empty bitmap measures as NaN, not as 0.
    EXPECT_TRUE(std::isnan(measures::measureBrightness(imaging::PLBmp().view())));
}

} // namespace
