// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdint>

namespace imaging::bmp {

inline constexpr uint32_t kFileHeaderSize = 14;

/// Sizes of the information header that tell its variant apart.
inline constexpr uint32_t kCoreHeaderSize = 12;   ///< OS/2 1.x BITMAPCOREHEADER
inline constexpr uint32_t kOs2MinHeaderSize = 16; ///< OS/2 2.x, shortest form
inline constexpr uint32_t kInfoHeaderSize = 40;   ///< Windows BITMAPINFOHEADER
inline constexpr uint32_t kV2HeaderSize = 52;     ///< adds the red, green and blue masks
inline constexpr uint32_t kV3HeaderSize = 56;     ///< adds the alpha mask
inline constexpr uint32_t kOs2MaxHeaderSize = 64; ///< OS/2 2.x, full form
inline constexpr uint32_t kV4HeaderSize = 108;    ///< BITMAPV4HEADER
inline constexpr uint32_t kV5HeaderSize = 124;    ///< BITMAPV5HEADER

/// Values of the compression field.
enum Compression : uint32_t {
    kRgb = 0,            ///< uncompressed
    kRle8 = 1,           ///< run-length, 8 bits per pixel
    kRle4 = 2,           ///< run-length, 4 bits per pixel
    kBitFields = 3,      ///< uncompressed with red, green, blue masks (OS/2 2.x: Huffman 1D)
    kJpeg = 4,           ///< embedded JPEG (OS/2 2.x: 24-bit run-length)
    kPng = 5,            ///< embedded PNG
    kAlphaBitFields = 6, ///< uncompressed with red, green, blue and alpha masks
};

/// The fields of the file and information headers this decoder uses, whatever the variant.
struct Header {
    uint32_t pixelOffset = 0;    ///< bfOffBits: where the pixel data starts in the file
    uint32_t headerSize = 0;     ///< biSize: 12, 16..64, 108 or 124
    bool os2 = false;            ///< OS/2 header: 12 bytes, or 16..64 other than 40, 52, 56
    int32_t width = 0;           ///< biWidth: > 0
    int32_t height = 0;          ///< |biHeight|: > 0
    bool topDown = false;        ///< biHeight < 0: rows stored from the top
    uint16_t planes = 0;         ///< biPlanes: must be 1
    uint16_t bitCount = 0;       ///< biBitCount: 1, 2, 4, 8, 16, 24 or 32
    uint32_t compression = kRgb; ///< biCompression, see Compression
    int32_t xPelsPerMeter = 0;   ///< horizontal resolution in pixels per metre, 0 = unknown
    int32_t yPelsPerMeter = 0;   ///< vertical resolution in pixels per metre, 0 = unknown
    uint32_t colorsUsed = 0;     ///< biClrUsed: palette entries, 0 = all the bit depth allows
    uint32_t redMask = 0;        ///< bit masks of the BITFIELDS variants
    uint32_t greenMask = 0;
    uint32_t blueMask = 0;
    uint32_t alphaMask = 0;        ///< 0 = opaque
    uint32_t paletteOffset = 0;    ///< where the palette starts: after the header and its masks
    uint32_t paletteEntrySize = 4; ///< 3 bytes (B, G, R) for OS/2 1.x, 4 (B, G, R, 0) otherwise
    uint32_t paletteEntries = 0;   ///< entries the decoder reads (at most 2^bitCount, 256)
};

} // namespace imaging::bmp
