// SPDX-License-Identifier: GPL-3.0-or-later
// BMP decoding checked pixel for pixel against netpbm's bmptopnm. Where bmptopnm lacks a
// variant or rejects a file that real writers produce, the file is first rewritten into an
// equivalent form bmptopnm reads (documented per case), so the reference stays independent.
#include "imaging/codecs/bmp/bmp_codec.h"
#include "imaging/pic_decoder.h"
#include "imaging/pl_exception.h"
#include "support/codec_test_support.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <set>

using namespace imaging;
using namespace testsupport;
using imaging::bmp::decode;
using imaging::bmp::readHeader;

namespace {

/// How the netpbm reference is obtained.
enum class Reference {
    Netpbm,        ///< bmptopnm on the file itself
    Os2AsWindows,  ///< bmptopnm lacks the 64-byte OS/2 2.x header: cut it to the Windows 40
                   ///< bytes it starts with (same layout, same 4-byte palette)
    RunsClipped,   ///< bmptopnm rejects runs past the row end: drop the excess from them
    PaletteFilled, ///< bmptopnm rejects indices beyond the palette: pad it with black
    SuiteMaster,   ///< bmptopnm misreads bit fields other than 5-5-5 (11.01 gives 5-6-5
                   ///< pure red as 246,0,0 and pure green as 8,255,0), so these BMP Suite
                   ///< files are compared with the suite's 24-bit picture rgb24prof2.bmp
                   ///< decoded by bmptopnm, whose red and green the suite stores swapped
                   ///< (its ICC profile swaps them back)
};

uint32_t u32At(const std::vector<uint8_t>& b, size_t at)
{
    return b[at] | uint32_t(b[at + 1]) << 8 | uint32_t(b[at + 2]) << 16 | uint32_t(b[at + 3]) << 24;
}

std::vector<uint8_t> os2AsWindows(std::vector<uint8_t> file)
{
    file.erase(file.begin() + 14 + 40, file.begin() + 14 + 64);
    setU32le(file, 10, u32At(file, 10) - 24);
    setU32le(file, 14, 40);
    return file;
}

/// Rewrites an RLE8 stream so no encoded run reaches past the row end.
std::vector<uint8_t> runsClipped(const std::vector<uint8_t>& file)
{
    const size_t offset = u32At(file, 10);
    const int64_t width = int32_t(u32At(file, 18));
    std::vector<uint8_t> out(file.begin(), file.begin() + ptrdiff_t(offset));
    int64_t x = 0;
    for (size_t p = offset; p + 1 < file.size();) {
        const uint8_t n = file[p], c = file[p + 1];
        p += 2;
        if (n > 0) {
            const int64_t kept = std::min<int64_t>(n, width - x);
            if (kept > 0) {
                out.push_back(uint8_t(kept));
                out.push_back(c);
            }
            x += kept;
            continue;
        }
        out.push_back(n);
        out.push_back(c);
        if (c == 0) {
            x = 0;
        } else if (c == 2) {
            out.insert(out.end(), file.begin() + ptrdiff_t(p), file.begin() + ptrdiff_t(p + 2));
            x += file[p];
            p += 2;
        } else if (c > 2) {
            const size_t bytes = c + (c & 1u);
            out.insert(out.end(), file.begin() + ptrdiff_t(p), file.begin() + ptrdiff_t(p + bytes));
            x += c;
            p += bytes;
        }
    }
    return out;
}

std::vector<uint8_t> paletteFilled(std::vector<uint8_t> file)
{
    const uint32_t used = u32At(file, 46);
    const size_t paletteEnd = 14 + 40 + 4 * size_t(used);
    file.insert(file.begin() + ptrdiff_t(paletteEnd), 4 * (256 - used), 0);
    setU32le(file, 46, 256);
    setU32le(file, 10, u32At(file, 10) + 4 * (256 - used));
    return file;
}

RgbImage reference(const std::string& name, Reference kind)
{
    const std::string path = dataPath("bmp/pass/" + name);
    std::string input = path;
    if (kind == Reference::SuiteMaster) {
        RgbImage master = runPnmCommand(
            "bmptopnm " + shellQuote(dataPath("bmp/pass/rgb24prof2.bmp")) + " 2>/dev/null");
        for (size_t i = 0; i + 2 < master.pixels.size(); i += 3)
            std::swap(master.pixels[i], master.pixels[i + 1]);
        return master;
    }
    if (kind != Reference::Netpbm) {
        const std::vector<uint8_t> original = readFile(path);
        const std::vector<uint8_t> rewritten =
            kind == Reference::Os2AsWindows  ? os2AsWindows(original)
            : kind == Reference::RunsClipped ? runsClipped(original)
                                             : paletteFilled(original);
        input = writeTempFile("ref-" + name, rewritten);
    }
    return runPnmCommand("bmptopnm " + shellQuote(input)
                         + " 2>/dev/null | ppmtoppm | pamdepth 255");
}

struct PassCase {
    const char* file;
    const char* variant;
    int32_t width;
    int32_t height;
    int32_t dpi;
    Reference reference;
    std::array<int, 3> tolerance = {0, 0, 0}; ///< largest difference of red, green, blue
    bool opaqueOnly = false; ///< compare only opaque pixels: the colour of transparent ones is
                             ///< arbitrary in the suite's alpha pictures
};

// 5-bit channels: bmptopnm truncates v * 255 / 31, this decoder rounds it (as pamdepth does).
constexpr std::array<int, 3> kFiveBit = {1, 1, 1};

const PassCase kPassCases[] = {
    {"Core_1_Bit.bmp", "OS/2 1.x header, 1 bit", 435, 353, 0, Reference::Netpbm},
    {"QH.BMP", "OS/2 1.x header, 4 bits, 3-byte palette", 58, 79, 0, Reference::Netpbm},
    {"pal8os2.bmp", "OS/2 1.x header, 8 bits", 127, 64, 0, Reference::Netpbm},
    {"QHb.BMP", "OS/2 2.x 64-byte header, 4 bits", 82, 112, 0, Reference::Os2AsWindows},
    {"Info_1_Bit_Top_Down.bmp", "40-byte header, 1 bit, top-down", 6, 6, 72, Reference::Netpbm},
    {"Info_R8_G8_B8.bmp", "40-byte header, 24 bits, rows padded", 6, 6, 72, Reference::Netpbm},
    {"1.bmp", "V4 header, 1 bit", 100, 67, 0, Reference::Netpbm},
    {"pal4gs.bmp", "4 bits", 127, 64, 72, Reference::Netpbm},
    {"pal4rle.bmp", "RLE4 with delta and end codes", 127, 64, 72, Reference::Netpbm},
    {"pal8offs.bmp", "8 bits, gap before the pixel data", 127, 64, 72, Reference::Netpbm},
    {"pal8badindex.bmp", "8 bits, indices beyond a 101-entry palette", 127, 64, 72,
     Reference::PaletteFilled},
    {"hopper_rle8_grayscale.bmp", "V4 header, RLE8", 256, 10, 0, Reference::Netpbm},
    {"blauesglas_4-IM.bmp", "RLE8 with ImageMagick's overlong runs", 301, 331, 28,
     Reference::RunsClipped},
    {"imagemagick_invalid_run_length_issue_2321.bmp", "V5 header, RLE8, overlong runs", 25, 22, 72,
     Reference::RunsClipped},
    {"rgb24prof2.bmp", "V5 header, 24 bits", 127, 64, 72, Reference::Netpbm},
    {"small.bmp", "32 bits uncompressed, top-down", 16, 12, 61, Reference::Netpbm},
    {"rgb16faketrns.bmp", "16 bits 5-5-5, top bit ignored", 127, 64, 72, Reference::Netpbm,
     kFiveBit},
    {"V5_A1_R5_G5_B5.bmp", "V5 header, bit fields 5-5-5 with 1-bit alpha, top-down", 16, 16, 72,
     Reference::Netpbm, kFiveBit},
    {"rgb32bf.bmp", "40-byte header, 32-bit bit fields after it", 127, 64, 72,
     Reference::SuiteMaster},
    {"rgb32h52.bmp", "52-byte header with masks", 127, 64, 72, Reference::SuiteMaster},
    {"rgba32h56.bmp",
     "56-byte header with alpha mask",
     127,
     64,
     72,
     Reference::SuiteMaster,
     {0, 0, 0},
     true},
    {"rgba32.bmp",
     "V5 header, 32-bit bit fields with alpha",
     127,
     64,
     72,
     Reference::SuiteMaster,
     {0, 0, 0},
     true},
    // Dithered by the suite: exact where the mask keeps 8 bits or more, within one step of the
    // channel's depth elsewhere.
    {"rgb16-880.bmp",
     "16 bits, bit fields 8-8-0",
     127,
     64,
     72,
     Reference::SuiteMaster,
     {0, 0, 255}},
    {"rgb16-3103.bmp",
     "16 bits, bit fields 3-10-3",
     127,
     64,
     72,
     Reference::SuiteMaster,
     {36, 0, 36}},
    {"rgba16-1924.bmp",
     "V5 header, bit fields 1-9-2 with 4-bit alpha",
     127,
     64,
     72,
     Reference::SuiteMaster,
     {255, 1, 85},
     true},
};

/// The largest difference of each colour channel, over all pixels or the opaque ones.
std::array<int, 3> channelDifferences(const PLBmp& bmp, const RgbImage& ref, bool opaqueOnly)
{
    std::array<int, 3> worst = {-1, -1, -1};
    if (bmp.width() != ref.width || bmp.height() != ref.height || ref.channels != 3)
        return worst;
    worst = {0, 0, 0};
    for (int y = 0; y < ref.height; ++y)
        for (int x = 0; x < ref.width; ++x) {
            const uint8_t* px = bmp.row(y) + 4 * x;
            if (opaqueOnly && px[3] != 255)
                continue;
            const uint8_t* r = &ref.pixels[(size_t(y) * size_t(ref.width) + size_t(x)) * 3];
            for (int c = 0; c < 3; ++c)
                worst[c] = std::max(worst[c], std::abs(px[2 - c] - r[c]));
        }
    return worst;
}

std::vector<uint8_t> passFile(const char* name)
{
    return readFile(dataPath(std::string("bmp/pass/") + name));
}

/// A bottom-up 40-byte-header BMP with the given depth, palette and raw pixel rows.
std::vector<uint8_t> makeBmp(int32_t width, int32_t height, uint16_t bits,
                             const std::vector<uint8_t>& palette,
                             const std::vector<uint8_t>& pixels, uint32_t compression = 0)
{
    std::vector<uint8_t> b = {'B', 'M'};
    putU32le(b, uint32_t(54 + palette.size() + pixels.size()));
    putU32le(b, 0);
    putU32le(b, uint32_t(54 + palette.size()));
    putU32le(b, 40);
    putU32le(b, uint32_t(width));
    putU32le(b, uint32_t(height));
    putU16le(b, 1);
    putU16le(b, bits);
    putU32le(b, compression);
    putU32le(b, uint32_t(pixels.size()));
    putU32le(b, 3780); // 96 dpi
    putU32le(b, 3780);
    putU32le(b, uint32_t(palette.size() / 4));
    putU32le(b, 0);
    b.insert(b.end(), palette.begin(), palette.end());
    b.insert(b.end(), pixels.begin(), pixels.end());
    return b;
}

/// A 24-bit picture of `width` x `height` with zeroed, padded rows.
std::vector<uint8_t> makeBmp24(int32_t width, int32_t height)
{
    const size_t stride = (size_t(width) * 3 + 3) / 4 * 4;
    return makeBmp(width, height, 24, {}, std::vector<uint8_t>(stride * size_t(height)));
}

} // namespace

TEST(BmpDecoder, MatchesNetpbmForEveryVariant)
{
    PLAnyPicDecoder decoder;
    for (const PassCase& c : kPassCases) {
        SCOPED_TRACE(std::string(c.file) + ": " + c.variant);
        const std::string path = dataPath(std::string("bmp/pass/") + c.file);
        const ImageInfo info = decoder.readHeader(path);
        EXPECT_EQ(info.width, c.width);
        EXPECT_EQ(info.height, c.height);
        EXPECT_EQ(info.xResolution, c.dpi);
        EXPECT_EQ(info.yResolution, c.dpi);

        PLBmp bmp;
        decoder.makeBmpFromFile(path, bmp, PixelFormat::A8R8G8B8);
        EXPECT_EQ(bmp.xResolution(), c.dpi);
        const std::array<int, 3> worst =
            channelDifferences(bmp, reference(c.file, c.reference), c.opaqueOnly);
        for (int channel = 0; channel < 3; ++channel) {
            EXPECT_GE(worst[channel], 0);
            EXPECT_LE(worst[channel], c.tolerance[channel]) << "channel " << channel;
        }
    }
}

TEST(BmpDecoder, AlphaOnlyFromAnAlphaMask)
{
    const auto alphaOf = [](const char* file) {
        PLBmp bmp;
        decode(passFile(file), bmp, DecodeLimits::defaults());
        return alphaPlane(bmp);
    };
    const auto levels = [](const std::vector<uint8_t>& alpha) {
        return std::set<uint8_t>(alpha.begin(), alpha.end());
    };
    // Without an alpha mask the fourth byte or the top bit is padding.
    for (const char* file : {"rgb16faketrns.bmp", "small.bmp", "rgb32bf.bmp", "rgb24prof2.bmp"}) {
        SCOPED_TRACE(file);
        EXPECT_EQ(levels(alphaOf(file)), std::set<uint8_t> {255});
    }
    EXPECT_EQ(levels(alphaOf("V5_A1_R5_G5_B5.bmp")), (std::set<uint8_t> {0, 255}));

    // The suite stores one alpha picture three ways: with 8-bit masks in a 56-byte and a V5
    // header, and quantised to a 4-bit mask.
    const std::vector<uint8_t> alpha8 = alphaOf("rgba32.bmp");
    EXPECT_EQ(alphaOf("rgba32h56.bmp"), alpha8);
    EXPECT_EQ(levels(alpha8).size(), 12u);
    EXPECT_TRUE(levels(alpha8).count(0));
    const std::vector<uint8_t> alpha4 = alphaOf("rgba16-1924.bmp");
    ASSERT_EQ(alpha4.size(), alpha8.size());
    for (size_t i = 0; i < alpha4.size(); ++i)
        ASSERT_LE(std::abs(alpha4[i] - alpha8[i]), 8) << "pixel " << i;
    for (uint8_t a : levels(alpha4))
        EXPECT_EQ(a % 17, 0) << int(a); // 4-bit levels scaled to 8 bits are multiples of 17

    // A zero mask gives a zero channel: rgb16-880 has no blue bits.
    PLBmp noBlue;
    decode(passFile("rgb16-880.bmp"), noBlue, DecodeLimits::defaults());
    for (int y = 0; y < noBlue.height(); ++y)
        for (int x = 0; x < noBlue.width(); ++x)
            ASSERT_EQ(noBlue.row(y)[4 * x], 0);
}

TEST(BmpDecoder, SynthesisedVariants)
{
    // 2 bits per pixel (Windows CE): 4 pixels 0,1,2,3 in one byte, palette of 4.
    const std::vector<uint8_t> palette = {0, 0, 0, 0, 255, 0, 0, 0, 0, 255, 0, 0, 0, 0, 255, 0};
    PLBmp bmp;
    decode(makeBmp(4, 1, 2, palette, {0x1B, 0, 0, 0}), bmp, DecodeLimits::defaults());
    const uint8_t expected2[] = {0, 0, 0, 255, 255, 0, 0, 255, 0, 255, 0, 255, 0, 0, 255, 255};
    EXPECT_TRUE(std::equal(std::begin(expected2), std::end(expected2), bmp.row(0)));

    // OS/2 2.x 16-byte header: width, height, planes, bits only; 1 bit, 2-entry palette.
    std::vector<uint8_t> os2 = {'B', 'M'};
    putU32le(os2, 0);
    putU32le(os2, 0);
    putU32le(os2, 14 + 16 + 8);
    putU32le(os2, 16);
    putU32le(os2, 3);
    putU32le(os2, 2);
    putU16le(os2, 1);
    putU16le(os2, 1);
    os2.insert(os2.end(), {0, 0, 0, 0, 255, 255, 255, 0});
    os2.insert(os2.end(), {0xA0, 0, 0, 0, 0x40, 0, 0, 0}); // bottom row 1,0,1; top row 0,1,0
    decode(os2, bmp, DecodeLimits::defaults());
    ASSERT_EQ(bmp.width(), 3);
    EXPECT_EQ(bmp.row(0)[0], 0);
    EXPECT_EQ(bmp.row(0)[4], 255);
    EXPECT_EQ(bmp.row(1)[0], 255);
    EXPECT_EQ(bmp.row(1)[4], 0);

    // RLE8 delta and end-of-bitmap: skipped pixels take palette entry 0 (here red).
    const std::vector<uint8_t> pal2 = {0, 0, 255, 0, 0, 255, 0, 0};
    const std::vector<uint8_t> rle = {1, 1, 0, 2, 2, 1, 1, 1, 0, 1}; // (0,0)=1, delta to (3,1)=1
    decode(makeBmp(4, 2, 8, pal2, rle, 1), bmp, DecodeLimits::defaults());
    EXPECT_EQ(bmp.row(1)[1], 255);      // stored row 0 is the bottom: pixel 0 green
    EXPECT_EQ(bmp.row(1)[6], 255);      // pixel 1 skipped: red
    EXPECT_EQ(bmp.row(0)[12 + 1], 255); // pixel 3 of the top row: green
    EXPECT_EQ(bmp.row(0)[2], 255);      // pixel 0 of the top row skipped: red

    // ALPHABITFIELDS after a 40-byte header: four masks follow it.
    std::vector<uint8_t> masks;
    for (uint32_t m : {0x00FF0000u, 0x0000FF00u, 0x000000FFu, 0xFF000000u})
        putU32le(masks, m);
    std::vector<uint8_t> alphaFile = makeBmp(1, 1, 32, {}, {10, 20, 30, 40}, 6);
    alphaFile.insert(alphaFile.begin() + 54, masks.begin(), masks.end());
    setU32le(alphaFile, 10, 54 + 16);
    decode(alphaFile, bmp, DecodeLimits::defaults());
    const uint8_t expectedAlpha[] = {10, 20, 30, 40};
    EXPECT_TRUE(std::equal(std::begin(expectedAlpha), std::end(expectedAlpha), bmp.row(0)));
}

TEST(BmpDecoder, CorpusFailuresRaiseTheirCodes)
{
    struct Case {
        const char* file;
        PLErrorCode code;
    };
    const Case cases[] = {
        {"Bad_width.bmp", PLErrorCode::TooLarge},               // width 2^31 - 1
        {"corrupted-bmp.bmp", PLErrorCode::TooLarge},           // height 104857700
        {"crash-5158.bmp", PLErrorCode::Corrupt},               // plane count not 1
        {"decodecolormap-corrupt.bmp", PLErrorCode::Truncated}, // 2^31 + 16 palette entries
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        const std::vector<uint8_t> file = readFile(dataPath(std::string("bmp/fail/") + c.file));
        EXPECT_EQ(decodeError(decode, file), c.code);
        EXPECT_EQ(headerError(readHeader, file), c.code);
    }
}

TEST(BmpDecoder, DamagedFilesFail)
{
    const std::vector<uint8_t> rle4 = passFile("pal4rle.bmp");
    const std::vector<uint8_t> bits16 = passFile("rgb16-3103.bmp");
    const std::vector<uint8_t> v5 = passFile("rgba32.bmp");
    struct Case {
        const char* what;
        std::vector<uint8_t> data;
        PLErrorCode code;
    };
    std::vector<Case> cases;
    const auto patched = [](std::vector<uint8_t> b, size_t at, uint32_t v, bool wide = true) {
        wide ? setU32le(b, at, v) : setU16le(b, at, v);
        return b;
    };
    const auto cut = [](const std::vector<uint8_t>& b, size_t size) {
        return std::vector<uint8_t>(b.begin(), b.begin() + ptrdiff_t(size));
    };
    cases.push_back({"file header cut", cut(v5, 10), PLErrorCode::Truncated});
    cases.push_back({"info header cut", cut(v5, 100), PLErrorCode::Truncated});
    cases.push_back({"masks cut", cut(bits16, 60), PLErrorCode::Truncated});
    cases.push_back({"pixels cut", cut(v5, v5.size() - 600), PLErrorCode::Truncated});
    cases.push_back({"RLE4 stream cut", cut(rle4, rle4.size() - 300), PLErrorCode::Truncated});
    cases.push_back(
        {"pixel offset beyond the end", patched(v5, 10, 0x7FFFFFFF), PLErrorCode::Truncated});
    cases.push_back({"pixel offset inside the header", patched(v5, 10, 100), PLErrorCode::Corrupt});
    cases.push_back({"header size 8", patched(v5, 14, 8), PLErrorCode::Corrupt});
    cases.push_back({"header size 200", patched(v5, 14, 200), PLErrorCode::Unsupported});
    cases.push_back({"bit count 7", patched(v5, 28, 7, false), PLErrorCode::Corrupt});
    cases.push_back({"RLE8 with 4 bits", patched(rle4, 30, 1), PLErrorCode::Corrupt});
    cases.push_back({"embedded JPEG", patched(v5, 30, 4), PLErrorCode::Unsupported});
    cases.push_back({"compression 99", patched(v5, 30, 99), PLErrorCode::Corrupt});
    cases.push_back({"planes 2", patched(v5, 26, 2, false), PLErrorCode::Corrupt});
    cases.push_back(
        {"palette of 2^20 entries", patched(rle4, 46, 1u << 20), PLErrorCode::Truncated});
    cases.push_back({"implausible RLE size", patched(rle4, 22, 60000), PLErrorCode::Truncated});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(decodeError(decode, c.data), c.code);
    }
}

TEST(BmpDecoder, RleRunsStayInsideTheirRowAndTheBitmap)
{
    // 2 x 2 RLE8: a 200-pixel run, a 9-pixel literal, a delta far outside, then data that
    // would land beyond the bitmap. Only the four pixels may change.
    const std::vector<uint8_t> palette = {0, 0, 0, 0, 255, 255, 255, 0};
    const std::vector<uint8_t> rle = {200, 1, 0, 0, 0, 9, 1,   1,   1,  1, 1, 1,
                                      1,   1, 1, 0, 0, 2, 255, 255, 50, 1, 0, 1};
    PLBmp bmp;
    decode(makeBmp(2, 2, 8, palette, rle, 1), bmp, DecodeLimits::defaults());
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 8; ++x)
            EXPECT_EQ(bmp.row(y)[x], 255);
}

TEST(BmpDecoder, LimitQuartet)
{
    struct Case {
        int32_t width;
        int32_t height;
        std::optional<PLErrorCode> code;
    };
    const Case cases[] = {
        {1, 1, std::nullopt},              // smallest valid
        {65535, 1, std::nullopt},          // widest valid
        {0, 1, PLErrorCode::Corrupt},      // empty
        {65536, 1, PLErrorCode::TooLarge}, // one beyond the legacy side limit
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.width) + " x " + std::to_string(c.height));
        const std::vector<uint8_t> file = makeBmp24(std::max(c.width, 1), c.height);
        std::vector<uint8_t> patchedFile = file;
        setU32le(patchedFile, 18, uint32_t(c.width));
        EXPECT_EQ(decodeError(decode, patchedFile), c.code);
        EXPECT_EQ(headerError(readHeader, patchedFile), c.code);
    }
    // The pixel limit of the caller applies too: 10 x 10 passes a limit of 100 pixels, 10 x 11
    // does not.
    DecodeLimits limits;
    limits.maxPixels = 100;
    EXPECT_EQ(decodeError(decode, makeBmp24(10, 10), limits), std::nullopt);
    EXPECT_EQ(decodeError(decode, makeBmp24(10, 11), limits), PLErrorCode::TooLarge);
}

TEST(BmpDecoder, HeaderReadingStaysInTheHeader)
{
    const std::vector<uint8_t> file = passFile("rgba32.bmp");
    CountingSource source(file);
    const ImageInfo info = readHeader(source, DecodeLimits::defaults());
    EXPECT_EQ(info.width, 127);
    EXPECT_LE(source.furthestByte(), 14u + 124 + 16);
}

TEST(BmpDecoder, ContentDecidesNotTheExtension)
{
    const std::vector<uint8_t> file = passFile("pal8os2.bmp");
    const std::string misnamed = writeTempFile("really-a-bmp.pcx", file);
    PLAnyPicDecoder decoder;
    PLBmp fromMisnamed;
    PLBmp direct;
    decoder.makeBmpFromFile(misnamed, fromMisnamed);
    decode(file, direct, DecodeLimits::defaults());
    EXPECT_EQ(pixelChecksum(fromMisnamed), pixelChecksum(direct));
    EXPECT_EQ(decoder.readHeader(misnamed).width, 127);
}
