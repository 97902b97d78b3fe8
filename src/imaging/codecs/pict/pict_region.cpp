// SPDX-License-Identifier: GPL-3.0-or-later
#include "imaging/codecs/pict/pict_region.h"

#include "imaging/pl_exception.h"

#include <cairo.h>

#include <algorithm>
#include <set>

namespace imaging::pict {

namespace {

/// rgnSize and polySize count themselves and the 8-byte bounding box.
constexpr uint16_t kShapeHeadBytes = 10;
/// Ends a scan line and the list of scan lines.
constexpr int16_t kRegionEnd = 0x7FFF;

} // namespace

Region readRegion(ByteReader& in)
{
    Region region;
    const uint16_t size = in.u16be();
    region.bbox = readRect(in);
    if (in.failed())
        throw PLTextException(PLErrorCode::Truncated, "PICT: region ends early");
    if (size < kShapeHeadBytes)
        throw PLTextException(PLErrorCode::Corrupt, "PICT: region size below its header");
    ByteReader lines(in.bytes(size - kShapeHeadBytes));
    if (in.failed())
        throw PLTextException(PLErrorCode::Truncated, "PICT: region data ends early");
    if (lines.size() == 0 || region.bbox.empty())
        return region;

    // Each scan line lists the x positions where the inside/outside state changes compared
    // with the line above; the set of active change points gives the spans down to the next
    // scan line.
    std::set<int16_t> active;
    int32_t bandTop = 0;
    bool inBand = false;
    bool tooMany = false;
    while (!lines.atEnd()) {
        const int16_t y = lines.s16be();
        if (y == kRegionEnd || lines.failed())
            break;
        if (inBand && y > bandTop && !tooMany) {
            for (auto it = active.begin(); it != active.end();) {
                const int16_t left = *it++;
                if (it == active.end())
                    break;
                const int16_t right = *it++;
                if (region.rects.size() >= kMaxRegionRects) {
                    tooMany = true;
                    break;
                }
                region.rects.push_back(Rect {int16_t(bandTop), left, y, right});
            }
        }
        while (true) {
            const int16_t x = lines.s16be();
            if (x == kRegionEnd || lines.failed())
                break;
            if (!active.erase(x))
                active.insert(x);
        }
        bandTop = y;
        inBand = true;
    }
    region.rectangular = tooMany;
    if (tooMany)
        region.rects.clear();
    return region;
}

Polygon readPolygon(ByteReader& in)
{
    Polygon polygon;
    const uint16_t size = in.u16be();
    in.skip(8); // polyBBox
    if (in.failed())
        throw PLTextException(PLErrorCode::Truncated, "PICT: polygon ends early");
    if (size < kShapeHeadBytes)
        throw PLTextException(PLErrorCode::Corrupt, "PICT: polygon size below its header");
    ByteReader points(in.bytes(size - kShapeHeadBytes));
    if (in.failed())
        throw PLTextException(PLErrorCode::Truncated, "PICT: polygon points end early");
    polygon.points.reserve(points.size() / 4);
    while (points.remaining() >= 4) {
        const int16_t v = points.s16be();
        const int16_t h = points.s16be();
        polygon.points.emplace_back(h, v);
    }
    return polygon;
}

size_t countCrossings(const Polygon& polygon, size_t cap)
{
    struct Edge {
        int64_t x1, y1, x2, y2;
        int64_t minX, maxX, minY, maxY;
    };
    const auto& p = polygon.points;
    const size_t n = p.size();
    if (n < 4)
        return 0;
    std::vector<Edge> edges(n);
    for (size_t i = 0; i < n; ++i) {
        const auto& a = p[i];
        const auto& b = p[(i + 1) % n];
        edges[i] = {a.first,
                    a.second,
                    b.first,
                    b.second,
                    std::min<int64_t>(a.first, b.first),
                    std::max<int64_t>(a.first, b.first),
                    std::min<int64_t>(a.second, b.second),
                    std::max<int64_t>(a.second, b.second)};
    }
    auto side = [](int64_t ax, int64_t ay, int64_t bx, int64_t by, int64_t cx, int64_t cy) {
        const int64_t cross = (bx - ax) * (cy - ay) - (by - ay) * (cx - ax);
        return (cross > 0) - (cross < 0);
    };
    size_t crossings = 0;
    for (size_t i = 0; i < n; ++i) {
        const Edge& e = edges[i];
        for (size_t j = i + 2; j < n; ++j) {
            if (i == 0 && j == n - 1)
                continue; // the closing edge meets the first one
            const Edge& f = edges[j];
            if (f.maxX < e.minX || f.minX > e.maxX || f.maxY < e.minY || f.minY > e.maxY)
                continue;
            const int fAgainstE =
                side(e.x1, e.y1, e.x2, e.y2, f.x1, f.y1) * side(e.x1, e.y1, e.x2, e.y2, f.x2, f.y2);
            const int eAgainstF =
                side(f.x1, f.y1, f.x2, f.y2, e.x1, e.y1) * side(f.x1, f.y1, f.x2, f.y2, e.x2, e.y2);
            if (fAgainstE <= 0 && eAgainstF <= 0 && ++crossings >= cap)
                return crossings;
        }
    }
    return crossings;
}

void addRegionPath(cairo_t* cr, const Region& region)
{
    if (region.rectangular) {
        if (!region.bbox.empty())
            cairo_rectangle(cr, region.bbox.left, region.bbox.top, region.bbox.width(),
                            region.bbox.height());
        return;
    }
    for (const Rect& r : region.rects)
        cairo_rectangle(cr, r.left, r.top, r.width(), r.height());
}

} // namespace imaging::pict
