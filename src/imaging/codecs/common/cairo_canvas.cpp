// SPDX-License-Identifier: GPL-3.0-or-later
#include "imaging/codecs/common/cairo_canvas.h"

#include "imaging/pl_exception.h"

#include <cairo.h>

#include <bit>

namespace imaging {

static_assert(std::endian::native == std::endian::little,
              "cairo's RGB24 pixels match the bitmap's byte order only on little-endian machines");

CairoCanvas::CairoCanvas(PLBmp& bmp, int32_t width, int32_t height, int32_t xResolution,
                         int32_t yResolution)
    : m_bmp(bmp)
{
    const int stride = cairo_format_stride_for_width(CAIRO_FORMAT_RGB24, width);
    if (stride <= 0)
        throw PLTextException(PLErrorCode::TooLarge, "picture too wide to draw");
    bmp.create(width, height, PixelFormat::X8R8G8B8, xResolution, yResolution);
    if (size_t(stride) != bmp.bytesPerLine())
        throw PLTextException(PLErrorCode::Internal, "unexpected row stride for drawing");
    m_surface =
        cairo_image_surface_create_for_data(bmp.row(0), CAIRO_FORMAT_RGB24, width, height, stride);
    m_cr = cairo_create(m_surface);
    if (cairo_status(m_cr) != CAIRO_STATUS_SUCCESS) {
        cairo_destroy(m_cr);
        cairo_surface_destroy(m_surface);
        throw PLTextException(PLErrorCode::NoMemory, "cannot create a drawing context");
    }
    cairo_set_source_rgb(m_cr, 1, 1, 1);
    cairo_paint(m_cr);
}

CairoCanvas::~CairoCanvas()
{
    cairo_destroy(m_cr);
    cairo_surface_destroy(m_surface);
}

void CairoCanvas::finish()
{
    cairo_surface_flush(m_surface);
    for (int32_t y = 0; y < m_bmp.height(); ++y) {
        uint8_t* row = m_bmp.row(y);
        for (int32_t x = 0; x < m_bmp.width(); ++x)
            row[4 * x + 3] = 0xFF;
    }
}

} // namespace imaging
