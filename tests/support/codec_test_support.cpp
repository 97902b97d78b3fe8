// SPDX-License-Identifier: GPL-3.0-or-later
#include "support/codec_test_support.h"

#include "imaging/pic_decoder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <unistd.h>

#include <jpeglib.h>

namespace testsupport {

std::optional<imaging::PLErrorCode> decodeError(DecodeFunction decode,
                                                std::span<const uint8_t> data,
                                                const imaging::DecodeLimits& limits)
{
    try {
        imaging::PLBmp bmp;
        decode(data, bmp, limits);
        return std::nullopt;
    } catch (const imaging::PLTextException& e) {
        return e.code();
    }
}

std::optional<imaging::PLErrorCode> headerError(HeaderFunction readHeader,
                                                std::span<const uint8_t> data,
                                                const imaging::DecodeLimits& limits)
{
    try {
        imaging::MemorySource source(data);
        readHeader(source, limits);
        return std::nullopt;
    } catch (const imaging::PLTextException& e) {
        return e.code();
    }
}

std::string writeTempFile(const std::string& name, std::span<const uint8_t> data)
{
    const auto dir = std::filesystem::temp_directory_path()
                     / ("velkor-codec-tests-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    const auto path = dir / name;
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data.data()), std::streamsize(data.size()));
    return path.string();
}

void putU16le(std::vector<uint8_t>& out, uint32_t value)
{
    out.push_back(uint8_t(value));
    out.push_back(uint8_t(value >> 8));
}

void putU32le(std::vector<uint8_t>& out, uint32_t value)
{
    putU16le(out, value & 0xFFFF);
    putU16le(out, value >> 16);
}

void setU16le(std::vector<uint8_t>& out, size_t offset, uint32_t value)
{
    out.at(offset) = uint8_t(value);
    out.at(offset + 1) = uint8_t(value >> 8);
}

void setU32le(std::vector<uint8_t>& out, size_t offset, uint32_t value)
{
    setU16le(out, offset, value & 0xFFFF);
    setU16le(out, offset + 2, value >> 16);
}

std::vector<uint8_t> alphaPlane(const imaging::PLBmp& bmp)
{
    std::vector<uint8_t> alpha;
    alpha.reserve(size_t(bmp.width()) * size_t(bmp.height()));
    for (int y = 0; y < bmp.height(); ++y)
        for (int x = 0; x < bmp.width(); ++x)
            alpha.push_back(bmp.row(y)[4 * x + 3]);
    return alpha;
}

imaging::PLBmp decodeAny(std::span<const uint8_t> data, const imaging::DecodeLimits& limits)
{
    imaging::PLAnyPicDecoder decoder(limits);
    imaging::PLBmp bmp;
    decoder.makeBmpFromMemory(data, bmp, imaging::PixelFormat::A8R8G8B8);
    return bmp;
}

std::optional<imaging::PLErrorCode> errorOf(const std::function<void()>& action)
{
    try {
        action();
    } catch (const imaging::PLTextException& e) {
        return e.code();
    }
    return std::nullopt;
}

void appendBigEndian(std::vector<uint8_t>& out, uint64_t value, int bytes)
{
    for (int i = bytes - 1; i >= 0; --i)
        out.push_back(uint8_t(value >> (8 * i)));
}

void expectCrossCheck(uint64_t own, uint64_t reference, const char* difference)
{
    if (difference)
        EXPECT_NE(own, reference) << "agrees now: drop the difference \"" << difference << "\"";
    else
        EXPECT_EQ(own, reference);
}

std::vector<uint8_t> greyJpeg(int width, int height, const std::function<uint8_t(int, int)>& pixel,
                              JpegCoding coding)
{
    jpeg_compress_struct cinfo {};
    jpeg_error_mgr errors {};
    cinfo.err = jpeg_std_error(&errors); // a test's own valid input: the library cannot fail
    jpeg_create_compress(&cinfo);
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    jpeg_mem_dest(&cinfo, &buffer, &size);
    cinfo.image_width = JDIMENSION(width);
    cinfo.image_height = JDIMENSION(height);
    cinfo.input_components = 1;
    cinfo.in_color_space = JCS_GRAYSCALE;
    jpeg_set_defaults(&cinfo);
    jpeg_set_quality(&cinfo, 90, TRUE);
    cinfo.arith_code = coding.arithmetic ? TRUE : FALSE;
    cinfo.restart_in_rows = coding.restartRows;
    if (coding.progressive)
        jpeg_simple_progression(&cinfo);
    jpeg_start_compress(&cinfo, TRUE);
    std::vector<JSAMPLE> row(static_cast<size_t>(width));
    while (cinfo.next_scanline < cinfo.image_height) {
        const int y = int(cinfo.next_scanline);
        for (int x = 0; x < width; ++x)
            row[size_t(x)] = pixel(x, y);
        JSAMPROW rows[1] = {row.data()};
        jpeg_write_scanlines(&cinfo, rows, 1);
    }
    jpeg_finish_compress(&cinfo);
    std::vector<uint8_t> out(buffer, buffer + size);
    jpeg_destroy_compress(&cinfo);
    std::free(buffer);
    return out;
}

void setJpegSize(std::vector<uint8_t>& jpeg, uint16_t width, uint16_t height)
{
    for (size_t i = 2; i + 9 < jpeg.size(); ++i) {
        const uint8_t marker = jpeg[i + 1];
        if (jpeg[i] == 0xFF && marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8
            && marker != 0xCC) {
            jpeg[i + 5] = uint8_t(height >> 8), jpeg[i + 6] = uint8_t(height);
            jpeg[i + 7] = uint8_t(width >> 8), jpeg[i + 8] = uint8_t(width);
            return;
        }
    }
    throw std::runtime_error("no frame header");
}

} // namespace testsupport
