// SPDX-License-Identifier: GPL-3.0-or-later
#include "imaging/codecs/tiff/tiff_codec.h"
#include "imaging/image_source.h"
#include "imaging/pic_decoder.h"
#include "imaging/pl_exception.h"
#include "support/codec_test_support.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <initializer_list>
#include <limits>
#include <string>
#include <vector>

using namespace imaging;
using testsupport::dataPath;
using testsupport::readFile;
using testsupport::shellQuote;

namespace {

PLErrorCode decodeError(const std::vector<uint8_t>& bytes, const DecodeLimits& limits = {})
{
    PLBmp bmp;
    try {
        tiff::decode(bytes, bmp, limits);
    } catch (const PLTextException& e) {
        return e.code();
    }
    ADD_FAILURE() << "decoded without error";
    return PLErrorCode::Internal;
}

/// tifftopnm's output as 8-bit PPM: bilevel and 2-bit pictures come as maxval 1 or 3 and are
/// scaled to 255 by pamdepth, which rounds 16-bit samples the way libtiff does too.
testsupport::RgbImage tifftopnm(const std::string& path)
{
    return testsupport::runPnmCommand("tifftopnm " + shellQuote(path)
                                      + " 2>/dev/null | ppmtoppm | pamdepth 255 2>/dev/null");
}

testsupport::RgbImage tiffAlpha(const std::string& path)
{
    return testsupport::runPnmCommand("tifftopnm -alphaout=- " + shellQuote(path)
                                      + " 2>/dev/null | pgmtopgm");
}

void writeFile(const std::string& path, const std::vector<uint8_t>& bytes)
{
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

/// Offset of the value field of `tag` in the first IFD of a little-endian classic TIFF.
size_t valueOffset(const std::vector<uint8_t>& tiff, uint16_t tag)
{
    auto u16 = [&](size_t at) { return size_t(tiff[at] | tiff[at + 1] << 8); };
    const size_t ifd = u16(4) | u16(6) << 16;
    for (size_t i = 0; i < u16(ifd); ++i)
        if (u16(ifd + 2 + 12 * i) == tag)
            return ifd + 2 + 12 * i + 8;
    return 0;
}

std::vector<uint8_t> u32le(uint32_t value)
{
    return {uint8_t(value), uint8_t(value >> 8), uint8_t(value >> 16), uint8_t(value >> 24)};
}

/// A DOS EPS file: the 30-byte binary header, some PostScript, then the TIFF preview.
std::vector<uint8_t> epsAround(const std::vector<uint8_t>& tiff, uint32_t claimedOffset = 0,
                               uint32_t claimedLength = 0)
{
    const std::string postScript = "%!PS-Adobe-3.0 EPSF-3.0\n%%BoundingBox: 0 0 10 10\n";
    std::vector<uint8_t> out = {0xC5, 0xD0, 0xD3, 0xC6};
    auto put = [&](uint32_t v) {
        const auto b = u32le(v);
        out.insert(out.end(), b.begin(), b.end());
    };
    const uint32_t tiffOffset = 30 + uint32_t(postScript.size());
    put(30);                          // PostScript offset
    put(uint32_t(postScript.size())); // and length
    put(0);                           // no WMF preview
    put(0);
    put(claimedOffset ? claimedOffset : tiffOffset);
    put(claimedLength ? claimedLength : uint32_t(tiff.size()));
    out.push_back(0xFF); // no checksum
    out.push_back(0xFF);
    out.insert(out.end(), postScript.begin(), postScript.end());
    out.insert(out.end(), tiff.begin(), tiff.end());
    return out;
}

} // namespace

TEST(TiffDecoder, MatchesTifftopnm)
{
    struct Case {
        const char* file;
        int32_t width, height, xRes, yRes;
    };
    const Case cases[] = {
        {"flower-minisblack-08.tif", 73, 43, 72, 72}, // grey, uncompressed
        {"CBW8.TGA.tif", 64, 64, 0, 0},               // grey, Deflate with predictor
        {"16bit.deflate.tif", 64, 64, 0, 0},          // grey, 16 bits
        {"uint16_1_4660.tif", 10, 10, 0, 0},
        {"hopper2I.tif", 128, 128, 0, 0},             // min-is-white, 2 bits
        {"fax4.tif", 460, 307, 182, 182},             // CCITT G4; 72 per cm
        {"group3_2d_fill.tif", 6, 4, 0, 0},           // CCITT G3 2-D, min-is-white
        {"multipage_out_of_order.tif", 10, 10, 0, 0}, // palette, first of three pages
        {"flop-crop.tif", 180, 140, 0, 0},            // RGB, LZW with predictor
        {"missing.tif", 256, 256, 0, 0},              // RGB, tiled Deflate
        {"hopper_bigtiff.tif", 128, 128, 96, 96},     // BigTIFF
        {"cut.tif", 100, 400, 72, 72},                // RGBA, associated alpha
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        const std::string path = dataPath(std::string("tiff/pass/") + c.file);
        PLAnyPicDecoder decoder;
        PLBmp bmp;
        decoder.makeBmpFromFile(path, bmp, PixelFormat::A8R8G8B8);
        EXPECT_EQ(bmp.width(), c.width);
        EXPECT_EQ(bmp.height(), c.height);
        EXPECT_EQ(testsupport::maxChannelDifference(bmp, tifftopnm(path)), 0);
        EXPECT_EQ(bmp.xResolution(), c.xRes);
        EXPECT_EQ(bmp.yResolution(), c.yRes);
        const ImageInfo info = decoder.readHeader(path);
        EXPECT_EQ(info.width, c.width);
        EXPECT_EQ(info.height, c.height);
        EXPECT_EQ(info.xResolution, c.xRes);
        EXPECT_EQ(info.yResolution, c.yRes);
    }
}

// libtiff's RGBA interface premultiplies unassociated alpha, (colour * alpha + 127) / 255;
// tifftopnm gives the stored colour, so the reference is premultiplied the same way.
TEST(TiffDecoder, UnassociatedAlphaComesOutPremultiplied)
{
    const std::string path = dataPath("tiff/pass/lzw-rgba-padded-icc.tif");
    PLAnyPicDecoder decoder;
    PLBmp bmp;
    decoder.makeBmpFromFile(path, bmp, PixelFormat::A8R8G8B8);
    testsupport::RgbImage colour = tifftopnm(path);
    const testsupport::RgbImage alpha = tiffAlpha(path);
    ASSERT_EQ(alpha.width, bmp.width());
    ASSERT_EQ(alpha.height, bmp.height());
    int transparent = 0;
    for (size_t i = 0; i < alpha.pixels.size(); ++i) {
        const int a = alpha.pixels[i];
        transparent += a < 255;
        for (size_t c = 3 * i; c < 3 * i + 3; ++c)
            colour.pixels[c] = uint8_t((colour.pixels[c] * a + 127) / 255);
        EXPECT_EQ(bmp.row(int(i) / bmp.width())[4 * (int(i) % bmp.width()) + 3], a);
    }
    EXPECT_GT(transparent, 0);
    EXPECT_EQ(testsupport::maxChannelDifference(bmp, colour), 0);
}

// tifftopnm reads neither CIE L*a*b* nor JPEG-compressed YCbCr nor a palette with extra
// samples; these are checked for size and plausible colour.
TEST(TiffDecoder, DecodesVariantsWithoutAReferenceTool)
{
    PLAnyPicDecoder decoder;
    PLBmp lab;
    decoder.makeBmpFromFile(dataPath("tiff/pass/lab-red.tif"), lab);
    ASSERT_EQ(lab.width(), 10);
    const uint8_t* px = lab.row(5) + 4 * 5;
    EXPECT_GT(px[2], 200); // red
    EXPECT_LT(px[1], 60);

    PLBmp ycbcr;
    decoder.makeBmpFromFile(dataPath("tiff/pass/tiff_tiled_ycbcr_jpeg_2x2_sampling.tif"), ycbcr);
    EXPECT_EQ(ycbcr.width(), 480);
    EXPECT_EQ(ycbcr.height(), 360);
    EXPECT_NE(ycbcr.row(0)[0] | ycbcr.row(0)[1] | ycbcr.row(0)[2], 0);

    PLBmp palette;
    decoder.makeBmpFromFile(dataPath("tiff/pass/colormap-with-extrasamples.tif"), palette);
    EXPECT_EQ(palette.width(), 10);
}

// Floating-point files, which tifftopnm cannot read, against ImageMagick 6.9.11 ('FILE[0]' as
// 8-bit RGBA), whose checksums tests/data/cross_check.py took once. `difference` names the
// policy by which the decoder knowingly differs (the largest difference in brackets). Signed
// samples have no entry: ImageMagick reads their stored bits as unsigned (-1 as white), where
// the decoder shifts the range; ScientificSamplesMapToEightBits pins them.
TEST(TiffDecoder, FloatingPointFilesAgreeWithImageMagick)
{
    constexpr const char* kTwoRoundings =
        "ImageMagick rounds to 16 bits, then to 8; the decoder rounds v x 255 once (1 level)";
    struct Case {
        const char* file;
        int width, height;
        uint64_t colour, alpha;
        uint64_t reference; ///< ImageMagick's colour checksum
        const char* difference;
    };
    const Case cases[] = {
        {"single_channel_black.tif", 64, 64, 0x4b404aa0a9cf4383ull, 0xc1e3098094335383ull,
         0x4b404aa0a9cf4383ull, nullptr}, // Deflate with the floating-point predictor
        {"float32-gradient-deflate.tif", 32, 48, 0x303d74f0130ebc03ull, 0x08897565627d6183ull,
         0x6b391c4ec77d6583ull, kTwoRoundings},
        {"float32-rgb-tiled-predictor.tif", 40, 24, 0xc6a2a70f72b69903ull, 0xd4a855e0fbccc6c3ull,
         0x5fca9d846e6aaf73ull, kTwoRoundings},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        const PLBmp bmp =
            testsupport::decodeAny(readFile(dataPath(std::string("tiff/pass/") + c.file)));
        EXPECT_EQ(bmp.width(), c.width);
        EXPECT_EQ(bmp.height(), c.height);
        EXPECT_EQ(testsupport::pixelChecksum(bmp), c.colour);
        EXPECT_EQ(testsupport::alphaChecksum(bmp), c.alpha);
        testsupport::expectCrossCheck(c.colour, c.reference, c.difference);
    }
}

/// A little-endian TIFF of `width` x `height` pixels with the given sample layout, stored
/// uncompressed in one strip, or in tiles of 16 x 16 (`tiled`). `samples` holds every sample
/// of the picture in chunky order (pixel by pixel), `bits / 8` bytes each, little-endian; for a
/// planar file the builder regroups them plane by plane.
struct SampleTiff {
    uint32_t width = 2;
    uint32_t height = 1;
    uint16_t bits = 32;
    uint16_t format = 3;      ///< 1 unsigned, 2 signed, 3 floating point
    uint16_t photometric = 1; ///< 0 min-is-white, 1 min-is-black, 2 RGB
    uint16_t samplesPerPixel = 1;
    uint16_t extraSample = 0; ///< written when samplesPerPixel exceeds the colours; 2 = alpha
    bool planar = false;
    bool tiled = false;
    std::vector<uint8_t> samples {};
};

std::vector<uint8_t> buildSampleTiff(const SampleTiff& t)
{
    const size_t sampleBytes = t.bits / 8;
    const size_t spp = t.samplesPerPixel;
    // Regroup into the stored order: planes (planar), then tiles or the strip.
    auto sampleAt = [&](uint32_t x, uint32_t y, size_t s) {
        const size_t at = ((size_t(y) * t.width + x) * spp + s) * sampleBytes;
        return std::vector<uint8_t>(t.samples.begin() + ptrdiff_t(at),
                                    t.samples.begin() + ptrdiff_t(at + sampleBytes));
    };
    const uint32_t tile = 16;
    const uint32_t blockW = t.tiled ? tile : t.width, blockH = t.tiled ? tile : t.height;
    std::vector<std::vector<uint8_t>> blocks;
    for (size_t plane = 0; plane < (t.planar ? spp : 1); ++plane)
        for (uint32_t by = 0; by < t.height; by += blockH)
            for (uint32_t bx = 0; bx < t.width; bx += blockW) {
                std::vector<uint8_t> block;
                for (uint32_t y = by; y < by + blockH; ++y)
                    for (uint32_t x = bx; x < bx + blockW; ++x)
                        for (size_t s = t.planar ? plane : 0; s < (t.planar ? plane + 1 : spp);
                             ++s) {
                            const bool inside = x < t.width && y < t.height;
                            const auto v =
                                inside ? sampleAt(x, y, s) : std::vector<uint8_t>(sampleBytes, 0);
                            block.insert(block.end(), v.begin(), v.end());
                        }
                blocks.push_back(block);
            }
    std::vector<uint8_t> out = {'I', 'I', 42, 0, 8, 0, 0, 0};
    struct Entry {
        uint16_t tag, type;
        std::vector<uint32_t> values;
    };
    std::vector<Entry> entries = {
        {256, 4, {t.width}},
        {257, 4, {t.height}},
        {258, 3, std::vector<uint32_t>(spp, t.bits)},
        {259, 3, {1}},
        {262, 3, {t.photometric}},
        {t.tiled ? uint16_t(324) : uint16_t(273), 4, std::vector<uint32_t>(blocks.size(), 0)},
        {277, 3, {t.samplesPerPixel}},
    };
    if (!t.tiled)
        entries.push_back({278, 4, {t.height}});
    std::vector<uint32_t> sizes;
    for (const auto& b : blocks)
        sizes.push_back(uint32_t(b.size()));
    entries.push_back({t.tiled ? uint16_t(325) : uint16_t(279), 4, sizes});
    entries.push_back({284, 3, {t.planar ? 2u : 1u}});
    if (t.tiled) {
        entries.push_back({322, 3, {tile}});
        entries.push_back({323, 3, {tile}});
    }
    const size_t colours = t.photometric == 2 ? 3 : 1;
    if (spp > colours)
        entries.push_back({338, 3, std::vector<uint32_t>(spp - colours, t.extraSample)});
    entries.push_back({339, 3, std::vector<uint32_t>(spp, t.format)});
    std::sort(entries.begin(), entries.end(),
              [](const Entry& a, const Entry& b) { return a.tag < b.tag; });
    // IFD, then out-of-line values, then the pixel blocks.
    const size_t ifdBytes = 2 + entries.size() * 12 + 4;
    size_t extra = 8 + ifdBytes;
    std::vector<uint8_t> ifd, values;
    testsupport::putU16le(ifd, uint32_t(entries.size()));
    size_t offsetsEntry = 0;
    std::vector<size_t> offsetSlots;
    for (const Entry& e : entries) {
        const size_t unit = e.type == 3 ? 2 : 4;
        testsupport::putU16le(ifd, e.tag);
        testsupport::putU16le(ifd, e.type);
        testsupport::putU32le(ifd, uint32_t(e.values.size()));
        std::vector<uint8_t> data;
        for (uint32_t v : e.values)
            unit == 2 ? testsupport::putU16le(data, v) : testsupport::putU32le(data, v);
        const bool isOffsets = e.tag == 273 || e.tag == 324;
        if (data.size() <= 4) {
            if (isOffsets)
                offsetSlots.push_back(8 + ifd.size());
            data.resize(4, 0);
            ifd.insert(ifd.end(), data.begin(), data.end());
        } else {
            if (isOffsets)
                offsetsEntry = extra + values.size();
            testsupport::putU32le(ifd, uint32_t(extra + values.size()));
            values.insert(values.end(), data.begin(), data.end());
        }
    }
    testsupport::putU32le(ifd, 0);
    out.insert(out.end(), ifd.begin(), ifd.end());
    out.insert(out.end(), values.begin(), values.end());
    if (offsetsEntry != 0)
        for (size_t i = 0; i < blocks.size(); ++i)
            offsetSlots.push_back(offsetsEntry + 4 * i);
    for (size_t i = 0; i < blocks.size(); ++i) {
        testsupport::setU32le(out, offsetSlots[i], uint32_t(out.size()));
        out.insert(out.end(), blocks[i].begin(), blocks[i].end());
    }
    return out;
}

template <typename T> std::vector<uint8_t> bytesOf(std::initializer_list<T> values)
{
    std::vector<uint8_t> out;
    for (T v : values) {
        uint8_t b[sizeof(T)];
        std::memcpy(b, &v, sizeof(T));
        out.insert(out.end(), b, b + sizeof(T)); // the tests run on little-endian hosts
    }
    return out;
}

// Floating-point, signed and 32-bit samples, which libtiff's RGBA interface refuses or reads
// as unsigned, map to 8 bits by the stated rule: floats 0..1 clamped and rounded, signed
// integers shifted to unsigned and cut to the top 8 bits, unsigned 32-bit cut to the top 8.
TEST(TiffDecoder, ScientificSamplesMapToEightBits)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        const char* what;
        SampleTiff layout;
        std::vector<std::vector<uint8_t>> expected; ///< B, G, R, A per pixel of the single row
    };
    const Case cases[] = {
        {"float grey: clamped, rounded, NaN black",
         {.width = 5, .samples = bytesOf<float>({0.5f, 1.5f, -0.25f, nan, 0.2f})},
         {{128, 128, 128, 255},
          {255, 255, 255, 255},
          {0, 0, 0, 255},
          {0, 0, 0, 255},
          {51, 51, 51, 255}}},
        {"double grey",
         {.bits = 64, .samples = bytesOf<double>({0.25, 1.0})},
         {{64, 64, 64, 255}, {255, 255, 255, 255}}},
        {"half grey: 0.5, 1, a subnormal",
         {.width = 3, .bits = 16, .samples = bytesOf<uint16_t>({0x3800, 0x3C00, 0x0001})},
         {{128, 128, 128, 255}, {255, 255, 255, 255}, {0, 0, 0, 255}}},
        {"signed 16-bit elevation: range shifted",
         {.width = 4, .bits = 16, .format = 2, .samples = bytesOf<int16_t>({-32768, -1, 0, 32767})},
         {{0, 0, 0, 255}, {127, 127, 127, 255}, {128, 128, 128, 255}, {255, 255, 255, 255}}},
        {"signed 8-bit",
         {.bits = 8, .format = 2, .samples = bytesOf<int8_t>({-128, 127})},
         {{0, 0, 0, 255}, {255, 255, 255, 255}}},
        {"signed 32-bit",
         {.bits = 32, .format = 2, .samples = bytesOf<int32_t>({-2147483647 - 1, 16777216})},
         {{0, 0, 0, 255}, {129, 129, 129, 255}}},
        {"unsigned 32-bit: the top 8 bits",
         {.bits = 32, .format = 1, .samples = bytesOf<uint32_t>({0x12FFFFFF, 0xFF000000})},
         {{0x12, 0x12, 0x12, 255}, {255, 255, 255, 255}}},
        {"min-is-white float",
         {.photometric = 0, .samples = bytesOf<float>({0.0f, 0.8f})},
         {{255, 255, 255, 255}, {51, 51, 51, 255}}},
        {"float RGB with alpha",
         {.photometric = 2,
          .samplesPerPixel = 4,
          .extraSample = 2,
          .samples = bytesOf<float>({1.0f, 0.0f, 0.2f, 0.4f, 0.0f, 1.0f, 0.0f, 1.0f})},
         {{51, 0, 255, 102}, {0, 255, 0, 255}}},
        {"signed RGB with an extra sample that is no alpha",
         {.bits = 16,
          .format = 2,
          .photometric = 2,
          .samplesPerPixel = 4,
          .samples = bytesOf<int16_t>({32767, 0, -32768, 5, 0, 0, 0, 5})},
         {{0, 128, 255, 255}, {128, 128, 128, 255}}},
    };
    for (const Case& c : cases)
        for (const bool planar : {false, true})
            for (const bool tiled : {false, true}) {
                SCOPED_TRACE(testing::Message() << c.what << (planar ? ", planar" : ", chunky")
                                                << (tiled ? ", tiled" : ", one strip"));
                SampleTiff layout = c.layout;
                layout.planar = planar;
                layout.tiled = tiled;
                PLBmp bmp;
                tiff::decode(buildSampleTiff(layout), bmp, DecodeLimits::defaults());
                ASSERT_EQ(bmp.width(), int(c.expected.size()));
                ASSERT_EQ(bmp.height(), 1);
                for (size_t x = 0; x < c.expected.size(); ++x) {
                    const uint8_t* px = bmp.row(0) + 4 * x;
                    EXPECT_EQ(std::vector<uint8_t>(px, px + 4), c.expected[x]) << "pixel " << x;
                }
            }
    // Sizes the rule does not cover are refused as before.
    EXPECT_EQ(decodeError(buildSampleTiff({.bits = 8, .format = 3, .samples = {0, 0}})),
              PLErrorCode::Unsupported);
}

TEST(TiffDecoder, ResolutionUnits)
{
    // fax4.tif stores 72 per centimetre; its unit is patched here.
    const std::vector<uint8_t> original = readFile(dataPath("tiff/pass/fax4.tif"));
    const size_t unit = valueOffset(original, 296);
    ASSERT_NE(unit, 0u);
    struct Case {
        uint8_t unit;
        int32_t dpi;
    };
    for (const Case& c : {Case {1, 0}, Case {2, 72}, Case {3, 182}}) {
        SCOPED_TRACE(int(c.unit));
        std::vector<uint8_t> bytes = original;
        bytes[unit] = c.unit;
        PLBmp bmp;
        tiff::decode(bytes, bmp, DecodeLimits::defaults());
        EXPECT_EQ(bmp.xResolution(), c.dpi);
        EXPECT_EQ(bmp.yResolution(), c.dpi);
        MemorySource source(bytes);
        EXPECT_EQ(tiff::readHeader(source, DecodeLimits::defaults()).xResolution, c.dpi);
    }
}

TEST(TiffDecoder, EpsPreview)
{
    // A real DOS EPS file: its 7746-byte preview at offset 30.
    const std::string path = dataPath("tiff/pass/1.eps");
    const std::vector<uint8_t> eps = readFile(path);
    const std::string slice = ::testing::TempDir() + "velkor_eps_preview.tif";
    writeFile(slice, {eps.begin() + 30, eps.begin() + 30 + 7746});
    PLAnyPicDecoder decoder;
    PLBmp bmp;
    decoder.makeBmpFromFile(path, bmp);
    EXPECT_EQ(bmp.width(), 72);
    EXPECT_EQ(bmp.height(), 48);
    EXPECT_EQ(bmp.xResolution(), 72);
    EXPECT_EQ(testsupport::maxChannelDifference(bmp, tifftopnm(slice)), 0);
    std::remove(slice.c_str());
    EXPECT_EQ(decoder.readHeader(path).height, 48);

    // A preview placed after some PostScript, and pointers that leave the file.
    const std::vector<uint8_t> tiff = readFile(dataPath("tiff/pass/flower-minisblack-08.tif"));
    PLBmp inner;
    tiff::decode(epsAround(tiff), inner, DecodeLimits::defaults());
    EXPECT_EQ(inner.width(), 73);
    struct Bad {
        uint32_t offset, length;
    };
    const Bad bads[] = {{0xFFFFFFF0u, 16}, {40, 0xFFFFFFF0u}, {80, uint32_t(tiff.size()) + 1}};
    for (const Bad& bad : bads) {
        SCOPED_TRACE(testing::Message() << bad.offset << " " << bad.length);
        const std::vector<uint8_t> broken = epsAround(tiff, bad.offset, bad.length);
        EXPECT_EQ(decodeError(broken), PLErrorCode::Truncated);
        MemorySource source(broken);
        EXPECT_THROW(tiff::readHeader(source, DecodeLimits::defaults()), PLTextException);
    }
}

TEST(TiffDecoder, BrokenAndUnsupportedFilesFail)
{
    struct Case {
        const char* file;
        PLErrorCode code;
    };
    const Case cases[] = {
        {"corrupt1.tif", PLErrorCode::Unsupported}, // 5-bit samples
        {"flower-minisblack-10.tif", PLErrorCode::Unsupported},
        {"flower-separated-contig-16.tif", PLErrorCode::Unsupported}, // 16-bit CMYK
        {"crash-1633.tif", PLErrorCode::Corrupt},                     // broken Deflate data
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        EXPECT_EQ(decodeError(readFile(dataPath(std::string("tiff/fail/") + c.file))), c.code);
    }
    const PLErrorCode code =
        decodeError(readFile(dataPath("tiff/fail/crash-63b1dffefc8c075ddc606c0a2f5fdc15ece78863."
                                      "tif")));
    EXPECT_TRUE(code == PLErrorCode::Truncated || code == PLErrorCode::Corrupt);
}

TEST(TiffDecoder, DamagedCopiesOfAValidFileFail)
{
    const std::vector<uint8_t> valid = readFile(dataPath("tiff/pass/flop-crop.tif"));
    for (size_t length : {size_t(3), size_t(8), size_t(100), valid.size() / 2}) {
        SCOPED_TRACE(length);
        const PLErrorCode code = decodeError({valid.begin(), valid.begin() + ptrdiff_t(length)});
        EXPECT_TRUE(code == PLErrorCode::Truncated || code == PLErrorCode::Corrupt);
    }
    // The first IFD's offset pointing far beyond the file.
    std::vector<uint8_t> flipped = valid;
    flipped[7] ^= 0x40;
    const PLErrorCode code = decodeError(flipped);
    EXPECT_TRUE(code == PLErrorCode::Truncated || code == PLErrorCode::Corrupt);
}

TEST(TiffDecoder, LimitsRefuseLargePictures)
{
    const std::vector<uint8_t> bytes = readFile(dataPath("tiff/pass/fax4.tif")); // 460 x 307
    DecodeLimits limits;
    limits.maxPixels = 460 * 307;
    PLBmp bmp;
    EXPECT_NO_THROW(tiff::decode(bytes, bmp, limits));
    limits.maxPixels = 460 * 307 - 1;
    EXPECT_EQ(decodeError(bytes, limits), PLErrorCode::TooLarge);
    // A width of 70000 patched into the header, against a limit of 65535 per side.
    limits = DecodeLimits();
    limits.maxSide = 65535;
    std::vector<uint8_t> wide = bytes;
    const size_t width = valueOffset(wide, 256);
    ASSERT_NE(width, 0u);
    const auto big = u32le(70000);
    std::copy(big.begin(), big.end(), wide.begin() + ptrdiff_t(width));
    wide[width - 6] = 4; // type LONG
    wide[width - 5] = 0;
    EXPECT_EQ(decodeError(wide, limits), PLErrorCode::TooLarge);
}
