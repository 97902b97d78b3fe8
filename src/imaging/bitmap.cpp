// SPDX-License-Identifier: GPL-3.0-or-later
#include "imaging/bitmap.h"

#include "imaging/pl_exception.h"

#include <cstring>
#include <new>
#include <string>

namespace imaging {

const char* pixelFormatName(PixelFormat format)
{
    switch (format) {
    case PixelFormat::X8R8G8B8: return "X8R8G8B8";
    case PixelFormat::A8R8G8B8: return "A8R8G8B8";
    case PixelFormat::L8: return "L8";
    }
    // Returned only for a value outside the three enumerators.
    return "?";
}

int bytesPerPixel(PixelFormat format)
{
    // Both 32-bit formats take 4 bytes; only L8 takes 1.
    return format == PixelFormat::L8 ? 1 : 4;
}

PLBmp::PLBmp(const PLBmp& other)
{
    *this = other;
}

PLBmp& PLBmp::operator=(const PLBmp& other)
{
    if (this != &other) {
        create(other.m_width, other.m_height, other.m_format, other.m_xResolution,
               other.m_yResolution);
        if (!m_pixels.empty())
            std::memcpy(m_pixels.data(), other.m_pixels.data(), m_pixels.size());
    }
    return *this;
}

void PLBmp::create(int32_t width, int32_t height, PixelFormat format, int32_t xResolution,
                   int32_t yResolution)
{
    if (width < 0 || height < 0)
        throw PLTextException(PLErrorCode::Corrupt, "bitmap size " + std::to_string(width) + " x "
                                                        + std::to_string(height) + " is negative");
    // Rounds the row up to a multiple of 4 bytes: an L8 bitmap 3 pixels wide gives (3 + 3) & ~3 =
    // 4; a 32-bit bitmap 10 pixels wide gives 43 & ~3 = 40.
    const uint64_t stride = (uint64_t(width) * uint64_t(bytesPerPixel(format)) + 3) & ~uint64_t(3);
    const uint64_t bytes = stride * uint64_t(height);
    // Computed in 64 bits, so a width of up to INT32_MAX times 4 cannot overflow before it is
    // compared with the 2^40-byte cap.
    if (bytes > (uint64_t(1) << 40))
        throw PLTextException(PLErrorCode::TooLarge,
                              "bitmap of " + std::to_string(bytes) + " bytes is too large");
    try {
        // A bitmap reused for a picture of about the same size (the analysis run decodes file
        // after file into one bitmap) keeps its buffer: fresh pages cost more than the decoding
        // of a 12-megapixel JPEG itself. A much smaller picture gets a buffer of its own, so one
        // huge file does not pin its memory for the rest of the run.
        if (bytes <= m_pixels.capacity() && m_pixels.capacity() / 2 <= bytes) {
            m_pixels.assign(bytes, 0);
            m_rows.assign(static_cast<size_t>(height), nullptr);
        } else {
            // The old buffer goes first, so that the two are never held at once.
            std::vector<uint8_t>().swap(m_pixels);
            std::vector<uint8_t*>().swap(m_rows);
            // The size is cleared before the new allocation, so a bad_alloc leaves an empty bitmap
            // rather than one whose size points past its freed buffer.
            m_width = 0;
            m_height = 0;
            std::vector<uint8_t> pixels(bytes);
            std::vector<uint8_t*> rows(static_cast<size_t>(height));
            m_pixels.swap(pixels);
            m_rows.swap(rows);
        }
    } catch (const std::bad_alloc&) {
        throw PLTextException(PLErrorCode::NoMemory,
                              "no memory for a bitmap of " + std::to_string(bytes) + " bytes");
    }
    m_width = width;
    m_height = height;
    m_format = format;
    m_stride = size_t(stride);
    m_xResolution = xResolution;
    m_yResolution = yResolution;
    // The row table is rebuilt on every create, because a new buffer moves every row.
    for (int32_t y = 0; y < height; ++y)
        m_rows[size_t(y)] = m_pixels.data() + size_t(y) * m_stride;
}

void PLBmp::copyFrom(const PLBmp& source, PixelFormat format)
{
    if (&source == this) {
        if (format == m_format)
            return;
        // Converting in place would let create overwrite the pixels being read, so the source is
        // copied first.
        const PLBmp copy = source;
        copyFrom(copy, format);
        return;
    }
    create(source.m_width, source.m_height, format, source.m_xResolution, source.m_yResolution);
    const bool fromGrey = source.isSingleChannel();
    const bool toGrey = format == PixelFormat::L8;
    for (int32_t y = 0; y < m_height; ++y) {
        const uint8_t* in = source.row(y);
        uint8_t* out = row(y);
        if (fromGrey == toGrey) {
            // Only width times bytes per pixel is copied; the row padding keeps the zeros from
            // create.
            std::memcpy(out, in, size_t(m_width) * size_t(bytesPerPixel(format)));
        } else if (fromGrey) {
            for (int32_t x = 0; x < m_width; ++x) {
                out[4 * x] = out[4 * x + 1] = out[4 * x + 2] = in[x];
                out[4 * x + 3] = 0xFF;
            }
        } else {
            for (int32_t x = 0; x < m_width; ++x) {
                // Byte 0 is blue, byte 1 green and byte 2 red, and the weights add up to 1. A pure
                // green pixel (0, 255, 0) gives 182.37, truncated to 182.
                const double grey =
                    (in[4 * x + 1] * 0.71516 + in[4 * x + 2] * 0.212671) + in[4 * x] * 0.072169;
                out[x] = uint8_t(grey);
            }
        }
    }
}

BitmapView PLBmp::view() const
{
    BitmapView v;
    // An empty buffer gives a null top rather than a pointer from an empty vector.
    v.top = m_pixels.empty() ? nullptr : m_pixels.data();
    v.width = m_width;
    v.height = m_height;
    v.stride = ptrdiff_t(m_stride);
    v.bytesPerPixel = bytesPerPixel(m_format);
    return v;
}

void PLBmp::setAlphaFormat(PixelFormat format)
{
    // A call that involves L8, either as the current or the requested format, leaves the format
    // unchanged, since relabelling cannot change the bytes per pixel.
    if (m_format != PixelFormat::L8 && format != PixelFormat::L8)
        m_format = format;
}

} // namespace imaging
