// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "imaging/bitmap.h"
#include "imaging/codecs/emf/emf_format.h"
#include "imaging/decode_limits.h"

#include <cstdint>
#include <span>

namespace imaging::emf {

/// Resolution at which enhanced metafiles are drawn, as screen viewers show them.
inline constexpr int32_t kDrawingDpi = 96;

/// Where and how big an enhanced metafile is drawn. The records count in pixels of the
/// reference device; the canvas shows the picture's frame at kDrawingDpi, so a device pixel
/// covers scaleX x scaleY canvas pixels.
struct EmfLayout {
    Header header;
    double originX = 0, originY = 0;           ///< reference-device pixel at the canvas's top left
    int32_t width = 0, height = 0;             ///< canvas pixels
    double pixelsPerMmX = 0, pixelsPerMmY = 0; ///< reference device resolution
    double scaleX = 1, scaleY = 1;             ///< canvas pixels per device pixel
    int32_t resolution = kDrawingDpi;          ///< dots per inch stored in the bitmap
};

/// Reads EMR_HEADER from the first bytes of the file (at least 88) and derives the canvas: the
/// frame (0.01 mm) at kDrawingDpi, or, when the frame is empty, the bounds (device pixels)
/// scaled to kDrawingDpi. Throws PLTextException.
EmfLayout readLayout(std::span<const uint8_t> head, const DecodeLimits& limits);

/// Plays the whole metafile into `out` (X8R8G8B8 on white). Throws PLTextException.
void play(std::span<const uint8_t> file, PLBmp& out, const DecodeLimits& limits);

} // namespace imaging::emf
