// SPDX-License-Identifier: GPL-3.0-or-later
// The EMF player: real files render at their frame, small metafiles built here pin the canvas
// size, transforms, mapping modes, fill modes, clipping, paths and bitmap records to exact
// pixels, and damaged or hostile files fail with the right code.
#include "imaging/codecs/emf/emf_codec.h"

#include "imaging/codec.h"
#include "imaging/image_source.h"
#include "imaging/pl_exception.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <bit>
#include <chrono>
#include <functional>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace {

using imaging::PLBmp;
using imaging::PLErrorCode;
using imaging::PLTextException;

struct Rgb {
    int r, g, b;
    bool operator==(const Rgb&) const = default;
};
std::ostream& operator<<(std::ostream& os, const Rgb& c)
{
    return os << "(" << c.r << "," << c.g << "," << c.b << ")";
}
constexpr Rgb kRed {255, 0, 0}, kWhite {255, 255, 255}, kBlue {0, 0, 255}, kGreen {0, 255, 0},
    kBlack {0, 0, 0};

// Each pixel is read as four bytes with blue first, so byte 2 is red and byte 0 is blue. The row
// pointer comes from the bitmap itself, so any row padding is already accounted for.
Rgb pixel(const PLBmp& bmp, int x, int y)
{
    const uint8_t* p = bmp.row(y) + 4 * x;
    return {p[2], p[1], p[0]};
}

// Scans the whole bitmap. The text and wide-pen tests use it where exact positions depend on fonts
// or stroking.
int countPixels(const PLBmp& bmp, Rgb colour)
{
    int n = 0;
    for (int y = 0; y < bmp.height(); ++y)
        for (int x = 0; x < bmp.width(); ++x)
            n += pixel(bmp, x, y) == colour;
    return n;
}

// Reinterprets a signed value as its two's complement word, so negative fields such as a font
// height of -30 are written as 0xFFFFFFE2.
uint32_t u(int v)
{
    return uint32_t(v);
}
// Writes a float's IEEE bit pattern as a record word, for transform matrices and text scales; for
// example, f(1) is 0x3F800000.
uint32_t f(float v)
{
    return std::bit_cast<uint32_t>(v);
}
// Packs a colour with red in the low byte and blue in bits 16 to 23, so kRed is 0x000000FF and
// kBlue is 0x00FF0000.
uint32_t colourRef(Rgb c)
{
    return uint32_t(c.r | (c.g << 8) | (c.b << 16));
}
// Packs a 16-bit point with x in the low half and y in the high half. Each coordinate is first cut
// to int16, so pointS(10, 90) is 0x005A000A and a y of -5 fills the high half with 0xFFFB.
uint32_t pointS(int x, int y)
{
    return uint32_t(uint16_t(int16_t(x))) | (uint32_t(uint16_t(int16_t(y))) << 16);
}

/// Builds enhanced metafiles: a header over the given bounds, frame and reference device (by
/// default a 96-dpi screen, 480 pixels on 127 mm, which draws unscaled), records of 32-bit
/// words, and EMR_EOF.
class EmfBuilder {
public:
    // Edges in header order. The tests treat bounds as inclusive, so {0, 0, 99, 99} is a 100-pixel
    // square, while the frame is in hundredths of a millimetre.
    struct Box {
        int32_t left, top, right, bottom;
    };
    // The reference device is given as pixels and millimetres. The default of 480 pixels on 127 mm
    // is 480 / (127 / 25.4) = 96 dpi.
    EmfBuilder(Box bounds, Box frame, int deviceW = 480, int deviceH = 480, int mmW = 127,
               int mmH = 127)
        : m_bounds(bounds), m_frame(frame), m_device {deviceW, deviceH, mmW, mmH}
    {
    }
    /// 100 x 100 pixels at 96 dpi: a frame of 26.46 mm.
    static EmfBuilder square() { return EmfBuilder({0, 0, 99, 99}, {0, 0, 2646, 2646}); }

    // Serialises each word little-endian and hands the bytes to bytes32, so both entry points
    // share one size and count rule.
    EmfBuilder& record(uint32_t type, std::vector<uint32_t> words)
    {
        std::vector<uint8_t> bytes;
        for (uint32_t v : words)
            put32(bytes, v);
        return bytes32(type, bytes);
    }
    // The size written counts the 8-byte type and size header plus the payload, without padding. A
    // payload whose length is not a multiple of four therefore produces the misaligned size that
    // the decoder must reject.
    EmfBuilder& bytes32(uint32_t type, const std::vector<uint8_t>& payload)
    {
        put32(m_body, type);
        put32(m_body, uint32_t(8 + payload.size()));
        m_body.insert(m_body.end(), payload.begin(), payload.end());
        ++m_count;
        return *this;
    }

    // Writes the 108-byte header, the body, then a 20-byte EMR_EOF. The frame occupies bytes 24 to
    // 39 and the signature bytes 40 to 43; the damaged-file cases patch exactly those offsets.
    std::vector<uint8_t> build() const
    {
        std::vector<uint8_t> out;
        put32(out, 1);
        put32(out, 108);
        for (int32_t v : {m_bounds.left, m_bounds.top, m_bounds.right, m_bounds.bottom})
            put32(out, u(v));
        for (int32_t v : {m_frame.left, m_frame.top, m_frame.right, m_frame.bottom})
            put32(out, u(v));
        // Signature word followed by the version word.
        put32(out, 0x464D4520);
        put32(out, 0x10000);
        // Total length is the header, the body and the end record, so a size patched into any
        // record can be checked against the real file length.
        put32(out, uint32_t(108 + m_body.size() + 20));
        // Counts the header and the end record as well as every body record.
        put32(out, uint32_t(m_count + 2));
        put32(out, 16); // handles
        // Zero description length, description offset and palette entry count.
        put32(out, 0);
        put32(out, 0);
        put32(out, 0);
        // Device size and millimetre size, in that order, matching m_device.
        for (int v : m_device)
            put32(out, u(v));
        // No pixel format and no OpenGL, then the millimetre size again in micrometres.
        put32(out, 0);
        put32(out, 0);
        put32(out, 0);
        put32(out, u(m_device[2] * 1000));
        put32(out, u(m_device[3] * 1000));
        out.insert(out.end(), m_body.begin(), m_body.end());
        // EMR_EOF: no palette entries, a palette offset of 16, and the record size repeated as its
        // last word.
        for (uint32_t v : {14u, 20u, 0u, 16u, 20u})
            put32(out, v);
        return out;
    }

    // Little-endian, low byte first, as every EMF field is stored.
    static void put32(std::vector<uint8_t>& out, uint32_t v)
    {
        for (int i = 0; i < 4; ++i)
            out.push_back(uint8_t(v >> (8 * i)));
    }

private:
    Box m_bounds, m_frame;
    // deviceW, deviceH, mmW and mmH in the order the header wants them.
    int m_device[4];
    std::vector<uint8_t> m_body;
    // Body records only; build adds two for the header and the end record.
    int m_count = 0;
};

// Creates a solid red brush in handle slot 1 and selects it. It then selects stock object 8,
// marked by the high bit, which is the null pen, so filled shapes get no outline and probes near
// their edges stay exact.
void redBrushNoPen(EmfBuilder& b)
{
    b.record(39, {1, 0, colourRef(kRed), 0}).record(37, {1}).record(37, {0x80000008});
}
// EMR_RECTANGLE in logical coordinates; the mapping and clip in force decide where it lands.
void rectangle(EmfBuilder& b, int l, int t, int r, int bottom)
{
    b.record(43, {u(l), u(t), u(r), u(bottom)});
}

/// Header and bits of a 2 x 2 DIB: top row red, white; bottom row blue, green.
struct Dib {
    // info is a 40-byte BITMAPINFOHEADER; bits are the pixel rows in file order, each padded to
    // four bytes.
    std::vector<uint8_t> info, bits;
};
// A negative height marks a top-down DIB. Planes (1) and the bit count share one word, with the
// bit count in the high half. The six zero words cover compression through the important-colours
// count, which makes the header 16 + 24 = 40 bytes.
Dib quadrantDib(int bitCount, bool topDown)
{
    Dib d;
    auto& h = d.info;
    EmfBuilder::put32(h, 40);
    EmfBuilder::put32(h, 2);
    EmfBuilder::put32(h, u(topDown ? -2 : 2));
    EmfBuilder::put32(h, uint32_t(1 | (bitCount << 16)));
    for (int i = 0; i < 6; ++i)
        EmfBuilder::put32(h, 0);
    const Rgb top[2] = {kRed, kWhite}, bottom[2] = {kBlue, kGreen};
    for (int row = 0; row < 2; ++row) {
        // File order is row 0 first. A top-down DIB therefore stores the top row first, and a
        // bottom-up one stores the bottom row first, so both decode to the same picture.
        const Rgb* line = (row == 0) == topDown ? top : bottom;
        for (int x = 0; x < 2; ++x) {
            d.bits.push_back(uint8_t(line[x].b));
            d.bits.push_back(uint8_t(line[x].g));
            d.bits.push_back(uint8_t(line[x].r));
            if (bitCount == 32)
                d.bits.push_back(0);
        }
        // A 24-bit row of two pixels is 6 bytes and gets 2 bytes of padding; a 32-bit row is
        // already 8 bytes.
        while (d.bits.size() % 4)
            d.bits.push_back(0);
    }
    return d;
}

// EMR_STRETCHDIBITS. The fixed part is the 8-byte record header plus 18 words, 80 bytes in all, so
// the header starts at offset 80 and the bits follow right after it. The default rop is SRCCOPY.
void stretchDibits(EmfBuilder& b, const Dib& dib, int x, int y, int w, int h,
                   uint32_t rop = 0x00CC0020)
{
    const uint32_t offBmi = 80, offBits = offBmi + uint32_t(dib.info.size());
    std::vector<uint8_t> p;
    // Bounds, destination origin, a source origin of 0,0, a 2 x 2 source size, offsets and sizes
    // of the header and bits, DIB_RGB_COLORS, rop, then the destination size.
    for (uint32_t v :
         {0u, 0u, 0u, 0u, u(x), u(y), 0u, 0u, 2u, 2u, offBmi, uint32_t(dib.info.size()), offBits,
          uint32_t(dib.bits.size()), 0u, rop, u(w), u(h)})
        EmfBuilder::put32(p, v);
    p.insert(p.end(), dib.info.begin(), dib.info.end());
    p.insert(p.end(), dib.bits.begin(), dib.bits.end());
    b.bytes32(81, p);
}

/// EMR_BITBLT, EMR_STRETCHBLT (with source size) or EMR_ALPHABLEND (`rop` holds the blend).
std::vector<uint8_t> blitPayload(const Dib* dib, int x, int y, int w, int h, uint32_t rop,
                                 bool withSourceSize)
{
    // The fixed part is 23 words plus the record header, 100 bytes. The stretch and alpha-blend
    // forms add a 2 x 2 source size and start the bitmap at 108.
    const uint32_t offBmi = withSourceSize ? 108 : 100;
    // With no bitmap every offset and size is zero, which makes a blit that only uses the brush,
    // such as PATCOPY or BLACKNESS.
    const uint32_t cbBmi = dib ? uint32_t(dib->info.size()) : 0,
                   cbBits = dib ? uint32_t(dib->bits.size()) : 0;
    std::vector<uint8_t> p;
    // Bounds, destination rectangle, rop or blend, source origin, an identity source transform
    // (eM11 and eM22 are 1.0), background colour, usage, then the bitmap's offsets and sizes.
    // Payload byte 76 is the low byte of offBmiSrc.
    for (uint32_t v : {0u,    0u,
                       0u,    0u,
                       u(x),  u(y),
                       u(w),  u(h),
                       rop,   0u,
                       0u,    f(1),
                       0u,    0u,
                       f(1),  0u,
                       0u,    0u,
                       0u,    dib ? offBmi : 0u,
                       cbBmi, dib ? offBmi + cbBmi : 0u,
                       cbBits})
        EmfBuilder::put32(p, v);
    if (withSourceSize) {
        EmfBuilder::put32(p, 2);
        EmfBuilder::put32(p, 2);
    }
    if (dib) {
        p.insert(p.end(), dib->info.begin(), dib->info.end());
        p.insert(p.end(), dib->bits.begin(), dib->bits.end());
    }
    return p;
}

// Decodes into a fresh bitmap so each case starts from an empty one.
PLBmp decode(const std::vector<uint8_t>& file,
             const imaging::DecodeLimits& limits = imaging::DecodeLimits::defaults())
{
    PLBmp bmp;
    imaging::emf::decode(file, bmp, limits);
    return bmp;
}

// Returns the error code of the decoder's PLTextException. Success records a test failure, and
// Internal is returned only so the caller still has a value to compare. Other exception types
// propagate out of the test.
PLErrorCode failureOf(const std::vector<uint8_t>& file,
                      const imaging::DecodeLimits& limits = imaging::DecodeLimits::defaults())
{
    try {
        decode(file, limits);
    } catch (const PLTextException& e) {
        return e.code();
    }
    ADD_FAILURE() << "decoding succeeded";
    return PLErrorCode::Internal;
}

struct Probe {
    int x, y;
    Rgb colour;
};

// Each mismatch is reported with its coordinates. The case name comes from the surrounding
// SCOPED_TRACE.
void expectProbes(const PLBmp& bmp, const std::vector<Probe>& probes)
{
    for (const auto& p : probes)
        EXPECT_EQ(pixel(bmp, p.x, p.y), p.colour) << "at " << p.x << "," << p.y;
}

// The canvas is the frame at 96 dpi, whatever the reference device; without a frame, the
// bounds scaled from the device to 96 dpi. The records' device pixels scale with it.
TEST(EmfDecoder, CanvasIsTheFrameAt96DpiOrElseTheBounds)
{
    // Frame 2646 x 1323 is 26.46 x 13.23 mm, which at 96 dpi is 100 x 50 pixels. In the offset
    // case the frame starts at 100,50 device pixels, so a rectangle there lands at the canvas
    // origin. At 1200 dpi a device pixel is 96 / (4724 / 100 * 25.4) ≈ 0.08 canvas pixels, so 625
    // becomes 50. With no frame, inclusive bounds of 1250 x 625 device pixels times 0.08 also give
    // 100 x 50.
    const struct {
        const char* name;
        EmfBuilder::Box bounds, frame;
        int deviceW, deviceH, mmW, mmH;
        EmfBuilder::Box rect; ///< device pixels under the default mapping
        int width, height;
        std::vector<Probe> probes;
    } cases[] = {
        {"96-dpi screen: the frame, bounds ignored",
         {10, 20, 109, 69},
         {0, 0, 2646, 1323},
         480,
         480,
         127,
         127,
         {10, 20, 60, 70},
         100,
         50,
         {{11, 21, kRed}, {59, 49, kRed}, {61, 25, kWhite}, {9, 25, kWhite}}},
        {"frame offset from the origin",
         {0, 0, -1, -1},
         {2646, 1323, 5292, 2646},
         480,
         480,
         127,
         127,
         {100, 50, 150, 100},
         100,
         50,
         {{1, 1, kRed}, {49, 49, kRed}, {51, 25, kWhite}}},
        // 1200 dpi: 4724 pixels on 100 mm; a device pixel is 0.08 canvas pixels.
        {"1200-dpi printer",
         {0, 0, 0, 0},
         {0, 0, 2646, 1323},
         4724,
         4724,
         100,
         100,
         {0, 0, 625, 625},
         100,
         50,
         {{1, 1, kRed}, {49, 49, kRed}, {51, 25, kWhite}}},
        {"no frame: the bounds, scaled",
         {0, 0, 1249, 624},
         {0, 0, 0, 0},
         4724,
         4724,
         100,
         100,
         {0, 0, 625, 625},
         100,
         50,
         {{1, 1, kRed}, {49, 49, kRed}, {51, 25, kWhite}}},
        {"no usable device: a 96-dpi screen",
         {0, 0, 0, 0},
         {0, 0, 2646, 1323},
         0,
         0,
         0,
         0,
         {10, 20, 60, 70},
         100,
         50,
         {{11, 21, kRed}, {59, 49, kRed}, {61, 25, kWhite}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EmfBuilder b(c.bounds, c.frame, c.deviceW, c.deviceH, c.mmW, c.mmH);
        redBrushNoPen(b);
        rectangle(b, c.rect.left, c.rect.top, c.rect.right, c.rect.bottom);
        const auto file = b.build();

        // The header reader must agree with the full decode on size and resolution.
        imaging::MemorySource source(file);
        const auto info = imaging::emf::readHeader(source, imaging::DecodeLimits::defaults());
        EXPECT_EQ(info.width, c.width);
        EXPECT_EQ(info.height, c.height);
        EXPECT_EQ(info.xResolution, 96);

        const PLBmp bmp = decode(file);
        ASSERT_EQ(bmp.width(), c.width);
        ASSERT_EQ(bmp.height(), c.height);
        EXPECT_EQ(bmp.xResolution(), 96);
        EXPECT_EQ(bmp.yResolution(), 96);
        expectProbes(bmp, c.probes);
    }
}

TEST(EmfDecoder, TransformsAndMappingModes)
{
    // SETWORLDTRANSFORM (35) with scale 2 turns a 25-pixel rectangle into 50. A NaN element must
    // drop the whole transform, leaving 25. MODIFYWORLDTRANSFORM (36) with mode 2 multiplies in a
    // translation of 50. In the metric case, MM_LOMETRIC counts tenths of a millimetre upward from
    // a viewport origin of 0,100, so 100 x 50 units cover about 38 x 19 pixels rising from the
    // bottom. Anisotropic extents 10,10 to 100,50 scale x by 10 and y by 5. Isotropic applies the
    // smaller scale, 5, to both axes. A zero window extent is ignored, and the viewport of 2 still
    // doubles 25 to 50.
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const struct {
        const char* name;
        std::vector<std::pair<uint32_t, std::vector<uint32_t>>> setup;
        std::vector<uint32_t> rect;
        std::vector<Probe> probes;
    } cases[] = {
        {"world scale",
         {{35, {f(2), 0, 0, f(2), 0, 0}}},
         {0, 0, 25, 25},
         {{40, 40, kRed}, {60, 60, kWhite}}},
        {"world transform with NaN ignored",
         {{35, {f(nan), 0, 0, f(2), 0, 0}}},
         {0, 0, 25, 25},
         {{20, 20, kRed}, {40, 40, kWhite}}},
        {"world translation multiplied in",
         {{36, {f(1), 0, 0, f(1), f(50), 0, 2}}},
         {0, 0, 25, 25},
         {{60, 10, kRed}, {10, 10, kWhite}}},
        {"metric mapping, y up",
         {{17, {2}}, {12, {0, 100}}},
         {0, 0, 100, 50},
         {{20, 90, kRed}, {20, 70, kWhite}, {50, 90, kWhite}}},
        {"anisotropic",
         {{17, {8}}, {9, {10, 10}}, {11, {100, 50}}},
         {0, 0, 5, 5},
         {{40, 20, kRed}, {60, 20, kWhite}, {40, 30, kWhite}}},
        {"isotropic keeps the aspect",
         {{17, {7}}, {9, {10, 10}}, {11, {100, 50}}},
         {0, 0, 10, 10},
         {{40, 40, kRed}, {60, 40, kWhite}}},
        {"zero window extent ignored",
         {{17, {8}}, {9, {0, 0}}, {11, {2, 2}}},
         {0, 0, 25, 25},
         {{40, 40, kRed}, {60, 60, kWhite}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto b = EmfBuilder::square();
        redBrushNoPen(b);
        for (const auto& [type, words] : c.setup)
            b.record(type, words);
        b.record(43, c.rect);
        expectProbes(decode(b.build()), c.probes);
    }
}

// Record 57 sets the arc direction: 1 is counter-clockwise and 2 is clockwise. Record 47 is a pie
// and 46 a chord. Here the chord is cut by the line x - y = 50 from (100,50) to (50,0), so (80,20)
// lies beyond it and is filled, while (55,45) lies inside it and is not.
TEST(EmfDecoder, ArcsRunCounterClockwiseUnlessToldOtherwise)
{
    // A pie from three o'clock to twelve o'clock: a quarter counter-clockwise, three quarters
    // clockwise.
    const struct {
        const char* name;
        uint32_t direction;
        uint32_t record;
        std::vector<Probe> probes;
    } cases[] = {
        {"pie", 1, 47, {{75, 25, kRed}, {25, 75, kWhite}, {25, 25, kWhite}}},
        {"pie clockwise", 2, 47, {{75, 25, kWhite}, {25, 75, kRed}, {25, 25, kRed}}},
        {"chord", 1, 46, {{80, 20, kRed}, {55, 45, kWhite}, {25, 75, kWhite}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto b = EmfBuilder::square();
        redBrushNoPen(b);
        b.record(57, {c.direction});
        b.record(c.record, {0, 0, 100, 100, 100, 50, 50, 0});
        expectProbes(decode(b.build()), c.probes);
    }
}

// Both squares of the POLYPOLYGON16 run the same way round. Winding therefore counts the centre
// twice and fills it, while alternate leaves it as a hole; the ring between them is filled in both
// modes.
TEST(EmfDecoder, PolyFillModes)
{
    const struct {
        const char* name;
        uint32_t mode;
        Rgb centre;
    } cases[] = {{"alternate", 1, kWhite}, {"winding", 2, kRed}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto b = EmfBuilder::square();
        redBrushNoPen(b);
        b.record(19, {c.mode});
        // Bounds, two polygons, eight points, counts of 4 and 4, then the outer and inner squares.
        b.record(91,
                 {0, 0, 0, 0, 2, 8, 4, 4, pointS(10, 10), pointS(90, 10), pointS(90, 90),
                  pointS(10, 90), pointS(30, 30), pointS(70, 30), pointS(70, 70), pointS(30, 70)});
        expectProbes(decode(b.build()), {{50, 50, c.centre}, {20, 20, kRed}, {5, 5, kWhite}});
    }
}

// EMR_EXTSELECTCLIPRGN: the data size, the combine mode, then a 32-byte RGNDATAHEADER of rectangle
// type with the count, the byte size and a 0,0,100,100 bound, followed by 16 bytes per rectangle.
// Word 4 is the rectangle count.
std::vector<uint32_t> regionRecord(int32_t mode, std::vector<EmfBuilder::Box> rects)
{
    std::vector<uint32_t> w = {
        uint32_t(32 + 16 * rects.size()), u(mode), 32, 1,   uint32_t(rects.size()),
        uint32_t(16 * rects.size()),      0,       0,  100, 100};
    for (const auto& r : rects)
        for (int32_t v : {r.left, r.top, r.right, r.bottom})
            w.push_back(u(v));
    return w;
}

TEST(EmfDecoder, ClippingRegionsAndPaths)
{
    const struct {
        const char* name;
        std::vector<std::pair<uint32_t, std::vector<uint32_t>>> clip;
        std::vector<Probe> probes;
    } cases[] = {
        {"region copy",
         {{75, regionRecord(5, {{0, 0, 50, 100}})}},
         {{25, 50, kRed}, {75, 50, kWhite}}},
        {"region union",
         {{75, regionRecord(5, {{0, 0, 20, 20}})}, {75, regionRecord(2, {{80, 80, 100, 100}})}},
         {{10, 10, kRed}, {90, 90, kRed}, {50, 50, kWhite}}},
        {"region difference",
         {{75, regionRecord(4, {{25, 25, 75, 75}})}},
         {{10, 50, kRed}, {50, 50, kWhite}}},
        {"reset by an empty region", {{30, {0, 0, 10, 10}}, {75, {0, 5}}}, {{50, 50, kRed}}},
        {"intersect then restore",
         {{33, {}}, {30, {0, 0, 10, 10}}, {34, {u(-1)}}},
         {{50, 50, kRed}}},
        {"intersect kept", {{33, {}}, {30, {0, 0, 10, 10}}}, {{5, 5, kRed}, {50, 50, kWhite}}},
        {"clip path",
         {{59, {}}, {42, {0, 0, 100, 100}}, {60, {}}, {67, {5}}},
         {{50, 50, kRed}, {2, 2, kWhite}, {97, 97, kWhite}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto b = EmfBuilder::square();
        redBrushNoPen(b);
        for (const auto& [type, words] : c.clip)
            b.record(type, words);
        rectangle(b, 0, 0, 100, 100);
        expectProbes(decode(b.build()), c.probes);
    }
}

// INVERTRGN has bounds, a size and the region data but no mode. So the mode word is removed and
// bounds are put in front. Inverting red gives 255 - (255,0,0) = (0,255,255) on the left half; the
// right half keeps its red.
TEST(EmfDecoder, InvertedRegion)
{
    auto b = EmfBuilder::square();
    redBrushNoPen(b);
    rectangle(b, 0, 0, 100, 100);
    auto region = regionRecord(0, {{0, 0, 50, 100}});
    region.erase(region.begin() + 1); // INVERTRGN: bounds and size, no mode
    region.insert(region.begin(), {0, 0, 100, 100});
    b.record(73, region);
    expectProbes(decode(b.build()), {{25, 50, Rgb {0, 255, 255}}, {75, 50, kRed}});
}

// Between BEGINPATH (59) and ENDPATH (60) the rectangle and the POLYLINE16 triangle
// (20,20),(20,80),(80,80) are only collected. FILLPATH (62) fills them even-odd, so the lower-left
// triangle, covered twice, stays white and the upper-right half of the square is red. ABORTPATH
// (68) discards everything.
TEST(EmfDecoder, PathBrackets)
{
    const struct {
        const char* name;
        uint32_t closing;
        std::vector<Probe> probes;
    } cases[] = {
        {"fill, even-odd where the figures overlap",
         62,
         {{60, 40, kRed}, {40, 60, kWhite}, {90, 90, kWhite}}},
        {"abort", 68, {{50, 50, kWhite}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto b = EmfBuilder::square();
        redBrushNoPen(b);
        b.record(59, {});
        rectangle(b, 20, 20, 80, 80); // collected, not drawn
        b.record(87, {0, 0, 0, 0, 3, pointS(20, 20), pointS(20, 80), pointS(80, 80)});
        if (c.closing == 62) {
            b.record(60, {});
            b.record(62, {0, 0, 0, 0});
        } else {
            b.record(68, {});
        }
        expectProbes(decode(b.build()), c.probes);
    }
}

TEST(EmfDecoder, BitmapRecordsPlaceTheirPixels)
{
    // Both DIBs decode to the same four quadrants; only the storage order and depth differ.
    const Dib top32 = quadrantDib(32, true), bottom24 = quadrantDib(24, false);
    const std::vector<Probe> quadrants = {
        {25, 25, kRed}, {75, 25, kWhite}, {25, 75, kBlue}, {75, 75, kGreen}};
    const struct {
        const char* name;
        std::function<void(EmfBuilder&)> draw;
        std::vector<Probe> probes;
    } cases[] = {
        {"stretchdibits top-down 32-bit",
         [&](EmfBuilder& b) { stretchDibits(b, top32, 0, 0, 100, 100); }, quadrants},
        {"stretchdibits bottom-up 24-bit",
         [&](EmfBuilder& b) { stretchDibits(b, bottom24, 0, 0, 100, 100); }, quadrants},
        {"stretchblt",
         [&](EmfBuilder& b) {
             b.bytes32(77, blitPayload(&bottom24, 0, 0, 100, 100, 0x00CC0020, true));
         },
         quadrants},
        {"bitblt of a bitmap pixel for pixel",
         [&](EmfBuilder& b) {
             b.bytes32(76, blitPayload(&top32, 10, 10, 2, 2, 0x00CC0020, false));
         },
         {{10, 10, kRed}, {11, 10, kWhite}, {10, 11, kBlue}, {11, 11, kGreen}, {12, 12, kWhite}}},
        {"bitblt without bitmap paints the brush",
         [&](EmfBuilder& b) {
             // With no bitmap, PATCOPY paints the red brush over the destination rectangle only.
             b.bytes32(76, blitPayload(nullptr, 0, 0, 50, 100, 0x00F00021, false));
         },
         {{25, 50, kRed}, {75, 50, kWhite}}},
        {"blackness",
         [&](EmfBuilder& b) {
             b.bytes32(76, blitPayload(nullptr, 50, 50, 50, 50, 0x00000042, false));
         },
         {{75, 75, kBlack}, {25, 25, kWhite}}},
        {"srcand keeps the darker",
         [&](EmfBuilder& b) {
             // The canvas is first painted red, then SRCAND keeps the bitwise AND. So red AND
             // white stays red, and red AND blue or red AND green gives black.
             b.bytes32(76, blitPayload(nullptr, 0, 0, 100, 100, 0x00F00021, false));
             stretchDibits(b, bottom24, 0, 0, 100, 100, 0x008800C6);
         },
         {{25, 25, kRed}, {75, 25, kRed}, {25, 75, kBlack}, {75, 75, kBlack}}},
        {"alpha blend at half strength",
         [&](EmfBuilder& b) {
             // The blend word's third byte, 0x80, is the constant alpha 128. Red over white then
             // gives green and blue of about 255 × 127 / 255 ≈ 128.
             b.bytes32(114, blitPayload(&top32, 0, 0, 100, 100, 0x00800000, true));
         },
         {{25, 25, Rgb {255, 128, 128}}, {75, 25, kWhite}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto b = EmfBuilder::square();
        redBrushNoPen(b);
        c.draw(b);
        const PLBmp bmp = decode(b.build());
        for (const auto& p : c.probes) {
            const Rgb got = pixel(bmp, p.x, p.y);
            // Blending rounds by one step either way.
            EXPECT_LE(std::abs(got.r - p.colour.r) + std::abs(got.g - p.colour.g)
                          + std::abs(got.b - p.colour.b),
                      3)
                << got << " at " << p.x << "," << p.y;
        }
    }
}

TEST(EmfDecoder, TextRecordsDrawTheirStrings)
{
    // Two UTF-16 code units, H in the low half and i in the high half, make the two-character
    // string.
    const uint32_t hi = uint32_t('H' | ('i' << 16));
    const struct {
        const char* name;
        uint32_t type;
        std::vector<uint32_t> words;
    } cases[] = {
        // Bounds, graphics mode, scales, then EMRTEXT with the string right after it.
        {"EXTTEXTOUTW", 84, {0, 0, 0, 0, 1, f(1), f(1), 10, 10, 2, 76, 0, 0, 0, 0, 0, 0, hi}},
        {"POLYTEXTOUTW", 97, {0, 0, 0, 0, 1, f(1), f(1), 1, 10, 10, 2, 80, 0, 0, 0, 0, 0, 0, hi}},
        // Reference, count, options (no rectangle), graphics mode, scales, string.
        {"SMALLTEXTOUT", 108, {10, 10, 2, 0x100, 1, f(1), f(1), hi}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto b = EmfBuilder::square();
        // EXTCREATEFONTINDIRECTW: height -30, weight 400, face "Sans".
        std::vector<uint32_t> font = {2,
                                      u(-30),
                                      0,
                                      0,
                                      0,
                                      400,
                                      0,
                                      0,
                                      uint32_t('S' | ('a' << 16)),
                                      uint32_t('n' | ('s' << 16))};
        // Slot 2, then a 23-word LOGFONTW. The rest of the face name is zero-filled, which ends it
        // after "Sans".
        font.resize(2 + 23, 0);
        // Creates the font, selects it, and sets background mode 1, transparent, so only glyph
        // pixels change.
        b.record(82, font).record(37, {2}).record(18, {1});
        b.record(c.type, c.words);
        const PLBmp bmp = decode(b.build());
        // Text colour is left at its default, which the count of black pixels expects to be black.
        // A 30-pixel font at reference point 10,10 must leave the margins above y 8, below y 60
        // and left of x 8 untouched.
        EXPECT_GT(countPixels(bmp, kBlack), 30);
        int outside = 0;
        for (int y = 0; y < 100; ++y)
            for (int x = 0; x < 100; ++x)
                outside += (y < 8 || y >= 60 || x < 8) && pixel(bmp, x, y) != kWhite;
        EXPECT_EQ(outside, 0);
    }
}

TEST(EmfDecoder, DamagedFilesFail)
{
    auto b = EmfBuilder::square();
    rectangle(b, 0, 0, 10, 10);
    const auto valid = b.build();
    // The first body record starts right after the 108-byte header, and its size field is 4 bytes
    // further on.
    const size_t firstRecord = 108;

    auto oddSize = valid;
    // 26 is not a multiple of four. 0xFFF0 is far beyond the file's length, and 4 is shorter than
    // the 8-byte type and size header itself.
    oddSize[firstRecord + 4] = 26;
    auto tooLong = valid;
    tooLong[firstRecord + 4] = 0xF0;
    tooLong[firstRecord + 5] = 0xFF;
    auto tooShort = valid;
    tooShort[firstRecord + 4] = 4;
    auto signature = valid;
    signature[41] = 'X';
    auto hugeFrame = valid;
    // Bytes 32 to 35 are the frame's right edge, set to 0x7FFFFFFF hundredths of a millimetre.
    hugeFrame[32] = 0xFF;
    hugeFrame[33] = 0xFF;
    hugeFrame[34] = 0xFF;
    hugeFrame[35] = 0x7F;
    // Inverted bounds and a zero frame leave no size to draw at.
    auto emptyEverything = EmfBuilder({0, 0, -1, -1}, {0, 0, 0, 0}).build();
    // Cuts the file at byte 60, in the middle of the 108-byte header.
    std::vector<uint8_t> headerCut(valid.begin(), valid.begin() + 60);

    auto badOffset = EmfBuilder::square();
    Dib dib = quadrantDib(24, false);
    auto payload = blitPayload(&dib, 0, 0, 10, 10, 0x00CC0020, false);
    payload[76] = 0xFF; // offBmi far outside the record
    badOffset.bytes32(76, payload);

    auto badRegion = EmfBuilder::square();
    auto region = regionRecord(5, {{0, 0, 10, 10}});
    region[4] = 1000; // rectangle count beyond the record
    badRegion.record(75, region);

    auto bitsMissing = EmfBuilder::square();
    Dib bigDib = quadrantDib(24, false);
    // The width becomes 200 while the bits stay 16 bytes; two 24-bit rows of 200 pixels need 2 ×
    // 600 = 1200 bytes.
    bigDib.info[4] = 200; // 200 x 2 pixels, 16 bytes of bits
    stretchDibits(bitsMissing, bigDib, 0, 0, 10, 10);

    const struct {
        const char* name;
        std::vector<uint8_t> file;
        PLErrorCode code;
    } cases[] = {
        {"record size not a multiple of four", oddSize, PLErrorCode::Corrupt},
        {"record longer than the file", tooLong, PLErrorCode::Corrupt},
        {"record shorter than its header", tooShort, PLErrorCode::Corrupt},
        {"no signature", signature, PLErrorCode::NotThisFormat},
        {"absurd frame", hugeFrame, PLErrorCode::TooLarge},
        {"bounds and frame empty", emptyEverything, PLErrorCode::Corrupt},
        {"header cut off", headerCut, PLErrorCode::Truncated},
        {"bitmap outside its record", badOffset.build(), PLErrorCode::Corrupt},
        {"region longer than its record", badRegion.build(), PLErrorCode::Corrupt},
        {"bitmap bits missing", bitsMissing.build(), PLErrorCode::Truncated},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(failureOf(c.file), c.code);
    }
}

// Slot numbers far beyond the 16 handles in the header, deletion of handle 0xFFFFFFFF, 3000 nested
// saves and restores to levels that were never saved must all leave the state usable. The red
// rectangle drawn afterwards must still appear.
TEST(EmfDecoder, HostileObjectUseIsHarmless)
{
    auto b = EmfBuilder::square();
    b.record(37, {0x7FFFFFFF});             // select a slot far outside the table
    b.record(38, {0x7FFFFFF0, 0, 1, 0, 0}); // create a pen there
    b.record(40, {0xFFFFFFFF});             // delete nothing
    for (int i = 0; i < 3000; ++i)          // nesting beyond the cap
        b.record(33, {});
    b.record(34, {u(5000)}); // restore a state that was never saved
    b.record(34, {u(-100000)});
    redBrushNoPen(b);
    rectangle(b, 0, 0, 100, 100);
    EXPECT_EQ(pixel(decode(b.build()), 50, 50), kRed);
}

TEST(EmfDecoder, SizeLimits)
{
    imaging::DecodeLimits limits;
    limits.maxSide = 256;
    limits.maxPixels = 256 * 256;
    const struct {
        const char* name;
        int32_t right, bottom;
        bool fits;
    } cases[] = {
        {"smallest", 1, 0, true}, // bounds are inclusive: (0,0)-(1,0) is 2 x 1
        {"widest", 255, 0, true},
        {"one too wide", 256, 0, false},
        {"one too high", 0, 256, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EmfBuilder b({0, 0, c.right, c.bottom}, {0, 0, 0, 0}); // the bounds at 96 dpi
        rectangle(b, 0, 0, 1, 1);
        const auto file = b.build();
        if (c.fits) {
            const PLBmp bmp = decode(file, limits);
            EXPECT_EQ(bmp.width(), c.right + 1);
            EXPECT_EQ(bmp.height(), c.bottom + 1);
        } else {
            EXPECT_EQ(failureOf(file, limits), PLErrorCode::TooLarge);
        }
    }
}

TEST(EmfDecoder, EndlessDrawingIsCutShort)
{
    // 40000 fills of the whole canvas must end with TooLarge rather than finish drawing.
    auto b = EmfBuilder::square();
    for (int i = 0; i < 40000; ++i)
        rectangle(b, 0, 0, 100, 100);
    EXPECT_EQ(failureOf(b.build()), PLErrorCode::TooLarge);
}

/// A 1000 x 1000 canvas at 96 dpi, as the drawings of hostile complexity were tried on.
EmfBuilder largeCanvas()
{
    // A frame of 26458 hundredths of a millimetre is 264.58 mm, which at 96 dpi is 1000 pixels.
    return EmfBuilder({0, 0, 999, 999}, {0, 0, 26458, 26458});
}

/// EMR_POLYLINE16 (87), EMR_POLYGON16 (86) or EMR_POLYBEZIER16 (85) through `points`.
void poly16(EmfBuilder& b, uint32_t type, const std::vector<std::pair<int, int>>& points)
{
    // Bounds cover the large canvas, then the point count, then one packed 16-bit point per word.
    std::vector<uint32_t> words = {0, 0, 999, 999, uint32_t(points.size())};
    for (const auto& [x, y] : points)
        words.push_back(pointS(x, y));
    b.record(type, words);
}

/// `count` points scattered over the canvas, the same each time.
std::vector<std::pair<int, int>> scatter(size_t count, int low = 0, int high = 999)
{
    // A fixed seed and a linear congruential step give the same points on every run. Dropping the
    // low 8 bits avoids their short cycles before the modulo maps into low..high; values stay
    // within int16 for pointS.
    std::vector<std::pair<int, int>> points;
    uint32_t state = 12345;
    auto next = [&] {
        state = state * 1664525u + 1013904223u;
        return low + int((state >> 8) % uint32_t(high - low + 1));
    };
    for (size_t i = 0; i < count; ++i) {
        const int x = next();
        points.emplace_back(x, next());
    }
    return points;
}

// Paths whose edges cross everywhere, curves that flatten into millions of segments and a
// clip of thousands of rectangles met by every drawing call cost cairo far more than the
// pixels they touch; such a picture fails with a reason instead of taking minutes.
TEST(EmfDecoder, PathsOfExtremeComplexityFailWithAReason)
{
    auto crossingPolygon = largeCanvas();
    poly16(crossingPolygon, 86, scatter(40000));
    auto farCurves = largeCanvas();
    // 30001 points make 1 + 3 × 10000, so POLYBEZIER16 gets 10000 curves, reaching up to 30000
    // units beyond a 1000-pixel canvas.
    poly16(farCurves, 85, scatter(30001, -30000, 30000));
    auto finelyClipped = largeCanvas();
    std::vector<EmfBuilder::Box> rects;
    for (int i = 0; i < 20000; ++i)
        rects.push_back({i % 200 * 5, i / 200 * 10, i % 200 * 5 + 3, i / 200 * 10 + 8});
    finelyClipped.record(75, regionRecord(5, rects));
    redBrushNoPen(finelyClipped);
    for (int i = 0; i < 12000; ++i)
        rectangle(finelyClipped, i % 990, i * 7 % 990, i % 990 + 10, i * 7 % 990 + 10);
    const struct {
        const char* name;
        std::vector<uint8_t> file;
        const char* reason;
    } cases[] = {
        {"polygon of 40000 points crossing everywhere", crossingPolygon.build(), "too complex"},
        {"curves reaching far beyond the canvas", farCurves.build(), "segments"},
        {"12000 fills clipped by 20000 rectangles", finelyClipped.build(), "too complex"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        try {
            decode(c.file);
            ADD_FAILURE() << "decoding succeeded";
        } catch (const PLTextException& e) {
            EXPECT_EQ(e.code(), PLErrorCode::TooLarge);
            // The message must name the reason as well as carry TooLarge.
            EXPECT_NE(std::string(e.what()).find(c.reason), std::string::npos) << e.what();
        }
    }
}

// A wide pen along a long scribble: cairo strokes it in pieces, whose time grows with the
// points, not with their square (a whole stroke of these points takes it half a minute).
TEST(EmfDecoder, WidePenAlongALongScribbleIsDrawnInPieces)
{
    auto b = largeCanvas();
    // A solid blue pen of width 20 in slot 1, selected, so every segment of the scribble is
    // stroked wide.
    b.record(38, {1, 0, 20, 0, colourRef(kBlue)}).record(37, {1});
    poly16(b, 87, scatter(60000));
    const auto start = std::chrono::steady_clock::now();
    const PLBmp bmp = decode(b.build());
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    EXPECT_LT(seconds, 15.0);
    // At least half of the million pixels must turn blue, so the stroke cannot be dropped to save
    // time.
    EXPECT_GT(countPixels(bmp, kBlue), 500000);
}

TEST(EmfDecoder, RealFilesRenderAtTheirFrameAt96Dpi)
{
    // Checksums are kept for files without text, whose pixels do not depend on the fonts
    // installed. The bad_corrupted files come from a collection of damaged metafiles; their
    // damage is to records the player skips or checks, so they still draw. The comments give
    // each file's reference device.
    const struct {
        const char* file;
        int width, height, dpi;
        uint64_t checksum; // 0: has text
    } cases[] = {
        {"test-009.emf", 55, 54, 96, 0x1d97c6a825e78fc7ull},   // 96 dpi
        {"test-133.emf", 55, 59, 96, 0x24ed1a007ce0db19ull},   // 96 dpi
        {"test-180.emf", 145, 108, 96, 0x1c5b8c779fccf8d9ull}, // 72 dpi
        {"EA-test-file-003.emf", 382, 529, 96, 0},             // 74 dpi
        {"test-064.emf", 624, 468, 96, 0},                     // 102 dpi
        {"test-168.emf", 946, 655, 96, 0},
        {"test-173.emf", 657, 657, 96, 0},
        {"bad_corrupted_2014-12-07-140817.emf", 624, 468, 96, 0},
        {"bad_corrupted_2014-12-14-080539.emf", 55, 54, 96, 0},
        {"bad_corrupted_2017-05-12-074000.emf", 554, 663, 96, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        const std::string path = testsupport::dataPath(std::string("emf/pass/") + c.file);
        const auto bytes = testsupport::readFile(path);
        // The codec is found by sniffing the bytes. Its header reader uses a file source, so the
        // file and memory paths are both checked.
        const auto* codec = imaging::codecFor(bytes);
        ASSERT_NE(codec, nullptr);
        EXPECT_STREQ(codec->name, "EMF");

        imaging::FileSource source(path);
        const auto info = codec->readHeader(source, imaging::DecodeLimits::defaults());
        EXPECT_EQ(info.width, c.width);
        EXPECT_EQ(info.height, c.height);
        EXPECT_EQ(info.xResolution, c.dpi);

        PLBmp bmp;
        codec->decode(bytes, bmp, imaging::DecodeLimits::defaults());
        EXPECT_EQ(bmp.width(), c.width);
        EXPECT_EQ(bmp.height(), c.height);
        EXPECT_EQ(bmp.xResolution(), c.dpi);
        // At least one pixel must differ from white.
        EXPECT_LT(countPixels(bmp, kWhite), bmp.width() * bmp.height());
        if (c.checksum != 0) {
            EXPECT_EQ(testsupport::pixelChecksum(bmp), c.checksum);
        }
    }
}

TEST(EmfDecoder, MappingModeTestFileKeepsItsLayout)
{
    // A printer-resolution test page (1200 dpi, A4 landscape) drawn in a y-up metric mapping:
    // the "T" marker must come out at the top centre and the "L" at the left, upright. Drawn
    // at 96 dpi, the page is 297 x 210 mm (it was 14031 x 9921 at the printer's resolution).
    const auto bytes = testsupport::readFile(testsupport::dataPath("emf/pass/test-041.emf"));
    PLBmp bmp;
    imaging::emf::decode(bytes, bmp, imaging::DecodeLimits::defaults());
    ASSERT_EQ(bmp.width(), 1122);
    ASSERT_EQ(bmp.height(), 794);
    EXPECT_EQ(bmp.xResolution(), 96);
    EXPECT_EQ(pixel(bmp, 560, 56), kRed);  // the bar of the T
    EXPECT_EQ(pixel(bmp, 560, 160), kRed); // its stem
    EXPECT_EQ(pixel(bmp, 56, 400), kRed);  // the upright of the L
    EXPECT_EQ(pixel(bmp, 120, 480), kRed); // its foot
    EXPECT_NE(pixel(bmp, 120, 360), kRed);
}

} // namespace
