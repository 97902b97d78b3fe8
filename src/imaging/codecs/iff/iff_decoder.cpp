// SPDX-License-Identifier: GPL-3.0-or-later
#include "imaging/codecs/iff/iff_codec.h"

#include "imaging/byte_reader.h"
#include "imaging/codecs/common/packbits.h"
#include "imaging/codecs/iff/iff_format.h"
#include "imaging/pl_exception.h"

#include <algorithm>
#include <array>
#include <optional>
#include <string>
#include <vector>

namespace imaging::iff {

namespace {

[[noreturn]] void fail(PLErrorCode code, const std::string& detail)
{
    throw PLTextException(code, "IFF: " + detail);
}

std::string str(uint64_t value)
{
    return std::to_string(value);
}

/// What the chunk walk found; offsets are absolute and every chunk lies inside the file.
struct Chunks {
    uint32_t formType = 0;
    std::optional<BitmapHeader> bmhd;
    uint64_t cmapOffset = 0;
    uint64_t cmapLength = 0;
    uint32_t camg = 0;
    int32_t xDpi = 0;
    int32_t yDpi = 0;
    std::optional<uint64_t> bodyOffset;
    uint64_t bodyLength = 0;
};

BitmapHeader parseBmhd(std::span<const uint8_t> data)
{
    ByteReader in(data);
    BitmapHeader h;
    h.w = in.u16be();
    h.h = in.u16be();
    h.x = in.s16be();
    h.y = in.s16be();
    h.nPlanes = in.u8();
    h.masking = in.u8();
    h.compression = in.u8();
    h.pad1 = in.u8();
    h.transparentColor = in.u16be();
    h.xAspect = in.u8();
    h.yAspect = in.u8();
    h.pageWidth = in.s16be();
    h.pageHeight = in.s16be();
    return h;
}

Chunks walkChunks(ImageSource& source)
{
    const std::vector<uint8_t> formHeader = source.prefix(kFormHeaderBytes);
    ByteReader form(formHeader);
    const uint32_t id = form.u32be();
    const uint64_t formLength = form.u32be();
    Chunks chunks;
    chunks.formType = form.u32be();
    if (form.failed())
        fail(PLErrorCode::Truncated, "file ends inside the FORM header");
    if (id != kForm || (chunks.formType != kIlbm && chunks.formType != kPbm))
        fail(PLErrorCode::NotThisFormat, "not a FORM of type ILBM or PBM");
    // Some writers get the FORM length wrong; every chunk is checked against the file itself,
    // so the walk simply stops at whichever end comes first.
    const uint64_t end = std::min<uint64_t>(kChunkHeaderBytes + formLength, source.size());

    uint64_t pos = kFormHeaderBytes;
    // Every chunk takes at least 8 bytes, so the walk ends after at most length / 8 steps.
    while (end >= kChunkHeaderBytes && pos <= end - kChunkHeaderBytes) {
        const std::vector<uint8_t> chunkHeader = source.range(pos, kChunkHeaderBytes);
        ByteReader head(chunkHeader);
        const uint32_t chunk = head.u32be();
        const uint64_t length = head.u32be();
        const uint64_t data = pos + kChunkHeaderBytes;
        if (length > source.size() - data)
            fail(PLErrorCode::Truncated, "chunk at " + str(pos) + " claims " + str(length)
                                             + " bytes, the file ends at " + str(source.size()));
        if (chunk == kBmhd) {
            if (length < kBmhdBytes)
                fail(PLErrorCode::Corrupt, "BMHD of " + str(length) + " bytes is shorter than 20");
            chunks.bmhd = parseBmhd(source.range(data, kBmhdBytes));
        } else if (chunk == kCmap) {
            chunks.cmapOffset = data;
            chunks.cmapLength = length;
        } else if (chunk == kCamg && length >= 4) {
            const std::vector<uint8_t> camg = source.range(data, 4);
            chunks.camg = ByteReader(camg).u32be();
        } else if (chunk == kDpi && length >= kDpiBytes) {
            const std::vector<uint8_t> dpiBytes = source.range(data, kDpiBytes);
            ByteReader dpi(dpiBytes);
            chunks.xDpi = dpi.u16be();
            chunks.yDpi = dpi.u16be();
        } else if (chunk == kBody) {
            chunks.bodyOffset = data;
            chunks.bodyLength = length;
        }
        pos = data + length + (length & 1);
    }
    if (!chunks.bmhd)
        fail(PLErrorCode::Corrupt, "no BMHD chunk");
    if (!chunks.bodyOffset)
        fail(PLErrorCode::Corrupt, "no BODY chunk");
    return chunks;
}

/// How the planes of a row become colours.
enum class PixelModel { Indexed, Ham, Deep, Chunky };

struct Geometry {
    PixelModel model = PixelModel::Indexed;
    int planes = 0;          ///< colour planes
    size_t planeBytes = 0;   ///< bytes of one plane row (ILBM) or of a whole row (PBM)
    size_t rowBytes = 0;     ///< bytes of one row, mask plane included
    int deepChannels = 0;    ///< 3 (RGB) or 4 (RGBA) for true colour
    int deepChannelBits = 0; ///< 8 or 16 for true colour
};

Geometry geometryOf(const Chunks& chunks)
{
    const BitmapHeader& h = *chunks.bmhd;
    if (h.compression != kCompressionNone && h.compression != kCompressionByteRun1)
        fail(PLErrorCode::Unsupported, "compression " + str(h.compression));
    if (h.masking > kMaskLasso)
        fail(PLErrorCode::Corrupt, "masking " + str(h.masking) + " is unknown");
    Geometry g;
    g.planes = h.nPlanes;
    if (chunks.formType == kPbm) {
        if (h.nPlanes != 8 || h.masking == kMaskHasMask)
            fail(PLErrorCode::Unsupported, "PBM with " + str(h.nPlanes) + " planes or a mask");
        g.model = PixelModel::Chunky;
        g.planeBytes = size_t(h.w) + (h.w & 1u); // rows are padded to an even length
        g.rowBytes = g.planeBytes;
        return g;
    }
    if (h.nPlanes >= 1 && h.nPlanes <= 8) {
        const bool ham = (chunks.camg & kCamgHam) && (h.nPlanes == 6 || h.nPlanes == 8);
        g.model = ham ? PixelModel::Ham : PixelModel::Indexed;
    } else if (h.nPlanes == 24 || h.nPlanes == 32 || h.nPlanes == 48 || h.nPlanes == 64) {
        g.model = PixelModel::Deep;
        g.deepChannels = h.nPlanes == 32 || h.nPlanes == 64 ? 4 : 3;
        g.deepChannelBits = h.nPlanes / g.deepChannels;
    } else if (h.nPlanes == 0) {
        fail(PLErrorCode::Corrupt, "BMHD has no planes");
    } else {
        fail(PLErrorCode::Unsupported, str(h.nPlanes) + " bitplanes");
    }
    g.planeBytes = (size_t(h.w) + 15) / 16 * 2; // plane rows are padded to 16 bits
    g.rowBytes = g.planeBytes * (size_t(h.nPlanes) + (h.masking == kMaskHasMask ? 1 : 0));
    return g;
}

using Palette = std::array<std::array<uint8_t, 3>, 256>;

/// The colour map padded with black to 256 entries; indices past the CMAP thus show black.
/// Without a CMAP, a grey ramp over the index range stands in.
Palette buildPalette(std::span<const uint8_t> file, const Chunks& chunks, const Geometry& g)
{
    Palette palette {};
    const size_t entries = std::min<size_t>(size_t(chunks.cmapLength / 3), 256);
    if (entries == 0) {
        const int maxIndex = (1 << std::min(g.planes, 8)) - 1;
        for (int i = 0; i <= maxIndex; ++i)
            palette[size_t(i)].fill(uint8_t(i * 255 / std::max(maxIndex, 1)));
        return palette;
    }
    const auto cmap = file.subspan(size_t(chunks.cmapOffset), entries * 3);
    // Amiga OCS/ECS hardware had 4 bits per gun, and many writers store those nibbles shifted
    // up with a zero low nibble (0xF0 for full intensity). When every value looks like that,
    // replicate the nibble so that full intensity becomes 0xFF.
    const bool fourBit =
        std::all_of(cmap.begin(), cmap.end(), [](uint8_t v) { return (v & 0x0F) == 0; });
    for (size_t i = 0; i < entries; ++i)
        for (size_t c = 0; c < 3; ++c) {
            const uint8_t v = cmap[3 * i + c];
            palette[i][c] = fourBit ? uint8_t(v | (v >> 4)) : v;
        }
    // Extra-Halfbrite: the upper 32 colours are the lower 32 at half brightness, made by the
    // display hardware whatever the CMAP holds there.
    if (g.model == PixelModel::Indexed && g.planes == 6 && (chunks.camg & kCamgExtraHalfbrite))
        for (size_t i = 0; i < 32; ++i)
            for (size_t c = 0; c < 3; ++c)
                palette[32 + i][c] = uint8_t(palette[i][c] >> 1);
    return palette;
}

/// Gathers bit x of `count` consecutive planes starting at `first` into a number, the first
/// plane giving the lowest bit.
uint32_t gatherBits(const uint8_t* row, size_t planeBytes, int first, int count, size_t x)
{
    const size_t byte = x / 8;
    const int shift = 7 - int(x % 8);
    uint32_t value = 0;
    for (int p = count - 1; p >= 0; --p)
        value = (value << 1) | ((row[size_t(first + p) * planeBytes + byte] >> shift) & 1u);
    return value;
}

void convertRow(const uint8_t* row, const BitmapHeader& h, const Geometry& g,
                const Palette& palette, uint8_t* out)
{
    const bool transparentIndex = h.masking == kMaskTransparentColor;
    const bool maskPlane = h.masking == kMaskHasMask && g.model != PixelModel::Chunky;
    std::array<uint8_t, 3> ham = palette[0]; // each row starts from the background colour
    const int hamDataBits = g.planes - 2;
    for (size_t x = 0; x < h.w; ++x, out += 4) {
        std::array<uint8_t, 3> rgb {};
        uint8_t alpha = 0xFF;
        switch (g.model) {
        case PixelModel::Chunky:
        case PixelModel::Indexed: {
            const uint32_t index = g.model == PixelModel::Chunky
                                       ? row[x]
                                       : gatherBits(row, g.planeBytes, 0, g.planes, x);
            rgb = palette[index];
            if (transparentIndex && index == h.transparentColor)
                alpha = 0;
            break;
        }
        case PixelModel::Ham: {
            const uint32_t value = gatherBits(row, g.planeBytes, 0, g.planes, x);
            const uint32_t data = value & ((1u << hamDataBits) - 1);
            // HAM6 comes from 4-bit hardware: its 4 data bits scale to 8 like the colour map.
            // HAM8 replaces the upper 6 bits of the component and keeps the lower 2, as the
            // AGA chip set does.
            const auto modify = [&](uint8_t old) {
                return hamDataBits == 4 ? uint8_t(data * 17) : uint8_t(data << 2 | (old & 3u));
            };
            switch (value >> hamDataBits) {
            case 0: ham = palette[data]; break;
            case 1: ham[2] = modify(ham[2]); break;  // blue
            case 2: ham[0] = modify(ham[0]); break;  // red
            default: ham[1] = modify(ham[1]); break; // green
            }
            rgb = ham;
            break;
        }
        case PixelModel::Deep: {
            // Each channel's planes run from its lowest bit up; the top 8 make the byte.
            const int skip = g.deepChannelBits - 8;
            for (int c = 0; c < 3; ++c)
                rgb[size_t(c)] =
                    uint8_t(gatherBits(row, g.planeBytes, c * g.deepChannelBits + skip, 8, x));
            if (g.deepChannels == 4)
                alpha = uint8_t(gatherBits(row, g.planeBytes, 3 * g.deepChannelBits + skip, 8, x));
            break;
        }
        }
        if (maskPlane && gatherBits(row, g.planeBytes, g.planes, 1, x) == 0)
            alpha = 0;
        out[0] = rgb[2];
        out[1] = rgb[1];
        out[2] = rgb[0];
        out[3] = alpha;
    }
}

} // namespace

bool sniff(std::span<const uint8_t> head)
{
    return head.size() >= 12 && head[0] == 'F' && head[1] == 'O' && head[2] == 'R' && head[3] == 'M'
           && ((head[8] == 'I' && head[9] == 'L' && head[10] == 'B' && head[11] == 'M')
               || (head[8] == 'P' && head[9] == 'B' && head[10] == 'M' && head[11] == ' '));
}

ImageInfo readHeader(ImageSource& source, const DecodeLimits& limits)
{
    const Chunks chunks = walkChunks(source);
    geometryOf(chunks);
    limits.checkDimensions(chunks.bmhd->w, chunks.bmhd->h, "IFF");
    return ImageInfo {chunks.bmhd->w, chunks.bmhd->h, chunks.xDpi, chunks.yDpi};
}

void decode(std::span<const uint8_t> file, PLBmp& out, const DecodeLimits& limits)
{
    MemorySource source(file);
    const Chunks chunks = walkChunks(source);
    const Geometry g = geometryOf(chunks);
    const BitmapHeader& h = *chunks.bmhd;
    limits.checkDimensions(h.w, h.h, "IFF");

    const uint64_t declared = uint64_t(g.rowBytes) * h.h;
    if (h.compression == kCompressionNone && declared > chunks.bodyLength)
        fail(PLErrorCode::Truncated, "BMHD promises " + str(declared)
                                         + " bytes of rows, BODY holds " + str(chunks.bodyLength));
    if (h.compression == kCompressionByteRun1
        && declared > chunks.bodyLength * kLargestRleExpansion)
        fail(PLErrorCode::Corrupt, "BMHD claims " + str(declared)
                                       + " bytes of rows, implausible for a BODY of "
                                       + str(chunks.bodyLength) + " bytes");
    limits.checkAlloc(uint64_t(h.w) * h.h * 4, "IFF");

    const Palette palette = buildPalette(file, chunks, g);
    PLBmp bmp;
    bmp.create(h.w, h.h, PixelFormat::A8R8G8B8, chunks.xDpi, chunks.yDpi);
    ByteReader body(file.subspan(size_t(*chunks.bodyOffset), size_t(chunks.bodyLength)));
    std::vector<uint8_t> row(g.rowBytes);
    for (int y = 0; y < h.h; ++y) {
        if (h.compression == kCompressionNone) {
            const auto bytes = body.bytes(row.size());
            std::copy(bytes.begin(), bytes.end(), row.begin());
        } else if (!unpackBits(body, row)) {
            // Runs are unpacked one row at a time: a run that would cross into the next row
            // is damage, a BODY that ends first is truncation.
            if (body.failed() || body.atEnd())
                fail(PLErrorCode::Truncated, "BODY ends in row " + str(y) + " of " + str(h.h));
            fail(PLErrorCode::Corrupt, "ByteRun1 run passes the end of row " + str(y));
        }
        convertRow(row.data(), h, g, palette, bmp.row(y));
    }
    out = std::move(bmp);
}

} // namespace imaging::iff
