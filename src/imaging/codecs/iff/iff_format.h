// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstddef>
#include <cstdint>

/// EA IFF-85 pictures: a FORM of type ILBM (interleaved bitplanes) or PBM (chunky bytes, from
/// Deluxe Paint), made of chunks {four-character id, big-endian length, data padded to even}.
namespace imaging::iff {

constexpr uint32_t chunkId(const char (&id)[5])
{
    return uint32_t(uint8_t(id[0])) << 24 | uint32_t(uint8_t(id[1])) << 16
           | uint32_t(uint8_t(id[2])) << 8 | uint32_t(uint8_t(id[3]));
}

inline constexpr uint32_t kForm = chunkId("FORM");
inline constexpr uint32_t kIlbm = chunkId("ILBM");
inline constexpr uint32_t kPbm = chunkId("PBM ");
inline constexpr uint32_t kBmhd = chunkId("BMHD");
inline constexpr uint32_t kCmap = chunkId("CMAP");
inline constexpr uint32_t kCamg = chunkId("CAMG");
inline constexpr uint32_t kDpi = chunkId("DPI ");
inline constexpr uint32_t kBody = chunkId("BODY");

inline constexpr size_t kChunkHeaderBytes = 8;
inline constexpr size_t kFormHeaderBytes = 12; ///< "FORM", length, form type
inline constexpr size_t kBmhdBytes = 20;
inline constexpr size_t kDpiBytes = 4;

inline constexpr uint8_t kMaskNone = 0;
inline constexpr uint8_t kMaskHasMask = 1;          ///< a mask plane follows each row's planes
inline constexpr uint8_t kMaskTransparentColor = 2; ///< pixels of transparentColor are clear
inline constexpr uint8_t kMaskLasso = 3;

inline constexpr uint8_t kCompressionNone = 0;
inline constexpr uint8_t kCompressionByteRun1 = 1; ///< PackBits, row by row

/// CAMG viewport mode bits.
inline constexpr uint32_t kCamgExtraHalfbrite = 0x0080;
inline constexpr uint32_t kCamgHam = 0x0800;

/// ByteRun1 spends at least two bytes on up to 128 output bytes.
inline constexpr uint64_t kLargestRleExpansion = 64;

/// The BMHD chunk, in file order.
struct BitmapHeader {
    uint16_t w = 0; ///< width in pixels, 1..65535
    uint16_t h = 0; ///< height in rows, 1..65535
    int16_t x = 0;  ///< position on the page; unused
    int16_t y = 0;
    uint8_t nPlanes = 0;         ///< 1..8 palette (6/8 also HAM), 24 or 32 true colour
    uint8_t masking = kMaskNone; ///< kMask...
    uint8_t compression = kCompressionNone;
    uint8_t pad1 = 0;
    uint16_t transparentColor = 0; ///< palette index shown clear when masking is 2
    uint8_t xAspect = 0;           ///< pixel aspect; unused
    uint8_t yAspect = 0;
    int16_t pageWidth = 0; ///< unused
    int16_t pageHeight = 0;
};

} // namespace imaging::iff
