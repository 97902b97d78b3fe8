// SPDX-License-Identifier: GPL-3.0-or-later
// The IFF (ILBM, PBM) decoder against real files (checksums first taken from, and still compared
// live with, netpbm's ilbmtoppm; see tests/data/iff/README), hand-built pictures for each pixel
// model, and damaged files.
#include "imaging/codecs/iff/iff_codec.h"
#include "imaging/image_source.h"
#include "imaging/pic_decoder.h"
#include "imaging/pl_exception.h"
#include "support/codec_test_support.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

using namespace imaging;
using testsupport::alphaChecksum;
using testsupport::appendBigEndian;
using testsupport::dataPath;
using testsupport::decodeAny;
using testsupport::errorOf;
using testsupport::pixelChecksum;
using testsupport::readFile;

namespace {

// Appends one IFF chunk: the four id bytes, the data's size as a 4-byte length field, the data,
// and one zero pad byte when that size is odd. The pad byte is not counted in the length field, so
// a chunk of 3 bytes takes 8 + 3 + 1 = 12 bytes of the file.
void appendChunk(std::vector<uint8_t>& b, const char* id, const std::vector<uint8_t>& data)
{
    b.insert(b.end(), id, id + 4);
    appendBigEndian(b, data.size(), 4);
    b.insert(b.end(), data.begin(), data.end());
    // Chunks start on even offsets. withCmapOf32 skips the same pad with `length & 1` when it
    // walks the chunks.
    if (data.size() & 1)
        b.push_back(0);
}

/// One picture as its writer sees it: per row the pixel values (palette index, HAM code or
/// packed true colour) and, for masking 1, the mask bits.
struct IffSpec {
    // Both strcmp and a 4-byte copy use this, so it must be exactly four characters: "PBM " keeps
    // its trailing space.
    const char* formType = "ILBM";
    // Every entry of `rows` (and of `mask` when masking is 1) must hold exactly this many values,
    // or packRow throws.
    uint16_t width = 4;
    // Number of bitplanes written per ILBM row. It also goes into BMHD, where PBM reads it as the
    // pixel depth.
    uint8_t planes = 2;
    // 1 appends a mask plane built from `mask` to each row. Any other value only goes into BMHD;
    // the tests use 2 together with transparentColor.
    uint8_t masking = 0;
    // 0 stores the rows as they are. Any other value splits each row into ByteRun1 literal
    // packets.
    uint8_t compression = 0;
    uint16_t transparentColor = 0;
    // Raw CMAP bytes, three per colour. When empty, no CMAP chunk is written.
    std::vector<uint8_t> cmap {};
    // When set, written as a CAMG chunk; the cases use 0x80 with 6 planes for Extra-Halfbrite and
    // 0x800 for HAM.
    std::optional<uint32_t> camg {};
    std::optional<std::pair<uint16_t, uint16_t>> dpi {};
    // The number of rows is the picture height. In ILBM, bit p of each value goes to plane p.
    std::vector<std::vector<uint32_t>> rows {};
    std::vector<std::vector<int>> mask {};
    // Clearing either flag leaves that chunk out, to build files the decoder must reject.
    bool withBmhd = true;
    bool withBody = true;
};

// Encodes row y as its writer stores it. PBM takes one byte per pixel, padded to an even count.
// ILBM takes each plane in turn, lowest bit first, then the mask plane.
std::vector<uint8_t> packRow(const IffSpec& s, size_t y)
{
    // A fixture that disagrees with its own width is a mistake in the test, so it throws instead
    // of building a file that fails for the wrong reason.
    if (s.rows[y].size() != s.width || (s.masking == 1 && s.mask[y].size() != s.width))
        throw std::logic_error("fixture row " + std::to_string(y) + " does not match the width");
    std::vector<uint8_t> row;
    if (std::strcmp(s.formType, "PBM ") == 0) {
        for (uint32_t v : s.rows[y])
            row.push_back(uint8_t(v));
        if (s.width & 1)
            row.push_back(0);
        return row;
    }
    // Planes are rounded up to whole 16-bit words: width 3 gives 2 bytes, width 16 gives 2, width
    // 17 gives 4.
    const size_t planeBytes = (s.width + 15u) / 16u * 2u;
    auto plane = [&](const std::function<int(size_t)>& bit) {
        std::vector<uint8_t> bytes(planeBytes);
        for (size_t x = 0; x < s.width; ++x)
            if (bit(x))
                bytes[x / 8] |= uint8_t(0x80 >> (x % 8));
        row.insert(row.end(), bytes.begin(), bytes.end());
    };
    // With 24 planes, planes 0 to 7 carry the lowest byte, which the decoder reads as red ("24
    // planes, red in the lowest 8").
    for (int p = 0; p < s.planes; ++p)
        plane([&](size_t x) { return int(s.rows[y][x] >> p) & 1; });
    if (s.masking == 1)
        plane([&](size_t x) { return s.mask[y][x]; });
    return row;
}

// Writes BMHD, CMAP, CAMG, DPI and BODY in that order. BODY always comes last, and the
// damaged-file test finds the BODY length field by counting back from the file's end.
std::vector<uint8_t> buildIff(const IffSpec& s)
{
    std::vector<uint8_t> chunks;
    if (s.withBmhd) {
        std::vector<uint8_t> bmhd;
        // BMHD's 20 bytes: width, height, a 4-byte origin of 0, planes, masking, compression, a
        // pad byte, transparent colour, aspect 1:1, and page width and height. In the file the
        // chunk's length field is at offsets 16 to 19 and the width starts at offset 20.
        appendBigEndian(bmhd, s.width, 2);
        appendBigEndian(bmhd, s.rows.size(), 2);
        appendBigEndian(bmhd, 0, 4);
        bmhd.insert(bmhd.end(), {s.planes, s.masking, s.compression, 0});
        appendBigEndian(bmhd, s.transparentColor, 2);
        bmhd.insert(bmhd.end(), {1, 1});
        appendBigEndian(bmhd, s.width, 2);
        appendBigEndian(bmhd, s.rows.size(), 2);
        appendChunk(chunks, "BMHD", bmhd);
    }
    if (!s.cmap.empty())
        appendChunk(chunks, "CMAP", s.cmap);
    if (s.camg) {
        std::vector<uint8_t> camg;
        appendBigEndian(camg, *s.camg, 4);
        appendChunk(chunks, "CAMG", camg);
    }
    if (s.dpi) {
        std::vector<uint8_t> dpi;
        appendBigEndian(dpi, s.dpi->first, 2);
        appendBigEndian(dpi, s.dpi->second, 2);
        appendChunk(chunks, "DPI ", dpi);
    }
    if (s.withBody) {
        std::vector<uint8_t> body;
        for (size_t y = 0; y < s.rows.size(); ++y) {
            const std::vector<uint8_t> row = packRow(s, y);
            // Uncompressed rows are simply joined; the decoder knows each row's length from the
            // width and plane count.
            if (s.compression == 0) {
                body.insert(body.end(), row.begin(), row.end());
                continue;
            }
            // Only literal packets are written: a header byte n - 1 (0 to 127) followed by n
            // bytes. A 4-byte row therefore becomes 0x03 and its 4 bytes, 5 bytes in all.
            for (size_t at = 0; at < row.size(); at += 128) { // literal packets
                const size_t n = std::min<size_t>(128, row.size() - at);
                body.push_back(uint8_t(n - 1));
                body.insert(body.end(), row.begin() + ptrdiff_t(at),
                            row.begin() + ptrdiff_t(at + n));
            }
        }
        appendChunk(chunks, "BODY", body);
    }
    std::vector<uint8_t> file = {'F', 'O', 'R', 'M'};
    // The FORM length counts the 4-byte form type plus every chunk, but not the FORM id or the
    // length field itself.
    appendBigEndian(file, chunks.size() + 4, 4);
    file.insert(file.end(), s.formType, s.formType + 4);
    file.insert(file.end(), chunks.begin(), chunks.end());
    return file;
}

using Px = std::vector<uint8_t>; ///< B, G, R, A

// Reads pixel (x, y) from a 32-bit bitmap in memory order, so the result compares directly with
// the B, G, R, A literals of the cases.
Px pixel(const PLBmp& bmp, int x, int y = 0)
{
    const uint8_t* p = bmp.row(y) + 4 * x;
    return {p[0], p[1], p[2], p[3]};
}

// Runs `command -v` through the shell; an exit status of 0 means the tool is on the PATH.
bool haveTool(const char* name)
{
    return std::system((std::string("command -v ") + name + " >/dev/null 2>&1").c_str()) == 0;
}

/// Pixels whose colour channels differ from the reference once both are shifted right by
/// `shift` bits; -1 when the sizes differ.
long differingPixels(const PLBmp& bmp, const testsupport::RgbImage& ref, int shift)
{
    // Returning -1 here makes the callers' comparison with 0 fail on a size mismatch as well.
    if (bmp.width() != ref.width || bmp.height() != ref.height || ref.channels != 3)
        return -1;
    long count = 0;
    for (int y = 0; y < bmp.height(); ++y)
        for (int x = 0; x < bmp.width(); ++x) {
            const uint8_t* p = bmp.row(y) + 4 * x;
            const uint8_t* r = &ref.pixels[(size_t(y) * size_t(ref.width) + size_t(x)) * 3];
            // The reference is R, G, B and the bitmap B, G, R, so p[2] pairs with r[0]. With shift
            // 4, 0xF0 and 0xFF both become 0xF and count as equal.
            if ((p[2] >> shift) != (r[0] >> shift) || (p[1] >> shift) != (r[1] >> shift)
                || (p[0] >> shift) != (r[2] >> shift))
                ++count;
        }
    return count;
}

/// The mask ilbmtoppm writes with -maskfile (raw PBM, a set bit marks an opaque pixel) compared
/// with the decoder's alpha; -1 when it cannot be read.
long differingMaskPixels(const PLBmp& bmp, const std::string& maskPath)
{
    // Only the exact header "P4\n<width> <height>\n" is accepted. A header with other whitespace
    // or a comment returns -1, as does a file too short for its rows.
    const std::vector<uint8_t> pbm = readFile(maskPath);
    const std::string header =
        "P4\n" + std::to_string(bmp.width()) + " " + std::to_string(bmp.height()) + "\n";
    if (pbm.size() < header.size() || std::memcmp(pbm.data(), header.data(), header.size()) != 0)
        return -1;
    // PBM rows are whole bytes: width 131 needs 17.
    const size_t rowBytes = (size_t(bmp.width()) + 7) / 8;
    if (pbm.size() < header.size() + rowBytes * size_t(bmp.height()))
        return -1;
    long count = 0;
    for (int y = 0; y < bmp.height(); ++y)
        for (int x = 0; x < bmp.width(); ++x) {
            const uint8_t byte = pbm[header.size() + size_t(y) * rowBytes + size_t(x) / 8];
            // Bit 7 - x % 8 is pixel x, most significant first. Only alpha 255 counts as opaque,
            // so any partial alpha disagrees with a set mask bit.
            const bool opaque = (byte >> (7 - x % 8)) & 1;
            if (opaque != (bmp.row(y)[4 * x + 3] == 255))
                ++count;
        }
    return count;
}

/// rt64.iff with its CMAP cut to the 32 colours an Extra-Halfbrite display loads.
std::vector<uint8_t> withCmapOf32(std::vector<uint8_t> file)
{
    // Walks the chunks from offset 12, after the FORM id, its length and the form type, reading
    // each 4-byte length most significant byte first. Only the first CMAP longer than 96 bytes is
    // shortened; without one, the file is returned unchanged.
    for (size_t pos = 12; pos + 8 <= file.size();) {
        const uint32_t length = uint32_t(file[pos + 4]) << 24 | uint32_t(file[pos + 5]) << 16
                                | uint32_t(file[pos + 6]) << 8 | file[pos + 7];
        if (std::memcmp(&file[pos], "CMAP", 4) == 0 && length > 96) {
            // Keeps the first 96 bytes (32 colours of 3 bytes) and removes the rest of the data.
            file.erase(file.begin() + ptrdiff_t(pos + 8 + 96),
                       file.begin() + ptrdiff_t(pos + 8 + length));
            file[pos + 4] = file[pos + 5] = 0;
            file[pos + 6] = 0;
            file[pos + 7] = 96;
            // The FORM length is everything after its own 8-byte header, rewritten below most
            // significant byte first.
            const uint32_t form = uint32_t(file.size() - 8);
            for (int i = 0; i < 4; ++i)
                file[4 + size_t(i)] = uint8_t(form >> (24 - 8 * i));
            break;
        }
        // The step adds the pad byte of an odd chunk, as appendChunk writes it.
        pos += 8 + length + (length & 1);
    }
    return file;
}

// Writes the bytes in binary mode, replacing any file already at `path`.
void writeFile(const std::string& path, const std::vector<uint8_t>& data)
{
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(data.data()), std::streamsize(data.size()));
}

} // namespace

// Each file is decoded through the format detection, then its header is read again through a
// counting source. Every one of these files is expected to report a resolution of 0.
TEST(IffDecoder, RealFilesDecodeToTheirReferencePixels)
{
    struct Case {
        const char* file;
        int width, height;
        uint64_t colour, alpha;
    };
    // ILBM of 3, 4, 5, 8 planes (4-bit and 8-bit colour maps), transparent colour, EHB, HAM6,
    // HAM8, 24, 32 and 48 planes, ByteRun1 and uncompressed; PBM in both.
    const Case cases[] = {
        {"AmigaAmiga.iff", 200, 150, 0xf2f8c8cc8bc2c033ull, 0x02e4ff6fb7f58e2bull},
        {"AmigaBig.iff", 300, 200, 0x644e4ebdfc63af83ull, 0x4bda8284300f8ed1ull},
        {"deep32-rgba-top48.iff", 256, 48, 0xeb6f152e20aa4875ull, 0x2f9a5e00324beeb1ull},
        {"deep48-testcard-top60.iff", 131, 60, 0xbb3f76d414e4927dull, 0x2ac11c064917791full},
        {"ham6-room-top150.iff", 320, 150, 0x622e4c1a39cb4becull, 0x00cda426a9d67403ull},
        {"ham8.iff", 131, 131, 0xe5a0d4984b66c1b5ull, 0x07b758a291d63facull},
        {"next_gen.iff", 320, 400, 0xbf5e7a297122efb9ull, 0x254861d7bf164783ull},
        {"planes8-ikkegod-top80.iff", 640, 80, 0x4b88901815478e2full, 0x63dbebd45873eb83ull},
        {"ps_testcard_rgb_amiga.iff", 131, 131, 0x44effd2d215be946ull, 0x07b758a291d63facull},
        {"rt32.iff", 320, 256, 0x458ce06f26ed1c6cull, 0x4d8b26ecd75b4383ull},
        {"rt64.iff", 320, 256, 0xfe2cde03f1f9e0aeull, 0x4d8b26ecd75b4383ull},
        {"testcard_indexed4_amiga.iff", 256, 256, 0xfdda51abd48d4b60ull, 0xfd14a627dd020383ull},
        {"testcard_pbm.iff", 112, 112, 0xc35d3170fc3ccd42ull, 0x4d0b0698afd35883ull},
        {"testcard_rlepbm.iff", 112, 112, 0xc35d3170fc3ccd42ull, 0x4d0b0698afd35883ull},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        const std::vector<uint8_t> data = readFile(dataPath(std::string("iff/pass/") + c.file));
        const PLBmp bmp = decodeAny(data);
        EXPECT_EQ(bmp.width(), c.width);
        EXPECT_EQ(bmp.height(), c.height);
        EXPECT_EQ(bmp.xResolution(), 0);
        EXPECT_EQ(pixelChecksum(bmp), c.colour);
        EXPECT_EQ(alphaChecksum(bmp), c.alpha);

        // Counts the bytes the header reader pulls, which is how the limit below is checked.
        testsupport::CountingSource source(data);
        const ImageInfo info = PLAnyPicDecoder().readHeader(source);
        EXPECT_EQ(info.width, c.width);
        EXPECT_EQ(info.height, c.height);
        // Some of these files have BODY chunks far larger than 2304 bytes, so a reader that
        // decoded the pixels would fail this.
        EXPECT_LE(source.bytesRead(), 2048u + 256u) << "header reading must skip the BODY";
    }
}

TEST(IffDecoder, MatchesIlbmtoppmLive)
{
    // Skipped, not failed, when the tool is missing, so the stored checksums of the test above
    // remain the only check.
    if (!haveTool("ilbmtoppm"))
        GTEST_SKIP() << "netpbm's ilbmtoppm is not installed";
    struct Case {
        const char* file;
        int shift;        ///< low bits left out of the comparison
        bool transparent; ///< compare the alpha with ilbmtoppm's mask
    };
    // -adjustcolors scales colour maps of 4-bit values as the decoder does. HAM6 is compared
    // on the upper nibble: ilbmtoppm leaves modified components at 4 bits (0xF -> 0xF0), the
    // decoder scales them like the colour map (0xF -> 0xFF).
    const Case cases[] = {
        {"AmigaAmiga.iff", 0, true},
        {"AmigaBig.iff", 0, true},
        {"deep48-testcard-top60.iff", 0, false},
        {"ham6-room-top150.iff", 4, false},
        {"ham8.iff", 0, false},
        {"next_gen.iff", 0, false},
        {"planes8-ikkegod-top80.iff", 0, false},
        {"ps_testcard_rgb_amiga.iff", 0, false},
        {"rt32.iff", 0, false},
        {"testcard_indexed4_amiga.iff", 0, false},
        {"testcard_pbm.iff", 0, false},
        {"testcard_rlepbm.iff", 0, false},
    };
    // One mask file is overwritten by each run of ilbmtoppm and read back right after it, so the
    // cases cannot share it at once.
    const std::string maskPath = testing::TempDir() + "iff_ilbmtoppm_mask.pbm";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        const std::string path = dataPath(std::string("iff/pass/") + c.file);
        const PLBmp bmp = decodeAny(readFile(path));
        const auto reference = testsupport::runPnmCommand(
            "ilbmtoppm -adjustcolors -maskfile " + testsupport::shellQuote(maskPath) + " "
            + testsupport::shellQuote(path) + " 2>/dev/null");
        // Also fails when the sizes differ, since differingPixels then returns -1.
        EXPECT_EQ(differingPixels(bmp, reference, c.shift), 0);
        // The mask is compared only for the files marked transparent.
        if (c.transparent) {
            EXPECT_EQ(differingMaskPixels(bmp, maskPath), 0);
        }
    }
    std::remove(maskPath.c_str());

    // Extra-Halfbrite: rt64.iff carries 64 CMAP entries, of which the display loads 32 and
    // halves them for the upper indices. ilbmtoppm halves the file's own upper entries instead,
    // so it is compared on the file cut to the 32 loaded colours, which must decode alike.
    const std::string cutPath = testing::TempDir() + "iff_rt64_cmap32.iff";
    const std::vector<uint8_t> original = readFile(dataPath("iff/pass/rt64.iff"));
    const std::vector<uint8_t> cut = withCmapOf32(original);
    // 96 bytes gone means the CMAP was found and held 192 bytes, or 64 colours.
    ASSERT_EQ(cut.size() + 96, original.size());
    writeFile(cutPath, cut);
    const PLBmp bmp = decodeAny(original);
    // The decoder loads only 32 colours in Extra-Halfbrite mode, so dropping the upper 32 must not
    // change a single pixel.
    EXPECT_EQ(pixelChecksum(decodeAny(cut)), pixelChecksum(bmp));
    EXPECT_EQ(differingPixels(bmp,
                              testsupport::runPnmCommand("ilbmtoppm -adjustcolors "
                                                         + testsupport::shellQuote(cutPath)
                                                         + " 2>/dev/null"),
                              0),
              0);
    std::remove(cutPath.c_str());
}

// Each case is built once uncompressed and once with ByteRun1, and both must decode to the same
// row.
TEST(IffDecoder, PixelModelsMapToBlueGreenRedAlpha)
{
    struct Case {
        const char* what;
        IffSpec layout;
        std::vector<Px> expected; ///< the single row
    };
    const std::vector<uint8_t> fourColours = {10, 20, 30, 40, 50, 61, 70, 80, 90, 100, 110, 120};
    // Colour 1 is (200, 101, 51). Index 33 is colour 1 halved: 200 / 2 = 100, 101 / 2 = 50 and 51
    // / 2 = 25, the expected B, G, R of 25, 50, 100.
    std::vector<uint8_t> ehbMap(96);
    ehbMap[3] = 200;
    ehbMap[4] = 101;
    ehbMap[5] = 51;
    // HAM6 trace: 0x1F (control 01, blue) sets blue to 0xF, scaled to 0xFF, and keeps colour 0's
    // red 0x11 and green 0x22. 0x23 (10, red) sets red to 0x33. 0x05 (00) loads colour 5. 0x30
    // (11, green) sets green to 0. 0x2A sets red to 0xAA.
    std::vector<uint8_t> ham6Map(48);
    ham6Map[0] = 0x11, ham6Map[1] = 0x22, ham6Map[2] = 0x33;    // colour 0
    ham6Map[15] = 0x55, ham6Map[16] = 0x66, ham6Map[17] = 0x77; // colour 5
    // HAM8 trace: 0xBF is control 10 (red) with value 0x3F, so red becomes 0x3F << 2 | (0x13 & 3)
    // = 0xFF. Then 0x41 is control 01 (blue) with value 1, so blue becomes 1 << 2 | (0x33 & 3) =
    // 0x07.
    std::vector<uint8_t> ham8Map(192);
    ham8Map[0] = 0x13, ham8Map[1] = 0x22, ham8Map[2] = 0x33;
    const Case cases[] = {
        {"palette with a transparent colour",
         {.masking = 2, .transparentColor = 2, .cmap = fourColours, .rows = {{0, 1, 2, 3}}},
         {{30, 20, 10, 255}, {61, 50, 40, 255}, {90, 80, 70, 0}, {120, 110, 100, 255}}},
        {"mask plane as alpha",
         {.width = 3,
          .planes = 1,
          .masking = 1,
          .cmap = fourColours,
          .rows = {{1, 0, 1}},
          .mask = {{1, 0, 1}}},
         {{61, 50, 40, 255}, {30, 20, 10, 0}, {61, 50, 40, 255}}},
        {"4-bit colour map scaled up",
         {.width = 2, .planes = 1, .cmap = {0xF0, 0x80, 0x00, 0x10, 0x20, 0x30}, .rows = {{0, 1}}},
         {{0x00, 0x88, 0xFF, 255}, {0x33, 0x22, 0x11, 255}}},
        {"indices past a short colour map are black",
         {.width = 2, .planes = 3, .cmap = {1, 2, 3}, .rows = {{0, 7}}},
         {{3, 2, 1, 255}, {0, 0, 0, 255}}},
        {"Extra-Halfbrite halves the lower 32 colours",
         {.width = 2, .planes = 6, .cmap = ehbMap, .camg = 0x80, .rows = {{1, 33}}},
         {{51, 101, 200, 255}, {25, 50, 100, 255}}},
        {"HAM6: hold, modify blue, red, set, modify green",
         {.width = 5,
          .planes = 6,
          .cmap = ham6Map,
          .camg = 0x800,
          .rows = {{0x1F, 0x23, 0x05, 0x30, 0x2A}}},
         {{0xFF, 0x22, 0x11, 255},
          {0xFF, 0x22, 0x33, 255},
          {0x77, 0x66, 0x55, 255},
          {0x77, 0x00, 0x55, 255},
          {0x77, 0x00, 0xAA, 255}}},
        {"HAM8 replaces the upper 6 bits",
         {.width = 2, .planes = 8, .cmap = ham8Map, .camg = 0x800, .rows = {{0xBF, 0x41}}},
         {{0x33, 0x22, 0xFF, 255}, {0x07, 0x22, 0xFF, 255}}},
        {"24 planes, red in the lowest 8",
         {.width = 2, .planes = 24, .rows = {{0x563412, 0xFF0080}}},
         {{0x56, 0x34, 0x12, 255}, {0xFF, 0x00, 0x80, 255}}},
        {"32 planes with alpha in the highest 8",
         {.width = 1, .planes = 32, .rows = {{0x78563412}}},
         {{0x56, 0x34, 0x12, 0x78}}},
        {"PBM rows padded to even length",
         {.formType = "PBM ", .width = 3, .planes = 8, .cmap = fourColours, .rows = {{3, 2, 1}}},
         {{120, 110, 100, 255}, {90, 80, 70, 255}, {61, 50, 40, 255}}},
    };
    // The compression is varied here, not in the fixtures, so every pixel model is tested through
    // both BODY encodings.
    for (const Case& c : cases) {
        for (const uint8_t compression : {uint8_t(0), uint8_t(1)}) {
            SCOPED_TRACE(std::string(c.what) + (compression ? ", ByteRun1" : ", uncompressed"));
            // A copy, because the cases are const and each pass changes the compression.
            IffSpec layout = c.layout;
            layout.compression = compression;
            const PLBmp bmp = decodeAny(buildIff(layout));
            // Checked before the loop reads pixels, so a too-narrow bitmap stops the case instead
            // of reading past its row.
            ASSERT_EQ(bmp.width(), int(c.expected.size()));
            for (size_t x = 0; x < c.expected.size(); ++x)
                EXPECT_EQ(pixel(bmp, int(x)), c.expected[x]) << "pixel " << x;
        }
    }
}

TEST(IffDecoder, ResolutionComesFromTheDpiChunk)
{
    // Only a DPI chunk is added to the defaults, so the resolution can come from nowhere else.
    // Both full decoding and header reading must report it.
    const auto file = buildIff({.cmap = {1, 2, 3},
                                .dpi = std::make_pair(uint16_t(300), uint16_t(150)),
                                .rows = {{0, 0, 0, 0}}});
    const PLBmp bmp = decodeAny(file);
    EXPECT_EQ(bmp.xResolution(), 300);
    EXPECT_EQ(bmp.yResolution(), 150);
    MemorySource source(file);
    const ImageInfo info = iff::readHeader(source, DecodeLimits::defaults());
    EXPECT_EQ(info.xResolution, 300);
    EXPECT_EQ(info.yResolution, 150);
}

TEST(IffDecoder, DamagedAndForeignFilesFailWithTheirCode)
{
    // 16 pixels at 2 planes make 2 + 2 bytes per row, so the uncompressed BODY is 8 bytes and the
    // ByteRun1 one 2 x 5 = 10.
    const IffSpec plain {.width = 16,
                         .cmap = {1, 2, 3},
                         .rows = {std::vector<uint32_t>(16, 1), std::vector<uint32_t>(16, 2)}};
    IffSpec packedSpec = plain;
    packedSpec.compression = 1;
    const std::vector<uint8_t> raw = buildIff(plain);
    const std::vector<uint8_t> packed = buildIff(packedSpec);
    auto changed = [&](const std::function<void(IffSpec&)>& f) {
        IffSpec s = plain;
        f(s);
        return buildIff(s);
    };
    auto with = [](std::vector<uint8_t> b, const std::function<void(std::vector<uint8_t>&)>& f) {
        f(b);
        return b;
    };
    // In `plain`, BODY is the last chunk: its 8 bytes (2 rows x 2 planes x 2 bytes) end the file.
    const size_t bodyLengthField = raw.size() - 8 - 4;
    const size_t packedLengthField = packed.size() - 10 - 4; // two rows of one 5-byte packet
    struct Case {
        const char* what;
        std::vector<uint8_t> data;
        PLErrorCode expected;
    };
    const Case cases[] = {
        {"inside the FORM header", std::vector<uint8_t>(raw.begin(), raw.begin() + 10),
         PLErrorCode::Truncated},
        {"chunk longer than the file", std::vector<uint8_t>(raw.begin(), raw.end() - 1),
         PLErrorCode::Truncated},
        {"BODY shorter than the rows",
         with(raw,
              [&](auto& b) {
                  // Dropping bytes and lowering the length by the same amount keeps the chunk well
                  // formed, so only the missing rows can cause the failure.
                  b.erase(b.end() - 2, b.end());
                  b[bodyLengthField + 3] -= 2;
              }),
         PLErrorCode::Truncated},
        {"ByteRun1 BODY ends early",
         with(packed,
              [&](auto& b) {
                  b.erase(b.end() - 3, b.end());
                  b[packedLengthField + 3] -= 3;
              }),
         PLErrorCode::Truncated},
        {"ByteRun1 run crosses the row end",
         with(packed, [&](auto& b) { b[packedLengthField + 4] = 0x80 + 1; }), PLErrorCode::Corrupt},
        {"no BMHD", changed([](auto& s) { s.withBmhd = false; }), PLErrorCode::Corrupt},
        {"no BODY", changed([](auto& s) { s.withBody = false; }), PLErrorCode::Corrupt},
        {"BMHD too short", with(raw, [](auto& b) { b[19] = 10; }), PLErrorCode::Corrupt},
        {"no planes", changed([](auto& s) { s.planes = 0; }), PLErrorCode::Corrupt},
        {"12 planes", changed([](auto& s) { s.planes = 12; }), PLErrorCode::Unsupported},
        {"unknown masking", changed([](auto& s) { s.masking = 7; }), PLErrorCode::Corrupt},
        {"Atari compression", changed([](auto& s) { s.compression = 2; }),
         PLErrorCode::Unsupported},
        {"PBM of 4 planes", changed([](auto& s) {
             s.formType = "PBM ";
             s.planes = 4;
         }),
         PLErrorCode::Unsupported},
        {"zero width", with(raw, [](auto& b) { b[20] = b[21] = 0; }), PLErrorCode::Corrupt},
        {"ByteRun1 claiming far more rows than its BODY can hold",
         with(packed, [](auto& b) { b[20] = 0xEA, b[21] = 0x60, b[22] = 0x03, b[23] = 0xE8; }),
         PLErrorCode::Corrupt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(errorOf([&] {
                      PLBmp bmp;
                      iff::decode(c.data, bmp, DecodeLimits::defaults());
                  }),
                  c.expected);
    }
    // Other IFF forms (CD-i IMAG, ACBM) are not pictures this decoder reads.
    for (const auto& entry : std::filesystem::directory_iterator(dataPath("iff/other"))) {
        SCOPED_TRACE(entry.path().filename().string());
        const std::vector<uint8_t> data = readFile(entry.path().string());
        EXPECT_EQ(errorOf([&] { decodeAny(data); }), PLErrorCode::UnknownFormat);
        EXPECT_EQ(errorOf([&] {
                      PLBmp bmp;
                      iff::decode(data, bmp, DecodeLimits::defaults());
                  }),
                  PLErrorCode::NotThisFormat);
    }
}

TEST(IffDecoder, LimitsAreCheckedBeforeDecoding)
{
    DecodeLimits limits;
    limits.maxSide = 64;
    // 64 x 32 = 2048 pixels is exactly at both limits; 65 x 1 breaks only the side limit, and 64 x
    // 33 = 2112 breaks only the pixel limit.
    limits.maxPixels = 64 * 32;
    struct Case {
        uint16_t w, h;
        std::optional<PLErrorCode> expected;
    };
    const Case cases[] = {
        {1, 1, std::nullopt},
        {64, 32, std::nullopt},
        {0, 1, PLErrorCode::Corrupt},
        {65, 1, PLErrorCode::TooLarge},
        {64, 33, PLErrorCode::TooLarge},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.w) + " x " + std::to_string(c.h));
        const auto file = buildIff(
            {.width = c.w,
             .cmap = {1, 2, 3},
             .rows = std::vector<std::vector<uint32_t>>(c.h, std::vector<uint32_t>(c.w, 1))});
        EXPECT_EQ(errorOf([&] { decodeAny(file, limits); }), c.expected);
        MemorySource source(file);
        EXPECT_EQ(errorOf([&] { iff::readHeader(source, limits); }), c.expected);
    }
}

TEST(IffDecoder, ContentDecidesNotTheName)
{
    // The .pcx name differs from the content; the expected checksum and width are those of
    // testcard_rlepbm.iff in the first test, so the format must come from the bytes.
    const std::string path = testing::TempDir() + "iff_misnamed.pcx";
    writeFile(path, readFile(dataPath("iff/pass/testcard_rlepbm.iff")));
    PLAnyPicDecoder decoder;
    PLBmp bmp;
    decoder.makeBmpFromFile(path, bmp);
    EXPECT_EQ(pixelChecksum(bmp), 0xc35d3170fc3ccd42ull);
    EXPECT_EQ(decoder.readHeader(path).width, 112);
    std::remove(path.c_str());
}
