// SPDX-License-Identifier: GPL-3.0-or-later
#include "imaging/codecs/dib/dib_reader.h"

#include "imaging/bitmap.h"
#include "imaging/byte_reader.h"
#include "imaging/codec.h"
#include "imaging/codecs/dib/dib_format.h"
#include "imaging/codecs/dib/dib_header.h"
#include "imaging/codecs/dib/dib_pixels.h"
#include "imaging/pl_exception.h"

#include <algorithm>
#include <string>
#include <string_view>

namespace imaging {

namespace {

using namespace imaging::dib;

struct DibHeader {
    uint32_t headerSize = 0; ///< 12 (core), 40, 52, 56, 64 (OS/2 2.x), 108 or 124
    int32_t width = 0;
    int32_t height = 0;               ///< negative for top-down rows
    uint16_t bitCount = 0;            ///< 1, 4, 8, 16, 24 or 32
    uint32_t compression = 0;         ///< BI_RGB, BI_RLE8, BI_RLE4, BI_BITFIELDS, ...
    uint32_t colourCount = 0;         ///< entries in the colour table
    uint32_t masks[4] = {0, 0, 0, 0}; ///< red, green, blue, alpha for bit fields
    size_t entrySize = 0;             ///< bytes of a colour-table entry
    size_t infoSize = 0;              ///< header, masks and colour table together
};

DibHeader readDibHeader(std::span<const uint8_t> info, DibColourUse use)
{
    ByteReader in(info);
    DibHeader h;
    h.headerSize = in.u32le();
    const bool known = h.headerSize == kCoreHeaderSize || h.headerSize == kInfoHeaderSize
                       || h.headerSize == kV2HeaderSize || h.headerSize == kV3HeaderSize
                       || h.headerSize == kOs2MaxHeaderSize || h.headerSize == kV4HeaderSize
                       || h.headerSize == kV5HeaderSize;
    if (!known)
        throw PLTextException(PLErrorCode::Corrupt,
                              "DIB header size " + std::to_string(h.headerSize) + " is unknown");
    const InfoFields f = readInfoFields(in, h.headerSize, MaskFields::AnyLongHeader);
    h.width = f.width;
    h.height = f.height;
    h.bitCount = f.bitCount;
    h.compression = f.compression;
    h.colourCount = f.colorsUsed;
    for (int i = 0; i < 4; ++i)
        h.masks[i] = f.masks[i];
    if (in.failed())
        throw PLTextException(PLErrorCode::Truncated, "DIB header is cut short");
    if (h.compression == kJpeg || h.compression == kPng) {
        // The bits are a whole JPEG or PNG file; only the header precedes them.
        h.infoSize = h.headerSize;
        return h;
    }
    if (h.compression > kAlphaBitFields)
        throw PLTextException(PLErrorCode::Corrupt,
                              "DIB compression " + std::to_string(h.compression) + " is unknown");
    switch (h.bitCount) {
    case 1:
    case 4:
    case 8:
    case 16:
    case 24:
    case 32: break;
    default:
        throw PLTextException(PLErrorCode::Unsupported,
                              "DIB with " + std::to_string(h.bitCount) + " bits per pixel");
    }
    if ((h.compression == kRle8 && h.bitCount != 8) || (h.compression == kRle4 && h.bitCount != 4))
        throw PLTextException(PLErrorCode::Corrupt,
                              "DIB run-length compression at the wrong depth");
    if (h.width <= 0 || h.height == 0 || h.height == INT32_MIN)
        throw PLTextException(PLErrorCode::Corrupt, "DIB size " + std::to_string(h.width) + " x "
                                                        + std::to_string(h.height) + " is empty");

    size_t offset = h.headerSize;
    const bool fieldMasks = h.compression == kBitFields || h.compression == kAlphaBitFields;
    if (fieldMasks && h.headerSize == kInfoHeaderSize) {
        ByteReader masks(info.subspan(std::min<size_t>(offset, info.size())));
        const int n = h.compression == kAlphaBitFields ? 4 : 3;
        for (int i = 0; i < n; ++i)
            h.masks[i] = masks.u32le();
        if (masks.failed())
            throw PLTextException(PLErrorCode::Truncated, "DIB bit-field masks are cut short");
        offset += size_t(n) * 4;
    }
    if (h.bitCount <= 8) {
        const uint32_t full = 1u << h.bitCount;
        // Writers put 0 for "all"; a larger count than the depth allows cannot be indexed.
        if (h.colourCount == 0 || h.colourCount > full)
            h.colourCount = full;
    }
    // Deeper pixels do not use the table; where the bits lie apart from the header (EMF) a
    // nonsensical count is harmless, and a packed DIB whose table runs past its end fails below.
    h.entrySize = use == DibColourUse::Palette ? 2 : rgbEntryBytes(h.headerSize);
    h.infoSize = offset + size_t(h.colourCount) * h.entrySize;
    return h;
}

uint32_t opaque(uint8_t r, uint8_t g, uint8_t b)
{
    return 0xFF000000u | (uint32_t(r) << 16) | (uint32_t(g) << 8) | b;
}

class DibDecoder {
public:
    DibDecoder(const DibHeader& h, std::span<const uint8_t> info, std::span<const uint8_t> bits,
               DibColourUse use, std::span<const uint32_t> palette, bool keepAlpha, DibScans scans)
        : m_h(h), m_bits(bits), m_keepAlpha(keepAlpha), m_scans(scans)
    {
        const size_t entrySize = h.entrySize;
        const size_t tableStart = h.infoSize - size_t(h.colourCount) * entrySize;
        if (h.bitCount <= 8) {
            m_colours.assign(size_t(1) << h.bitCount, opaque(0, 0, 0));
            ByteReader in(info.subspan(std::min(tableStart, info.size())));
            for (uint32_t i = 0; i < h.colourCount && in.remaining() >= entrySize; ++i) {
                if (use == DibColourUse::Palette) {
                    const uint16_t index = in.u16le();
                    m_colours[i] = palette.empty()
                                       ? opaque(uint8_t(index), uint8_t(index), uint8_t(index))
                                       : palette[std::min<size_t>(index, palette.size() - 1)];
                } else {
                    const uint8_t b = in.u8(), g = in.u8(), r = in.u8();
                    if (entrySize == 4)
                        in.u8();
                    m_colours[i] = opaque(r, g, b);
                }
            }
            // Writers that store fewer entries than the header says leave the rest black.
        }
    }

    DibImage decode(const DecodeLimits& limits)
    {
        DibImage img;
        img.width = m_h.width;
        img.bottomUp = m_h.height > 0;
        img.height = m_h.height > 0 ? m_h.height : -m_h.height;
        limits.checkDimensions(img.width, img.height, "DIB");
        limits.checkAlloc(uint64_t(img.width) * uint64_t(img.height) * 4, "DIB");
        const bool rle = m_h.compression == kRle8 || m_h.compression == kRle4;
        const uint64_t stride = storedRowBytes(img.width, m_h.bitCount);
        const bool band = !rle && m_scans.count > 0 && m_scans.count < uint32_t(img.height);
        m_rows = band ? int32_t(m_scans.count) : img.height;
        m_firstRow = band ? int64_t(m_scans.start) : 0;
        if (!rle && stride * uint64_t(m_rows) > m_bits.size()) {
            // A bitmap whose last row lacks only its padding is common; anything shorter is not.
            const uint64_t needed =
                stride * (uint64_t(m_rows) - 1) + pixelRowBytes(img.width, m_h.bitCount);
            if (needed > m_bits.size())
                throw PLTextException(PLErrorCode::Truncated,
                                      "DIB bits hold " + std::to_string(m_bits.size()) + " bytes, "
                                          + std::to_string(needed) + " needed");
        }
        // A run covers at most 255 pixels and an end-of-line code a whole row, so a tiny
        // compressed payload cannot honestly describe a giant bitmap.
        if (rle
            && uint64_t(img.width) * uint64_t(img.height)
                   > uint64_t(m_bits.size()) * std::max<uint64_t>(255, uint64_t(img.width)) + 65536)
            throw PLTextException(PLErrorCode::Corrupt,
                                  "DIB of " + std::to_string(img.width) + " x "
                                      + std::to_string(img.height) + " from "
                                      + std::to_string(m_bits.size()) + " compressed bytes");
        img.pixels.assign(size_t(img.width) * size_t(img.height),
                          rle || band ? 0u : opaque(0, 0, 0));
        if (rle)
            decodeRle(img);
        else
            decodePlain(img, size_t(stride));
        return img;
    }

private:
    uint32_t* rowOf(DibImage& img, int32_t fileRow)
    {
        const int32_t y = img.bottomUp ? img.height - 1 - fileRow : fileRow;
        return img.pixels.data() + size_t(y) * size_t(img.width);
    }

    void decodePlain(DibImage& img, size_t stride)
    {
        uint32_t masks[4] = {m_h.masks[0], m_h.masks[1], m_h.masks[2], m_h.masks[3]};
        const bool fields = m_h.compression == kBitFields || m_h.compression == kAlphaBitFields;
        if (!fields && m_h.bitCount == 16) {
            masks[0] = 0x7C00;
            masks[1] = 0x03E0;
            masks[2] = 0x001F;
            masks[3] = 0;
        }
        const bool alpha = fields && masks[3] != 0 && m_keepAlpha;
        const MaskedChannel red(masks[0], 0), green(masks[1], 0), blue(masks[2], 0);
        const MaskedChannel alphaChannel(alpha ? masks[3] : 0, 255);
        const auto fromFields = [&](uint32_t v) {
            return premultiplied(uint32_t(alphaChannel(v)) << 24 | uint32_t(red(v)) << 16
                                 | uint32_t(green(v)) << 8 | blue(v));
        };
        for (int32_t r = 0; r < m_rows; ++r) {
            if (m_firstRow + r >= img.height)
                break;
            const size_t start = size_t(r) * stride;
            const uint8_t* src = m_bits.data() + start;
            const size_t avail = m_bits.size() - std::min(start, m_bits.size());
            uint32_t* out = rowOf(img, int32_t(m_firstRow + r));
            for (int32_t x = 0; x < img.width; ++x) {
                const size_t bitPos = size_t(x) * m_h.bitCount;
                if ((bitPos + m_h.bitCount + 7) / 8 > avail)
                    break;
                const uint8_t* p = src + bitPos / 8;
                switch (m_h.bitCount) {
                case 1:
                case 4:
                case 8: out[x] = m_colours[indexAt(src, x, m_h.bitCount)]; break;
                case 16: out[x] = fromFields(uint32_t(p[0]) | (uint32_t(p[1]) << 8)); break;
                case 24: out[x] = opaque(p[2], p[1], p[0]); break;
                case 32: {
                    const uint32_t v = uint32_t(p[0]) | (uint32_t(p[1]) << 8)
                                       | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
                    if (fields)
                        out[x] = fromFields(v);
                    else
                        out[x] = m_keepAlpha ? premultiplied(v) : (v | 0xFF000000u);
                    break;
                }
                }
            }
        }
    }

    static uint32_t premultiplied(uint32_t argb)
    {
        const uint32_t a = argb >> 24;
        if (a == 255)
            return argb;
        auto scale = [a](uint32_t c) { return (c * a + 127) / 255; };
        return (a << 24) | (scale((argb >> 16) & 0xFF) << 16) | (scale((argb >> 8) & 0xFF) << 8)
               | scale(argb & 0xFF);
    }

    /// Pixels the stream skips stay transparent, so the metafile's background shows through,
    /// and a stream that ends early keeps what it decoded.
    void decodeRle(DibImage& img)
    {
        ByteReader in(m_bits);
        walkRle(in, m_h.compression == kRle4, img.width, img.height, RleTruncation::KeepDecoded,
                "DIB", [&](int64_t x, int64_t storedRow, uint32_t index) {
                    rowOf(img, int32_t(storedRow))[x] = m_colours[index];
                });
    }

    const DibHeader& m_h;
    std::span<const uint8_t> m_bits;
    bool m_keepAlpha;
    DibScans m_scans;
    int32_t m_rows = 0;     ///< stored rows to decode
    int64_t m_firstRow = 0; ///< storage-order row the first of them becomes
    std::vector<uint32_t> m_colours;
};

/// The registered codec called `name`.
const FormatCodec& codecNamed(std::string_view name)
{
    for (const FormatCodec& codec : allCodecs())
        if (name == codec.name)
            return codec;
    throw PLTextException(PLErrorCode::Internal, "no " + std::string(name) + " codec registered");
}

/// A DIB whose bits are a JPEG or PNG file, decoded by those formats' own decoders, found in the
/// registry so that this reader depends on no particular codec.
DibImage decodeEmbedded(const DibHeader& h, std::span<const uint8_t> bits,
                        const DecodeLimits& limits)
{
    PLBmp bmp;
    try {
        codecNamed(h.compression == kJpeg ? "JPEG" : "PNG").decode(bits, bmp, limits);
    } catch (const PLTextException& e) {
        // Bits that are no JPEG or PNG at all make a broken bitmap, not a file of another type.
        if (e.code() == PLErrorCode::NotThisFormat)
            throw PLTextException(PLErrorCode::Corrupt, std::string("DIB payload: ") + e.what());
        throw;
    }
    DibImage img;
    img.width = bmp.width();
    img.height = bmp.height();
    img.bottomUp = h.height > 0;
    img.pixels.resize(size_t(img.width) * size_t(img.height));
    for (int32_t y = 0; y < img.height; ++y) {
        const uint8_t* row = bmp.row(y);
        for (int32_t x = 0; x < img.width; ++x) {
            const uint8_t* p = row + 4 * size_t(x);
            const uint32_t a = p[3];
            auto scale = [a](uint32_t c) { return (c * a + 127) / 255; };
            img.pixels[size_t(y) * size_t(img.width) + size_t(x)] =
                (a << 24) | (scale(p[2]) << 16) | (scale(p[1]) << 8) | scale(p[0]);
        }
    }
    return img;
}

} // namespace

size_t dibInfoSize(std::span<const uint8_t> info)
{
    return readDibHeader(info, DibColourUse::Rgb).infoSize;
}

DibImage decodeDib(std::span<const uint8_t> info, std::span<const uint8_t> bits,
                   const DecodeLimits& limits, DibColourUse use, std::span<const uint32_t> palette,
                   bool keepAlpha, DibScans scans)
{
    const DibHeader h = readDibHeader(info, use);
    if (h.compression == kJpeg || h.compression == kPng)
        return decodeEmbedded(h, bits, limits);
    // Some writers store fewer colour-table entries than the header implies; the rest stay
    // black (the loop below reads only what is there).
    DibDecoder decoder(h, info, bits, use, palette, keepAlpha, scans);
    return decoder.decode(limits);
}

DibImage decodePackedDib(std::span<const uint8_t> packed, const DecodeLimits& limits,
                         DibColourUse use, std::span<const uint32_t> palette, bool keepAlpha,
                         DibScans scans)
{
    const DibHeader h = readDibHeader(packed, use);
    if (h.compression == kJpeg || h.compression == kPng)
        return decodeEmbedded(h, packed.subspan(std::min(h.infoSize, packed.size())), limits);
    if (h.infoSize > packed.size())
        throw PLTextException(PLErrorCode::Truncated, "DIB colour table is cut short");
    DibDecoder decoder(h, packed, packed.subspan(h.infoSize), use, palette, keepAlpha, scans);
    return decoder.decode(limits);
}

} // namespace imaging
