// SPDX-License-Identifier: GPL-3.0-or-later
// The pixel helpers that the BMP decoder and the metafiles' DIB reader share: the run-length
// walker under both callers' policies, and palette indices of every depth.
#include "imaging/codecs/dib/dib_pixels.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace {

using imaging::ByteReader;
using imaging::PLErrorCode;
using imaging::PLTextException;
using imaging::dib::RleTruncation;

/// The pixels a stream sets on a 4 x 3 picture as "x,y=index" in call order, or the code of the
/// exception it raises.
struct Walk {
    // Pixels are listed in the order the walker reports them, so the tests also check visit order.
    std::vector<std::string> pixels;
    std::optional<PLErrorCode> error;
};

// Walks a 4 x 3 picture under the given policy. Only a PLTextException is turned into a recorded
// code; any other exception escapes.
Walk walk(const std::vector<uint8_t>& stream, bool rle4, RleTruncation truncation)
{
    Walk result;
    ByteReader r(stream);
    try {
        imaging::dib::walkRle(
            r, rle4, 4, 3, truncation, "test", [&](int64_t x, int64_t y, uint32_t index) {
                result.pixels.push_back(std::to_string(x) + "," + std::to_string(y) + "="
                                        + std::to_string(index));
            });
    } catch (const PLTextException& e) {
        result.error = e.code();
    }
    return result;
}

// Under KeepDecoded no stream may throw, and each must yield the listed pixels. Under Fail the
// stream either yields the same pixels or ends with Truncated. In the delta case, {1, 5} sets 0,0;
// the delta {0, 2, 2, 1} moves from 1,0 to 3,1; then {1, 9} sets 3,1.
TEST(DibPixels, RunLengthStreamsUnderBothPolicies)
{
    const struct {
        const char* name;
        std::vector<uint8_t> stream;
        bool rle4;
        std::vector<std::string> pixels;
        bool failsWhenStrict; ///< Truncated under RleTruncation::Fail
    } cases[] = {
        {"run clipped at the row end, then end of bitmap",
         {6, 7, 0, 1},
         false,
         {"0,0=7", "1,0=7", "2,0=7", "3,0=7"},
         false},
        {"delta skips pixels, which the walker never visits",
         {1, 5, 0, 2, 2, 1, 1, 9, 0, 1},
         false,
         {"0,0=5", "3,1=9"},
         false},
        {"RLE4 runs alternate the nibbles, literals are padded to words",
         {3, 0x12, 0, 0, 0, 3, 0xAB, 0xC0, 0, 1},
         true,
         {"0,0=1", "1,0=2", "2,0=1", "0,1=10", "1,1=11", "2,1=12"},
         false},
        {"a stream that fills the last row needs no end code",
         {4, 1, 0, 0, 4, 2, 0, 0, 4, 3},
         false,
         {"0,0=1", "1,0=1", "2,0=1", "3,0=1", "0,1=2", "1,1=2", "2,1=2", "3,1=2", "0,2=3", "1,2=3",
          "2,2=3", "3,2=3"},
         false},
        {"a stream cut in the first row", {2, 4}, false, {"0,0=4", "1,0=4"}, true},
        {"a literal cut short", {0, 4, 1, 2}, false, {}, true},
        {"a delta cut short", {1, 6, 0, 2, 1}, false, {"0,0=6"}, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Walk kept = walk(c.stream, c.rle4, RleTruncation::KeepDecoded);
        EXPECT_FALSE(kept.error.has_value());
        EXPECT_EQ(kept.pixels, c.pixels);
        const Walk strict = walk(c.stream, c.rle4, RleTruncation::Fail);
        if (c.failsWhenStrict) {
            EXPECT_EQ(strict.error, PLErrorCode::Truncated);
        } else {
            EXPECT_FALSE(strict.error.has_value());
            EXPECT_EQ(strict.pixels, c.pixels);
        }
    }
}

TEST(DibPixels, PaletteIndicesOfEveryDepth)
{
    // The indices are read most significant bits first. At 1 bit, 0xB2 gives 1,0,1,1,0,0,1,0; at 2
    // bits it gives 10 11 00 10, that is 2,3,0,2.
    const uint8_t row[] = {0b1011'0010, 0x5C};
    const struct {
        uint32_t bits;
        std::vector<uint32_t> indices;
    } cases[] = {
        {1, {1, 0, 1, 1, 0, 0, 1, 0}},
        {2, {2, 3, 0, 2, 1, 1, 3, 0}},
        {4, {0xB, 0x2, 0x5, 0xC}},
        {8, {0xB2, 0x5C}},
    };
    // Each depth reads only as many indices as its case lists from the same two bytes.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.bits);
        for (size_t x = 0; x < c.indices.size(); ++x)
            EXPECT_EQ(imaging::dib::indexAt(row, int64_t(x), c.bits), c.indices[x]) << x;
    }
}

} // namespace
