// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstddef>
#include <cstdint>

/// The SGI image file ("IRIS RGB"): a 512-byte big-endian header, then either planes of raw
/// samples or run-length rows found through two tables.
namespace imaging::sgi {

inline constexpr uint16_t kMagic = 474;
inline constexpr size_t kHeaderBytes = 512;

inline constexpr uint8_t kStorageVerbatim = 0;
inline constexpr uint8_t kStorageRle = 1;

inline constexpr uint32_t kColormapNormal = 0;
inline constexpr uint32_t kColormapDithered = 1; ///< one channel of packed 3-3-2 RGB
inline constexpr uint32_t kColormapScreen = 2;   ///< indices into a hardware colour map
inline constexpr uint32_t kColormapOnly = 3;     ///< the file is a colour map, not a picture

/// A run header byte (or 16-bit word): the low seven bits count samples, the high bit says
/// whether they are literal (set) or one repeated sample (clear); a count of 0 ends the row.
inline constexpr unsigned kRunLiteralFlag = 0x80;
inline constexpr unsigned kRunCountMask = 0x7F;

/// Each run spends at least two bytes on up to 127 samples, so no valid RLE file unpacks to more
/// than about 64 times its size; twice that leaves room for writers that share identical rows.
inline constexpr uint64_t kLargestRleExpansion = 128;

/// The fields of the header this decoder uses, in file order.
struct Header {
    uint16_t magic = 0;     ///< kMagic
    uint8_t storage = 0;    ///< kStorageVerbatim or kStorageRle
    uint8_t bpc = 0;        ///< bytes per sample: 1, or 2 (big-endian)
    uint16_t dimension = 0; ///< 1 one row of one channel, 2 one channel, 3 zsize channels
    uint16_t xsize = 0;     ///< width in pixels
    uint16_t ysize = 0;     ///< height in rows (ignored when dimension is 1)
    uint16_t zsize = 0;     ///< channels: 1 grey, 2 grey+alpha, 3 RGB, 4 RGBA (more are ignored)
    uint32_t pixmin = 0;    ///< smallest sample value; informative only
    uint32_t pixmax = 0;    ///< largest sample value; informative only
    uint32_t colormap = 0;  ///< kColormapNormal; the obsolete others are not decoded

    int width() const { return xsize; }
    int height() const { return dimension == 1 ? 1 : ysize; }
    /// Channels as stored, which sizes the RLE tables.
    int storedChannels() const { return dimension == 3 ? zsize : 1; }
    /// Channels that reach the bitmap.
    int usedChannels() const { return storedChannels() < 4 ? storedChannels() : 4; }
};

} // namespace imaging::sgi
