// SPDX-License-Identifier: GPL-3.0-or-later
// The DIB reader behind the metafile bitmap records: every depth and compression gives the
// expected pixels in top-down order, and broken headers or bits fail with the right code.
#include "imaging/codecs/dib/dib_reader.h"

#include "imaging/pl_exception.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using imaging::DibImage;
using imaging::PLErrorCode;
using imaging::PLTextException;

// Colours are 0xAARRGGBB with full alpha, the form in which the decoder returns pixels.
constexpr uint32_t kRed = 0xFFFF0000, kGreen = 0xFF00FF00, kBlue = 0xFF0000FF, kWhite = 0xFFFFFFFF,
                   kBlack = 0xFF000000;

void put16(std::vector<uint8_t>& v, uint32_t x)
{
    v.push_back(uint8_t(x));
    v.push_back(uint8_t(x >> 8));
}
void put32(std::vector<uint8_t>& v, uint32_t x)
{
    put16(v, x & 0xFFFF);
    put16(v, x >> 16);
}

/// BITMAPINFOHEADER followed by `extra` (masks, colour table).
std::vector<uint8_t> infoHeader(int32_t w, int32_t h, int bits, uint32_t compression,
                                std::vector<uint8_t> extra = {}, uint32_t colours = 0)
{
    std::vector<uint8_t> v;
    // Header fields in order: size 40, width, height, one plane, depth, compression, image size 0,
    // both resolutions 0, colours used, important colours 0. A negative height wraps through the
    // uint32_t cast and so marks top-down rows.
    put32(v, 40);
    put32(v, uint32_t(w));
    put32(v, uint32_t(h));
    put16(v, 1);
    put16(v, uint32_t(bits));
    put32(v, compression);
    put32(v, 0);
    put32(v, 0);
    put32(v, 0);
    put32(v, colours);
    put32(v, 0);
    v.insert(v.end(), extra.begin(), extra.end());
    return v;
}

std::vector<uint8_t> table(std::vector<uint32_t> argb)
{
    std::vector<uint8_t> v;
    for (uint32_t c : argb) {
        v.push_back(uint8_t(c));
        v.push_back(uint8_t(c >> 8));
        v.push_back(uint8_t(c >> 16));
        v.push_back(0);
    }
    return v;
}

std::vector<uint8_t> masks(uint32_t r, uint32_t g, uint32_t b)
{
    std::vector<uint8_t> v;
    put32(v, r);
    put32(v, g);
    put32(v, b);
    return v;
}

TEST(DibReader, DepthsAndCompressions)
{
    // Each case encodes the 2 x 2 picture  red white / blue green  (top row first).
    const std::vector<uint32_t> expected = {kRed, kWhite, kBlue, kGreen};
    // Index 0 is blue, 1 green, 2 red and 3 white. In the bottom-up 8-bit case, the first stored
    // row {0, 1} is the bottom one, blue then green, and the second, {2, 3}, is the top. Every row
    // is padded to 4 bytes.
    const auto palette = table({kBlue, kGreen, kRed, kWhite});
    const struct {
        const char* name;
        std::vector<uint8_t> info;
        std::vector<uint8_t> bits;
    } cases[] = {
        {"1 bit (two-colour rows)", infoHeader(2, 2, 1, 0, table({kRed, kWhite})), {}},
        {"4 bits", infoHeader(2, 2, 4, 0, palette, 4), {0x01, 0, 0, 0, 0x23, 0, 0, 0}},
        {"8 bits", infoHeader(2, 2, 8, 0, palette, 4), {0, 1, 0, 0, 2, 3, 0, 0}},
        {"8 bits top-down", infoHeader(2, -2, 8, 0, palette, 4), {2, 3, 0, 0, 0, 1, 0, 0}},
        {"16 bits 5-5-5",
         infoHeader(2, 2, 16, 0),
         {0x1F, 0x00, 0xE0, 0x03, 0x00, 0x7C, 0xFF, 0x7F}},
        {"16 bits 5-6-5 fields",
         infoHeader(2, 2, 16, 3, masks(0xF800, 0x07E0, 0x001F)),
         {0x1F, 0x00, 0xE0, 0x07, 0x00, 0xF8, 0xFF, 0xFF}},
        {"24 bits",
         infoHeader(2, 2, 24, 0),
         {0xFF, 0, 0, 0, 0xFF, 0, 0, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF, 0, 0}},
        {"32 bits, fourth byte ignored",
         infoHeader(2, 2, 32, 0),
         {0xFF, 0, 0, 0x12, 0, 0xFF, 0, 0, 0, 0, 0xFF, 0x00, 0xFF, 0xFF, 0xFF, 0x34}},
        {"32 bits fields",
         infoHeader(2, 2, 32, 3, masks(0xFF, 0xFF00, 0xFF0000)),
         {0, 0, 0xFF, 0, 0, 0xFF, 0, 0, 0xFF, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0}},
        {"RLE8 runs and end codes",
         infoHeader(2, 2, 8, 1, palette, 4),
         {1, 0, 1, 1, 0, 0, 1, 2, 1, 3, 0, 1}},
        {"RLE8 absolute run",
         infoHeader(2, 2, 8, 1, palette, 4),
         {0, 3, 0, 1, 0, 0, 0, 0, 1, 2, 1, 3, 0, 1}},
        {"RLE4", infoHeader(2, 2, 4, 2, palette, 4), {2, 0x01, 0, 0, 2, 0x23, 0, 1}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<uint8_t> bits = c.bits;
        std::vector<uint32_t> want = expected;
        // In the 1-bit case, the bottom row 0x40 holds indices 0,1 (red, white) and the top row
        // 0x80 holds 1,0. Read top-down, that gives white, red, red, white.
        if (bits.empty()) { // one bit per pixel: index 0 red, 1 white; rows 01 / 10
            bits = {0x40, 0, 0, 0, 0x80, 0, 0, 0};
            want = {kWhite, kRed, kRed, kWhite};
        }
        const DibImage img = imaging::decodeDib(c.info, bits, imaging::DecodeLimits::defaults());
        ASSERT_EQ(img.width, 2);
        ASSERT_EQ(img.height, 2);
        EXPECT_EQ(img.pixels, want);
    }
}

// The 12-byte core header stores width, height, planes and depth in 16 bits each. Its table has
// 3-byte entries in blue, green, red order, and with no colour count the 8-bit table has all 256
// entries.
TEST(DibReader, PackedDibAndCoreHeader)
{
    // OS/2 core header: 12 bytes, RGB triples.
    std::vector<uint8_t> packed;
    put32(packed, 12);
    put16(packed, 1);
    put16(packed, 1);
    put16(packed, 1);
    put16(packed, 8);
    for (uint8_t b : {0, 0, 0xFF, 0, 0xFF, 0}) // red, green
        packed.push_back(b);
    // The loop adds 254 entries to the two written above, making 256. The single pixel's index 1
    // then selects the second entry, green.
    for (int i = 254; i > 0; --i) // the rest of the 256-entry table
        packed.insert(packed.end(), {0, 0, 0});
    packed.insert(packed.end(), {1, 0, 0, 0});
    const DibImage img = imaging::decodePackedDib(packed, imaging::DecodeLimits::defaults());
    ASSERT_EQ(img.pixels.size(), 1u);
    EXPECT_EQ(img.pixels[0], kGreen);
}

// The table holds 16-bit indices 1 and 0 into the logical palette {blue, red}, so entry 0 is red
// and entry 1 is blue. The pixels 0 and 1 from 0x40 then come out red and blue.
TEST(DibReader, PaletteIndicesAndShortTables)
{
    // DIB_PAL_COLORS: the table holds indices into the logical palette.
    std::vector<uint8_t> idx;
    put16(idx, 1);
    put16(idx, 0);
    const std::vector<uint32_t> logical = {kBlue, kRed};
    const DibImage img = imaging::decodeDib(
        infoHeader(2, 1, 1, 0, idx, 2), std::vector<uint8_t> {0x40, 0, 0, 0},
        imaging::DecodeLimits::defaults(), imaging::DibColourUse::Palette, logical);
    EXPECT_EQ(img.pixels, (std::vector<uint32_t> {kRed, kBlue}));

    // A writer that declares 256 colours but stores two: the rest read as black.
    const DibImage shortTable =
        imaging::decodeDib(infoHeader(2, 1, 8, 0, table({kRed, kWhite})),
                           std::vector<uint8_t> {1, 7, 0, 0}, imaging::DecodeLimits::defaults());
    // Index 1 selects the stored white entry, and index 7 falls past the two stored entries and
    // reads as black.
    EXPECT_EQ(shortTable.pixels, (std::vector<uint32_t> {kWhite, kBlack}));
}

TEST(DibReader, BandOfScanLines)
{
    // A 1 x 4 bottom-up bitmap of which a record carries lines 1 and 2 (from the bottom).
    const auto info = infoHeader(1, 4, 8, 0, table({kRed, kBlue}), 2);
    const std::vector<uint8_t> band = {0, 0, 0, 0, 1, 0, 0, 0};
    const DibImage img = imaging::decodeDib(info, band, imaging::DecodeLimits::defaults(),
                                            imaging::DibColourUse::Rgb, {}, false, {1, 2});
    EXPECT_EQ(img.pixels, (std::vector<uint32_t> {0, kBlue, kRed, 0}));
}

// By default the fourth byte is ignored and red comes out opaque. When alpha is kept, the alpha
// 0x80 premultiplies red 0xFF down to 0x80, giving 0x80800000.
TEST(DibReader, AlphaIsKeptOnlyWhenAsked)
{
    const auto info = infoHeader(1, 1, 32, 0);
    const std::vector<uint8_t> bits = {0x00, 0x00, 0xFF, 0x80}; // red at half alpha
    EXPECT_EQ(imaging::decodeDib(info, bits, imaging::DecodeLimits::defaults()).pixels[0], kRed);
    const uint32_t premultiplied = imaging::decodeDib(info, bits, imaging::DecodeLimits::defaults(),
                                                      imaging::DibColourUse::Rgb, {}, true)
                                       .pixels[0];
    EXPECT_EQ(premultiplied, 0x80800000u);
}

// The header has a depth of 0 and compression 5, and the PNG bytes are passed as the bits.
TEST(DibReader, EmbeddedPngGoesThroughThePngDecoder)
{
    // A 1 x 1 red PNG as the bits of a BI_PNG bitmap.
    const std::vector<uint8_t> png = {
        0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A, 0x00, 0x00, 0x00, 0x0D, 0x49, 0x48,
        0x44, 0x52, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x01, 0x08, 0x02, 0x00, 0x00,
        0x00, 0x90, 0x77, 0x53, 0xDE, 0x00, 0x00, 0x00, 0x0C, 0x49, 0x44, 0x41, 0x54, 0x78,
        0x9C, 0x63, 0xF8, 0xCF, 0xC0, 0x00, 0x00, 0x03, 0x01, 0x01, 0x00, 0xC9, 0xFE, 0x92,
        0xEF, 0x00, 0x00, 0x00, 0x00, 0x49, 0x45, 0x4E, 0x44, 0xAE, 0x42, 0x60, 0x82};
    try {
        const DibImage img =
            imaging::decodeDib(infoHeader(1, 1, 0, 5), png, imaging::DecodeLimits::defaults());
        ASSERT_EQ(img.pixels.size(), 1u);
        EXPECT_EQ(img.pixels[0], kRed);
    } catch (const PLTextException& e) {
        // Only Unsupported turns into a skip; any other code is rethrown and fails the test.
        if (e.code() == PLErrorCode::Unsupported)
            GTEST_SKIP() << "this build has no PNG decoder yet";
        throw;
    }
}

TEST(DibReader, BrokenInputFails)
{
    // With maxSide at 1000, a 1001-pixel side is refused while its 4000 bytes still cover the
    // 3004-byte padded row. The side limit is therefore the only thing that can fail.
    imaging::DecodeLimits small;
    small.maxSide = 1000;
    const struct {
        const char* name;
        std::vector<uint8_t> info;
        std::vector<uint8_t> bits;
        PLErrorCode code;
        const imaging::DecodeLimits* limits;
    } cases[] = {
        {"unknown header size",
         [] {
             auto v = infoHeader(2, 2, 24, 0);
             // A header size of 41 matches no known header.
             v[0] = 41;
             return v;
         }(),
         {},
         PLErrorCode::Corrupt,
         nullptr},
        {"header cut off",
         [] {
             auto v = infoHeader(2, 2, 24, 0);
             // Only 20 of the 40 header bytes are left.
             v.resize(20);
             return v;
         }(),
         {},
         PLErrorCode::Truncated,
         nullptr},
        {"zero width", infoHeader(0, 2, 24, 0), {}, PLErrorCode::Corrupt, nullptr},
        {"odd depth", infoHeader(2, 2, 7, 0), {}, PLErrorCode::Unsupported, nullptr},
        {"RLE at the wrong depth", infoHeader(2, 2, 24, 1), {}, PLErrorCode::Corrupt, nullptr},
        {"bits cut short", infoHeader(100, 100, 24, 0), std::vector<uint8_t>(1000),
         PLErrorCode::Truncated, nullptr},
        {"beyond the side limit", infoHeader(1001, 1, 24, 0), std::vector<uint8_t>(4000),
         PLErrorCode::TooLarge, &small},
        {"giant RLE from a few bytes",
         infoHeader(20000, 20000, 8, 1, table({kRed})),
         {0, 1},
         PLErrorCode::Corrupt,
         nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        try {
            // A case without its own limits uses the defaults. In "bits cut short", 100 rows of
            // 300 bytes need 30000 bytes but only 1000 are given. In "giant RLE", 20000 x 20000
            // comes from an end-of-bitmap code alone.
            imaging::decodeDib(c.info, c.bits,
                               c.limits ? *c.limits : imaging::DecodeLimits::defaults());
            // Reaching this line means no exception was thrown, so the case fails. Other exception
            // types escape and fail the test.
            ADD_FAILURE() << "decoding succeeded";
        } catch (const PLTextException& e) {
            EXPECT_EQ(e.code(), c.code);
        }
    }
}

} // namespace
