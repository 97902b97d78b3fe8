// SPDX-License-Identifier: GPL-3.0-or-later
#include "imaging/codec.h"
#include "imaging/pic_decoder.h"
#include "imaging/pl_exception.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

using namespace imaging;

namespace {

std::vector<uint8_t> bytes(std::initializer_list<int> values, size_t size = 0)
{
    std::vector<uint8_t> out(values.begin(), values.end());
    if (out.size() < size)
        out.resize(size);
    return out;
}

std::string sniffedName(const std::vector<uint8_t>& head)
{
    const FormatCodec* codec = codecFor(head);
    return codec ? codec->name : "";
}

} // namespace

TEST(CodecRegistry, RecognisesFormatsByContent)
{
    struct Case {
        const char* expected;
        std::vector<uint8_t> head;
    };
    std::vector<uint8_t> emf(100);
    emf[0] = 1;
    std::memcpy(&emf[40], " EMF", 4);
    std::vector<uint8_t> pict(600);
    pict[512 + 10] = 0x00;
    pict[512 + 11] = 0x11;
    pict[512 + 12] = 0x02;
    pict[512 + 13] = 0xFF;
    std::vector<uint8_t> tga = bytes({0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 4, 0, 3, 0, 24, 0});
    const Case cases[] = {
        {"JPEG", bytes({0xFF, 0xD8, 0xFF, 0xE0})},
        {"PNG", bytes({0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A})},
        {"GIF", bytes({'G', 'I', 'F', '8', '9', 'a'})},
        {"TIFF", bytes({'I', 'I', 42, 0})},
        {"TIFF", bytes({'M', 'M', 0, 42})},
        {"BMP", bytes({'B', 'M', 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 40, 0, 0, 0})},
        {"PCX", bytes({0x0A, 5, 1, 8}, 128)},
        {"PGM/PPM", bytes({'P', '5', '\n'})},
        {"SGI", bytes({0x01, 0xDA, 1, 1}, 512)},
        {"PSD", bytes({'8', 'B', 'P', 'S', 0, 1}, 26)},
        {"IFF", bytes({'F', 'O', 'R', 'M', 0, 0, 0, 4, 'I', 'L', 'B', 'M'})},
        {"EMF", emf},
        {"WMF", bytes({0xD7, 0xCD, 0xC6, 0x9A}, 22)},
        {"WMF", bytes({1, 0, 9, 0, 0, 3}, 18)},
        {"PCT", pict},
        {"TGA", tga},
        {"", bytes({'h', 'e', 'l', 'l', 'o'}, 64)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.expected);
        EXPECT_EQ(sniffedName(c.head), c.expected);
    }
}

TEST(CodecRegistry, UnknownContentFailsWithItsOwnCode)
{
    PLAnyPicDecoder decoder;
    const std::vector<uint8_t> text(100, 'x');
    PLBmp bmp;
    try {
        decoder.makeBmpFromMemory(text, bmp);
        FAIL();
    } catch (const PLTextException& e) {
        EXPECT_EQ(e.code(), PLErrorCode::UnknownFormat);
    }
}
