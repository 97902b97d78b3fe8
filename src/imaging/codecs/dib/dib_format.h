// SPDX-License-Identifier: GPL-3.0-or-later
// The device-independent bitmap as Windows and OS/2 define it: the information header that BMP
// files, WMF and EMF records and the clipboard share, and the values of its compression field.
#pragma once

#include <cstdint>

namespace imaging::dib {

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

} // namespace imaging::dib
