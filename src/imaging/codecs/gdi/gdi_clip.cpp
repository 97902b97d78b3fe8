// SPDX-License-Identifier: GPL-3.0-or-later
// The clip: rectangles, regions and paths combined into intersected layers, and the region
// operations that paint through it.
#include "imaging/codecs/gdi/gdi_context.h"

#include "imaging/codecs/gdi/gdi_internal.h"

#include <cairo.h>

#include <algorithm>
#include <cmath>

namespace imaging::gdi {

namespace {

// This cap is shared by kRgnAnd and kRgnDiff. Once it is reached, further layers of those modes
// are not added.
constexpr size_t kMaxClipLayers = 64;

} // namespace

void GdiContext::applyClip()
{
    // An open path is copied first because rebuilding the clip clears the context's path. The copy
    // is appended again at the end.
    std::shared_ptr<cairo_path_t> pending;
    if (m_inPath)
        pending = currentPathCopy();
    // Every change re-applies the whole clip, so its size counts each time: a picture that
    // grows its clip record by record cannot make this quadratic without bound.
    uint64_t elements = 0;
    for (const ClipLayer& layer : m_state.clip)
        elements += uint64_t(layer.path->num_data);
    countPoints(elements);
    m_clipElements = m_state.clip.empty() ? 0 : elements;
    // The clip is rebuilt from nothing, with each layer intersected in list order under its own
    // fill rule. The result is the intersection of all layers.
    cairo_reset_clip(m_cr);
    for (const ClipLayer& layer : m_state.clip) {
        cairo_new_path(m_cr);
        cairo_append_path(m_cr, layer.path.get());
        cairo_set_fill_rule(m_cr,
                            layer.evenOdd ? CAIRO_FILL_RULE_EVEN_ODD : CAIRO_FILL_RULE_WINDING);
        cairo_clip(m_cr);
    }
    cairo_new_path(m_cr);
    if (pending)
        cairo_append_path(m_cr, pending.get());
}

static void combineClip(std::vector<ClipLayer>& clip, ClipLayer layer, int32_t mode, cairo_t* cr,
                        int32_t width, int32_t height)
{
    switch (mode) {
    case kRgnCopy:
        clip.clear();
        clip.push_back(std::move(layer));
        break;
    case kRgnAnd:
        // Past a few dozen layers a picture is clipping in a loop; further ones are dropped
        // rather than making every later drawing call slower.
        if (clip.size() < kMaxClipLayers)
            clip.push_back(std::move(layer));
        break;
    case kRgnDiff: {
        if (clip.size() >= kMaxClipLayers)
            break;
        // A difference is stored as a layer: a rectangle one pixel beyond the canvas on every side
        // plus the layer's path, filled even-odd. Points inside the layer then lie inside two
        // subpaths and are excluded. For a 100 by 50 canvas, the rectangle starts at (-1,-1) and
        // is 102 by 52.
        cairo_new_path(cr);
        cairo_rectangle(cr, -1, -1, width + 2.0, height + 2.0);
        cairo_append_path(cr, layer.path.get());
        auto path = sharedPath(cairo_copy_path(cr));
        cairo_new_path(cr);
        if (path)
            clip.push_back({path, true});
        break;
    }
    default: // union and exclusive or: exact for a single plain layer, otherwise the wider clip
        // An empty list already clips nothing, so widening it changes nothing.
        if (clip.empty())
            break;
        // Two winding paths appended together fill their union, which is exact for union and
        // covers the exclusive or. Any other case drops the clip entirely.
        if (clip.size() == 1 && !clip[0].evenOdd && !layer.evenOdd) {
            cairo_new_path(cr);
            cairo_append_path(cr, clip[0].path.get());
            cairo_append_path(cr, layer.path.get());
            auto path = sharedPath(cairo_copy_path(cr));
            cairo_new_path(cr);
            if (path)
                clip[0] = {path, false};
        } else {
            clip.clear();
        }
        break;
    }
}

void GdiContext::intersectClipRect(const Rect& r)
{
    combineClipRect(r, kRgnAnd);
}

void GdiContext::excludeClipRect(const Rect& r)
{
    combineClipRect(r, kRgnDiff);
}

void GdiContext::combineClipRect(const Rect& r, int32_t mode)
{
    refreshTransform();
    if (!m_transformValid || m_inPath)
        return;
    cairo_new_path(m_cr);
    appendRect(r);
    auto path = currentPathCopy();
    if (path)
        combineClip(m_state.clip, {path, false}, mode, m_cr, m_width, m_height);
    applyClip();
}

void GdiContext::selectClipRegion(const Region* region, int32_t mode, bool deviceUnits)
{
    if (m_inPath)
        return;
    // A null region resets the clip only for kRgnCopy. With any other mode, a null region changes
    // nothing.
    if (!region) {
        if (mode == kRgnCopy) {
            m_state.clip.clear();
            applyClip();
        }
        return;
    }
    refreshTransform();
    if (!m_transformValid)
        return;
    countPoints(region->rects.size() * 4);
    cairo_new_path(m_cr);
    for (const Rect& r : region->rects) {
        // Device-unit rectangles are shifted by m_deviceOrigin and clamped directly instead of
        // passing through appendRect.
        if (deviceUnits) {
            const double l = clampCoordinate(r.left - m_deviceOrigin.x);
            const double t = clampCoordinate(r.top - m_deviceOrigin.y);
            const double rr = clampCoordinate(r.right - m_deviceOrigin.x);
            const double b = clampCoordinate(r.bottom - m_deviceOrigin.y);
            cairo_rectangle(m_cr, l, t, rr - l, b - t);
        } else {
            appendRect(r);
        }
    }
    auto path = currentPathCopy();
    cairo_new_path(m_cr);
    if (path)
        combineClip(m_state.clip, {path, false}, mode, m_cr, m_width, m_height);
    applyClip();
}

void GdiContext::selectClipPath(int32_t mode)
{
    // endPath closes any open path first. With no finished path there is nothing to select.
    endPath();
    if (!m_path)
        return;
    // Any fill mode other than kWinding makes the layer even-odd. The path is then released, so a
    // finished path selects a clip only once.
    combineClip(m_state.clip, {m_path, m_state.polyFillMode != kWinding}, mode, m_cr, m_width,
                m_height);
    m_path.reset();
    applyClip();
}

void GdiContext::offsetClip(Point delta)
{
    refreshTransform();
    if (!m_transformValid || m_inPath || m_state.clip.empty())
        return;
    const Matrix& t = m_transform;
    // The offset is a displacement, so only the linear part of the transform applies. With xx = yy
    // = 2, a delta of (3,4) moves the clip by (6,8).
    const double dx = clampCoordinate(t.xx * delta.x + t.xy * delta.y);
    const double dy = clampCoordinate(t.yx * delta.x + t.yy * delta.y);
    for (ClipLayer& layer : m_state.clip) {
        cairo_save(m_cr);
        cairo_translate(m_cr, dx, dy);
        cairo_new_path(m_cr);
        cairo_append_path(m_cr, layer.path.get());
        cairo_restore(m_cr);
        // Appending under the translation and copying after cairo_restore gives the layer shifted
        // by (dx, dy) in the context's user space. A failed copy leaves that layer where it was.
        if (auto moved = currentPathCopy())
            layer.path = moved;
        cairo_new_path(m_cr);
    }
    applyClip();
}

// The region's rectangles are left as the current path for fillRegion and invertRegion. The
// winding rule makes overlapping rectangles fill as their union. A false result means nothing
// should be painted.
bool GdiContext::regionPath(const Region& region)
{
    refreshTransform();
    if (!m_transformValid || m_inPath)
        return false;
    countPoints(region.rects.size() * 4);
    cairo_new_path(m_cr);
    for (const Rect& r : region.rects)
        appendRect(r);
    addWork(0, pathArea());
    cairo_set_fill_rule(m_cr, CAIRO_FILL_RULE_WINDING);
    return true;
}

void GdiContext::fillRegion(const Region& region, const Brush& brush)
{
    if (!regionPath(region))
        return;
    if (setBrushSource(brush))
        cairo_fill(m_cr);
    cairo_new_path(m_cr);
    resetOperator();
}

void GdiContext::invertRegion(const Region& region)
{
    if (!regionPath(region))
        return;
    // Difference with white replaces each colour channel with 255 minus its value, which inverts
    // the region.
    cairo_set_operator(m_cr, CAIRO_OPERATOR_DIFFERENCE);
    setSourceColour(m_cr, {255, 255, 255});
    cairo_fill(m_cr);
    resetOperator();
}

void GdiContext::frameRegion(const Region& region, const Brush& brush, double w, double h)
{
    refreshTransform();
    if (!m_transformValid || m_inPath)
        return;
    countPoints(region.rects.size() * 4);
    const Matrix& t = m_transform;
    // The frame width is the larger of w and h scaled by the transform's diagonal, kept between 1
    // and 10000. For example, w = 2, h = 3, xx = 1.5 and yy = -1 give 3.
    const double width = std::clamp(std::max(std::fabs(w * t.xx), std::fabs(h * t.yy)), 1.0, 1e4);
    cairo_new_path(m_cr);
    for (const Rect& r : region.rects)
        appendRect(r);
    addWork(0, pathArea());
    if (setBrushSource(brush)) {
        cairo_set_line_width(m_cr, width);
        cairo_stroke(m_cr);
    }
    cairo_new_path(m_cr);
    resetOperator();
}

} // namespace imaging::gdi
