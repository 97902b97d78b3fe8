// SPDX-License-Identifier: GPL-3.0-or-later
// The measures defined on blue, green and red read a single-channel bitmap as its 32-bit copy,
// instead of reading four bytes per pixel past the end of its rows.
#include "measures/colour_count.h"
#include "measures/frame.h"
#include "measures/noise.h"
#include "measures/sharpness.h"

#include "measures/synthetic_bitmap.h"

#include <gtest/gtest.h>

using namespace measures;
using namespace testsupport;

TEST(SingleChannelViews, MeasuredAsTheirColourCopy)
{
    const std::pair<int32_t, int32_t> sizes[] = {{37, 23}, {16, 40}, {1, 9}, {9, 1}, {3, 3}};
    for (const auto& [width, height] : sizes) {
        SCOPED_TRACE(std::to_string(width) + "x" + std::to_string(height));
        SeededNoise noise(uint32_t(width * 100 + height));
        const imaging::PLBmp grey = makeGreyBitmap(width, height, [&](int32_t x, int32_t y) {
            // A light border three pixels wide around speckled shading.
            if (x < 3 || y < 3 || x >= width - 3 || y >= height - 3)
                return uint8_t(240);
            return uint8_t(x * 4 + (noise.next() % 5 == 0 ? noise.next() % 60 : 0));
        });
        imaging::PLBmp colour;
        colour.copyFrom(grey, imaging::PixelFormat::X8R8G8B8);

        EXPECT_EQ(measureNoise(grey.view(), 10.0), measureNoise(colour.view(), 10.0));
        EXPECT_EQ(countColours(grey.view()), countColours(colour.view()));
        const FrameWidths g = measureFrame(grey.view());
        const FrameWidths c = measureFrame(colour.view());
        EXPECT_EQ(g.left, c.left);
        EXPECT_EQ(g.top, c.top);
        EXPECT_EQ(g.right, c.right);
        EXPECT_EQ(g.bottom, c.bottom);
        EXPECT_EQ(measureSharpness(grey.view()), measureSharpness(colour.view()));
    }
}
