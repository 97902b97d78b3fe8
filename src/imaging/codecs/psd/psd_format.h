// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstddef>
#include <cstdint>

/// Photoshop documents (PSD, version 1) and large documents (PSB, version 2): a 26-byte
/// big-endian header, then four sections (colour mode data, image resources, layers and masks,
/// image data), each but the last led by its length. Only the merged image of the last section
/// is decoded.
namespace imaging::psd {

inline constexpr size_t kHeaderBytes = 26;
inline constexpr uint16_t kVersionPsd = 1;
inline constexpr uint16_t kVersionPsb = 2;
inline constexpr uint16_t kMaxChannels = 56;
inline constexpr uint32_t kMaxSidePsd = 30000;
inline constexpr uint32_t kMaxSidePsb = 300000;

enum class ColorMode : uint16_t {
    Bitmap = 0,
    Grayscale = 1,
    Indexed = 2,
    Rgb = 3,
    Cmyk = 4,
    Multichannel = 7,
    Duotone = 8,
    Lab = 9,
};

enum class Compression : uint16_t {
    Raw = 0,
    Rle = 1, ///< PackBits rows, after a table of packed byte counts per row and channel
    Zip = 2,
    ZipPredicted = 3,
};

/// The indexed-colour palette in the colour mode data: 256 red, then green, then blue bytes.
inline constexpr size_t kPaletteBytes = 768;

/// Image resource blocks begin with one of these signatures; Photoshop writes "8BIM".
inline constexpr uint32_t kResourceSignatures[] = {
    0x3842494D, // 8BIM
    0x4D655361, // MeSa
    0x50485554, // PHUT
    0x41674867, // AgHg
    0x44435352, // DCSR
};
inline constexpr uint16_t kResolutionInfoId = 0x03ED;
/// hRes (16.16 fixed), hResUnit, widthUnit, vRes (16.16 fixed), vResUnit, heightUnit.
inline constexpr size_t kResolutionInfoBytes = 16;

/// PackBits spends at least two bytes on up to 128 output bytes.
inline constexpr uint64_t kLargestRleExpansion = 64;

/// The header fields, in file order after the signature.
struct Header {
    uint16_t version = 0;  ///< kVersionPsd or kVersionPsb
    uint16_t channels = 0; ///< 1..56, colour channels first, then alpha and spot channels
    uint32_t height = 0;   ///< rows, 1..30000 (PSB: 300000)
    uint32_t width = 0;    ///< columns, 1..30000 (PSB: 300000)
    uint16_t depth = 0;    ///< bits per channel: 1 (bitmap mode only), 8, 16 or 32
    ColorMode colorMode = ColorMode::Rgb;

    bool isPsb() const { return version == kVersionPsb; }
    /// Bytes of one row of one channel.
    uint64_t rowBytes() const { return (uint64_t(width) * depth + 7) / 8; }
};

} // namespace imaging::psd
