// SPDX-License-Identifier: GPL-3.0-or-later
#include "imaging/bitmap.h"
#include "imaging/pl_exception.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <utility>

using namespace imaging;

TEST(Bitmap, RowsArePaddedToFourBytesAndZeroed)
{
    PLBmp bmp;
    bmp.create(3, 2, PixelFormat::L8, 72, 96);
    // An L8 row of 3 pixels takes 3 bytes and is padded up to the next multiple of four.
    EXPECT_EQ(bmp.bytesPerLine(), 4u);
    EXPECT_EQ(bmp.xResolution(), 72);
    EXPECT_EQ(bmp.yResolution(), 96);
    EXPECT_TRUE(bmp.isSingleChannel());
    EXPECT_EQ(bmp.lineArray()[1], bmp.row(1));
    EXPECT_EQ(bmp.row(1) - bmp.row(0), 4);
    // Newly created pixels read as zero.
    EXPECT_EQ(bmp.row(1)[2], 0);
    bmp.create(5, 1, PixelFormat::X8R8G8B8);
    // X8R8G8B8 uses four bytes per pixel, so 5 pixels give 20 bytes, which needs no padding.
    EXPECT_EQ(bmp.bytesPerLine(), 20u);
    EXPECT_FALSE(bmp.isSingleChannel());
}

TEST(Bitmap, CopiesAreDeepAndKeepTheirOwnRowTable)
{
    PLBmp a;
    a.create(2, 2, PixelFormat::A8R8G8B8);
    a.row(1)[4] = 7;
    PLBmp b = a;
    a.row(1)[4] = 9;
    EXPECT_EQ(b.row(1)[4], 7);
    // The copy's row table points into its own buffer, not into the source's rows.
    EXPECT_EQ(b.lineArray()[1], b.row(1));
    EXPECT_EQ(b.pixelFormat(), PixelFormat::A8R8G8B8);
}

TEST(Bitmap, ConversionBetweenGreyAndColour)
{
    PLBmp grey;
    grey.create(2, 1, PixelFormat::L8);
    grey.row(0)[0] = 10;
    grey.row(0)[1] = 250;
    PLBmp colour;
    colour.copyFrom(grey, PixelFormat::X8R8G8B8);
    // Each grey value fills the three colour bytes, and the fourth byte is set to 255.
    const uint8_t expected[8] = {10, 10, 10, 255, 250, 250, 250, 255};
    EXPECT_EQ(0, memcmp(colour.row(0), expected, 8));

    PLBmp back;
    back.copyFrom(colour, PixelFormat::L8);
    EXPECT_EQ(back.row(0)[0], 10);
    EXPECT_EQ(back.row(0)[1], 249); // the luminance weights round 250 grey down to 249
}

TEST(Bitmap, NegativeSizeFails)
{
    PLBmp bmp;
    try {
        bmp.create(-1, 5, PixelFormat::X8R8G8B8);
        // This line is reached only if create did not throw.
        FAIL();
    } catch (const PLTextException& e) {
        EXPECT_EQ(e.code(), PLErrorCode::Corrupt);
    }
}

TEST(Bitmap, RecreatedBitmapIsZeroed)
{
    // Recreated at the same, a slightly smaller and a much smaller size, the bitmap must come
    // back zeroed with a consistent row table, whether or not it kept its buffer.
    PLBmp bmp;
    bmp.create(64, 40, PixelFormat::X8R8G8B8);
    for (const auto& [width, height] : {std::pair {64, 40}, std::pair {60, 39}, std::pair {5, 3}}) {
        SCOPED_TRACE(testing::Message() << width << "x" << height);
        // Filling uses the previous size's height, so the old buffer is dirtied before each
        // recreate.
        for (int y = 0; y < bmp.height(); ++y)
            std::fill(bmp.row(y), bmp.row(y) + bmp.bytesPerLine(), uint8_t(0xAB));
        bmp.create(width, height, PixelFormat::L8, 7, 9);
        EXPECT_EQ(bmp.width(), width);
        // The stride is the width rounded up to four bytes, so 5 gives 8 and 60 stays 60.
        EXPECT_EQ(bmp.bytesPerLine(), size_t((width + 3) & ~3));
        EXPECT_EQ(bmp.xResolution(), 7);
        for (int y = 0; y < height; ++y) {
            EXPECT_EQ(bmp.lineArray()[y], bmp.row(y));
            // The padding bytes are checked as well as the pixels.
            for (size_t x = 0; x < bmp.bytesPerLine(); ++x)
                ASSERT_EQ(bmp.row(y)[x], 0);
        }
    }
}
