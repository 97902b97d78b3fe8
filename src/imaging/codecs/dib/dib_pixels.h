// SPDX-License-Identifier: GPL-3.0-or-later
// Reading the pixel bits of a device-independent bitmap, shared by the BMP decoder and the DIB
// reader of the metafile players: row sizes, palette indices, bit-field channels and the RLE4 /
// RLE8 stream. What a picture shows where the stream leaves pixels out, and whether a stream
// that ends early is an error, is each caller's policy (see RleTruncation and walkRle).
#pragma once

#include "imaging/byte_reader.h"
#include "imaging/codecs/common/decoder_support.h"
#include "imaging/pl_exception.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <string>
#include <vector>

namespace imaging::dib {

/// Bytes of one stored row: bits rounded up to whole 32-bit words.
inline uint64_t storedRowBytes(int64_t width, uint32_t bitCount)
{
    return (uint64_t(width) * bitCount + 31) / 32 * 4;
}

/// Bytes the pixels of one row take, without the padding to a 32-bit word.
inline uint64_t pixelRowBytes(int64_t width, uint32_t bitCount)
{
    return (uint64_t(width) * bitCount + 7) / 8;
}

/// The palette index of pixel `x` of a stored row of 1-, 2-, 4- or 8-bit pixels; the leftmost
/// pixel sits in the highest bits of its byte.
inline uint32_t indexAt(const uint8_t* row, int64_t x, uint32_t bitCount)
{
    const uint64_t bit = uint64_t(x) * bitCount;
    return (row[bit / 8] >> (8 - bitCount - bit % 8)) & ((1u << bitCount) - 1);
}

/// One colour channel of a bit-field pixel: the masked bits shifted down and scaled to 8 bits,
/// rounded to nearest.
class MaskedChannel {
public:
    /// `absentValue` is what the channel reads as when its mask is 0.
    MaskedChannel(uint32_t mask, uint8_t absentValue) : m_mask(mask), m_absent(absentValue)
    {
        if (mask == 0)
            return;
        m_shift = std::countr_zero(mask);
        m_max = mask >> m_shift;
        // Masks of up to 16 bits (all real files) scale through a table.
        if (m_max <= 0xFFFF) {
            m_table.resize(m_max + 1);
            for (uint32_t v = 0; v <= m_max; ++v)
                m_table[v] = scaleToByte(v, m_max);
        }
    }

    uint8_t operator()(uint32_t pixel) const
    {
        if (m_mask == 0)
            return m_absent;
        const uint32_t value = (pixel & m_mask) >> m_shift;
        return m_table.empty() ? scaleToByte(value, m_max) : m_table[value];
    }

private:
    uint32_t m_mask;
    uint8_t m_absent;
    int m_shift = 0;
    uint32_t m_max = 0;
    std::vector<uint8_t> m_table;
};

/// What a run-length stream that ends before its end-of-bitmap code means.
enum class RleTruncation {
    /// PLTextException(Truncated), unless the stream has just filled the last row: a BMP file
    /// is a whole picture, and a cut one is damaged.
    Fail,
    /// The pixels decoded so far stand: a metafile draws what its record holds.
    KeepDecoded,
};

/// Walks an RLE8 (`rle4` false) or RLE4 stream from the reader's position for a picture of
/// width x height and calls put(x, storedRow, index) for every pixel it sets inside the picture,
/// stored rows counted from the first row in the stream. Runs are clipped at the row end
/// (ImageMagick encodes each row up to its padded length of a multiple of 4 pixels, and the
/// excess must never reach the next row); delta and end codes skip pixels without calling
/// `put`, so a caller fills the picture first with what skipped pixels are to show. The loop is
/// bounded by the rows, never by a count read from the stream.
template <typename Put>
void walkRle(ByteReader& r, bool rle4, int64_t width, int64_t height, RleTruncation truncation,
             const char* what, Put&& put)
{
    const bool strict = truncation == RleTruncation::Fail;
    const auto truncated = [what](const std::string& detail) {
        throw PLTextException(PLErrorCode::Truncated, std::string(what) + ": " + detail);
    };
    int64_t x = 0;
    int64_t y = 0;
    const auto run = [&](int64_t count, auto&& indexOf) {
        const int64_t n = std::min<int64_t>(count, std::max<int64_t>(width - x, 0));
        for (int64_t i = 0; i < n; ++i, ++x)
            put(x, y, indexOf(i));
        x += count - n;
    };
    while (y < height) {
        if (r.remaining() < 2) {
            // A stream that fills the last row needs no end code.
            if (!strict || (y == height - 1 && x >= width))
                return;
            truncated("run-length data ends at row " + std::to_string(y));
        }
        const uint8_t count = r.u8();
        const uint8_t code = r.u8();
        if (count > 0) {
            run(count, [&](int64_t i) {
                return uint32_t(rle4 ? ((i & 1) ? code & 0x0F : code >> 4) : code);
            });
        } else if (code == 0) { // end of line
            x = 0;
            ++y;
        } else if (code == 1) { // end of bitmap
            return;
        } else if (code == 2) { // delta: move right and up
            const uint8_t dx = r.u8();
            const uint8_t dy = r.u8();
            if (r.failed()) {
                if (!strict)
                    return;
                truncated("run-length delta incomplete");
            }
            x += dx;
            y += dy;
        } else { // absolute run of `code` pixels, padded to a 16-bit boundary
            const size_t bytes = rle4 ? (code + 1u) / 2 : code;
            const auto literal = r.bytes(bytes + (strict ? bytes & 1 : 0));
            if (r.failed()) {
                if (!strict)
                    return;
                truncated("run-length literal incomplete");
            }
            run(code, [&](int64_t i) {
                return uint32_t(rle4 ? ((i & 1) ? literal[i / 2] & 0x0F : literal[i / 2] >> 4)
                                     : literal[i]);
            });
            if (!strict && (bytes & 1))
                r.u8(); // the padding byte; when it is missing, the stream ends here
        }
    }
}

} // namespace imaging::dib
