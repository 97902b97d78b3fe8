// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "imaging/byte_reader.h"
#include "imaging/codecs/pict/pict_format.h"

#include <vector>

typedef struct _cairo cairo_t;

/// QuickDraw regions and polygons as cairo paths.
namespace imaging::pict {

/// A region as non-overlapping rectangles; a rectangular region is its bounding box alone.
struct Region {
    Rect bbox;
    bool rectangular = true; ///< true: the bounding box is the region
    std::vector<Rect> rects; ///< the spans of a non-rectangular region
};

/// More rectangles than this (a hostile region can describe millions with a few kilobytes of
/// inversion points) and the region is taken as its bounding box.
inline constexpr size_t kMaxRegionRects = 1 << 16;

/// Reads rgnSize, rgnBBox and the scan lines of inversion points. Throws PLTextException
/// (Truncated, Corrupt) when the record does not fit the data or its own size.
Region readRegion(ByteReader& in);

/// A polygon: its points in order (the bounding box is not needed to draw it).
struct Polygon {
    std::vector<std::pair<int16_t, int16_t>> points; ///< (h, v) pairs
};

/// Reads polySize, polyBBox and the points. Throws PLTextException like readRegion.
Polygon readPolygon(ByteReader& in);

/// How many pairs of non-adjacent edges of the closed polygon cross, counting up to `cap`.
/// Filling costs cairo time for every crossing, and a few kilobytes of random points make
/// millions of them.
size_t countCrossings(const Polygon& polygon, size_t cap);

/// Appends the region's rectangles to the current path.
void addRegionPath(cairo_t* cr, const Region& region);

} // namespace imaging::pict
