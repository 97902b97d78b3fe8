// SPDX-License-Identifier: GPL-3.0-or-later
#include "imaging/codecs/tga/tga_codec.h"

#include "imaging/byte_reader.h"
#include "imaging/codecs/common/decoder_support.h"
#include "imaging/codecs/tga/tga_format.h"
#include "imaging/pl_exception.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <string>
#include <vector>

namespace imaging::tga {

namespace {

constexpr const char* kWhat = "TGA";

/// A run packet of 1 + n bytes gives up to 128 pixels of n bytes.
constexpr uint64_t kRleMaxExpansion = 128;

[[noreturn]] void fail(PLErrorCode code, const std::string& detail)
{
    throw PLTextException(code, std::string(kWhat) + ": " + detail);
}

bool isColourMapped(uint8_t type)
{
    return type == kColourMapped || type == kRleColourMapped;
}
bool isGrey(uint8_t type)
{
    return type == kGrey || type == kRleGrey;
}
bool isRle(uint8_t type)
{
    return type >= kRleColourMapped;
}

uint32_t bytesFor(uint32_t bits)
{
    return (bits + 7) / 8;
}

struct Parsed {
    Header header;
    uint64_t colourMapOffset = 0; ///< after the header and the image ID
    uint64_t pixelOffset = 0;     ///< after the colour map
    uint32_t bytesPerPixel = 0;
};

Parsed parseHeader(std::span<const uint8_t> head, uint64_t fileSize, const DecodeLimits& limits)
{
    ByteReader r(head);
    Parsed p;
    Header& h = p.header;
    h.idLength = r.u8();
    h.colourMapType = r.u8();
    h.imageType = r.u8();
    h.colourMapFirst = r.u16le();
    h.colourMapLength = r.u16le();
    h.colourMapEntrySize = r.u8();
    h.xOrigin = r.u16le();
    h.yOrigin = r.u16le();
    h.width = r.u16le();
    h.height = r.u16le();
    h.pixelDepth = r.u8();
    h.imageDescriptor = r.u8();
    if (r.failed())
        fail(PLErrorCode::Truncated, "header incomplete");

    const uint8_t type = h.imageType;
    const uint8_t depth = h.pixelDepth;
    if (type == 32 || type == 33)
        fail(PLErrorCode::Unsupported, "Huffman-coded image type " + std::to_string(type));
    if (type != kColourMapped && type != kTrueColour && type != kGrey && type != kRleColourMapped
        && type != kRleTrueColour && type != kRleGrey)
        fail(PLErrorCode::Corrupt, "image type " + std::to_string(type));
    if (h.colourMapType > 1)
        fail(PLErrorCode::Corrupt, "colour map type " + std::to_string(h.colourMapType));
    if (isColourMapped(type)) {
        const uint8_t entry = h.colourMapEntrySize;
        if (h.colourMapType != 1 || h.colourMapLength == 0)
            fail(PLErrorCode::Corrupt, "colour-mapped image without a colour map");
        if (entry != 15 && entry != 16 && entry != 24 && entry != 32)
            fail(PLErrorCode::Corrupt, "colour map entry size " + std::to_string(entry));
        if (depth != 8 && depth != 16)
            fail(PLErrorCode::Corrupt, "colour index depth " + std::to_string(depth));
    } else if (isGrey(type)) {
        if (depth != 8 && depth != 16)
            fail(PLErrorCode::Corrupt, "grey depth " + std::to_string(depth));
    } else if (depth != 15 && depth != 16 && depth != 24 && depth != 32) {
        fail(PLErrorCode::Corrupt, "true-colour depth " + std::to_string(depth));
    }
    if (h.imageDescriptor & kInterleaveMask)
        fail(PLErrorCode::Unsupported, "interleaved rows");
    checkLegacyDimensions(h.width, h.height, limits, kWhat);

    // A colour map may precede even a true-colour picture; it is skipped then.
    const uint64_t mapBytes =
        h.colourMapType == 1 ? uint64_t(h.colourMapLength) * bytesFor(h.colourMapEntrySize) : 0;
    p.colourMapOffset = kHeaderSize + uint64_t(h.idLength);
    p.pixelOffset = p.colourMapOffset + mapBytes;
    if (p.pixelOffset > fileSize)
        fail(PLErrorCode::Truncated, "image ID and colour map run past the end of the file");
    p.bytesPerPixel = bytesFor(depth);
    checkPlausible(uint64_t(h.width) * h.height * p.bytesPerPixel, fileSize - p.pixelOffset,
                   isRle(type) ? kRleMaxExpansion : 1, kWhat);
    return p;
}

/// Whether the alpha bits carry transparency. The descriptor's alpha bit count says so, unless
/// the TGA 2.0 extension area states otherwise: writers that fill it say "no alpha" there for
/// pixels whose fourth byte is padding.
bool hasAlpha(std::span<const uint8_t> file, const Header& h)
{
    bool alpha = (h.imageDescriptor & kAttributeBitsMask) != 0;
    const size_t signatureSize = sizeof kFooterSignature; // with its NUL byte
    if (file.size() < kHeaderSize + kFooterSize)
        return alpha;
    const auto footer = file.last(kFooterSize);
    if (std::memcmp(footer.data() + 8, kFooterSignature, signatureSize) != 0)
        return alpha;
    ByteReader r(footer);
    const uint32_t extensionOffset = r.u32le();
    const uint64_t footerOffset = file.size() - kFooterSize;
    if (extensionOffset < kHeaderSize || extensionOffset + uint64_t(kExtensionSize) > footerOffset)
        return alpha;
    ByteReader ext(file.subspan(extensionOffset, kExtensionSize));
    if (ext.u16le() != kExtensionSize)
        return alpha;
    const uint8_t attributes = file[extensionOffset + kAttributesTypeOffset];
    return attributes == kAttributesAlpha || attributes == kAttributesPremultiplied;
}

using Bgra = std::array<uint8_t, 4>;

/// Turns stored pixels (or colour-map entries) of one bit depth into blue, green, red, alpha.
class PixelConverter {
public:
    PixelConverter(uint32_t bits, bool grey, bool alpha)
        : m_bits(bits), m_grey(grey), m_alpha(alpha)
    {
        for (uint32_t v = 0; v < 32; ++v)
            m_five[v] = scaleToByte(v, 31);
    }

    Bgra operator()(const uint8_t* p) const
    {
        if (m_grey) {
            const uint8_t alpha = m_bits == 16 && m_alpha ? p[1] : 255;
            return {p[0], p[0], p[0], alpha};
        }
        switch (m_bits) {
        case 15:
        case 16: {
            // A RRRRRGG GGGBBBBB, little-endian; the top bit is alpha only where declared.
            const uint32_t v = p[0] | uint32_t(p[1]) << 8;
            const uint8_t alpha = m_bits == 16 && m_alpha && !(v & 0x8000) ? 0 : 255;
            return {m_five[v & 31], m_five[(v >> 5) & 31], m_five[(v >> 10) & 31], alpha};
        }
        case 24: return {p[0], p[1], p[2], 255};
        default: return {p[0], p[1], p[2], m_alpha ? p[3] : uint8_t(255)};
        }
    }

private:
    uint32_t m_bits;
    bool m_grey;
    bool m_alpha;
    std::array<uint8_t, 32> m_five {};
};

/// Places pixels in file order: rows from the bottom unless the descriptor says top first,
/// columns from the left unless it says right first.
class PixelPlacer {
public:
    PixelPlacer(PLBmp& out, const Header& h)
        : m_out(out), m_width(h.width), m_height(h.height),
          m_topDown(h.imageDescriptor & kTopToBottom),
          m_rightToLeft(h.imageDescriptor & kRightToLeft)
    {
    }

    bool done() const { return m_y >= m_height; }
    uint64_t left() const { return uint64_t(m_height - m_y) * m_width - m_x; }

    void put(const Bgra& pixel)
    {
        const int32_t row = m_topDown ? m_y : m_height - 1 - m_y;
        const int32_t column = m_rightToLeft ? m_width - 1 - m_x : m_x;
        std::memcpy(m_out.row(row) + 4 * column, pixel.data(), 4);
        if (++m_x == m_width) {
            m_x = 0;
            ++m_y;
        }
    }

private:
    PLBmp& m_out;
    int32_t m_width;
    int32_t m_height;
    bool m_topDown;
    bool m_rightToLeft;
    int32_t m_x = 0;
    int32_t m_y = 0;
};

} // namespace

bool sniff(std::span<const uint8_t> head)
{
    // TGA has no signature: accept only a header whose every field holds an allowed value.
    if (head.size() < 18)
        return false;
    const uint8_t colourMapType = head[1], imageType = head[2], pixelDepth = head[16];
    const uint8_t mapEntryBits = head[7];
    const uint16_t width = uint16_t(head[12] | head[13] << 8),
                   height = uint16_t(head[14] | head[15] << 8);
    if (colourMapType > 1 || width == 0 || height == 0 || (head[17] & 0xC0) != 0)
        return false;
    switch (imageType) {
    case 1:
    case 9:
        return colourMapType == 1 && (pixelDepth == 8 || pixelDepth == 16)
               && (mapEntryBits == 15 || mapEntryBits == 16 || mapEntryBits == 24
                   || mapEntryBits == 32);
    case 2:
    case 10: return pixelDepth == 15 || pixelDepth == 16 || pixelDepth == 24 || pixelDepth == 32;
    case 3:
    case 11: return pixelDepth == 8 || pixelDepth == 16;
    default: return false;
    }
}

ImageInfo readHeader(ImageSource& source, const DecodeLimits& limits)
{
    const std::vector<uint8_t> head = source.prefix(kHeaderSize);
    const Parsed p = parseHeader(head, source.size(), limits);
    return {p.header.width, p.header.height, 0, 0};
}

void decode(std::span<const uint8_t> file, PLBmp& out, const DecodeLimits& limits)
{
    const Parsed p =
        parseHeader(file.first(std::min(file.size(), kHeaderSize)), file.size(), limits);
    const Header& h = p.header;
    const bool alpha = hasAlpha(file, h);
    const bool mapped = isColourMapped(h.imageType);

    // Colour-map entries become pixels once; indices outside the map give opaque black.
    std::vector<Bgra> colourMap;
    if (mapped) {
        const PixelConverter entry(h.colourMapEntrySize, false, alpha);
        const uint32_t entryBytes = bytesFor(h.colourMapEntrySize);
        ByteReader r(file);
        r.seek(p.colourMapOffset);
        const auto bytes = r.bytes(size_t(h.colourMapLength) * entryBytes);
        if (r.failed())
            fail(PLErrorCode::Truncated, "colour map incomplete");
        colourMap.resize(h.colourMapLength);
        for (size_t i = 0; i < colourMap.size(); ++i)
            colourMap[i] = entry(bytes.data() + i * entryBytes);
    }
    const PixelConverter convert(h.pixelDepth, isGrey(h.imageType), alpha);
    const auto pixelOf = [&](const uint8_t* stored) -> Bgra {
        if (!mapped)
            return convert(stored);
        const uint32_t index =
            h.pixelDepth == 16 ? stored[0] | uint32_t(stored[1]) << 8 : stored[0];
        if (index < h.colourMapFirst || index - h.colourMapFirst >= colourMap.size())
            return {0, 0, 0, 255};
        return colourMap[index - h.colourMapFirst];
    };

    createOutput(out, h.width, h.height, 0, 0, limits, kWhat);
    PixelPlacer place(out, h);
    ByteReader r(file);
    r.seek(p.pixelOffset);
    const uint32_t bpp = p.bytesPerPixel;
    if (!isRle(h.imageType)) {
        while (!place.done()) {
            const auto row = r.bytes(size_t(h.width) * bpp);
            if (r.failed())
                fail(PLErrorCode::Truncated, "pixel data incomplete");
            for (size_t x = 0; x < h.width; ++x)
                place.put(pixelOf(row.data() + x * bpp));
        }
        return;
    }
    // Packets run on across row ends; one that overshoots the last pixel is cut off there.
    while (!place.done()) {
        const uint8_t packet = r.u8();
        const uint32_t count = (packet & kPacketCountMask) + 1u;
        const auto stored = r.bytes(packet & kRunPacket ? bpp : size_t(count) * bpp);
        if (r.failed())
            fail(PLErrorCode::Truncated, "run-length data incomplete");
        const uint64_t n = std::min<uint64_t>(count, place.left());
        if (packet & kRunPacket) {
            const Bgra pixel = pixelOf(stored.data());
            for (uint64_t i = 0; i < n; ++i)
                place.put(pixel);
        } else {
            for (uint64_t i = 0; i < n; ++i)
                place.put(pixelOf(stored.data() + i * bpp));
        }
    }
}

} // namespace imaging::tga
