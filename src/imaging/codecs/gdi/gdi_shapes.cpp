// SPDX-License-Identifier: GPL-3.0-or-later
// Lines, curves, polygons and ellipses, filled with the brush and stroked with the pen, and the
// path bracket (BeginPath .. EndPath) that collects them for later filling or stroking.
#include "imaging/codecs/gdi/gdi_context.h"

#include "imaging/codecs/gdi/gdi_internal.h"

#include "imaging/pl_exception.h"

#include <cairo.h>

#include <algorithm>
#include <cmath>

namespace imaging::gdi {

namespace {

/// A device-aligned 8 x 8 tile for one of the six hatch styles.
cairo_pattern_t* hatchPattern(uint32_t hatch, Colour line, std::optional<Colour> background)
{
    // The tile is built by writing its pixels directly: flush before touching the data and mark it
    // dirty afterwards. A null data pointer stops the loop before any row is written.
    cairo_surface_t* tile = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 8, 8);
    cairo_surface_flush(tile);
    unsigned char* data = cairo_image_surface_get_data(tile);
    const int stride = cairo_image_surface_get_stride(tile);
    // Both colours are fully opaque, so cairo's premultiplied ARGB32 needs no scaling of the
    // channels.
    const uint32_t lineArgb =
        0xFF000000u | (uint32_t(line.r) << 16) | (uint32_t(line.g) << 8) | line.b;
    // Without a background (transparent mode) the gaps get 0, so whatever lies under the shape
    // shows between the hatch lines.
    const uint32_t backArgb = background ? (0xFF000000u | (uint32_t(background->r) << 16)
                                            | (uint32_t(background->g) << 8) | background->b)
                                         : 0u;
    for (int y = 0; y < 8 && data; ++y) {
        auto* row = reinterpret_cast<uint32_t*>(data + y * stride);
        for (int x = 0; x < 8; ++x) {
            bool on = false;
            switch (hatch) {
            // Lines lie on row 7 and column 7, so in the cross style the two meet in the tile's
            // bottom-right corner. Any hatch value not listed gets both diagonals.
            case kHsHorizontal: on = y == 7; break;
            case kHsVertical: on = x == 7; break;
            case kHsFDiagonal: on = x == y; break;
            case kHsBDiagonal: on = x == 7 - y; break;
            case kHsCross: on = x == 7 || y == 7; break;
            default: on = x == y || x == 7 - y; break;
            }
            row[x] = on ? lineArgb : backArgb;
        }
    }
    cairo_surface_mark_dirty(tile);
    // The pattern keeps its own reference to the tile, so dropping ours here does not free it.
    cairo_pattern_t* pattern = cairo_pattern_create_for_surface(tile);
    cairo_surface_destroy(tile);
    cairo_pattern_set_extend(pattern, CAIRO_EXTEND_REPEAT);
    // Repeating with nearest filtering keeps each hatch pixel hard-edged at every copy of the
    // tile.
    cairo_pattern_set_filter(pattern, CAIRO_FILTER_NEAREST);
    return pattern;
}

} // namespace

// Path building.

void GdiContext::beginShape()
{
    // Outside a BeginPath bracket each shape starts from an empty path with a fresh point count.
    // Inside the bracket, shapes pile up in the one path.
    refreshTransform();
    if (!m_inPath) {
        cairo_new_path(m_cr);
        m_shapePoints = 0;
    }
}

void GdiContext::moveToLogical(Point p)
{
    // Every vertex adds to m_shapePoints, which chargePath later uses to decide how much work the
    // shape costs.
    ++m_shapePoints;
    const Point c = toCanvas(p);
    cairo_move_to(m_cr, c.x, c.y);
}

void GdiContext::lineToLogical(Point p)
{
    ++m_shapePoints;
    const Point c = toCanvas(p);
    cairo_line_to(m_cr, c.x, c.y);
}

void GdiContext::curveToLogical(Point c1, Point c2, Point p)
{
    // A curve counts as three points: two control points and one end point.
    m_shapePoints += 3;
    const Point a = toCanvas(c1), b = toCanvas(c2), c = toCanvas(p);
    cairo_curve_to(m_cr, a.x, a.y, b.x, b.y, c.x, c.y);
}

void GdiContext::appendPolyline(std::span<const Point> pts, bool close)
{
    // A single point yields just a move, which draws nothing.
    if (pts.empty())
        return;
    moveToLogical(pts[0]);
    for (size_t i = 1; i < pts.size(); ++i)
        lineToLogical(pts[i]);
    if (close)
        cairo_close_path(m_cr);
}

void GdiContext::appendEllipseArc(Point c, double rx, double ry, double t0, double sweep,
                                  bool connect)
{
    // The curve traces the parametric ellipse at(t). slope is its derivative, and the control
    // points are set along it.
    auto at = [&](double t) { return Point {c.x + rx * std::cos(t), c.y + ry * std::sin(t)}; };
    auto slope = [&](double t) { return Point {-rx * std::sin(t), ry * std::cos(t)}; };
    // The sweep is cut into pieces of at most 90 degrees. The 1e-9 keeps an exact quarter turn at
    // one piece rather than two. Examples: a sweep of 2*pi gives 4 pieces; a sweep of 0 still
    // gives 1 zero-length curve.
    const int segments = std::max(1, int(std::ceil(std::fabs(sweep) / (kPi / 2) - 1e-9)));
    const double step = sweep / segments;
    // This is the usual cubic approximation of a circular arc. For a quarter step, k = 4/3 *
    // tan(pi/8), about 0.5523 times the tangent. A negative sweep makes both step and k negative,
    // so the arc runs backwards.
    const double k = 4.0 / 3.0 * std::tan(step / 4);
    Point p = at(t0);
    // With connect set, a straight line joins the current point to the arc's start. Otherwise the
    // arc begins a new figure.
    if (connect)
        lineToLogical(p);
    else
        moveToLogical(p);
    for (int i = 0; i < segments; ++i) {
        const double a = t0 + step * i, b = a + step;
        const Point q = at(b), da = slope(a), db = slope(b);
        curveToLogical({p.x + k * da.x, p.y + k * da.y}, {q.x - k * db.x, q.y - k * db.y}, q);
        p = q;
    }
}

void GdiContext::appendRect(const Rect& r)
{
    // The corners go top-left, top-right, bottom-right, bottom-left whatever the order of the
    // edges, so a flipped Rect only reverses the winding.
    moveToLogical({r.left, r.top});
    lineToLogical({r.right, r.top});
    lineToLogical({r.right, r.bottom});
    lineToLogical({r.left, r.bottom});
    cairo_close_path(m_cr);
}

double GdiContext::arcAngle(Point c, double rx, double ry, Point p) const
{
    // Dividing by the radii gives the ellipse parameter whose point lies on the ray from the
    // centre through p. The callers guarantee that rx and ry are positive.
    return std::atan2((p.y - c.y) / ry, (p.x - c.x) / rx);
}

double GdiContext::arcSweep(double t0, double t1) const
{
    // Arcs run counter-clockwise as seen on the device unless SetArcDirection says otherwise;
    // in logical coordinates with y down that is the direction of falling angles.
    const Matrix& t = m_transform;
    // A negative determinant means the logical-to-device transform mirrors one axis, which
    // reverses the apparent turning direction.
    const bool flipped = t.xx * t.yy - t.xy * t.yx < 0;
    const bool increasing = m_state.clockwiseArcs != flipped;
    double sweep = increasing ? t1 - t0 : t0 - t1;
    // The result lands in (0, 2*pi], so equal start and end angles give a full turn. Worked
    // example: t0 = 0 and t1 = pi/2 with falling angles gives t0 - t1 = -pi/2, which becomes
    // 3*pi/2 and is returned as -3*pi/2.
    sweep = std::fmod(sweep, 2 * kPi);
    if (sweep <= 1e-12)
        sweep += 2 * kPi;
    return increasing ? sweep : -sweep;
}

// Filling and stroking.

void GdiContext::resetOperator()
{
    // This restores the defaults after each fill or stroke, so no raster operation or pattern
    // source leaks into the next drawing. Setting the new source also drops the context's hold on
    // any pattern set before.
    cairo_set_operator(m_cr, CAIRO_OPERATOR_OVER);
    cairo_set_source_rgb(m_cr, 0, 0, 0);
}

// Returns false only for R2_NOP, meaning nothing should be painted. Otherwise it sets both the
// operator and the source colour. Raster operations not listed draw the colour as a plain copy.
bool GdiContext::applyRop2(Colour c)
{
    cairo_operator_t op = CAIRO_OPERATOR_OVER;
    switch (m_state.rop2) {
    case kR2Nop: return false;
    case kR2Black: c = {0, 0, 0}; break;
    case kR2White: c = {255, 255, 255}; break;
    case kR2NotCopyPen: c = {uint8_t(255 - c.r), uint8_t(255 - c.g), uint8_t(255 - c.b)}; break;
    // The operators below match the bitwise ones exactly for black and white, which is what
    // pictures use them for; other colours come out close.
    case kR2Not:
        // Taking the difference against white gives 1 - destination, which inverts what is already
        // there whatever the pen's colour.
        c = {255, 255, 255};
        op = CAIRO_OPERATOR_DIFFERENCE;
        break;
    case kR2XorPen: op = CAIRO_OPERATOR_DIFFERENCE; break;
    case kR2MaskPen: op = CAIRO_OPERATOR_MULTIPLY; break;
    case kR2MergePen: op = CAIRO_OPERATOR_LIGHTEN; break;
    default: break;
    }
    cairo_set_operator(m_cr, op);
    setSourceColour(m_cr, c);
    return true;
}

bool GdiContext::setBrushSource(const Brush& brush)
{
    // Returns whether a source was set. A null brush paints nothing. Hatch and pattern brushes
    // honour R2_NOP but otherwise draw with the plain operator that resetOperator left.
    switch (brush.style) {
    case kBsNull: return false;
    case kBsHatched: {
        if (m_state.rop2 == kR2Nop)
            return false;
        const std::optional<Colour> back =
            m_state.bkMode == kOpaque ? std::optional<Colour>(m_state.bkColour) : std::nullopt;
        cairo_pattern_t* pattern = hatchPattern(brush.hatch, brush.colour, back);
        cairo_matrix_t m;
        // The tile grid is shifted by m_deviceOrigin, so repeats stay aligned to that origin
        // however the shape is placed.
        cairo_matrix_init_translate(&m, m_deviceOrigin.x, m_deviceOrigin.y);
        cairo_pattern_set_matrix(pattern, &m);
        cairo_set_source(m_cr, pattern);
        cairo_pattern_destroy(pattern);
        return true;
    }
    case kBsPattern:
    case kBsDibPattern:
    case kBsDibPatternPt:
        if (brush.pattern && !brush.pattern->pixels.empty()) {
            if (m_state.rop2 == kR2Nop)
                return false;
            // The surface borrows the brush's pixels. The brush's image has to stay alive until
            // resetOperator replaces this source.
            cairo_surface_t* tile = surfaceOver(*brush.pattern);
            cairo_pattern_t* pattern = cairo_pattern_create_for_surface(tile);
            cairo_surface_destroy(tile);
            cairo_pattern_set_extend(pattern, CAIRO_EXTEND_REPEAT);
            cairo_pattern_set_filter(pattern, CAIRO_FILTER_NEAREST);
            cairo_matrix_t m;
            cairo_matrix_init_translate(&m, m_deviceOrigin.x, m_deviceOrigin.y);
            cairo_pattern_set_matrix(pattern, &m);
            cairo_set_source(m_cr, pattern);
            cairo_pattern_destroy(pattern);
            return true;
        }
        // A pattern brush with no pixels falls back to a solid brush of its colour.
        return applyRop2(brush.colour);
    default: return applyRop2(brush.colour);
    }
}

double GdiContext::pathArea()
{
    double x1, y1, x2, y2;
    cairo_path_extents(m_cr, &x1, &y1, &x2, &y2);
    // This is the path's bounding box clipped to the canvas. The +1 makes even an empty or
    // off-canvas shape cost something. Example: extents (-10,-10)-(50,20) on a 100 x 100 canvas
    // give 50 * 20 + 1 = 1001.
    const double w = std::max(0.0, std::min(x2, double(m_width)) - std::max(x1, 0.0));
    const double h = std::max(0.0, std::min(y2, double(m_height)) - std::max(y1, 0.0));
    return w * h + 1;
}

void GdiContext::fillCurrent(const Brush& brush, bool preserve)
{
    cairo_set_fill_rule(m_cr, m_state.polyFillMode == kWinding ? CAIRO_FILL_RULE_WINDING
                                                               : CAIRO_FILL_RULE_EVEN_ODD);
    // When preserve is set, the path is kept for the stroke that follows, even if the brush
    // painted nothing.
    if (setBrushSource(brush)) {
        if (preserve)
            cairo_fill_preserve(m_cr);
        else
            cairo_fill(m_cr);
    } else if (!preserve) {
        cairo_new_path(m_cr);
    }
    resetOperator();
}

void GdiContext::strokeCurrent(bool preserve)
{
    const Pen& pen = m_state.pen;
    const uint32_t style = pen.style & kPenStyleMask;
    // A null pen or R2_NOP draws nothing, but the path must still be cleared unless it is being
    // preserved.
    if (style == kPsNull || !applyRop2(pen.colour)) {
        if (!preserve)
            cairo_new_path(m_cr);
        resetOperator();
        return;
    }
    // A pen wider than the canvas covers it whatever it outlines.
    const double width =
        std::clamp(pen.width * deviceScale(), 1.0, 2.0 * std::max(m_width, m_height) + 2);
    const bool thin = width < 1.5;
    // Joins and caps of wide pens cost cairo work in proportion to the width.
    if (width > 8)
        countPoints(m_shapePoints * uint64_t(width / 8));
    cairo_set_line_width(m_cr, width);
    switch (pen.style & kPsEndCapMask) {
    case kPsEndCapSquare: cairo_set_line_cap(m_cr, CAIRO_LINE_CAP_SQUARE); break;
    case kPsEndCapFlat: cairo_set_line_cap(m_cr, CAIRO_LINE_CAP_BUTT); break;
    // By default, thin lines get butt caps and wider ones get round caps.
    default: cairo_set_line_cap(m_cr, thin ? CAIRO_LINE_CAP_BUTT : CAIRO_LINE_CAP_ROUND); break;
    }
    switch (pen.style & kPsJoinMask) {
    case kPsJoinBevel: cairo_set_line_join(m_cr, CAIRO_LINE_JOIN_BEVEL); break;
    case kPsJoinMiter:
        cairo_set_line_join(m_cr, CAIRO_LINE_JOIN_MITER);
        // Miter limits outside 1 to 100 are clamped into that range.
        cairo_set_miter_limit(m_cr, std::clamp(m_state.miterLimit, 1.0, 100.0));
        break;
    default: cairo_set_line_join(m_cr, CAIRO_LINE_JOIN_ROUND); break;
    }
    std::vector<double> dashes;
    switch (style) {
    case kPsDash: dashes = {18, 6}; break;
    case kPsDot:
    case kPsAlternate: dashes = {3, 3}; break;
    case kPsDashDot: dashes = {9, 6, 3, 6}; break;
    case kPsDashDotDot: dashes = {9, 3, 3, 3, 3, 3}; break;
    case kPsUserStyle:
        for (double d : pen.userDashes)
            dashes.push_back(std::clamp(d * deviceScale(), 0.0, 1e5));
        break;
    default: break;
    }
    // The stock dash lengths are in pen widths, and in plain pixels for thin pens. Example: a
    // 4-wide PS_DASH becomes {72, 24}. User dashes are only scaled to device units.
    if (style != kPsUserStyle)
        for (double& d : dashes)
            d *= thin ? 1.0 : width;
    double total = 0;
    for (double d : dashes)
        total += d;
    // A dash pattern of almost nothing, or one along lines reaching far beyond the canvas,
    // would make cairo emit countless dashes: those lines are drawn solid.
    bool dashed = total >= 2;
    if (dashed) {
        double length = 0;
        // The length is measured on a flattened copy of the path. A CLOSE_PATH element adds the
        // stretch back to the figure's start. The loop stops on a null or failed copy, which
        // leaves the length at what was summed so far.
        cairo_path_t* flat = cairo_copy_path_flat(m_cr);
        double lastX = 0, lastY = 0, startX = 0, startY = 0;
        for (int i = 0; flat && flat->status == CAIRO_STATUS_SUCCESS && i < flat->num_data;
             i += flat->data[i].header.length) {
            const cairo_path_data_t& d = flat->data[i];
            if (d.header.type == CAIRO_PATH_MOVE_TO) {
                lastX = startX = flat->data[i + 1].point.x;
                lastY = startY = flat->data[i + 1].point.y;
            } else if (d.header.type == CAIRO_PATH_LINE_TO
                       || d.header.type == CAIRO_PATH_CLOSE_PATH) {
                const double x =
                    d.header.type == CAIRO_PATH_LINE_TO ? flat->data[i + 1].point.x : startX;
                const double y =
                    d.header.type == CAIRO_PATH_LINE_TO ? flat->data[i + 1].point.y : startY;
                length += std::hypot(x - lastX, y - lastY);
                lastX = x;
                lastY = y;
            }
        }
        cairo_path_destroy(flat);
        // count is the number of dash periods along the path. Past 4e6, the line is drawn solid
        // instead of dashed.
        const double count = length / total;
        if (count > 4e6)
            dashed = false;
        else
            countPoints(uint64_t(count));
    }
    if (dashed)
        cairo_set_dash(m_cr, dashes.data(), int(dashes.size()), 0);
    else
        cairo_set_dash(m_cr, nullptr, 0, 0);
    // Pieces are used only when chargePath prepared them for this shape, the stroke is solid, and
    // the path need not survive the stroke.
    if (!m_strokePieces.empty() && !dashed && !preserve) {
        strokePieces();
    } else if (preserve) {
        cairo_stroke_preserve(m_cr);
    } else {
        cairo_stroke(m_cr);
    }
    // Clearing the pieces and the dash here means no later stroke or fill inherits them.
    m_strokePieces.clear();
    cairo_set_dash(m_cr, nullptr, 0, 0);
    resetOperator();
}

namespace {

// Costs of path work, in units of about a nanosecond of cairo's time (measured on scribbles of
// random points): a segment after flattening, a pair of segments tested for a crossing, and a
// crossing, which the tessellator handles as an event of its own.
constexpr double kSegmentCost = 64;
constexpr double kTestCost = 16;
constexpr double kCrossingCost = 32;

/// Shapes of fewer path elements than this have too few segments to be worth a count.
constexpr uint64_t kCountedShape = 64;

/// The most segments one path may flatten into (the flat copies take some 300 MB).
constexpr uint64_t kMaxFlatSegments = uint64_t(1) << 22;

} // namespace

bool GdiContext::piecewiseStroke() const
{
    const uint32_t style = m_state.pen.style & kPenStyleMask;
    // These operators all paint an opaque colour with OVER, so a pixel painted twice where pieces
    // overlap comes out the same. A difference or multiply operator would apply twice.
    const bool plain = m_state.rop2 == kR2CopyPen || m_state.rop2 == kR2Black
                       || m_state.rop2 == kR2White || m_state.rop2 == kR2NotCopyPen;
    return plain && (style == kPsSolid || style == kPsInsideFrame);
}

void GdiContext::chargePath(bool fill, bool stroke)
{
    // Stale pieces from an earlier shape are dropped first, so strokeCurrent never draws them for
    // this one.
    m_strokePieces.clear();
    if (m_shapePoints < kCountedShape) {
        // Example: a shape of 10 points costs 640.
        addPathWork(double(m_shapePoints) * kSegmentCost);
        return;
    }
    // Paid before flattening, so that a path of curves cannot make its flat copy huge first.
    const uint64_t bound = flattenedSegmentBound(m_cr);
    addPathWork(double(bound) * kSegmentCost);
    // A path bounded by more than 2^22 (4,194,304) segments throws TooLarge. The cost of the bound
    // has been charged by this point.
    if (bound > kMaxFlatSegments)
        throw PLTextException(PLErrorCode::TooLarge, "metafile path of more than "
                                                         + std::to_string(kMaxFlatSegments)
                                                         + " segments");
    std::vector<Segment> segments = flattenedSegments(m_cr);
    // Only long strokes go in pieces, so the pixels of every ordinary drawing stay as cairo
    // draws a whole path.
    const bool pieces = stroke && segments.size() > 4 * kStrokeChunk && piecewiseStroke();
    // A wide pen's outline has two edges for each one of the path, and its round joins more.
    const double outline = m_state.pen.width * deviceScale() > 1.5 ? 8 : 1;
    // Example: fill plus a wide pen drawn whole gives 1 + 8 = 9. Note that the pair tests are
    // charged at cost 1 whatever the weight.
    const double weight = (fill ? 1 : 0) + (stroke && !pieces ? outline : 0);
    auto charge = [this](const CrossingEstimate& estimate, double weight) {
        addPathWork(double(estimate.crossings) * kCrossingCost * weight
                    + double(estimate.tests) * kTestCost);
    };
    if (weight > 0)
        charge(estimateCrossings(segments, segments.size()), weight);
    if (pieces) {
        // The stroke pieces are charged with kStrokeChunk as the size limit, matching the chunks
        // strokePieces strokes one at a time.
        charge(estimateCrossings(segments, kStrokeChunk), outline);
        m_strokePieces = std::move(segments);
    }
}

void GdiContext::strokePieces()
{
    // An opaque pen paints the same pixels whether the pieces are stroked apart or together;
    // only the joins where the path is cut become caps.
    const std::vector<Segment>& segments = m_strokePieces;
    // Each chunk of kStrokeChunk segments is stroked as its own path. A segment that does not
    // start where the last one ended starts a new figure.
    for (size_t first = 0; first < segments.size(); first += kStrokeChunk) {
        const size_t end = std::min(segments.size(), first + kStrokeChunk);
        cairo_new_path(m_cr);
        for (size_t k = first; k < end; ++k) {
            const Segment& s = segments[k];
            if (k == first || s.x1 != segments[k - 1].x2 || s.y1 != segments[k - 1].y2)
                cairo_move_to(m_cr, s.x1, s.y1);
            cairo_line_to(m_cr, s.x2, s.y2);
        }
        cairo_stroke(m_cr);
    }
}

void GdiContext::finishShape(bool fill, bool stroke)
{
    // Inside a BeginPath bracket, shapes only add to the path; nothing is painted until fillPath,
    // strokePath or strokeAndFillPath.
    if (m_inPath)
        return;
    // The area work counts once for each of fill and stroke.
    addWork(0, pathArea() * ((fill ? 1 : 0) + (stroke ? 1 : 0)));
    // This must run before the fill, since strokeCurrent relies on the pieces chargePath leaves.
    chargePath(fill, stroke);
    if (fill)
        fillCurrent(m_state.brush, stroke);
    if (stroke)
        strokeCurrent(false);
    cairo_new_path(m_cr);
}

// Drawing.

void GdiContext::moveTo(Point p)
{
    // Outside a path this only records the position. Inside one, it also starts a new figure.
    m_state.currentPos = p;
    if (m_inPath) {
        refreshTransform();
        moveToLogical(p);
    }
}

void GdiContext::lineTo(Point p)
{
    // The points are counted even when the transform is invalid and nothing is drawn. The current
    // position still moves.
    countPoints(2);
    beginShape();
    if (m_transformValid) {
        // Inside a path that already has a current point, the line continues the figure. Otherwise
        // it starts from the recorded current position.
        if (!m_inPath || !cairo_has_current_point(m_cr))
            moveToLogical(m_state.currentPos);
        lineToLogical(p);
        finishShape(false, true);
    }
    m_state.currentPos = p;
}

void GdiContext::polyline(std::span<const Point> pts)
{
    polyShape(pts, false);
}

void GdiContext::polylineTo(std::span<const Point> pts)
{
    countPoints(pts.size());
    // An empty list leaves the current position unchanged.
    if (pts.empty())
        return;
    beginShape();
    if (m_transformValid) {
        if (!m_inPath || !cairo_has_current_point(m_cr))
            moveToLogical(m_state.currentPos);
        for (const Point& p : pts)
            lineToLogical(p);
        finishShape(false, true);
    }
    m_state.currentPos = pts.back();
}

void GdiContext::polygon(std::span<const Point> pts)
{
    polyShape(pts, true);
}

void GdiContext::polyShape(std::span<const Point> pts, bool closed)
{
    countPoints(pts.size());
    // Fewer than two points draw nothing. Polygons are filled and stroked; polylines are only
    // stroked.
    if (pts.size() < 2)
        return;
    beginShape();
    if (!m_transformValid)
        return;
    appendPolyline(pts, closed);
    finishShape(closed, true);
}

void GdiContext::polyPolygon(std::span<const Point> pts, std::span<const uint32_t> counts)
{
    polyPoly(pts, counts, true);
}

void GdiContext::polyPolyline(std::span<const Point> pts, std::span<const uint32_t> counts)
{
    polyPoly(pts, counts, false);
}

// Several figures in one shape; a count beyond the points given ends the list.
void GdiContext::polyPoly(std::span<const Point> pts, std::span<const uint32_t> counts, bool closed)
{
    countPoints(pts.size() + counts.size());
    beginShape();
    if (!m_transformValid)
        return;
    size_t start = 0;
    for (uint32_t n : counts) {
        // The comparison uses the points remaining, so start never passes pts.size(). Figures of 0
        // or 1 points are skipped but still consume their points. Example: with 5 points and
        // counts {3, 1, 4}, the first figure draws, one point is skipped, and 4 > 1 stops the
        // list.
        if (n > pts.size() - start)
            break;
        if (n >= 2)
            appendPolyline(pts.subspan(start, n), closed);
        start += n;
    }
    finishShape(closed, true);
}

void GdiContext::polyBezier(std::span<const Point> pts)
{
    countPoints(pts.size());
    if (pts.size() < 4)
        return;
    beginShape();
    if (!m_transformValid)
        return;
    moveToLogical(pts[0]);
    // Points left over after the last full triple are ignored. Example: 6 points give one curve
    // through points 1 to 3.
    for (size_t i = 1; i + 2 < pts.size(); i += 3)
        curveToLogical(pts[i], pts[i + 1], pts[i + 2]);
    finishShape(false, true);
}

void GdiContext::polyBezierTo(std::span<const Point> pts)
{
    countPoints(pts.size());
    if (pts.size() < 3)
        return;
    beginShape();
    // Example: 7 points give usable = 6, two curves, and a current position of pts[5]. Since at
    // least 3 points are needed, usable - 1 is always a valid index.
    const size_t usable = pts.size() - pts.size() % 3;
    if (m_transformValid) {
        if (!m_inPath || !cairo_has_current_point(m_cr))
            moveToLogical(m_state.currentPos);
        for (size_t i = 0; i + 2 < usable; i += 3)
            curveToLogical(pts[i], pts[i + 1], pts[i + 2]);
        finishShape(false, true);
    }
    m_state.currentPos = pts[usable - 1];
}

void GdiContext::polyDraw(std::span<const Point> pts, std::span<const uint8_t> types)
{
    // kClose is a flag that may be added to any other kind. kMoveTo equals kLineTo | kBezierTo, so
    // the kind is tested after masking the close bit off.
    constexpr uint8_t kClose = 1, kLineTo = 2, kBezierTo = 4, kMoveTo = 6;
    const size_t n = std::min(pts.size(), types.size());
    countPoints(n);
    beginShape();
    if (!m_transformValid)
        return;
    Point cp = m_state.currentPos;
    moveToLogical(cp);
    for (size_t i = 0; i < n; ++i) {
        const uint8_t kind = types[i] & ~kClose;
        if (kind == kMoveTo) {
            moveToLogical(pts[i]);
        } else if (kind == kLineTo) {
            lineToLogical(pts[i]);
        } else if (kind == kBezierTo && i + 2 < n) {
            curveToLogical(pts[i], pts[i + 1], pts[i + 2]);
            i += 2;
        } else {
            break;
        }
        cp = pts[i];
        // After a curve, i indexes the curve's third point, so the close flag is read from that
        // point's type.
        if (types[i] & kClose)
            cairo_close_path(m_cr);
    }
    m_state.currentPos = cp;
    finishShape(false, true);
}

void GdiContext::rectangle(const Rect& r)
{
    countPoints(4);
    beginShape();
    if (!m_transformValid)
        return;
    appendRect(r);
    finishShape(true, true);
}

void GdiContext::roundRect(const Rect& box, double cornerWidth, double cornerHeight)
{
    countPoints(16);
    beginShape();
    if (!m_transformValid)
        return;
    // The box is normalised first. Each corner radius is half the corner size, capped at half the
    // box. Example: a 100 x 50 box with 40 x 80 corners gives rx = 20 and ry = 25.
    const double l = std::min(box.left, box.right), r = std::max(box.left, box.right);
    const double t = std::min(box.top, box.bottom), b = std::max(box.top, box.bottom);
    const double rx = std::min(std::fabs(cornerWidth) / 2, (r - l) / 2);
    const double ry = std::min(std::fabs(cornerHeight) / 2, (b - t) / 2);
    if (rx <= 0 || ry <= 0) {
        appendRect({l, t, r, b});
    } else {
        moveToLogical({l + rx, t});
        // The figure starts on the top edge. Each quarter arc runs with rising angles (clockwise
        // with y down), and the lines between arcs form the straight edges.
        appendEllipseArc({r - rx, t + ry}, rx, ry, -kPi / 2, kPi / 2, true);
        appendEllipseArc({r - rx, b - ry}, rx, ry, 0, kPi / 2, true);
        appendEllipseArc({l + rx, b - ry}, rx, ry, kPi / 2, kPi / 2, true);
        appendEllipseArc({l + rx, t + ry}, rx, ry, kPi, kPi / 2, true);
        cairo_close_path(m_cr);
    }
    finishShape(true, true);
}

void GdiContext::ellipse(const Rect& box)
{
    countPoints(8);
    beginShape();
    if (!m_transformValid)
        return;
    const double rx = std::fabs(box.right - box.left) / 2, ry = std::fabs(box.bottom - box.top) / 2;
    // A box with no width or height draws nothing at all, not even a stroke.
    if (rx <= 0 || ry <= 0)
        return;
    const Point c {(box.left + box.right) / 2, (box.top + box.bottom) / 2};
    appendEllipseArc(c, rx, ry, 0, 2 * kPi, false);
    cairo_close_path(m_cr);
    finishShape(true, true);
}

std::optional<GdiContext::ArcShape> GdiContext::beginArc(const Rect& box, Point start, Point end)
{
    countPoints(8);
    beginShape();
    if (!m_transformValid)
        return std::nullopt;
    // Shared by arc and arcTo. It has already counted the points and begun the shape when it
    // returns nothing for an invalid transform or a flat box.
    const double rx = std::fabs(box.right - box.left) / 2, ry = std::fabs(box.bottom - box.top) / 2;
    if (rx <= 0 || ry <= 0)
        return std::nullopt;
    const Point c {(box.left + box.right) / 2, (box.top + box.bottom) / 2};
    const double t0 = arcAngle(c, rx, ry, start), t1 = arcAngle(c, rx, ry, end);
    return ArcShape {c, rx, ry, t0, arcSweep(t0, t1)};
}

void GdiContext::arc(const Rect& box, Point start, Point end, ArcKind kind)
{
    const std::optional<ArcShape> shape = beginArc(box, start, end);
    if (!shape)
        return;
    const auto [c, rx, ry, t0, sweep] = *shape;
    if (kind == kArcPie) {
        // A pie runs from the centre to the arc's start and closes back to the centre. A chord
        // closes with a straight line between the arc's ends. Only the open kind goes unfilled.
        moveToLogical(c);
        appendEllipseArc(c, rx, ry, t0, sweep, true);
        cairo_close_path(m_cr);
    } else {
        appendEllipseArc(c, rx, ry, t0, sweep, false);
        if (kind == kArcChord)
            cairo_close_path(m_cr);
    }
    finishShape(kind != kArcOpen, true);
}

void GdiContext::arcTo(const Rect& box, Point start, Point end)
{
    const std::optional<ArcShape> shape = beginArc(box, start, end);
    if (!shape)
        return;
    const auto [c, rx, ry, t0, sweep] = *shape;
    if (!m_inPath || !cairo_has_current_point(m_cr))
        moveToLogical(m_state.currentPos);
    appendEllipseArc(c, rx, ry, t0, sweep, true);
    // The new current position is the arc's end on the ellipse, not the end point passed in.
    m_state.currentPos = {c.x + rx * std::cos(t0 + sweep), c.y + ry * std::sin(t0 + sweep)};
    finishShape(false, true);
}

void GdiContext::angleArc(Point c, double radius, double startDeg, double sweepDeg)
{
    countPoints(8);
    if (!std::isfinite(startDeg) || !std::isfinite(sweepDeg) || !std::isfinite(radius))
        return;
    beginShape();
    if (!m_transformValid)
        return;
    const Matrix& t = m_transform;
    // Degrees count counter-clockwise on the device. With y down, that means falling angles unless
    // the transform mirrors an axis. Start angles are reduced modulo 360, and sweeps are held to
    // one turn either way.
    const double sign = t.xx * t.yy - t.xy * t.yx < 0 ? 1 : -1;
    const double t0 = sign * std::fmod(startDeg, 360) * kPi / 180;
    const double sweep = sign * std::clamp(sweepDeg, -360.0, 360.0) * kPi / 180;
    if (!m_inPath || !cairo_has_current_point(m_cr))
        moveToLogical(m_state.currentPos);
    appendEllipseArc(c, radius, radius, t0, sweep, true);
    m_state.currentPos = {c.x + radius * std::cos(t0 + sweep), c.y + radius * std::sin(t0 + sweep)};
    finishShape(false, true);
}

void GdiContext::setPixel(Point p, Colour colour)
{
    countPoints(1);
    refreshTransform();
    // Pixels are skipped inside a path bracket. They are painted as the opaque 1 x 1 device pixel
    // holding the point, ignoring the raster operation.
    if (!m_transformValid || m_inPath)
        return;
    const Point c = toCanvas(p);
    cairo_new_path(m_cr);
    cairo_rectangle(m_cr, std::floor(c.x), std::floor(c.y), 1, 1);
    setSourceColour(m_cr, colour);
    cairo_fill(m_cr);
    resetOperator();
}

// Paths.

std::shared_ptr<cairo_path_t> GdiContext::currentPathCopy()
{
    // Null when cairo could not copy the path; paintPath then draws nothing.
    return sharedPath(cairo_copy_path(m_cr));
}

void GdiContext::beginPath()
{
    m_inPath = true;
    m_shapePoints = 0;
    // Beginning a path discards any saved path that was never painted.
    m_path.reset();
    cairo_new_path(m_cr);
}

void GdiContext::endPath()
{
    if (!m_inPath)
        return;
    m_path = currentPathCopy();
    // The point count is saved with the path, since later shapes reset m_shapePoints.
    m_pathPoints = m_shapePoints;
    m_inPath = false;
    cairo_new_path(m_cr);
}

void GdiContext::abortPath()
{
    m_inPath = false;
    m_path.reset();
    cairo_new_path(m_cr);
}

void GdiContext::closeFigure()
{
    // Closing needs an open figure, so it is ignored when there is no current point or no bracket.
    if (m_inPath && cairo_has_current_point(m_cr))
        cairo_close_path(m_cr);
}

void GdiContext::fillPath()
{
    paintPath(true, false);
}

void GdiContext::strokePath()
{
    paintPath(false, true);
}

void GdiContext::strokeAndFillPath()
{
    paintPath(true, true);
}

void GdiContext::paintPath(bool fill, bool stroke)
{
    // This closes a bracket that is still open. With no saved path (never begun, aborted or
    // already painted), nothing happens.
    endPath();
    if (!m_path)
        return;
    // The path's own count, whatever shapes were drawn since it was closed.
    m_shapePoints = m_pathPoints;
    if (stroke)
        refreshTransform();
    cairo_new_path(m_cr);
    // The saved path is already in canvas coordinates, so it is appended as it is rather than run
    // through the transform again.
    cairo_append_path(m_cr, m_path.get());
    addWork(0, (fill && stroke ? 2 : 1) * pathArea());
    chargePath(fill, stroke);
    if (fill)
        fillCurrent(m_state.brush, stroke);
    if (stroke)
        strokeCurrent(false);
    // The path is used up: a second fill or stroke without a new bracket paints nothing.
    m_path.reset();
}

} // namespace imaging::gdi
