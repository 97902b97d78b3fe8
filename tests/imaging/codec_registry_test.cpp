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

// Copies the listed values and zero-pads them up to `size`. A list longer than `size` is kept
// whole. For example, bytes({0x0A, 5, 1, 8}, 128) gives 128 bytes, of which the last 124 are zero.
std::vector<uint8_t> bytes(std::initializer_list<int> values, size_t size = 0)
{
    std::vector<uint8_t> out(values.begin(), values.end());
    if (out.size() < size)
        out.resize(size);
    return out;
}

/// A little-endian TIFF header with a first directory of SHORT/LONG entries {tag, value}.
std::vector<uint8_t> tiffWithTags(std::initializer_list<std::pair<uint16_t, uint32_t>> tags)
{
    // Starts with the little-endian byte order, the 42 marker and a first-directory offset of 8,
    // so the directory begins right after these eight bytes. The entry count is written as a
    // single byte followed by a zero, so it holds at most 255 tags.
    std::vector<uint8_t> out = bytes({'I', 'I', 42, 0, 8, 0, 0, 0});
    out.push_back(uint8_t(tags.size()));
    out.push_back(0);
    for (const auto& [tag, value] : tags) {
        // Every entry gets type 4 and count 1, whatever the tag. The value goes inline in the last
        // four bytes, low byte first.
        const uint8_t entry[12] = {uint8_t(tag),
                                   uint8_t(tag >> 8),
                                   4,
                                   0,
                                   1,
                                   0,
                                   0,
                                   0,
                                   uint8_t(value),
                                   uint8_t(value >> 8),
                                   uint8_t(value >> 16),
                                   uint8_t(value >> 24)};
        out.insert(out.end(), entry, entry + 12);
    }
    // Four zero bytes end the directory with a next-directory offset of 0, so the file has exactly
    // one directory.
    out.resize(out.size() + 4);
    return out;
}

/// An ISO BMFF file type box with a major brand and compatible brands.
std::vector<uint8_t> ftyp(std::initializer_list<const char*> brands)
{
    // The box size is its 8-byte header plus 4 bytes per brand plus the 4-byte minor version. For
    // {"heic", "mif1", "heic"} that is 12 + 12 = 24. The size sits in one byte, so it must stay
    // under 256.
    std::vector<uint8_t> out = bytes({0, 0, 0, int(12 + 4 * brands.size()), 'f', 't', 'y', 'p'});
    bool first = true;
    for (const char* brand : brands) {
        // Exactly four characters are copied from each brand, so shorter brands must be padded
        // with spaces, as "crx " is.
        out.insert(out.end(), brand, brand + 4);
        // The first brand is the major brand, and the minor version follows it; the remaining
        // brands are the compatible list.
        if (first)
            out.insert(out.end(), 4, 0); // minor version
        first = false;
    }
    // Pads the box with zeros to a fixed 64-byte head.
    out.resize(64);
    return out;
}

// Returns an empty name when codecFor recognises nothing, so the cases expecting "" assert that
// the content is refused.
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
    // The EMF head has a 1 in its first byte and " EMF" at offset 40; every other byte is zero.
    std::vector<uint8_t> emf(100);
    emf[0] = 1;
    std::memcpy(&emf[40], " EMF", 4);
    // The PICT head is a zeroed 512-byte preamble. Ten bytes past the preamble it carries the
    // version-2 opcode bytes 00 11 02 FF.
    std::vector<uint8_t> pict(600);
    pict[512 + 10] = 0x00;
    pict[512 + 11] = 0x11;
    pict[512 + 12] = 0x02;
    pict[512 + 13] = 0xFF;
    // The TGA header has image type 2 at byte 2, a width of 4 and a height of 3 at bytes 12 and
    // 14, and 24 bits per pixel at byte 16.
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
        {"HEIC", ftyp({"heic", "mif1", "heic"})},
        {"HEIC", ftyp({"mif1", "mif1", "miaf"})}, // plain HEIF
        {"AVIF", ftyp({"avif", "mif1", "avif", "miaf"})},
        {"AVIF", ftyp({"mif1", "miaf", "avif"})}, // AVIF named only among the compatible
        {"RAW", ftyp({"crx ", "crx ", "isom"})},  // Canon CR3
        {"", ftyp({"isom", "isom", "mp41"})},     // an MP4 video
        {"JPEG XL", bytes({0xFF, 0x0A, 0xFA, 0x12}, 32)},
        {"JPEG XL", bytes({0, 0, 0, 12, 'J', 'X', 'L', ' ', 0x0D, 0x0A, 0x87, 0x0A}, 32)},
        {"WebP", bytes({'R', 'I', 'F', 'F', 0, 1, 0, 0, 'W', 'E', 'B', 'P', 'V', 'P', '8', ' '})},
        {"", bytes({'R', 'I', 'F', 'F', 0, 1, 0, 0, 'W', 'A', 'V', 'E', 'f', 'm', 't', ' '}, 64)},
        {"RAW", bytes({'I', 'I', 'R', 'O', 8, 0, 0, 0}, 64)}, // Olympus ORF
        {"RAW", bytes({'I', 'I', 'U', 0, 8, 0, 0, 0}, 64)},   // Panasonic RW2
        {"RAW", bytes({'F', 'U', 'J', 'I', 'F', 'I', 'L', 'M', 'C', 'C', 'D', '-', 'R', 'A', 'W'})},
        {"RAW", bytes({'I', 'I', 42, 0, 16, 0, 0, 0, 'C', 'R', 2, 0}, 64)}, // Canon CR2
        // TIFF-structured files: DNG, a colour filter array, and the Nikon/Sony layout of a
        // reduced first picture with sub-directories and a camera maker are raw; a TIFF that
        // lacks one of these marks stays TIFF.
        {"RAW", tiffWithTags({{256, 64}, {0xC612, 0x00000401}})},
        {"RAW", tiffWithTags({{256, 64}, {262, 32803}})},
        {"RAW", tiffWithTags({{254, 1}, {271, 200}, {330, 300}})},
        {"TIFF", tiffWithTags({{254, 1}, {330, 300}})},
        {"TIFF", tiffWithTags({{254, 0}, {271, 200}, {330, 300}})},
        {"TIFF", tiffWithTags({{256, 64}, {262, 2}, {271, 200}})},
        {"", bytes({'h', 'e', 'l', 'l', 'o'}, 64)},
    };
    // The trace names only the expected format, so several cases share one label; the EXPECT
    // output still shows the sniffed name against it.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.expected);
        EXPECT_EQ(sniffedName(c.head), c.expected);
    }
}

// Content that no codec claims must fail through the any-format decoder with the UnknownFormat
// code, not with a different code.
TEST(CodecRegistry, UnknownContentFailsWithItsOwnCode)
{
    PLAnyPicDecoder decoder;
    const std::vector<uint8_t> text(100, 'x');
    PLBmp bmp;
    try {
        decoder.makeBmpFromMemory(text, bmp);
        // Reached only if decoding succeeds. An exception other than PLTextException escapes and
        // fails the test.
        FAIL();
    } catch (const PLTextException& e) {
        EXPECT_EQ(e.code(), PLErrorCode::UnknownFormat);
    }
}
