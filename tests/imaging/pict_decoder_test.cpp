// SPDX-License-Identifier: GPL-3.0-or-later
#include "imaging/codecs/pict/pict_codec.h"
#include "imaging/image_source.h"
#include "imaging/pic_decoder.h"
#include "imaging/pl_exception.h"

#include "support/test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <string>
#include <vector>

using namespace imaging;

namespace {

using Rgb = std::array<uint8_t, 3>;
// Colours are in red, green, blue order, the order pixel() returns. This lets decoded pixels be
// compared with them directly through EXPECT_EQ on the whole array.
constexpr Rgb kWhite {255, 255, 255};
constexpr Rgb kBlack {0, 0, 0};
constexpr Rgb kRed {255, 0, 0};
constexpr Rgb kGreen {0, 255, 0};
constexpr Rgb kBlue {0, 0, 255};

// Fields are in QuickDraw rectangle order, the order rect() writes them. A literal such as {0, 0,
// 2, 16} means rows 0..1 and columns 0..15, so bottom and right are exclusive.
struct Box {
    int top, left, bottom, right;
};

/// Builds small pictures opcode by opcode: version 1 (byte opcodes) or version 2 (word
/// opcodes, padded to even offsets), with or without the 512-byte preamble, with a plain or an
/// extended (resolution) version 2 header.
class PictBuilder {
public:
    // The preamble is on by default and m_dpi starts at 0, so a new builder produces a plain
    // header. Opcodes and operands gather in m_ops until build() wraps them in a header.
    PictBuilder(int version, Box frame) : m_version(version), m_frame(frame) { }

    // Passing false drops the 512 zero bytes that build() otherwise puts before picSize. The
    // sniffer and decoder must then find the picture at offset 0.
    PictBuilder& preamble(bool on)
    {
        m_preamble = on;
        return *this;
    }
    /// Extended version 2 header with a resolution and the rectangle drawn in.
    PictBuilder& resolution(int dpi, Box srcRect)
    {
        // Any nonzero m_dpi makes build() write the extended header with srcRect. Zero keeps the
        // plain header.
        m_dpi = dpi;
        m_srcRect = srcRect;
        return *this;
    }

    // The header from build() has an even length in both forms: 512 + 10 + 4 + 26 bytes. So an
    // even offset in m_ops is also an even offset in the file, and the zero pad here puts each
    // version 2 opcode on a word boundary. Version 1 writes only the low byte, so opcodes above
    // 0xFF cannot be built for it.
    PictBuilder& op(uint16_t opcode)
    {
        if (m_version == 2) {
            if (m_ops.size() & 1)
                m_ops.push_back(0);
            u16(opcode);
        } else {
            u8(uint8_t(opcode));
        }
        return *this;
    }
    PictBuilder& u8(uint8_t v)
    {
        m_ops.push_back(v);
        return *this;
    }
    PictBuilder& u16(uint16_t v)
    {
        m_ops.push_back(uint8_t(v >> 8));
        m_ops.push_back(uint8_t(v));
        return *this;
    }
    // Big-endian: the high word goes first. For example, 72 << 16 becomes the bytes 00 48 00 00.
    PictBuilder& u32(uint32_t v) { return u16(uint16_t(v >> 16)).u16(uint16_t(v)); }
    PictBuilder& rect(Box r)
    {
        u16(uint16_t(r.top)).u16(uint16_t(r.left));
        return u16(uint16_t(r.bottom)).u16(uint16_t(r.right));
    }
    // Writes the vertical coordinate before the horizontal one, while callers pass (h, v). So
    // point(2, 1) writes 1 and then 2.
    PictBuilder& point(int h, int v) { return u16(uint16_t(v)).u16(uint16_t(h)); }
    PictBuilder& bytes(const std::vector<uint8_t>& data)
    {
        m_ops.insert(m_ops.end(), data.begin(), data.end());
        return *this;
    }
    PictBuilder& rgb(uint16_t r, uint16_t g, uint16_t b) { return u16(r).u16(g).u16(b); }
    /// A rectangular region, or one with the given scan-line data (inversion points).
    PictBuilder& region(Box bbox, const std::vector<int16_t>& lines = {})
    {
        // The size word counts itself (2 bytes), the bounding box (8) and 2 bytes per scan-line
        // value. The L-shaped region with 13 values is therefore 10 + 26 = 36 bytes.
        u16(uint16_t(10 + 2 * lines.size())).rect(bbox);
        for (int16_t v : lines)
            u16(uint16_t(v));
        return *this;
    }

    // Output order is preamble, picSize (left 0), picFrame, the version marker, the version 2
    // header opcode, the collected ops, then the end opcode. Passing endOpcode false makes files
    // that stop right after the last op.
    std::vector<uint8_t> build(bool endOpcode = true) const
    {
        std::vector<uint8_t> out;
        if (m_preamble)
            out.resize(512);
        // Each value is cut to 16 bits, so w16(-1) writes FF FF and w16(-2) writes FF FE. Negative
        // frame coordinates are stored in two's complement.
        auto w16 = [&](int v) {
            out.push_back(uint8_t(uint16_t(v) >> 8));
            out.push_back(uint8_t(v));
        };
        w16(0);
        w16(m_frame.top);
        w16(m_frame.left);
        w16(m_frame.bottom);
        w16(m_frame.right);
        // Version 1 marker: opcode byte 0x11 and version byte 0x01. The ops that follow start at
        // offset 12 past the preamble.
        if (m_version == 1) {
            out.push_back(0x11);
            out.push_back(0x01);
        } else {
            w16(0x0011);
            w16(0x02FF);
            w16(0x0C00);
            // Extended form: -2, then the horizontal and vertical resolution as 16.16 fixed point
            // (integer part m_dpi, fraction 0), then srcRect and two zero words. That is 24 bytes,
            // like the plain form.
            if (m_dpi) {
                w16(-2);
                w16(0);
                w16(m_dpi);
                w16(0);
                w16(m_dpi);
                w16(0);
                w16(m_srcRect.top);
                w16(m_srcRect.left);
                w16(m_srcRect.bottom);
                w16(m_srcRect.right);
                w16(0);
                w16(0);
            } else {
                // Plain form: -1 and eleven zero words, 24 bytes in all. The header opcode's
                // payload therefore has the same length in both forms.
                w16(-1);
                for (int i = 0; i < 11; ++i)
                    w16(0);
            }
        }
        out.insert(out.end(), m_ops.begin(), m_ops.end());
        if (endOpcode) {
            // The end opcode gets the same even-offset padding that op() gives every other version
            // 2 opcode.
            if (m_version == 2) {
                if (m_ops.size() & 1)
                    out.push_back(0);
                w16(0x00FF);
            } else {
                out.push_back(0xFF);
            }
        }
        return out;
    }

private:
    int m_version;
    Box m_frame;
    // Set to true so that the default build carries the 512-byte preamble.
    bool m_preamble = true;
    int m_dpi = 0;
    Box m_srcRect {};
    // Opcode and operand bytes only; build() adds the header and the end opcode around them.
    std::vector<uint8_t> m_ops;
};

/// PackBits with runs of `unit`-byte items (1: bytes, 2: the 16-bit word runs): repeats of
/// three or more items become runs, the rest literals.
std::vector<uint8_t> packRuns(const std::vector<uint8_t>& data, size_t unit = 1)
{
    // Header bytes follow PackBits. A run of n items is stored as 1 - n followed by one item, and
    // a literal of n items as n - 1 followed by the items. A 3-word run with unit 2 is FE and then
    // 2 bytes.
    std::vector<uint8_t> out;
    // Counts whole items only; trailing bytes that do not fill an item are dropped.
    const size_t items = data.size() / unit;
    auto same = [&](size_t a, size_t b) {
        return std::equal(data.begin() + a * unit, data.begin() + (a + 1) * unit,
                          data.begin() + b * unit);
    };
    size_t i = 0;
    while (i < items) {
        size_t run = 1;
        // A run stops at 128 items, whose header is uint8_t(1 - 128) = 0x81, the lowest run header
        // this writer uses.
        while (i + run < items && run < 128 && same(i, i + run))
            ++run;
        // Runs of one or two items fall through to the literal branch.
        if (run >= 3) {
            out.push_back(uint8_t(1 - int(run)));
            out.insert(out.end(), data.begin() + i * unit, data.begin() + (i + 1) * unit);
            i += run;
            continue;
        }
        size_t literal = 0;
        // The literal grows until 128 items or until three equal items begin, so that run is
        // written next. For A B C C C the output is 01 A B, then FE C.
        while (i + literal < items && literal < 128
               && !(i + literal + 2 < items && same(i + literal, i + literal + 1)
                    && same(i + literal, i + literal + 2)))
            ++literal;
        out.push_back(uint8_t(literal - 1));
        out.insert(out.end(), data.begin() + i * unit, data.begin() + (i + literal) * unit);
        i += literal;
    }
    return out;
}

/// Appends rows: unpacked when rowBytes < 8, else each with its byte count (a word above 250).
void appendRows(PictBuilder& b, const std::vector<std::vector<uint8_t>>& rows, size_t rowBytes,
                bool packed, size_t unit = 1)
{
    // Unpacked rows are copied as they are, with no byte count. Packed rows are prefixed with the
    // length of their packed data, not with rowBytes.
    for (const auto& row : rows) {
        if (!packed) {
            b.bytes(row);
            continue;
        }
        const std::vector<uint8_t> data = packRuns(row, unit);
        // The byte count is a word when rowBytes exceeds 250 and a byte otherwise. The 300-byte
        // case in the indexed test reaches the word form.
        if (rowBytes > 250)
            b.u16(uint16_t(data.size()));
        else
            b.u8(uint8_t(data.size()));
        b.bytes(data);
    }
}

/// PixMap fields after rowBytes and bounds.
void pixMapFields(PictBuilder& b, int packType, int pixelSize, int cmpCount, int cmpSize)
{
    // Writes a zero word, the pack type, a zero long, then 72 dpi twice as 16.16 fixed point. Next
    // come a type word of 16 for direct pixels and 0 for indexed ones, the pixel size, the
    // component count and size, and three zero longs.
    b.u16(0).u16(uint16_t(packType)).u32(0).u32(72 << 16).u32(72 << 16);
    b.u16(pixelSize >= 16 ? 16 : 0).u16(uint16_t(pixelSize)).u16(uint16_t(cmpCount));
    b.u16(uint16_t(cmpSize)).u32(0).u32(0).u32(0);
}

PLBmp decodeBytes(const std::vector<uint8_t>& file)
{
    // Failures from pict::decode propagate as exceptions, and gtest then reports them as test
    // failures.
    PLBmp bmp;
    pict::decode(file, bmp, DecodeLimits::defaults());
    return bmp;
}

Rgb pixel(const PLBmp& bmp, int x, int y)
{
    // Each pixel is 4 bytes in blue, green, red, alpha order, read here as red, green, blue. The
    // bytes 00 00 FF FF give kRed.
    const uint8_t* p = bmp.row(y) + 4 * x;
    return {p[2], p[1], p[0]};
}

/// Checks every pixel against a picture given as rows of characters and a colour per character.
void expectPixels(const PLBmp& bmp, const std::vector<std::string>& rows,
                  const std::map<char, Rgb>& colors)
{
    // These ASSERTs stop the test before rows[y][x] is indexed outside a row that is too short or
    // a picture that is too tall.
    ASSERT_EQ(bmp.height(), int(rows.size()));
    for (int y = 0; y < bmp.height(); ++y) {
        ASSERT_EQ(bmp.width(), int(rows[y].size()));
        for (int x = 0; x < bmp.width(); ++x) {
            SCOPED_TRACE("pixel " + std::to_string(x) + "," + std::to_string(y));
            EXPECT_EQ(pixel(bmp, x, y), colors.at(rows[y][x]));
            // Every decoded pixel must also be fully opaque.
            EXPECT_EQ(bmp.row(y)[4 * x + 3], 255);
        }
    }
}

// Returns the PLTextException's code. Success is reported as a test failure and returns Internal,
// so the caller's EXPECT_EQ fails too unless it expected Internal. Other exception types
// propagate.
PLErrorCode decodeError(const std::vector<uint8_t>& file,
                        const DecodeLimits& limits = DecodeLimits::defaults())
{
    try {
        PLBmp bmp;
        pict::decode(file, bmp, limits);
    } catch (const PLTextException& e) {
        return e.code();
    }
    ADD_FAILURE() << "decoding succeeded";
    return PLErrorCode::Internal;
}

// Maps the characters used in expected pictures to colours; '#' is black and '.' is white.
const std::map<char, Rgb> kColors = {
    {'.', kWhite}, {'#', kBlack}, {'r', kRed}, {'g', kGreen}, {'b', kBlue}};

/// Colour table entries (value, r, g, b) for index 0..3: white, red, green, blue.
void colorTable(PictBuilder& b, bool device, const std::vector<int>& values)
{
    // Entry i always gets colour i from this table, whatever its value. So values {3, 2, 1, 0}
    // give value 3 the colour white.
    const uint16_t rgb[4][3] = {
        {0xFFFF, 0xFFFF, 0xFFFF}, {0xFFFF, 0, 0}, {0, 0xFFFF, 0}, {0, 0, 0xFFFF}};
    // The table header is a zero seed, a flags word with 0x8000 for device tables, and the entry
    // count minus one. Device entries get the value 0, so the decoder has to place them by
    // position.
    b.u32(0).u16(device ? 0x8000 : 0).u16(uint16_t(values.size() - 1));
    for (size_t i = 0; i < values.size(); ++i)
        b.u16(device ? 0 : uint16_t(values[i])).rgb(rgb[i][0], rgb[i][1], rgb[i][2]);
}

/// Rows of indices 0..3 (white, red, green, blue) packed at `depth` bits, rowBytes wide.
std::vector<std::vector<uint8_t>> indexedRows(const std::vector<std::string>& rows, int depth,
                                              size_t rowBytes, const std::string& order = ".rgb")
{
    std::vector<std::vector<uint8_t>> out;
    for (const std::string& row : rows) {
        std::vector<uint8_t> bytes(rowBytes, 0);
        for (size_t x = 0; x < row.size(); ++x) {
            // The index is the character's position in order, so '.' is 0 and 'b' is 3 with the
            // default ".rgb".
            const unsigned index = unsigned(order.find(row[x]));
            const size_t bit = x * depth;
            // Pixels fill each byte from the most significant bit. At depth 2, "r.gb" gives 0x40 |
            // 0x00 | 0x08 | 0x03 = 0x4B in byte 0.
            bytes[bit / 8] |= uint8_t(index << (8 - depth - bit % 8));
        }
        out.push_back(bytes);
    }
    return out;
}

} // namespace

TEST(PictDecoder, IndexedPixelMapsOfEachDepthAndPacking)
{
    // 2 rows of colours; each case stores them at its depth, packed or not, and the picture
    // must come out exactly.
    struct Case {
        const char* name;
        int depth;
        size_t rowBytes;
        bool device; // device colour table: entries in index order
        int packType;
    };
    // The two rows hold long runs of 'b', 'g' and '.', so packRuns produces both runs and
    // literals.
    const std::vector<std::string> rows = {"r.gbbbbbbbbbbbbb", "bbbbggggrr....r."};
    const Case cases[] = {
        {"2-bit, rowBytes below 8: unpacked", 2, 4, false, 0},
        {"2-bit PackBits", 2, 8, false, 0},
        {"4-bit PackBits", 4, 8, true, 0},
        {"4-bit pack type 1: unpacked", 4, 12, false, 1},
        {"4-bit BitsRect: unpacked whatever rowBytes", 4, 12, false, -1},
        {"8-bit PackBits", 8, 16, false, 0},
        {"8-bit PackBits, word byte counts above 250 rowBytes", 8, 300, true, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PictBuilder b(2, {0, 0, 2, 16});
        // packType -1 marks the BitsRect cases, which store rows unpacked.
        const bool bitsRect = c.rowBytes < 8 || c.packType < 0;
        // Opcode 0x90 is used for unpacked rows and 0x98 for packed ones. The 0x8000 bit in
        // rowBytes marks a PixMap rather than a BitMap.
        b.op(bitsRect ? 0x90 : 0x98).u16(uint16_t(0x8000 | c.rowBytes)).rect({0, 0, 2, 16});
        // A packType of -1 is only a marker in this test, so pack type 0 is written.
        pixMapFields(b, std::max(c.packType, 0), c.depth, 1, c.depth);
        colorTable(b, c.device, {0, 1, 2, 3});
        // srcRect and dstRect equal the bounds and are followed by a zero mode word, so the
        // decoder draws 1:1.
        b.rect({0, 0, 2, 16}).rect({0, 0, 2, 16}).u16(0);
        // Pack type 1 means unpacked rows, just as BitsRect does.
        const bool packed = !bitsRect && c.packType != 1;
        appendRows(b, indexedRows(rows, c.depth, c.rowBytes), c.rowBytes, packed);
        // The rowBytes values leave padding past the 16 pixels in some cases (8 bytes at 2 bits,
        // 12 at 4 bits). The decoder must ignore that padding.
        expectPixels(decodeBytes(b.build()), rows, kColors);
    }
}

TEST(PictDecoder, ValueIndexedColourTableMapsByValue)
{
    // Entries listed as values 3, 2, 1, 0 with colours white, red, green, blue: pixel value 3 is
    // white, 0 is blue.
    PictBuilder b(2, {0, 0, 1, 4});
    // rowBytes 2 holds 4 pixels at 4 bits, below 8, so the row is stored unpacked.
    b.op(0x90).u16(0x8000 | 2).rect({0, 0, 1, 4});
    pixMapFields(b, 0, 4, 1, 4);
    colorTable(b, false, {3, 2, 1, 0});
    b.rect({0, 0, 1, 4}).rect({0, 0, 1, 4}).u16(0);
    // Pixel values 0, 1, 2, 3. Value 0 is the last entry (blue), 1 is green and 2 is red, which
    // gives "bgr.".
    b.bytes({0x01, 0x23});
    expectPixels(decodeBytes(b.build()), {"bgr."}, kColors);
}

TEST(PictDecoder, OneBitBitMapsTakeThePortColours)
{
    // Version 1 BitMaps: 1 bits in the foreground colour, 0 bits in the background colour,
    // unpacked below 8 row bytes and PackBits from 8 on.
    const std::vector<std::string> rows = {"#..#####", "..#....#"};
    // Order ".#" makes '#' bit 1 and '.' bit 0.
    auto bitmapRows = [&](size_t rowBytes) { return indexedRows(rows, 1, rowBytes, ".#"); };
    for (const size_t rowBytes : {size_t(2), size_t(8)}) {
        SCOPED_TRACE(rowBytes);
        PictBuilder b(1, {0, 0, 2, 8});
        // Without 0x8000, rowBytes describes a BitMap with no PixMap fields, so the three
        // rectangles and the mode follow at once.
        b.op(rowBytes < 8 ? 0x90 : 0x98).u16(uint16_t(rowBytes)).rect({0, 0, 2, 8});
        b.rect({0, 0, 2, 8}).rect({0, 0, 2, 8}).u16(0);
        appendRows(b, bitmapRows(rowBytes), rowBytes, rowBytes >= 8);
        expectPixels(decodeBytes(b.build()), rows, kColors);
    }
    // Colours set before the BitMap: foreground red, background green (old-style constants).
    PictBuilder b(1, {0, 0, 2, 8});
    // The same BitMap is drawn after opcodes 0x0E and 0x0F, each with a long operand. The expected
    // picture is the first one with '#' replaced by 'r' and '.' by 'g'.
    b.op(0x0E).u32(205).op(0x0F).u32(341);
    b.op(0x90).u16(2).rect({0, 0, 2, 8}).rect({0, 0, 2, 8}).rect({0, 0, 2, 8}).u16(0);
    appendRows(b, bitmapRows(2), 2, false);
    expectPixels(decodeBytes(b.build()), {"rggrrrrr", "ggrggggr"}, kColors);
}

TEST(PictDecoder, DirectPixelMapsOfEachPackType)
{
    const std::vector<std::string> rows = {"rrrrg.bb", "#bgr.#.r"};
    auto color = [](char c) { return kColors.at(c); };
    // 16-bit pixels: x RRRRR GGGGG BBBBB.
    auto rows16 = [&](size_t rowBytes) {
        std::vector<std::vector<uint8_t>> out;
        for (const auto& row : rows) {
            std::vector<uint8_t> bytes(rowBytes, 0);
            for (size_t x = 0; x < row.size(); ++x) {
                const Rgb c = color(row[x]);
                // Each 8-bit channel keeps its top 5 bits, so red becomes 0x7C00 and white 0x7FFF.
                // The exact comparison requires the decoder to widen 31 back to 255.
                const uint16_t v = uint16_t(((c[0] >> 3) << 10) | ((c[1] >> 3) << 5) | (c[2] >> 3));
                bytes[2 * x] = uint8_t(v >> 8);
                bytes[2 * x + 1] = uint8_t(v);
            }
            out.push_back(bytes);
        }
        return out;
    };
    // 32-bit pixels: unpacked x R G B, drop-pad R G B, or planar (alpha,) R, G, B planes.
    auto rows32 = [&](int packType, int cmpCount) {
        std::vector<std::vector<uint8_t>> out;
        for (const auto& row : rows) {
            std::vector<uint8_t> bytes;
            const size_t w = row.size();
            if (packType == 4) {
                bytes.assign(w * cmpCount, 0);
                // With 4 components, an alpha plane of w zero bytes comes first. The R, G and B
                // planes follow, each w bytes, so red starts at byte 8 for w = 8.
                const size_t first = cmpCount == 4 ? w : 0;
                for (size_t x = 0; x < w; ++x)
                    for (int k = 0; k < 3; ++k)
                        bytes[first + k * w + x] = color(row[x])[k];
            } else {
                for (const char ch : row) {
                    if (packType == 1)
                        bytes.push_back(0x7F); // the pad byte is ignored
                    for (int k = 0; k < 3; ++k)
                        bytes.push_back(color(ch)[k]);
                }
            }
            out.push_back(bytes);
        }
        return out;
    };
    struct Case {
        const char* name;
        int pixelSize;
        int packType;
        int cmpCount;
        bool packed;
        size_t unit;
        std::vector<std::vector<uint8_t>> data;
    };
    const Case cases[] = {
        {"16-bit word runs", 16, 3, 3, true, 2, rows16(16)},
        {"16-bit default packing", 16, 0, 3, true, 2, rows16(16)},
        {"16-bit unpacked", 16, 1, 3, false, 1, rows16(16)},
        {"32-bit planar runs, 3 components", 32, 4, 3, true, 1, rows32(4, 3)},
        {"32-bit planar runs, alpha plane first", 32, 4, 4, true, 1, rows32(4, 4)},
        {"32-bit pad dropped", 32, 2, 3, false, 1, rows32(2, 3)},
        {"32-bit unpacked", 32, 1, 3, false, 1, rows32(1, 3)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Eight pixels per row: 16 bytes at 16 bits and 32 bytes at 32 bits.
        const size_t rowBytes = 8 * c.pixelSize / 8;
        PictBuilder b(2, {0, 0, 2, 8});
        // Opcode 0x9A carries a long before rowBytes, and the PixMap has no colour table.
        b.op(0x9A).u32(0xFF).u16(uint16_t(0x8000 | rowBytes)).rect({0, 0, 2, 8});
        pixMapFields(b, c.packType, c.pixelSize, c.cmpCount, c.pixelSize == 16 ? 5 : 8);
        b.rect({0, 0, 2, 8}).rect({0, 0, 2, 8}).u16(0);
        // Unit 2 makes packRuns compare whole 16-bit pixels. The 16-bit unpacked case switches to
        // unit 1 but is never packed anyway.
        appendRows(b, c.data, rowBytes, c.packed, c.unit);
        expectPixels(decodeBytes(b.build()), rows, kColors);
    }
}

TEST(PictDecoder, NarrowDirectRowsAreUnpacked)
{
    // rowBytes 4 (< 8): one 32-bit pixel per row stored as it is, whatever the pack type says.
    PictBuilder b(2, {0, 0, 2, 1});
    b.op(0x9A).u32(0xFF).u16(0x8000 | 4).rect({0, 0, 2, 1});
    pixMapFields(b, 4, 32, 3, 8);
    b.rect({0, 0, 2, 1}).rect({0, 0, 2, 1}).u16(0);
    // Two rows of x R G B: 0, 255, 0, 0 is red and 0, 0, 0, 255 is blue.
    b.bytes({0, 255, 0, 0, 0, 0, 0, 255});
    expectPixels(decodeBytes(b.build()), {"r", "b"}, kColors);
}

TEST(PictDecoder, SourceRectangleScalesAndMaskRegionClips)
{
    // A 2x2 source drawn into a 4x4 destination at (1, 1); the region variant adds a mask that
    // keeps only the top half of the destination.
    const std::vector<uint8_t> pixels = {0, 255, 0, 0, 0, 0, 255, 0, 0, 0, 0, 255, 0, 0, 0, 0};
    for (const bool masked : {false, true}) {
        SCOPED_TRACE(masked);
        PictBuilder b(2, {0, 0, 6, 6});
        // Opcode 0x9B has the same layout as 0x9A but reads a region after the mode word.
        b.op(masked ? 0x9B : 0x9A).u32(0xFF).u16(0x8000 | 8).rect({0, 0, 2, 2});
        pixMapFields(b, 1, 32, 3, 8);
        // dstRect {1, 1, 5, 5} is twice the 2x2 source, so each source pixel covers 2x2
        // destination pixels from (1, 1).
        b.rect({0, 0, 2, 2}).rect({1, 1, 5, 5}).u16(0);
        if (masked)
            b.region({1, 1, 3, 5});
        b.bytes(pixels);
        const std::vector<std::string> full = {"......", ".rrgg.", ".rrgg.",
                                               ".bb##.", ".bb##.", "......"};
        const std::vector<std::string> half = {"......", ".rrgg.", ".rrgg.",
                                               "......", "......", "......"};
        expectPixels(decodeBytes(b.build()), masked ? half : full, kColors);
    }
}

TEST(PictDecoder, ShapesFollowQuickDrawPixelRules)
{
    using Build = std::function<void(PictBuilder&)>;
    struct Case {
        const char* name;
        Build ops;
        std::vector<std::string> expected;
    };
    const Case cases[] = {
        {"paintRect covers left..right-1, top..bottom-1",
         [](PictBuilder& b) {
             // Covers rows 1..2 and columns 2..4.
             b.op(0x31).rect({1, 2, 3, 5});
         },
         {"......", "..###.", "..###.", "......"}},
        {"frameRect with a 2x1 pen lies inside the rectangle",
         [](PictBuilder& b) {
             // point(2, 1) sets the pen to 2 wide and 1 high. So the left and right edges are two
             // columns thick and the top and bottom edges one row.
             b.op(0x07).point(2, 1).op(0x30).rect({0, 0, 4, 6});
         },
         {"######", "##..##", "##..##", "######"}},
        {"fillRect with a checkerboard pattern, colours from RGBFgCol/RGBBkCol",
         [](PictBuilder& b) {
             b.op(0x1A).rgb(0xFFFF, 0, 0).op(0x1B).rgb(0, 0, 0xFFFF);
             // 0xAA in even rows and 0x55 in odd ones: a 1 bit takes the foreground red and a 0
             // bit the background blue. Row 0 starts with a 1, so it reads "rbrb".
             b.op(0x0A).bytes({0xAA, 0x55, 0xAA, 0x55, 0xAA, 0x55, 0xAA, 0x55});
             b.op(0x34).rect({0, 0, 2, 4});
         },
         {"rbrb..", "brbr..", "......", "......"}},
        {"eraseRect, invertSameRect and invertRect",
         [](PictBuilder& b) {
             // Paints rows 1..2 and columns 1..4, then erases columns 2..3. Opcode 0x3B inverts
             // that last rectangle back to black.
             b.op(0x31).rect({1, 1, 3, 5}).op(0x32).rect({1, 2, 3, 4}).op(0x3B);
             // Inverts column 0. Rows 0 and 3 turn black, and so do rows 1..2, which were still
             // white there.
             b.op(0x33).rect({0, 0, 4, 1});
         },
         {"#.....", "#####.", "#####.", "#....."}},
        {"patOr pen mode leaves the pattern's zero bits alone",
         [](PictBuilder& b) {
             b.op(0x1A).rgb(0xFFFF, 0, 0).op(0x31).rect({0, 0, 4, 6});
             b.op(0x1A).rgb(0, 0, 0).op(0x08).u16(9);
             // 0xF0 sets the left four columns of every 8-pixel tile, so columns 4..5 keep their
             // red.
             b.op(0x09).bytes({0xF0, 0xF0, 0xF0, 0xF0, 0xF0, 0xF0, 0xF0, 0xF0});
             b.op(0x39);
         },
         {"####rr", "####rr", "####rr", "####rr"}},
        {"Line sweeps a 2x2 pen from one end to the other",
         [](PictBuilder& b) { b.op(0x07).point(2, 2).op(0x20).point(0, 1).point(3, 1); },
         {"......", "#####.", "#####.", "......"}},
        {"LineFrom starts at the pen location",
         [](PictBuilder& b) { b.op(0x20).point(5, 0).point(5, 0).op(0x21).point(5, 3); },
         {".....#", ".....#", ".....#", ".....#"}},
        {"ShortLine and ShortLineFrom continue from the pen location",
         [](PictBuilder& b) { b.op(0x22).point(0, 0).u8(3).u8(0).op(0x23).u8(0).u8(3); },
         {"####..", "...#..", "...#..", "...#.."}},
        {"paintOval fills the inside and leaves the corners",
         [](PictBuilder& b) {
             b.op(0x51).rect({0, 0, 4, 6});
         },
         {".####.", "######", "######", ".####."}},
        {"paintArc from 0 through 90 degrees is the top-right quarter",
         [](PictBuilder& b) {
             // The start angle 0 is at the top, and a positive arc angle runs clockwise to the
             // right side.
             b.op(0x61).rect({0, 0, 4, 6}).u16(0).u16(90);
         },
         {"...##.", "...###", "......", "......"}},
        {"negative arc angle runs counter-clockwise: top-left quarter",
         [](PictBuilder& b) {
             b.op(0x61).rect({0, 0, 4, 6}).u16(0).u16(uint16_t(-90));
         },
         {".##...", "###...", "......", "......"}},
        {"paintPoly fills a closed rectangle polygon",
         [](PictBuilder& b) {
             // The size is 10 bytes of size word and bounding box plus 5 points of 4 bytes. The
             // closing point repeats the first one.
             b.op(0x71).u16(10 + 5 * 4).rect({1, 1, 3, 5});
             b.point(1, 1).point(5, 1).point(5, 3).point(1, 3).point(1, 1);
         },
         {"......", ".####.", ".####.", "......"}},
        {"paintRgn of an L-shaped region",
         [](PictBuilder& b) {
             // Rows 0-1 span x 0..2, rows 2-3 span x 0..6.
             b.op(0x81).region({0, 0, 4, 6},
                               {0, 0, 2, 0x7FFF, 2, 2, 6, 0x7FFF, 4, 0, 6, 0x7FFF, 0x7FFF});
         },
         {"##....", "##....", "######", "######"}},
        {"Clip region limits later drawing",
         [](PictBuilder& b) {
             // Region rows 0..1 and columns 0..2; the paintRect after it covers the whole frame.
             b.op(0x01).region({0, 0, 2, 3});
             b.op(0x31).rect({0, 0, 4, 6});
         },
         {"###...", "###...", "......", "......"}},
        {"Origin moves the coordinates of later opcodes",
         [](PictBuilder& b) {
             // The operands are dh 10 and dv 20. The rectangle's top 21 and left 11 land on row 1
             // and column 1, ending before row 2 and column 3.
             b.op(0x0C).u16(10).u16(20).op(0x31).rect({21, 11, 22, 13});
         },
         {"......", ".##...", "......", "......"}},
        {"reserved opcodes are skipped by their lengths",
         [](PictBuilder& b) {
             b.op(0x0100).u16(0xFFFF);                 // 2 bytes
             b.op(0x0035).rect({0, 0, 4, 6});          // reserved rectangle verb: not drawn
             b.op(0x0092).u16(3).bytes({1, 2, 3});     // word length
             b.op(0x00D0).u32(2).u16(0x3131);          // long length
             b.op(0x8100).u32(4).u32(0x00310031);      // long length
             b.op(0x00A1).u16(100).u16(2).u16(0x0031); // LongComment
             b.op(0x00A0).u16(0x0031);                 // ShortComment
             // Several skipped payloads hold 0x31 bytes that would paint if read as opcodes. Only
             // this final pixel shows that every length was honoured.
             b.op(0x31).rect({3, 5, 4, 6});
         },
         {"......", "......", "......", ".....#"}},
    };
    // Each case starts from a fresh, white 4x6 picture.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PictBuilder b(2, {0, 0, 4, 6});
        c.ops(b);
        expectPixels(decodeBytes(b.build()), c.expected, kColors);
    }
}

TEST(PictDecoder, PixelPatternsTileFromTheOrigin)
{
    // A 2x2 colour PixPat as fill pattern, and a dither PixPat (drawn as its RGB colour) as
    // pen pattern.
    PictBuilder b(2, {0, 0, 4, 6});
    // Pattern type 1 is followed by an 8-byte one-bit pattern and then a PixMap with no long
    // before rowBytes.
    b.op(0x14).u16(1).bytes(std::vector<uint8_t>(8, 0)); // FillPixPat, old pattern unused
    b.u16(0x8000 | 2).rect({0, 0, 2, 2});
    pixMapFields(b, 0, 8, 1, 8);
    colorTable(b, false, {0, 1, 2, 3});
    // A 2x2 pattern of indices 1, 2 over 3, 0, which is red, green over blue, white. It is tiled
    // from column 0 and row 0, so columns 0..3 read "rgrg" and "b.b.".
    b.bytes({1, 2, 3, 0});
    b.op(0x34).rect({0, 0, 4, 4});
    // Type 2 is followed by the 8-byte pattern and an RGB colour. Columns 4..5 come out solid blue
    // even though the pattern bytes are all ones.
    b.op(0x13).u16(2).bytes(std::vector<uint8_t>(8, 0xFF)).rgb(0, 0, 0xFFFF); // PnPixPat
    b.op(0x31).rect({0, 4, 4, 6});
    expectPixels(decodeBytes(b.build()), {"rgrgbb", "b.b.bb", "rgrgbb", "b.b.bb"}, kColors);
}

TEST(PictDecoder, FrameRegionOutlinesTheInsideOfTheRegion)
{
    // An L-shaped region: rows 0-3 span x 0..3, rows 4-7 x 0..7, framed with a 1x1 pen.
    PictBuilder b(2, {0, 0, 8, 8});
    b.op(0x80).region({0, 0, 8, 8}, {0, 0, 4, 0x7FFF, 4, 4, 8, 0x7FFF, 8, 0, 8, 0x7FFF, 0x7FFF});
    expectPixels(decodeBytes(b.build()),
                 {"####....", "#..#....", "#..#....", "#..#....", "#..#####", "#......#",
                  "#......#", "########"},
                 kColors);
}

TEST(PictDecoder, QuickTimeRawImageIsPlacedByItsMatrixAndHidesItsPlaceholder)
{
    // A 2x2 'raw ' image (alpha, red, green, blue per pixel) moved by (1, 1) with the matrix.
    std::vector<uint8_t> rec;
    auto u16 = [&](uint32_t v) {
        rec.push_back(uint8_t(v >> 8));
        rec.push_back(uint8_t(v));
    };
    auto u32 = [&](uint32_t v) {
        u16(v >> 16);
        u16(v & 0xFFFF);
    };
    u16(0); // version
    // Nine 16.16 matrix entries. The two 0x10000 values in seventh and eighth place are the
    // translation of one pixel in each direction.
    for (const uint32_t m : {0x10000u, 0u, 0u, 0u, 0x10000u, 0u, 0x10000u, 0x10000u, 0x40000000u})
        u32(m);                     // matrix
    u32(0);                         // matteSize
    u32(0), u32(0);                 // matteRect
    u16(0);                         // mode
    u16(0), u16(0), u16(2), u16(2); // srcRect
    u32(0);                         // accuracy
    u32(0);                         // maskSize
    // 86 bytes counts this size long itself: 4 + 4 ('raw ') + 24 of zero fields + 4 of size + 8 of
    // resolution + 4 + 2 + 32 of name + 4 of depth and clutID.
    u32(86);                        // idSize
    rec.insert(rec.end(), {'r', 'a', 'w', ' '});
    u32(0), u16(0), u16(0), u16(0), u16(0), u32(0), u32(0), u32(0);
    u16(2), u16(2); // width, height
    u32(72 << 16), u32(72 << 16);
    // 2x2 pixels at 4 bytes each.
    u32(16);                      // dataSize
    u16(1);                       // frameCount
    rec.insert(rec.end(), 32, 0); // name
    u16(32), u16(0xFFFF);         // depth, clutID
    // The pixels are red, green, blue and black, each with alpha 0xFF. Placed at (1, 1), they give
    // ".rg." and ".b#.".
    rec.insert(rec.end(), {0xFF, 255, 0, 0, 0xFF, 0, 255, 0, 0xFF, 0, 0, 255, 0xFF, 0, 0, 0});
    PictBuilder b(2, {0, 0, 4, 4});
    // Opcode 0x8200 is followed by a long with the record's byte count.
    b.op(0x8200).u32(uint32_t(rec.size())).bytes(rec);
    // The placeholder for systems without QuickTime: a white BitMap and a text over the
    // image. Both stay hidden; the rectangle after them is drawn.
    b.op(0x90).u16(2).rect({0, 0, 2, 2}).rect({0, 0, 2, 2}).rect({1, 1, 3, 3}).u16(0);
    b.bytes({0, 0, 0, 0});
    b.op(0x28).point(1, 3).u8(2).bytes({'Q', 'T'});
    // This paints only pixel (0, 0) black, which shows that drawing resumes after the placeholder.
    b.op(0x31).rect({0, 0, 1, 1});
    expectPixels(decodeBytes(b.build()), {"#...", ".rg.", ".b#.", "...."}, kColors);
}

TEST(PictDecoder, VersionOneOpcodesAreBytes)
{
    // Byte opcodes without padding: an odd-length record right before the next opcode.
    PictBuilder b(1, {0, 0, 2, 4});
    // Its single operand byte leaves the next opcode at an odd offset, which version 1 does not
    // pad.
    b.op(0x04).u8(0); // TxFace, 1 byte
    b.op(0x31).rect({0, 1, 2, 3});
    // Without the preamble the whole file is 12 header bytes, 1 + 1 + 1 + 8 bytes of ops and the
    // end byte.
    expectPixels(decodeBytes(b.preamble(false).build()), {".##.", ".##."}, kColors);
}

TEST(PictDecoder, TextIsDrawnAtItsBaselineInTheForegroundColour)
{
    PictBuilder b(2, {0, 0, 40, 80});
    // Record length 8 is the 2-byte font id plus 1 length byte and the 5 name bytes. Opcode 0x03
    // then selects font 20.
    b.op(0x2C).u16(8).u16(20).u8(5).bytes({'T', 'i', 'm', 'e', 's'}).op(0x03).u16(20);
    // Text size 24, with red as the foreground colour.
    b.op(0x0D).u16(24).op(0x1A).rgb(0xFFFF, 0, 0);
    // The text is drawn at h 4 with its baseline at v 30.
    b.op(0x28).point(4, 30).u8(2).bytes({'H', 'H'});
    const PLBmp bmp = decodeBytes(b.build());
    int redAbove = 0;
    int markedBelow = 0;
    for (int y = 0; y < 40; ++y)
        for (int x = 0; x < 80; ++x) {
            const Rgb p = pixel(bmp, x, y);
            if (p == kWhite)
                continue;
            // Thresholds rather than exact red allow for smoothed glyph edges.
            if (y < 30 && p[0] > 128 && p[1] < 100 && p[2] < 100)
                ++redAbove;
            // Row 31 is tolerated; anything from row 32 down counts as a mark below the baseline.
            if (y > 31)
                ++markedBelow;
        }
    EXPECT_GT(redAbove, 50); // the glyphs stand on the baseline
    EXPECT_EQ(markedBelow, 0);
}

TEST(PictDecoder, HeaderGivesSizeAndResolution)
{
    struct Case {
        const char* name;
        std::vector<uint8_t> file;
        int width, height, dpi;
    };
    const Case cases[] = {
        {"version 1 with preamble", PictBuilder(1, {10, 20, 40, 70}).build(), 50, 30, 72},
        {"version 1 without preamble", PictBuilder(1, {0, 0, 3, 5}).preamble(false).build(), 5, 3,
         72},
        {"plain version 2", PictBuilder(2, {-5, -5, 5, 15}).build(), 20, 10, 72},
        {"extended version 2 at 300 dpi: srcRect gives the size",
         PictBuilder(2, {0, 0, 24, 48}).resolution(300, {0, 0, 100, 200}).build(), 200, 100, 300},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MemorySource source(c.file);
        const ImageInfo info = pict::readHeader(source, DecodeLimits::defaults());
        EXPECT_EQ(info.width, c.width);
        EXPECT_EQ(info.height, c.height);
        EXPECT_EQ(info.xResolution, c.dpi);
        EXPECT_EQ(info.yResolution, c.dpi);
        const PLBmp bmp = decodeBytes(c.file);
        EXPECT_EQ(bmp.width(), c.width);
        EXPECT_EQ(bmp.height(), c.height);
        EXPECT_EQ(bmp.xResolution(), c.dpi);
        // A picture with no drawing ops must come out white.
        EXPECT_EQ(pixel(bmp, 0, 0), kWhite);
    }
}

TEST(PictDecoder, ReadHeaderTouchesOnlyTheHeader)
{
    // Preamble, picSize, picFrame, version and the 24-byte HeaderOp: 552 bytes of 42414.
    const auto file = testsupport::readFile(testsupport::dataPath("pict/pass/cow.pict"));
    testsupport::CountingSource source(file);
    const ImageInfo info = pict::readHeader(source, DecodeLimits::defaults());
    EXPECT_EQ(info.width, 787);
    // The limit of 552 bytes keeps readHeader from reading past the header into the rest of the
    // file.
    EXPECT_LE(source.bytesRead(), 552u);
}

TEST(PictDecoder, ExtendedHeaderDrawsInItsSourceRectangle)
{
    // Opcodes of a 144 dpi picture use the srcRect's coordinates, which need not start at 0.
    PictBuilder b(2, {0, 0, 2, 3});
    // srcRect is 4 rows by 6 columns starting at (100, 200), so the output is 4x6 rather than the
    // 2x3 frame.
    b.resolution(144, {100, 200, 104, 206});
    // The rectangle sits one row and one column inside srcRect's corner: rows 1..2, columns 1..3.
    b.op(0x31).rect({101, 201, 103, 204});
    expectPixels(decodeBytes(b.build()), {"......", ".###..", ".###..", "......"}, kColors);
}

TEST(PictDecoder, DamagedPicturesFailCleanly)
{
    // Writes a PackBitsRect with an 8-bit indexed PixMap and a colour table of one entry (count
    // word 0). The same rectangle serves as bounds, srcRect and dstRect.
    auto pixmapOp = [](PictBuilder& b, int rowBytes, int pixelSize, Box bounds) {
        b.op(0x98).u16(uint16_t(0x8000 | rowBytes)).rect(bounds);
        pixMapFields(b, 0, pixelSize, 1, pixelSize);
        b.u32(0).u16(0).u16(0).u16(0).rgb(0, 0, 0);
        b.rect(bounds).rect(bounds).u16(0);
    };
    struct Case {
        const char* name;
        std::vector<uint8_t> file;
        PLErrorCode code;
    };
    std::vector<Case> cases;
    {
        PictBuilder b(2, {0, 0, 2, 16});
        pixmapOp(b, 16, 8, {0, 0, 2, 16});
        // 0x0F announces a literal of 16 bytes, but the row's byte count of 2 leaves only 1.
        b.u8(2).bytes({0x0F, 1}); // 16 literal bytes announced, 1 in the row's 2 bytes
        cases.push_back({"packed row shorter than its literal", b.build(), PLErrorCode::Corrupt});
    }
    {
        PictBuilder b(2, {0, 0, 2, 16});
        pixmapOp(b, 16, 8, {0, 0, 2, 16});
        // No end opcode follows, so the file stops 1 byte into the 20 announced.
        b.u8(20).bytes({0x0F, 1}); // byte count beyond the end of the file
        cases.push_back({"packed row cut off", b.build(false), PLErrorCode::Truncated});
    }
    {
        PictBuilder b(2, {0, 0, 2, 16});
        pixmapOp(b, 16, 8, {0, 0, 2, 16});
        for (int y = 0; y < 2; ++y)
            b.u8(4).bytes({0x81, 7, 0x81, 7}); // 2 x 128 bytes into 16
        cases.push_back({"PackBits run overflows the row", b.build(), PLErrorCode::Corrupt});
    }
    {
        PictBuilder b(2, {0, 0, 2, 16});
        // pixelSize 3 is given with a matching component size.
        pixmapOp(b, 16, 3, {0, 0, 2, 16});
        cases.push_back({"3-bit pixels", b.build(), PLErrorCode::Unsupported});
    }
    {
        PictBuilder b(2, {0, 0, 2, 8});
        b.op(0x9A).u32(0xFF).u16(0x8000 | 32).rect({0, 0, 2, 8});
        // Planar pack type 4 with 2 components. Each row is one run, 0xF1 (16 bytes of 0), which
        // is enough data for 2 planes of 8.
        pixMapFields(b, 4, 32, 2, 8);
        b.rect({0, 0, 2, 8}).rect({0, 0, 2, 8}).u16(0);
        for (int y = 0; y < 2; ++y)
            b.u8(2).bytes({0xF1, 0});
        cases.push_back({"planar pixels with 2 components", b.build(), PLErrorCode::Corrupt});
    }
    {
        PictBuilder b(2, {0, 0, 2, 16});
        // 16 pixels at 8 bits need 16 bytes, but rowBytes says 8.
        pixmapOp(b, 8, 8, {0, 0, 2, 16});
        cases.push_back({"rowBytes below the width", b.build(), PLErrorCode::Corrupt});
    }
    {
        PictBuilder b(2, {0, 0, 2, 16});
        // Bounds of 30000 rows by 16000 columns sit inside a 2x16 frame, so the frame limits do
        // not reject the PixMap. Its data is then cut off after 100 bytes.
        pixmapOp(b, 16000, 8, {0, 0, 30000, 16000});
        b.bytes(std::vector<uint8_t>(100, 0));
        cases.push_back({"pixel map far larger than its data", b.build(), PLErrorCode::Truncated});
    }
    {
        PictBuilder b(2, {0, 0, 2, 2});
        // 6 is below the 10 bytes of size word and bounding box.
        b.op(0x81).u16(6).rect({0, 0, 2, 2});
        cases.push_back({"region size below its header", b.build(), PLErrorCode::Corrupt});
    }
    {
        PictBuilder b(2, {0, 0, 2, 2});
        b.op(0x71).u16(400).rect({0, 0, 2, 2});
        cases.push_back({"polygon longer than the file", b.build(), PLErrorCode::Truncated});
    }
    {
        PictBuilder b(2, {0, 0, 2, 2});
        b.op(0x8200).u32(100000);
        cases.push_back(
            {"QuickTime record longer than the file", b.build(), PLErrorCode::Truncated});
    }
    {
        PictBuilder b(2, {0, 0, 2, 2});
        // paintRect needs an 8-byte rectangle; only 2 bytes follow and the file ends.
        b.op(0x31).u16(0);
        cases.push_back({"record cut short", b.build(false), PLErrorCode::Truncated});
    }
    cases.push_back(
        {"empty frame", PictBuilder(2, {10, 10, 10, 20}).build(), PLErrorCode::Corrupt});
    cases.push_back(
        {"inverted frame", PictBuilder(1, {0, 0, -5, 5}).build(), PLErrorCode::Corrupt});
    // 64000 by 64000 is taken to exceed the default limits.
    cases.push_back({"frame beyond the limits",
                     PictBuilder(2, {-32000, -32000, 32000, 32000}).build(),
                     PLErrorCode::TooLarge});
    {
        // A small file repeating full-picture fills must not keep the decoder busy for long.
        PictBuilder b(2, {0, 0, 1000, 1000});
        b.op(0x31).rect({0, 0, 1000, 1000});
        // Each paintSameRect repeats the 1,000,000-pixel fill, about 300 million pixel writes from
        // a file of around 1 KB.
        for (int i = 0; i < 300; ++i)
            b.op(0x39);
        cases.push_back({"drawing work beyond the budget", b.build(), PLErrorCode::TooLarge});
    }
    {
        // Edges zigzagging between two lines in scrambled order cross millions of times.
        PictBuilder b(2, {0, 0, 1000, 1000});
        const int points = 3000;
        b.op(0x71).u16(uint16_t(10 + 4 * points)).rect({0, 0, 1000, 1000});
        for (int i = 0; i < points; ++i)
            b.point(i * 7919 % 1000, (i % 2) * 999);
        cases.push_back(
            {"self-crossing polygon beyond the budget", b.build(), PLErrorCode::TooLarge});
    }
    // 600 bytes of 0x42 hold no valid picture start at either offset.
    cases.push_back({"not a picture", std::vector<uint8_t>(600, 0x42), PLErrorCode::NotThisFormat});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(decodeError(c.file), c.code);
    }
}

TEST(PictDecoder, FuzzFindingsFailCleanly)
{
    // Inputs the fuzzer found slow or crashing, with the error they must end in now.
    const std::pair<const char*, PLErrorCode> cases[] = {
        // A fill of 8189 random points, whose millions of edge crossings kept cairo busy.
        {"hang-338a7f16-self-crossing-polygon.pct", PLErrorCode::TooLarge},
    };
    // These files live under pict/fail. Each must raise a PLTextException with the listed code,
    // not decode.
    for (const auto& [name, code] : cases) {
        SCOPED_TRACE(name);
        EXPECT_EQ(decodeError(testsupport::readFile(
                      testsupport::dataPath(std::string("pict/fail/") + name))),
                  code);
    }
}

TEST(PictDecoder, MissingEndOpcodeEndsThePicture)
{
    // Writers that stop after the last drawing opcode: the picture is complete.
    PictBuilder b(2, {0, 0, 1, 2});
    b.op(0x31).rect({0, 0, 1, 1});
    // Pixel (0, 0) is painted and (1, 0) stays white.
    expectPixels(decodeBytes(b.build(false)), {"#."}, kColors);
}

TEST(PictDecoder, LimitsAreCheckedBeforeDrawing)
{
    DecodeLimits limits;
    limits.maxSide = 100;
    // The pixel limit is exactly the area of the second case's 50 rows by 100 columns.
    limits.maxPixels = 100 * 50;
    struct Case {
        Box frame;
        bool ok;
    };
    const Case cases[] = {
        {{0, 0, 1, 1}, true},     // smallest
        {{0, 0, 50, 100}, true},  // largest admitted
        {{0, 0, 51, 100}, false}, // one row too many pixels
        {{0, 0, 1, 101}, false},  // one column too wide
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.frame.right);
        const auto file = PictBuilder(2, c.frame).build();
        if (c.ok) {
            PLBmp bmp;
            EXPECT_NO_THROW(pict::decode(file, bmp, limits));
        } else {
            // Decoding and header reading must both refuse the frame before any pixels are
            // allocated or drawn.
            EXPECT_EQ(decodeError(file, limits), PLErrorCode::TooLarge);
            MemorySource source(file);
            EXPECT_THROW(pict::readHeader(source, limits), PLTextException);
        }
    }
}

struct RealPicture {
    const char* file;
    int width, height, dpi;
};

/// Decodes a real picture and checks its size, resolution, header and that it is not blank.
/// Returns false with the decoder's error code when decoding fails.
bool renderRealPicture(const RealPicture& c, PLErrorCode* error = nullptr)
{
    const auto file =
        testsupport::readFile(testsupport::dataPath(std::string("pict/pass/") + c.file));
    PLBmp bmp;
    try {
        pict::decode(file, bmp, DecodeLimits::defaults());
    } catch (const PLTextException& e) {
        // With an error pointer the caller decides what the failure means; without one, it fails
        // the test at once.
        if (error)
            *error = e.code();
        else
            ADD_FAILURE() << e.what();
        return false;
    }
    EXPECT_EQ(bmp.width(), c.width);
    EXPECT_EQ(bmp.height(), c.height);
    EXPECT_EQ(bmp.xResolution(), c.dpi);
    size_t marked = 0;
    for (int y = 0; y < bmp.height(); ++y)
        for (int x = 0; x < bmp.width(); ++x)
            marked += pixel(bmp, x, y) != kWhite;
    // More than 1 pixel in 500 must be non-white. For 124x124 that means more than 30 pixels.
    EXPECT_GT(marked, size_t(bmp.width()) * bmp.height() / 500) << "picture left blank";
    MemorySource source(file);
    // The header alone must give the same size that decoding produced.
    const ImageInfo info = pict::readHeader(source, DecodeLimits::defaults());
    EXPECT_EQ(info.width, c.width);
    EXPECT_EQ(info.height, c.height);
    return true;
}

TEST(PictDecoder, RealPicturesRenderAtTheirSize)
{
    const RealPicture cases[] = {
        {"FLAG_B24.PCT", 124, 124, 72},
        {"Picture14.pict", 404, 136, 72},          // frame not at the origin, DirectBitsRgn
        {"demo.pict", 435, 264, 72},               // bitmap, shapes, text
        {"cow.pict", 787, 548, 288},               // extended header, vector only
        {"MacDraft.pict", 3734, 450, 72},          // version 1, regions, text
        {"Clarisgradientstar.pict", 270, 279, 72}, // frame at (-1, -1)
        {"PixPattern.PICT", 189, 173, 72},         // colour pixel patterns
        {"rotated.pict", 201, 197, 72},
        {"ClarisGradient45deg-3-Colors.pict", 154, 163, 72},
        {"RegensBurgCinepak.pict", 320, 240, 72}, // Cinepak skipped, fallback text drawn
    };
    for (const RealPicture& c : cases) {
        SCOPED_TRACE(c.file);
        renderRealPicture(c);
    }
}

TEST(PictDecoder, QuickTimeJpegPicturesRender)
{
    const RealPicture cases[] = {
        {"qt_mire.pict", 64, 64, 72},
        {"PhotoShop3Gradient.pict", 128, 128, 72}, // JPEG over a 1-bit PackBitsRect
    };
    for (const RealPicture& c : cases) {
        SCOPED_TRACE(c.file);
        PLErrorCode error = PLErrorCode::Internal;
        // Only Unsupported leads to a skip; any other error fails the test.
        if (!renderRealPicture(c, &error)) {
            if (error == PLErrorCode::Unsupported)
                GTEST_SKIP() << "the JPEG decoder is still a placeholder in this build";
            ADD_FAILURE() << "decoding failed";
        }
    }
}

TEST(PictDecoder, QuickTimeJpegMatchesDjpegOfTheEmbeddedStream)
{
    // Both pictures place their JPEG 1:1 at the origin, so the rendering is the JPEG itself;
    // djpeg (libjpeg's own tool, float DCT like our decoder) decodes the embedded stream.
    for (const char* name : {"qt_mire.pict", "PhotoShop3Gradient.pict"}) {
        SCOPED_TRACE(name);
        const auto file =
            testsupport::readFile(testsupport::dataPath(std::string("pict/pass/") + name));
        const uint8_t soi[] = {0xFF, 0xD8, 0xFF};
        const uint8_t eoi[] = {0xFF, 0xD9};
        // Takes the first FF D8 FF and the first FF D9 after it as the JPEG stream's start and
        // end.
        const auto begin = std::search(file.begin(), file.end(), std::begin(soi), std::end(soi));
        const auto end = std::search(begin, file.end(), std::begin(eoi), std::end(eoi));
        // If no start marker is found, begin is file.end() and so is end, so this check also stops
        // the dereference of begin below.
        ASSERT_NE(end, file.end());
        const std::filesystem::path jpeg =
            std::filesystem::temp_directory_path() / (std::string("velkor-pict-") + name + ".jpg");
        // end + 2 keeps the FF D9 marker in the written stream.
        std::ofstream(jpeg, std::ios::binary)
            .write(reinterpret_cast<const char*>(&*begin), std::streamsize(end + 2 - begin));
        const testsupport::RgbImage ref = testsupport::runPnmCommand(
            "djpeg -dct float -pnm " + testsupport::shellQuote(jpeg.string()));
        std::filesystem::remove(jpeg);
        PLBmp bmp;
        try {
            pict::decode(file, bmp, DecodeLimits::defaults());
        } catch (const PLTextException& e) {
            if (e.code() == PLErrorCode::Unsupported)
                GTEST_SKIP() << "the JPEG decoder is still a placeholder in this build";
            // Any error other than Unsupported is rethrown, and gtest reports it.
            throw;
        }
        // The decoded pixels must match djpeg's output exactly, with no per-channel difference.
        EXPECT_EQ(testsupport::maxChannelDifference(bmp, ref), 0);
    }
}

TEST(PictDecoder, PixelPicturesMatchAnIndependentRenderer)
{
    // References made once with ImageMagick 6.9.11 (convert file.pict ref.png; the demo crop
    // with -crop 160x70+20+140, an area without text or lines, which ImageMagick does not
    // draw). Both decode pixel maps exactly, so the tolerance is 0.
    struct Case {
        const char* file;
        const char* reference;
        int x, y;
    };
    const Case cases[] = {
        {"FLAG_B24.PCT", "FLAG_B24.png", 0, 0},           // 32-bit planar runs
        {"demo.pict", "demo-160x70+20+140.png", 20, 140}, // 8-bit PackBits with colour table
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        const PLBmp bmp = decodeBytes(
            testsupport::readFile(testsupport::dataPath(std::string("pict/pass/") + c.file)));
        const std::string reference = testsupport::dataPath(std::string("pict/ref/") + c.reference);
        const testsupport::RgbImage ref =
            testsupport::runPnmCommand("pngtopnm " + testsupport::shellQuote(reference));
        // The reference must be read as 3 bytes per pixel to match the indexing below.
        ASSERT_EQ(ref.channels, 3);
        int worst = 0;
        for (int y = 0; y < ref.height; ++y)
            for (int x = 0; x < ref.width; ++x) {
                // The decoded picture is offset by the crop origin, so reference (0, 0) matches
                // (20, 140) in demo.pict.
                const Rgb p = pixel(bmp, c.x + x, c.y + y);
                // Reference pixels are row-major, 3 bytes each.
                const uint8_t* r = &ref.pixels[3 * (size_t(y) * ref.width + x)];
                for (int k = 0; k < 3; ++k)
                    worst = std::max(worst, std::abs(int(p[k]) - int(r[k])));
            }
        EXPECT_EQ(worst, 0);
    }
}

TEST(PictDecoder, AnyPicDecoderFindsPicturesByContentWhateverTheName)
{
    PictBuilder b(1, {0, 0, 2, 3});
    b.op(0x31).rect({0, 1, 2, 2});
    // No preamble and a .bmp name, so only the content can identify the file as a picture.
    const auto file = b.preamble(false).build();
    const std::filesystem::path path =
        std::filesystem::temp_directory_path() / "velkor-pict-misnamed.bmp";
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(file.data()), std::streamsize(file.size()));
    PLBmp bmp;
    PLAnyPicDecoder().makeBmpFromFile(path.string(), bmp);
    std::filesystem::remove(path);
    // The rectangle covers column 1 of both rows.
    expectPixels(bmp, {".#.", ".#."}, kColors);
}

TEST(PictDecoder, SnifferAcceptsBothVersionsWithAndWithoutPreamble)
{
    for (const int version : {1, 2})
        for (const bool preamble : {true, false}) {
            SCOPED_TRACE(std::to_string(version) + (preamble ? " with preamble" : ""));
            const auto file = PictBuilder(version, {0, 0, 4, 4}).preamble(preamble).build();
            EXPECT_TRUE(pict::sniff(file));
            // The sniffer accepting a file is not enough; the file must also decode at the frame's
            // width.
            EXPECT_EQ(decodeBytes(file).width(), 4);
        }
    // A buffer of 600 zero bytes must be rejected.
    EXPECT_FALSE(pict::sniff(std::vector<uint8_t>(600, 0)));
}
