// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <array>
#include <cstdint>

namespace imaging::pcx {

inline constexpr uint8_t kManufacturer = 0x0A; ///< first byte of every PCX file
inline constexpr size_t kHeaderSize = 128;
inline constexpr uint8_t kVgaPaletteMarker = 0x0C; ///< precedes the 256-colour palette at the end
inline constexpr size_t kVgaPaletteSize = 768;     ///< 256 entries of red, green, blue
/// A byte with the two top bits set starts a run: its low six bits give the count (0..63).
inline constexpr uint8_t kRunFlag = 0xC0;
inline constexpr uint8_t kRunCountMask = 0x3F;

/// The 128-byte file header, fields in file order (16-bit fields little-endian).
struct Header {
    uint8_t manufacturer = 0; ///< always kManufacturer
    uint8_t version = 0;      ///< 0, 2, 3, 4 or 5 (Paintbrush 2.5 to 3.0+)
    uint8_t encoding = 0;     ///< 1 = run-length; 0 = uncompressed (rare writers)
    uint8_t bitsPerPixel = 0; ///< bits per pixel in each plane: 1, 2, 4 or 8
    uint16_t xMin = 0;        ///< picture window, inclusive: width = xMax - xMin + 1
    uint16_t yMin = 0;
    uint16_t xMax = 0;
    uint16_t yMax = 0;
    uint16_t hDpi = 0; ///< horizontal resolution in dots per inch (often the screen size)
    uint16_t vDpi = 0; ///< vertical resolution in dots per inch
    std::array<uint8_t, 48> colormap {}; ///< 16-colour palette, red, green, blue per entry
    uint8_t reserved = 0;
    uint8_t nPlanes = 0;       ///< colour planes: 1 to 4
    uint16_t bytesPerLine = 0; ///< bytes of one plane of one row, even by convention
    uint16_t paletteInfo = 0;  ///< 1 = colour, 2 = grey; informational only
};

/// How the planes of a row combine into pixels.
enum class Layout {
    Indexed16,  ///< bitsPerPixel x nPlanes <= 4: index into the header palette
    Indexed256, ///< 8 bits in one plane (or more planes of fewer bits): the VGA palette
    Rgb,        ///< 8 bits x 3 planes: red, green, blue
    Rgba,       ///< 8 bits x 4 planes: red, green, blue, alpha
};

} // namespace imaging::pcx
