// SPDX-License-Identifier: GPL-3.0-or-later
// PCX decoding checked pixel for pixel against netpbm's pcxtoppm; the layouts pcxtoppm refuses
// (2 bits in several planes, 4 bits in two, uncompressed data) are small hand-checked fixtures.
#include "imaging/codecs/pcx/pcx_codec.h"
#include "imaging/pic_decoder.h"
#include "imaging/pl_exception.h"
#include "support/codec_test_support.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>

using namespace imaging;
using namespace testsupport;
using imaging::pcx::decode;
using imaging::pcx::readHeader;

namespace {

struct PassCase {
    const char* file;
    const char* variant;
    int32_t width;
    int32_t height;
    int32_t xDpi;
    int32_t yDpi;
};

const PassCase kPassCases[] = {
    {"CGA_BW.PCX", "1 bit, 1 plane, header palette", 640, 200, 640, 200},
    {"lena9.pcx", "1 bit, 1 plane, coloured header palette", 512, 512, 512, 512},
    {"no-palette-monochrome.pcx", "1 bit, 1 plane, blank palette: black and white", 128, 152, 0, 0},
    {"ICONDOC.pcx", "1 bit, 3 planes, version 4", 640, 350, 640, 350},
    {"16color.pcx", "1 bit, 4 planes, odd bytes per line (25)", 200, 168, 300, 300},
    {"CGA_RGBI.PCX", "2 bits, 1 plane", 320, 200, 320, 200},
    {"CGA_TST1.PCX", "2 bits, 1 plane", 320, 200, 320, 200},
    {"indexed4.pcx", "4 bits, 1 plane", 32, 32, 300, 300},
    {"BLOOD91.PCX", "8 bits, 1 plane, palette at the end", 320, 200, 320, 200},
    {"rgb.pcx", "8 bits, 3 planes", 32, 32, 300, 300},
    {"kimg_rgb.pcx", "8 bits, 3 planes", 32, 32, 72, 72},
};

std::vector<uint8_t> passFile(const char* name)
{
    return readFile(dataPath(std::string("pcx/pass/") + name));
}

/// A PCX file: 128-byte header, the given (already encoded) data, optionally a VGA palette.
std::vector<uint8_t> makePcx(uint8_t bits, uint8_t planes, uint32_t width, uint32_t height,
                             uint16_t bytesPerLine, const std::vector<uint8_t>& data,
                             uint8_t encoding = 1, const std::vector<uint8_t>& headerPalette = {},
                             const std::vector<uint8_t>& vgaPalette = {})
{
    std::vector<uint8_t> b(128);
    b[0] = 0x0A;
    b[1] = 5;
    b[2] = encoding;
    b[3] = bits;
    setU16le(b, 8, width - 1);
    setU16le(b, 10, height - 1);
    setU16le(b, 12, 75);
    setU16le(b, 14, 75);
    std::copy(headerPalette.begin(), headerPalette.end(), b.begin() + 16);
    b[65] = planes;
    setU16le(b, 66, bytesPerLine);
    b.insert(b.end(), data.begin(), data.end());
    if (!vgaPalette.empty()) {
        b.push_back(0x0C);
        b.insert(b.end(), vgaPalette.begin(), vgaPalette.end());
    }
    return b;
}

/// Every byte as a one-byte run, so that values of 0xC0 and above need no care.
std::vector<uint8_t> asRuns(const std::vector<uint8_t>& bytes)
{
    std::vector<uint8_t> out;
    for (uint8_t b : bytes) {
        out.push_back(0xC1);
        out.push_back(b);
    }
    return out;
}

/// `count` zero bytes as runs of 63.
std::vector<uint8_t> zeroRuns(size_t count)
{
    std::vector<uint8_t> out;
    for (; count > 0; count -= std::min<size_t>(count, 63)) {
        out.push_back(uint8_t(0xC0 | std::min<size_t>(count, 63)));
        out.push_back(0);
    }
    return out;
}

std::vector<uint8_t> rampPalette(size_t entries, int step)
{
    std::vector<uint8_t> palette(entries * 3);
    for (size_t i = 0; i < palette.size(); ++i)
        palette[i] = uint8_t(i * size_t(step));
    return palette;
}

std::vector<uint8_t> rgbOf(const PLBmp& bmp)
{
    std::vector<uint8_t> out;
    for (int y = 0; y < bmp.height(); ++y)
        for (int x = 0; x < bmp.width(); ++x)
            out.insert(out.end(),
                       {bmp.row(y)[4 * x + 2], bmp.row(y)[4 * x + 1], bmp.row(y)[4 * x]});
    return out;
}

} // namespace

TEST(PcxDecoder, MatchesNetpbmForEveryVariant)
{
    PLAnyPicDecoder decoder;
    for (const PassCase& c : kPassCases) {
        SCOPED_TRACE(std::string(c.file) + ": " + c.variant);
        const std::string path = dataPath(std::string("pcx/pass/") + c.file);
        const ImageInfo info = decoder.readHeader(path);
        EXPECT_EQ(info.width, c.width);
        EXPECT_EQ(info.height, c.height);
        EXPECT_EQ(info.xResolution, c.xDpi);
        EXPECT_EQ(info.yResolution, c.yDpi);

        PLBmp bmp;
        decoder.makeBmpFromFile(path, bmp, PixelFormat::A8R8G8B8);
        EXPECT_EQ(bmp.xResolution(), c.xDpi);
        EXPECT_EQ(bmp.yResolution(), c.yDpi);
        EXPECT_EQ(maxChannelDifference(bmp, runPnmCommand("pcxtoppm " + shellQuote(path))), 0);
        const std::vector<uint8_t> alpha = alphaPlane(bmp);
        EXPECT_TRUE(std::all_of(alpha.begin(), alpha.end(), [](uint8_t a) { return a == 255; }));
    }
}

TEST(PcxDecoder, FourthPlaneIsAlpha)
{
    // pcxtoppm reads the fourth plane as an intensity and gives colour * plane / 256, rounded
    // down; the same product from our colour and alpha must reproduce its output exactly.
    const std::string path = dataPath("pcx/pass/rgba.pcx");
    PLBmp bmp;
    decode(passFile("rgba.pcx"), bmp, DecodeLimits::defaults());
    const RgbImage ref = runPnmCommand("pcxtoppm " + shellQuote(path));
    ASSERT_EQ(ref.width, bmp.width());
    ASSERT_EQ(ref.height, bmp.height());
    std::set<uint8_t> levels;
    for (int y = 0; y < bmp.height(); ++y)
        for (int x = 0; x < bmp.width(); ++x) {
            const uint8_t* px = bmp.row(y) + 4 * x;
            levels.insert(px[3]);
            for (int c = 0; c < 3; ++c)
                ASSERT_EQ((px[2 - c] * px[3]) >> 8,
                          ref.pixels[(size_t(y) * 32 + size_t(x)) * 3 + c])
                    << x << "," << y;
        }
    EXPECT_GT(levels.size(), 2u);
}

TEST(PcxDecoder, LayoutsNetpbmRefuses)
{
    // Hand-checked: plane 0 carries the low bits of each index.
    const std::vector<uint8_t> headerPalette = rampPalette(16, 5); // entry i = 15i, 15i+5, 15i+10
    const std::vector<uint8_t> vga = [] {
        std::vector<uint8_t> p(768);
        for (size_t i = 0; i < p.size(); ++i)
            p[i] = uint8_t(i * 7);
        return p;
    }();
    struct Case {
        const char* what;
        std::vector<uint8_t> file;
        std::vector<uint8_t> rgb;
    };
    const Case cases[] = {
        // Planes 00011011 and 11100100: indices 12, 9, 6, 3.
        {"2 bits, 2 planes",
         makePcx(2, 2, 4, 1, 1, asRuns({0x1B, 0xE4}), 1, headerPalette),
         {180, 185, 190, 135, 140, 145, 90, 95, 100, 45, 50, 55}},
        // Indices 204, 153, 102, 51 into the VGA palette (entry i = 21i, 21i+7, 21i+14 mod 256).
        {"2 bits, 4 planes",
         makePcx(2, 4, 4, 1, 1, asRuns({0x1B, 0xE4, 0x1B, 0xE4}), 1, {}, vga),
         {188, 195, 202, 141, 148, 155, 94, 101, 108, 47, 54, 61}},
        // Indices 0x31 and 0x42.
        {"4 bits, 2 planes",
         makePcx(4, 2, 2, 1, 1, asRuns({0x12, 0x34}), 1, {}, vga),
         {5, 12, 19, 106, 113, 120}},
        {"uncompressed, 8 bits, 3 planes",
         makePcx(8, 3, 2, 1, 2, {10, 20, 30, 40, 50, 60}, 0),
         {10, 30, 50, 20, 40, 60}},
        // A blank header palette stands for the EGA colours (netpbm uses white for index 1 and
        // 170,170,0 for index 6 instead).
        {"4 bits, blank palette",
         makePcx(4, 1, 4, 1, 2, asRuns({0x01, 0x6F})),
         {0, 0, 0, 0, 0, 170, 170, 85, 0, 255, 255, 255}},
        // Without the palette at the end an 8-bit picture reads as grey levels.
        {"8 bits, no palette", makePcx(8, 1, 2, 1, 2, asRuns({7, 200})), {7, 7, 7, 200, 200, 200}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        PLBmp bmp;
        decode(c.file, bmp, DecodeLimits::defaults());
        EXPECT_EQ(rgbOf(bmp), c.rgb);
    }
}

TEST(PcxDecoder, PaddingAndRunsAcrossScanLinesMatchNetpbm)
{
    // Width 3 with 5 bytes per line (odd padding), and a run that covers the padding of row 0
    // and the first pixels of row 1: the stored line length decides where rows split, the width
    // decides which bytes are pixels.
    std::vector<uint8_t> vga(768);
    for (size_t i = 0; i < vga.size(); ++i)
        vga[i] = uint8_t(i * 11);
    const std::vector<uint8_t> data = {0xC1, 1, 0xC1, 2, 0xC1, 3, 0xC4, 9, 0xC1, 5, 0xC2, 6};
    const std::vector<uint8_t> file = makePcx(8, 1, 3, 2, 5, data, 1, {}, vga);
    PLBmp bmp;
    decode(file, bmp, DecodeLimits::defaults());
    const std::string path = writeTempFile("padding.pcx", file);
    EXPECT_EQ(maxChannelDifference(bmp, runPnmCommand("pcxtoppm " + shellQuote(path))), 0);
    EXPECT_EQ(bmp.row(1)[0], uint8_t(9 * 3 * 11 + 2 * 11)); // row 1 starts inside the run of 9
}

TEST(PcxDecoder, DamagedFilesFail)
{
    const std::vector<uint8_t> good = passFile("16color.pcx");
    const std::vector<uint8_t> vgaFile = passFile("BLOOD91.PCX");
    const auto patched = [](std::vector<uint8_t> b, size_t at, uint32_t v, bool wide) {
        wide ? setU16le(b, at, v) : void(b.at(at) = uint8_t(v));
        return b;
    };
    const auto cut = [](const std::vector<uint8_t>& b, size_t size) {
        return std::vector<uint8_t>(b.begin(), b.begin() + ptrdiff_t(size));
    };
    struct Case {
        const char* what;
        std::vector<uint8_t> data;
        PLErrorCode code;
    };
    const Case cases[] = {
        {"header cut", cut(good, 100), PLErrorCode::Truncated},
        {"pixel data cut", cut(good, good.size() - 1000), PLErrorCode::Truncated},
        {"pixel data cut before the end palette", cut(vgaFile, 20000), PLErrorCode::Truncated},
        {"run count without its value", makePcx(8, 1, 2, 1, 2, {0xC2}), PLErrorCode::Truncated},
        {"not PCX", patched(good, 0, 0x0B, false), PLErrorCode::NotThisFormat},
        {"encoding 2", patched(good, 2, 2, false), PLErrorCode::Corrupt},
        {"3 bits per pixel", patched(good, 3, 3, false), PLErrorCode::Corrupt},
        {"no planes", patched(good, 65, 0, false), PLErrorCode::Corrupt},
        {"5 planes", patched(good, 65, 5, false), PLErrorCode::Corrupt},
        {"8 bits in 2 planes", patched(patched(good, 3, 8, false), 65, 2, false),
         PLErrorCode::Unsupported},
        {"window ends before it starts", patched(good, 4, 300, true), PLErrorCode::Corrupt},
        {"bytes per line below the width", patched(good, 66, 24, true), PLErrorCode::Corrupt},
        {"implausible height", patched(good, 10, 60000, true), PLErrorCode::Truncated},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(decodeError(decode, c.data), c.code);
    }
}

TEST(PcxDecoder, LimitQuartet)
{
    const auto file = [](uint16_t xMin, uint16_t xMax) {
        const size_t width = size_t(xMax) - xMin + 1;
        const uint16_t bytesPerLine = uint16_t(std::min<size_t>(width + (width & 1), 65535));
        std::vector<uint8_t> b = makePcx(8, 1, 1, 1, bytesPerLine, zeroRuns(bytesPerLine), 1, {},
                                         std::vector<uint8_t>(768));
        setU16le(b, 4, xMin);
        setU16le(b, 8, xMax);
        return b;
    };
    struct Case {
        const char* what;
        std::vector<uint8_t> data;
        std::optional<PLErrorCode> code;
    };
    const Case cases[] = {
        {"1 x 1", file(0, 0), std::nullopt},
        {"65535 wide", file(1, 65535), std::nullopt},
        {"empty window", file(1, 0), PLErrorCode::Corrupt},
        {"65536 wide", file(0, 65535), PLErrorCode::TooLarge},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(decodeError(decode, c.data), c.code);
        EXPECT_EQ(headerError(readHeader, c.data), c.code);
    }
    DecodeLimits limits;
    limits.maxPixels = 100;
    EXPECT_EQ(decodeError(decode, makePcx(8, 1, 10, 10, 10, zeroRuns(100)), limits), std::nullopt);
    EXPECT_EQ(decodeError(decode, makePcx(8, 1, 10, 11, 10, zeroRuns(110)), limits),
              PLErrorCode::TooLarge);
}

TEST(PcxDecoder, HeaderReadingStaysInTheHeader)
{
    const std::vector<uint8_t> file = passFile("BLOOD91.PCX");
    CountingSource source(file);
    EXPECT_EQ(readHeader(source, DecodeLimits::defaults()).width, 320);
    EXPECT_LE(source.furthestByte(), 128u);
}

TEST(PcxDecoder, ContentDecidesNotTheExtension)
{
    const std::vector<uint8_t> file = passFile("indexed4.pcx");
    const std::string misnamed = writeTempFile("really-a-pcx.bmp", file);
    PLAnyPicDecoder decoder;
    PLBmp fromMisnamed;
    PLBmp direct;
    decoder.makeBmpFromFile(misnamed, fromMisnamed);
    decode(file, direct, DecodeLimits::defaults());
    EXPECT_EQ(pixelChecksum(fromMisnamed), pixelChecksum(direct));
    EXPECT_EQ(decoder.readHeader(misnamed).height, 32);
}
