// SPDX-License-Identifier: GPL-3.0-or-later
#include "imaging/codecs/pict/pict_pixmap.h"

#include "imaging/codecs/pict/pict_player.h"

#include "imaging/codecs/common/packbits.h"
#include "imaging/pl_exception.h"

#include <cairo.h>

#include <algorithm>
#include <cstring>
#include <string>

namespace imaging::pict {

void SurfaceDeleter::operator()(cairo_surface_t* surface) const
{
    cairo_surface_destroy(surface);
}

void PatternDeleter::operator()(cairo_pattern_t* pattern) const
{
    cairo_pattern_destroy(pattern);
}

namespace {

[[noreturn]] void fail(PLErrorCode code, const std::string& what)
{
    throw PLTextException(code, "PICT: " + what);
}

/// How the rows of a pixel map are stored.
enum class Storage {
    Raw,        ///< rowBytes bytes per row as they are
    DropPad,    ///< 3 bytes R, G, B per pixel, no byte counts
    ByteRuns,   ///< byte count, then PackBits into rowBytes bytes
    WordRuns,   ///< byte count, then word runs into rowBytes bytes
    PlanarRuns, ///< byte count, then PackBits into cmpCount planes of width bytes
};

Storage storageOf(const PixMapInfo& info, bool packedOpcode)
{
    // QuickDraw records narrow rows and BitsRect/BitsRgn without packing.
    if (info.rowBytes < kMinPackedRowBytes || !packedOpcode)
        return Storage::Raw;
    if (info.pixelSize <= 8)
        return info.packType == pack::kNone ? Storage::Raw : Storage::ByteRuns;
    if (info.pixelSize == 16) {
        if (info.packType == pack::kNone)
            return Storage::Raw;
        if (info.packType == pack::kDefault || info.packType == pack::kWordRuns)
            return Storage::WordRuns;
    } else {
        if (info.packType == pack::kNone)
            return Storage::Raw;
        if (info.packType == pack::kDropPad)
            return Storage::DropPad;
        if (info.packType == pack::kDefault || info.packType == pack::kPlanarRuns)
            return Storage::PlanarRuns;
    }
    fail(PLErrorCode::Unsupported, "pack type " + std::to_string(info.packType) + " for "
                                       + std::to_string(info.pixelSize) + "-bit pixels");
}

uint32_t expand5(uint32_t v)
{
    return (v << 3) | (v >> 2);
}

/// Converts one unpacked row into opaque ARGB pixels.
void convertRow(const PixMapInfo& info, Storage storage, std::span<const uint8_t> row,
                const Palette& palette, uint32_t* out, int32_t width)
{
    const int size = info.pixelSize;
    if (size <= 8) {
        const unsigned mask = (1u << size) - 1;
        for (int32_t x = 0; x < width; ++x) {
            const size_t bit = size_t(x) * size;
            const unsigned shift = 8 - size - unsigned(bit & 7);
            out[x] = palette[(row[bit >> 3] >> shift) & mask];
        }
    } else if (size == 16) {
        for (int32_t x = 0; x < width; ++x) {
            const uint32_t v = uint32_t(row[2 * x] << 8) | row[2 * x + 1];
            out[x] = 0xFF000000u | (expand5((v >> 10) & 31) << 16) | (expand5((v >> 5) & 31) << 8)
                     | expand5(v & 31);
        }
    } else if (storage == Storage::PlanarRuns) {
        // With four components the alpha plane comes first; QuickDraw ignores it.
        const size_t plane = size_t(width);
        const size_t red = info.cmpCount == 4 ? plane : 0;
        for (int32_t x = 0; x < width; ++x)
            out[x] = 0xFF000000u | (uint32_t(row[red + x]) << 16)
                     | (uint32_t(row[red + plane + x]) << 8) | row[red + 2 * plane + x];
    } else {
        const size_t step = storage == Storage::DropPad ? 3 : 4;
        const size_t first = storage == Storage::DropPad ? 0 : 1;
        for (int32_t x = 0; x < width; ++x) {
            const uint8_t* p = row.data() + size_t(x) * step + first;
            out[x] = 0xFF000000u | (uint32_t(p[0]) << 16) | (uint32_t(p[1]) << 8) | p[2];
        }
    }
}

} // namespace

bool unpackWordRuns(ByteReader& in, std::span<uint8_t> out)
{
    size_t pos = 0;
    while (pos < out.size()) {
        if (in.atEnd())
            return false;
        const int8_t n = int8_t(in.u8());
        if (n == -128)
            continue;
        const size_t words = n >= 0 ? size_t(n) + 1 : size_t(1 - n);
        if (2 * words > out.size() - pos)
            return false;
        if (n >= 0) {
            const auto literal = in.bytes(2 * words);
            if (literal.empty())
                return false;
            std::memcpy(out.data() + pos, literal.data(), literal.size());
            pos += literal.size();
        } else {
            const auto word = in.bytes(2);
            if (word.empty())
                return false;
            for (size_t i = 0; i < words; ++i, pos += 2) {
                out[pos] = word[0];
                out[pos + 1] = word[1];
            }
        }
    }
    return true;
}

PixMapInfo readPixMapInfo(ByteReader& in, bool forceDirect)
{
    PixMapInfo info;
    const uint16_t rowBytes = in.u16be();
    info.isPixMap = forceDirect || (rowBytes & kPixMapFlag) != 0;
    info.rowBytes = rowBytes & kRowBytesMask;
    info.bounds = readRect(in);
    if (info.isPixMap) {
        in.skip(2); // pmVersion
        info.packType = in.u16be();
        in.skip(4); // packSize
        const uint32_t hRes = in.u32be();
        in.skip(4); // vRes
        in.skip(2); // pixelType
        info.pixelSize = in.u16be();
        info.cmpCount = in.u16be();
        in.skip(2 + 4 + 4 + 4); // cmpSize, planeBytes, pmTable, pmReserved
        info.xResolution = int32_t((hRes + 0x8000) >> 16);
    }
    if (in.failed())
        fail(PLErrorCode::Truncated, "pixel map record ends early");
    switch (info.pixelSize) {
    case 1:
    case 2:
    case 4:
    case 8:
    case 16:
    case 32: break;
    default: fail(PLErrorCode::Unsupported, std::to_string(info.pixelSize) + "-bit pixels");
    }
    if (info.bounds.empty())
        fail(PLErrorCode::Corrupt, "empty pixel map bounds");
    // The stored rowBytes is a hint only if it holds the pixels the bounds promise.
    const uint64_t minRowBytes = (uint64_t(info.bounds.width()) * info.pixelSize + 7) / 8;
    if (info.rowBytes < minRowBytes)
        fail(PLErrorCode::Corrupt, "rowBytes " + std::to_string(info.rowBytes) + " too small for "
                                       + std::to_string(info.bounds.width()) + " pixels");
    return info;
}

Palette readColorTable(ByteReader& in)
{
    Palette palette;
    palette.fill(0xFF000000u);
    in.skip(4); // ctSeed
    const uint16_t flags = in.u16be();
    // ctSize is the entry count minus one; an empty table stores -1.
    const int32_t entries = int32_t(int16_t(in.u16be())) + 1;
    for (int32_t i = 0; i < entries && !in.failed(); ++i) {
        const uint16_t value = in.u16be();
        const uint16_t r = in.u16be();
        const uint16_t g = in.u16be();
        const uint16_t b = in.u16be();
        const uint32_t index = (flags & kDeviceColorTable) ? uint32_t(i) : value;
        if (index < palette.size())
            palette[index] = argbFromRgb16(r, g, b);
    }
    if (in.failed())
        fail(PLErrorCode::Truncated, "colour table ends early");
    return palette;
}

Palette bitMapPalette(Argb foreground, Argb background)
{
    Palette palette;
    palette.fill(foreground);
    palette[0] = background;
    return palette;
}

SurfacePtr createSurface(int32_t width, int32_t height, const DecodeLimits& limits)
{
    limits.checkDimensions(width, height, "PICT image");
    limits.checkAlloc(uint64_t(width) * uint64_t(height) * 4, "PICT image");
    SurfacePtr surface(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height));
    const cairo_status_t status = cairo_surface_status(surface.get());
    if (status == CAIRO_STATUS_INVALID_SIZE)
        fail(PLErrorCode::TooLarge,
             "image of " + std::to_string(width) + " x " + std::to_string(height) + " pixels");
    if (status != CAIRO_STATUS_SUCCESS)
        fail(PLErrorCode::NoMemory, "cannot allocate an image");
    return surface;
}

SurfacePtr readPixData(ByteReader& in, const PixMapInfo& info, const Palette& palette,
                       const DecodeLimits& limits, bool packedOpcode)
{
    const int32_t width = info.bounds.width();
    const int32_t height = info.bounds.height();
    const Storage storage = storageOf(info, packedOpcode);
    size_t rowLength = info.rowBytes;
    if (storage == Storage::DropPad)
        rowLength = size_t(width) * 3;
    else if (storage == Storage::PlanarRuns) {
        // The planes are the row: red, green and blue must all be there.
        if (info.cmpCount != 3 && info.cmpCount != 4)
            fail(PLErrorCode::Corrupt, std::to_string(info.cmpCount) + " components per pixel");
        rowLength = size_t(width) * size_t(info.cmpCount);
    } else if (storage == Storage::WordRuns)
        rowLength &= ~size_t(1);

    // Plausibility before allocating: unpacked rows are all there, packed rows need at least
    // their count byte each and PackBits expands at most 64-fold (a 2-byte run of 128 bytes).
    const uint64_t remaining = in.remaining();
    const uint64_t unpacked = uint64_t(rowLength) * uint64_t(height);
    if (storage == Storage::Raw || storage == Storage::DropPad) {
        if (unpacked > remaining)
            fail(PLErrorCode::Truncated, "pixel data ends early");
    } else if (uint64_t(height) > remaining || unpacked > remaining * 64) {
        fail(PLErrorCode::Truncated, "packed pixel data too short for the bounds");
    }
    SurfacePtr surface = createSurface(width, height, limits);
    cairo_surface_flush(surface.get());
    unsigned char* pixels = cairo_image_surface_get_data(surface.get());
    const int stride = cairo_image_surface_get_stride(surface.get());
    std::vector<uint8_t> row(rowLength);
    const bool wordCount = info.rowBytes > kWordCountRowBytes;
    for (int32_t y = 0; y < height; ++y) {
        std::span<const uint8_t> data;
        if (storage == Storage::Raw || storage == Storage::DropPad) {
            data = in.bytes(rowLength);
        } else {
            const size_t count = wordCount ? in.u16be() : in.u8();
            ByteReader packed(in.bytes(count));
            if (in.failed())
                fail(PLErrorCode::Truncated, "packed row " + std::to_string(y) + " ends early");
            const bool ok = storage == Storage::WordRuns ? unpackWordRuns(packed, row)
                                                         : unpackBits(packed, row);
            if (!ok)
                fail(PLErrorCode::Corrupt, "packed row " + std::to_string(y) + " does not fill its "
                                               + std::to_string(row.size()) + " bytes");
            data = row;
        }
        if (in.failed())
            fail(PLErrorCode::Truncated, "pixel row " + std::to_string(y) + " ends early");
        convertRow(info, storage, data, palette,
                   reinterpret_cast<uint32_t*>(pixels + size_t(y) * size_t(stride)), width);
    }
    cairo_surface_mark_dirty(surface.get());
    return surface;
}

// The player's pixel opcodes and pixel patterns.

void PictPlayer::readPixPattern(Pattern& pattern)
{
    const uint16_t type = m_in.u16be();
    readOldPattern(pattern);
    if (type == kDitherPattern) {
        const uint16_t r = m_in.u16be();
        const uint16_t g = m_in.u16be();
        const uint16_t b = m_in.u16be();
        expectRecord("dither pattern");
        pattern.pixPat.reset(cairo_pattern_create_rgb(r / 65535.0, g / 65535.0, b / 65535.0));
        return;
    }
    const PixMapInfo info = readPixMapInfo(m_in, false);
    Palette palette =
        info.isPixMap ? readColorTable(m_in) : bitMapPalette(m_foreground, m_background);
    SurfacePtr image = readPixData(m_in, info, palette, m_limits);
    pattern.pixPat.reset(cairo_pattern_create_for_surface(image.get()));
    cairo_pattern_set_extend(pattern.pixPat.get(), CAIRO_EXTEND_REPEAT);
    cairo_pattern_set_filter(pattern.pixPat.get(), CAIRO_FILTER_NEAREST);
    cairo_matrix_t align;
    cairo_matrix_init_translate(&align, -info.bounds.left, -info.bounds.top);
    cairo_pattern_set_matrix(pattern.pixPat.get(), &align);
}

void PictPlayer::bitsOpcode(uint16_t opcode)
{
    const bool direct = opcode == op::kDirectBitsRect || opcode == op::kDirectBitsRgn;
    const bool withMask = (opcode & 1) != 0;
    if (direct)
        m_in.skip(4); // baseAddr
    const PixMapInfo info = readPixMapInfo(m_in, direct);
    Palette palette {};
    if (info.isPixMap && !direct)
        palette = readColorTable(m_in);
    const Rect srcRect = readRect(m_in);
    const Rect dstRect = readRect(m_in);
    const int transfer = m_in.u16be() & ~mode::kDitherFlag;
    expectRecord("pixel map");
    Region mask;
    if (withMask)
        mask = readRegion(m_in);
    if (!info.isPixMap) {
        // A BitMap takes the port's colours; the or/bic modes leave its zero bits alone.
        constexpr Argb kClear = 0;
        Argb one = m_foreground;
        Argb zero = m_background;
        if (transfer < 8) {
            const int base = transfer & 3;
            if (transfer & mode::kNotFlag)
                std::swap(one, zero);
            if (base == mode::kSrcBic)
                one = m_background;
            if (base != mode::kSrcCopy)
                zero = kClear;
        }
        palette = bitMapPalette(one, zero);
    }
    const bool packedOpcode = opcode != op::kBitsRect && opcode != op::kBitsRgn;
    SurfacePtr image = readPixData(m_in, info, palette, m_limits, packedOpcode);
    if (insideFallbackArea(dstRect.left, dstRect.top, dstRect.right, dstRect.bottom))
        return;
    m_hideFallback = false;
    drawImage(image.get(), info.bounds, srcRect, dstRect, withMask ? &mask : nullptr);
}

void PictPlayer::drawImage(cairo_surface_t* image, const Rect& bounds, const Rect& srcRect,
                           const Rect& dstRect, const Region* mask)
{
    if (srcRect.empty() || dstRect.empty())
        return;
    cairo_t* cr = m_cr;
    charge(dstRect.left, dstRect.top, dstRect.right, dstRect.bottom);
    cairo_save(cr);
    cairo_new_path(cr);
    cairo_rectangle(cr, dstRect.left, dstRect.top, dstRect.width(), dstRect.height());
    cairo_clip(cr);
    if (mask) {
        chargeRegion(*mask);
        cairo_new_path(cr);
        addRegionPath(cr, *mask);
        if (mask->bbox.empty())
            cairo_rectangle(cr, 0, 0, 0, 0);
        cairo_clip(cr);
    }
    const double sx = double(dstRect.width()) / srcRect.width();
    const double sy = double(dstRect.height()) / srcRect.height();
    cairo_translate(cr, dstRect.left, dstRect.top);
    cairo_scale(cr, sx, sy);
    cairo_set_source_surface(cr, image, bounds.left - srcRect.left, bounds.top - srcRect.top);
    cairo_pattern_t* source = cairo_get_source(cr);
    cairo_pattern_set_extend(source, CAIRO_EXTEND_PAD);
    cairo_pattern_set_filter(source, sx >= 1 && sy >= 1 ? CAIRO_FILTER_NEAREST : CAIRO_FILTER_GOOD);
    cairo_paint(cr);
    cairo_restore(cr);
}

} // namespace imaging::pict
