// SPDX-License-Identifier: GPL-3.0-or-later
// The WMF player: real metafiles render at their own size, two of them close to an independent
// renderer, small metafiles built here pin mapping, fill modes, clipping, brushes and bitmap
// records to exact pixels, and damaged or hostile files fail with the right code.
#include "imaging/codecs/wmf/wmf_codec.h"

#include "imaging/codec.h"
#include "imaging/image_source.h"
#include "imaging/pl_exception.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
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

Rgb pixel(const PLBmp& bmp, int x, int y)
{
    const uint8_t* p = bmp.row(y) + 4 * x;
    return {p[2], p[1], p[0]};
}

int countPixels(const PLBmp& bmp, Rgb colour, int x0, int y0, int x1, int y1)
{
    int n = 0;
    for (int y = y0; y < y1; ++y)
        for (int x = x0; x < x1; ++x)
            n += pixel(bmp, x, y) == colour;
    return n;
}

/// Builds metafiles record by record; parameters are 16-bit words in file order.
class WmfBuilder {
public:
    WmfBuilder& record(uint16_t function, std::vector<uint16_t> words)
    {
        m_records.push_back({function, std::move(words)});
        return *this;
    }
    WmfBuilder& raw(std::vector<uint8_t> bytes)
    {
        m_raw = std::move(bytes);
        return *this;
    }

    /// With a placeable header over the box (left, top, right, bottom) at `inch` units per inch.
    std::vector<uint8_t> placeable(int16_t l, int16_t t, int16_t r, int16_t b, uint16_t inch) const
    {
        std::vector<uint8_t> out;
        put32(out, 0x9AC6CDD7);
        put16(out, 0);
        for (int16_t v : {l, t, r, b})
            put16(out, uint16_t(v));
        put16(out, inch);
        put32(out, 0);
        put16(out, 0);
        const auto body = plain();
        out.insert(out.end(), body.begin(), body.end());
        return out;
    }

    std::vector<uint8_t> plain() const
    {
        std::vector<uint8_t> out;
        put16(out, 1);
        put16(out, 9);
        put16(out, 0x300);
        put32(out, 0);
        put16(out, 8); // objects
        put32(out, 0);
        put16(out, 0);
        for (const auto& rec : m_records) {
            put32(out, uint32_t(3 + rec.words.size()));
            put16(out, rec.function);
            for (uint16_t w : rec.words)
                put16(out, w);
        }
        out.insert(out.end(), m_raw.begin(), m_raw.end());
        put32(out, 3);
        put16(out, 0);
        return out;
    }

    static void put16(std::vector<uint8_t>& out, uint16_t v)
    {
        out.push_back(uint8_t(v));
        out.push_back(uint8_t(v >> 8));
    }
    static void put32(std::vector<uint8_t>& out, uint32_t v)
    {
        put16(out, uint16_t(v));
        put16(out, uint16_t(v >> 16));
    }

private:
    struct Rec {
        uint16_t function;
        std::vector<uint16_t> words;
    };
    std::vector<Rec> m_records;
    std::vector<uint8_t> m_raw;
};

uint16_t w(int v)
{
    return uint16_t(int16_t(v));
}
std::vector<uint16_t> colourWords(Rgb c)
{
    return {uint16_t(c.r | (c.g << 8)), uint16_t(c.b)};
}

// Record helpers in the order the format stores their parameters.
void nullPen(WmfBuilder& b)
{
    b.record(0x02FA, {5, 0, 0, 0, 0}).record(0x012D, {0});
}
void solidBrush(WmfBuilder& b, Rgb c, uint16_t slot)
{
    auto words = std::vector<uint16_t> {0};
    for (uint16_t v : colourWords(c))
        words.push_back(v);
    words.push_back(0);
    b.record(0x02FC, words).record(0x012D, {slot});
}
void rectangle(WmfBuilder& b, int l, int t, int r, int bottom)
{
    b.record(0x041B, {w(bottom), w(r), w(t), w(l)});
}

/// Packs bytes into little-endian words, padding to an even length.
std::vector<uint16_t> wordsOf(std::vector<uint8_t> bytes)
{
    if (bytes.size() % 2)
        bytes.push_back(0);
    std::vector<uint16_t> out;
    for (size_t i = 0; i < bytes.size(); i += 2)
        out.push_back(uint16_t(bytes[i] | (bytes[i + 1] << 8)));
    return out;
}

/// A 2 x 2 DIB: top row red, white; bottom row blue, green, at the given depth.
std::vector<uint8_t> quadrantDib(int bits)
{
    std::vector<uint8_t> d;
    auto p32 = [&d](uint32_t v) { WmfBuilder::put32(d, v); };
    auto p16 = [&d](uint16_t v) { WmfBuilder::put16(d, v); };
    p32(40);
    p32(2);
    p32(2); // bottom-up
    p16(1);
    p16(uint16_t(bits));
    p32(0);
    p32(0);
    p32(0);
    p32(0);
    p32(bits == 8 ? 4 : 0);
    p32(0);
    if (bits == 8) {
        for (Rgb c : {kBlue, kGreen, kRed, kWhite}) {
            d.push_back(uint8_t(c.b));
            d.push_back(uint8_t(c.g));
            d.push_back(uint8_t(c.r));
            d.push_back(0);
        }
        for (uint8_t v : {0, 1, 0, 0, 2, 3, 0, 0}) // bottom row first, rows padded to 4
            d.push_back(v);
    } else {
        for (Rgb c : {kBlue, kGreen, kRed, kWhite}) {
            d.push_back(uint8_t(c.b));
            d.push_back(uint8_t(c.g));
            d.push_back(uint8_t(c.r));
            if (d.size() % 4 == 2) // after the second pixel of a row: pad 6 bytes to 8
                d.insert(d.end(), {0, 0});
        }
    }
    return d;
}

PLBmp decode(const std::vector<uint8_t>& file,
             const imaging::DecodeLimits& limits = imaging::DecodeLimits::defaults())
{
    PLBmp bmp;
    imaging::wmf::decode(file, bmp, limits);
    return bmp;
}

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

TEST(WmfDecoder, PlaceableBoxMapsOntoTheCanvasAt96Dpi)
{
    WmfBuilder b;
    nullPen(b);
    solidBrush(b, kRed, 1);
    rectangle(b, 100, 200, 600, 700); // the left half of the box
    const auto file = b.placeable(100, 200, 1100, 700, 1000);

    imaging::MemorySource source(file);
    const auto info = imaging::wmf::readHeader(source, imaging::DecodeLimits::defaults());
    EXPECT_EQ(info.width, 96);
    EXPECT_EQ(info.height, 48);
    EXPECT_EQ(info.xResolution, 96);

    const PLBmp bmp = decode(file);
    ASSERT_EQ(bmp.width(), 96);
    ASSERT_EQ(bmp.height(), 48);
    EXPECT_EQ(bmp.xResolution(), 96);
    EXPECT_EQ(pixel(bmp, 2, 2), kRed);
    EXPECT_EQ(pixel(bmp, 45, 45), kRed);
    EXPECT_EQ(pixel(bmp, 50, 2), kWhite);
    EXPECT_EQ(pixel(bmp, 95, 47), kWhite);
    EXPECT_EQ(bmp.row(0)[3], 255);
}

TEST(WmfDecoder, PlainMetafileTakesTheWindowItSets)
{
    WmfBuilder b;
    b.record(0x020B, {w(-20), w(-50)}); // window origin (-50, -20)
    b.record(0x020C, {100, 200});       // window extent 200 x 100
    nullPen(b);
    solidBrush(b, kRed, 1);
    rectangle(b, -50, -20, 0, 30);
    const auto file = b.plain();

    imaging::MemorySource source(file);
    const auto info = imaging::wmf::readHeader(source, imaging::DecodeLimits::defaults());
    EXPECT_EQ(info.width, 200);
    EXPECT_EQ(info.height, 100);
    EXPECT_EQ(info.xResolution, 0);

    const PLBmp bmp = decode(file);
    ASSERT_EQ(bmp.width(), 200);
    EXPECT_EQ(pixel(bmp, 10, 10), kRed);
    EXPECT_EQ(pixel(bmp, 49, 49), kRed);
    EXPECT_EQ(pixel(bmp, 55, 10), kWhite);
    EXPECT_EQ(pixel(bmp, 10, 55), kWhite);
}

TEST(WmfDecoder, PlainMetafileWithoutWindowTakesItsDrawing)
{
    WmfBuilder b;
    nullPen(b);
    solidBrush(b, kRed, 1);
    rectangle(b, 5, 5, 25, 15);
    b.record(0x0214, {30, 5}); // MoveTo (5, 30): the drawing reaches down to y = 30
    const PLBmp bmp = decode(b.plain());
    ASSERT_EQ(bmp.width(), 20);
    ASSERT_EQ(bmp.height(), 25);
    EXPECT_EQ(pixel(bmp, 0, 0), kRed);
    EXPECT_EQ(pixel(bmp, 19, 9), kRed);
    EXPECT_EQ(pixel(bmp, 10, 12), kWhite);
}

TEST(WmfDecoder, LaterWindowRecordsRemapTheCanvas)
{
    // The box says 100 x 100 units, the picture then declares its window as 0..10: one
    // logical unit becomes ten pixels.
    WmfBuilder b;
    b.record(0x020C, {10, 10});
    nullPen(b);
    solidBrush(b, kRed, 1);
    rectangle(b, 0, 0, 5, 5);
    const PLBmp bmp = decode(b.placeable(0, 0, 100, 100, 96));
    ASSERT_EQ(bmp.width(), 100);
    EXPECT_EQ(pixel(bmp, 45, 45), kRed);
    EXPECT_EQ(pixel(bmp, 55, 45), kWhite);
}

TEST(WmfDecoder, PolyFillModes)
{
    const struct {
        const char* name;
        uint16_t mode;
        Rgb centre;
    } cases[] = {{"alternate", 1, kWhite}, {"winding", 2, kRed}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        WmfBuilder b;
        nullPen(b);
        solidBrush(b, kRed, 1);
        b.record(0x0106, {c.mode});
        // Two nested squares wound the same way.
        b.record(0x0538, {2, 4, 4, 10, 10, 90, 10, 90, 90, 10, 90, 30, 30, 70, 30, 70, 70, 30, 70});
        const PLBmp bmp = decode(b.placeable(0, 0, 100, 100, 96));
        EXPECT_EQ(pixel(bmp, 50, 50), c.centre);
        EXPECT_EQ(pixel(bmp, 20, 20), kRed);
        EXPECT_EQ(pixel(bmp, 5, 5), kWhite);
    }
}

TEST(WmfDecoder, ClippingAndSavedStates)
{
    const struct {
        const char* name;
        std::vector<std::pair<uint16_t, std::vector<uint16_t>>> clip;
        Rgb at25x50, at75x50, at50x50, at10x10;
    } cases[] = {
        {"intersect", {{0x0416, {100, 50, 0, 0}}}, kRed, kWhite, kWhite, kRed},
        {"exclude", {{0x0415, {70, 70, 30, 30}}}, kRed, kRed, kWhite, kRed},
        {"restored",
         {{0x001E, {}}, {0x0416, {10, 10, 0, 0}}, {0x0127, {w(-1)}}},
         kRed,
         kRed,
         kRed,
         kRed},
        {"kept without restore",
         {{0x001E, {}}, {0x0416, {20, 20, 0, 0}}},
         kWhite,
         kWhite,
         kWhite,
         kRed},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        WmfBuilder b;
        nullPen(b);
        solidBrush(b, kRed, 1);
        for (const auto& [function, words] : c.clip)
            b.record(function, words);
        rectangle(b, 0, 0, 100, 100);
        const PLBmp bmp = decode(b.placeable(0, 0, 100, 100, 96));
        EXPECT_EQ(pixel(bmp, 25, 50), c.at25x50);
        EXPECT_EQ(pixel(bmp, 75, 50), c.at75x50);
        EXPECT_EQ(pixel(bmp, 50, 50), c.at50x50);
        EXPECT_EQ(pixel(bmp, 10, 10), c.at10x10);
    }
}

TEST(WmfDecoder, BitmapRecordsPlaceTheirPixels)
{
    const uint16_t srcCopyLo = 0x0020, srcCopyHi = 0x00CC;
    const auto dib24 = wordsOf(quadrantDib(24));
    const auto dib8 = wordsOf(quadrantDib(8));
    auto withDib = [](std::vector<uint16_t> head, const std::vector<uint16_t>& dib) {
        head.insert(head.end(), dib.begin(), dib.end());
        return head;
    };
    const struct {
        const char* name;
        uint16_t function;
        std::vector<uint16_t> words;
    } cases[] = {
        {"DIBSTRETCHBLT", 0x0B41,
         withDib({srcCopyLo, srcCopyHi, 2, 2, 0, 0, 100, 100, 0, 0}, dib24)},
        {"STRETCHDIB", 0x0F43,
         withDib({srcCopyLo, srcCopyHi, 0, 2, 2, 0, 0, 100, 100, 0, 0}, dib8)},
        {"SETDIBTODEV", 0x0D33, withDib({0, 2, 0, 0, 0, 2, 2, 0, 0}, dib24)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        WmfBuilder b;
        b.record(c.function, c.words);
        // SetDIBitsToDevice copies pixel for pixel: a 2 x 2 picture shows it at its size.
        const bool unscaled = c.function == 0x0D33;
        const PLBmp bmp =
            decode(unscaled ? b.placeable(0, 0, 2, 2, 96) : b.placeable(0, 0, 100, 100, 96));
        const int q = unscaled ? 0 : 25, h = unscaled ? 1 : 75;
        EXPECT_EQ(pixel(bmp, q, q), kRed);
        EXPECT_EQ(pixel(bmp, h, q), kWhite);
        EXPECT_EQ(pixel(bmp, q, h), kBlue);
        EXPECT_EQ(pixel(bmp, h, h), kGreen);
    }
}

TEST(WmfDecoder, PatternOperationsFillWithTheBrush)
{
    WmfBuilder b;
    solidBrush(b, kRed, 0);
    b.record(0x061D, {0x0021, 0x00F0, 100, 50, 0, 0});  // PATCOPY over the left half
    b.record(0x061D, {0x0042, 0x0000, 50, 50, 50, 50}); // BLACKNESS, bottom right quarter
    const PLBmp bmp = decode(b.placeable(0, 0, 100, 100, 96));
    EXPECT_EQ(pixel(bmp, 25, 50), kRed);
    EXPECT_EQ(pixel(bmp, 75, 75), kBlack);
    EXPECT_EQ(pixel(bmp, 75, 25), kWhite);
}

TEST(WmfDecoder, HatchedBrushesDrawDeviceAlignedLines)
{
    // Line pixels per 8 x 8 cell, and one pixel that lies on the lines of the first cell.
    const struct {
        const char* name;
        uint16_t hatch;
        int perCell;
        int onX, onY;
        bool transparent;
    } cases[] = {
        {"horizontal", 0, 8, 3, 7, false},
        {"vertical", 1, 8, 7, 3, false},
        {"forward diagonal", 2, 8, 2, 2, false},
        {"backward diagonal", 3, 8, 5, 2, false},
        {"cross", 4, 15, 7, 0, false},
        {"diagonal cross", 5, 16, 1, 6, false},
        {"cross, transparent background", 4, 15, 0, 7, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        WmfBuilder b;
        nullPen(b);
        solidBrush(b, kRed, 1);
        rectangle(b, 0, 0, 64, 64); // red beneath, seen through a transparent hatch
        auto words = std::vector<uint16_t> {2};
        for (uint16_t v : colourWords(kBlue))
            words.push_back(v);
        words.push_back(c.hatch);
        b.record(0x02FC, words).record(0x012D, {2});
        if (c.transparent)
            b.record(0x0102, {1});
        rectangle(b, 0, 0, 64, 64);
        const PLBmp bmp = decode(b.placeable(0, 0, 64, 64, 96));
        const Rgb background = c.transparent ? kRed : kWhite;
        EXPECT_EQ(countPixels(bmp, kBlue, 0, 0, 64, 64), 64 * c.perCell);
        EXPECT_EQ(countPixels(bmp, background, 0, 0, 64, 64), 64 * (64 - c.perCell));
        EXPECT_EQ(pixel(bmp, c.onX, c.onY), kBlue);
        EXPECT_EQ(pixel(bmp, c.onX + 8, c.onY + 16), kBlue);
    }
}

TEST(WmfDecoder, TextIsDrawnNearItsReferencePoint)
{
    WmfBuilder b;
    // Font 40 units high, weight 400, face "Sans".
    b.record(0x02FB, {w(-40), 0, 0, 0, 400, 0, 0, 0, 0, uint16_t('S' | ('a' << 8)),
                      uint16_t('n' | ('s' << 8)), 0});
    b.record(0x012D, {0});
    b.record(0x0102, {1});                                     // transparent background
    b.record(0x0521, {2, uint16_t('H' | ('I' << 8)), 10, 10}); // "HI" at (10, 10), top aligned
    const PLBmp bmp = decode(b.placeable(0, 0, 200, 100, 96));
    EXPECT_GT(countPixels(bmp, kBlack, 10, 10, 110, 60), 50);
    EXPECT_EQ(countPixels(bmp, kWhite, 0, 70, 200, 100), 200 * 30);
}

TEST(WmfDecoder, TextAlignmentPlacesTheStringAroundItsReference)
{
    // "HI" 40 units high at (100, 50) on a 200 x 100 canvas; where the ink may lie depends on
    // the alignment.
    const struct {
        const char* name;
        uint16_t align;
        int x0, y0, x1, y1; // box that must hold all the ink
    } cases[] = {
        {"left top", 0, 100, 50, 200, 100},
        {"right bottom", 2 | 8, 0, 0, 101, 51},
        {"centre baseline", 6 | 24, 50, 0, 150, 62},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        WmfBuilder b;
        b.record(0x02FB, {w(-40), 0, 0, 0, 400, 0, 0, 0, 0, uint16_t('S' | ('a' << 8)),
                          uint16_t('n' | ('s' << 8)), 0});
        b.record(0x012D, {0});
        b.record(0x0102, {1});
        b.record(0x012E, {c.align});
        b.record(0x0521, {2, uint16_t('H' | ('I' << 8)), 50, 100});
        const PLBmp bmp = decode(b.placeable(0, 0, 200, 100, 96));
        const int inside = 200 * 100 - countPixels(bmp, kWhite, 0, 0, 200, 100);
        const int boxed =
            (c.x1 - c.x0) * (c.y1 - c.y0) - countPixels(bmp, kWhite, c.x0, c.y0, c.x1, c.y1);
        EXPECT_GT(inside, 50);
        EXPECT_EQ(boxed, inside);
    }
}

TEST(WmfDecoder, DamagedFilesFail)
{
    WmfBuilder good;
    rectangle(good, 0, 0, 10, 10);
    const auto valid = good.placeable(0, 0, 100, 100, 96);

    auto truncatedRecord = valid;
    truncatedRecord.resize(22 + 18 + 8);
    auto oversizedRecord = valid;
    oversizedRecord[22 + 18] = 0xFF; // first record claims 255 words
    auto undersizedRecord = valid;
    undersizedRecord[22 + 18] = 2;
    auto zeroInch = valid;
    zeroInch[14] = zeroInch[15] = 0;
    auto emptyBox = valid;
    emptyBox[10] = emptyBox[11] = 0; // right = left
    auto badHeader = valid;
    badHeader[22 + 2] = 7;
    WmfBuilder noWindow;
    noWindow.record(0x0102, {1});
    WmfBuilder shortDib;
    shortDib.record(0x0B41, {0x20, 0xCC, 2, 2, 0, 0, 10, 10, 0, 0, 40, 0, 100, 0, 100, 0, 1, 24});
    std::vector<uint8_t> headerOnly(valid.begin(), valid.begin() + 30);

    const struct {
        const char* name;
        std::vector<uint8_t> file;
        PLErrorCode code;
    } cases[] = {
        {"record cut off", truncatedRecord, PLErrorCode::Corrupt},
        {"record longer than the file", oversizedRecord, PLErrorCode::Corrupt},
        {"record shorter than its header", undersizedRecord, PLErrorCode::Corrupt},
        {"zero units per inch", zeroInch, PLErrorCode::Corrupt},
        {"empty bounding box", emptyBox, PLErrorCode::Corrupt},
        {"unknown header", badHeader, PLErrorCode::NotThisFormat},
        {"header cut off", headerOnly, PLErrorCode::Truncated},
        {"plain file without a window or drawing", noWindow.plain(), PLErrorCode::Unsupported},
        {"bitmap bits missing", shortDib.placeable(0, 0, 10, 10, 96), PLErrorCode::Truncated},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(failureOf(c.file), c.code);
    }
}

TEST(WmfDecoder, HostileObjectUseIsHarmless)
{
    WmfBuilder b;
    b.record(0x012D, {9999});      // select a slot that does not exist
    b.record(0x01F0, {7});         // delete an empty slot
    for (int i = 0; i < 2000; ++i) // far more objects than the table declares
        b.record(0x02FA, {0, 1, 0, 0, 0});
    for (int i = 0; i < 3000; ++i) // SaveDC nesting beyond the cap
        b.record(0x001E, {});
    b.record(0x0127, {w(-32000)}); // restore past the bottom of the stack
    solidBrush(b, kRed, 2000);     // the lowest free slot after the pens
    rectangle(b, 0, 0, 10, 10);
    const PLBmp bmp = decode(b.placeable(0, 0, 10, 10, 96));
    EXPECT_EQ(pixel(bmp, 5, 5), kRed);
}

// Creating an object takes the lowest free slot; the table keeps its free slots at hand, so a
// picture that creates objects by the hundred thousand, far beyond the table, stays quick.
TEST(WmfDecoder, ObjectsTakeTheLowestFreeSlotQuickly)
{
    WmfBuilder b;
    nullPen(b);                      // slot 0
    for (int i = 0; i < 300000; ++i) // fills the table of 65536 slots, then is ignored
        b.record(0x02FC, {0, 0x00FF, 0, 0});
    b.record(0x01F0, {40000}).record(0x01F0, {30000}); // free two slots
    solidBrush(b, kRed, 30000);                        // the lower one
    rectangle(b, 0, 0, 10, 10);
    solidBrush(b, kBlue, 40000); // then the other
    rectangle(b, 10, 0, 20, 10);
    const auto start = std::chrono::steady_clock::now();
    const PLBmp bmp = decode(b.placeable(0, 0, 20, 10, 96));
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    EXPECT_EQ(pixel(bmp, 5, 5), kRed);
    EXPECT_EQ(pixel(bmp, 15, 5), kBlue);
    EXPECT_LT(seconds, 8.0); // a scan of the table per object took over 15 s
}

TEST(WmfDecoder, SizeLimits)
{
    imaging::DecodeLimits limits;
    limits.maxSide = 256;
    limits.maxPixels = 256 * 256;
    WmfBuilder b;
    rectangle(b, 0, 0, 1, 1);
    const struct {
        const char* name;
        int16_t right, bottom;
        bool fits;
    } cases[] = {
        {"smallest", 1, 1, true},
        {"widest", 256, 1, true},
        {"one too wide", 257, 1, false},
        {"one too high", 1, 257, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto file = b.placeable(0, 0, c.right, c.bottom, 96);
        if (c.fits) {
            const PLBmp bmp = decode(file, limits);
            EXPECT_EQ(bmp.width(), c.right);
            EXPECT_EQ(bmp.height(), c.bottom);
        } else {
            EXPECT_EQ(failureOf(file, limits), PLErrorCode::TooLarge);
            imaging::MemorySource source(file);
            EXPECT_THROW(imaging::wmf::readHeader(source, limits), PLTextException);
        }
    }
}

TEST(WmfDecoder, EndlessDrawingIsCutShort)
{
    // Forty thousand full-canvas rectangles: far more painting than any real picture of this
    // size does, so the player gives up instead of taking minutes on a large canvas.
    WmfBuilder b;
    for (int i = 0; i < 40000; ++i)
        rectangle(b, 0, 0, 64, 64);
    EXPECT_EQ(failureOf(b.placeable(0, 0, 64, 64, 96)), PLErrorCode::TooLarge);
}

TEST(WmfDecoder, RealFilesRenderAtTheirOwnSize)
{
    // Checksums are kept for files without text, whose pixels do not depend on the fonts
    // installed.
    const struct {
        const char* file;
        int width, height, dpi;
        uint64_t checksum; // 0: has text
    } cases[] = {
        {"ant.wmf", 212, 138, 96, 0x87c43616283df391ull},
        {"arrow01.wmf", 170, 159, 96, 0xa891365762084f33ull},
        {"drawing.wmf", 110, 110, 96, 0xfe28b47584d84312ull},
        {"test.wmf", 134, 107, 96, 0x38835418d6b5ee84ull},
        {"sample.wmf", 770, 649, 96, 0xb8c21a7f4a0b1b3dull},
        {"formula4.wmf", 245, 70, 96, 0},
        {"image11.wmf", 19, 24, 96, 0},
        {"fulltest.wmf", 1056, 816, 96, 0},
        {"symbol-font-tables.wmf", 567, 503, 96, 0},
        {"p0000001.wmf", 4800, 1792, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        const std::string path = testsupport::dataPath(std::string("wmf/pass/") + c.file);
        const auto bytes = testsupport::readFile(path);
        const auto* codec = imaging::codecFor(bytes);
        ASSERT_NE(codec, nullptr);
        EXPECT_STREQ(codec->name, "WMF");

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
        EXPECT_LT(countPixels(bmp, kWhite, 0, 0, bmp.width(), bmp.height()),
                  bmp.width() * bmp.height());
        if (c.checksum != 0) {
            EXPECT_EQ(testsupport::pixelChecksum(bmp), c.checksum);
        }
    }
}

TEST(WmfDecoder, MatchesAnIndependentRenderer)
{
    // References made once with ImageMagick's WMF reader (libwmf): convert -density 96
    // -background white -flatten. It anti-aliases and we draw aliased, as the Windows graphics
    // interface does, so edges differ by up to a pixel: the test bounds the mean difference
    // and the share of pixels that differ strongly. (libwmf fits the drawing's own extent
    // rather than the placeable box, so only files whose drawing fills their box compare.)
    const struct {
        const char* file;
        double maxMean;
        double maxStrongShare;
    } cases[] = {{"arrow01", 6, 0.01}, {"sample", 12, 0.04}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        const PLBmp bmp = decode(testsupport::readFile(
            testsupport::dataPath(std::string("wmf/pass/") + c.file + ".wmf")));
        const auto ref =
            testsupport::runPnmCommand("pngtopnm "
                                       + testsupport::shellQuote(testsupport::dataPath(
                                           std::string("wmf/reference/") + c.file + ".png")));
        ASSERT_EQ(ref.width, bmp.width());
        ASSERT_EQ(ref.height, bmp.height());
        ASSERT_EQ(ref.channels, 3);
        double sum = 0;
        int strong = 0;
        for (int y = 0; y < ref.height; ++y) {
            for (int x = 0; x < ref.width; ++x) {
                const Rgb p = pixel(bmp, x, y);
                const uint8_t* q = &ref.pixels[(size_t(y) * ref.width + x) * 3];
                const int d =
                    std::max({std::abs(p.r - q[0]), std::abs(p.g - q[1]), std::abs(p.b - q[2])});
                sum += d;
                strong += d > 128;
            }
        }
        const double n = double(ref.width) * ref.height;
        EXPECT_LE(sum / n, c.maxMean);
        EXPECT_LE(strong / n, c.maxStrongShare);
    }
}

} // namespace
