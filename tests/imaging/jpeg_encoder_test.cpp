// SPDX-License-Identifier: GPL-3.0-or-later
#include "imaging/codecs/jpeg/jpeg_codec.h"
#include "imaging/codecs/jpeg/jpeg_encoder.h"
#include "imaging/mem_sink.h"
#include "imaging/pl_exception.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

using namespace imaging;

namespace {

/// A smooth colour picture with one sharp edge, so that quality matters but stays measurable.
PLBmp photoLike(int width, int height, PixelFormat format, int32_t xRes, int32_t yRes)
{
    PLBmp bmp;
    bmp.create(width, height, format, xRes, yRes);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const int r = (x * 255) / std::max(1, width - 1);
            const int g = (y * 255) / std::max(1, height - 1);
            const int b = x > width / 2 ? 200 : 40;
            if (format == PixelFormat::L8) {
                bmp.row(y)[x] = uint8_t((r + g) / 2);
            } else {
                uint8_t* px = bmp.row(y) + 4 * x;
                px[0] = uint8_t(b);
                px[1] = uint8_t(g);
                px[2] = uint8_t(r);
                px[3] = 255;
            }
        }
    return bmp;
}

std::vector<uint8_t> encode(const PLBmp& bmp, int quality, size_t capacity = 1 << 20)
{
    PLJPEGEncoder encoder;
    encoder.setQuality(quality);
    PLMemSink sink;
    sink.open("test", capacity);
    encoder.makeFileFromBmp(bmp, sink);
    return std::vector<uint8_t>(sink.data(), sink.data() + sink.bytesWritten());
}

double meanDifference(const PLBmp& a, const PLBmp& b)
{
    double sum = 0;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x)
            for (int c = 0; c < 3; ++c) {
                const int va = a.isSingleChannel() ? a.row(y)[x] : a.row(y)[4 * x + c];
                const int vb = b.row(y)[4 * x + c];
                sum += std::abs(va - vb);
            }
    return sum / (3.0 * a.width() * a.height());
}

} // namespace

TEST(JpegEncoder, OutputDecodesBackWithOurDecoderAndDjpeg)
{
    struct Case {
        PixelFormat format;
        int32_t xRes, yRes;
        int32_t expectedX, expectedY;
    };
    const Case cases[] = {
        {PixelFormat::X8R8G8B8, 300, 150, 300, 150},
        {PixelFormat::A8R8G8B8, 72, 72, 72, 72},
        {PixelFormat::L8, 96, 96, 96, 96},
        {PixelFormat::X8R8G8B8, 100000, -5, 65535, 0}, // clamped into JFIF's 16 bits
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(pixelFormatName(c.format));
        const PLBmp source = photoLike(67, 45, c.format, c.xRes, c.yRes);
        const std::vector<uint8_t> file = encode(source, 90);
        ASSERT_GT(file.size(), 4u);
        EXPECT_EQ(file[0], 0xFF);
        EXPECT_EQ(file[1], 0xD8);
        EXPECT_EQ(file[file.size() - 2], 0xFF); // the reported size ends at the end marker
        EXPECT_EQ(file[file.size() - 1], 0xD9);

        PLBmp decoded;
        jpeg::decode(file, decoded, DecodeLimits::defaults());
        EXPECT_EQ(decoded.width(), 67);
        EXPECT_EQ(decoded.height(), 45);
        EXPECT_EQ(decoded.xResolution(), c.expectedX);
        EXPECT_EQ(decoded.yResolution(), c.expectedY);
        // Quality 90 on a smooth picture: errors are small on average (the colour edge rings,
        // and chroma is subsampled, so the largest single error says little).
        EXPECT_LE(meanDifference(source, decoded), 2.0);

        const std::string path = ::testing::TempDir() + "velkor_encoder_test.jpg";
        std::ofstream(path, std::ios::binary)
            .write(reinterpret_cast<const char*>(file.data()), std::streamsize(file.size()));
        const auto ref = testsupport::runPnmCommand(
            "djpeg -dct float -pnm " + testsupport::shellQuote(path) + " 2>/dev/null");
        EXPECT_EQ(testsupport::maxChannelDifference(decoded, ref), 0);
        std::remove(path.c_str());
    }
}

TEST(JpegEncoder, QualityControlsSize)
{
    const PLBmp source = photoLike(128, 96, PixelFormat::X8R8G8B8, 0, 0);
    EXPECT_LT(encode(source, 50).size(), encode(source, 90).size());
    EXPECT_LT(encode(source, 90).size(), encode(source, 100).size());
}

TEST(JpegEncoder, OverflowingTheSinkFails)
{
    const PLBmp source = photoLike(128, 96, PixelFormat::X8R8G8B8, 0, 0);
    const size_t needed = encode(source, 90).size();
    // Too small for the headers alone, too small by one byte, and exactly enough.
    for (size_t capacity : {size_t(10), needed - 1}) {
        SCOPED_TRACE(capacity);
        try {
            encode(source, 90, capacity);
            ADD_FAILURE() << "encoded into a sink that is too small";
        } catch (const PLTextException& e) {
            EXPECT_EQ(e.code(), PLErrorCode::BufferOverflow);
        }
    }
    EXPECT_EQ(encode(source, 90, needed).size(), needed);
}
