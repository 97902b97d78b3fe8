// SPDX-License-Identifier: GPL-3.0-or-later
// What a path costs cairo beyond the pixels it touches: its segments after flattening, and the
// crossings of those segments, which cairo's tessellator handles one by one. A path of a few
// hundred thousand points whose edges cross everywhere takes cairo minutes while touching no
// more pixels than a rectangle.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

typedef struct _cairo cairo_t;

namespace imaging::gdi {

/// One straight piece of a flattened path, in canvas coordinates.
struct Segment {
    double x1, y1, x2, y2;
};

/// A stroke of more segments than this is drawn in pieces of this many: cairo's stroker meets
/// every crossing of the whole outline, so a long scribble costs it time that grows with the
/// square of its points, while pieces keep each one's crossings to itself.
inline constexpr size_t kStrokeChunk = 1024;

/// The current path of `cr`, flattened at its tolerance, as segments; close-path segments
/// included. Empty when cairo cannot copy the path.
std::vector<Segment> flattenedSegments(cairo_t* cr);

/// An upper bound of the segments the current path of `cr` flattens into, from the control
/// points of its curves, without flattening it.
uint64_t flattenedSegmentBound(cairo_t* cr);

/// Pairs of segments tested at most for one estimate.
inline constexpr uint64_t kCrossingSamples = 1 << 17;

/// The proper crossings between segments of the same piece of `piece` segments (the whole path
/// when it is at least as long): counted when there are at most kCrossingSamples pairs,
/// otherwise estimated from that many pairs drawn at random with a fixed seed.
struct CrossingEstimate {
    uint64_t crossings = 0;
    uint64_t tests = 0; ///< pairs tested
};
CrossingEstimate estimateCrossings(std::span<const Segment> segments, size_t piece);

} // namespace imaging::gdi
