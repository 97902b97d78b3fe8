// SPDX-License-Identifier: GPL-3.0-or-later
#include "imaging/codecs/gif/gif_codec.h"
#include "imaging/image_source.h"
#include "imaging/pic_decoder.h"
#include "imaging/pl_exception.h"
#include "support/codec_test_support.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <span>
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

/// What follows the image's last data sub-block in tinyGif.
enum class Tail {
    Intact,       ///< block terminator, trailer
    Cut,          ///< nothing: the file ends after the last data byte
    NoTerminator, ///< the trailer and a graphic control extension, read as sub-blocks
    LongBlock,    ///< a sub-block claiming 200 bytes of which 5 are there
    DamagedFrame, ///< terminator, then a second image descriptor cut short
};

/// A 4 x 3 GIF89a: screen `screenW` x `screenH` with background index `background`, global
/// palette of four colours (red, green, blue, white), one graphic control extension with
/// transparent index 2, and one image at (left, top) of 4 x 3 whose pixels are 0 1 2 3 /
/// 3 2 1 0 / 1 1 1 1, LZW-coded with 2-bit codes (uncompressed: a clear code every few pixels
/// keeps the code width at 3 bits).
std::vector<uint8_t> tinyGif(uint16_t screenW, uint16_t screenH, uint16_t left, uint16_t top,
                             bool interlaced = false, uint8_t background = 0,
                             Tail tail = Tail::Intact)
{
    std::vector<uint8_t> out = {'G', 'I', 'F', '8', '9', 'a'};
    auto put16 = [&](uint16_t v) {
        out.push_back(uint8_t(v));
        out.push_back(uint8_t(v >> 8));
    };
    put16(screenW);
    put16(screenH);
    out.insert(out.end(), {0x81, background, 0}); // global table of 4 entries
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
    switch (tail) {
    case Tail::Intact: out.insert(out.end(), {0, 0x3B}); break;
    case Tail::Cut: break;
    case Tail::NoTerminator: out.insert(out.end(), {0x21, 0xF9, 4, 0x01, 0, 0, 2, 0, 0x3B}); break;
    case Tail::LongBlock: out.insert(out.end(), {200, 1, 2, 3, 4, 5}); break;
    case Tail::DamagedFrame: out.insert(out.end(), {0, 0x2C, 0, 0, 0}); break;
    }
    return out;
}

} // namespace

// The first frame of every file against Pillow 9.4 (Image.open, seek(0), convert("RGBA")), whose
// checksums tests/data/cross_check.py took once. Pillow's picture is the logical screen too, and
// it keeps a transparent pixel's palette colour with alpha 0, as the decoder does. A row with
// a `difference` is a policy on which the two disagree; it holds the decoder's own checksums.
TEST(GifDecoder, AgreesWithPillow)
{
    struct Case {
        const char* file;
        int width, height;
        uint64_t colour, alpha;       ///< Pillow's
        const char* difference;       ///< why the decoder differs, or nullptr
        uint64_t ownColour, ownAlpha; ///< the decoder's, where it differs
    };
    const Case cases[] = {
        {"any-disposal.gif", 32, 32, 0x9d7f503e6aee224bull, 0x2a61d74df5d22e19ull, nullptr, 0, 0},
        {"background_outside_palette.gif", 1, 1, 0xa944454f3a925281ull, 0x44bd24d473ccebb4ull,
         nullptr, 0, 0},
        {"beacon_icc.gif", 6, 6, 0x585cb4d9853dd81full, 0x3eddfe2ead9a35efull, nullptr, 0, 0},
        {"comment_after_only_frame.gif", 1, 1, 0xa944454f3a925281ull, 0x44bd24d473ccebb4ull,
         nullptr, 0, 0},
        {"cramps.gif", 159, 203, 0xaa279ef202e862c1ull, 0x50b0b83347504240ull, nullptr, 0, 0},
        {"duplicate_frame.gif", 10, 10, 0xc4080cd4d9a6eb13ull, 0x28584b7ce43a02afull, nullptr, 0,
         0},
        {"hopper.gif", 128, 128, 0x7aa9748c6ffc2295ull, 0x8656b1d06df64383ull, nullptr, 0, 0},
        {"no_palette_with_transparency.gif", 2, 2, 0x542e0b690a7c8b93ull, 0x445918642857068full,
         nullptr, 0, 0},
        {"no_palette_with_transparency_after_rgb.gif", 128, 128, 0x5319094d4d5848cfull,
         0x8656b1d06df64383ull, nullptr, 0, 0},
        {"pbar-ani-invalid-XMP.gif", 48, 22, 0xea350e772eed067aull, 0x5490266db04874e3ull, nullptr,
         0, 0},
        {"photoshop-8x12-32colors-alpha.gif", 8, 12, 0xacf20db08315394dull, 0x0b8b0b64cca899aaull,
         nullptr, 0, 0},
        {"smlogo2.gif", 172, 64, 0xfc5a7e01ac6dbb41ull, 0xa6d73f70175275bcull, nullptr, 0, 0},
        {"tahoe-tiny.gif", 128, 96, 0xed9bedf551b326d5ull, 0xd0b7f590915ff383ull, nullptr, 0, 0},
        {"text_mono.gif", 100, 30, 0x6312548f4a008273ull, 0xe6577c47e8dd7aebull, nullptr, 0, 0},
        {"transparent.gif", 200, 150, 0x4b3cfe6736eb6456ull, 0xa9d38de5195ff5fbull, nullptr, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        const std::string path = dataPath(std::string("gif/pass/") + c.file);
        PLAnyPicDecoder decoder;
        PLBmp bmp;
        decoder.makeBmpFromFile(path, bmp, PixelFormat::A8R8G8B8);
        EXPECT_EQ(bmp.width(), c.width);
        EXPECT_EQ(bmp.height(), c.height);
        EXPECT_EQ(bmp.xResolution(), 0);
        const bool agrees = testsupport::pixelChecksum(bmp) == c.colour
                            && testsupport::alphaChecksum(bmp) == c.alpha;
        if (!c.difference) {
            EXPECT_TRUE(agrees);
        } else {
            EXPECT_FALSE(agrees) << "agrees now: drop the difference " << c.difference;
            EXPECT_EQ(testsupport::pixelChecksum(bmp), c.ownColour);
            EXPECT_EQ(testsupport::alphaChecksum(bmp), c.ownAlpha);
        }
        const ImageInfo info = decoder.readHeader(path);
        EXPECT_EQ(info.width, c.width);
        EXPECT_EQ(info.height, c.height);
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
        gif::decode(tinyGif(4, 3, 0, 0, interlaced != 0), bmp, DecodeLimits::defaults());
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

// The picture is the logical screen grown to cover the image; the uncovered area takes the
// background colour, with alpha 0 when the background index is the transparent one.
TEST(GifDecoder, PictureIsTheScreenGrownToCoverTheImage)
{
    struct Case {
        uint16_t screenW, screenH, left, top;
        uint8_t background;
        int width, height;
    };
    const Case cases[] = {
        {4, 3, 0, 0, 0, 4, 3},     // the image is the screen
        {10, 10, 6, 7, 1, 10, 10}, // smaller, touching the corner
        {10, 10, 6, 7, 2, 10, 10}, // background index = transparent index
        {10, 10, 6, 7, 9, 10, 10}, // background index beyond the table: its last colour
        {10, 10, 7, 7, 0, 11, 10}, // one column past the right edge
        {10, 10, 6, 8, 0, 10, 11}, // one row past the bottom
        {2, 2, 3, 3, 1, 7, 6},     // wholly outside the screen
        {0, 0, 0, 0, 0, 4, 3},     // a screen of 0 x 0
    };
    const uint8_t image[3][4] = {{0, 1, 2, 3}, {3, 2, 1, 0}, {1, 1, 1, 1}};
    const uint8_t palette[4][3] = {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {255, 255, 255}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.left << "," << c.top << " in " << c.screenW << "x"
                                        << c.screenH << " background " << int(c.background));
        const std::vector<uint8_t> file =
            tinyGif(c.screenW, c.screenH, c.left, c.top, false, c.background);
        PLBmp bmp;
        gif::decode(file, bmp, DecodeLimits::defaults());
        ASSERT_EQ(bmp.width(), c.width);
        ASSERT_EQ(bmp.height(), c.height);
        MemorySource source(file);
        const ImageInfo info = gif::readHeader(source, DecodeLimits::defaults());
        EXPECT_EQ(info.width, c.width);
        EXPECT_EQ(info.height, c.height);
        for (int y = 0; y < c.height; ++y)
            for (int x = 0; x < c.width; ++x) {
                const bool inImage = x >= c.left && x < c.left + 4 && y >= c.top && y < c.top + 3;
                const int index =
                    inImage ? image[y - c.top][x - c.left] : std::min<int>(c.background, 3);
                const uint8_t* px = bmp.row(y) + 4 * x;
                ASSERT_EQ(px[2], palette[index][0]) << x << "," << y;
                ASSERT_EQ(px[1], palette[index][1]) << x << "," << y;
                ASSERT_EQ(px[0], palette[index][2]) << x << "," << y;
                ASSERT_EQ(px[3], index == 2 ? 0 : 255) << x << "," << y;
            }
    }
}

// Limits hold for the image and for the picture around it: min valid / max valid / min invalid.
TEST(GifDecoder, ImageAndPictureWithinTheLimits)
{
    struct Case {
        uint16_t screenW, screenH, left, top;
        int64_t maxSide;
        std::optional<PLErrorCode> code;
    };
    const Case cases[] = {
        {4, 3, 0, 0, 4, std::nullopt},            // exactly the limit
        {1, 1, 0, 0, 4, std::nullopt},            // smallest screen, grown to the image
        {10, 10, 0, 0, 9, PLErrorCode::TooLarge}, // the screen is wider than the limit
        {4, 3, 0, 0, 3, PLErrorCode::TooLarge},   // the image is wider than the limit
        {4, 3, 1, 0, 4, PLErrorCode::TooLarge},   // the grown picture is wider than the limit
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.left << "," << c.top << " in " << c.screenW << "x"
                                        << c.screenH << " max " << c.maxSide);
        DecodeLimits limits;
        limits.maxSide = c.maxSide;
        const std::vector<uint8_t> file = tinyGif(c.screenW, c.screenH, c.left, c.top);
        EXPECT_EQ(testsupport::decodeError(gif::decode, file, limits), c.code);
        EXPECT_EQ(testsupport::headerError(gif::readHeader, file, limits), c.code);
    }
    // A screen far larger than its image needs no data: bounded per byte as drawings are.
    const std::vector<uint8_t> huge = tinyGif(3000, 3000, 0, 0);
    EXPECT_EQ(testsupport::decodeError(gif::decode, huge), PLErrorCode::TooLarge);
}

// Once the first image is complete, what follows cannot fail the file; a file that ends inside
// the image's data says "truncated". A file cut within the image's pixels still fails.
TEST(GifDecoder, DamageAfterTheFirstImageIsIgnored)
{
    PLBmp intact;
    gif::decode(tinyGif(4, 3, 0, 0), intact, DecodeLimits::defaults());
    struct Case {
        Tail tail;
        bool endsInsideTheImage;
    };
    for (const Case c :
         {Case {Tail::Intact, false}, Case {Tail::Cut, true}, Case {Tail::NoTerminator, true},
          Case {Tail::LongBlock, true}, Case {Tail::DamagedFrame, false}}) {
        SCOPED_TRACE(int(c.tail));
        PLAnyPicDecoder decoder;
        PLBmp bmp;
        decoder.makeBmpFromMemory(tinyGif(4, 3, 0, 0, false, 0, c.tail), bmp,
                                  PixelFormat::A8R8G8B8);
        EXPECT_EQ(testsupport::pixelChecksum(bmp), testsupport::pixelChecksum(intact));
        EXPECT_EQ(testsupport::alphaChecksum(bmp), testsupport::alphaChecksum(intact));
        EXPECT_EQ(decoder.warnings(), c.endsInsideTheImage ? std::vector<std::string> {"truncated"}
                                                           : std::vector<std::string> {});
    }
    // A real file that lost its trailer, the block terminator and the end code.
    const std::vector<uint8_t> cramps = readFile(dataPath("gif/pass/cramps.gif"));
    PLBmp whole, shortened;
    gif::decode(cramps, whole, DecodeLimits::defaults());
    gif::decode(std::span(cramps).first(cramps.size() - 3), shortened, DecodeLimits::defaults());
    EXPECT_EQ(testsupport::pixelChecksum(shortened), testsupport::pixelChecksum(whole));

    std::vector<uint8_t> cut = tinyGif(4, 3, 0, 0, false, 0, Tail::Cut);
    cut.resize(cut.size() - 2); // the last two code bytes: the last row's pixels
    EXPECT_EQ(testsupport::decodeError(gif::decode, cut), PLErrorCode::Truncated);
}

TEST(GifDecoder, BrokenFilesFail)
{
    struct Case {
        const char* file;
        PLErrorCode code;
    };
    const Case cases[] = {
        {"no_palette.gif", PLErrorCode::Corrupt},         // neither local nor global palette
        {"decompression_bomb.gif", PLErrorCode::Corrupt}, // 65535-wide frame, 32 x 32 screen
        // The code stream ends properly but holds too few pixels: damaged, not cut short.
        {"fc3e2b992c559055267e26dc23e484c0.gif", PLErrorCode::Corrupt},
        {"zero-loop-count.gif", PLErrorCode::Corrupt}, // no image at all
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        EXPECT_EQ(decodeError(readFile(dataPath(std::string("gif/fail/") + c.file))), c.code);
    }
}

TEST(GifDecoder, DamagedCopiesOfAValidFileFail)
{
    const std::vector<uint8_t> valid = readFile(dataPath("gif/pass/cramps.gif"));
    // Cut in the header, the palette, and the pixels (cut 3 bytes before its end, the file
    // still holds every pixel: see DamageAfterTheFirstImageIsIgnored).
    for (size_t length :
         {size_t(5), size_t(12), size_t(100), valid.size() / 2, valid.size() - 30}) {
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
