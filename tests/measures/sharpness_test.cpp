// SPDX-License-Identifier: GPL-3.0-or-later
#include "measures/sharpness.h"

#include "measures/synthetic_bitmap.h"

#include <gtest/gtest.h>

#include <functional>
#include <thread>

using measures::measureSharpness;
using namespace testsupport;

namespace {

struct SharpnessCase {
    const char* name;
    int32_t width;
    int32_t height;
    std::function<Rgb(int32_t, int32_t)> colourAt;
    double expected;
};

Rgb checker(int32_t x, int32_t y)
{
    return grey((x + y) % 2 ? 255 : 0);
}

// Smooth shading with a little seeded noise and a hard edge, like a small photograph.
imaging::PLBmp photographLike(int32_t width, int32_t height, uint32_t seed)
{
    SeededNoise noise(seed);
    return makeBitmap(width, height, [&](int32_t x, int32_t y) {
        const int base = (x * 150) / width + (y * 60) / height + (x > width / 3 ? 30 : 0);
        const int n = noise.next() % 9;
        return Rgb {uint8_t(base + n), uint8_t(base / 2 + n), uint8_t(255 - base - n)};
    });
}

// Full-range noise in every channel: red, green and blue drawn in turn.
imaging::PLBmp seededNoisePicture(int32_t width, int32_t height, uint32_t seed)
{
    SeededNoise noise(seed);
    return makeBitmap(width, height, [&](int32_t, int32_t) {
        return Rgb {noise.next(), noise.next(), noise.next()};
    });
}

} // namespace

TEST(Sharpness, SyntheticPictures)
{
    const SharpnessCase cases[] = {
        {"1x1", 1, 1, [](int32_t, int32_t) { return grey(200); }, 0.0},
        {"uniform", 9, 6,
         [](int32_t, int32_t) {
             return Rgb {40, 90, 10};
         },
         0.0},
        {"black", 7, 5, [](int32_t, int32_t) { return grey(0); }, 0.0},
        {"checkerboard square", 8, 8, checker, 0.5},
        {"checkerboard landscape", 10, 4, checker, 0.5},
        {"checkerboard portrait", 4, 10, checker, 0.5},
        // Every line along the longer side uniform: all power at index 0 along it.
        {"landscape, rows uniform", 16, 8, [](int32_t, int32_t y) { return grey(y * 30); }, 0.0},
        {"portrait, columns uniform", 8, 16, [](int32_t x, int32_t) { return grey(x * 30); }, 0.0},
        {"2x1 two levels", 2, 1, [](int32_t x, int32_t) { return grey(x ? 255 : 0); }, 0.5},
        // Stripes of period 4 across a 16-wide square: the detail sits at a quarter of the side.
        {"stripes period 4", 16, 16, [](int32_t x, int32_t) { return grey(x % 4 < 2 ? 0 : 255); },
         0.25},
        {"stripes period 4, portrait", 8, 16,
         [](int32_t, int32_t y) { return grey(y % 4 < 2 ? 0 : 255); }, 0.25},
    };
    for (const SharpnessCase& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(measureSharpness(makeBitmap(c.width, c.height, c.colourAt).view()), c.expected);
    }
}

// Values from tests/measures/reference/photograph_measures_reference.py, which walks the shells
// one element at a time over numpy's complex transform. Landscape, portrait and square, odd and
// even sides.
TEST(Sharpness, AgreesWithTheReferenceScript)
{
    struct Case {
        bool noise; // seededNoisePicture(seed 5), else photographLike(seed 7)
        int32_t width;
        int32_t height;
        double expected;
    };
    const Case cases[] = {
        {false, 40, 30, 0.175},
        {false, 23, 37, 0.02702702702702703},
        {false, 64, 64, 0.203125},
        {true, 31, 17, 0.0},
        {true, 50, 7, 0.14},
        {true, 7, 50, 0.0},
        {true, 30, 30, 0.4666666666666667},
        {true, 63, 41, 0.3333333333333333},
        {true, 41, 63, 0.1746031746031746},
        {true, 8, 120, 0.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height));
        const imaging::PLBmp bmp = c.noise ? seededNoisePicture(c.width, c.height, 5)
                                           : photographLike(c.width, c.height, 7);
        EXPECT_EQ(measureSharpness(bmp.view()), c.expected);
    }
}

TEST(Sharpness, PortraitGivesTheSameAsItsTranspose)
{
    const imaging::PLBmp landscape = photographLike(45, 28, 3);
    const imaging::PLBmp portrait = makeBitmap(28, 45, [&](int32_t x, int32_t y) {
        const uint8_t* p = landscape.row(x) + 4 * y;
        return Rgb {p[2], p[1], p[0]};
    });
    const double expected = measureSharpness(landscape.view());
    EXPECT_GT(expected, 0.0);
    EXPECT_EQ(measureSharpness(portrait.view()), expected);
}

TEST(Sharpness, BlurLowersIt)
{
    const imaging::PLBmp sharp = seededNoisePicture(64, 48, 11);
    const imaging::PLBmp blurred = makeBitmap(64, 48, [&](int32_t x, int32_t y) {
        int sum[3] = {0, 0, 0};
        for (int dy = -2; dy <= 2; ++dy) {
            for (int dx = -2; dx <= 2; ++dx) {
                const uint8_t* p =
                    sharp.row(std::clamp(y + dy, 0, 47)) + 4 * std::clamp(x + dx, 0, 63);
                for (int i = 0; i < 3; ++i)
                    sum[i] += p[i];
            }
        }
        return Rgb {uint8_t(sum[2] / 25), uint8_t(sum[1] / 25), uint8_t(sum[0] / 25)};
    });
    const double before = measureSharpness(sharp.view());
    EXPECT_LT(measureSharpness(blurred.view()), before) << before;
    EXPECT_GT(before, 0.45) << "white noise carries detail up to the finest scale";
}

TEST(Sharpness, AWorkspaceReusedAcrossSizesGivesWhatFreshMemoryGives)
{
    // The kept plan must never be applied to a picture of another size, nor stale input leak
    // into the next transform.
    const imaging::PLBmp pictures[] = {photographLike(45, 28, 3), photographLike(45, 28, 5),
                                       seededNoisePicture(64, 48, 11), photographLike(28, 45, 7)};
    measures::SharpnessWorkspace workspace;
    for (int round = 0; round < 2; ++round) {
        for (const imaging::PLBmp& picture : pictures) {
            SCOPED_TRACE(std::to_string(picture.width()) + " x "
                         + std::to_string(picture.height()));
            EXPECT_EQ(measureSharpness(picture.view(), workspace),
                      measureSharpness(picture.view()));
        }
        workspace.release();
    }
}

TEST(Sharpness, EmptyViewIsAFailedMeasurement)
{
    EXPECT_EQ(measureSharpness(imaging::BitmapView {}), 1.0);
}

// Work memory beyond what the address space can hold: refused before any pixel is read.
TEST(Sharpness, UnobtainableWorkMemoryIsAFailedMeasurement)
{
    const uint8_t pixel[4] = {};
    imaging::BitmapView huge;
    huge.top = pixel;
    huge.width = 2147483647;
    huge.height = 2147483647;
    huge.stride = 0;
    testing::internal::CaptureStderr();
    EXPECT_EQ(measureSharpness(huge), 1.0);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "Unable to allocate memory.\n");
}

TEST(Sharpness, AnnouncesTheTransformOnStandardOutput)
{
    const imaging::PLBmp bmp = uniformBitmap(3, 2, grey(9));
    testing::internal::CaptureStdout();
    measureSharpness(bmp.view());
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Forward fft ...");
}

// Pictures of different sizes on several threads at once give what they give one at a time.
TEST(Sharpness, CallsOnSeveralThreadsShareNothing)
{
    std::vector<imaging::PLBmp> pictures;
    std::vector<double> alone;
    for (int i = 0; i < 6; ++i) {
        pictures.push_back(photographLike(50 + 7 * i, 40 + 3 * i, uint32_t(i)));
        alone.push_back(measureSharpness(pictures.back().view()));
    }
    std::vector<double> together(pictures.size());
    for (int round = 0; round < 5; ++round) {
        std::vector<std::thread> threads;
        for (size_t i = 0; i < pictures.size(); ++i)
            threads.emplace_back([&, i] { together[i] = measureSharpness(pictures[i].view()); });
        for (std::thread& t : threads)
            t.join();
        EXPECT_EQ(together, alone);
    }
}
