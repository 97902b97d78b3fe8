// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "imaging/codecs/dib/dib_format.h"

#include <cstdint>

namespace imaging::bmp {

/// BITMAPFILEHEADER, before the DIB information header (see dib_format.h).
inline constexpr uint32_t kFileHeaderSize = 14;

/// The fields of the file and information headers this decoder uses, whatever the variant.
struct Header {
    uint32_t pixelOffset = 0;         ///< bfOffBits: where the pixel data starts in the file
    uint32_t headerSize = 0;          ///< biSize: 12, 16..64, 108 or 124
    bool os2 = false;                 ///< OS/2 header: 12 bytes, or 16..64 other than 40, 52, 56
    int32_t width = 0;                ///< biWidth: > 0
    int32_t height = 0;               ///< |biHeight|: > 0
    bool topDown = false;             ///< biHeight < 0: rows stored from the top
    uint16_t planes = 0;              ///< biPlanes: must be 1
    uint16_t bitCount = 0;            ///< biBitCount: 1, 2, 4, 8, 16, 24 or 32
    uint32_t compression = dib::kRgb; ///< biCompression, see dib::Compression
    int32_t xPelsPerMeter = 0;        ///< horizontal resolution in pixels per metre, 0 = unknown
    int32_t yPelsPerMeter = 0;        ///< vertical resolution in pixels per metre, 0 = unknown
    uint32_t colorsUsed = 0;          ///< biClrUsed: palette entries, 0 = all the bit depth allows
    uint32_t redMask = 0;             ///< bit masks of the BITFIELDS variants
    uint32_t greenMask = 0;
    uint32_t blueMask = 0;
    uint32_t alphaMask = 0;        ///< 0 = opaque
    uint32_t paletteOffset = 0;    ///< where the palette starts: after the header and its masks
    uint32_t paletteEntrySize = 4; ///< 3 bytes (B, G, R) for OS/2 1.x, 4 (B, G, R, 0) otherwise
    uint32_t paletteEntries = 0;   ///< entries the decoder reads (at most 2^bitCount, 256)
};

} // namespace imaging::bmp
