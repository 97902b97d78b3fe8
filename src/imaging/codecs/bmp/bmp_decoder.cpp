// SPDX-License-Identifier: GPL-3.0-or-later
#include "imaging/codecs/bmp/bmp_codec.h"

#include "imaging/byte_reader.h"
#include "imaging/codecs/bmp/bmp_format.h"
#include "imaging/codecs/common/decoder_support.h"
#include "imaging/codecs/dib/dib_header.h"
#include "imaging/codecs/dib/dib_pixels.h"
#include "imaging/pl_exception.h"

#include <algorithm>
#include <array>
#include <string>
#include <vector>

namespace imaging::bmp {

namespace {

using namespace imaging::dib;

constexpr const char* kWhat = "BMP";

/// Enough bytes for the largest header and the masks that may follow it.
constexpr size_t kHeaderReadSize = kFileHeaderSize + kV5HeaderSize + 16;

/// A run-length stream turns two bytes into at most 255 pixels.
constexpr uint64_t kRleMaxPixelsPerByte = 128;

[[noreturn]] void fail(PLErrorCode code, const std::string& detail)
{
    throw PLTextException(code, std::string(kWhat) + ": " + detail);
}

void checkCompression(const Header& h)
{
    const uint16_t bits = h.bitCount;
    switch (h.compression) {
    case kRgb:
        if (bits != 1 && bits != 2 && bits != 4 && bits != 8 && bits != 16 && bits != 24
            && bits != 32)
            fail(PLErrorCode::Corrupt, "bit count " + std::to_string(bits) + " is not allowed");
        return;
    case kRle8:
        if (bits != 8)
            fail(PLErrorCode::Corrupt, "RLE8 with bit count " + std::to_string(bits));
        return;
    case kRle4:
        if (bits != 4)
            fail(PLErrorCode::Corrupt, "RLE4 with bit count " + std::to_string(bits));
        return;
    case kBitFields:
    case kAlphaBitFields:
        // In OS/2 2.x files the value 3 means Huffman 1D coding of 1-bit pictures.
        if (h.os2 || bits == 1)
            fail(PLErrorCode::Unsupported, "OS/2 Huffman compression");
        if (bits != 16 && bits != 24 && bits != 32)
            fail(PLErrorCode::Corrupt, "bit fields with bit count " + std::to_string(bits));
        return;
    case kJpeg: fail(PLErrorCode::Unsupported, h.os2 ? "OS/2 RLE24 compression" : "embedded JPEG");
    case kPng: fail(PLErrorCode::Unsupported, "embedded PNG");
    default:
        fail(PLErrorCode::Corrupt, "compression " + std::to_string(h.compression) + " is unknown");
    }
}

/// Parses and validates the headers in `head` (the first bytes of a file of `fileSize` bytes),
/// including the palette extent, the pixel data offset and whether the file can hold the pixels
/// it declares, so that header-only reading and decoding accept the same files.
Header parseHeader(std::span<const uint8_t> head, uint64_t fileSize, const DecodeLimits& limits)
{
    ByteReader r(head);
    if (r.u8() != 'B' || r.u8() != 'M')
        fail(PLErrorCode::NotThisFormat, "no BM signature");
    r.skip(8); // file size and two reserved words: writers fill them carelessly
    Header h;
    h.pixelOffset = r.u32le();
    h.headerSize = r.u32le();
    if (r.failed())
        fail(PLErrorCode::Truncated, "file header incomplete");

    const uint32_t size = h.headerSize;
    if (size < kCoreHeaderSize || (size > kCoreHeaderSize && size < kOs2MinHeaderSize))
        fail(PLErrorCode::Corrupt, "information header size " + std::to_string(size));
    if (size > kOs2MaxHeaderSize && size != kV4HeaderSize && size != kV5HeaderSize)
        fail(PLErrorCode::Unsupported, "information header size " + std::to_string(size));
    if (head.size() < kFileHeaderSize + size)
        fail(PLErrorCode::Truncated, "information header incomplete");
    h.os2 = size == kCoreHeaderSize || !isWindowsHeaderSize(size);

    const InfoFields f = readInfoFields(r, size, MaskFields::WindowsHeaders);
    int64_t width = f.width;
    int64_t height = f.height;
    h.planes = f.planes;
    h.bitCount = f.bitCount;
    h.compression = f.compression;
    h.xPelsPerMeter = f.xPelsPerMeter;
    h.yPelsPerMeter = f.yPelsPerMeter;
    h.colorsUsed = f.colorsUsed;
    h.redMask = f.masks[0];
    h.greenMask = f.masks[1];
    h.blueMask = f.masks[2];
    h.alphaMask = f.masks[3];
    h.paletteEntrySize = rgbEntryBytes(size);
    if (height < 0) {
        h.topDown = true;
        height = -height; // int64_t: even INT32_MIN negates safely and then fails the size check
    }
    checkLegacyDimensions(width, height, limits, kWhat);
    h.width = int32_t(width);
    h.height = int32_t(height);
    if (h.planes != 1)
        fail(PLErrorCode::Corrupt, "plane count " + std::to_string(h.planes) + ", must be 1");
    checkCompression(h);

    uint64_t paletteOffset = kFileHeaderSize + uint64_t(size);
    const bool bitFields = h.compression == kBitFields || h.compression == kAlphaBitFields;
    if (bitFields && size == kInfoHeaderSize) {
        // The short Windows header keeps its masks right after itself.
        r.seek(paletteOffset);
        h.redMask = r.u32le();
        h.greenMask = r.u32le();
        h.blueMask = r.u32le();
        paletteOffset += 12;
        if (h.compression == kAlphaBitFields) {
            h.alphaMask = r.u32le();
            paletteOffset += 4;
        }
        if (r.failed())
            fail(PLErrorCode::Truncated, "bit field masks incomplete");
    } else if (!bitFields) {
        // Masks a V4 or V5 header carries beside uncompressed data do not apply, and the fourth
        // byte of uncompressed 32-bit pixels is padding: such pictures are opaque.
        h.alphaMask = 0;
        if (h.bitCount == 16) {
            h.redMask = 0x7C00;
            h.greenMask = 0x03E0;
            h.blueMask = 0x001F;
        } else {
            h.redMask = 0xFF0000;
            h.greenMask = 0x00FF00;
            h.blueMask = 0x0000FF;
        }
    }
    h.paletteOffset = uint32_t(paletteOffset);

    if (h.pixelOffset < paletteOffset)
        fail(PLErrorCode::Corrupt,
             "pixel data offset " + std::to_string(h.pixelOffset) + " lies inside the headers");
    if (h.pixelOffset > fileSize)
        fail(PLErrorCode::Truncated,
             "pixel data offset " + std::to_string(h.pixelOffset) + " beyond the end of the file");

    if (h.bitCount <= 8) {
        const uint32_t depthEntries = 1u << h.bitCount;
        const uint64_t declared = h.colorsUsed != 0 ? h.colorsUsed : depthEntries;
        if (h.colorsUsed != 0 && paletteOffset + declared * h.paletteEntrySize > fileSize)
            fail(PLErrorCode::Truncated,
                 "palette of " + std::to_string(declared) + " entries does not fit in the file");
        // OS/2 1.x files and some Windows writers store fewer entries than the depth allows;
        // the pixel data offset then ends the palette.
        const uint64_t room = (h.pixelOffset - paletteOffset) / h.paletteEntrySize;
        h.paletteEntries = uint32_t(std::min<uint64_t>({declared, depthEntries, room}));
    }

    const uint64_t available = fileSize - h.pixelOffset;
    if (h.compression == kRle8 || h.compression == kRle4) {
        checkPlausible(uint64_t(h.width) * uint64_t(h.height), available, kRleMaxPixelsPerByte,
                       kWhat);
    } else {
        // The last row needs no padding: some writers leave it out.
        checkPlausible(storedRowBytes(h.width, h.bitCount) * (uint64_t(h.height) - 1)
                           + pixelRowBytes(h.width, h.bitCount),
                       available, 1, kWhat);
    }
    return h;
}

using Palette = std::vector<std::array<uint8_t, 3>>; // red, green, blue

Palette readPalette(std::span<const uint8_t> file, const Header& h)
{
    ByteReader r(file);
    r.seek(h.paletteOffset);
    Palette palette(h.paletteEntries);
    for (auto& entry : palette) {
        const auto bytes = r.bytes(h.paletteEntrySize);
        if (bytes.empty())
            fail(PLErrorCode::Truncated, "palette incomplete");
        entry = {bytes[2], bytes[1], bytes[0]};
    }
    return palette;
}

/// Writes palette entry `index`; an index beyond a short palette gives opaque black, as an
/// entry that was never filled in would.
inline void putIndexed(uint8_t* pixel, const Palette& palette, uint32_t index)
{
    if (index < palette.size())
        putPixel(pixel, palette[index][0], palette[index][1], palette[index][2]);
    else
        putPixel(pixel, 0, 0, 0);
}

int32_t outputRow(const Header& h, int64_t storedRow)
{
    return int32_t(h.topDown ? storedRow : h.height - 1 - storedRow);
}

/// Calls decodeRow(src, dst) for every stored row: its first `rowBytes` bytes and the output
/// row it becomes. A row cut short is Truncated.
template <typename DecodeRow>
void forEachRow(ByteReader& r, const Header& h, uint64_t rowBytes, PLBmp& out,
                DecodeRow&& decodeRow)
{
    const uint64_t stride = storedRowBytes(h.width, h.bitCount);
    for (int64_t y = 0; y < h.height; ++y) {
        r.seek(h.pixelOffset + uint64_t(y) * stride);
        const auto src = r.bytes(rowBytes);
        if (r.failed())
            fail(PLErrorCode::Truncated, "pixel data ends at row " + std::to_string(y));
        decodeRow(src, out.row(outputRow(h, y)));
    }
}

void decodeIndexed(ByteReader& r, const Header& h, const Palette& palette, PLBmp& out)
{
    forEachRow(r, h, pixelRowBytes(h.width, h.bitCount), out,
               [&](std::span<const uint8_t> src, uint8_t* dst) {
                   for (int32_t x = 0; x < h.width; ++x)
                       putIndexed(dst + 4 * x, palette, indexAt(src.data(), x, h.bitCount));
               });
}

void decodeDirect(ByteReader& r, const Header& h, PLBmp& out)
{
    const uint32_t bytesPerPixel = h.bitCount / 8;
    const bool plain24 = h.bitCount == 24 && h.compression == kRgb;
    const MaskedChannel red(h.redMask, 0), green(h.greenMask, 0), blue(h.blueMask, 0);
    const MaskedChannel alpha(h.alphaMask, 255);
    forEachRow(r, h, uint64_t(h.width) * bytesPerPixel, out,
               [&](std::span<const uint8_t> src, uint8_t* dst) {
                   for (int32_t x = 0; x < h.width; ++x) {
                       const uint8_t* p = &src[size_t(x) * bytesPerPixel];
                       if (plain24) {
                           putPixel(dst + 4 * x, p[2], p[1], p[0]);
                           continue;
                       }
                       uint32_t value = p[0] | uint32_t(p[1]) << 8;
                       if (bytesPerPixel >= 3)
                           value |= uint32_t(p[2]) << 16;
                       if (bytesPerPixel == 4)
                           value |= uint32_t(p[3]) << 24;
                       putPixel(dst + 4 * x, red(value), green(value), blue(value), alpha(value));
                   }
               });
}

/// RLE8 and RLE4. Pixels that delta and end-of-bitmap codes skip keep palette entry 0, and a
/// stream that ends before the last row is Truncated.
void decodeRle(ByteReader& r, const Header& h, const Palette& palette, PLBmp& out)
{
    for (int32_t y = 0; y < h.height; ++y) {
        uint8_t* dst = out.row(y);
        for (int32_t x = 0; x < h.width; ++x)
            putIndexed(dst + 4 * x, palette, 0);
    }
    r.seek(h.pixelOffset);
    walkRle(r, h.compression == kRle4, h.width, h.height, RleTruncation::Fail, kWhat,
            [&](int64_t x, int64_t storedRow, uint32_t index) {
                putIndexed(out.row(outputRow(h, storedRow)) + 4 * x, palette, index);
            });
}

} // namespace

bool sniff(std::span<const uint8_t> head)
{
    if (head.size() < 18 || head[0] != 'B' || head[1] != 'M')
        return false;
    const uint32_t infoSize = uint32_t(head[14]) | uint32_t(head[15]) << 8
                              | uint32_t(head[16]) << 16 | uint32_t(head[17]) << 24;
    // OS/2 2.x writers may shorten their 64-byte header at any field boundary.
    return infoSize == kCoreHeaderSize
           || (infoSize >= kOs2MinHeaderSize && infoSize <= kOs2MaxHeaderSize && infoSize % 4 == 0)
           || infoSize == kV4HeaderSize || infoSize == kV5HeaderSize;
}

ImageInfo readHeader(ImageSource& source, const DecodeLimits& limits)
{
    const std::vector<uint8_t> head = source.prefix(kHeaderReadSize);
    const Header h = parseHeader(head, source.size(), limits);
    return {h.width, h.height, dpiFromPixelsPerMetre(h.xPelsPerMeter),
            dpiFromPixelsPerMetre(h.yPelsPerMeter)};
}

void decode(std::span<const uint8_t> file, PLBmp& out, const DecodeLimits& limits)
{
    const Header h =
        parseHeader(file.first(std::min(file.size(), kHeaderReadSize)), file.size(), limits);
    const Palette palette = readPalette(file, h);
    createOutput(out, h.width, h.height, dpiFromPixelsPerMetre(h.xPelsPerMeter),
                 dpiFromPixelsPerMetre(h.yPelsPerMeter), limits, kWhat);
    ByteReader r(file);
    if (h.compression == kRle8 || h.compression == kRle4)
        decodeRle(r, h, palette, out);
    else if (h.bitCount <= 8)
        decodeIndexed(r, h, palette, out);
    else
        decodeDirect(r, h, out);
}

} // namespace imaging::bmp
