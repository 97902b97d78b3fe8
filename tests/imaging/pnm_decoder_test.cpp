// SPDX-License-Identifier: GPL-3.0-or-later
// PBM, PGM and PPM decoding checked pixel for pixel against netpbm: ppmtoppm turns every
// variant into raw PPM and pamdepth 255 reduces larger maximum values with the rounding this
// decoder uses, v * 255 / maxval rounded to nearest.
#include "imaging/codecs/pnm/pnm_codec.h"
#include "imaging/pic_decoder.h"
#include "imaging/pl_exception.h"
#include "support/codec_test_support.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

using namespace imaging;
using namespace testsupport;
using imaging::pnm::decode;
using imaging::pnm::readHeader;

namespace {

// Runs ppmtoppm and pamdepth through the shell with a quoted path. Every pass case and every
// synthesised file must equal this reference with a maximum channel difference of zero.
RgbImage netpbmReference(const std::string& path)
{
    return runPnmCommand("ppmtoppm < " + shellQuote(path) + " | pamdepth 255");
}

// Each char converts to its byte value modulo 256, so literals such as char(0xA5) arrive as 0xA5
// even where char is signed.
std::vector<uint8_t> bytesOf(const std::string& text)
{
    return std::vector<uint8_t>(text.begin(), text.end());
}

// Width and height are what readHeader must report; variant only labels the trace.
struct PassCase {
    const char* file;
    const char* variant;
    int32_t width;
    int32_t height;
};

// Covers P2, P3, P5 and P6, including maximum values above 255; P1 and P4 appear only in the
// synthesised cases below.
const PassCase kPassCases[] = {
    {"grey-ascii.pgm", "P2", 16, 16},
    {"gimp-export-ascii.pgm", "P2 with a comment", 32, 16},
    {"feep16.pgm", "P2, maximum 4095", 24, 7},
    {"grey-binary.pgm", "P5", 32, 32},
    {"ctfn0g04.pgm", "P5", 32, 32},
    {"hopper_8bit.pgm", "P5", 128, 128},
    {"hopper_16bit.pgm", "P5, 16 bits big-endian", 128, 128},
    {"16_bit_binary.pgm", "P5, 16 bits", 20, 100},
    {"rgb-ascii.ppm", "P3", 16, 16},
    {"rgb-binary.ppm", "P3 (despite its name)", 32, 32},
    {"cdun2c08.ppm", "P6", 32, 32},
    {"hopper_webp_bits.ppm", "P6", 128, 128},
    {"rgba-correct.ppm", "P6 with a comment", 64, 64},
    {"basi2c16.ppm", "P6, 16 bits", 32, 32},
};

} // namespace

TEST(PnmDecoder, MatchesNetpbmForEveryVariant)
{
    PLAnyPicDecoder decoder;
    for (const PassCase& c : kPassCases) {
        SCOPED_TRACE(std::string(c.file) + ": " + c.variant);
        const std::string path = dataPath(std::string("pnm/pass/") + c.file);
        // The header is read first and the full decode follows, both through PLAnyPicDecoder, so
        // format sniffing runs for each file; the header must report a resolution of 0.
        const ImageInfo info = decoder.readHeader(path);
        EXPECT_EQ(info.width, c.width);
        EXPECT_EQ(info.height, c.height);
        EXPECT_EQ(info.xResolution, 0);

        PLBmp bmp;
        decoder.makeBmpFromFile(path, bmp, PixelFormat::A8R8G8B8);
        EXPECT_EQ(maxChannelDifference(bmp, netpbmReference(path)), 0);
        // These files carry no transparency, so every decoded pixel must have alpha 255.
        const std::vector<uint8_t> alpha = alphaPlane(bmp);
        EXPECT_TRUE(std::all_of(alpha.begin(), alpha.end(), [](uint8_t a) { return a == 255; }));
    }
}

TEST(PnmDecoder, SynthesisedVariantsMatchNetpbm)
{
    // Width 10 needs two bytes per row, and the last six bits of each second byte are padding:
    // 0xA5 0xC0 gives the first row 1010010111.
    std::string p4 = "P4\n# raw bitmap\n10 2\n";
    p4 += std::string {char(0xA5), char(0xC0), char(0x0F), char(0x40)};
    std::string p5 = "P5 3 1 1000\n";
    // A maximum above 255 makes each sample two big-endian bytes; 500 of 1000 scales to 127.5, an
    // exact half, which rounds up to 128.
    p5 += std::string {0, 0, char(0x01), char(0xF4), char(0x03), char(0xE8)}; // 0, 500, 1000
    // With maximum 7, samples 3 and 5 scale to 109.3 and 182.1, so they land on 109 and 182.
    const std::string p6 = "P6 2 1 7\n" + std::string {0, 1, 2, 3, 5, 7};
    const struct {
        const char* what;
        std::string text;
    } cases[] = {
        {"P1 with and without separators", "P1\n# plain bitmap\n5 2\n1 0 1 0 1\n01010"},
        {"P4 with a partial last byte", p4},
        {"P2 with comments inside the raster", "P2 3 2 9\n0 4 # mid-row comment\n9\n1 2 3\n"},
        {"P3 with maximum 1", "P3 2 1 1 1 0 1 0 1 0\n"},
        {"P5 with maximum 1000 in two bytes", p5},
        {"P6 with maximum 7", p6},
        {"P5 with CRLF line ends", "P5\r\n2 1\r\n255\r\n" + std::string {char(10), char(250)}},
    };
    // Each text is decoded from memory and then written to a temporary file, because the netpbm
    // pipeline reads from a path.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::vector<uint8_t> file = bytesOf(c.text);
        PLBmp bmp;
        decode(file, bmp, DecodeLimits::defaults());
        const std::string path = writeTempFile("synthesised.pnm", file);
        EXPECT_EQ(maxChannelDifference(bmp, netpbmReference(path)), 0);
    }
}

TEST(PnmDecoder, SixteenBitReductionRoundsLikePamdepth)
{
    // Hand-checked values: 128 * 255 / 65535 = 0.498 -> 0, 32767 -> 127.498 -> 127,
    // 32768 -> 127.502 -> 128, 65407 -> 254.5 -> 255 (exactly half rounds up).
    const std::vector<uint8_t> file = bytesOf("P2 4 1 65535 128 32767 32768 65407");
    PLBmp bmp;
    decode(file, bmp, DecodeLimits::defaults());
    const uint8_t expected[] = {0, 127, 128, 255};
    // Only byte 0 of each four-byte pixel is checked against the rounded values worked out above.
    for (int x = 0; x < 4; ++x)
        EXPECT_EQ(bmp.row(0)[4 * x], expected[x]) << x;
}

TEST(PnmDecoder, DamagedFilesFail)
{
    struct Case {
        const char* what;
        std::vector<uint8_t> data;
        PLErrorCode code;
    };
    // Dropping the last byte of this valid P5 file leaves the raster one sample short.
    const std::vector<uint8_t> hopper = readFile(dataPath("pnm/pass/hopper_8bit.pgm"));
    // Malformed syntax or values are Corrupt, and data that simply ends too soon is Truncated. A
    // raster needing three million bytes but given three is Truncated, and a width too big for 32
    // bits is Corrupt rather than TooLarge.
    const Case cases[] = {
        {"negative_size.ppm: no space after the magic",
         readFile(dataPath("pnm/fail/negative_size.ppm")), PLErrorCode::NotThisFormat},
        {"bomb-65000.pgm: 65000 x 65000 in 19 bytes", readFile(dataPath("pnm/fail/bomb-65000.pgm")),
         PLErrorCode::TooLarge},
        {"raw raster cut", std::vector<uint8_t>(hopper.begin(), hopper.end() - 1),
         PLErrorCode::Truncated},
        {"plain raster cut", bytesOf("P2 2 2 255 1 2 3"), PLErrorCode::Truncated},
        {"header cut", bytesOf("P6 10 10"), PLErrorCode::Truncated},
        {"no byte between header and raster", bytesOf("P5 1 1 255"), PLErrorCode::Truncated},
        {"maximum 0", bytesOf("P2 1 1 0 0"), PLErrorCode::Corrupt},
        {"maximum 65536", bytesOf("P2 1 1 65536 0"), PLErrorCode::Corrupt},
        {"sample above the maximum", bytesOf("P2 2 1 10 5 11"), PLErrorCode::Corrupt},
        {"letter in the raster", bytesOf("P3 1 1 255 1 x 3"), PLErrorCode::Corrupt},
        {"letter in the width", bytesOf("P5 1a 1 255 x"), PLErrorCode::Corrupt},
        {"bitmap pixel 2", bytesOf("P1 2 1 0 2"), PLErrorCode::Corrupt},
        {"width beyond 32 bits", bytesOf("P5 99999999999 1 255 x"), PLErrorCode::Corrupt},
        {"raw raster far too short", bytesOf("P6 1000 1000 255 abc"), PLErrorCode::Truncated},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // decodeError takes the decode function and yields the thrown code, or none when decoding
        // succeeds, as LimitQuartet relies on.
        EXPECT_EQ(decodeError(decode, c.data), c.code);
    }
}

TEST(PnmDecoder, LimitQuartet)
{
    // Builds a one-row P5 file. Padding with at least one byte means a zero width fails on its
    // value, not on missing raster data.
    const auto rawGrey = [](uint32_t width) {
        std::vector<uint8_t> file = bytesOf("P5 " + std::to_string(width) + " 1 255\n");
        file.resize(file.size() + std::max<uint32_t>(width, 1), 0);
        return file;
    };
    struct Case {
        const char* what;
        std::vector<uint8_t> data;
        std::optional<PLErrorCode> code;
    };
    // Under the default limits a width of 65535 decodes and 65536 is TooLarge, which pins the side
    // limit exactly between them.
    const Case cases[] = {
        {"1 x 1", rawGrey(1), std::nullopt},
        {"65535 wide", rawGrey(65535), std::nullopt},
        {"0 wide", rawGrey(0), PLErrorCode::Corrupt},
        {"65536 wide", rawGrey(65536), PLErrorCode::TooLarge},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(decodeError(decode, c.data), c.code);
        // readHeader must give the same verdict as a full decode, so size checks happen while the
        // header is read.
        EXPECT_EQ(headerError(readHeader, c.data), c.code);
    }
    // maxPixels 100 admits 10 x 10 = 100 pixels, which shows the limit is inclusive, and rejects
    // 10 x 11 = 110.
    DecodeLimits limits;
    limits.maxPixels = 100;
    EXPECT_EQ(decodeError(decode, bytesOf("P5 10 10 255\n" + std::string(100, 'a')), limits),
              std::nullopt);
    EXPECT_EQ(decodeError(decode, bytesOf("P5 10 11 255\n" + std::string(110, 'a')), limits),
              PLErrorCode::TooLarge);
}

TEST(PnmDecoder, HeaderReadingStaysInTheHeader)
{
    // The raster of this 128 x 128 P6 file is 49152 bytes; reading the header must touch no byte
    // past 4096.
    const std::vector<uint8_t> file = readFile(dataPath("pnm/pass/hopper_webp_bits.ppm"));
    CountingSource source(file);
    EXPECT_EQ(readHeader(source, DecodeLimits::defaults()).width, 128);
    EXPECT_LE(source.furthestByte(), 4096u);

    // A comment longer than the first look still leaves the header readable.
    std::vector<uint8_t> commented = bytesOf("P5\n#" + std::string(10000, 'c') + "\n3 2\n255\n");
    // Six zero bytes complete the 3 x 2 raster. They come after a 10000-character comment that
    // runs far beyond the 4096 bytes allowed above.
    commented.resize(commented.size() + 6, 0);
    CountingSource longSource(commented);
    const ImageInfo info = readHeader(longSource, DecodeLimits::defaults());
    EXPECT_EQ(info.width, 3);
    EXPECT_EQ(info.height, 2);
}

TEST(PnmDecoder, ContentDecidesNotTheExtension)
{
    const std::vector<uint8_t> file = readFile(dataPath("pnm/pass/cdun2c08.ppm"));
    // A PNM file under a .tga name: the decoder must pick the format from the bytes.
    const std::string misnamed = writeTempFile("really-a-ppm.tga", file);
    PLAnyPicDecoder decoder;
    PLBmp fromMisnamed;
    PLBmp direct;
    decoder.makeBmpFromFile(misnamed, fromMisnamed);
    decode(file, direct, DecodeLimits::defaults());
    // Both paths must yield identical pixels, and the header read from the misnamed file must
    // still report width 32.
    EXPECT_EQ(pixelChecksum(fromMisnamed), pixelChecksum(direct));
    EXPECT_EQ(decoder.readHeader(misnamed).width, 32);
}
