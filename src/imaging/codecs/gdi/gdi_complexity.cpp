// SPDX-License-Identifier: GPL-3.0-or-later
#include "imaging/codecs/gdi/gdi_complexity.h"

#include <cairo.h>

#include <algorithm>
#include <cmath>
#include <random>

namespace imaging::gdi {

std::vector<Segment> flattenedSegments(cairo_t* cr)
{
    std::vector<Segment> segments;
    cairo_path_t* flat = cairo_copy_path_flat(cr);
    if (!flat)
        return segments;
    double x = 0, y = 0, startX = 0, startY = 0;
    auto add = [&](double toX, double toY) {
        segments.push_back({x, y, toX, toY});
        x = toX;
        y = toY;
    };
    for (int i = 0; flat->status == CAIRO_STATUS_SUCCESS && i < flat->num_data;
         i += flat->data[i].header.length) {
        const cairo_path_data_t& d = flat->data[i];
        switch (d.header.type) {
        case CAIRO_PATH_MOVE_TO:
            x = startX = flat->data[i + 1].point.x;
            y = startY = flat->data[i + 1].point.y;
            break;
        case CAIRO_PATH_LINE_TO: add(flat->data[i + 1].point.x, flat->data[i + 1].point.y); break;
        case CAIRO_PATH_CLOSE_PATH: add(startX, startY); break;
        default: break; // a flattened path has no curves
        }
    }
    cairo_path_destroy(flat);
    return segments;
}

uint64_t flattenedSegmentBound(cairo_t* cr)
{
    cairo_path_t* path = cairo_copy_path(cr);
    if (!path)
        return 0;
    const double tolerance = std::max(cairo_get_tolerance(cr), 0.01);
    uint64_t bound = 0;
    double x = 0, y = 0, startX = 0, startY = 0;
    for (int i = 0; path->status == CAIRO_STATUS_SUCCESS && i < path->num_data;
         i += path->data[i].header.length) {
        const cairo_path_data_t& d = path->data[i];
        if (d.header.type == CAIRO_PATH_CURVE_TO) {
            const cairo_path_data_t* p = &path->data[i + 1];
            // A cubic is within the tolerance of its chord after n pieces once
            // 3/4 * max |second difference of the control points| / n^2 <= tolerance.
            const double d1 = std::hypot(x - 2 * p[0].point.x + p[1].point.x,
                                         y - 2 * p[0].point.y + p[1].point.y);
            const double d2 = std::hypot(p[0].point.x - 2 * p[1].point.x + p[2].point.x,
                                         p[0].point.y - 2 * p[1].point.y + p[2].point.y);
            const double pieces = std::ceil(std::sqrt(0.75 * std::max(d1, d2) / tolerance));
            bound += 2 * uint64_t(std::min(pieces, 1e9)) + 2;
            x = p[2].point.x;
            y = p[2].point.y;
        } else {
            if (d.header.type == CAIRO_PATH_CLOSE_PATH) {
                x = startX;
                y = startY;
            } else {
                x = path->data[i + 1].point.x;
                y = path->data[i + 1].point.y;
                if (d.header.type == CAIRO_PATH_MOVE_TO) {
                    startX = x;
                    startY = y;
                }
            }
            ++bound;
        }
    }
    cairo_path_destroy(path);
    return bound;
}

namespace {

/// Which side of the line through a and b the point c lies on: -1, 0 or 1.
int side(double ax, double ay, double bx, double by, double cx, double cy)
{
    const double cross = (bx - ax) * (cy - ay) - (by - ay) * (cx - ax);
    return (cross > 0) - (cross < 0);
}

/// Whether two segments cross properly; neighbours meeting at a shared point do not.
bool cross(const Segment& e, const Segment& f)
{
    if (std::max(f.x1, f.x2) < std::min(e.x1, e.x2) || std::min(f.x1, f.x2) > std::max(e.x1, e.x2)
        || std::max(f.y1, f.y2) < std::min(e.y1, e.y2)
        || std::min(f.y1, f.y2) > std::max(e.y1, e.y2))
        return false;
    return side(e.x1, e.y1, e.x2, e.y2, f.x1, f.y1) * side(e.x1, e.y1, e.x2, e.y2, f.x2, f.y2) < 0
           && side(f.x1, f.y1, f.x2, f.y2, e.x1, e.y1) * side(f.x1, f.y1, f.x2, f.y2, e.x2, e.y2)
                  < 0;
}

} // namespace

CrossingEstimate estimateCrossings(std::span<const Segment> segments, size_t piece)
{
    const size_t n = segments.size();
    piece = std::clamp<size_t>(piece, 1, std::max<size_t>(n, 1));
    // The pairs within pieces: all full pieces, then the rest.
    const uint64_t full = n / piece, rest = n % piece;
    const uint64_t pairs = full * (uint64_t(piece) * (piece - 1) / 2) + rest * (rest - 1) / 2;
    if (pairs <= kCrossingSamples) {
        uint64_t found = 0;
        for (size_t first = 0; first < n; first += piece) {
            const size_t end = std::min(n, first + piece);
            for (size_t i = first; i < end; ++i)
                for (size_t j = i + 1; j < end; ++j)
                    found += cross(segments[i], segments[j]);
        }
        return {found, pairs};
    }
    // Too many pairs to test them all: a fixed random sample of them, scaled up. A path whose
    // crossings matter has them by the million, so the sample finds them; the seed is fixed so
    // that a picture always costs the same.
    std::mt19937_64 random(n);
    uint64_t hits = 0;
    for (uint64_t k = 0; k < kCrossingSamples; ++k) {
        const size_t i = size_t(random() % n);
        const size_t first = i / piece * piece;
        const size_t length = std::min(n - first, piece);
        if (length < 2)
            continue;
        size_t j = first + size_t(random() % (length - 1));
        if (j >= i)
            ++j;
        hits += cross(segments[i], segments[j]);
    }
    return {uint64_t(double(hits) / double(kCrossingSamples) * double(pairs)), kCrossingSamples};
}

} // namespace imaging::gdi
