// SPDX-License-Identifier: GPL-3.0-or-later
// The PSD decoder against real files (checksums of output that matched ImageMagick; see
// tests/data/psd/README), hand-built documents for the colour modes, and damaged files.
#include "imaging/codecs/psd/psd_codec.h"
#include "imaging/image_source.h"
#include "imaging/pic_decoder.h"
#include "imaging/pl_exception.h"
#include "support/codec_test_support.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <vector>

using namespace imaging;
using testsupport::alphaChecksum;
using testsupport::appendBigEndian;
using testsupport::dataPath;
using testsupport::decodeAny;
using testsupport::errorOf;
using testsupport::pixelChecksum;
using testsupport::readFile;

namespace {

/// A document in the layout Photoshop writes. `planes` holds each channel's rows, top row
/// first, already at the file's depth; with `rle` each row becomes one literal PackBits packet.
struct PsdSpec {
    // Version 1 writes a PSD and version 2 a PSB. For version 2, buildPsd widens the layer section
    // length from 4 to 8 bytes and each PackBits row count from 2 to 4 bytes.
    uint16_t version = 1;
    uint16_t channels = 3;
    uint32_t width = 2;
    uint32_t height = 1;
    uint16_t depth = 8;
    // The cases use mode 3 as RGB, 0 bitmap, 1 greyscale, 2 indexed, 4 CMYK, 7 multichannel, 8
    // duotone and 9 Lab; the defaults make a 2 x 1, 8-bit, three-channel RGB document.
    uint16_t mode = 3;
    // Written after a 4-byte length; indexed documents take their 768-byte palette from here.
    std::vector<uint8_t> colourModeData {};
    // Whole resource blocks, such as those resolutionResource builds, written after their 4-byte
    // total length.
    std::vector<uint8_t> resources {};
    bool rle = false;
    std::vector<std::vector<uint8_t>> planes {}; ///< one per channel, rows concatenated
};

// Builds one resource block with ID 0x03ED and an empty padded name. Its 16-byte body holds the
// horizontal value, the unit and a 1, then the vertical value, the unit and a 1. Callers pass
// resolutions times 65536, so 150 ppi is 150 * 65536.
std::vector<uint8_t> resolutionResource(uint32_t hRes, uint16_t unit, uint32_t vRes)
{
    std::vector<uint8_t> r = {'8', 'B', 'I', 'M', 0x03, 0xED, 0, 0};
    appendBigEndian(r, 16, 4);
    appendBigEndian(r, hRes, 4);
    appendBigEndian(r, unit, 2);
    appendBigEndian(r, 1, 2);
    appendBigEndian(r, vRes, 4);
    appendBigEndian(r, unit, 2);
    appendBigEndian(r, 1, 2);
    return r;
}

// Lays out a 26-byte header, then the colour mode data, resources and an empty layer section, each
// after its length. A 2-byte compression code follows (0 raw, 1 PackBits), then the planes.
std::vector<uint8_t> buildPsd(const PsdSpec& s)
{
    std::vector<uint8_t> b = {'8', 'B', 'P', 'S'};
    appendBigEndian(b, s.version, 2);
    appendBigEndian(b, 0, 6);
    appendBigEndian(b, s.channels, 2);
    appendBigEndian(b, s.height, 4);
    appendBigEndian(b, s.width, 4);
    appendBigEndian(b, s.depth, 2);
    appendBigEndian(b, s.mode, 2);
    appendBigEndian(b, s.colourModeData.size(), 4);
    b.insert(b.end(), s.colourModeData.begin(), s.colourModeData.end());
    appendBigEndian(b, s.resources.size(), 4);
    b.insert(b.end(), s.resources.begin(), s.resources.end());
    // Length 0 leaves the layer section empty; the field is 8 bytes wide in a PSB.
    appendBigEndian(b, 0, s.version == 2 ? 8 : 4); // no layers
    appendBigEndian(b, s.rle ? 1 : 0, 2);
    // Bytes per row of one channel, rounded up to whole bytes: width 10 at depth 1 gives 2, and
    // width 3 at depth 32 gives 12.
    const size_t rowBytes = (size_t(s.width) * s.depth + 7) / 8;
    if (!s.rle) {
        for (const auto& plane : s.planes)
            b.insert(b.end(), plane.begin(), plane.end());
        return b;
    }
    // Every row count of every channel comes before any row data. Each count is rowBytes + 1: the
    // packet header plus its literal bytes.
    for (size_t c = 0; c < s.planes.size(); ++c)
        for (uint32_t y = 0; y < s.height; ++y)
            appendBigEndian(b, rowBytes + 1, s.version == 2 ? 4 : 2);
    for (const auto& plane : s.planes)
        for (uint32_t y = 0; y < s.height; ++y) {
            // A literal packet header n is followed by n + 1 bytes, so rowBytes - 1 copies exactly
            // one row; this only works for rows of 1 to 128 bytes.
            b.push_back(uint8_t(rowBytes - 1));
            b.insert(b.end(), plane.begin() + ptrdiff_t(y * rowBytes),
                     plane.begin() + ptrdiff_t((y + 1) * rowBytes));
        }
    return b;
}

/// B, G, R, A of pixel x in row y.
std::vector<uint8_t> pixel(const PLBmp& bmp, int x, int y = 0)
{
    const uint8_t* p = bmp.row(y) + 4 * x;
    return {p[0], p[1], p[2], p[3]};
}

using Px = std::vector<uint8_t>;

} // namespace

// Each real file against an independent decoder: ImageMagick 6.9.11 ('FILE[0]' as 8-bit RGB),
// or Pillow 9.4 where ImageMagick refuses the file or shows a layer instead of the merged
// image; tests/data/cross_check.py took their checksums once. `difference` names the policy
// by which the decoder knowingly differs (the largest difference measured then in brackets);
// `colour` and `alpha` pin the decoder's own pixels.
TEST(PsdDecoder, RealFilesAgreeWithImageMagickOrPillow)
{
    // These strings are the difference entries for cases whose checksum departs from the reference
    // decoder on purpose.
    constexpr const char* kSixteenBits =
        "16 to 8 bits: the decoder keeps the high byte, ImageMagick rounds v / 257 (1 level)";
    constexpr const char* kLab = "Lab: the decoder converts from Photoshop's D50 white, adapted "
                                 "to sRGB by Bradford; ImageMagick takes the D65 white without "
                                 "adaptation (up to 19 levels, in saturated colours)";
    struct Case {
        const char* file;
        int width, height, dpi;
        // colour and alpha are checksums of the decoder's own output. Wherever difference is
        // nullptr in the table below, colour equals reference.
        uint64_t colour, alpha;
        uint64_t reference; ///< the independent decoder's colour checksum
        const char* difference;
    };
    // RGB 8/16 bit, RGBA, greyscale 8/16/32 bit, indexed, bitmap, CMYK 8/16 bit, Lab,
    // multichannel; raw and PackBits; PSD and PSB.
    const Case cases[] = {
        // Pillow: ImageMagick shows the black layer, not the white merged image.
        {"pass/2layer_8ele_tblocks.psd", 1, 1, 1, 0x6b3d2f4f170b614aull, 0x44bd24d473ccebb4ull,
         0x6b3d2f4f170b614aull, nullptr},
        {"pass/4x4_16bit_rgb.psd", 4, 4, 72, 0x0ba7d5d04fea393full, 0xc4e8abfa4543d433ull,
         0xd77dedbb27ea11ffull, kSixteenBits},
        {"pass/4x4_1bit_bitmap.psd", 4, 4, 72, 0x1b79f94bd263bbceull, 0xc4e8abfa4543d433ull,
         0x1b79f94bd263bbceull, nullptr},
        // Pillow: ImageMagick refuses the file ("improper image header").
        {"pass/4x4_8bit_index_color.psd", 4, 4, 72, 0xa66080e0706f9de8ull, 0xc4e8abfa4543d433ull,
         0xa66080e0706f9de8ull, nullptr},
        {"pass/cmyk16-raw-stripped.psd", 4, 4, 72, 0x522105fb73e27c97ull, 0xc4e8abfa4543d433ull,
         0x555554d0e256cafeull, kSixteenBits},
        {"pass/cmyk16-rle-stripped.psd", 10, 12, 300, 0x581882f6cbd5db78ull, 0xa6223913964acb2bull,
         0x581882f6cbd5db78ull, nullptr},
        {"pass/cmyk8-rle-stripped.psd", 200, 200, 72, 0xf6510c0f1ae2a1fcull, 0x1a71d40d02c0ba43ull,
         0xf6510c0f1ae2a1fcull, nullptr},
        {"pass/grey16-raw-cropped.psd", 90, 80, 72, 0x6abc5b4aa03c51ceull, 0xbc0fe1976ee5ece3ull,
         0x65a253a5d075a4c9ull, kSixteenBits},
        {"pass/grey32-raw-cropped.psd", 60, 50, 72, 0xb4797c68b718405bull, 0xe6577c47e8dd7aebull,
         0x4aea263a6c3e417bull,
         "32-bit floats: the decoder rounds v x 255, ImageMagick truncates (1 level)"},
        {"pass/grey8-rle-stripped.psd", 200, 200, 72, 0x8405d19fe7c0278aull, 0x1a71d40d02c0ba43ull,
         0x8405d19fe7c0278aull, nullptr},
        {"pass/laba8-cropped.psd", 64, 64, 120, 0xc50ea43e30feadb4ull, 0xc1e3098094335383ull,
         0x4d428e2b387fe63eull, kLab},
        // Pillow: ImageMagick refuses 8-bit multichannel files.
        {"pass/multichannel8-cropped.psd", 80, 80, 56, 0x1a0210ff6e1544dfull, 0x9b0662317c91e083ull,
         0x1a0210ff6e1544dfull, nullptr},
        {"pass/rgb16-rle-imagemagick.psb", 48, 40, 150, 0xe7f210045dbc18efull,
         0x73cbb4a1a5a37003ull, 0xe7f210045dbc18efull, nullptr},
        {"pass/rgb8-rle-imagemagick.psb", 48, 40, 150, 0xe7f210045dbc18efull, 0x73cbb4a1a5a37003ull,
         0xe7f210045dbc18efull, nullptr},
        {"pass/rgba.psd", 100, 100, 0, 0x0f6efbeb2f447f73ull, 0x5d02debe31fb4d33ull,
         0x0f6efbeb2f447f73ull, nullptr},
        // Lab and multichannel documents refused before Lab and multichannel were decoded.
        {"unsupported/4x4_16bit_multichannel.psd", 4, 4, 72, 0xafa5f9d5cac65413ull,
         0xc4e8abfa4543d433ull, 0x23fc466710859511ull,
         "multichannel: the decoder shows the first ink as grey, as Pillow does (which refuses "
         "16-bit multichannel); ImageMagick shows three inks as RGB"},
        {"unsupported/4x4_8bit_lab.psd", 4, 4, 72, 0x07ed8d72473d9409ull, 0xc4e8abfa4543d433ull,
         0x06d575bacf705348ull, kLab},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        const std::vector<uint8_t> data = readFile(dataPath(std::string("psd/") + c.file));
        const PLBmp bmp = decodeAny(data);
        EXPECT_EQ(bmp.width(), c.width);
        EXPECT_EQ(bmp.height(), c.height);
        // Both axes must equal the dpi column; rgba.psd is expected to report 0.
        EXPECT_EQ(bmp.xResolution(), c.dpi);
        EXPECT_EQ(bmp.yResolution(), c.dpi);
        EXPECT_EQ(pixelChecksum(bmp), c.colour);
        EXPECT_EQ(alphaChecksum(bmp), c.alpha);
        testsupport::expectCrossCheck(c.colour, c.reference, c.difference);

        // The header is read again through a byte-counting source. Size and resolution must agree
        // with the full decode, and the read must stay within a bound.
        testsupport::CountingSource source(data);
        const ImageInfo info = PLAnyPicDecoder().readHeader(source);
        EXPECT_EQ(info.width, c.width);
        EXPECT_EQ(info.height, c.height);
        EXPECT_EQ(info.xResolution, c.dpi);
        EXPECT_EQ(info.yResolution, c.dpi);
        // The sniffer's 2 KiB plus a few bytes per resource block: thumbnails, profiles and
        // pixels stay unread.
        EXPECT_LE(source.bytesRead(), 2048u + 1024u);
    }
}

TEST(PsdDecoder, ColourModesMapToBlueGreenRedAlpha)
{
    struct Case {
        const char* what;
        PsdSpec layout;
        std::vector<Px> expected; ///< B, G, R, A per pixel of the single row
    };
    // The palette holds 256 reds, then 256 greens, then 256 blues. Index 7 gives red 10, green 20
    // and blue 30, stored as B, G, R = 30, 20, 10; byte 255 is the red of index 255.
    std::vector<uint8_t> palette(768);
    palette[7] = 10;       // red of index 7
    palette[256 + 7] = 20; // green
    palette[512 + 7] = 30; // blue
    palette[255] = 200;
    // Expected after clamping to 0..1 and rounding v x 255: 0.5 gives 127.5, which rounds to 128;
    // 1.5 clamps to 255 and -0.25 to 0.
    const float floats[] = {0.5f, 1.5f, -0.25f};
    std::vector<uint8_t> floatRow;
    for (float f : floats) {
        uint32_t bits;
        // memcpy yields the float's bit pattern, written big-endian like every other sample.
        std::memcpy(&bits, &f, 4);
        appendBigEndian(floatRow, bits, 4);
    }
    // Traced examples: in the first case pixel 0 takes R 1, G 3 and B 5, and alpha 7 from the
    // fourth plane, giving 5, 3, 1, 7. The bitmap row 10100000 01 makes pixels 0, 2 and 9 black.
    // For CMYK pixel 1, with C' 128, M' 255, Y' 51 and K' 200, red is 128 x 200 / 255 = 100.4 and
    // blue is 51 x 200 / 255 = 40, both rounded.
    const Case cases[] = {
        {"RGB with a fourth channel as alpha and a fifth left out",
         {.channels = 5, .planes = {{1, 2}, {3, 4}, {5, 6}, {7, 8}, {9, 9}}},
         {{5, 3, 1, 7}, {6, 4, 2, 8}}},
        {"RGB 16 bit keeps the high byte",
         {.depth = 16, .planes = {{0x12, 0x34, 0xFF, 0x01}, {0, 0, 0, 0}, {0xAB, 0xCD, 0, 0}}},
         {{0xAB, 0, 0x12, 255}, {0, 0, 0xFF, 255}}},
        {"greyscale with alpha",
         {.channels = 2, .mode = 1, .planes = {{40, 50}, {0, 255}}},
         {{40, 40, 40, 0}, {50, 50, 50, 255}}},
        {"duotone shown as its greyscale base",
         {.channels = 1, .mode = 8, .planes = {{40, 50}}},
         {{40, 40, 40, 255}, {50, 50, 50, 255}}},
        {"indexed through the 768-byte palette",
         {.channels = 1, .mode = 2, .colourModeData = palette, .planes = {{7, 255}}},
         {{30, 20, 10, 255}, {0, 0, 200, 255}}},
        {"bitmap: a set bit is black",
         {.channels = 1, .width = 10, .depth = 1, .mode = 0, .planes = {{0b10100000, 0b01000000}}},
         {{0, 0, 0, 255},
          {255, 255, 255, 255},
          {0, 0, 0, 255},
          {255, 255, 255, 255},
          {255, 255, 255, 255},
          {255, 255, 255, 255},
          {255, 255, 255, 255},
          {255, 255, 255, 255},
          {255, 255, 255, 255},
          {0, 0, 0, 255}}},
        // Stored CMYK is 255 minus the ink: red = C' K' / 255 rounded.
        {"CMYK",
         {.channels = 4, .mode = 4, .planes = {{255, 128}, {0, 255}, {255, 51}, {255, 200}}},
         {{255, 0, 255, 255}, {40, 200, 100, 255}}},
        // Lab through D50 to sRGB: the neutral axis stays grey (L* 50.2 is sRGB 119), and
        // L* 54.1, a* 81, b* 70 is about sRGB red.
        {"Lab with alpha",
         {.channels = 4,
          .width = 4,
          .mode = 9,
          .planes =
              {{255, 0, 128, 138}, {128, 128, 128, 209}, {128, 128, 128, 198}, {255, 0, 1, 255}}},
         {{255, 255, 255, 255}, {0, 0, 0, 0}, {119, 119, 119, 1}, {0, 0, 255, 255}}},
        {"multichannel: the first ink as grey, no alpha",
         {.channels = 2, .mode = 7, .planes = {{40, 255}, {0, 0}}},
         {{40, 40, 40, 255}, {255, 255, 255, 255}}},
        {"greyscale 32-bit floats are clamped and rounded",
         {.channels = 1, .width = 3, .depth = 32, .mode = 1, .planes = {floatRow}},
         {{128, 128, 128, 255}, {255, 255, 255, 255}, {0, 0, 0, 255}}},
    };
    // Each case is decoded four times, raw and PackBits, as PSD and as PSB, and must give the same
    // pixels every time.
    for (const Case& c : cases) {
        for (const bool rle : {false, true}) {
            SCOPED_TRACE(std::string(c.what) + (rle ? ", PackBits" : ", raw"));
            PsdSpec layout = c.layout;
            layout.rle = rle;
            for (const uint16_t version : {uint16_t(1), uint16_t(2)}) {
                layout.version = version;
                const PLBmp bmp = decodeAny(buildPsd(layout));
                // ASSERT ends the case if the width differs, so the pixel loop never reads past
                // the row.
                ASSERT_EQ(bmp.width(), int(c.expected.size()));
                for (size_t x = 0; x < c.expected.size(); ++x)
                    EXPECT_EQ(pixel(bmp, int(x)), c.expected[x])
                        << "pixel " << x << ", version " << version;
            }
        }
    }
}

TEST(PsdDecoder, ResolutionIsPixelsPerInchWhateverTheDisplayUnit)
{
    PsdSpec layout {.planes = {{1, 2}, {3, 4}, {5, 6}}};
    // 300.75 ppi shown per centimetre in Photoshop's dialogs: the value stays per inch and
    // truncates.
    layout.resources = resolutionResource(300 * 65536 + 49152, 2, 150 * 65536);
    const std::vector<uint8_t> file = buildPsd(layout);
    const PLBmp bmp = decodeAny(file);
    EXPECT_EQ(bmp.xResolution(), 300);
    EXPECT_EQ(bmp.yResolution(), 150);
    MemorySource source(file);
    // The header reader alone must report the same truncated values as the full decode.
    const ImageInfo info = psd::readHeader(source, DecodeLimits::defaults());
    EXPECT_EQ(info.xResolution, 300);
    EXPECT_EQ(info.yResolution, 150);
}

TEST(PsdDecoder, DamagedAndUnsupportedFilesFailWithTheirCode)
{
    // Three planes of 4 x 2 samples; packed is the same document with each of its six rows as one
    // PackBits packet.
    const PsdSpec rgb {
        .width = 4,
        .height = 2,
        .planes = {{1, 2, 3, 4, 5, 6, 7, 8}, {1, 2, 3, 4, 5, 6, 7, 8}, {1, 2, 3, 4, 5, 6, 7, 8}}};
    PsdSpec rle = rgb;
    rle.rle = true;
    const std::vector<uint8_t> raw = buildPsd(rgb);
    const std::vector<uint8_t> packed = buildPsd(rle);
    // Image data starts at 38: the 26-byte header plus the three 4-byte lengths of empty sections.
    // Its first 2 bytes are the compression code, so b[imageData + 1] is that code's low byte.
    const size_t imageData = 26 + 4 + 4 + 4;
    const size_t countTable = imageData + 2;
    // Six 2-byte row counts, three channels by two rows, come before the first packet header at
    // byte 52.
    const size_t firstRow = countTable + 2 * 6;
    // with returns an edited copy of a built file; changed rebuilds the RGB spec after editing a
    // field.
    auto with = [](std::vector<uint8_t> b, const std::function<void(std::vector<uint8_t>&)>& f) {
        f(b);
        return b;
    };
    auto changed = [&](std::function<void(PsdSpec&)> f) {
        PsdSpec s = rgb;
        f(s);
        return buildPsd(s);
    };
    struct Case {
        const char* what;
        std::vector<uint8_t> data;
        PLErrorCode expected;
    };
    // Bytes 28, 32 and 36 are the third bytes of the colour mode, resource and layer lengths, so
    // 0x10 there claims 4096 bytes the file lacks. A 0x7F high byte makes the first count 0x7F05.
    // A packet header 1 gives two bytes where the row needs four, and -10 repeats one byte eleven
    // times in a 4-byte row; both are Corrupt.
    const Case cases[] = {
        {"inside the header", std::vector<uint8_t>(raw.begin(), raw.begin() + 20),
         PLErrorCode::Truncated},
        {"colour mode data past the end", with(raw, [](auto& b) { b[28] = 0x10; }),
         PLErrorCode::Truncated},
        {"resources past the end", with(raw, [](auto& b) { b[32] = 0x10; }),
         PLErrorCode::Truncated},
        {"layer section past the end", with(raw, [](auto& b) { b[36] = 0x10; }),
         PLErrorCode::Truncated},
        {"no image data", std::vector<uint8_t>(raw.begin(), raw.begin() + imageData),
         PLErrorCode::Truncated},
        {"raw samples cut short", std::vector<uint8_t>(raw.begin(), raw.end() - 1),
         PLErrorCode::Truncated},
        {"row counts cut short",
         std::vector<uint8_t>(packed.begin(), packed.begin() + countTable + 5),
         PLErrorCode::Truncated},
        {"row count past the end", with(packed, [&](auto& b) { b[countTable] = 0x7F; }),
         PLErrorCode::Truncated},
        {"PackBits row too short", with(packed, [&](auto& b) { b[firstRow] = 1; }),
         PLErrorCode::Corrupt},
        {"PackBits run past the row", with(packed, [&](auto& b) { b[firstRow] = uint8_t(-10); }),
         PLErrorCode::Corrupt},
        {"channel count 0", changed([](auto& s) { s.channels = 0; }), PLErrorCode::Corrupt},
        {"RGB with two channels", changed([](auto& s) { s.channels = 2; }), PLErrorCode::Corrupt},
        {"depth 7", changed([](auto& s) { s.depth = 7; }), PLErrorCode::Corrupt},
        {"one bit outside bitmap mode", changed([](auto& s) { s.depth = 1; }),
         PLErrorCode::Corrupt},
        {"unknown colour mode", changed([](auto& s) { s.mode = 5; }), PLErrorCode::Corrupt},
        {"wider than a PSD may be", changed([](auto& s) { s.width = 30001; }),
         PLErrorCode::Corrupt},
        {"indexed without palette", changed([](auto& s) {
             // Mode 2 with a single channel but no colour mode data leaves the document without a
             // palette.
             s.mode = 2;
             s.channels = 1;
         }),
         PLErrorCode::Corrupt},
        {"unknown compression", with(raw, [&](auto& b) { b[imageData + 1] = 7; }),
         PLErrorCode::Corrupt},
        {"ZIP compression", with(raw, [&](auto& b) { b[imageData + 1] = 2; }),
         PLErrorCode::Unsupported},
        {"Lab with two channels", changed([](auto& s) {
             s.mode = 9;
             s.channels = 2;
         }),
         PLErrorCode::Corrupt},
        {"PackBits claiming far more pixels than its data can hold",
         with(buildPsd({.channels = 1, .width = 30000, .height = 1, .mode = 1, .planes = {{}}}),
              [](auto& b) {
                  // The raw compression code is the last byte buildPsd writes, so setting it to 1
                  // selects PackBits. The appended count gives the single row 2 bytes: a packet
                  // 0xFF that repeats 0x00 twice, for a row of 30000 pixels.
                  b.back() = 1;                          // compression: PackBits
                  b.insert(b.end(), {0, 2, 0xFF, 0x00}); // one row of 2 bytes
              }),
         PLErrorCode::Corrupt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // errorOf runs the call and gives the code of the exception it throws;
        // LimitsAreCheckedBeforeDecoding compares it with std::nullopt for success.
        EXPECT_EQ(errorOf([&] { decodeAny(c.data); }), c.expected);
    }
    // Real files: broken files from other projects.
    for (const char* dir : {"psd/fail"}) {
        const PLErrorCode expected = PLErrorCode::Truncated;
        for (const auto& entry : std::filesystem::directory_iterator(dataPath(dir))) {
            SCOPED_TRACE(entry.path().filename().string());
            const std::vector<uint8_t> data = readFile(entry.path().string());
            EXPECT_EQ(errorOf([&] { decodeAny(data); }), expected);
            MemorySource source(data);
            EXPECT_EQ(errorOf([&] { PLAnyPicDecoder().readHeader(source); }), expected);
        }
    }
}

TEST(PsdDecoder, LimitsAreCheckedBeforeDecoding)
{
    // maxSide 64 and maxPixels 2048: 64 x 32 sits exactly on both limits and decodes. 65 x 1
    // exceeds the side, 64 x 33 = 2112 exceeds the pixel count, and a zero width is Corrupt rather
    // than TooLarge.
    DecodeLimits limits;
    limits.maxSide = 64;
    limits.maxPixels = 64 * 32;
    struct Case {
        uint32_t w, h;
        std::optional<PLErrorCode> expected;
    };
    const Case cases[] = {
        {1, 1, std::nullopt},
        {64, 32, std::nullopt},
        {0, 1, PLErrorCode::Corrupt},
        {65, 1, PLErrorCode::TooLarge},
        {64, 33, PLErrorCode::TooLarge},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.w) + " x " + std::to_string(c.h));
        // A complete raw plane of value 77, so only the dimensions can cause a failure.
        const std::vector<uint8_t> plane(size_t(c.w) * c.h, 77);
        const auto file =
            buildPsd({.channels = 1, .width = c.w, .height = c.h, .mode = 1, .planes = {plane}});
        EXPECT_EQ(errorOf([&] { decodeAny(file, limits); }), c.expected);
        MemorySource source(file);
        // psd::readHeader must reach the same verdict from the header alone.
        EXPECT_EQ(errorOf([&] { psd::readHeader(source, limits); }), c.expected);
    }
}

TEST(PsdDecoder, ContentDecidesNotTheName)
{
    // The PSD is written under a .bmp name. Its checksum must match the colour checksum of
    // rgba.psd in the real-file table, so the bytes, not the extension, select the decoder.
    const std::string path = testing::TempDir() + "psd_misnamed.bmp";
    const std::vector<uint8_t> data = readFile(dataPath("psd/pass/rgba.psd"));
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(data.data()), std::streamsize(data.size()));
    PLAnyPicDecoder decoder;
    PLBmp bmp;
    decoder.makeBmpFromFile(path, bmp);
    EXPECT_EQ(pixelChecksum(bmp), 0x0f6efbeb2f447f73ull);
    EXPECT_EQ(decoder.readHeader(path).width, 100);
    std::remove(path.c_str());
}
