// SPDX-License-Identifier: GPL-3.0-or-later
#include "imaging/codecs/gif/gif_codec.h"
#include "imaging/image_source.h"
#include "imaging/pic_decoder.h"
#include "imaging/pl_exception.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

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
        gif::decode(bytes, bmp, limits);
    } catch (const PLTextException& e) {
        return e.code();
    }
    ADD_FAILURE() << "decoded without error";
    return PLErrorCode::Internal;
}

/// A 4 x 3 GIF89a: screen `screenW` x `screenH`, global palette of four colours, one graphic
/// control extension with transparent index 2, and one image at (left, top) of 4 x 3 whose
/// pixels are 0 1 2 3 / 3 2 1 0 / 1 1 1 1, LZW-coded with 2-bit codes (uncompressed: a clear code
/// every few pixels keeps the code width at 3 bits).
std::vector<uint8_t> tinyGif(uint16_t screenW, uint16_t screenH, uint16_t left, uint16_t top,
                             bool interlaced = false)
{
    std::vector<uint8_t> out = {'G', 'I', 'F', '8', '9', 'a'};
    auto put16 = [&](uint16_t v) {
        out.push_back(uint8_t(v));
        out.push_back(uint8_t(v >> 8));
    };
    put16(screenW);
    put16(screenH);
    out.insert(out.end(), {0x81, 0, 0}); // global table of 4 entries
    out.insert(out.end(), {255, 0, 0, 0, 255, 0, 0, 0, 255, 255, 255, 255});
    out.insert(out.end(), {0x21, 0xF9, 4, 0x01, 0, 0, 2, 0}); // transparent index 2
    out.push_back(0x2C);
    put16(left);
    put16(top);
    put16(4);
    put16(3);
    out.push_back(interlaced ? 0x40 : 0x00);
    // Codes of 3 bits: clear (4), then each pixel, a clear after every 2 pixels so the table
    // never grows past 3-bit codes, and end (5).
    const int pixels[12] = {0, 1, 2, 3, 3, 2, 1, 0, 1, 1, 1, 1};
    std::vector<int> codes = {4};
    for (int i = 0; i < 12; ++i) {
        codes.push_back(pixels[i]);
        if (i % 2 == 1)
            codes.push_back(4);
    }
    codes.push_back(5);
    std::vector<uint8_t> data;
    uint32_t bits = 0;
    int count = 0;
    for (int code : codes) {
        bits |= uint32_t(code) << count;
        count += 3;
        while (count >= 8) {
            data.push_back(uint8_t(bits));
            bits >>= 8;
            count -= 8;
        }
    }
    if (count > 0)
        data.push_back(uint8_t(bits));
    out.push_back(2); // LZW minimum code size
    out.push_back(uint8_t(data.size()));
    out.insert(out.end(), data.begin(), data.end());
    out.push_back(0);
    out.push_back(0x3B);
    return out;
}

} // namespace

// giftopnm outputs the first image's own rectangle with palette colours (transparent pixels
// keep their palette colour) and writes the transparency as a separate mask.
TEST(GifDecoder, MatchesGiftopnm)
{
    const char* const files[] = {
        "hopper.gif",                        // 256 colours
        "cramps.gif",                        // interlaced
        "text_mono.gif",                     // interlaced, 87a
        "smlogo2.gif",                       // interlaced with transparency
        "transparent.gif",                   // transparency
        "tahoe-tiny.gif",                    // local palette
        "any-disposal.gif",                  // first frame smaller than the screen
        "duplicate_frame.gif",               // animation: first frame only
        "no_palette_with_transparency.gif",
        "photoshop-8x12-32colors-alpha.gif",
    };
    for (const char* file : files) {
        SCOPED_TRACE(file);
        const std::string path = dataPath(std::string("gif/pass/") + file);
        PLAnyPicDecoder decoder;
        PLBmp bmp;
        decoder.makeBmpFromFile(path, bmp, PixelFormat::A8R8G8B8);
        const auto colour = testsupport::runPnmCommand("giftopnm " + shellQuote(path) +
                                                       " 2>/dev/null | ppmtoppm");
        EXPECT_EQ(testsupport::maxChannelDifference(bmp, colour), 0);
        const auto alpha = testsupport::runPnmCommand("giftopnm -alphaout=- " + shellQuote(path) +
                                                      " 2>/dev/null | pgmtopgm");
        ASSERT_EQ(alpha.width, bmp.width());
        ASSERT_EQ(alpha.height, bmp.height());
        for (int y = 0; y < bmp.height(); ++y)
            for (int x = 0; x < bmp.width(); ++x)
                ASSERT_EQ(bmp.row(y)[4 * x + 3], alpha.pixels[size_t(y * bmp.width() + x)]);
        EXPECT_EQ(bmp.xResolution(), 0);
        const ImageInfo info = decoder.readHeader(path);
        EXPECT_EQ(info.width, bmp.width());
        EXPECT_EQ(info.height, bmp.height());
    }
}

TEST(GifDecoder, SynthesisedImageInBothRowOrders)
{
    // Interlaced storage of 3 rows: pass 1 row 0, pass 3 row 2, pass 4 row 1. The same code
    // stream read as interlaced therefore lands rows 0, 2, 1.
    const uint8_t expectedIndex[2][3][4] = {
        {{0, 1, 2, 3}, {3, 2, 1, 0}, {1, 1, 1, 1}},
        {{0, 1, 2, 3}, {1, 1, 1, 1}, {3, 2, 1, 0}},
    };
    const uint8_t palette[4][3] = {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {255, 255, 255}};
    for (int interlaced = 0; interlaced < 2; ++interlaced) {
        SCOPED_TRACE(interlaced);
        PLBmp bmp;
        gif::decode(tinyGif(10, 10, 6, 7, interlaced != 0), bmp, DecodeLimits::defaults());
        ASSERT_EQ(bmp.width(), 4);
        ASSERT_EQ(bmp.height(), 3);
        for (int y = 0; y < 3; ++y)
            for (int x = 0; x < 4; ++x) {
                const uint8_t index = expectedIndex[interlaced][y][x];
                const uint8_t* px = bmp.row(y) + 4 * x;
                EXPECT_EQ(px[2], palette[index][0]);
                EXPECT_EQ(px[1], palette[index][1]);
                EXPECT_EQ(px[0], palette[index][2]);
                EXPECT_EQ(px[3], index == 2 ? 0 : 255);
            }
    }
}

TEST(GifDecoder, FrameMustLieInsideTheScreenAndTheLimits)
{
    struct Case {
        uint16_t screenW, screenH, left, top;
        int64_t maxSide;
        bool ok;
        PLErrorCode code;
    };
    const Case cases[] = {
        {4, 3, 0, 0, 4, true, {}},                         // exactly the screen, at the limit
        {10, 10, 6, 7, 4, true, {}},                       // touching the corner
        {10, 10, 7, 7, 4, false, PLErrorCode::Corrupt},    // one pixel out to the right
        {10, 10, 6, 8, 4, false, PLErrorCode::Corrupt},    // one pixel out at the bottom
        {10, 10, 0, 0, 3, false, PLErrorCode::TooLarge},   // wider than the limit
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.left << "," << c.top << " in " << c.screenW << "x"
                                        << c.screenH << " max " << c.maxSide);
        DecodeLimits limits;
        limits.maxSide = c.maxSide;
        const std::vector<uint8_t> file = tinyGif(c.screenW, c.screenH, c.left, c.top);
        MemorySource source(file);
        if (c.ok) {
            PLBmp bmp;
            EXPECT_NO_THROW(gif::decode(file, bmp, limits));
            EXPECT_EQ(gif::readHeader(source, limits).width, 4);
        } else {
            EXPECT_EQ(decodeError(file, limits), c.code);
            try {
                gif::readHeader(source, limits);
                ADD_FAILURE() << "header accepted";
            } catch (const PLTextException& e) {
                EXPECT_EQ(e.code(), c.code);
            }
        }
    }
}

TEST(GifDecoder, BrokenFilesFail)
{
    struct Case {
        const char* file;
        PLErrorCode code;
    };
    const Case cases[] = {
        {"no_palette.gif", PLErrorCode::Corrupt},            // neither local nor global palette
        {"decompression_bomb.gif", PLErrorCode::Corrupt},    // 65535-wide frame, 32 x 32 screen
        // The code stream ends properly but holds too few pixels: damaged, not cut short.
        {"fc3e2b992c559055267e26dc23e484c0.gif", PLErrorCode::Corrupt},
        {"zero-loop-count.gif", PLErrorCode::Corrupt},       // no image at all
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        EXPECT_EQ(decodeError(readFile(dataPath(std::string("gif/fail/") + c.file))), c.code);
    }
}

TEST(GifDecoder, DamagedCopiesOfAValidFileFail)
{
    const std::vector<uint8_t> valid = readFile(dataPath("gif/pass/cramps.gif"));
    for (size_t length : {size_t(5), size_t(12), size_t(100), valid.size() / 2, valid.size() - 3}) {
        SCOPED_TRACE(length);
        const std::vector<uint8_t> cut(valid.begin(), valid.begin() + ptrdiff_t(length));
        PLBmp bmp;
        try {
            gif::decode(cut, bmp, DecodeLimits::defaults());
            ADD_FAILURE() << "decoded without error";
        } catch (const PLTextException& e) {
            EXPECT_TRUE(e.code() == PLErrorCode::Truncated || e.code() == PLErrorCode::Corrupt)
                << int(e.code());
        }
    }
    // An LZW minimum code size of 12 bits cannot start a valid code stream.
    std::vector<uint8_t> bad = tinyGif(4, 3, 0, 0);
    const size_t lzwAt = 13 + 12 + 8 + 10; // header, palette, control extension, descriptor
    ASSERT_EQ(bad[lzwAt], 2);
    bad[lzwAt] = 12;
    EXPECT_EQ(decodeError(bad), PLErrorCode::Corrupt);
}
