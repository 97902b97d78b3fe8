// SPDX-License-Identifier: GPL-3.0-or-later
// Gradient fills and bitmap transfers with their raster operations.
#include "imaging/codecs/gdi/gdi_context.h"

#include "imaging/codecs/gdi/gdi_internal.h"

#include "imaging/pl_exception.h"

#include <cairo.h>

#include <algorithm>
#include <cmath>

namespace imaging::gdi {

// Gradients.

void GdiContext::gradientRect(const Rect& r, Colour a, Colour b, bool vertical)
{
    // Both gradients draw nothing while the transform is invalid or m_inPath is set, so
    // countPoints and addWork are charged only for fills that actually happen.
    refreshTransform();
    if (!m_transformValid || m_inPath)
        return;
    countPoints(4);
    cairo_new_path(m_cr);
    appendRect(r);
    addWork(0, pathArea());
    // The gradient axis runs down the rectangle's left edge when vertical, else along its top
    // edge, mapped to the canvas. For (0,0)-(100,50) drawn horizontally, colour a sits at x 0 and
    // b at x 100 before the transform.
    const Point from = toCanvas({r.left, r.top});
    const Point to = vertical ? toCanvas({r.left, r.bottom}) : toCanvas({r.right, r.top});
    cairo_pattern_t* pattern = cairo_pattern_create_linear(from.x, from.y, to.x, to.y);
    cairo_pattern_add_color_stop_rgb(pattern, 0, a.r / 255.0, a.g / 255.0, a.b / 255.0);
    cairo_pattern_add_color_stop_rgb(pattern, 1, b.r / 255.0, b.g / 255.0, b.b / 255.0);
    cairo_set_source(m_cr, pattern);
    // cairo_set_source keeps its own reference to the pattern, so it can be released before the
    // fill.
    cairo_pattern_destroy(pattern);
    cairo_fill(m_cr);
    resetOperator();
}

void GdiContext::gradientTriangle(const Point p[3], const Colour c[3])
{
    refreshTransform();
    if (!m_transformValid || m_inPath)
        return;
    countPoints(3);
    cairo_new_path(m_cr);
    // This path exists only to measure the triangle's area for addWork and is then dropped. The
    // paint below covers the whole clip, but a mesh is transparent outside its patch, so only the
    // triangle changes.
    appendPolyline({p, 3}, true);
    addWork(0, pathArea());
    cairo_new_path(m_cr);
    cairo_pattern_t* mesh = cairo_pattern_create_mesh();
    cairo_mesh_pattern_begin_patch(mesh);
    for (int i = 0; i < 3; ++i) {
        const Point q = toCanvas(p[i]);
        if (i == 0)
            cairo_mesh_pattern_move_to(mesh, q.x, q.y);
        else
            cairo_mesh_pattern_line_to(mesh, q.x, q.y);
    }
    for (int i = 0; i < 3; ++i)
        cairo_mesh_pattern_set_corner_color_rgb(mesh, unsigned(i), c[i].r / 255.0, c[i].g / 255.0,
                                                c[i].b / 255.0);
    cairo_mesh_pattern_end_patch(mesh);
    cairo_set_source(m_cr, mesh);
    cairo_pattern_destroy(mesh);
    cairo_paint(m_cr);
    resetOperator();
}

// Bitmaps.

void GdiContext::blit(const Rect& dest, const DibImage* image, const Rect& src, uint32_t rop,
                      double constantAlpha)
{
    refreshTransform();
    if (!m_transformValid || m_inPath)
        return;
    countPoints(4);
    cairo_new_path(m_cr);
    appendRect(dest);
    const double area = pathArea();

    // Whether the operation reads the source, going by its truth table.
    const bool usesSource = ((rop >> 2) ^ rop) & 0x00330000;
    // The operation's truth table sits in bits 16 to 23, indexed as 4P+2S+D. XOR with a copy
    // shifted by 2 (or 4) finds entries that change when S (or P) flips. SRCCOPY's 0xCC gives
    // 0xCC^0x33 masked by 0x33, which is nonzero, so it reads the source. PATCOPY's 0xF0 gives 0
    // there, but 0x0F for the pattern.
    const bool usesPattern = ((rop >> 4) ^ rop) & 0x000F0000;
    // With no image, or an operation that ignores the source, the destination rectangle is filled
    // from a constant colour or the brush instead.
    if (!image || !usesSource) {
        addWork(0, area);
        bool draw = true;
        switch (rop) {
        case kBlackness: setSourceColour(m_cr, {0, 0, 0}); break;
        case kWhiteness: setSourceColour(m_cr, {255, 255, 255}); break;
        case kDstInvert:
            cairo_set_operator(m_cr, CAIRO_OPERATOR_DIFFERENCE);
            setSourceColour(m_cr, {255, 255, 255});
            break;
        case kPatInvert:
            cairo_set_operator(m_cr, CAIRO_OPERATOR_DIFFERENCE);
            setSourceColour(m_cr, m_state.brush.colour);
            break;
        default:
            if (usesPattern) {
                // rop2 is held at kR2CopyPen only for setBrushSource and then restored, so the
                // blit leaves the state's mix mode as it found it.
                const int32_t rop2 = m_state.rop2;
                m_state.rop2 = kR2CopyPen;
                draw = setBrushSource(m_state.brush);
                m_state.rop2 = rop2;
            } else {
                // Any other operation that reads neither source nor pattern paints nothing, though
                // its path is still cleared.
                draw = false;
            }
            break;
        }
        if (draw)
            cairo_fill(m_cr);
        cairo_new_path(m_cr);
        resetOperator();
        return;
    }

    const double srcW = src.right - src.left, srcH = src.bottom - src.top;
    const double dstW = dest.right - dest.left, dstH = dest.bottom - dest.top;
    if (srcW == 0 || srcH == 0 || dstW == 0 || dstH == 0 || image->pixels.empty()) {
        cairo_new_path(m_cr);
        return;
    }
    addWork(uint64_t(image->height), area);
    // Image pixels to logical units to the canvas, inverted for cairo's pattern matrix.
    cairo_matrix_t toLogical, toCanvasM, combined;
    // toLogical sends image pixel sx to dest.left + (sx - src.left) * dstW / srcW. With src 0..10
    // and dest 100..120, pixel 5 lands at 110, and a negative width mirrors the image. The product
    // applies toLogical first, then the canvas transform.
    cairo_matrix_init(&toLogical, dstW / srcW, 0, 0, dstH / srcH,
                      dest.left - src.left * dstW / srcW, dest.top - src.top * dstH / srcH);
    const Matrix& t = m_transform;
    cairo_matrix_init(&toCanvasM, t.xx, t.yx, t.xy, t.yy, t.x0, t.y0);
    cairo_matrix_multiply(&combined, &toLogical, &toCanvasM);
    // The matrix is checked both before and after inversion, and a singular or unusable one skips
    // the blit.
    if (!safeMatrix(combined) || cairo_matrix_invert(&combined) != CAIRO_STATUS_SUCCESS
        || !safeMatrix(combined)) {
        cairo_new_path(m_cr);
        return;
    }

    const DibImage* drawn = image;
    DibImage invertedImage;
    // NOTSRCCOPY and MERGEPAINT draw a copy with its colour bits inverted and alpha kept, so
    // 0xFF102030 becomes 0xFFEFDFCF.
    if (rop == kNotSrcCopy || rop == kMergePaint) {
        invertedImage.width = image->width;
        invertedImage.height = image->height;
        invertedImage.pixels = image->pixels;
        for (uint32_t& p : invertedImage.pixels)
            p = (p & 0xFF000000u) | (~p & 0x00FFFFFFu);
        drawn = &invertedImage;
    }
    cairo_operator_t op = CAIRO_OPERATOR_OVER;
    switch (rop) {
    // Exact for black and white masks, which is what pictures combine this way.
    case kSrcAnd: op = CAIRO_OPERATOR_MULTIPLY; break;
    case kSrcPaint:
    case kMergePaint: op = CAIRO_OPERATOR_LIGHTEN; break;
    case kSrcInvert: op = CAIRO_OPERATOR_DIFFERENCE; break;
    default: break; // SRCCOPY and the rest that read the source draw it as it is
    }
    cairo_surface_t* surface = surfaceOver(*drawn);
    cairo_pattern_t* pattern = cairo_pattern_create_for_surface(surface);
    cairo_surface_destroy(surface);
    cairo_pattern_set_matrix(pattern, &combined);
    // Padding repeats the edge pixels past the image, so filtering at its border does not blend in
    // transparency.
    cairo_pattern_set_extend(pattern, CAIRO_EXTEND_PAD);
    cairo_pattern_set_filter(pattern, m_state.stretchMode == kHalftone ? CAIRO_FILTER_GOOD
                                                                       : CAIRO_FILTER_NEAREST);
    // The destination rectangle becomes a temporary clip, which cairo_restore undoes, so the paint
    // reaches only that rectangle.
    cairo_save(m_cr);
    cairo_clip(m_cr);
    cairo_set_operator(m_cr, op);
    cairo_set_source(m_cr, pattern);
    if (constantAlpha >= 1.0)
        cairo_paint(m_cr);
    else
        cairo_paint_with_alpha(m_cr, std::max(0.0, constantAlpha));
    cairo_restore(m_cr);
    cairo_pattern_destroy(pattern);
    cairo_new_path(m_cr);
    resetOperator();
}

} // namespace imaging::gdi
