// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdint>

namespace imaging {

/// Bounds every decoder checks before its first large allocation, so that a file whose header
/// claims enormous dimensions (a decompression bomb) fails at once instead of exhausting memory.
struct DecodeLimits {
    int64_t maxSide = 1 << 20;                ///< widest or highest picture accepted, in pixels
    int64_t maxPixels = 400'000'000;          ///< admits 300-megapixel scans with room to spare
    int64_t maxAllocBytes = int64_t(4) << 30; ///< largest single working buffer of a decoder
    int64_t maxFileBytes = int64_t(4) << 30;  ///< largest file read into memory

    /// The limits used when a caller names none.
    static const DecodeLimits& defaults();

    /// Throws PLTextException(TooLarge) unless width x height is a picture these limits admit.
    /// `what` names the format in the message.
    void checkDimensions(int64_t width, int64_t height, const char* what) const;

    /// Throws PLTextException(TooLarge) when a decoder's working buffer would exceed maxAllocBytes.
    void checkAlloc(uint64_t bytes, const char* what) const;
};

} // namespace imaging
