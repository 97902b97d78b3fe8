// SPDX-License-Identifier: GPL-3.0-or-later
#include "imaging/codecs/pcx/pcx_codec.h"

#include "imaging/byte_reader.h"
#include "imaging/codecs/common/decoder_support.h"
#include "imaging/codecs/pcx/pcx_format.h"
#include "imaging/pl_exception.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

namespace imaging::pcx {

namespace {

constexpr const char* kWhat = "PCX";

/// Two bytes of run-length data give at most 63 bytes.
constexpr uint64_t kRleMaxExpansion = 32;

/// The EGA colours, used for 16-colour files whose header palette is all black (writers that
/// predate palettes leave it empty).
constexpr uint8_t kEgaPalette[48] = {
    0x00, 0x00, 0x00, 0x00, 0x00, 0xAA, 0x00, 0xAA, 0x00, 0x00, 0xAA, 0xAA, 0xAA, 0x00, 0x00, 0xAA,
    0x00, 0xAA, 0xAA, 0x55, 0x00, 0xAA, 0xAA, 0xAA, 0x55, 0x55, 0x55, 0x55, 0x55, 0xFF, 0x55, 0xFF,
    0x55, 0x55, 0xFF, 0xFF, 0xFF, 0x55, 0x55, 0xFF, 0x55, 0xFF, 0xFF, 0xFF, 0x55, 0xFF, 0xFF, 0xFF,
};

[[noreturn]] void fail(PLErrorCode code, const std::string& detail)
{
    throw PLTextException(code, std::string(kWhat) + ": " + detail);
}

/// The header with what follows from it.
struct Parsed {
    Header header;
    int32_t width = 0;
    int32_t height = 0;
    Layout layout = Layout::Indexed16;
    uint64_t scanlineBytes = 0; ///< all planes of one row as stored: nPlanes x bytesPerLine
};

Parsed parseHeader(std::span<const uint8_t> head, uint64_t fileSize, const DecodeLimits& limits)
{
    ByteReader r(head);
    Parsed p;
    Header& h = p.header;
    h.manufacturer = r.u8();
    if (h.manufacturer != kManufacturer)
        fail(PLErrorCode::NotThisFormat, "no PCX manufacturer byte");
    h.version = r.u8();
    h.encoding = r.u8();
    h.bitsPerPixel = r.u8();
    h.xMin = r.u16le();
    h.yMin = r.u16le();
    h.xMax = r.u16le();
    h.yMax = r.u16le();
    h.hDpi = r.u16le();
    h.vDpi = r.u16le();
    const auto colormap = r.bytes(h.colormap.size());
    if (!colormap.empty())
        std::copy(colormap.begin(), colormap.end(), h.colormap.begin());
    h.reserved = r.u8();
    h.nPlanes = r.u8();
    h.bytesPerLine = r.u16le();
    h.paletteInfo = r.u16le();
    if (r.failed() || fileSize < kHeaderSize)
        fail(PLErrorCode::Truncated, "header incomplete");

    if (h.encoding > 1)
        fail(PLErrorCode::Corrupt, "encoding " + std::to_string(h.encoding));
    const uint32_t bits = h.bitsPerPixel;
    if (bits != 1 && bits != 2 && bits != 4 && bits != 8)
        fail(PLErrorCode::Corrupt, "bits per pixel " + std::to_string(bits));
    if (h.nPlanes < 1 || h.nPlanes > 4)
        fail(PLErrorCode::Corrupt, "plane count " + std::to_string(h.nPlanes));
    if (h.xMax < h.xMin || h.yMax < h.yMin)
        fail(PLErrorCode::Corrupt, "picture window ends before it starts");
    const int64_t width = int64_t(h.xMax) - h.xMin + 1;
    const int64_t height = int64_t(h.yMax) - h.yMin + 1;
    checkLegacyDimensions(width, height, limits, kWhat);
    p.width = int32_t(width);
    p.height = int32_t(height);

    if (bits == 8) {
        if (h.nPlanes == 2)
            fail(PLErrorCode::Unsupported, "8 bits in 2 planes");
        p.layout = h.nPlanes == 1   ? Layout::Indexed256
                   : h.nPlanes == 3 ? Layout::Rgb
                                    : Layout::Rgba;
    } else {
        p.layout = bits * h.nPlanes <= 4 ? Layout::Indexed16 : Layout::Indexed256;
    }

    // The stored plane length decides where each plane starts, so it is used, but only once it
    // is known to cover the row; the pixels are then taken from the recomputed row length.
    const uint64_t planeBytes = (uint64_t(width) * bits + 7) / 8;
    if (h.bytesPerLine < planeBytes)
        fail(PLErrorCode::Corrupt, "bytes per line " + std::to_string(h.bytesPerLine)
                                       + " below the " + std::to_string(planeBytes)
                                       + " the width needs");
    p.scanlineBytes = uint64_t(h.bytesPerLine) * h.nPlanes;
    checkPlausible(p.scanlineBytes * uint64_t(height), fileSize - kHeaderSize,
                   h.encoding == 1 ? kRleMaxExpansion : 1, kWhat);
    return p;
}

/// Run-length (or plain) scan lines from the pixel data. Runs may cross the end of a scan line:
/// some writers encode the picture as one stream, so the count left over carries on.
class ScanlineReader {
public:
    ScanlineReader(std::span<const uint8_t> data, bool rle) : m_in(data), m_rle(rle) { }

    void read(std::span<uint8_t> line)
    {
        size_t pos = 0;
        while (pos < line.size()) {
            if (m_runLeft > 0) {
                const size_t n = std::min<size_t>(m_runLeft, line.size() - pos);
                std::memset(line.data() + pos, m_runValue, n);
                pos += n;
                m_runLeft -= n;
                continue;
            }
            if (m_in.atEnd())
                fail(PLErrorCode::Truncated, "pixel data ends early");
            const uint8_t byte = m_in.u8();
            if (m_rle && (byte & kRunFlag) == kRunFlag) {
                if (m_in.atEnd())
                    fail(PLErrorCode::Truncated, "pixel data ends inside a run");
                m_runLeft = byte & kRunCountMask;
                m_runValue = m_in.u8();
            } else {
                line[pos++] = byte;
            }
        }
    }

private:
    ByteReader m_in;
    bool m_rle;
    size_t m_runLeft = 0;
    uint8_t m_runValue = 0;
};

using Palette = std::vector<std::array<uint8_t, 3>>; // red, green, blue

Palette headerPalette(const Header& h)
{
    const bool blank =
        std::all_of(h.colormap.begin(), h.colormap.end(), [](uint8_t b) { return b == 0; });
    if (blank && h.bitsPerPixel == 1 && h.nPlanes == 1)
        return {{0, 0, 0}, {255, 255, 255}};
    const uint8_t* source = blank ? kEgaPalette : h.colormap.data();
    Palette palette(16);
    for (size_t i = 0; i < 16; ++i)
        palette[i] = {source[3 * i], source[3 * i + 1], source[3 * i + 2]};
    return palette;
}

/// The 256-colour palette after the pixel data; a file without one (early 8-bit writers) reads
/// as grey levels. Shortens `data` so the pixel data cannot run into the palette.
Palette vgaPalette(std::span<const uint8_t> file, std::span<const uint8_t>& data)
{
    Palette palette(256);
    const size_t tail = kVgaPaletteSize + 1;
    if (file.size() >= kHeaderSize + tail && file[file.size() - tail] == kVgaPaletteMarker) {
        const uint8_t* source = file.data() + file.size() - kVgaPaletteSize;
        for (size_t i = 0; i < 256; ++i)
            palette[i] = {source[3 * i], source[3 * i + 1], source[3 * i + 2]};
        data = data.first(data.size() - tail);
    } else {
        for (size_t i = 0; i < 256; ++i)
            palette[i] = {uint8_t(i), uint8_t(i), uint8_t(i)};
    }
    return palette;
}

} // namespace

bool sniff(std::span<const uint8_t> head)
{
    return head.size() >= 128 && head[0] == 0x0A && head[1] <= 5 && head[1] != 1 && head[2] <= 1
           && (head[3] == 1 || head[3] == 2 || head[3] == 4 || head[3] == 8);
}

ImageInfo readHeader(ImageSource& source, const DecodeLimits& limits)
{
    const std::vector<uint8_t> head = source.prefix(kHeaderSize);
    const Parsed p = parseHeader(head, source.size(), limits);
    return {p.width, p.height, p.header.hDpi, p.header.vDpi};
}

void decode(std::span<const uint8_t> file, PLBmp& out, const DecodeLimits& limits)
{
    const Parsed p =
        parseHeader(file.first(std::min(file.size(), kHeaderSize)), file.size(), limits);
    const Header& h = p.header;
    std::span<const uint8_t> data = file.subspan(kHeaderSize);
    Palette palette;
    if (p.layout == Layout::Indexed16)
        palette = headerPalette(h);
    else if (p.layout == Layout::Indexed256)
        palette = vgaPalette(file, data);

    createOutput(out, p.width, p.height, h.hDpi, h.vDpi, limits, kWhat);
    std::vector<uint8_t> line(p.scanlineBytes);
    ScanlineReader reader(data, h.encoding == 1);
    const size_t stride = h.bytesPerLine;
    const uint32_t bits = h.bitsPerPixel;
    const uint32_t mask = (1u << bits) - 1;
    for (int32_t y = 0; y < p.height; ++y) {
        reader.read(line);
        uint8_t* dst = out.row(y);
        const uint8_t* plane = line.data();
        for (int32_t x = 0; x < p.width; ++x) {
            uint8_t* pixel = dst + 4 * x;
            switch (p.layout) {
            case Layout::Rgb:
                putPixel(pixel, plane[x], plane[stride + x], plane[2 * stride + x]);
                break;
            case Layout::Rgba:
                putPixel(pixel, plane[x], plane[stride + x], plane[2 * stride + x],
                         plane[3 * stride + x]);
                break;
            case Layout::Indexed16:
            case Layout::Indexed256: {
                // Plane 0 holds the lowest bits of the index.
                const size_t bit = size_t(x) * bits;
                const unsigned shift = 8 - bits - bit % 8;
                uint32_t index = 0;
                for (uint32_t k = 0; k < h.nPlanes; ++k)
                    index |= ((plane[k * stride + bit / 8] >> shift) & mask) << (k * bits);
                const auto& rgb = palette[std::min<size_t>(index, palette.size() - 1)];
                putPixel(pixel, rgb[0], rgb[1], rgb[2]);
                break;
            }
            }
        }
    }
}

} // namespace imaging::pcx
