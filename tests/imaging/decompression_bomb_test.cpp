// SPDX-License-Identifier: GPL-3.0-or-later
// Files of every format whose headers claim enormous pictures must be refused at once, before
// the decoder allocates anything of that size.
#include "imaging/pic_decoder.h"
#include "imaging/pl_exception.h"
#include "support/codec_test_support.h"
#include "support/memory_peak.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <functional>
#include <set>

using imaging::PLErrorCode;
using Bytes = std::vector<uint8_t>;

namespace {

// The 16-bit writers keep only the low 16 bits of `v`. That is why the formats with 16-bit sides
// are given at most 65535: 100000 would be written as 34464.
void be16(Bytes& b, uint32_t v)
{
    b.push_back(uint8_t(v >> 8));
    b.push_back(uint8_t(v));
}
// Writes the high half first for big-endian order; le32 writes the low half first.
void be32(Bytes& b, uint32_t v)
{
    be16(b, v >> 16);
    be16(b, v & 0xFFFF);
}
void le16(Bytes& b, uint32_t v)
{
    b.push_back(uint8_t(v));
    b.push_back(uint8_t(v >> 8));
}
void le32(Bytes& b, uint32_t v)
{
    le16(b, v & 0xFFFF);
    le16(b, v >> 16);
}
// Copies characters up to, but not including, the terminating NUL.
void text(Bytes& b, const char* s)
{
    while (*s)
        b.push_back(uint8_t(*s++));
}
void zeros(Bytes& b, size_t n)
{
    b.insert(b.end(), n, 0);
}
// Overwrites in place without a bounds check, so `at + 1` must lie inside `b`.
void patchBe16(Bytes& b, size_t at, uint32_t v)
{
    b[at] = uint8_t(v >> 8);
    b[at + 1] = uint8_t(v);
}
void patchLe32(Bytes& b, size_t at, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        b[at + size_t(i)] = uint8_t(v >> (8 * i));
}

// A bitwise reflected CRC-32 with an all-ones start and a final inversion, as PNG chunks require.
// `0u - (crc & 1u)` is all ones when the low bit is set and zero otherwise, so the polynomial is
// XORed in only then.
uint32_t crc32(const uint8_t* data, size_t size)
{
    uint32_t crc = 0xFFFFFFFFu;
    for (size_t i = 0; i < size; ++i) {
        crc ^= data[i];
        for (int k = 0; k < 8; ++k)
            crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

// Writes the payload length, then the type and payload. The CRC covers only the type and payload,
// which is why `start` is taken after the length.
void pngChunk(Bytes& b, const char* type, const Bytes& payload)
{
    be32(b, uint32_t(payload.size()));
    const size_t start = b.size();
    text(b, type);
    b.insert(b.end(), payload.begin(), payload.end());
    be32(b, crc32(b.data() + start, b.size() - start));
}

Bytes sample(const char* relative)
{
    return testsupport::readFile(testsupport::dataPath(relative));
}

// Patches the first SOF0, SOF1 or SOF2 marker. Height sits 5 bytes past the marker and width 7
// bytes past it, after the marker, the segment length and the precision byte.
Bytes jpegBomb(uint32_t w, uint32_t h)
{
    // A real file with its frame header patched.
    Bytes b = sample("jpeg/pass/hopper_gray.jpg");
    // The bound `i + 9 < b.size()` guarantees that both patched words lie inside the file.
    for (size_t i = 2; i + 9 < b.size(); ++i) {
        if (b[i] == 0xFF && (b[i + 1] == 0xC0 || b[i + 1] == 0xC1 || b[i + 1] == 0xC2)) {
            patchBe16(b, i + 5, h);
            patchBe16(b, i + 7, w);
            return b;
        }
    }
    // If the sample has no frame header, the test throws instead of running on an unpatched file
    // that would decode normally.
    throw std::runtime_error("no frame header");
}

/// A tiny arithmetic-coded greyscale file with its frame header patched.
Bytes arithmeticJpegBomb(uint16_t w, uint16_t h, bool progressive)
{
    // Only the size that setJpegSize writes into the file matters; the 16 x 16 gradient just gives
    // the coder some data.
    Bytes b = testsupport::greyJpeg(16, 16, [](int x, int y) { return uint8_t(x * 16 + y); },
                                    {true, progressive});
    testsupport::setJpegSize(b, w, h);
    return b;
}

// The IHDR is 8-bit RGB with no interlace, followed by a one-chunk IDAT of a few bytes and an
// empty IEND. The data is far too short for the claimed size.
Bytes pngBomb(uint32_t w, uint32_t h)
{
    Bytes b {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    Bytes ihdr;
    be32(ihdr, w);
    be32(ihdr, h);
    ihdr.insert(ihdr.end(), {8, 2, 0, 0, 0});
    pngChunk(b, "IHDR", ihdr);
    pngChunk(b, "IDAT", {0x78, 0x9C, 0x63, 0x00, 0x00, 0x00, 0x01, 0x00, 0x01});
    pngChunk(b, "IEND", {});
    return b;
}

// The logical screen and the one image descriptor both claim w x h. A two-entry global colour
// table is followed by a single short data sub-block and the trailer.
Bytes gifBomb(uint32_t w, uint32_t h)
{
    Bytes b;
    text(b, "GIF89a");
    le16(b, w);
    le16(b, h);
    b.insert(b.end(), {0x80, 0, 0, 0, 0, 0, 255, 255, 255});
    b.push_back(',');
    le32(b, 0);
    le16(b, w);
    le16(b, h);
    b.insert(b.end(), {0, 2, 2, 0x4C, 0x01, 0, ';'});
    return b;
}

// The directory has nine entries, so the strip data starts at 8 + 2 + 9 * 12 + 4 = 122, right
// after the next-directory offset. All h rows sit in one strip whose byte count is 16, and those
// 16 zero bytes are all the data the file holds.
Bytes tiffBomb(uint32_t w, uint32_t h, uint16_t compression, uint16_t bitsPerSample = 8)
{
    Bytes b;
    text(b, "II");
    le16(b, 42);
    le32(b, 8);
    const uint32_t entries = 9;
    const uint32_t dataOffset = 8 + 2 + entries * 12 + 4;
    le16(b, entries);
    auto entry = [&](uint16_t tag, uint16_t type, uint32_t value) {
        le16(b, tag);
        le16(b, type);
        le32(b, 1);
        le32(b, value);
    };
    entry(256, 4, w); // width
    entry(257, 4, h); // height
    entry(258, 3, bitsPerSample);
    entry(259, 3, compression);
    entry(262, 3, 1);          // black is zero
    entry(273, 4, dataOffset); // strip offset
    entry(277, 3, 1);          // samples per pixel
    entry(278, 4, h);          // rows per strip
    entry(279, 4, 16);         // strip byte count
    le32(b, 0);
    zeros(b, 16);
    return b;
}

// The file is 70 bytes: a 14-byte file header, a 40-byte info header and 16 data bytes. It is
// uncompressed 24-bit with a positive height, so rows run bottom-up.
Bytes bmpBomb(uint32_t w, uint32_t h)
{
    Bytes b;
    text(b, "BM");
    le32(b, 54 + 16);
    le32(b, 0);
    le32(b, 54);
    le32(b, 40);
    le32(b, w);
    le32(b, h);
    le16(b, 1);
    le16(b, 24);
    le32(b, 0);
    le32(b, 0);
    le32(b, 2835);
    le32(b, 2835);
    le32(b, 0);
    le32(b, 0);
    zeros(b, 16);
    return b;
}

// The window runs from 0,0 to w-1,h-1, so it spans w x h. Bytes per line is written as w in 16
// bits, and the plane count is 3.
Bytes pcxBomb(uint32_t w, uint32_t h)
{
    Bytes b {0x0A, 5, 1, 8};
    le16(b, 0);
    le16(b, 0);
    le16(b, w - 1);
    le16(b, h - 1);
    le16(b, 72);
    le16(b, 72);
    zeros(b, 48 + 1);
    b.push_back(3);
    le16(b, w);
    le16(b, 1);
    // Pads the header to 128 bytes before the 64 zero data bytes.
    zeros(b, 128 - b.size());
    zeros(b, 64);
    return b;
}

// A binary PPM header claiming w x h at a maximum value of 255, followed by only 48 zero bytes.
Bytes pnmBomb(uint32_t w, uint32_t h)
{
    Bytes b;
    text(b, ("P6\n" + std::to_string(w) + " " + std::to_string(h) + "\n255\n").c_str());
    zeros(b, 48);
    return b;
}

// Uncompressed true-colour with no colour map, 24 bits per pixel, and descriptor 0x20 for rows
// stored top-down.
Bytes tgaBomb(uint32_t w, uint32_t h)
{
    Bytes b {0, 0, 2, 0, 0, 0, 0, 0};
    le16(b, 0);
    le16(b, 0);
    le16(b, w);
    le16(b, h);
    b.push_back(24);
    b.push_back(0x20);
    zeros(b, 48);
    return b;
}

// The header sets three channels of one byte each, stored verbatim with values from 0 to 255. It
// is then padded to the 512-byte header size before 64 data bytes.
Bytes sgiBomb(uint32_t w, uint32_t h)
{
    Bytes b;
    be16(b, 474);
    b.push_back(0); // verbatim
    b.push_back(1); // one byte per channel
    be16(b, 3);
    be16(b, w);
    be16(b, h);
    be16(b, 3);
    be32(b, 0);
    be32(b, 255);
    zeros(b, 512 - b.size());
    zeros(b, 64);
    return b;
}

// Version 2 stores both sides in 32 bits, height first. The header is followed by three channels
// of 8 bits, empty colour-mode, resource and layer sections, and compression 0.
Bytes psdBomb(uint32_t w, uint32_t h)
{
    // The large-document variant, whose sides reach 300000.
    Bytes b;
    text(b, "8BPS");
    be16(b, 2);
    zeros(b, 6);
    be16(b, 3);
    be32(b, h);
    be32(b, w);
    be16(b, 8);
    be16(b, 3);
    be32(b, 0);
    be32(b, 0);
    be32(b, 0);
    be32(b, 0); // the large variant's layer section length has 8 bytes
    be16(b, 0);
    zeros(b, 64);
    return b;
}

// The BMHD chunk is 20 bytes: w x h at origin 0,0, 24 planes, no masking or compression, a 1:1
// aspect and a 65535 x 65535 page. Its BODY holds only 64 zero bytes, and the FORM size counts
// everything after the size field.
Bytes iffBomb(uint32_t w, uint32_t h)
{
    Bytes body;
    text(body, "ILBM");
    text(body, "BMHD");
    be32(body, 20);
    be16(body, w);
    be16(body, h);
    be16(body, 0);
    be16(body, 0);
    body.insert(body.end(), {24, 0, 0, 0});
    be16(body, 0);
    body.insert(body.end(), {1, 1});
    be16(body, 65535);
    be16(body, 65535);
    text(body, "BODY");
    be32(body, 64);
    zeros(body, 64);
    Bytes b;
    text(b, "FORM");
    be32(b, uint32_t(body.size()));
    b.insert(b.end(), body.begin(), body.end());
    return b;
}

// A version 2 picture whose frame runs from -half to +half on both axes.
Bytes pictBomb(uint16_t half)
{
    // `low` is the 16-bit two's-complement form of -half. For half = 8000, low is 57536 and the
    // frame spans 16000 x 16000.
    const uint32_t low = 65536u - half;
    Bytes b;
    zeros(b, 512);
    be16(b, 0);
    for (uint32_t v : {low, low, uint32_t(half), uint32_t(half)})
        be16(b, v);
    // After the zeroed size word and the frame come the version-2 opcode and the extended header
    // opcode. The source resolution is 72.0 in 16.16 fixed point, a source rectangle equal to the
    // frame follows, and the end-of-picture opcode closes the file.
    be32(b, 0x001102FF);
    be16(b, 0x0C00);
    be16(b, 0xFFFE);
    be16(b, 0);
    be32(b, 0x00480000);
    be32(b, 0x00480000);
    for (uint32_t v : {low, low, uint32_t(half), uint32_t(half)})
        be16(b, v);
    be32(b, 0);
    be16(b, 0x00FF);
    return b;
}

// A placeable header whose box runs from `low` to `high` on both axes at `unitsPerInch`.
Bytes wmfBox(int16_t low, int16_t high, uint16_t unitsPerInch)
{
    // Bytes 6 to 13 of the placeable header hold the box and bytes 14 and 15 the units per inch.
    // The checksum at byte 20 is the XOR of the ten words before it, so it is recomputed after
    // patching. For example, wmfBox(0, 16000, 96) claims 16000 units at 96 units per inch.
    Bytes b = sample("wmf/pass/arrow01.wmf");
    if (!(b[0] == 0xD7 && b[1] == 0xCD))
        throw std::runtime_error("arrow01.wmf lost its placeable header");
    for (size_t at : {6u, 8u})
        b[at] = uint8_t(uint16_t(low)), b[at + 1] = uint8_t(uint16_t(low) >> 8);
    for (size_t at : {10u, 12u})
        b[at] = uint8_t(uint16_t(high)), b[at + 1] = uint8_t(uint16_t(high) >> 8);
    b[14] = uint8_t(unitsPerInch), b[15] = uint8_t(unitsPerInch >> 8);
    uint16_t checksum = 0;
    for (size_t i = 0; i < 20; i += 2)
        checksum ^= uint16_t(b[i] | (b[i + 1] << 8));
    b[20] = uint8_t(checksum), b[21] = uint8_t(checksum >> 8);
    return b;
}

/// test-009.emf with a frame of `width` x `height` pixels at the 96 dpi it is drawn at.
Bytes emfFrame(int32_t width, int32_t height)
{
    // The frame rectangle's left and top at bytes 24 and 28 are zeroed. Its right and bottom at 32
    // and 36 are set in 0.01 mm, so 16000 pixels at 96 dpi become lround(16000 * 2540 / 96) =
    // 423333.
    Bytes b = sample("emf/pass/test-009.emf");
    patchLe32(b, 24, 0);
    patchLe32(b, 28, 0);
    patchLe32(b, 32, uint32_t(std::lround(width * 2540.0 / 96))); // 0.01 mm
    patchLe32(b, 36, uint32_t(std::lround(height * 2540.0 / 96)));
    return b;
}

// `accepted` lists the error codes a refusal may carry; any other code fails the case.
struct BombCase {
    const char* format;
    std::function<Bytes()> build;
    std::set<PLErrorCode> accepted;
};

// The file is built before the memory and time measurements start, so reading a sample is not
// counted. The decode must throw a PLTextException with an accepted code within one second, grow
// memory by less than 32 MiB and leave the picture empty. Other exception types escape and fail
// the test.
void expectRefusedAtOnce(const BombCase& c)
{
    SCOPED_TRACE(c.format);
    const Bytes file = c.build();
    imaging::PLAnyPicDecoder decoder;
    imaging::PLBmp bmp;
    const testsupport::PeakMemory memory;
    const auto start = std::chrono::steady_clock::now();
    try {
        decoder.makeBmpFromMemory(file, bmp, imaging::PixelFormat::X8R8G8B8);
        // A successful decode is recorded as a failure, but the time, memory and size checks still
        // run.
        ADD_FAILURE() << "decoded a bomb to " << bmp.width() << " x " << bmp.height();
    } catch (const imaging::PLTextException& e) {
        EXPECT_TRUE(c.accepted.count(e.code())) << "code " << int(e.code()) << ": " << e.what();
    }
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    EXPECT_LT(seconds, 1.0);
    EXPECT_LT(memory.growthKiB(), 32 * 1024);
    EXPECT_EQ(bmp.width(), 0);
}

} // namespace

// Every claim here is beyond the limits, so the header alone must fail with TooLarge. Formats
// whose sides are 16-bit get values up to 65535, and the others get 100000, or 300000 for the
// large PSD variant.
TEST(DecompressionBombs, EnormousClaimedSizesAreRefusedBeforeAllocating)
{
    // Each format's largest size, or 100000 x 100000 where the format goes beyond it.
    const std::set<PLErrorCode> tooLarge {PLErrorCode::TooLarge};
    const std::vector<BombCase> cases = {
        {"jpeg", [] { return jpegBomb(65535, 65535); }, tooLarge},
        {"png", [] { return pngBomb(100000, 100000); }, tooLarge},
        {"gif", [] { return gifBomb(65535, 65535); }, tooLarge},
        {"tiff", [] { return tiffBomb(100000, 100000, 1); }, tooLarge},
        {"bmp", [] { return bmpBomb(100000, 100000); }, tooLarge},
        {"pcx", [] { return pcxBomb(65534, 65535); }, tooLarge},
        {"pnm", [] { return pnmBomb(100000, 100000); }, tooLarge},
        {"tga", [] { return tgaBomb(65535, 65535); }, tooLarge},
        {"sgi", [] { return sgiBomb(65535, 65535); }, tooLarge},
        {"psd", [] { return psdBomb(300000, 300000); }, tooLarge},
        {"iff", [] { return iffBomb(65535, 65535); }, tooLarge},
        {"pict", [] { return pictBomb(32766); }, tooLarge},
        {"wmf", [] { return wmfBox(-32768, 32767, 1); }, tooLarge},
        {"emf", [] { return emfFrame(99999, 99999); }, tooLarge},
    };
    for (const BombCase& c : cases)
        expectRefusedAtOnce(c);
}

TEST(DecompressionBombs, TinyFilesClaimingLargePicturesWithinTheLimitsFailBeforeAllocating)
{
    // 256 megapixels, which the limits admit, claimed by files of a few dozen bytes whose data
    // could never fill them even at their format's best compression. A drawing has no such
    // bound; it is refused for claiming more canvas than any real drawing of its size does.
    constexpr uint32_t kSide = 16000;
    // At 16000 x 16000 = 256,000,000 pixels the size passes the limits, so the refusal must come
    // from judging the data, as Truncated or Corrupt.
    const std::set<PLErrorCode> refused {PLErrorCode::Truncated, PLErrorCode::Corrupt};
    const std::vector<BombCase> cases = {
        {"jpeg", [] { return jpegBomb(kSide, kSide); }, refused},
        {"png", [] { return pngBomb(kSide, kSide); }, refused},
        {"gif", [] { return gifBomb(kSide, kSide); }, refused},
        {"tiff", [] { return tiffBomb(kSide, kSide, 1); }, refused},
        {"tiff packbits", [] { return tiffBomb(kSide, kSide, 32773); }, refused},
        {"tiff deflate", [] { return tiffBomb(kSide, kSide, 8); }, refused},
        {"jpeg arithmetic", [] { return arithmeticJpegBomb(kSide, kSide, false); }, refused},
        {"jpeg arithmetic progressive", [] { return arithmeticJpegBomb(kSide, kSide, true); },
         refused},
        // Fax codes a row in one bit at best, ThunderScan and NeXT 63 pixels in a byte; JPEG
        // holds to the arithmetic coding's bound and the rest to a general ceiling.
        {"tiff ccitt rle", [] { return tiffBomb(kSide, kSide, 2, 1); }, refused},
        {"tiff group 3", [] { return tiffBomb(kSide, kSide, 3, 1); }, refused},
        {"tiff group 4", [] { return tiffBomb(kSide, kSide, 4, 1); }, refused},
        {"tiff ccitt rle/w", [] { return tiffBomb(kSide, kSide, 32771, 1); }, refused},
        {"tiff old jpeg", [] { return tiffBomb(kSide, kSide, 6); }, refused},
        {"tiff jpeg", [] { return tiffBomb(kSide, kSide, 7); }, refused},
        {"tiff thunderscan", [] { return tiffBomb(kSide, kSide, 32809, 4); }, refused},
        {"tiff next", [] { return tiffBomb(kSide, kSide, 32766, 2); }, refused},
        {"tiff lzma", [] { return tiffBomb(kSide, kSide, 34925); }, refused},
        {"tiff zstd", [] { return tiffBomb(kSide, kSide, 50000); }, refused},
        {"tiff unknown compression",
         [] { return tiffBomb(kSide, kSide, 40000); },
         {PLErrorCode::Unsupported}},
        {"bmp", [] { return bmpBomb(kSide, kSide); }, refused},
        {"pcx", [] { return pcxBomb(kSide, kSide); }, refused},
        {"pnm", [] { return pnmBomb(kSide, kSide); }, refused},
        {"tga", [] { return tgaBomb(kSide, kSide); }, refused},
        {"sgi", [] { return sgiBomb(kSide, kSide); }, refused},
        {"psd", [] { return psdBomb(kSide, kSide); }, refused},
        {"iff", [] { return iffBomb(kSide, kSide); }, refused},
        {"pict", [] { return pictBomb(kSide / 2); }, {PLErrorCode::TooLarge}},
        {"wmf", [] { return wmfBox(0, int16_t(kSide), 96); }, {PLErrorCode::TooLarge}},
        {"emf", [] { return emfFrame(kSide, kSide); }, {PLErrorCode::TooLarge}},
    };
    // Each case is checked on its own, so one format's failure does not hide another's.
    for (const BombCase& c : cases)
        expectRefusedAtOnce(c);
}
