// SPDX-License-Identifier: GPL-3.0-or-later
#include "imaging/codecs/tiff/tiff_codec.h"
#include "imaging/image_source.h"
#include "imaging/pic_decoder.h"
#include "imaging/pl_exception.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <fstream>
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
        tiff::decode(bytes, bmp, limits);
    } catch (const PLTextException& e) {
        return e.code();
    }
    ADD_FAILURE() << "decoded without error";
    return PLErrorCode::Internal;
}

/// tifftopnm's output as 8-bit PPM: bilevel and 2-bit pictures come as maxval 1 or 3 and are
/// scaled to 255 by pamdepth, which rounds 16-bit samples the way libtiff does too.
testsupport::RgbImage tifftopnm(const std::string& path)
{
    return testsupport::runPnmCommand("tifftopnm " + shellQuote(path) +
                                      " 2>/dev/null | ppmtoppm | pamdepth 255 2>/dev/null");
}

testsupport::RgbImage tiffAlpha(const std::string& path)
{
    return testsupport::runPnmCommand("tifftopnm -alphaout=- " + shellQuote(path) +
                                      " 2>/dev/null | pgmtopgm");
}

void writeFile(const std::string& path, const std::vector<uint8_t>& bytes)
{
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

/// Offset of the value field of `tag` in the first IFD of a little-endian classic TIFF.
size_t valueOffset(const std::vector<uint8_t>& tiff, uint16_t tag)
{
    auto u16 = [&](size_t at) { return size_t(tiff[at] | tiff[at + 1] << 8); };
    const size_t ifd = u16(4) | u16(6) << 16;
    for (size_t i = 0; i < u16(ifd); ++i)
        if (u16(ifd + 2 + 12 * i) == tag)
            return ifd + 2 + 12 * i + 8;
    return 0;
}

std::vector<uint8_t> u32le(uint32_t value)
{
    return {uint8_t(value), uint8_t(value >> 8), uint8_t(value >> 16), uint8_t(value >> 24)};
}

/// A DOS EPS file: the 30-byte binary header, some PostScript, then the TIFF preview.
std::vector<uint8_t> epsAround(const std::vector<uint8_t>& tiff, uint32_t claimedOffset = 0,
                               uint32_t claimedLength = 0)
{
    const std::string postScript = "%!PS-Adobe-3.0 EPSF-3.0\n%%BoundingBox: 0 0 10 10\n";
    std::vector<uint8_t> out = {0xC5, 0xD0, 0xD3, 0xC6};
    auto put = [&](uint32_t v) {
        const auto b = u32le(v);
        out.insert(out.end(), b.begin(), b.end());
    };
    const uint32_t tiffOffset = 30 + uint32_t(postScript.size());
    put(30);                                  // PostScript offset
    put(uint32_t(postScript.size()));         // and length
    put(0);                                   // no WMF preview
    put(0);
    put(claimedOffset ? claimedOffset : tiffOffset);
    put(claimedLength ? claimedLength : uint32_t(tiff.size()));
    out.push_back(0xFF);                      // no checksum
    out.push_back(0xFF);
    out.insert(out.end(), postScript.begin(), postScript.end());
    out.insert(out.end(), tiff.begin(), tiff.end());
    return out;
}

} // namespace

TEST(TiffDecoder, MatchesTifftopnm)
{
    struct Case {
        const char* file;
        int32_t width, height, xRes, yRes;
    };
    const Case cases[] = {
        {"flower-minisblack-08.tif", 73, 43, 72, 72},   // grey, uncompressed
        {"CBW8.TGA.tif", 64, 64, 0, 0},                 // grey, Deflate with predictor
        {"16bit.deflate.tif", 64, 64, 0, 0},            // grey, 16 bits
        {"uint16_1_4660.tif", 10, 10, 0, 0},
        {"hopper2I.tif", 128, 128, 0, 0},               // min-is-white, 2 bits
        {"fax4.tif", 460, 307, 182, 182},               // CCITT G4; 72 per cm
        {"group3_2d_fill.tif", 6, 4, 0, 0},             // CCITT G3 2-D, min-is-white
        {"multipage_out_of_order.tif", 10, 10, 0, 0},   // palette, first of three pages
        {"flop-crop.tif", 180, 140, 0, 0},              // RGB, LZW with predictor
        {"missing.tif", 256, 256, 0, 0},                // RGB, tiled Deflate
        {"hopper_bigtiff.tif", 128, 128, 96, 96},       // BigTIFF
        {"cut.tif", 100, 400, 72, 72},                  // RGBA, associated alpha
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        const std::string path = dataPath(std::string("tiff/pass/") + c.file);
        PLAnyPicDecoder decoder;
        PLBmp bmp;
        decoder.makeBmpFromFile(path, bmp, PixelFormat::A8R8G8B8);
        EXPECT_EQ(bmp.width(), c.width);
        EXPECT_EQ(bmp.height(), c.height);
        EXPECT_EQ(testsupport::maxChannelDifference(bmp, tifftopnm(path)), 0);
        EXPECT_EQ(bmp.xResolution(), c.xRes);
        EXPECT_EQ(bmp.yResolution(), c.yRes);
        const ImageInfo info = decoder.readHeader(path);
        EXPECT_EQ(info.width, c.width);
        EXPECT_EQ(info.height, c.height);
        EXPECT_EQ(info.xResolution, c.xRes);
        EXPECT_EQ(info.yResolution, c.yRes);
    }
}

// libtiff's RGBA interface premultiplies unassociated alpha, (colour * alpha + 127) / 255;
// tifftopnm gives the stored colour, so the reference is premultiplied the same way.
TEST(TiffDecoder, UnassociatedAlphaComesOutPremultiplied)
{
    const std::string path = dataPath("tiff/pass/lzw-rgba-padded-icc.tif");
    PLAnyPicDecoder decoder;
    PLBmp bmp;
    decoder.makeBmpFromFile(path, bmp, PixelFormat::A8R8G8B8);
    testsupport::RgbImage colour = tifftopnm(path);
    const testsupport::RgbImage alpha = tiffAlpha(path);
    ASSERT_EQ(alpha.width, bmp.width());
    ASSERT_EQ(alpha.height, bmp.height());
    int transparent = 0;
    for (size_t i = 0; i < alpha.pixels.size(); ++i) {
        const int a = alpha.pixels[i];
        transparent += a < 255;
        for (size_t c = 3 * i; c < 3 * i + 3; ++c)
            colour.pixels[c] = uint8_t((colour.pixels[c] * a + 127) / 255);
        EXPECT_EQ(bmp.row(int(i) / bmp.width())[4 * (int(i) % bmp.width()) + 3], a);
    }
    EXPECT_GT(transparent, 0);
    EXPECT_EQ(testsupport::maxChannelDifference(bmp, colour), 0);
}

// tifftopnm reads neither CIE L*a*b* nor JPEG-compressed YCbCr nor a palette with extra
// samples; these are checked for size and plausible colour.
TEST(TiffDecoder, DecodesVariantsWithoutAReferenceTool)
{
    PLAnyPicDecoder decoder;
    PLBmp lab;
    decoder.makeBmpFromFile(dataPath("tiff/pass/lab-red.tif"), lab);
    ASSERT_EQ(lab.width(), 10);
    const uint8_t* px = lab.row(5) + 4 * 5;
    EXPECT_GT(px[2], 200); // red
    EXPECT_LT(px[1], 60);

    PLBmp ycbcr;
    decoder.makeBmpFromFile(dataPath("tiff/pass/tiff_tiled_ycbcr_jpeg_2x2_sampling.tif"), ycbcr);
    EXPECT_EQ(ycbcr.width(), 480);
    EXPECT_EQ(ycbcr.height(), 360);
    EXPECT_NE(ycbcr.row(0)[0] | ycbcr.row(0)[1] | ycbcr.row(0)[2], 0);

    PLBmp palette;
    decoder.makeBmpFromFile(dataPath("tiff/pass/colormap-with-extrasamples.tif"), palette);
    EXPECT_EQ(palette.width(), 10);
}

TEST(TiffDecoder, ResolutionUnits)
{
    // fax4.tif stores 72 per centimetre; its unit is patched here.
    const std::vector<uint8_t> original = readFile(dataPath("tiff/pass/fax4.tif"));
    const size_t unit = valueOffset(original, 296);
    ASSERT_NE(unit, 0u);
    struct Case {
        uint8_t unit;
        int32_t dpi;
    };
    for (const Case& c : {Case{1, 0}, Case{2, 72}, Case{3, 182}}) {
        SCOPED_TRACE(int(c.unit));
        std::vector<uint8_t> bytes = original;
        bytes[unit] = c.unit;
        PLBmp bmp;
        tiff::decode(bytes, bmp, DecodeLimits::defaults());
        EXPECT_EQ(bmp.xResolution(), c.dpi);
        EXPECT_EQ(bmp.yResolution(), c.dpi);
        MemorySource source(bytes);
        EXPECT_EQ(tiff::readHeader(source, DecodeLimits::defaults()).xResolution, c.dpi);
    }
}

TEST(TiffDecoder, EpsPreview)
{
    // A real DOS EPS file: its 7746-byte preview at offset 30.
    const std::string path = dataPath("tiff/pass/1.eps");
    const std::vector<uint8_t> eps = readFile(path);
    const std::string slice = ::testing::TempDir() + "velkor_eps_preview.tif";
    writeFile(slice, {eps.begin() + 30, eps.begin() + 30 + 7746});
    PLAnyPicDecoder decoder;
    PLBmp bmp;
    decoder.makeBmpFromFile(path, bmp);
    EXPECT_EQ(bmp.width(), 72);
    EXPECT_EQ(bmp.height(), 48);
    EXPECT_EQ(bmp.xResolution(), 72);
    EXPECT_EQ(testsupport::maxChannelDifference(bmp, tifftopnm(slice)), 0);
    std::remove(slice.c_str());
    EXPECT_EQ(decoder.readHeader(path).height, 48);

    // A preview placed after some PostScript, and pointers that leave the file.
    const std::vector<uint8_t> tiff = readFile(dataPath("tiff/pass/flower-minisblack-08.tif"));
    PLBmp inner;
    tiff::decode(epsAround(tiff), inner, DecodeLimits::defaults());
    EXPECT_EQ(inner.width(), 73);
    struct Bad {
        uint32_t offset, length;
    };
    const Bad bads[] = {{0xFFFFFFF0u, 16}, {40, 0xFFFFFFF0u}, {80, uint32_t(tiff.size()) + 1}};
    for (const Bad& bad : bads) {
        SCOPED_TRACE(testing::Message() << bad.offset << " " << bad.length);
        const std::vector<uint8_t> broken = epsAround(tiff, bad.offset, bad.length);
        EXPECT_EQ(decodeError(broken), PLErrorCode::Truncated);
        MemorySource source(broken);
        EXPECT_THROW(tiff::readHeader(source, DecodeLimits::defaults()), PLTextException);
    }
}

TEST(TiffDecoder, BrokenAndUnsupportedFilesFail)
{
    struct Case {
        const char* file;
        PLErrorCode code;
    };
    const Case cases[] = {
        {"corrupt1.tif", PLErrorCode::Unsupported},        // 5-bit samples
        {"flower-minisblack-10.tif", PLErrorCode::Unsupported},
        {"flower-separated-contig-16.tif", PLErrorCode::Unsupported}, // 16-bit CMYK
        {"crash-1633.tif", PLErrorCode::Corrupt},          // broken Deflate data
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        EXPECT_EQ(decodeError(readFile(dataPath(std::string("tiff/fail/") + c.file))), c.code);
    }
    const PLErrorCode code =
        decodeError(readFile(dataPath("tiff/fail/crash-63b1dffefc8c075ddc606c0a2f5fdc15ece78863."
                                      "tif")));
    EXPECT_TRUE(code == PLErrorCode::Truncated || code == PLErrorCode::Corrupt);
}

TEST(TiffDecoder, DamagedCopiesOfAValidFileFail)
{
    const std::vector<uint8_t> valid = readFile(dataPath("tiff/pass/flop-crop.tif"));
    for (size_t length : {size_t(3), size_t(8), size_t(100), valid.size() / 2}) {
        SCOPED_TRACE(length);
        const PLErrorCode code = decodeError({valid.begin(), valid.begin() + ptrdiff_t(length)});
        EXPECT_TRUE(code == PLErrorCode::Truncated || code == PLErrorCode::Corrupt);
    }
    // The first IFD's offset pointing far beyond the file.
    std::vector<uint8_t> flipped = valid;
    flipped[7] ^= 0x40;
    const PLErrorCode code = decodeError(flipped);
    EXPECT_TRUE(code == PLErrorCode::Truncated || code == PLErrorCode::Corrupt);
}

TEST(TiffDecoder, LimitsRefuseLargePictures)
{
    const std::vector<uint8_t> bytes = readFile(dataPath("tiff/pass/fax4.tif")); // 460 x 307
    DecodeLimits limits;
    limits.maxPixels = 460 * 307;
    PLBmp bmp;
    EXPECT_NO_THROW(tiff::decode(bytes, bmp, limits));
    limits.maxPixels = 460 * 307 - 1;
    EXPECT_EQ(decodeError(bytes, limits), PLErrorCode::TooLarge);
    // A width of 70000 patched into the header, against a limit of 65535 per side.
    limits = DecodeLimits();
    limits.maxSide = 65535;
    std::vector<uint8_t> wide = bytes;
    const size_t width = valueOffset(wide, 256);
    ASSERT_NE(width, 0u);
    const auto big = u32le(70000);
    std::copy(big.begin(), big.end(), wide.begin() + ptrdiff_t(width));
    wide[width - 6] = 4; // type LONG
    wide[width - 5] = 0;
    EXPECT_EQ(decodeError(wide, limits), PLErrorCode::TooLarge);
}
