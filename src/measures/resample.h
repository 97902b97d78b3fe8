// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdint>

namespace measures {

/// Resizes one channel (sourceWidth x sourceHeight packed bytes, row 0 first) to
/// destWidth x destHeight bytes at `dest`, allocated by the caller, with a separable Lanczos
/// filter of radius 8: rows first, then columns. Equal sizes copy the channel.
/// Returns false and leaves `dest` untouched when a size is below 1, an array is missing or the
/// work arrays cannot be allocated. Keeps no state; calls may run at once on several threads.
bool resampleChannel(const uint8_t* source, int32_t sourceWidth, int32_t sourceHeight,
                     uint8_t* dest, int32_t destWidth, int32_t destHeight);

} // namespace measures
