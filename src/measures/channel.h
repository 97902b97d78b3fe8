// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "imaging/bitmap.h"

#include <cstddef>
#include <cstdint>
#include <memory>

namespace measures {

/// Releases a channel array with the release that matches its allocation.
struct ChannelArrayDeleter {
    bool aligned = false;
    void operator()(uint8_t* bytes) const;
};

/// One byte per pixel of one channel: width x height bytes, rows packed from the top.
using ChannelArray = std::unique_ptr<uint8_t[], ChannelArrayDeleter>;

/// Byte offset of a channel within a 32-bit pixel.
enum ChannelSelector : int16_t {
    kBlue = 0,
    kGreen = 1,
    kRed = 2,
    kAlpha = 3,
};

/// Copies one channel of `bmp` into a new packed array of width x height bytes. A single-channel
/// bitmap copies its grey bytes and ignores `channel`; otherwise `channel` (0 to 3) picks the
/// byte of each 4-byte pixel. With `aligned` the array starts on a 16-byte boundary.
/// Returns an empty pointer when memory is exhausted or `channel` is outside 0 to 3.
ChannelArray extractChannel(const imaging::BitmapView& bmp, int16_t channel, bool aligned);

/// Writes `channel` (width x height packed bytes) into byte `selector` (0 to 3) of every pixel
/// of the 32-bit bitmap `bmp`. Does nothing for a single-channel bitmap or a selector outside
/// 0 to 3.
void insertChannel(imaging::PLBmp& bmp, const uint8_t* channel, int16_t selector);

/// Exact sum of the first `count` bytes of `bytes`.
uint64_t byteSum(const uint8_t* bytes, size_t count);

/// Means of the red (byte 2), green (byte 1) and blue (byte 0) channels, written in that order;
/// a single-channel bitmap gives its grey mean to all three. The outputs may name the same
/// variable. An empty bitmap gives NaN (0 / 0). Reads the rows in place; allocates nothing.
void channelMeans(const imaging::BitmapView& bmp, double& red, double& green, double& blue);

} // namespace measures
