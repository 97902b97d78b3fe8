// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "imaging/bitmap.h"
#include "imaging/codecs/emf/emf_format.h"
#include "imaging/decode_limits.h"

#include <cstdint>
#include <span>

namespace imaging::emf {

/// Where and how big an enhanced metafile is drawn.
struct EmfLayout {
    Header header;
    int32_t originX = 0, originY = 0; ///< reference-device pixel at the canvas's top left
    int32_t width = 0, height = 0;
    double pixelsPerMmX = 0, pixelsPerMmY = 0; ///< reference device resolution
    int32_t resolution = 0;                    ///< dots per inch stored in the bitmap
};

/// Reads EMR_HEADER from the first bytes of the file (at least 88) and derives the canvas.
/// Throws PLTextException.
EmfLayout readLayout(std::span<const uint8_t> head, const DecodeLimits& limits);

/// Plays the whole metafile into `out` (X8R8G8B8 on white). Throws PLTextException.
void play(std::span<const uint8_t> file, PLBmp& out, const DecodeLimits& limits);

} // namespace imaging::emf
