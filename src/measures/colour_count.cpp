// SPDX-License-Identifier: GPL-3.0-or-later
#include "measures/colour_count.h"

#include <algorithm>
#include <bit>
#include <memory>
#include <vector>

namespace measures {

namespace {

constexpr size_t kColourValues = size_t(1) << 24;
constexpr size_t kPresenceWords = kColourValues / 64;

// Pictures this small are counted by sorting their colours: cheaper than clearing and scanning
// the 2 MiB presence table.
constexpr uint64_t kMostPixelsToSort = 32768;

uint32_t colourAt(const imaging::BitmapView& bmp, const uint8_t* row, int32_t x)
{
    // Grey v is the colour with blue = green = red = v.
    if (bmp.isSingleChannel())
        return row[x] * 0x010101u;
    const uint8_t* pixel = row + 4 * size_t(x);
    return uint32_t(pixel[2]) << 16 | uint32_t(pixel[1]) << 8 | pixel[0];
}

int32_t countBySorting(const imaging::BitmapView& bmp)
{
    std::vector<uint32_t> colours;
    colours.reserve(size_t(bmp.width) * size_t(bmp.height));
    for (int32_t y = 0; y < bmp.height; ++y)
        for (int32_t x = 0; x < bmp.width; ++x)
            colours.push_back(colourAt(bmp, bmp.row(y), x));
    std::sort(colours.begin(), colours.end());
    return int32_t(std::unique(colours.begin(), colours.end()) - colours.begin());
}

// Set bits in the presence table. The processor's own bit count is chosen at run time where it
// has one; the portable build otherwise calls a library routine for every word.
#if defined(__x86_64__) || defined(__i386__)
__attribute__((target("popcnt"))) int32_t setBitsWithInstruction(const uint64_t* words,
                                                                 size_t count)
{
    int32_t bits = 0;
    for (size_t word = 0; word < count; ++word)
        bits += __builtin_popcountll(words[word]);
    return bits;
}
#endif

int32_t setBits(const uint64_t* words, size_t count)
{
#if defined(__x86_64__) || defined(__i386__)
    static const bool instruction = __builtin_cpu_supports("popcnt");
    if (instruction)
        return setBitsWithInstruction(words, count);
#endif
    int32_t bits = 0;
    for (size_t word = 0; word < count; ++word)
        bits += std::popcount(words[word]);
    return bits;
}

} // namespace

int32_t countColours(const imaging::BitmapView& bmp)
{
    if (bmp.width <= 0 || bmp.height <= 0)
        return 0;
    if (uint64_t(bmp.width) * uint64_t(bmp.height) <= kMostPixelsToSort)
        return countBySorting(bmp);
    // One bit per colour: a fixed 2 MiB whatever the picture, no hashing or sorting.
    const auto presence = std::make_unique<uint64_t[]>(kPresenceWords);
    for (int32_t y = 0; y < bmp.height; ++y) {
        const uint8_t* pixel = bmp.row(y);
        if (bmp.isSingleChannel()) {
            // Grey v is the colour with blue = green = red = v.
            for (int32_t x = 0; x < bmp.width; ++x) {
                const uint32_t value = pixel[x] * 0x010101u;
                presence[value >> 6] |= uint64_t(1) << (value & 63);
            }
            continue;
        }
        for (int32_t x = 0; x < bmp.width; ++x, pixel += 4) {
            const uint32_t value = uint32_t(pixel[2]) << 16 | uint32_t(pixel[1]) << 8 | pixel[0];
            presence[value >> 6] |= uint64_t(1) << (value & 63);
        }
    }
    return setBits(presence.get(), kPresenceWords);
}

} // namespace measures
