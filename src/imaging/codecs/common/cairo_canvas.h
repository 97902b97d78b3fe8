// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "imaging/bitmap.h"

#include <cstdint>

typedef struct _cairo cairo_t;
typedef struct _cairo_surface cairo_surface_t;

namespace imaging {

/// A cairo drawing context over a 32-bit bitmap, for the picture and metafile players.
/// Cairo's RGB24 format keeps each pixel as a native 32-bit 0x00RRGGBB, which on a little-endian
/// machine is exactly the bitmap's byte order blue, green, red, fourth byte, so cairo draws
/// straight into the bitmap's rows without a copy.
class CairoCanvas {
public:
    /// (Re)creates `bmp` as width x height X8R8G8B8 with the given resolution, painted white.
    /// The caller has checked the size against its DecodeLimits. Throws PLTextException.
    CairoCanvas(PLBmp& bmp, int32_t width, int32_t height, int32_t xResolution,
                int32_t yResolution);
    ~CairoCanvas();
    CairoCanvas(const CairoCanvas&) = delete;
    CairoCanvas& operator=(const CairoCanvas&) = delete;

    cairo_t* context() const { return m_cr; }

    /// Flushes the drawing into the bitmap and makes every fourth byte 255.
    void finish();

private:
    PLBmp& m_bmp;
    cairo_surface_t* m_surface = nullptr;
    cairo_t* m_cr = nullptr;
};

} // namespace imaging
