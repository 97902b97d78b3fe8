// SPDX-License-Identifier: GPL-3.0-or-later
// The formats that libraries decode whole: HEIC and AVIF (libheif), WebP (libwebp), JPEG XL
// (libjxl) and camera raw (libraw). Each test file is compared with what the format's own
// command-line decoder makes of it, damaged files fail with their kind, and the decode limits
// hold at their edges.
#include "imaging/codec.h"
#include "imaging/pl_exception.h"
#include "support/codec_test_support.h"
#include "support/temp_dir.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

using namespace imaging;
using namespace testsupport;

namespace {

const FormatCodec& codecNamed(const std::string& name)
{
    for (const FormatCodec& codec : allCodecs())
        if (name == codec.name)
            return codec;
    throw std::logic_error("no codec " + name);
}

/// Replaces every "{in}" and "{out}" of a command template.
std::string expand(std::string text, const std::string& in, const std::string& out)
{
    for (const auto& [key, value] : {std::pair {std::string("{in}"), in}, {"{out}", out}})
        for (size_t at = text.find(key); at != std::string::npos; at = text.find(key, at))
            text.replace(at, key.size(), value);
    return text;
}

/// The largest difference between the bitmap's alpha bytes and a grey reference.
int maxAlphaDifference(const PLBmp& bmp, const RgbImage& alpha)
{
    const std::vector<uint8_t> own = alphaPlane(bmp);
    if (alpha.channels != 1 || own.size() != alpha.pixels.size())
        return -1;
    int worst = 0;
    for (size_t i = 0; i < own.size(); ++i)
        worst = std::max(worst, std::abs(int(own[i]) - int(alpha.pixels[i])));
    return worst;
}

// The reference decoders write PNG (turned into PNM by netpbm) or PPM. heif-convert applies a
// picture's rotation and cropping, which the decoder ignores; these files have none.
constexpr const char* kHeifConvert = "heif-convert {in} {out}.png >/dev/null && pngtopnm {out}.png";
constexpr const char* kHeifAlpha = "pngtopnm -alpha {out}.png";
constexpr const char* kDwebp = "dwebp -quiet {in} -o {out}.png && pngtopnm {out}.png";
constexpr const char* kDwebpAlpha = "pngtopnm -alpha {out}.png";
constexpr const char* kDjxl = "djxl {in} {out}.png >/dev/null 2>&1 && pngtopnm {out}.png";
constexpr const char* kDjxlAlpha = "pngtopnm -alpha {out}.png";
// The same development settings as the decoder: camera white balance, sRGB, no brightening,
// no rotation, 8 bits.
constexpr const char* kDcrawEmu = "dcraw_emu -w -W -t 0 -o 1 -Z - {in}";

struct ReferenceCase {
    const char* file; ///< under tests/data
    const char* codec;
    const char* command;      ///< prints the reference's colour as PNM
    const char* alphaCommand; ///< prints its alpha as PGM, run after `command`; or nullptr
    int bound;                ///< the largest channel difference allowed
    const char* why;          ///< why the bound is not 0
};

// 16-bit reference PNGs are read back at 8 bits by dropping the low byte, while the decoders
// round (value x 255 / maximum): the two rules part by at most one.
constexpr const char* kDeep = "the reference's 16-bit output is truncated to 8 bits, ours rounded";

const ReferenceCase kReferenceCases[] = {
    {"heic/pass/cat-q50.heic", "HEIC", kHeifConvert, nullptr, 0, nullptr},
    {"heic/pass/alpha-q50.heic", "HEIC", kHeifConvert, kHeifAlpha, 0, nullptr},
    {"heic/pass/cat-10bit.heic", "HEIC", kHeifConvert, nullptr, 1, kDeep},
    {"avif/pass/cat-q50.avif", "AVIF", kHeifConvert, nullptr, 0, nullptr},
    {"avif/pass/alpha-q50.avif", "AVIF", kHeifConvert, kHeifAlpha, 0, nullptr},
    {"avif/pass/cat-10bit.avif", "AVIF", kHeifConvert, nullptr, 1, kDeep},
    {"webp/pass/cat-q70.webp", "WebP", kDwebp, nullptr, 0, nullptr},
    {"webp/pass/alpha-lossless.webp", "WebP", kDwebp, kDwebpAlpha, 0, nullptr},
    {"webp/pass/alpha-q60.webp", "WebP", kDwebp, kDwebpAlpha, 0, nullptr},
    // dwebp decodes no animation: the first frame is taken out of it first.
    {"webp/pass/animated.webp", "WebP",
     "webpmux -get frame 1 {in} -o {out}.webp >/dev/null 2>&1 && dwebp -quiet {out}.webp -o "
     "{out}.png"
     " && pngtopnm {out}.png",
     nullptr, 0, nullptr},
    {"jxl/pass/cat-d1.5.jxl", "JPEG XL", kDjxl, nullptr, 0, nullptr},
    {"jxl/pass/alpha-lossless.jxl", "JPEG XL", kDjxl, kDjxlAlpha, 0, nullptr},
    {"jxl/pass/cat-container.jxl", "JPEG XL", kDjxl, nullptr, 0, nullptr},
    {"jxl/pass/cat-16bit.jxl", "JPEG XL", kDjxl, nullptr, 1, kDeep},
    {"raw/pass/cfa-rggb-le.dng", "RAW", kDcrawEmu, nullptr, 0, nullptr},
    {"raw/pass/cfa-bggr-be.dng", "RAW", kDcrawEmu, nullptr, 0, nullptr},
};

TEST(LibraryCodecs, PixelsMatchTheFormatsOwnDecoders)
{
    for (const ReferenceCase& c : kReferenceCases) {
        SCOPED_TRACE(c.file);
        const std::string path = dataPath(c.file);
        const std::vector<uint8_t> bytes = readFile(path);
        const FormatCodec* sniffed = codecFor(bytes);
        ASSERT_NE(sniffed, nullptr);
        EXPECT_STREQ(sniffed->name, c.codec);
        PLBmp bmp;
        codecNamed(c.codec).decode(bytes, bmp, DecodeLimits::defaults());

        TempDir dir;
        const std::string out = shellQuote(dir / "reference");
        const RgbImage colour = runPnmCommand(expand(c.command, shellQuote(path), out));
        const int difference = maxChannelDifference(bmp, colour);
        EXPECT_GE(difference, 0) << "sizes differ";
        EXPECT_LE(difference, c.bound) << (c.why ? c.why : "");
        if (c.alphaCommand) {
            const RgbImage alpha = runPnmCommand(expand(c.alphaCommand, shellQuote(path), out));
            EXPECT_EQ(maxAlphaDifference(bmp, alpha), 0);
        } else {
            const std::vector<uint8_t> alpha = alphaPlane(bmp);
            EXPECT_TRUE(std::all_of(alpha.begin(), alpha.end(), [](uint8_t a) { return a == 255; }))
                << "a picture without alpha is opaque";
        }
    }
}

TEST(LibraryCodecs, DeepSamplesAreRoundedToEightBits)
{
    // A 10-bit picture and its 8-bit twin, encoded from the same source, differ only by the
    // coding; a rule that dropped bits instead of scaling would darken the whole picture by
    // a quarter of a level on average, and one that forgot the scaling would saturate it.
    for (const auto& [deep, shallow] :
         {std::pair {"heic/pass/cat-10bit.heic", "heic/pass/cat-q50.heic"},
          {"avif/pass/cat-10bit.avif", "avif/pass/cat-q50.avif"}}) {
        SCOPED_TRACE(deep);
        const PLBmp a = decodeAny(readFile(dataPath(deep)));
        const PLBmp b = decodeAny(readFile(dataPath(shallow)));
        ASSERT_EQ(a.width(), b.width());
        ASSERT_EQ(a.height(), b.height());
        double sum = 0;
        for (int32_t y = 0; y < a.height(); ++y)
            for (int32_t x = 0; x < a.width() * 4; ++x)
                if (x % 4 != 3)
                    sum += int(a.row(y)[x]) - int(b.row(y)[x]);
        const double meanShift = sum / (double(a.width()) * a.height() * 3);
        EXPECT_LT(std::abs(meanShift), 2.0);
    }
}

/// One file of each codec, for the tests that damage files or squeeze the limits.
struct Sample {
    const char* file;
    const char* codec;
};
const Sample kSamples[] = {
    {"heic/pass/cat-q50.heic", "HEIC"},   {"avif/pass/cat-q50.avif", "AVIF"},
    {"webp/pass/cat-q70.webp", "WebP"},   {"webp/pass/alpha-lossless.webp", "WebP"},
    {"jxl/pass/cat-d1.5.jxl", "JPEG XL"}, {"jxl/pass/cat-container.jxl", "JPEG XL"},
    {"raw/pass/cfa-rggb-le.dng", "RAW"},
};

TEST(LibraryCodecs, LimitsHoldAtTheirEdges)
{
    for (const Sample& s : kSamples) {
        SCOPED_TRACE(s.file);
        const std::vector<uint8_t> bytes = readFile(dataPath(s.file));
        const FormatCodec& codec = codecNamed(s.codec);
        PLBmp bmp;
        codec.decode(bytes, bmp, DecodeLimits::defaults());
        const int64_t side = std::max(bmp.width(), bmp.height());
        const int64_t pixels = int64_t(bmp.width()) * bmp.height();
        struct Limit {
            int64_t maxSide;
            int64_t maxPixels;
            bool admitted;
        };
        for (const Limit& l : {Limit {side, pixels, true}, Limit {side - 1, pixels, false},
                               Limit {side, pixels - 1, false}}) {
            DecodeLimits limits;
            limits.maxSide = l.maxSide;
            limits.maxPixels = l.maxPixels;
            SCOPED_TRACE(std::to_string(l.maxSide) + " per side, " + std::to_string(l.maxPixels)
                         + " pixels");
            const auto expected = l.admitted ? std::nullopt : std::optional(PLErrorCode::TooLarge);
            EXPECT_EQ(decodeError(codec.decode, bytes, limits), expected);
            EXPECT_EQ(headerError(codec.readHeader, bytes, limits), expected);
        }
    }
}

TEST(LibraryCodecs, ClaimsOfHugePicturesFailBeforeDecoding)
{
    // Small files whose headers are patched to claim a picture far larger than their data
    // could code: they fail on the size checks at once, before a library allocates for them.
    const auto file = [](const char* name) { return readFile(dataPath(name)); };
    const auto setBigEndian32 = [](std::vector<uint8_t>& bytes, size_t at, uint32_t value) {
        for (int i = 0; i < 4; ++i)
            bytes[at + size_t(i)] = uint8_t(value >> (24 - 8 * i));
    };
    // HEIF: the image spatial extents box (ispe) after its version and flags.
    std::vector<uint8_t> heic = file("heic/pass/cat-q50.heic");
    const size_t ispe = std::string(heic.begin(), heic.end()).find("ispe") + 8;
    setBigEndian32(heic, ispe, 16000);
    setBigEndian32(heic, ispe + 4, 16000);
    std::vector<uint8_t> heicHuge = heic;
    setBigEndian32(heicHuge, ispe, 60000);
    setBigEndian32(heicHuge, ispe + 4, 60000);
    // WebP: the lossy frame header's 14-bit width and height (after the RIFF, chunk and frame
    // tag bytes and the start code).
    std::vector<uint8_t> webp = file("webp/pass/cat-q70.webp");
    setU16le(webp, 26, 16383);
    setU16le(webp, 28, 16383);
    // DNG: ImageWidth and ImageLength, the first directory's second and third entries.
    std::vector<uint8_t> dng = file("raw/pass/cfa-rggb-le.dng");
    setU32le(dng, 8 + 2 + 12 + 8, 40000);
    setU32le(dng, 8 + 2 + 24 + 8, 30000);
    struct Case {
        const char* what;
        const std::vector<uint8_t>& bytes;
        const char* codec;
        PLErrorCode expected;
    };
    const Case cases[] = {
        {"HEIC of 16000 x 16000 in 2 KB", heic, "HEIC", PLErrorCode::Truncated},
        {"HEIC of 60000 x 60000", heicHuge, "HEIC", PLErrorCode::TooLarge},
        {"WebP of 16383 x 16383 in 1 KB", webp, "WebP", PLErrorCode::Truncated},
        {"DNG of 40000 x 30000", dng, "RAW", PLErrorCode::TooLarge},
    };
    // A small buffer limit: a claim that got past the plausibility checks would fail on it as
    // TooLarge instead of Truncated.
    DecodeLimits limits;
    limits.maxAllocBytes = 64 << 20;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(decodeError(codecNamed(c.codec).decode, c.bytes, limits), c.expected);
    }
}

std::vector<uint8_t> truncated(std::vector<uint8_t> bytes, size_t keep)
{
    bytes.resize(std::min(bytes.size(), keep));
    return bytes;
}

std::vector<uint8_t> overwritten(std::vector<uint8_t> bytes, size_t at, size_t count, uint8_t v)
{
    for (size_t i = at; i < std::min(bytes.size(), at + count); ++i)
        bytes[i] = v;
    return bytes;
}

TEST(LibraryCodecs, DamagedFilesFailWithTheirKind)
{
    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
        const char* codec;
        PLErrorCode expected;
    };
    const auto file = [](const char* name) { return readFile(dataPath(name)); };
    const std::vector<uint8_t> heic = file("heic/pass/cat-q50.heic");
    const std::vector<uint8_t> avif = file("avif/pass/cat-q50.avif");
    const std::vector<uint8_t> webp = file("webp/pass/cat-q70.webp");
    const std::vector<uint8_t> lossless = file("webp/pass/alpha-lossless.webp");
    const std::vector<uint8_t> jxl = file("jxl/pass/cat-d1.5.jxl");
    const std::vector<uint8_t> dng = file("raw/pass/cfa-rggb-le.dng");
    const Case cases[] = {
        {"HEIC cut in its coded picture", truncated(heic, heic.size() - 200), "HEIC",
         PLErrorCode::Truncated},
        {"AVIF cut in its coded picture", truncated(avif, avif.size() - 200), "AVIF",
         PLErrorCode::Truncated},
        {"HEIC without its boxes after the file type", truncated(heic, 40), "HEIC",
         PLErrorCode::Truncated},
        {"WebP cut in its picture", truncated(webp, webp.size() / 2), "WebP",
         PLErrorCode::Truncated},
        {"lossless WebP cut", truncated(lossless, lossless.size() - 20), "WebP",
         PLErrorCode::Truncated},
        {"WebP with a damaged frame header", overwritten(webp, 20, 10, 0xFF), "WebP",
         PLErrorCode::Corrupt},
        {"JPEG XL cut in its picture", truncated(jxl, jxl.size() / 2), "JPEG XL",
         PLErrorCode::Truncated},
        {"JPEG XL with a damaged header", overwritten(jxl, 2, 8, 0xFF), "JPEG XL",
         PLErrorCode::Corrupt},
        {"DNG cut in its raw data", truncated(dng, dng.size() - 1000), "RAW",
         PLErrorCode::Truncated},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(decodeError(codecNamed(c.codec).decode, c.bytes), c.expected);
    }
}

} // namespace
