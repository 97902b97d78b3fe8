// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "imaging/bitmap.h"
#include "imaging/codecs/gdi/gdi_context.h"
#include "imaging/codec.h"

#include <cstdint>
#include <span>

namespace imaging::wmf {

/// Where and how big a metafile is drawn.
struct WmfLayout {
    bool placeable = false;
    size_t recordsStart = 0; ///< offset of the first record
    uint16_t numberOfObjects = 0;
    gdi::Point windowOrg; ///< logical point at the canvas's top left
    gdi::Point windowExt; ///< logical size of the canvas (signs kept)
    int32_t width = 0, height = 0;
    int32_t resolution = 0; ///< dots per inch stored in the bitmap, 0 when unknown
};

/// Reads the headers and, for a metafile without placeable header, scans its records for the
/// window they set. Checks the canvas against `limits`. Throws PLTextException.
WmfLayout readLayout(std::span<const uint8_t> file, const DecodeLimits& limits);

/// Plays the whole metafile into `out` (X8R8G8B8 on white). Throws PLTextException.
void play(std::span<const uint8_t> file, PLBmp& out, const DecodeLimits& limits);

} // namespace imaging::wmf
