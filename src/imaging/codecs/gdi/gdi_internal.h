// SPDX-License-Identifier: GPL-3.0-or-later
// Helpers that the files of the drawing state share; nothing outside codecs/gdi includes this.
#pragma once

#include "imaging/codecs/gdi/gdi_context.h"

#include <cairo.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <numbers>

namespace imaging::gdi {

inline constexpr double kPi = std::numbers::pi;
// Cairo keeps coordinates as 24.8 fixed point; anything farther out would wrap around, and
// nothing that far off the canvas can show anyway.
inline constexpr double kCoordinateLimit = 4'000'000;

inline double clampCoordinate(double v)
{
    if (!std::isfinite(v))
        return 0;
    return std::clamp(v, -kCoordinateLimit, kCoordinateLimit);
}

inline void setSourceColour(cairo_t* cr, Colour c)
{
    cairo_set_source_rgb(cr, c.r / 255.0, c.g / 255.0, c.b / 255.0);
}

/// Owns a path cairo copied; null when cairo could not copy it.
inline std::shared_ptr<cairo_path_t> sharedPath(cairo_path_t* path)
{
    if (!path)
        return nullptr;
    if (path->status != CAIRO_STATUS_SUCCESS) {
        cairo_path_destroy(path);
        return nullptr;
    }
    return std::shared_ptr<cairo_path_t>(path, cairo_path_destroy);
}

/// A cairo surface over the image's pixels, which must outlive it.
inline cairo_surface_t* surfaceOver(const DibImage& image)
{
    return cairo_image_surface_create_for_data(
        reinterpret_cast<unsigned char*>(const_cast<uint32_t*>(image.pixels.data())),
        CAIRO_FORMAT_ARGB32, image.width, image.height, image.width * 4);
}

} // namespace imaging::gdi
