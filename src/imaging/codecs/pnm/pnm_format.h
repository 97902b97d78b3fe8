// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdint>

namespace imaging::pnm {

/// The six netpbm variants, named by the digit after 'P'.
enum class Kind : uint8_t {
    PlainBitmap = 1, ///< P1: ASCII '0' (white) and '1' (black)
    PlainGrey = 2,   ///< P2: ASCII decimal grey samples
    PlainColour = 3, ///< P3: ASCII decimal red, green, blue samples
    RawBitmap = 4,   ///< P4: 8 pixels per byte, most significant bit first, rows byte-aligned
    RawGrey = 5,     ///< P5: one sample per pixel, 1 byte (maxval < 256) or 2 bytes big-endian
    RawColour = 6,   ///< P6: three samples per pixel, sized as in P5
};

inline constexpr uint32_t kMaxMaxval = 65535; ///< largest sample maximum the formats allow

/// The text header: magic, width, height and (except for bitmaps) the sample maximum, separated
/// by white space and '#' comments that run to the end of the line.
struct Header {
    Kind kind = Kind::RawGrey;
    uint32_t width = 0;      ///< > 0
    uint32_t height = 0;     ///< > 0
    uint32_t maxval = 1;     ///< 1..65535; 1 for bitmaps
    uint64_t dataOffset = 0; ///< first byte of the raster: after the single white-space byte
                             ///< that ends the header
};

} // namespace imaging::pnm
