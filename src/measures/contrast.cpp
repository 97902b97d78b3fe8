// SPDX-License-Identifier: GPL-3.0-or-later
#include "measures/contrast.h"

#include "measures/luminance.h"

#include <array>
#include <cmath>

namespace measures {

namespace {

struct LuminanceTally {
    std::array<uint32_t, 256> histogram{};
    double sum = 0.0;
    double sumOfSquares = 0.0;
};

void tallyColour(const imaging::BitmapView& bmp, LuminanceTally& tally)
{
    // Two interleaved histograms, merged below: consecutive equal levels then do not wait on
    // each other's increment.
    std::array<uint32_t, 256> odd{};
    const LuminanceWeights& weights = luminanceWeights();
    for (int32_t y = 0; y < bmp.height; ++y) {
        const uint8_t* pixel = bmp.row(y);
        for (int32_t x = 0; x < bmp.width; ++x, pixel += 4) {
            const double luminance = luminanceOf(weights, pixel);
            ++((x & 1) ? odd : tally.histogram)[unsigned(luminance + 0.5)];
            tally.sum += luminance;
            tally.sumOfSquares += luminance * luminance;
        }
    }
    for (size_t level = 0; level < 256; ++level)
        tally.histogram[level] += odd[level];
}

void tallyGrey(const imaging::BitmapView& bmp, LuminanceTally& tally)
{
    for (int32_t y = 0; y < bmp.height; ++y) {
        const uint8_t* pixel = bmp.row(y);
        for (int32_t x = 0; x < bmp.width; ++x) {
            const unsigned level = pixel[x];
            ++tally.histogram[level];
            tally.sum += double(level);
            tally.sumOfSquares += double(level * level);
        }
    }
}

// Pixels to pass over at each end: N * p / 100 rounded half up, kept within what an unsigned
// 32-bit count holds so that a strange share cannot make the conversion undefined.
uint32_t clipCount(double pixels, double clipShare)
{
    const double count = pixels * clipShare / 100.0 + 0.5;
    if (!(count >= 0.0))
        return 0;
    if (count >= 4294967295.0)
        return 4294967295u;
    return uint32_t(count);
}

} // namespace

ContrastResult measureContrast(const imaging::BitmapView& bmp, double clipShare)
{
    if (bmp.width <= 0 || bmp.height <= 0)
        return {};
    const double pixels = double(uint32_t(bmp.width) * uint32_t(bmp.height));
    const uint32_t clip = clipCount(pixels, clipShare);

    LuminanceTally tally;
    if (bmp.isSingleChannel())
        tallyGrey(bmp, tally);
    else
        tallyColour(bmp, tally);

    ContrastResult result;
    const double variance = tally.sumOfSquares * pixels - tally.sum * tally.sum;
    result.contrast = variance > 0.0 ? std::sqrt(variance) / pixels / 1.275 : 0.0;

    // Lowest level at which the count from the dark end first exceeds the clip count (255 when
    // it never does), and the mirror from the bright end (0 when it never does).
    uint64_t total = 0;
    int level = 0;
    while (total <= clip && level < 256)
        total += tally.histogram[size_t(level++)];
    result.minLuminance = uint32_t(level - 1);

    total = 0;
    level = 255;
    while (total <= clip && level >= 0)
        total += tally.histogram[size_t(level--)];
    result.maxLuminance = uint32_t(level + 1);
    return result;
}

} // namespace measures
