// SPDX-License-Identifier: GPL-3.0-or-later
// The SGI decoder against real files (checksums first taken from, and still compared live with,
// netpbm's sgitopnm; see tests/data/sgi/README), hand-built files and damaged ones.
#include "imaging/codecs/sgi/sgi_codec.h"
#include "imaging/image_source.h"
#include "imaging/pic_decoder.h"
#include "imaging/pl_exception.h"
#include "support/codec_test_support.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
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

// Reads a file from the set that must decode; the damaged SGI files under sgi/fail are found by
// walking that directory instead.
std::vector<uint8_t> passFile(const std::string& name)
{
    return readFile(dataPath("sgi/pass/" + name));
}

/// The code of the PLTextException that `action` throws, or nullopt when it throws none.
void putU16(std::vector<uint8_t>& b, size_t at, unsigned v)
{
    // Overwrites two existing bytes with the low 16 bits of v, high byte first as the SGI header
    // stores them: for v = 0x1234 it writes 0x12 then 0x34. The vector must already be at least at
    // + 2 bytes long.
    b[at] = uint8_t(v >> 8);
    b[at + 1] = uint8_t(v);
}

void putU32(std::vector<uint8_t>& b, size_t at, uint32_t v)
{
    // Splits v into two big-endian halves, so 0x7FFFFFF0 becomes the bytes 0x7F 0xFF 0xFF 0xF0
    // starting at `at`.
    putU16(b, at, v >> 16);
    putU16(b, at + 2, v & 0xFFFF);
}

/// A verbatim file whose sample for (channel z, file row y, column x) is `sample(z, y, x)`.
std::vector<uint8_t> buildVerbatim(int w, int h, int z, int bpc,
                                   const std::function<unsigned(int, int, int)>& sample)
{
    // A zero-filled 512-byte header is the base, so every field not set below stays zero,
    // including storage byte 2 (verbatim) and pixmin at offset 12.
    std::vector<uint8_t> b(512);
    // 474 in the first two bytes is the SGI magic number, which lets the file be recognised by its
    // content.
    putU16(b, 0, 474);
    b[2] = 0;
    b[3] = uint8_t(bpc);
    // Dimension 2 for a single grey channel and 3 once there are several channels; the
    // damaged-file test shows that 4 is rejected.
    putU16(b, 4, z > 1 ? 3 : 2);
    putU16(b, 6, unsigned(w));
    putU16(b, 8, unsigned(h));
    putU16(b, 10, unsigned(z));
    // The maximum sample value at offset 16 follows the sample width: 255 for one byte, 65535 for
    // two.
    putU32(b, 16, bpc == 1 ? 255 : 65535);
    // Verbatim storage keeps each channel as a whole plane after the header, with rows in file
    // order and columns left to right, so samples are appended by channel, then row, then column.
    // A 2 x 2 grey image with two-byte samples adds 8 bytes.
    for (int c = 0; c < z; ++c)
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                const unsigned v = sample(c, y, x);
                // Two-byte samples are written high byte first; one-byte samples keep only the low
                // 8 bits of the value.
                if (bpc == 2)
                    b.push_back(uint8_t(v >> 8));
                b.push_back(uint8_t(v));
            }
    return b;
}

bool haveTool(const char* name)
{
    // Asks the shell whether the program is on the PATH. Only an exit status of 0 counts as
    // present, and all output is discarded.
    return std::system((std::string("command -v ") + name + " >/dev/null 2>&1").c_str()) == 0;
}

} // namespace

TEST(SgiDecoder, RealFilesDecodeToTheirReferencePixels)
{
    // The expected size plus checksums over the colour and alpha planes of the decoded bitmap.
    struct Case {
        const char* file;
        int width, height;
        uint64_t colour, alpha;
    };
    // Verbatim and RLE; 1, 2, 3 and 4 channels; 1 and 2 bytes per sample.
    const Case cases[] = {
        {"hopper.rgb", 128, 128, 0x2f3c5630fdd51e5bull, 0x8656b1d06df64383ull},
        {"input.sgi", 70, 46, 0x9783d7a442cc3354ull, 0x58d5c0f6a2a9f9bfull},
        {"norle-16.sgi", 100, 63, 0x2f73ba5db809ea9bull, 0xf8e47aea5e7fa1f1ull},
        {"norle-8.sgi", 100, 63, 0x0ccfedb0f7e52fd2ull, 0x1194202dc802eaa7ull},
        {"normalize_16bit.sgi", 3, 1, 0x6a6cfa33830c6945ull, 0x6b3d2f4f170b614aull},
        {"normalize_8bit.sgi", 3, 1, 0xa86b2bae937c0bfdull, 0x6b3d2f4f170b614aull},
        {"normalize_8bit_offset.sgi", 3, 1, 0x037bfbac5179fdd0ull, 0x6b3d2f4f170b614aull},
        {"rgb-gimp-2.8.10-rle.rgb", 32, 32, 0x4d3c5e63ba98e6b8ull, 0x1d9e140efde29783ull},
        {"rle16-rgba-derived.sgi", 60, 40, 0x0b8faaa1ee1f7841ull, 0xef0e39a2717ef2e5ull},
        {"rle8-grey-alpha-derived.sgi", 100, 63, 0x5b0a816cbee38cdaull, 0x1194202dc802eaa7ull},
        {"silicongraphics.sgi", 433, 433, 0xc9defc434cc82476ull, 0x0fffd7cfdff4c154ull},
        {"testcard_rgba.rgb", 256, 256, 0x0ec662742b8e03f3ull, 0xd4067dceb92dada3ull},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        const std::vector<uint8_t> data = passFile(c.file);
        // A full decode through the format-detecting path.
        const PLBmp bmp = decodeAny(data);
        EXPECT_EQ(bmp.width(), c.width);
        EXPECT_EQ(bmp.height(), c.height);
        // SGI headers carry no resolution, so both resolutions must come back as zero.
        EXPECT_EQ(bmp.xResolution(), 0);
        EXPECT_EQ(bmp.yResolution(), 0);
        EXPECT_EQ(pixelChecksum(bmp), c.colour);
        EXPECT_EQ(alphaChecksum(bmp), c.alpha);

        // Decodes only the header a second time, counting how many bytes the source hands out.
        testsupport::CountingSource source(data);
        const ImageInfo info = PLAnyPicDecoder().readHeader(source);
        EXPECT_EQ(info.width, c.width);
        EXPECT_EQ(info.height, c.height);
        // The bound is far below the sample data of the larger files: hopper.rgb alone holds 128 x
        // 128 x 3 = 49152 bytes of samples. Reading them would therefore exceed it.
        EXPECT_LE(source.bytesRead(), 2048u + 512u) << "header reading must not touch the samples";
    }
}

TEST(SgiDecoder, MatchesSgitopnmLive)
{
    // Without netpbm the live comparison cannot run, so the test is skipped rather than failed.
    if (!haveTool("sgitopnm"))
        GTEST_SKIP() << "netpbm's sgitopnm is not installed";
    struct Case {
        const char* file;
        int alphaChannel; ///< sgitopnm -channel for the alpha, -1 without alpha
    };
    // normalize_8bit_offset.sgi is left out: sgitopnm subtracts pixmin, which the decoder
    // ignores like most readers do.
    const Case cases[] = {
        {"hopper.rgb", -1},
        {"input.sgi", -1},
        {"norle-16.sgi", 3},
        {"norle-8.sgi", 3},
        {"normalize_16bit.sgi", -1},
        {"normalize_8bit.sgi", -1},
        {"rgb-gimp-2.8.10-rle.rgb", -1},
        {"rle16-rgba-derived.sgi", 3},
        {"rle8-grey-alpha-derived.sgi", 1},
        {"silicongraphics.sgi", -1},
        {"testcard_rgba.rgb", 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        const std::string path = dataPath(std::string("sgi/pass/") + c.file);
        const PLBmp bmp = decodeAny(readFile(path));
        const auto reference = testsupport::runPnmCommand(
            "sgitopnm " + testsupport::shellQuote(path) + " 2>/dev/null");
        // A result of 0 means every colour sample equals sgitopnm's output for the same file.
        EXPECT_EQ(testsupport::maxChannelDifference(bmp, reference), 0);
        if (c.alphaChannel < 0)
            continue;
        // Selecting one channel gives a single-channel grey image that holds just the alpha
        // samples.
        const auto alpha =
            testsupport::runPnmCommand("sgitopnm -channel=" + std::to_string(c.alphaChannel) + " "
                                       + testsupport::shellQuote(path) + " 2>/dev/null");
        // Anything but one channel would break the one-byte-per-pixel indexing below.
        ASSERT_EQ(alpha.channels, 1);
        int worst = 0;
        // Alpha is the fourth byte of each 4-byte bitmap pixel. The reference holds one byte per
        // pixel in row-major order, so pixel (x, y) sits at y * width + x.
        for (int y = 0; y < bmp.height(); ++y)
            for (int x = 0; x < bmp.width(); ++x)
                worst = std::max(
                    worst, std::abs(bmp.row(y)[4 * x + 3]
                                    - alpha.pixels[size_t(y) * size_t(bmp.width()) + size_t(x)]));
        EXPECT_EQ(worst, 0);
    }
}

TEST(SgiDecoder, RowsAreStoredBottomUpAndWideSamplesKeepTheirHighByte)
{
    // File row 0 is the bottom row; grey fills blue, green and red; no alpha means opaque.
    const auto grey = buildVerbatim(
        2, 2, 1, 2, [](int, int y, int x) { return y == 0 ? 0x1234u + unsigned(x) : 0xABCDu; });
    // With two-byte samples, file row 0 holds 0x1234 and 0x1235 and file row 1 holds 0xABCD.
    // Bitmap row 0 is therefore 0xAB, the high byte of file row 1, and bitmap row 1 is 0x12.
    PLBmp bmp = decodeAny(grey);
    const uint8_t top[] = {0xAB, 0xAB, 0xAB, 0xFF};
    const uint8_t bottom[] = {0x12, 0x12, 0x12, 0xFF};
    // Only the first pixel of each row is compared: blue, green and red must equal the grey high
    // byte, and alpha must be 0xFF.
    EXPECT_EQ(std::vector<uint8_t>(bmp.row(0), bmp.row(0) + 4), std::vector<uint8_t>(top, top + 4));
    EXPECT_EQ(std::vector<uint8_t>(bmp.row(1), bmp.row(1) + 4),
              std::vector<uint8_t>(bottom, bottom + 4));

    // Channels 0..3 are red, green, blue and alpha, stored in the bitmap as B, G, R, A.
    const auto rgba = buildVerbatim(1, 1, 4, 1, [](int z, int, int) { return 10u + unsigned(z); });
    // Channel z holds 10 + z, so red 10, green 11, blue 12 and alpha 13 must land in the bitmap as
    // 12, 11, 10, 13.
    bmp = decodeAny(rgba);
    EXPECT_EQ(bmp.row(0)[0], 12);
    EXPECT_EQ(bmp.row(0)[1], 11);
    EXPECT_EQ(bmp.row(0)[2], 10);
    EXPECT_EQ(bmp.row(0)[3], 13);
}

TEST(SgiDecoder, DamagedFilesFailWithTheirCode)
{
    const std::vector<uint8_t> verbatim = passFile("hopper.rgb");
    const std::vector<uint8_t> rle = passFile("input.sgi"); // 70 x 46, 3 channels
    // The RLE offset table starts right after the 512-byte header, with one 4-byte entry per row
    // and channel. The length table follows it 4 * 46 * 3 = 552 bytes later, at 1064. Patching the
    // first entry of a table damages one row.
    const size_t firstOffset = 512;
    const size_t firstLength = 512 + 4 * 46 * 3;
    struct Case {
        const char* what;
        std::vector<uint8_t> data;
        PLErrorCode expected;
    };
    // Takes the file by value, so every case edits its own copy and the shared originals stay
    // unchanged.
    auto patched = [](std::vector<uint8_t> b, const std::function<void(std::vector<uint8_t>&)>& f) {
        f(b);
        return b;
    };
    // A 300-byte file ends inside the header, and a 700-byte file ends inside the offset table. A
    // width of 1 makes the existing runs overrun a row. Byte 3 set to 2 declares two-byte samples
    // for data written with one-byte runs. Offset 104 holds the colour map field, whose non-zero
    // value is reported as Unsupported rather than Corrupt.
    const Case cases[] = {
        {"shorter than the header", std::vector<uint8_t>(rle.begin(), rle.begin() + 300),
         PLErrorCode::Truncated},
        {"verbatim samples cut short", std::vector<uint8_t>(verbatim.begin(), verbatim.end() - 1),
         PLErrorCode::Truncated},
        {"RLE tables cut short", std::vector<uint8_t>(rle.begin(), rle.begin() + 700),
         PLErrorCode::Truncated},
        {"RLE rows cut short", std::vector<uint8_t>(rle.begin(), rle.end() - 100),
         PLErrorCode::Truncated},
        {"row offset past the end",
         patched(rle, [&](auto& b) { putU32(b, firstOffset, 0x7FFFFFF0); }),
         PLErrorCode::Truncated},
        {"row length past the end",
         patched(rle, [&](auto& b) { putU32(b, firstLength, 0xFFFFFFF0); }),
         PLErrorCode::Truncated},
        {"row data too short for the width",
         patched(rle, [&](auto& b) { putU32(b, firstLength, 1); }), PLErrorCode::Corrupt},
        {"run longer than the row", patched(rle, [&](auto& b) { putU16(b, 6, 1); }),
         PLErrorCode::Corrupt},
        {"two bytes per channel with one-byte runs", patched(rle, [&](auto& b) { b[3] = 2; }),
         PLErrorCode::Corrupt},
        {"dimension 4", patched(verbatim, [](auto& b) { putU16(b, 4, 4); }), PLErrorCode::Corrupt},
        {"no channels", patched(verbatim, [](auto& b) { putU16(b, 10, 0); }), PLErrorCode::Corrupt},
        {"zero width", patched(verbatim, [](auto& b) { putU16(b, 6, 0); }), PLErrorCode::Corrupt},
        {"dithered colour map", patched(verbatim, [](auto& b) { putU32(b, 104, 1); }),
         PLErrorCode::Unsupported},
        {"RLE claims far more pixels than its data can hold",
         patched(rle,
                 [](auto& b) {
                     // 65535 x 100 pixels in three channels is far more than the RLE rows of a 70
                     // x 46 file can expand to, and the expected answer is Corrupt.
                     putU16(b, 6, 65535);
                     putU16(b, 8, 100);
                 }),
         PLErrorCode::Corrupt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // errorOf yields the PLErrorCode the decode throws, so a decode that succeeds, or fails
        // with another code, fails the case.
        EXPECT_EQ(errorOf([&] { decodeAny(c.data); }), c.expected);
    }
    // Broken files from other projects' suites.
    for (const auto& entry : std::filesystem::directory_iterator(dataPath("sgi/fail"))) {
        // Every file under sgi/fail must be rejected as Corrupt, whatever its damage; the file
        // name shows in any failure.
        SCOPED_TRACE(entry.path().filename().string());
        EXPECT_EQ(errorOf([&] { decodeAny(readFile(entry.path().string())); }),
                  PLErrorCode::Corrupt);
    }
}

TEST(SgiDecoder, LimitsAreCheckedBeforeDecoding)
{
    // A side limit of 64 and a pixel limit of 64 * 32 = 2048. 64 x 32 fits exactly, 65 x 1 breaks
    // only the side limit, and 64 x 33 = 2112 breaks only the pixel limit.
    DecodeLimits limits;
    limits.maxSide = 64;
    limits.maxPixels = 64 * 32;
    struct Case {
        int w, h;
        std::optional<PLErrorCode> expected;
    };
    const Case cases[] = {
        {1, 1, std::nullopt},            // smallest valid
        {64, 32, std::nullopt},          // largest valid
        {0, 1, PLErrorCode::Corrupt},    // smallest invalid
        {65, 1, PLErrorCode::TooLarge},  // one past the side limit
        {64, 33, PLErrorCode::TooLarge}, // one past the pixel limit
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.w) + " x " + std::to_string(c.h));
        // Sample values z * 50 + y + x reach at most 100 + 31 + 63 = 194, so they fit one-byte
        // samples in every case.
        const auto file = buildVerbatim(
            c.w, c.h, 3, 1, [](int z, int y, int x) { return unsigned(z * 50 + y + x); });
        // A full decode and sgi::readHeader alone must give the same code, so the limits are
        // enforced while the header is parsed.
        EXPECT_EQ(errorOf([&] { decodeAny(file, limits); }), c.expected);
        MemorySource source(file);
        EXPECT_EQ(errorOf([&] { sgi::readHeader(source, limits); }), c.expected);
    }
}

TEST(SgiDecoder, ContentDecidesNotTheName)
{
    // SGI content under a .tga name; detection must go by the bytes, not the extension.
    const std::string path = testing::TempDir() + "sgi_misnamed.tga";
    const std::vector<uint8_t> data = passFile("input.sgi");
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(data.data()), std::streamsize(data.size()));
    PLAnyPicDecoder decoder;
    PLBmp bmp;
    decoder.makeBmpFromFile(path, bmp);
    // The checksum and width are those of input.sgi in the reference table above.
    EXPECT_EQ(pixelChecksum(bmp), 0x9783d7a442cc3354ull);
    EXPECT_EQ(decoder.readHeader(path).width, 70);
    // Removes the temporary file once both reads are done.
    std::remove(path.c_str());
}
