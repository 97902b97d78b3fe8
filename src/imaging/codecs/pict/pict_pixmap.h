// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "imaging/byte_reader.h"
#include "imaging/codecs/pict/pict_format.h"
#include "imaging/decode_limits.h"

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

typedef struct _cairo_surface cairo_surface_t;
typedef struct _cairo_pattern cairo_pattern_t;

/// BitMaps, PixMaps and their pixel data, decoded into cairo image surfaces.
namespace imaging::pict {

struct SurfaceDeleter {
    void operator()(cairo_surface_t* surface) const;
};
struct PatternDeleter {
    void operator()(cairo_pattern_t* pattern) const;
};
using SurfacePtr = std::unique_ptr<cairo_surface_t, SurfaceDeleter>;
using PatternPtr = std::unique_ptr<cairo_pattern_t, PatternDeleter>;

/// A colour as 0xAARRGGBB (cairo's ARGB32 pixel value).
using Argb = uint32_t;

inline Argb argbFromRgb16(uint16_t r, uint16_t g, uint16_t b)
{
    return 0xFF000000u | (uint32_t(r >> 8) << 16) | (uint32_t(g >> 8) << 8) | uint32_t(b >> 8);
}

/// The layout of a BitMap or PixMap record; a BitMap reads as a 1-bit PixMap.
struct PixMapInfo {
    bool isPixMap = false;   ///< false: 1-bit BitMap coloured with the foreground/background
    uint16_t rowBytes = 0;   ///< stored bytes per row, flags masked off
    Rect bounds;             ///< the pixel grid; width() x height() pixels
    int packType = 0;        ///< pack:: values
    int pixelSize = 1;       ///< 1, 2, 4, 8, 16 or 32 bits
    int cmpCount = 1;        ///< components per direct pixel: 3, or 4 with alpha
    int32_t xResolution = 0; ///< dots per inch, 0 when unknown
};

/// Pixel value to colour for indexed pixels; entries the table leaves out are black.
using Palette = std::array<Argb, 256>;

/// Reads rowBytes, bounds and, for a PixMap, its 36 further bytes. `forceDirect` is set for the
/// DirectBits opcodes, which always carry a PixMap. Throws PLTextException (Corrupt,
/// Unsupported) for depths and sizes QuickDraw cannot produce.
PixMapInfo readPixMapInfo(ByteReader& in, bool forceDirect);

/// Reads a colour table (ctSeed, ctFlags, ctSize and ctSize + 1 entries).
Palette readColorTable(ByteReader& in);

/// The palette of a 1-bit BitMap: 0 is the background colour, 1 the foreground colour.
Palette bitMapPalette(Argb foreground, Argb background);

/// Reads the pixel data of `info` into a new ARGB32 surface of bounds' size, opaque. Rows are
/// unpacked for the BitsRect/BitsRgn opcodes (`packedOpcode` false) and below 8 row bytes,
/// otherwise PackBits, word runs or planar runs by pack type. Checks the size against `limits`
/// and against the data left before allocating. Throws PLTextException (Truncated, Corrupt,
/// TooLarge, NoMemory).
SurfacePtr readPixData(ByteReader& in, const PixMapInfo& info, const Palette& palette,
                       const DecodeLimits& limits, bool packedOpcode = true);

/// A new ARGB32 surface of width x height, checked against `limits`; throws PLTextException.
SurfacePtr createSurface(int32_t width, int32_t height, const DecodeLimits& limits);

/// Unpacks 16-bit word runs (PackBits whose counts count words) from `in` until `out` is full.
/// Returns false when a run overflows `out` or the input ends first.
bool unpackWordRuns(ByteReader& in, std::span<uint8_t> out);

} // namespace imaging::pict
