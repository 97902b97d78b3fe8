// SPDX-License-Identifier: GPL-3.0-or-later
// Photoshop documents: the merged image of the last section, every channel reduced to 8 bits
// first (16 bits keep the high byte; 32-bit floats are clamped to 0..1 and rounded).
//
// Colour modes:
// - RGB, greyscale, indexed (through the 768-byte palette), bitmap (a set bit is black).
// - CMYK: the samples hold 255 minus the ink; R = C' x K' / 255 rounded, the naive conversion
//   ImageMagick, Pillow and the JPEG decoder use; no colour profile is applied.
// - Lab: L* = L' x 100 / 255, a* = a' - 128, b* = b' - 128, converted through CIE XYZ relative
//   to D50 (Photoshop's white point) and the Bradford-adapted sRGB matrix to sRGB with its
//   transfer curve, clamped and rounded.
// - Multichannel: its first channel as grey, as Pillow shows it. The channels are spot inks
//   whose colours live in resources we do not read; like CMYK samples they hold 255 minus the
//   ink, so an empty channel is white.
// - Duotone: its greyscale base; the duotone curves are left out (Pillow does the same).
// The channel after the colour channels is the merged transparency (RGB, greyscale, duotone,
// CMYK and Lab); further alpha and spot channels are left out.
#include "imaging/codecs/psd/psd_codec.h"

#include "imaging/byte_reader.h"
#include "imaging/codecs/common/packbits.h"
#include "imaging/codecs/psd/psd_format.h"
#include "imaging/pl_exception.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

namespace imaging::psd {

namespace {

[[noreturn]] void fail(PLErrorCode code, const std::string& detail)
{
    throw PLTextException(code, "PSD: " + detail);
}

std::string str(uint64_t value)
{
    return std::to_string(value);
}

/// Where the sections lie, every one checked to end inside the file.
struct Layout {
    Header header;
    uint64_t colorModeOffset = 0;
    uint64_t colorModeLength = 0;
    uint64_t resourcesOffset = 0;
    uint64_t resourcesLength = 0;
    uint64_t imageDataOffset = 0; ///< the compression field; the merged image follows it
    Compression compression = Compression::Raw;
};

/// How a colour mode maps channels to the bitmap.
struct ModeInfo {
    int colorChannels; ///< channels that make the colour
    bool mayHaveAlpha; ///< whether the channel after them is transparency
};

ModeInfo modeInfo(ColorMode mode)
{
    switch (mode) {
    case ColorMode::Bitmap:
    case ColorMode::Indexed:
    case ColorMode::Multichannel: return {1, false};
    case ColorMode::Grayscale:
    case ColorMode::Duotone: return {1, true};
    case ColorMode::Rgb: return {3, true};
    case ColorMode::Cmyk: return {4, true};
    case ColorMode::Lab: return {3, true};
    default: return {0, false};
    }
}

/// A section length field at `offset` (4 bytes, or 8 in PSB where `wide`) and the section after
/// it, checked to lie inside the file.
uint64_t sectionLength(ImageSource& source, uint64_t offset, bool wide, const char* name)
{
    const size_t fieldBytes = wide ? 8 : 4;
    const std::vector<uint8_t> field = source.range(offset, fieldBytes);
    if (field.size() != fieldBytes)
        fail(PLErrorCode::Truncated, std::string("file ends before the ") + name + " length");
    ByteReader in(field);
    const uint64_t length = wide ? in.u64be() : in.u32be();
    const uint64_t start = offset + fieldBytes;
    if (length > source.size() - start)
        fail(PLErrorCode::Truncated, std::string(name) + " of " + str(length)
                                         + " bytes runs past the file's end at "
                                         + str(source.size()));
    return length;
}

Header parseHeader(std::span<const uint8_t> head)
{
    if (head.size() < kHeaderBytes)
        fail(PLErrorCode::Truncated, "file ends inside the 26-byte header");
    ByteReader in(head);
    if (in.u32be() != 0x38425053) // 8BPS
        fail(PLErrorCode::NotThisFormat, "signature is not 8BPS");
    Header h;
    h.version = in.u16be();
    in.skip(6);
    h.channels = in.u16be();
    h.height = in.u32be();
    h.width = in.u32be();
    h.depth = in.u16be();
    const uint16_t mode = in.u16be();
    h.colorMode = ColorMode(mode);

    if (h.version != kVersionPsd && h.version != kVersionPsb)
        fail(PLErrorCode::Corrupt, "version " + str(h.version) + " is neither 1 nor 2");
    if (h.channels < 1 || h.channels > kMaxChannels)
        fail(PLErrorCode::Corrupt, "channel count " + str(h.channels) + " is not 1 to 56");
    const uint32_t maxSide = h.isPsb() ? kMaxSidePsb : kMaxSidePsd;
    if (h.width < 1 || h.height < 1 || h.width > maxSide || h.height > maxSide)
        fail(PLErrorCode::Corrupt,
             "size " + str(h.width) + " x " + str(h.height) + " is outside 1 to " + str(maxSide));
    const ModeInfo info = modeInfo(h.colorMode);
    if (info.colorChannels == 0)
        fail(PLErrorCode::Corrupt, "colour mode " + str(mode) + " is unknown");
    if (h.channels < info.colorChannels)
        fail(PLErrorCode::Corrupt, "colour mode " + str(mode) + " needs " + str(info.colorChannels)
                                       + " channels, the file has " + str(h.channels));
    const bool bitmapDepth = h.depth == 1;
    if (bitmapDepth != (h.colorMode == ColorMode::Bitmap)
        || (h.depth != 1 && h.depth != 8 && h.depth != 16 && h.depth != 32)
        || (h.colorMode == ColorMode::Indexed && h.depth != 8))
        fail(PLErrorCode::Corrupt,
             "depth " + str(h.depth) + " does not fit colour mode " + str(mode));
    return h;
}

Layout readLayout(ImageSource& source)
{
    Layout layout;
    layout.header = parseHeader(source.prefix(kHeaderBytes));
    const bool psb = layout.header.isPsb();
    layout.colorModeOffset = kHeaderBytes + 4;
    layout.colorModeLength = sectionLength(source, kHeaderBytes, false, "colour mode data");
    const uint64_t resourcesField = layout.colorModeOffset + layout.colorModeLength;
    if (layout.header.colorMode == ColorMode::Indexed && layout.colorModeLength < kPaletteBytes)
        fail(PLErrorCode::Corrupt, "indexed colour needs a 768-byte palette, the colour mode "
                                   "data holds "
                                       + str(layout.colorModeLength));
    layout.resourcesOffset = resourcesField + 4;
    layout.resourcesLength = sectionLength(source, resourcesField, false, "image resources");
    const uint64_t layersField = layout.resourcesOffset + layout.resourcesLength;
    const uint64_t layersLength = sectionLength(source, layersField, psb, "layer section");
    layout.imageDataOffset = layersField + (psb ? 8 : 4) + layersLength;

    const std::vector<uint8_t> field = source.range(layout.imageDataOffset, 2);
    if (field.size() != 2)
        fail(PLErrorCode::Truncated, "file ends before the image data");
    layout.compression = Compression(uint16_t(field[0] << 8 | field[1]));
    if (layout.compression == Compression::Zip || layout.compression == Compression::ZipPredicted)
        fail(PLErrorCode::Unsupported, "ZIP-compressed merged image");
    if (layout.compression != Compression::Raw && layout.compression != Compression::Rle)
        fail(PLErrorCode::Corrupt,
             "compression " + str(uint16_t(layout.compression)) + " is unknown");
    return layout;
}

/// Dots per inch from the resolution resource; 0 and 0 when there is none. The fixed-point
/// value is pixels per inch whatever its unit field says: Photoshop keeps that field only to
/// show the resolution per centimetre in its dialogs.
std::pair<int32_t, int32_t> findResolution(ImageSource& source, const Layout& layout)
{
    uint64_t pos = layout.resourcesOffset;
    const uint64_t end = layout.resourcesOffset + layout.resourcesLength;
    // Each block takes at least 12 bytes, so the walk ends after at most length / 12 steps.
    while (end - pos >= 12) {
        const std::vector<uint8_t> head = source.range(pos, 7);
        ByteReader in(head);
        const uint32_t signature = in.u32be();
        const uint16_t id = in.u16be();
        const uint8_t nameLength = in.u8();
        if (in.failed()
            || std::find(std::begin(kResourceSignatures), std::end(kResourceSignatures), signature)
                   == std::end(kResourceSignatures))
            break; // not a resource block: the resolution is optional, the pixels are not
        // The Pascal name, its length byte included, is padded to an even size.
        const uint64_t sizeField = pos + 6 + ((uint64_t(nameLength) + 2) & ~uint64_t(1));
        if (sizeField + 4 > end)
            break;
        const std::vector<uint8_t> sizeBytes = source.range(sizeField, 4);
        ByteReader sizeIn(sizeBytes);
        const uint64_t size = sizeIn.u32be();
        const uint64_t data = sizeField + 4;
        if (size > end - data)
            break;
        if (id == kResolutionInfoId && size >= kResolutionInfoBytes) {
            const std::vector<uint8_t> info = source.range(data, kResolutionInfoBytes);
            ByteReader res(info);
            const uint32_t hRes = res.u32be();
            res.skip(4);
            const uint32_t vRes = res.u32be();
            return {int32_t(hRes >> 16), int32_t(vRes >> 16)};
        }
        pos = data + size + (size & 1);
        if (pos > end)
            break;
    }
    return {0, 0};
}

/// One row of one channel as 8-bit samples: 16-bit keeps the high byte, 32-bit floats are
/// clamped to 0..1 and rounded, bitmap bits become black (1) or white (0).
void toEightBit(std::span<const uint8_t> row, uint16_t depth, std::span<uint8_t> out)
{
    const size_t width = out.size();
    switch (depth) {
    case 1:
        for (size_t x = 0; x < width; ++x)
            out[x] = (row[x / 8] >> (7 - x % 8)) & 1 ? 0x00 : 0xFF;
        break;
    case 8: std::memcpy(out.data(), row.data(), width); break;
    case 16:
        for (size_t x = 0; x < width; ++x)
            out[x] = row[2 * x];
        break;
    default:
        for (size_t x = 0; x < width; ++x) {
            const uint32_t bits = uint32_t(row[4 * x]) << 24 | uint32_t(row[4 * x + 1]) << 16
                                  | uint32_t(row[4 * x + 2]) << 8 | row[4 * x + 3];
            float value;
            std::memcpy(&value, &bits, sizeof value);
            // NaN fails both comparisons and ends up 0.
            const float clamped = value > 1.0f ? 1.0f : (value > 0.0f ? value : 0.0f);
            out[x] = uint8_t(std::lround(clamped * 255.0f));
        }
        break;
    }
}

/// One sRGB component from linear light: the sRGB transfer curve, clamped, rounded.
uint8_t srgbByte(double linear)
{
    const double v =
        linear <= 0.0031308 ? 12.92 * linear : 1.055 * std::pow(linear, 1 / 2.4) - 0.055;
    return uint8_t(std::lround(std::clamp(v, 0.0, 1.0) * 255.0));
}

/// CIE L*a*b* from 8-bit Photoshop samples to sRGB: Lab to XYZ relative to the D50 white,
/// then the sRGB matrix adapted to D50 by Bradford (Lindbloom's), then the transfer curve.
void labToRgb(uint8_t lSample, uint8_t aSample, uint8_t bSample, uint8_t& r, uint8_t& g, uint8_t& b)
{
    constexpr double kEpsilon = 216.0 / 24389.0;
    constexpr double kKappa = 24389.0 / 27.0;
    const double l = lSample * 100.0 / 255.0;
    const double fy = (l + 16.0) / 116.0;
    const double fx = fy + (aSample - 128) / 500.0;
    const double fz = fy - (bSample - 128) / 200.0;
    auto inverse = [&](double f) {
        const double cube = f * f * f;
        return cube > kEpsilon ? cube : (116.0 * f - 16.0) / kKappa;
    };
    const double x = inverse(fx) * 0.96422;
    const double y = l > kKappa * kEpsilon ? fy * fy * fy : l / kKappa;
    const double z = inverse(fz) * 0.82521;
    r = srgbByte(3.1338561 * x - 1.6168667 * y - 0.4906146 * z);
    g = srgbByte(-0.9787684 * x + 1.9161415 * y + 0.0334540 * z);
    b = srgbByte(0.0719453 * x - 0.2289914 * y + 1.4052427 * z);
}

/// The channels the bitmap needs, each as a plane of 8-bit samples, top row first.
std::vector<uint8_t> readPlanes(std::span<const uint8_t> file, const Layout& layout, int planes,
                                const DecodeLimits& limits)
{
    const Header& h = layout.header;
    const Compression compression = layout.compression;
    const uint64_t dataOffset = layout.imageDataOffset;
    ByteReader in(file);
    in.seek(size_t(dataOffset + 2));

    const uint64_t rowBytes = h.rowBytes();
    const uint64_t declared = rowBytes * h.height * uint64_t(planes);
    const uint64_t remaining = in.remaining();
    uint64_t rowsStart = in.position();
    const size_t countBytes = h.isPsb() ? 4 : 2;
    if (compression == Compression::Raw) {
        if (declared > remaining)
            fail(PLErrorCode::Truncated, "header promises " + str(declared)
                                             + " bytes of raw samples, the file holds "
                                             + str(remaining));
    } else {
        const uint64_t table = uint64_t(h.channels) * h.height * countBytes;
        if (table > remaining)
            fail(PLErrorCode::Truncated, "row length table of " + str(table)
                                             + " bytes exceeds the remaining " + str(remaining));
        if (declared > (remaining - table) * kLargestRleExpansion)
            fail(PLErrorCode::Corrupt, "header claims " + str(declared)
                                           + " bytes of samples, implausible for "
                                           + str(remaining - table) + " bytes of PackBits data");
        rowsStart += table;
    }

    const uint64_t planeBytes = uint64_t(h.width) * h.height;
    limits.checkAlloc(planeBytes * uint64_t(planes), "PSD");
    limits.checkAlloc(rowBytes, "PSD");
    std::vector<uint8_t> samples(size_t(planeBytes * uint64_t(planes)));
    std::vector<uint8_t> row(static_cast<size_t>(rowBytes));
    ByteReader counts(file);
    counts.seek(size_t(dataOffset + 2));
    uint64_t packedPos = rowsStart;
    for (int c = 0; c < planes; ++c)
        for (uint32_t y = 0; y < h.height; ++y) {
            std::span<const uint8_t> source;
            if (compression == Compression::Raw) {
                source = file.subspan(size_t(rowsStart + (uint64_t(c) * h.height + y) * rowBytes),
                                      size_t(rowBytes));
            } else {
                const uint64_t count = countBytes == 4 ? counts.u32be() : counts.u16be();
                if (packedPos > file.size() || count > file.size() - packedPos)
                    fail(PLErrorCode::Truncated, "PackBits row " + str(y) + " of channel " + str(c)
                                                     + " runs past the file's end");
                ByteReader packed(file.subspan(size_t(packedPos), size_t(count)));
                if (!unpackBits(packed, row))
                    fail(PLErrorCode::Corrupt, "PackBits row " + str(y) + " of channel " + str(c)
                                                   + " does not make " + str(rowBytes) + " bytes");
                packedPos += count;
                source = row;
            }
            toEightBit(source, h.depth,
                       std::span(samples).subspan(
                           size_t(uint64_t(c) * planeBytes + uint64_t(y) * h.width), h.width));
        }
    return samples;
}

} // namespace

bool sniff(std::span<const uint8_t> head)
{
    // Signature and version suffice; a file too short for the whole header is still
    // recognised, so that it fails as truncated rather than as unknown.
    return head.size() >= 6 && head[0] == '8' && head[1] == 'B' && head[2] == 'P' && head[3] == 'S'
           && head[4] == 0 && (head[5] == 1 || head[5] == 2);
}

ImageInfo readHeader(ImageSource& source, const DecodeLimits& limits)
{
    const Layout layout = readLayout(source);
    const Header& h = layout.header;
    limits.checkDimensions(h.width, h.height, "PSD");
    const auto [xDpi, yDpi] = findResolution(source, layout);
    return ImageInfo {int32_t(h.width), int32_t(h.height), xDpi, yDpi};
}

void decode(std::span<const uint8_t> file, PLBmp& out, const DecodeLimits& limits)
{
    MemorySource source(file);
    const Layout layout = readLayout(source);
    const Header& h = layout.header;
    limits.checkDimensions(h.width, h.height, "PSD");

    // Photoshop stores the merged transparency as the first channel after the colour channels;
    // further alpha and spot channels are left out.
    const ModeInfo info = modeInfo(h.colorMode);
    const bool hasAlpha = info.mayHaveAlpha && h.channels > info.colorChannels;
    const int planes = info.colorChannels + (hasAlpha ? 1 : 0);

    std::vector<uint8_t> palette;
    if (h.colorMode == ColorMode::Indexed) {
        const auto bytes = file.subspan(size_t(layout.colorModeOffset), kPaletteBytes);
        palette.assign(bytes.begin(), bytes.end());
    }

    limits.checkAlloc(uint64_t(h.width) * h.height * 4, "PSD");
    const std::vector<uint8_t> samples = readPlanes(file, layout, planes, limits);
    const size_t planeBytes = size_t(h.width) * h.height;

    PLBmp bmp;
    bmp.create(int32_t(h.width), int32_t(h.height), PixelFormat::A8R8G8B8);
    for (uint32_t y = 0; y < h.height; ++y) {
        uint8_t* px = bmp.row(int32_t(y));
        const uint8_t* s = samples.data() + size_t(y) * h.width;
        for (uint32_t x = 0; x < h.width; ++x, px += 4, ++s) {
            uint8_t r, g, b;
            switch (h.colorMode) {
            case ColorMode::Indexed:
                r = palette[*s];
                g = palette[256 + *s];
                b = palette[512 + *s];
                break;
            case ColorMode::Rgb:
                r = s[0];
                g = s[planeBytes];
                b = s[2 * planeBytes];
                break;
            case ColorMode::Cmyk: {
                // The samples hold 255 minus the ink; with ink i and black k the colour is
                // (1 - i)(1 - k), the naive conversion ImageMagick and Pillow also use.
                const unsigned k = s[3 * planeBytes];
                r = uint8_t((s[0] * k + 127) / 255);
                g = uint8_t((s[planeBytes] * k + 127) / 255);
                b = uint8_t((s[2 * planeBytes] * k + 127) / 255);
                break;
            }
            case ColorMode::Lab: labToRgb(s[0], s[planeBytes], s[2 * planeBytes], r, g, b); break;
            default: // bitmap, greyscale, multichannel's first ink, duotone's greyscale base
                r = g = b = s[0];
                break;
            }
            px[0] = b;
            px[1] = g;
            px[2] = r;
            px[3] = hasAlpha ? s[size_t(info.colorChannels) * planeBytes] : 0xFF;
        }
    }
    const auto [xDpi, yDpi] = findResolution(source, layout);
    bmp.setResolution(xDpi, yDpi);
    out = std::move(bmp);
}

} // namespace imaging::psd
