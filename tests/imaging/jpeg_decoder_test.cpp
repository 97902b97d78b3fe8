// SPDX-License-Identifier: GPL-3.0-or-later
#include "imaging/codecs/jpeg/jpeg_codec.h"
#include "imaging/image_source.h"
#include "imaging/pic_decoder.h"
#include "imaging/pl_exception.h"
#include "support/codec_test_support.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <cstdio>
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
        jpeg::decode(bytes, bmp, limits);
    } catch (const PLTextException& e) {
        return e.code();
    }
    ADD_FAILURE() << "decoded without error";
    return PLErrorCode::Internal;
}

ImageInfo headerOf(const std::vector<uint8_t>& bytes)
{
    MemorySource source(bytes);
    return jpeg::readHeader(source, DecodeLimits::defaults());
}

} // namespace

// Accurate mode must give exactly what djpeg gives with the floating-point DCT: same library,
// same DCT, same upsampling, same colour conversion (CMYK by djpeg's inverted-ink formula).
TEST(JpegDecoder, MatchesDjpegPixelForPixel)
{
    struct Case {
        const char* file;
        int width, height;
        int xRes, yRes;
    };
    const Case cases[] = {
        {"hopper_gray.jpg", 128, 128, 96, 96},                                     // greyscale
        {"cmyk-sample.jpg", 160, 227, 96, 96},                                     // Adobe CMYK
        {"jpg-cmyk-1.jpg", 32, 32, 72, 72},                                        // Adobe CMYK
        {"progressive-adobe-sof-bands-dont-match-sos-band-count.jpg", 0, 0, 0, 0}, // unit 0
        {"jpg-progressive.jpg", 32, 32, 72, 72}, // progressive 4:2:0
        {"cat.jpg", 320, 240, 72, 72},           // progressive, ten scans
        {"jfif_unit_cm.jpg", 1, 1, 0, 0},        // density 1x2 per cm: an aspect ratio
        {"jpg-size-7x7.jpg", 7, 7, 72, 72},      // partial MCU
        {"noapp01.jpg", 50, 50, 0, 0},           // no JFIF marker
        {"FujiFilm_DX-5.jpg", 350, 263, 72, 72},
        {"jfif-ycbcr-no-subsampling-intel.jpg", 0, 0, 200, 200},
        {"invalid-adobe-ycc-gray-with-metadata.jpg", 0, 0, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        const std::string path = dataPath(std::string("jpeg/pass/") + c.file);
        PLBmp bmp;
        PLJPEGDecoder decoder;
        decoder.makeBmpFromFile(path, bmp);
        const auto ref = testsupport::runPnmCommand("djpeg -dct float -pnm " + shellQuote(path)
                                                    + " 2>/dev/null");
        EXPECT_EQ(testsupport::maxChannelDifference(bmp, ref), 0);
        if (c.width != 0) {
            EXPECT_EQ(bmp.width(), c.width);
            EXPECT_EQ(bmp.height(), c.height);
        }
        EXPECT_EQ(bmp.xResolution(), c.xRes);
        EXPECT_EQ(bmp.yResolution(), c.yRes);
        for (int y = 0; y < bmp.height(); ++y)
            for (int x = 0; x < bmp.width(); ++x)
                ASSERT_EQ(bmp.row(y)[4 * x + 3], 255);

        const ImageInfo info = decoder.readHeader(path);
        EXPECT_EQ(info.width, bmp.width());
        EXPECT_EQ(info.height, bmp.height());
        EXPECT_EQ(info.xResolution, c.xRes);
        EXPECT_EQ(info.yResolution, c.yRes);
    }
}

TEST(JpegDecoder, FastModeStaysCloseToAccurate)
{
    const std::string path = dataPath("jpeg/pass/cat.jpg");
    PLJPEGDecoder decoder;
    PLBmp accurate, fast;
    decoder.makeBmpFromFile(path, accurate);
    decoder.setFast(true);
    decoder.makeBmpFromFile(path, fast);
    const auto ref = testsupport::runPnmCommand("djpeg -dct fast -nosmooth -pnm " + shellQuote(path)
                                                + " 2>/dev/null");
    EXPECT_EQ(testsupport::maxChannelDifference(fast, ref), 0);
    EXPECT_NE(testsupport::pixelChecksum(fast), testsupport::pixelChecksum(accurate));
}

TEST(JpegDecoder, DensityRules)
{
    // hopper_gray.jpg carries JFIF 96 x 96 dots per inch; its APP0 fields are patched here.
    const std::vector<uint8_t> original = readFile(dataPath("jpeg/pass/hopper_gray.jpg"));
    ASSERT_EQ(std::string(original.begin() + 6, original.begin() + 11), std::string("JFIF\0", 5));
    struct Case {
        uint8_t unit;
        uint16_t x, y;
        int32_t xRes, yRes;
    };
    const Case cases[] = {
        {1, 300, 150, 300, 150}, // dots per inch as stored
        {2, 100, 118, 254, 299}, // per centimetre: 254.0 and 299.72 truncated
        {2, 1, 100, 0, 0},       // either density 1: both 0
        {1, 72, 1, 0, 0},
        {0, 300, 300, 0, 0}, // unit 0: an aspect ratio only
        {1, 65535, 65535, 65535, 65535},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << int(c.unit) << " " << c.x << " " << c.y);
        std::vector<uint8_t> bytes = original;
        bytes[13] = c.unit;
        bytes[14] = uint8_t(c.x >> 8);
        bytes[15] = uint8_t(c.x);
        bytes[16] = uint8_t(c.y >> 8);
        bytes[17] = uint8_t(c.y);
        PLBmp bmp;
        jpeg::decode(bytes, bmp, DecodeLimits::defaults());
        EXPECT_EQ(bmp.xResolution(), c.xRes);
        EXPECT_EQ(bmp.yResolution(), c.yRes);
        const ImageInfo info = headerOf(bytes);
        EXPECT_EQ(info.xResolution, c.xRes);
        EXPECT_EQ(info.yResolution, c.yRes);
    }
}

TEST(JpegDecoder, BrokenFilesFail)
{
    struct Case {
        const char* file;
        PLErrorCode code;
    };
    const Case cases[] = {
        {"ultrahdr.jpg", PLErrorCode::Truncated},   // ends right after its scan header
        {"jpg-size-6x6.jpg", PLErrorCode::Corrupt}, // a PNG file with a JPEG name
        {"8417a305e3b43d5b1bda4ff06a660c54.jpg", PLErrorCode::Corrupt},
        {"monkey12.jpg", PLErrorCode::Unsupported}, // 12-bit samples
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        EXPECT_EQ(decodeError(readFile(dataPath(std::string("jpeg/fail/") + c.file))), c.code);
    }
}

namespace {

/// Offset of the first start-of-scan marker, found by walking the segments by their lengths.
size_t firstScan(const std::vector<uint8_t>& jpeg)
{
    size_t at = 2;
    while (at + 4 < jpeg.size() && jpeg[at + 1] != 0xDA)
        at += 2 + size_t(jpeg[at + 2] << 8 | jpeg[at + 3]);
    return at;
}

} // namespace

// A stream that ends once its scans have begun decodes as djpeg decodes it (the missing part
// filled in by libjpeg) and says "truncated"; the same holds for scan data that stops at a
// marker (a cut file closed with an end marker, as some repair tools do).
TEST(JpegDecoder, CutStreamsDecodeAsDjpegDoesAndSayTruncated)
{
    const std::vector<uint8_t> progressive = readFile(dataPath("jpeg/pass/cat.jpg"));
    const std::vector<uint8_t> baseline = readFile(dataPath("jpeg/pass/FujiFilm_DX-5.jpg"));
    auto cut = [](const std::vector<uint8_t>& b, size_t length) {
        return std::vector<uint8_t>(b.begin(), b.begin() + ptrdiff_t(length));
    };
    const size_t scan = firstScan(baseline);
    const size_t scanData = scan + 2 + size_t(baseline[scan + 2] << 8 | baseline[scan + 3]);
    const size_t middle = scanData + (baseline.size() - scanData) / 2;
    std::vector<uint8_t> closed = cut(baseline, middle);
    closed.insert(closed.end(), {0xFF, 0xD9});
    struct Case {
        const char* what;
        std::vector<uint8_t> data;
    };
    const Case cases[] = {
        {"truncated_jpeg.jpg: a real file cut short",
         readFile(dataPath("jpeg/pass/truncated_jpeg.jpg"))},
        {"baseline cut in the middle of its scan", cut(baseline, middle)},
        {"baseline cut one byte into its scan data", cut(baseline, scanData + 1)},
        {"baseline without its end marker", cut(baseline, baseline.size() - 2)},
        {"baseline cut and closed with an end marker", closed},
        {"progressive cut in its third scan", cut(progressive, progressive.size() / 2)},
        {"progressive cut before its last bytes", cut(progressive, progressive.size() - 3)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string path = testsupport::writeTempFile("cut.jpg", c.data);
        PLJPEGDecoder decoder;
        PLBmp bmp;
        decoder.makeBmpFromFile(path, bmp);
        EXPECT_EQ(decoder.warnings(), std::vector<std::string> {"truncated"});
        // djpeg exits with 2 after warnings.
        const auto ref = testsupport::runPnmCommand("djpeg -dct float -pnm " + shellQuote(path)
                                                    + " 2>/dev/null || [ $? = 2 ]");
        EXPECT_EQ(testsupport::maxChannelDifference(bmp, ref), 0);
        // The content-sniffing decoder says so too; the next decode of a whole file clears it.
        PLAnyPicDecoder any;
        any.makeBmpFromMemory(c.data, bmp);
        EXPECT_EQ(any.warnings(), std::vector<std::string> {"truncated"});
        any.makeBmpFromMemory(progressive, bmp);
        EXPECT_TRUE(any.warnings().empty());
        std::remove(path.c_str());
    }
}

// Arithmetic-coded data may legally stop before its scan ends (the encoder drops the zero bytes
// that end it, and a flat lower part of the picture costs only such bytes), so only a scan that
// stops before half of the picture counts as truncated. The pictures match djpeg's either way.
TEST(JpegDecoder, ArithmeticScansThatStopBeforeHalfThePictureSayTruncated)
{
    // Noise in the rows above `flatFrom`, one flat grey below.
    auto picture = [](int flatFrom) {
        return [flatFrom](int x, int y) {
            return y >= flatFrom ? uint8_t(128)
                                 : uint8_t((x * 7919u + y * 104729u) * 2654435761u >> 24);
        };
    };
    constexpr int kSide = 256;
    const std::vector<uint8_t> whole = testsupport::greyJpeg(kSide, kSide, picture(kSide), {true});
    const std::vector<uint8_t> progressive =
        testsupport::greyJpeg(kSide, kSide, picture(kSide), {true, true});
    // The first scan's data cut at `share` of its length, closed by an end marker.
    auto cutAndClosed = [](const std::vector<uint8_t>& b, double share) {
        const size_t scan = firstScan(b);
        const size_t data = scan + 2 + size_t(b[scan + 2] << 8 | b[scan + 3]);
        size_t end = data;
        while (end + 1 < b.size()
               && !(b[end] == 0xFF && b[end + 1] != 0 && (b[end + 1] < 0xD0 || b[end + 1] > 0xD7)))
            ++end;
        std::vector<uint8_t> out(b.begin(),
                                 b.begin() + ptrdiff_t(data + size_t(double(end - data) * share)));
        out.insert(out.end(), {0xFF, 0xD9});
        return out;
    };
    struct Case {
        const char* what;
        std::vector<uint8_t> data;
        bool truncated;
    };
    const Case cases[] = {
        {"whole", whole, false},
        {"whole, with a restart marker after every row of blocks",
         testsupport::greyJpeg(kSide, kSide, picture(kSide), {true, false, 1}), false},
        {"whole, the lower 40 per cent flat",
         testsupport::greyJpeg(kSide, kSide, picture(kSide * 6 / 10), {true}), false},
        {"whole progressive", progressive, false},
        {"cut at a fifth of its scan", cutAndClosed(whole, 0.2), true},
        {"cut without an end marker",
         std::vector<uint8_t>(whole.begin(), whole.begin() + ptrdiff_t(whole.size() / 5)), true},
        {"progressive, cut at a fifth of its first scan", cutAndClosed(progressive, 0.2), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string path = testsupport::writeTempFile("arithmetic.jpg", c.data);
        PLJPEGDecoder decoder;
        PLBmp bmp;
        decoder.makeBmpFromFile(path, bmp);
        EXPECT_EQ(decoder.warnings(), c.truncated ? std::vector<std::string> {"truncated"}
                                                  : std::vector<std::string> {});
        const auto ref = testsupport::runPnmCommand("djpeg -dct float -pnm " + shellQuote(path)
                                                    + " 2>/dev/null || [ $? = 2 ]");
        EXPECT_EQ(testsupport::maxChannelDifference(bmp, ref), 0);
        std::remove(path.c_str());
    }
}

TEST(JpegDecoder, DamagedCopiesOfAValidFileFail)
{
    const std::vector<uint8_t> valid = readFile(dataPath("jpeg/pass/cat.jpg"));
    // Cut anywhere inside the headers, or right after them: no picture at all.
    const size_t scan = firstScan(valid);
    ASSERT_LT(scan, valid.size());
    const size_t scanData = scan + 2 + size_t(valid[scan + 2] << 8 | valid[scan + 3]);
    for (size_t length : {size_t(1), size_t(2), size_t(100), scan, scan + 4, scanData}) {
        SCOPED_TRACE(length);
        const std::vector<uint8_t> cut(valid.begin(), valid.begin() + ptrdiff_t(length));
        const PLErrorCode code = decodeError(cut);
        EXPECT_TRUE(code == PLErrorCode::Truncated || code == PLErrorCode::Corrupt);
        PLJPEGDecoder decoder;
        PLBmp bmp;
        EXPECT_THROW(decoder.makeBmpFromMemory(cut, bmp), PLTextException);
        EXPECT_TRUE(decoder.warnings().empty());
    }
    EXPECT_EQ(decodeError({valid.begin(), valid.begin() + 100}), PLErrorCode::Truncated);

    // A flipped bit in the frame header's precision byte (8 -> 9). The segments are walked by
    // their lengths, so a frame header inside an embedded thumbnail is not mistaken for it.
    std::vector<uint8_t> flipped = valid;
    size_t sof = 2;
    while (sof + 4 < flipped.size() && !(flipped[sof + 1] >= 0xC0 && flipped[sof + 1] <= 0xC2))
        sof += 2 + size_t(flipped[sof + 2] << 8 | flipped[sof + 3]);
    ASSERT_LT(sof + 4, flipped.size());
    ASSERT_EQ(flipped[sof + 4], 8);
    flipped[sof + 4] ^= 0x01;
    const PLErrorCode code = decodeError(flipped);
    EXPECT_TRUE(code == PLErrorCode::Unsupported || code == PLErrorCode::Corrupt);
}

TEST(JpegDecoder, LimitsRefuseLargePicturesBeforeDecoding)
{
    const std::vector<uint8_t> bytes = readFile(dataPath("jpeg/pass/cat.jpg")); // 320 x 240
    struct Case {
        int64_t maxSide, maxPixels;
        bool admitted;
    };
    const Case cases[] = {
        {320, 320 * 240, true},       // exactly at both limits
        {319, 320 * 240, false},      // one pixel too wide
        {4096, 320 * 240 - 1, false}, // one pixel too many
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.maxSide << " " << c.maxPixels);
        DecodeLimits limits;
        limits.maxSide = c.maxSide;
        limits.maxPixels = c.maxPixels;
        if (c.admitted) {
            PLBmp bmp;
            EXPECT_NO_THROW(jpeg::decode(bytes, bmp, limits));
        } else {
            EXPECT_EQ(decodeError(bytes, limits), PLErrorCode::TooLarge);
            MemorySource source(bytes);
            EXPECT_THROW(jpeg::readHeader(source, limits), PLTextException);
        }
    }
}

// A progressive file of thousands of tiny scans would keep the decoder busy without bound.
TEST(JpegDecoder, RefusesEndlessProgressiveScans)
{
    const std::vector<uint8_t> valid = readFile(dataPath("jpeg/pass/jpg-progressive.jpg"));
    // Repeat the file's first scan (DC coefficients, first pass) many times before the end
    // marker: each repetition decodes the same bits again, so only the number of scans grows.
    size_t firstSos = 0;
    for (size_t i = 2; i + 1 < valid.size() && firstSos == 0; ++i)
        if (valid[i] == 0xFF && valid[i + 1] == 0xDA)
            firstSos = i;
    ASSERT_GT(firstSos, 0u);
    size_t scanEnd = firstSos + 2;
    while (scanEnd + 1 < valid.size()
           && !(valid[scanEnd] == 0xFF && valid[scanEnd + 1] != 0
                && (valid[scanEnd + 1] < 0xD0 || valid[scanEnd + 1] > 0xD7)))
        ++scanEnd;
    ASSERT_EQ(valid[valid.size() - 2], 0xFF);
    ASSERT_EQ(valid[valid.size() - 1], 0xD9);
    const std::vector<uint8_t> scan(valid.begin() + ptrdiff_t(firstSos),
                                    valid.begin() + ptrdiff_t(scanEnd));
    auto withRepeats = [&](int repeats) {
        std::vector<uint8_t> out(valid.begin(), valid.end() - 2);
        for (int i = 0; i < repeats; ++i)
            out.insert(out.end(), scan.begin(), scan.end());
        out.push_back(0xFF);
        out.push_back(0xD9);
        return out;
    };
    PLBmp bmp;
    EXPECT_NO_THROW(jpeg::decode(withRepeats(400), bmp, DecodeLimits::defaults()));
    EXPECT_EQ(decodeError(withRepeats(600)), PLErrorCode::TooLarge);
}

TEST(JpegDecoder, ReadHeaderTouchesOnlyTheHeader)
{
    // A source that refuses reads beyond the first scan header proves that the header reader
    // stops there.
    class CountingSource : public MemorySource {
    public:
        using MemorySource::MemorySource;
        size_t readAt(uint64_t offset, std::span<uint8_t> dst) override
        {
            furthest = std::max<uint64_t>(furthest, offset + dst.size());
            return MemorySource::readAt(offset, dst);
        }
        uint64_t furthest = 0;
    };
    std::vector<uint8_t> bytes = readFile(dataPath("jpeg/pass/FujiFilm_DX-5.jpg"));
    bytes.resize(bytes.size() + (1 << 20), 0); // a megabyte of scan data after the header
    CountingSource source(bytes);
    const ImageInfo info = jpeg::readHeader(source, DecodeLimits::defaults());
    EXPECT_EQ(info.width, 350);
    EXPECT_LT(source.furthest, 65536u);
}

// A PNG file named .jpg: the content decides for PLAnyPicDecoder; the JPEG-only decoder, chosen
// by name, reports a damaged stream.
TEST(JpegDecoder, MisnamedFile)
{
    const std::string path = dataPath("jpeg/fail/jpg-size-6x6.jpg");
    PLAnyPicDecoder any;
    PLBmp bmp;
    any.makeBmpFromFile(path, bmp);
    EXPECT_EQ(bmp.width(), 6);
    EXPECT_EQ(any.readHeader(path).height, 6);
    PLJPEGDecoder jpegOnly;
    try {
        jpegOnly.makeBmpFromFile(path, bmp);
        ADD_FAILURE() << "decoded as JPEG";
    } catch (const PLTextException& e) {
        EXPECT_EQ(e.code(), PLErrorCode::Corrupt);
    }
}
