// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace imaging {

/// Pixel formats of a bitmap. The 32-bit formats hold the bytes blue, green, red and a fourth
/// byte per pixel, in that order in memory; L8 holds one grey byte per pixel.
enum class PixelFormat {
    X8R8G8B8, ///< fourth byte ignored
    A8R8G8B8, ///< fourth byte is alpha
    L8,       ///< single grey channel
};

/// "X8R8G8B8", "A8R8G8B8" or "L8".
const char* pixelFormatName(PixelFormat format);
int bytesPerPixel(PixelFormat format);

/// A read-only window on pixel rows: row 0 is the top row, rows `stride` bytes apart.
/// Measures take a view, so tests can hand them any buffer.
struct BitmapView {
    const uint8_t* top = nullptr; ///< first byte of row 0
    int32_t width = 0;
    int32_t height = 0;
    ptrdiff_t stride = 0;  ///< bytes from one row to the next
    int bytesPerPixel = 4; ///< 4 for the 32-bit formats, 1 for L8

    const uint8_t* row(int32_t y) const { return top + y * stride; }
    /// True for a one-byte-per-pixel bitmap, whose grey channel covers the whole pixel.
    bool isSingleChannel() const { return bytesPerPixel == 1; }
};

/// The decoded image: width and height, resolution in dots per inch (0 when the file has none),
/// a pixel format, and a row table whose entry 0 is the top row. Rows are padded to 4 bytes.
/// Copies are deep. Failures raise PLTextException.
class PLBmp {
public:
    PLBmp() = default;
    PLBmp(const PLBmp& other);
    PLBmp& operator=(const PLBmp& other);
    PLBmp(PLBmp&&) noexcept = default;
    PLBmp& operator=(PLBmp&&) noexcept = default;

    /// (Re)creates the bitmap with zeroed pixels. Throws PLTextException(TooLarge) for sizes
    /// whose byte count overflows or that cannot be allocated.
    void create(int32_t width, int32_t height, PixelFormat format, int32_t xResolution = 0,
                int32_t yResolution = 0);

    /// Makes this bitmap a copy of `source` converted to `format`: grey replicates into the
    /// three colour bytes with an opaque fourth byte, colour becomes grey by the luminance
    /// weights truncated, and between the two 32-bit formats the bytes are copied unchanged.
    void copyFrom(const PLBmp& source, PixelFormat format);

    int32_t width() const { return m_width; }
    int32_t height() const { return m_height; }
    PixelFormat pixelFormat() const { return m_format; }
    int bitsPerPixel() const { return bytesPerPixel(m_format) * 8; }
    bool isSingleChannel() const { return m_format == PixelFormat::L8; }
    bool empty() const { return m_width == 0 || m_height == 0; }

    int32_t xResolution() const { return m_xResolution; }
    int32_t yResolution() const { return m_yResolution; }
    void setResolution(int32_t x, int32_t y)
    {
        m_xResolution = x;
        m_yResolution = y;
    }

    /// Bytes from one row to the next: width times bytes per pixel, rounded up to 4.
    size_t bytesPerLine() const { return m_stride; }
    uint8_t* row(int32_t y) { return m_pixels.data() + size_t(y) * m_stride; }
    const uint8_t* row(int32_t y) const { return m_pixels.data() + size_t(y) * m_stride; }
    /// Row table: entry 0 is the top row.
    uint8_t* const* lineArray() { return m_rows.data(); }
    const uint8_t* const* lineArray() const { return m_rows.data(); }

    BitmapView view() const;

    /// Relabels a 32-bit bitmap as X8R8G8B8 or A8R8G8B8 without touching its bytes.
    void setAlphaFormat(PixelFormat format);

private:
    int32_t m_width = 0;
    int32_t m_height = 0;
    PixelFormat m_format = PixelFormat::X8R8G8B8;
    int32_t m_xResolution = 0;
    int32_t m_yResolution = 0;
    size_t m_stride = 0;
    std::vector<uint8_t> m_pixels;
    std::vector<uint8_t*> m_rows;
};

/// The desktop bitmap of the decoders and the analysis run; the same bitmap as PLBmp.
using PLWinBmp = PLBmp;

} // namespace imaging
