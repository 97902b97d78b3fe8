// SPDX-License-Identifier: GPL-3.0-or-later
#include "measures/frame.h"

#include "measures/synthetic_bitmap.h"

#include <gtest/gtest.h>

#include <functional>

using measures::FrameWidths;
using measures::measureFrame;
using namespace testsupport;

namespace {

// A black picture inside a white frame of the given widths.
std::function<Rgb(int32_t, int32_t)> whiteFrame(int32_t width, int32_t height, FrameWidths f)
{
    return [=](int32_t x, int32_t y) {
        const bool inside =
            x >= f.left && x < width - f.right && y >= f.top && y < height - f.bottom;
        return grey(inside ? 0 : 255);
    };
}

void expectFrame(const FrameWidths& actual, const FrameWidths& expected)
{
    EXPECT_EQ(actual.left, expected.left);
    EXPECT_EQ(actual.top, expected.top);
    EXPECT_EQ(actual.right, expected.right);
    EXPECT_EQ(actual.bottom, expected.bottom);
}

} // namespace

TEST(Frame, WidthsOnEachSide)
{
    struct Case {
        const char* name;
        int32_t width;
        int32_t height;
        std::function<Rgb(int32_t, int32_t)> colourAt;
        FrameWidths expected; // left, top, right, bottom
    };
    const auto uniform = [](int32_t, int32_t) { return Rgb {90, 140, 20}; };
    const Case cases[] = {
        {"1xN", 1, 7, uniform, {0, 0, 0, 0}},
        {"Nx1", 7, 1, uniform, {0, 0, 0, 0}},
        {"uniform 2x2", 2, 2, uniform, {0, 0, 0, 0}},
        {"uniform 3x3", 3, 3, uniform, {0, 0, 0, 0}},
        {"uniform 100x100", 100, 100, uniform, {49, 49, 48, 48}},
        {"uniform 400x100", 400, 100, uniform, {49, 99, 48, 0}},
        {"uniform 100x400", 100, 400, uniform, {99, 49, 0, 48}},
        {"even border 10", 200, 100, whiteFrame(200, 100, {10, 10, 10, 10}), {10, 10, 10, 10}},
        {"uneven border", 100, 80, whiteFrame(100, 80, {5, 7, 3, 2}), {5, 7, 3, 2}},
        // A uniform interior would count as frame too: make it busy.
        {"border on one side only",
         60,
         50,
         [](int32_t x, int32_t y) {
             return grey(x >= 56 ? 255 : (x + y) % 2 ? 200 : 0);
         },
         {0, 0, 4, 0}},
        {"no frame: edges alternate",
         50,
         40,
         [](int32_t x, int32_t y) { return grey((x + y) % 2 ? 255 : 0); },
         {0, 0, 0, 0}},
        // The fourth byte takes no part.
        {"border of varying alpha",
         40,
         30,
         [](int32_t x, int32_t y) {
             return Rgb {0, 0, 0, uint8_t(x * 5 + y)};
         },
         {14, 19, 13, 9}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        expectFrame(measureFrame(makeBitmap(c.width, c.height, c.colourAt).view()), c.expected);
    }
    expectFrame(measureFrame(imaging::BitmapView {}), {0, 0, 0, 0});
}

// A pixel within 29 of the running mean belongs to the frame; one 30 away ends the side.
TEST(Frame, ToleranceAgainstTheRunningMean)
{
    const std::pair<uint8_t, int32_t> cases[] = {{29, 9}, {30, 0}};
    for (const auto& [blue, expectedTop] : cases) {
        SCOPED_TRACE(int(blue));
        const imaging::PLBmp bmp = makeBitmap(20, 20, [&](int32_t x, int32_t y) {
            return Rgb {0, 0, uint8_t(x == 5 && y == 0 ? blue : 0)};
        });
        expectFrame(measureFrame(bmp.view()), {9, expectedTop, 8, 8});
    }
}

// A border that drifts slowly stays within reach of the mean that follows it.
TEST(Frame, GradualDriftIsStillFrame)
{
    const imaging::PLBmp bmp = makeBitmap(120, 80, [](int32_t x, int32_t y) {
        if (y >= 6)
            return grey(0);
        return grey(uint8_t(100 + x / 8)); // blue + green + red rises by 3 every 8 pixels
    });
    EXPECT_EQ(measureFrame(bmp.view()).top, 6);
}

// A bright border of more than 2^31 / 765 visited pixels: the running sum needs 64 bits.
TEST(Frame, VeryLargeBrightBorder)
{
    const imaging::PLBmp bmp = uniformBitmap(8000, 1000, grey(255));
    expectFrame(measureFrame(bmp.view()), {499, 999, 498, 0});
}
