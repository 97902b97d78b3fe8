// SPDX-License-Identifier: GPL-3.0-or-later
#include "imaging/codecs/png/png_codec.h"
#include "imaging/image_source.h"
#include "imaging/pic_decoder.h"
#include "imaging/pl_exception.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <zlib.h>

using namespace imaging;
using testsupport::dataPath;
using testsupport::readFile;
using testsupport::shellQuote;

namespace {

PLErrorCode decodeError(const std::vector<uint8_t>& bytes, const DecodeLimits& limits = {})
{
    PLBmp bmp;
    try {
        png::decode(bytes, bmp, limits);
    } catch (const PLTextException& e) {
        return e.code();
    }
    ADD_FAILURE() << "decoded without error";
    return PLErrorCode::Internal;
}

int maxAlphaDifference(const PLBmp& bmp, const testsupport::RgbImage& alpha)
{
    if (bmp.width() != alpha.width || bmp.height() != alpha.height || alpha.channels != 1)
        return -1;
    int worst = 0;
    for (int y = 0; y < bmp.height(); ++y)
        for (int x = 0; x < bmp.width(); ++x) {
            const int expected = alpha.pixels[size_t(y) * size_t(alpha.width) + size_t(x)];
            worst = std::max(worst, std::abs(bmp.row(y)[4 * x + 3] - expected));
        }
    return worst;
}

void putU32(std::vector<uint8_t>& out, uint32_t value)
{
    for (int shift = 24; shift >= 0; shift -= 8)
        out.push_back(uint8_t(value >> shift));
}

/// Appends a chunk with a correct checksum.
void putChunk(std::vector<uint8_t>& out, const char* type, const std::vector<uint8_t>& body)
{
    putU32(out, uint32_t(body.size()));
    const size_t start = out.size();
    out.insert(out.end(), type, type + 4);
    out.insert(out.end(), body.begin(), body.end());
    putU32(out, uint32_t(crc32(0, out.data() + start, uInt(out.size() - start))));
}

/// A PNG signature and IHDR claiming the given size, followed by a token IDAT and IEND.
std::vector<uint8_t> headerOnlyPng(uint32_t width, uint32_t height)
{
    std::vector<uint8_t> out = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
    std::vector<uint8_t> ihdr;
    putU32(ihdr, width);
    putU32(ihdr, height);
    ihdr.insert(ihdr.end(), {8, 6, 0, 0, 0}); // 8-bit RGBA
    putChunk(out, "IHDR", ihdr);
    putChunk(out, "IDAT", {0x78, 0x9C, 0x03, 0x00, 0x00, 0x00, 0x00, 0x01});
    putChunk(out, "IEND", {});
    return out;
}

} // namespace

// pngtopnm reduces 16-bit samples to their high byte just as we do, and applies no gamma
// unless told to, so colours and alpha must agree exactly.
TEST(PngDecoder, MatchesPngtopnm)
{
    struct Case {
        const char* file;
        int32_t xRes, yRes;
        bool belowEightBits; // pngtopnm writes maxval 1, 3 or 15 for these
    };
    const Case cases[] = {
        {"basn0g02.png", 0, 0, true},  // grey, 2 bits
        {"1_trns.png", 0, 0, true},    // grey, 1 bit, out-of-range transparent grey
        {"tbbn0g04.png", 0, 0, true},  // grey, 4 bits, transparent grey level
        {"i_trns.png", 0, 0, false},   // grey, 16 bits, transparent grey level
        {"bgbn4a08.png", 0, 0, false}, // grey + alpha
        {"basn4a16.png", 0, 0, false}, // grey + alpha, 16 bits
        {"mode_grayscale_alpha.png", 0, 0, false},
        {"basn3p02.png", 0, 0, true},            // palette, 2 bits (its colours fit maxval 3)
        {"mode_palette_alpha.png", 0, 0, false}, // palette with tRNS
        {"tRNS_null_1x1.png", 0, 0, false},
        {"indexed4.png", 300, 300, false},           // pHYs 11811 per metre
        {"basi3p08.png", 0, 0, false},               // palette, interlaced
        {"s39i3p04.png", 0, 0, false},               // palette, 4 bits, interlaced, odd size
        {"basi2c16.png", 0, 0, false},               // RGB 16 bits, interlaced
        {"testcard_rgb.png", 96, 96, false},         // pHYs 3779 per metre: 95.99 rounds to 96
        {"ps_testcard_rgb_maya.png", 72, 72, false}, // RGB, interlaced, pHYs 2835
        {"basi6a16.png", 0, 0, false},               // RGBA 16 bits, interlaced
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        const std::string path = dataPath(std::string("png/pass/") + c.file);
        PLAnyPicDecoder decoder;
        PLBmp bmp;
        decoder.makeBmpFromFile(path, bmp, PixelFormat::A8R8G8B8);
        // pamdepth scales small depths to 255 exactly as libpng expands them (times 255, 85,
        // 17); 16-bit output is left to the PNM parser, which keeps the high byte as we do.
        const std::string scale = c.belowEightBits ? " | pamdepth 255 2>/dev/null" : "";
        const auto colour = testsupport::runPnmCommand("pngtopnm " + shellQuote(path)
                                                       + " 2>/dev/null | ppmtoppm" + scale);
        EXPECT_EQ(testsupport::maxChannelDifference(bmp, colour), 0);
        const auto alpha = testsupport::runPnmCommand("pngtopnm -alpha " + shellQuote(path)
                                                      + " 2>/dev/null | pgmtopgm" + scale);
        EXPECT_EQ(maxAlphaDifference(bmp, alpha), 0);
        EXPECT_EQ(bmp.xResolution(), c.xRes);
        EXPECT_EQ(bmp.yResolution(), c.yRes);

        const ImageInfo info = decoder.readHeader(path);
        EXPECT_EQ(info.width, bmp.width());
        EXPECT_EQ(info.height, bmp.height());
        EXPECT_EQ(info.xResolution, c.xRes);
        EXPECT_EQ(info.yResolution, c.yRes);
    }
}

// pngtopnm leaves 16-bit transparent colours opaque; ImageMagick 6.9 (used once as the reference)
// finds 453 pixels of tbgn2c16.png's 1024 equal to its transparent colour.
TEST(PngDecoder, SixteenBitTransparentColour)
{
    const std::string path = dataPath("png/pass/tbgn2c16.png");
    PLAnyPicDecoder decoder;
    PLBmp bmp;
    decoder.makeBmpFromFile(path, bmp, PixelFormat::A8R8G8B8);
    const auto colour = testsupport::runPnmCommand("pngtopnm " + shellQuote(path) + " 2>/dev/null");
    EXPECT_EQ(testsupport::maxChannelDifference(bmp, colour), 0);
    int transparent = 0;
    for (int y = 0; y < bmp.height(); ++y)
        for (int x = 0; x < bmp.width(); ++x)
            transparent += bmp.row(y)[4 * x + 3] == 0;
    EXPECT_EQ(transparent, 453);
}

TEST(PngDecoder, BrokenFilesFail)
{
    struct Case {
        const char* file;
        PLErrorCode code;
    };
    const Case cases[] = {
        {"xs4n0g01.png", PLErrorCode::NotThisFormat}, // signature damaged
        {"xhdn0g08.png", PLErrorCode::Corrupt},       // IHDR checksum wrong
        {"m2-6bfb149151f58d124d6fa76eaad75520.png", PLErrorCode::Corrupt},
        {"c-m1-9a3e0c7b687b526987e2270541002d47.png", PLErrorCode::Corrupt},
        // Found by fuzzing: a 9 KB file declaring a 1.4 GB zTXt chunk, which libpng would
        // allocate (and zero) before noticing that the file ends.
        {"hang-206ee7c2.png", PLErrorCode::Truncated},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        EXPECT_EQ(decodeError(readFile(dataPath(std::string("png/fail/") + c.file))), c.code);
    }
}

TEST(PngDecoder, DamagedCopiesOfAValidFileFail)
{
    const std::vector<uint8_t> valid = readFile(dataPath("png/pass/ps_testcard_rgb_maya.png"));
    for (size_t length : {size_t(7), size_t(20), size_t(40), valid.size() / 2, valid.size() - 20}) {
        SCOPED_TRACE(length);
        EXPECT_EQ(decodeError({valid.begin(), valid.begin() + ptrdiff_t(length)}),
                  length < 33 ? (length < 8 ? PLErrorCode::NotThisFormat : PLErrorCode::Truncated)
                              : PLErrorCode::Truncated);
    }
    // One flipped bit in the image data breaks its chunk's checksum.
    std::vector<uint8_t> flipped = valid;
    flipped[valid.size() / 2] ^= 0x10;
    EXPECT_EQ(decodeError(flipped), PLErrorCode::Corrupt);
}

TEST(PngDecoder, BombHeaderFailsBeforeAllocating)
{
    DecodeLimits tight;
    tight.maxSide = 4096;
    tight.maxPixels = 16 << 20;
    const std::vector<uint8_t> bomb = headerOnlyPng(60000, 60000);
    EXPECT_EQ(decodeError(bomb, tight), PLErrorCode::TooLarge);
    MemorySource source(bomb);
    try {
        png::readHeader(source, tight);
        ADD_FAILURE() << "header accepted";
    } catch (const PLTextException& e) {
        EXPECT_EQ(e.code(), PLErrorCode::TooLarge);
    }
    // A header within the default limits is readable however little data follows it.
    const std::vector<uint8_t> big = headerOnlyPng(20000, 20000);
    MemorySource again(big);
    EXPECT_EQ(png::readHeader(again, DecodeLimits::defaults()).width, 20000);

    // Limit quartet on a real 131 x 131 picture.
    const std::vector<uint8_t> real = readFile(dataPath("png/pass/ps_testcard_rgb_maya.png"));
    for (int64_t side : {int64_t(131), int64_t(130)}) {
        SCOPED_TRACE(side);
        DecodeLimits limits;
        limits.maxSide = side;
        PLBmp bmp;
        if (side >= 131)
            EXPECT_NO_THROW(png::decode(real, bmp, limits));
        else
            EXPECT_EQ(decodeError(real, limits), PLErrorCode::TooLarge);
    }
}
