// SPDX-License-Identifier: GPL-3.0-or-later
// Shapes, lines and patterns of the picture player: QuickDraw's pixel rules as cairo paths.
#include "imaging/codecs/pict/pict_player.h"

#include <cairo.h>

#include <algorithm>
#include <cmath>
#include <vector>

namespace imaging::pict {

namespace {

constexpr double kDegree = M_PI / 180.0;

void setSourceArgb(cairo_t* cr, Argb color)
{
    cairo_set_source_rgba(cr, ((color >> 16) & 0xFF) / 255.0, ((color >> 8) & 0xFF) / 255.0,
                          (color & 0xFF) / 255.0, (color >> 24) / 255.0);
}

/// An arc of the ellipse centred at (cx, cy) with radii rx, ry; cairo angles in radians.
void ellipseArc(cairo_t* cr, double cx, double cy, double rx, double ry, double from, double to,
                bool negative = false)
{
    cairo_save(cr);
    cairo_translate(cr, cx, cy);
    cairo_scale(cr, rx, ry);
    if (negative)
        cairo_arc_negative(cr, 0, 0, 1, from, to);
    else
        cairo_arc(cr, 0, 0, 1, from, to);
    cairo_restore(cr);
}

void addRect(cairo_t* cr, double left, double top, double right, double bottom)
{
    cairo_rectangle(cr, left, top, right - left, bottom - top);
}

void addOval(cairo_t* cr, double left, double top, double right, double bottom)
{
    const double rx = (right - left) / 2;
    const double ry = (bottom - top) / 2;
    if (rx <= 0 || ry <= 0)
        return;
    cairo_new_sub_path(cr);
    ellipseArc(cr, left + rx, top + ry, rx, ry, 0, 2 * M_PI);
    cairo_close_path(cr);
}

/// A rectangle with elliptical corners of the given full oval width and height.
void addRoundRect(cairo_t* cr, double left, double top, double right, double bottom,
                  double ovalWidth, double ovalHeight)
{
    const double rx = std::min(ovalWidth, right - left) / 2;
    const double ry = std::min(ovalHeight, bottom - top) / 2;
    if (right <= left || bottom <= top)
        return;
    if (rx <= 0 || ry <= 0) {
        addRect(cr, left, top, right, bottom);
        return;
    }
    cairo_new_sub_path(cr);
    ellipseArc(cr, right - rx, top + ry, rx, ry, -M_PI / 2, 0);
    ellipseArc(cr, right - rx, bottom - ry, rx, ry, 0, M_PI / 2);
    ellipseArc(cr, left + rx, bottom - ry, rx, ry, M_PI / 2, M_PI);
    ellipseArc(cr, left + rx, top + ry, rx, ry, M_PI, 1.5 * M_PI);
    cairo_close_path(cr);
}

/// QuickDraw measures arc angles in degrees clockwise from 12 o'clock, scaled to the
/// rectangle (45 degrees points at its corner): on the unit circle stretched to the
/// rectangle that is cairo's angle minus a quarter turn.
double cairoAngle(int32_t degrees)
{
    return (degrees - 90) * kDegree;
}

/// Convex hull of a few points (monotone chain), counter-clockwise.
std::vector<std::pair<double, double>> convexHull(std::vector<std::pair<double, double>> p)
{
    std::sort(p.begin(), p.end());
    p.erase(std::unique(p.begin(), p.end()), p.end());
    if (p.size() < 3)
        return p;
    auto cross = [](auto o, auto a, auto b) {
        return (a.first - o.first) * (b.second - o.second)
               - (a.second - o.second) * (b.first - o.first);
    };
    std::vector<std::pair<double, double>> hull(2 * p.size());
    size_t k = 0;
    for (size_t i = 0; i < p.size(); ++i) {
        while (k >= 2 && cross(hull[k - 2], hull[k - 1], p[i]) <= 0)
            --k;
        hull[k++] = p[i];
    }
    for (size_t i = p.size() - 1, t = k + 1; i > 0; --i) {
        while (k >= t && cross(hull[k - 2], hull[k - 1], p[i - 1]) <= 0)
            --k;
        hull[k++] = p[i - 1];
    }
    hull.resize(k - 1);
    return hull;
}

} // namespace

void PictPlayer::shapeOpcode(uint16_t opcode)
{
    const uint16_t group = opcode & 0xF8;
    const int verb = opcode & 7;
    // Opcodes 5..7 of each group are reserved: same data as the group, nothing drawn.
    const bool reserved = verb > int(Verb::Fill);
    switch (group) {
    case op::kFrameRect:
    case op::kFrameRRect:
    case op::kFrameOval:
    case op::kFrameArc: {
        const Rect r = readRect(m_in);
        int16_t start = m_arcStart;
        int16_t angle = m_arcAngle;
        if (group == op::kFrameArc) {
            start = m_in.s16be();
            angle = m_in.s16be();
        }
        expectRecord("shape");
        if (reserved)
            return;
        (group == op::kFrameRect    ? m_lastRect
         : group == op::kFrameRRect ? m_lastRRect
         : group == op::kFrameOval  ? m_lastOval
                                    : m_lastArc) = r;
        m_arcStart = start;
        m_arcAngle = angle;
        break;
    }
    case op::kFrameSameArc: {
        const int16_t start = m_in.s16be();
        const int16_t angle = m_in.s16be();
        expectRecord("arc");
        if (reserved)
            return;
        m_arcStart = start;
        m_arcAngle = angle;
        break;
    }
    case op::kFramePoly: {
        Polygon polygon = readPolygon(m_in);
        if (reserved)
            return;
        m_lastPoly = std::move(polygon);
        m_lastPolyCost = -1;
        break;
    }
    case op::kFrameRgn: {
        Region region = readRegion(m_in);
        if (reserved)
            return;
        m_lastRegion = std::move(region);
        break;
    }
    default: // the "Same" groups carry no data
        if (reserved)
            return;
        break;
    }
    drawShape(Verb(verb), group & ~uint16_t(8));
}

void PictPlayer::addShapePath(uint16_t kind)
{
    cairo_t* cr = m_cr;
    switch (kind) {
    case op::kFrameRect:
        if (!m_lastRect.empty())
            addRect(cr, m_lastRect.left, m_lastRect.top, m_lastRect.right, m_lastRect.bottom);
        break;
    case op::kFrameRRect:
        addRoundRect(cr, m_lastRRect.left, m_lastRRect.top, m_lastRRect.right, m_lastRRect.bottom,
                     m_ovalSize.h, m_ovalSize.v);
        break;
    case op::kFrameOval:
        addOval(cr, m_lastOval.left, m_lastOval.top, m_lastOval.right, m_lastOval.bottom);
        break;
    case op::kFrameArc: {
        const Rect& r = m_lastArc;
        const double rx = r.width() / 2.0;
        const double ry = r.height() / 2.0;
        if (rx <= 0 || ry <= 0 || m_arcAngle == 0)
            break;
        const int32_t angle = std::clamp<int32_t>(m_arcAngle, -360, 360);
        cairo_move_to(cr, r.left + rx, r.top + ry);
        ellipseArc(cr, r.left + rx, r.top + ry, rx, ry, cairoAngle(m_arcStart),
                   cairoAngle(m_arcStart + angle), angle < 0);
        cairo_close_path(cr);
        break;
    }
    case op::kFramePoly:
        chargePolygon();
        for (const auto& [h, v] : m_lastPoly.points)
            cairo_line_to(cr, h, v);
        cairo_close_path(cr);
        cairo_set_fill_rule(cr, CAIRO_FILL_RULE_EVEN_ODD);
        break;
    case op::kFrameRgn:
        chargeRegion(m_lastRegion);
        addRegionPath(cr, m_lastRegion);
        break;
    default: break;
    }
}

bool PictPlayer::addShapeFramePath(uint16_t kind)
{
    // QuickDraw frames lie inside the shape: the outline minus the shape inset by the pen.
    cairo_t* cr = m_cr;
    const double pw = m_penSize.h;
    const double ph = m_penSize.v;
    cairo_set_fill_rule(cr, CAIRO_FILL_RULE_EVEN_ODD);
    auto inset = [&](const Rect& r) {
        return std::array<double, 4> {r.left + pw, r.top + ph, r.right - pw, r.bottom - ph};
    };
    switch (kind) {
    case op::kFrameRect: {
        const Rect& r = m_lastRect;
        if (r.empty())
            return false;
        addRect(cr, r.left, r.top, r.right, r.bottom);
        const auto [l, t, rr, b] = inset(r);
        if (rr > l && b > t)
            addRect(cr, l, t, rr, b);
        return true;
    }
    case op::kFrameRRect: {
        const Rect& r = m_lastRRect;
        addRoundRect(cr, r.left, r.top, r.right, r.bottom, m_ovalSize.h, m_ovalSize.v);
        const auto [l, t, rr, b] = inset(r);
        if (rr > l && b > t)
            addRoundRect(cr, l, t, rr, b, m_ovalSize.h - 2 * pw, m_ovalSize.v - 2 * ph);
        return true;
    }
    case op::kFrameOval: {
        const Rect& r = m_lastOval;
        addOval(cr, r.left, r.top, r.right, r.bottom);
        const auto [l, t, rr, b] = inset(r);
        if (rr > l && b > t)
            addOval(cr, l, t, rr, b);
        return true;
    }
    case op::kFrameArc: {
        const Rect& r = m_lastArc;
        const double rx = r.width() / 2.0;
        const double ry = r.height() / 2.0;
        if (rx <= 0 || ry <= 0 || m_arcAngle == 0)
            return false;
        const int32_t angle = std::clamp<int32_t>(m_arcAngle, -360, 360);
        const double from = cairoAngle(m_arcStart);
        const double to = cairoAngle(m_arcStart + angle);
        const double cx = r.left + rx;
        const double cy = r.top + ry;
        cairo_set_fill_rule(cr, CAIRO_FILL_RULE_WINDING);
        cairo_new_sub_path(cr);
        ellipseArc(cr, cx, cy, rx, ry, from, to, angle < 0);
        if (rx > pw && ry > ph)
            ellipseArc(cr, cx, cy, rx - pw, ry - ph, to, from, angle >= 0);
        else
            cairo_line_to(cr, cx, cy);
        cairo_close_path(cr);
        return true;
    }
    default: return false;
    }
}

void PictPlayer::drawShape(Verb verb, uint16_t kind)
{
    cairo_t* cr = m_cr;
    cairo_new_path(cr);
    switch (verb) {
    case Verb::Frame:
        if (m_penSize.h <= 0 || m_penSize.v <= 0 || !setSource(m_penPattern, m_penMode))
            break;
        if (kind == op::kFramePoly) {
            const auto& points = m_lastPoly.points;
            for (size_t i = 1; i < points.size(); ++i)
                drawLine(Point {points[i - 1].first, points[i - 1].second},
                         Point {points[i].first, points[i].second});
        } else if (kind == op::kFrameRgn) {
            frameRegion(m_lastRegion);
        } else if (addShapeFramePath(kind)) {
            fillWithBudget();
        }
        break;
    case Verb::Paint:
        if (!setSource(m_penPattern, m_penMode))
            break;
        addShapePath(kind);
        fillWithBudget();
        break;
    case Verb::Erase:
        if (!setSource(m_backPattern, mode::kPatCopy))
            break;
        addShapePath(kind);
        fillWithBudget();
        break;
    case Verb::Invert:
        cairo_set_source_rgb(cr, 1, 1, 1);
        cairo_set_operator(cr, CAIRO_OPERATOR_DIFFERENCE);
        addShapePath(kind);
        fillWithBudget();
        break;
    case Verb::Fill:
        if (!setSource(m_fillPattern, mode::kPatCopy))
            break;
        addShapePath(kind);
        fillWithBudget();
        break;
    }
    cairo_new_path(cr);
    cairo_set_operator(cr, CAIRO_OPERATOR_OVER);
    cairo_set_fill_rule(cr, CAIRO_FILL_RULE_WINDING);
}

void PictPlayer::drawLine(Point from, Point to)
{
    m_penLoc = to;
    const double pw = m_penSize.h;
    const double ph = m_penSize.v;
    if (pw <= 0 || ph <= 0 || !setSource(m_penPattern, m_penMode))
        return;
    // The pen is a pw x ph rectangle hanging below and right of the point; a line is the
    // area it sweeps from one end to the other.
    std::vector<std::pair<double, double>> corners;
    for (const Point& p : {from, to}) {
        corners.emplace_back(p.h, p.v);
        corners.emplace_back(p.h + pw, p.v);
        corners.emplace_back(p.h + pw, p.v + ph);
        corners.emplace_back(p.h, p.v + ph);
    }
    cairo_new_path(m_cr);
    for (const auto& [x, y] : convexHull(std::move(corners)))
        cairo_line_to(m_cr, x, y);
    cairo_close_path(m_cr);
    fillWithBudget();
    cairo_set_operator(m_cr, CAIRO_OPERATOR_OVER);
}

void PictPlayer::frameRegion(const Region& region)
{
    cairo_t* cr = m_cr;
    if (region.rectangular) {
        const Rect saved = m_lastRect;
        m_lastRect = region.bbox;
        if (addShapeFramePath(op::kFrameRect))
            fillWithBudget();
        m_lastRect = saved;
        return;
    }
    // The frame is the region minus the region inset by the pen; the inset is the
    // intersection of the region moved by the pen size in each direction.
    cairo_new_path(cr);
    addRegionPath(cr, region);
    double x1, y1, x2, y2;
    cairo_fill_extents(cr, &x1, &y1, &x2, &y2);
    // Eleven fills of the region and two passes over its bounding box.
    constexpr int kFills = 11;
    chargeRegion(region, kFills);
    charge(x1, y1, x2, y2);
    charge(x1, y1, x2, y2);
    cairo_pattern_t* source = cairo_pattern_reference(cairo_get_source(cr));
    const cairo_operator_t drawOperator = cairo_get_operator(cr);
    const double pw = m_penSize.h;
    const double ph = m_penSize.v;

    cairo_push_group(cr);
    cairo_set_source_rgb(cr, 0, 0, 0);
    cairo_fill_preserve(cr);
    cairo_set_operator(cr, CAIRO_OPERATOR_IN);
    const double shifts[8][2] = {{pw, 0},  {-pw, 0},  {0, ph},   {0, -ph},
                                 {pw, ph}, {-pw, ph}, {pw, -ph}, {-pw, -ph}};
    for (const auto& s : shifts) {
        cairo_new_path(cr);
        cairo_save(cr);
        cairo_translate(cr, s[0], s[1]);
        addRegionPath(cr, region);
        cairo_restore(cr);
        cairo_fill(cr);
    }
    cairo_pattern_t* inner = cairo_pop_group(cr);

    cairo_push_group(cr);
    cairo_new_path(cr);
    addRegionPath(cr, region);
    cairo_set_source_rgb(cr, 0, 0, 0);
    cairo_fill(cr);
    cairo_set_operator(cr, CAIRO_OPERATOR_DEST_OUT);
    cairo_set_source(cr, inner);
    cairo_paint(cr);
    cairo_pattern_t* frame = cairo_pop_group(cr);

    cairo_set_source(cr, source);
    cairo_set_operator(cr, drawOperator);
    cairo_mask(cr, frame);
    cairo_pattern_destroy(frame);
    cairo_pattern_destroy(inner);
    cairo_pattern_destroy(source);
}

bool PictPlayer::setSource(const Pattern& pattern, int penMode)
{
    cairo_t* cr = m_cr;
    // Arithmetic and highlight modes (32 and up) draw as plain copies here.
    const int m = penMode >= 32 ? mode::kPatCopy : (penMode & ~mode::kDitherFlag);
    const int base = m & 3;
    const bool inverted = (m & mode::kNotFlag) != 0;
    cairo_set_operator(cr, base == mode::kSrcXor ? CAIRO_OPERATOR_DIFFERENCE : CAIRO_OPERATOR_OVER);
    if (pattern.pixPat && base != mode::kSrcXor) {
        cairo_set_source(cr, pattern.pixPat.get());
        return true;
    }
    Argb one = m_foreground;
    Argb zero = 0;
    switch (base) {
    case mode::kSrcCopy: zero = m_background; break;
    case mode::kSrcXor: one = 0xFFFFFFFFu; break;
    case mode::kSrcBic: one = m_background; break;
    default: break;
    }
    std::array<uint8_t, 8> bits = pattern.bits;
    if (inverted)
        for (uint8_t& b : bits)
            b = uint8_t(~b);
    const bool allOnes = std::all_of(bits.begin(), bits.end(), [](uint8_t b) { return b == 0xFF; });
    const bool allZeros = std::all_of(bits.begin(), bits.end(), [](uint8_t b) { return b == 0; });
    if (allOnes || allZeros) {
        const Argb color = allOnes ? one : zero;
        if ((color >> 24) == 0)
            return false;
        setSourceArgb(cr, color);
        return true;
    }
    cairo_surface_t* tile = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 8, 8);
    cairo_surface_flush(tile);
    unsigned char* data = cairo_image_surface_get_data(tile);
    const int stride = cairo_image_surface_get_stride(tile);
    if (data) {
        for (int y = 0; y < 8; ++y) {
            auto* row = reinterpret_cast<uint32_t*>(data + y * stride);
            for (int x = 0; x < 8; ++x)
                row[x] = (bits[y] >> (7 - x)) & 1 ? one : zero;
        }
    }
    cairo_surface_mark_dirty(tile);
    cairo_pattern_t* source = cairo_pattern_create_for_surface(tile);
    cairo_pattern_set_extend(source, CAIRO_EXTEND_REPEAT);
    cairo_pattern_set_filter(source, CAIRO_FILTER_NEAREST);
    cairo_set_source(cr, source);
    cairo_pattern_destroy(source);
    cairo_surface_destroy(tile);
    return true;
}

} // namespace imaging::pict
