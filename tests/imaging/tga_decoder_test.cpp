// SPDX-License-Identifier: GPL-3.0-or-later
// TGA decoding checked pixel for pixel against netpbm's tgatoppm (colour, and alpha through
// --alphaout). tgatoppm ignores the right-to-left bit and reads 16-bit grey as 5-5-5 colour;
// those cases are compared with a rewritten file or a mirrored reference, as documented below.
#include "imaging/codecs/tga/tga_codec.h"
#include "imaging/pic_decoder.h"
#include "imaging/pl_exception.h"
#include "support/codec_test_support.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <set>

using namespace imaging;
using namespace testsupport;
using imaging::tga::decode;
using imaging::tga::readHeader;

namespace {

// How each pass case's expected pixels are produced, since tgatoppm cannot read every variant
// directly.
enum class Reference {
    Netpbm,          ///< tgatoppm on the file, alpha from --alphaout where the file has alpha
    NetpbmMirrored,  ///< the same mirrored left to right: tgatoppm ignores the right-to-left
                     ///< bit (a right-to-left 24-bit file of KDE's tests, too large to keep
                     ///< here, shows its text readable only with the bit honoured)
    GreyAlphaAsWide, ///< raw 16-bit grey + alpha: the header is rewritten to 8-bit grey of
                     ///< twice the width, which tgatoppm reads; even columns give grey, odd alpha
};

// One real file, with its expected size and the way its reference is obtained.
struct PassCase {
    const char* file;
    const char* variant;
    int32_t width;
    int32_t height;
    Reference reference;
    bool alpha; ///< the file's alpha bits are meaningful; otherwise every pixel must be opaque
};

// Covers 8-bit grey, grey with alpha, colour-mapped, 16-, 24- and 32-bit files, raw and RLE, in
// both vertical orientations, plus one right-to-left file. alpha is true only where the alpha
// plane must vary.
const PassCase kPassCases[] = {
    {"1x1_l_tl_raw.tga", "grey 8 bits, top-left, footer", 1, 1, Reference::Netpbm, false},
    {"200x32_la_bl_raw.tga", "grey 16 bits with alpha, bottom-left", 200, 32,
     Reference::GreyAlphaAsWide, true},
    {"200x32_p_tl_raw.tga", "colour-mapped 8 bits, 24-bit map", 200, 32, Reference::Netpbm, false},
    {"colormapped.tga", "RLE colour-mapped, 32-bit map without alpha bits", 48, 48,
     Reference::Netpbm, false},
    {"FLAG_B16.TGA", "16 bits, bottom-left, no alpha bits", 124, 124, Reference::Netpbm, false},
    {"FLAG_T16.TGA", "16 bits, top-left", 124, 124, Reference::Netpbm, false},
    {"FLAG_B32.TGA", "32 bits, no alpha bits", 124, 124, Reference::Netpbm, false},
    {"FLAG_T32.TGA", "32 bits, top-left", 124, 124, Reference::Netpbm, false},
    {"rgb.tga", "24 bits, top-left, no footer", 32, 32, Reference::Netpbm, false},
    {"rgb-gimp-2.8.10-bottom-left.tga", "24 bits, bottom-left", 32, 32, Reference::Netpbm, false},
    {"rgb-gimp-2.8.10-rle-top-left.tga", "RLE 24 bits", 32, 32, Reference::Netpbm, false},
    {"simple_b_nail0_0.tga", "RLE 32 bits, fourth byte without alpha bits", 128, 128,
     Reference::Netpbm, false},
    {"200x32_rgba_tl_raw.tga", "32 bits with alpha", 200, 32, Reference::Netpbm, true},
    {"bottom_left.tga", "RLE 32 bits with alpha, bottom-left", 75, 70, Reference::Netpbm, true},
    {"top_right.tga", "RLE 32 bits with alpha, top-right", 75, 70, Reference::NetpbmMirrored, true},
};

// Reads a file from the TGA set that must decode.
std::vector<uint8_t> passFile(const std::string& name)
{
    return readFile(dataPath("tga/pass/" + name));
}

/// Grey image of tgatoppm's alpha output for `path`.
RgbImage netpbmAlpha(const std::string& path)
{
    // tgatoppm writes the alpha plane to a named file, so an empty temporary file provides that
    // path. The colour output of this first command is not used.
    const std::string alphaPath = writeTempFile("alpha.pgm", {});
    runPnmCommand("tgatoppm --alphaout=" + shellQuote(alphaPath) + " " + shellQuote(path)
                  + " | pamdepth 255");
    // pamdepth scales the alpha image to a maximum of 255, so it compares byte for byte with the
    // bitmap's alpha.
    return runPnmCommand("pamdepth 255 " + shellQuote(alphaPath));
}

void mirror(RgbImage& image)
{
    // Bytes per pixel of the reference, so each swap moves whole pixels.
    const size_t pixel = size_t(image.channels);
    for (int y = 0; y < image.height; ++y) {
        uint8_t* row = &image.pixels[size_t(y) * size_t(image.width) * pixel];
        // Swaps column x with column width - 1 - x for the left half only. On odd widths the
        // middle column stays put, and going further would swap the pairs back.
        for (int x = 0; x < image.width / 2; ++x)
            std::swap_ranges(row + size_t(x) * pixel, row + size_t(x + 1) * pixel,
                             row + size_t(image.width - 1 - x) * pixel);
    }
}

/// Largest difference between the alpha bytes of `bmp` and a grey reference.
int maxAlphaDifference(const PLBmp& bmp, const RgbImage& ref)
{
    // Returning -1 on a size mismatch or a multi-channel reference makes the caller's comparison
    // with 0 fail, instead of reading outside the reference.
    if (bmp.width() != ref.width || bmp.height() != ref.height || ref.channels != 1)
        return -1;
    int worst = 0;
    for (int y = 0; y < ref.height; ++y)
        for (int x = 0; x < ref.width; ++x)
            worst =
                std::max(worst, std::abs(bmp.row(y)[4 * x + 3]
                                         - ref.pixels[size_t(y) * size_t(ref.width) + size_t(x)]));
    return worst;
}

void compareGreyAlphaAsWide(const PLBmp& bmp, const std::string& name)
{
    std::vector<uint8_t> wide = passFile(name);
    // The width field at offset 12 is doubled and the depth byte at 16 set to 8, so each grey +
    // alpha pixel becomes two 8-bit grey pixels.
    setU16le(wide, 12, uint32_t(bmp.width() * 2));
    wide[16] = 8;
    // Keeps the upper four bits, orientation included, so rows still come out in the same order.
    wide[17] &= 0xF0; // no alpha bits
    const RgbImage ref = runPnmCommand("tgatoppm " + shellQuote(writeTempFile("wide.tga", wide)));
    // The rewritten file must come back exactly twice as wide and equally high, or the indexing
    // below would be wrong.
    ASSERT_EQ(ref.width, bmp.width() * 2);
    ASSERT_EQ(ref.height, bmp.height());
    for (int y = 0; y < bmp.height(); ++y)
        for (int x = 0; x < bmp.width(); ++x) {
            const uint8_t* px = bmp.row(y) + 4 * x;
            // tgatoppm yields 3 bytes per pixel. Column 2x holds the grey byte and column 2x + 1,
            // three bytes further on, holds the alpha byte. For x = 1 the grey sits at row offset
            // 6 and the alpha at 9, read as r[3].
            const uint8_t* r = &ref.pixels[(size_t(y) * size_t(ref.width) + size_t(2 * x)) * 3];
            // Blue, green and red must all equal the grey value.
            ASSERT_EQ(px[0], r[0]) << x << "," << y;
            ASSERT_EQ(px[1], r[0]);
            ASSERT_EQ(px[2], r[0]);
            ASSERT_EQ(px[3], r[3]) << x << "," << y;
        }
}

// Assembles a TGA file from header fields. The defaults describe an uncompressed 1 x 1, 24-bit
// true-colour image stored top-left, so each case sets only what differs.
struct Builder {
    uint8_t imageType = 2;
    uint16_t width = 1;
    uint16_t height = 1;
    uint8_t depth = 24;
    uint8_t descriptor = 0x20; // top-left
    std::vector<uint8_t> id;
    uint8_t mapType = 0;
    uint16_t mapFirst = 0;
    uint16_t mapLength = 0;
    uint8_t mapBits = 0;
    std::vector<uint8_t> map;
    std::vector<uint8_t> data;

    std::vector<uint8_t> bytes() const
    {
        // The first three header bytes: the ID length taken from id, the colour map type and the
        // image type.
        std::vector<uint8_t> b = {uint8_t(id.size()), mapType, imageType};
        putU16le(b, mapFirst);
        putU16le(b, mapLength);
        b.push_back(mapBits);
        putU32le(b, 0); // origin
        putU16le(b, width);
        putU16le(b, height);
        b.push_back(depth);
        b.push_back(descriptor);
        // The ID, colour map and pixel data follow the 18-byte header in that order. Their sizes
        // are not checked against the header fields, so a Builder can describe a damaged file.
        b.insert(b.end(), id.begin(), id.end());
        b.insert(b.end(), map.begin(), map.end());
        b.insert(b.end(), data.begin(), data.end());
        return b;
    }
};

// Concatenates exactly 4 * width bytes of each row, top row first, so two bitmaps compare on their
// pixel bytes alone.
std::vector<uint8_t> bgraOf(const PLBmp& bmp)
{
    std::vector<uint8_t> out;
    for (int y = 0; y < bmp.height(); ++y)
        out.insert(out.end(), bmp.row(y), bmp.row(y) + 4 * bmp.width());
    return out;
}

} // namespace

TEST(TgaDecoder, MatchesNetpbmForEveryVariant)
{
    // One decoder serves every file; readHeader and makeBmpFromFile both take the path.
    PLAnyPicDecoder decoder;
    for (const PassCase& c : kPassCases) {
        SCOPED_TRACE(std::string(c.file) + ": " + c.variant);
        const std::string path = dataPath(std::string("tga/pass/") + c.file);
        const ImageInfo info = decoder.readHeader(path);
        EXPECT_EQ(info.width, c.width);
        EXPECT_EQ(info.height, c.height);
        // None of these files is expected to report a resolution.
        EXPECT_EQ(info.xResolution, 0);

        PLBmp bmp;
        // A8R8G8B8 output keeps four bytes per pixel, which the alpha checks below index.
        decoder.makeBmpFromFile(path, bmp, PixelFormat::A8R8G8B8);
        // Grey + alpha files are checked against the rewritten wide file instead, since tgatoppm
        // does not read them as grey.
        if (c.reference == Reference::GreyAlphaAsWide) {
            compareGreyAlphaAsWide(bmp, c.file);
            continue;
        }
        // pamdepth 255 brings the reference to 8-bit channels, matching the bitmap.
        RgbImage colour = runPnmCommand("tgatoppm " + shellQuote(path) + " | pamdepth 255");
        if (c.reference == Reference::NetpbmMirrored)
            mirror(colour);
        EXPECT_EQ(maxChannelDifference(bmp, colour), 0);
        if (c.alpha) {
            RgbImage alpha = netpbmAlpha(path);
            if (c.reference == Reference::NetpbmMirrored)
                mirror(alpha);
            EXPECT_EQ(maxAlphaDifference(bmp, alpha), 0);
            // More than one alpha level shows the alpha was actually read, not defaulted to
            // opaque.
            const std::vector<uint8_t> levels = alphaPlane(bmp);
            EXPECT_GT(std::set<uint8_t>(levels.begin(), levels.end()).size(), 1u);
        } else {
            // Files without meaningful alpha bits must come out fully opaque, even where their
            // fourth byte or top bit holds something.
            const std::vector<uint8_t> levels = alphaPlane(bmp);
            EXPECT_EQ(std::set<uint8_t>(levels.begin(), levels.end()), std::set<uint8_t> {255});
        }
    }
}

TEST(TgaDecoder, RunLengthFilesEqualTheirRawTwins)
{
    // The same grey + alpha picture stored raw and with RLE (netpbm misreads 16-bit grey).
    PLBmp raw;
    PLBmp rle;
    // Both twins decode directly with the default limits, and the RLE file must give the same
    // bytes as the raw one.
    decode(passFile("200x32_la_bl_raw.tga"), raw, DecodeLimits::defaults());
    decode(passFile("200x32_la_bl_rle.tga"), rle, DecodeLimits::defaults());
    EXPECT_EQ(bgraOf(rle), bgraOf(raw));
    // KDE's bwa.tga has no raw twin: grey levels with 8 alpha bits, checked for shape only.
    PLBmp bwa;
    decode(passFile("bwa.tga"), bwa, DecodeLimits::defaults());
    std::set<uint8_t> alphaLevels;
    // Grey pixels have equal blue, green and red, and a second alpha level shows that the 8 alpha
    // bits were applied.
    for (int y = 0; y < bwa.height(); ++y)
        for (int x = 0; x < bwa.width(); ++x) {
            const uint8_t* px = bwa.row(y) + 4 * x;
            ASSERT_EQ(px[0], px[1]);
            ASSERT_EQ(px[1], px[2]);
            alphaLevels.insert(px[3]);
        }
    EXPECT_GT(alphaLevels.size(), 1u);
}

TEST(TgaDecoder, SynthesisedVariantsMatchNetpbm)
{
    struct Case {
        const char* what;
        Builder file;
    };
    // Each synthesised file is also written to disk and run through tgatoppm, and the decoded
    // colours must match its output exactly.
    std::vector<Case> cases;
    {
        Builder b; // 15 bits: the top bit is not alpha
        b.width = 2;
        b.depth = 15;
        // Little-endian 0xFC00 and 0x03FF. The first has the top bit set with red at 31, the
        // second has green and blue at 31; the colours must match without the top bit interfering.
        b.data = {0x00, 0xFC, 0xFF, 0x03};
        cases.push_back({"15 bits", b});
    }
    {
        Builder b; // map entries 5..7 of 16 bits; index 4 lies before the map
        b.imageType = 1;
        b.width = 4;
        b.depth = 8;
        b.mapType = 1;
        b.mapFirst = 5;
        b.mapLength = 3;
        b.mapBits = 16;
        // Little-endian 5-5-5 entries 0x7C00, 0x03E0 and 0x001F: pure red, green and blue for
        // indices 5, 6 and 7.
        b.map = {0x00, 0x7C, 0xE0, 0x03, 0x1F, 0x00};
        b.data = {5, 6, 7, 4};
        cases.push_back({"colour map with first index 5, 16-bit entries", b});
    }
    {
        Builder b; // 16-bit indices into a 24-bit map starting at 300
        b.imageType = 1;
        b.width = 2;
        b.depth = 16;
        b.mapType = 1;
        b.mapFirst = 300;
        b.mapLength = 2;
        b.mapBits = 24;
        b.map = {10, 20, 30, 40, 50, 60};
        // Little-endian indices 0x012C = 300 and 0x012D = 301 select the two map entries.
        b.data = {0x2C, 0x01, 0x2D, 0x01};
        cases.push_back({"16-bit indices", b});
    }
    {
        Builder b; // a run of 4 across the row end, then a raw packet of 2; image ID skipped
        b.imageType = 11;
        b.width = 3;
        b.height = 2;
        b.depth = 8;
        b.id = {'h', 'e', 'l', 'l', 'o'};
        // 0x83 is a run packet of 3 + 1 = 4 pixels of 100: three fill row 0 and one starts row 1.
        // 0x01 is a raw packet of 2 literal pixels, 7 and 9, which completes the 3 x 2 image.
        b.data = {0x83, 100, 0x01, 7, 9};
        cases.push_back({"RLE grey, run across the row end, image ID", b});
    }
    {
        Builder b; // a raw packet of 3 across the row end, bottom-left
        b.imageType = 10;
        b.width = 2;
        b.height = 2;
        b.descriptor = 0;
        // 0x02 is a raw packet of three 3-byte pixels, which fills bottom row 0 and starts row 1.
        // 0x80 is a run of one pixel, 200, 100, 50, that ends the image.
        b.data = {0x02, 1, 2, 3, 4, 5, 6, 7, 8, 9, 0x80, 200, 100, 50};
        cases.push_back({"RLE raw packet across the row end", b});
    }
    {
        Builder b; // a colour map ahead of a true-colour picture is skipped
        b.mapType = 1;
        b.mapLength = 2;
        b.mapBits = 24;
        // Six bytes for two 24-bit entries, which the decoder must step over to reach the single
        // pixel.
        b.map = std::vector<uint8_t>(6, 0xEE);
        b.data = {1, 2, 3};
        cases.push_back({"unused colour map", b});
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::vector<uint8_t> file = c.file.bytes();
        PLBmp bmp;
        // A throwing decode fails the case before tgatoppm is run.
        decode(file, bmp, DecodeLimits::defaults());
        const std::string path = writeTempFile("synthesised.tga", file);
        EXPECT_EQ(maxChannelDifference(
                      bmp, runPnmCommand("tgatoppm " + shellQuote(path) + " | pamdepth 255")),
                  0);
    }
}

TEST(TgaDecoder, AlphaFollowsTheAttributeBitsAndTheExtensionArea)
{
    // 16 bits with one alpha bit: set means opaque.
    Builder sixteen;
    sixteen.width = 2;
    sixteen.depth = 16;
    // 0x20 for top-left, plus 1 in the low four bits for one alpha bit per pixel.
    sixteen.descriptor = 0x21;
    // Little-endian 0x001F and 0x801F: the same blue, first with the top bit clear and then set.
    // Clear must give alpha 0 and set must give 255.
    sixteen.data = {0x1F, 0x00, 0x1F, 0x80};
    PLBmp bmp;
    decode(sixteen.bytes(), bmp, DecodeLimits::defaults());
    EXPECT_EQ(bmp.row(0)[3], 0);
    EXPECT_EQ(bmp.row(0)[7], 255);

    // 32 bits with 8 alpha bits, followed by a TGA 2.0 extension area and footer whose
    // attribute type decides: 3 keeps the alpha, 0 ("no alpha") makes the pixel opaque.
    Builder b;
    b.depth = 32;
    // Top-left with 8 alpha bits.
    b.descriptor = 0x28;
    b.data = {10, 20, 30, 40};
    // Attribute types 3 and 4 keep the stored alpha of 40; type 0 turns it into 255.
    for (const auto& [type, alpha] : {std::pair<uint8_t, uint8_t> {3, 40}, {0, 255}, {4, 40}}) {
        SCOPED_TRACE(int(type));
        std::vector<uint8_t> file = b.bytes();
        const size_t extensionOffset = file.size();
        // A 495-byte extension area whose first field, its size, is 495 and whose last byte, 494,
        // is the attribute type.
        std::vector<uint8_t> extension(495);
        setU16le(extension, 0, 495);
        extension[494] = type;
        file.insert(file.end(), extension.begin(), extension.end());
        // The 26-byte footer: the extension offset, a zero developer offset, then the signature;
        // sizeof counts its terminating NUL.
        putU32le(file, uint32_t(extensionOffset));
        putU32le(file, 0);
        const char signature[] = "TRUEVISION-XFILE.";
        file.insert(file.end(), signature, signature + sizeof signature);
        decode(file, bmp, DecodeLimits::defaults());
        const uint8_t expected[] = {10, 20, 30, alpha};
        // The bitmap's B, G, R order matches the file's, so the bytes compare unchanged.
        EXPECT_TRUE(std::equal(std::begin(expected), std::end(expected), bmp.row(0)));
    }
}

TEST(TgaDecoder, DamagedFilesFail)
{
    const std::vector<uint8_t> raw = passFile("200x32_rgba_tl_raw.tga");
    const std::vector<uint8_t> rle = passFile("bottom_left.tga");
    const std::vector<uint8_t> mapped = passFile("200x32_p_tl_raw.tga");
    // Returns a copy with one byte replaced; at() throws if the offset lies beyond the copy.
    const auto patched = [](std::vector<uint8_t> b, size_t at, uint8_t v) {
        b.at(at) = v;
        return b;
    };
    // Keeps only the first `size` bytes.
    const auto cut = [](const std::vector<uint8_t>& b, size_t size) {
        return std::vector<uint8_t>(b.begin(), b.begin() + ptrdiff_t(size));
    };
    struct Case {
        const char* what;
        std::vector<uint8_t> data;
        PLErrorCode code;
    };
    // Offsets used: 1 colour map type, 2 image type, 7 map entry bits, 16 depth, 17 descriptor. 18
    // + 200 * 32 * 4 - 1 leaves the raw pixels one byte short, and an ID length of 255 on a bare
    // header points past the end. 0x68 sets bit 6, the interleave field, keeping top-left and 8
    // alpha bits. Bytes 14-15 at 0xFFFF give the RLE file a height of 65535 that its packets
    // cannot fill.
    const Case cases[] = {
        {"flip-zero-height2.tga: image type 0",
         readFile(dataPath("tga/fail/flip-zero-height2.tga")), PLErrorCode::Corrupt},
        {"orientation-zero-width.tga", readFile(dataPath("tga/fail/orientation-zero-width.tga")),
         PLErrorCode::Corrupt},
        {"sixteen-bit-gray-colormap2.tga: grey of 32 bits",
         readFile(dataPath("tga/fail/sixteen-bit-gray-colormap2.tga")), PLErrorCode::Corrupt},
        {"header cut", cut(raw, 10), PLErrorCode::Truncated},
        {"raw pixels cut", cut(raw, 18 + 200 * 32 * 4 - 1), PLErrorCode::Truncated},
        {"RLE packets cut", cut(rle, rle.size() / 2), PLErrorCode::Truncated},
        {"colour map cut", cut(mapped, 18 + 100), PLErrorCode::Truncated},
        {"image ID past the end", patched(cut(raw, 18), 0, 255), PLErrorCode::Truncated},
        {"Huffman image type 32", patched(raw, 2, 32), PLErrorCode::Unsupported},
        {"image type 4", patched(raw, 2, 4), PLErrorCode::Corrupt},
        {"colour map type 2", patched(raw, 1, 2), PLErrorCode::Corrupt},
        {"true colour of 8 bits", patched(raw, 16, 8), PLErrorCode::Corrupt},
        {"map entries of 12 bits", patched(mapped, 7, 12), PLErrorCode::Corrupt},
        {"colour-mapped without a map", patched(mapped, 1, 0), PLErrorCode::Corrupt},
        {"interleaved rows", patched(raw, 17, 0x68), PLErrorCode::Unsupported},
        {"implausible RLE height", patched(patched(rle, 15, 0xFF), 14, 0xFF),
         PLErrorCode::Truncated},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // decodeError returns the thrown code, or nullopt when decoding succeeds, so a success
        // fails these cases.
        EXPECT_EQ(decodeError(decode, c.data), c.code);
    }
}

TEST(TgaDecoder, IndicesOutsideTheMapGiveBlack)
{
    Builder b;
    b.imageType = 1;
    b.width = 3;
    b.depth = 8;
    b.mapType = 1;
    b.mapFirst = 1;
    b.mapLength = 1;
    b.mapBits = 24;
    b.map = {50, 60, 70};
    b.data = {0, 1, 2};
    PLBmp bmp;
    decode(b.bytes(), bmp, DecodeLimits::defaults());
    // mapFirst 1 with one entry makes only index 1 valid. Indices 0 and 2 fall outside the map and
    // give opaque black, while index 1 gives the entry's bytes 50, 60, 70 in B, G, R order.
    const std::vector<uint8_t> expected = {0, 0, 0, 255, 50, 60, 70, 255, 0, 0, 0, 255};
    EXPECT_EQ(bgraOf(bmp), expected);
}

TEST(TgaDecoder, LimitQuartet)
{
    // An uncompressed 8-bit grey image one row high, with one byte per pixel. The zero-width case
    // still gets one byte, so only its width is wrong.
    const auto grey = [](uint16_t width) {
        Builder b;
        b.imageType = 3;
        b.depth = 8;
        b.width = width;
        b.data.resize(std::max<size_t>(width, 1));
        return b.bytes();
    };
    struct Case {
        const char* what;
        std::vector<uint8_t> data;
        std::optional<PLErrorCode> code;
    };
    const Case cases[] = {
        {"1 x 1", grey(1), std::nullopt},
        {"65535 wide (the field's maximum)", grey(65535), std::nullopt},
        {"0 wide", grey(0), PLErrorCode::Corrupt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(decodeError(decode, c.data), c.code);
        // The header alone must already give the same result as the full decode.
        EXPECT_EQ(headerError(readHeader, c.data), c.code);
    }
    // The 16-bit fields cannot exceed the legacy side limit, so the largest invalid case comes
    // from the caller's limits: 10 x 10 passes a limit of 100 pixels, 10 x 11 does not.
    DecodeLimits limits;
    limits.maxPixels = 100;
    Builder b;
    b.imageType = 3;
    b.depth = 8;
    b.width = 10;
    b.height = 10;
    // 110 bytes cover both 10 x 10 and 10 x 11, so only the pixel limit, not truncation, can fail
    // the second case.
    b.data.resize(110);
    EXPECT_EQ(decodeError(decode, b.bytes(), limits), std::nullopt);
    b.height = 11;
    EXPECT_EQ(decodeError(decode, b.bytes(), limits), PLErrorCode::TooLarge);
    EXPECT_EQ(headerError(readHeader, b.bytes(), limits), PLErrorCode::TooLarge);
}

TEST(TgaDecoder, HeaderReadingStaysInTheHeader)
{
    const std::vector<uint8_t> file = passFile("200x32_rgba_tl_raw.tga");
    // Records the furthest offset the source is asked for.
    CountingSource source(file);
    EXPECT_EQ(readHeader(source, DecodeLimits::defaults()).width, 200);
    // Nothing past the fixed 18-byte header is read, neither the pixels nor a footer at the end of
    // the file.
    EXPECT_LE(source.furthestByte(), 18u);
}

TEST(TgaDecoder, ContentDecidesNotTheExtension)
{
    // TGA is recognised last, by a plausible header, whatever the name says.
    const std::vector<uint8_t> file = passFile("rgb.tga");
    // TGA content under a .bmp name.
    const std::string misnamed = writeTempFile("really-a-tga.bmp", file);
    PLAnyPicDecoder decoder;
    PLBmp fromMisnamed;
    PLBmp direct;
    decoder.makeBmpFromFile(misnamed, fromMisnamed);
    decode(file, direct, DecodeLimits::defaults());
    // Decoding through the misnamed path must give the same pixels as calling the TGA decoder
    // directly.
    EXPECT_EQ(pixelChecksum(fromMisnamed), pixelChecksum(direct));
    EXPECT_EQ(decoder.readHeader(misnamed).width, 32);
}
