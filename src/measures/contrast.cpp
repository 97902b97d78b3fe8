// SPDX-License-Identifier: GPL-3.0-or-later
#include "measures/contrast.h"

#include "measures/luminance.h"

#include <array>
#include <cmath>
#include <vector>

namespace measures {

namespace {

struct LuminanceTally {
    std::array<uint32_t, 256> histogram {};
    double sum = 0.0;
    double sumOfSquares = 0.0;
};

void tallyColour(const imaging::BitmapView& bmp, LuminanceTally& tally)
{
    // Row by row in two simple passes: the luminances with their two sums, added in pixel
    // order, then their levels counted into four interleaved histograms (merged below, so that
    // neighbouring equal levels do not wait on each other's increment).
    std::array<uint32_t, 256> partial[4] = {};
    const LuminanceWeights& weights = luminanceWeights();
    std::vector<uint8_t> level(size_t(bmp.width));
    double sum = 0.0;
    double sumOfSquares = 0.0;
    for (int32_t y = 0; y < bmp.height; ++y) {
        const uint8_t* pixel = bmp.row(y);
        for (int32_t x = 0; x < bmp.width; ++x, pixel += 4) {
            const double luminance = luminanceOf(weights, pixel);
            level[size_t(x)] = uint8_t(unsigned(luminance + 0.5));
            sum += luminance;
            sumOfSquares += luminance * luminance;
        }
        int32_t x = 0;
        for (; x + 4 <= bmp.width; x += 4) {
            ++partial[0][level[size_t(x)]];
            ++partial[1][level[size_t(x) + 1]];
            ++partial[2][level[size_t(x) + 2]];
            ++partial[3][level[size_t(x) + 3]];
        }
        for (; x < bmp.width; ++x)
            ++partial[0][level[size_t(x)]];
    }
    tally.sum = sum;
    tally.sumOfSquares = sumOfSquares;
    for (size_t l = 0; l < 256; ++l)
        tally.histogram[l] = partial[0][l] + partial[1][l] + partial[2][l] + partial[3][l];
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
