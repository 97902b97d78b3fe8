// SPDX-License-Identifier: GPL-3.0-or-later
#include "measures/resample.h"
#include "measures/resample_internal.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <random>
#include <vector>

namespace {

using measures::resampleChannel;
using measures::resampling::SimdLevel;

TEST(ResampleChannel, SinglePixelEnlargedIsLiftedByTheStartingOne)
{
    const uint8_t source = 128;
    std::vector<uint8_t> dest(100, 0);
    ASSERT_TRUE(resampleChannel(&source, 1, 1, dest.data(), 100, 1));
    // Weight 1 at the first position plus the starting 1.0; the weight shrinks towards the
    // end, so the added 1 / weight sum grows.
    EXPECT_EQ(dest.front(), 129);
    EXPECT_EQ(dest.back(), 229);
    for (size_t i = 1; i < dest.size(); ++i)
        EXPECT_GE(dest[i], dest[i - 1]) << "at " << i;
}

TEST(ResampleChannel, EqualSizesCopy)
{
    std::vector<uint8_t> source(7 * 5);
    for (size_t i = 0; i < source.size(); ++i)
        source[i] = uint8_t(i * 37);
    std::vector<uint8_t> dest(source.size(), 0);
    ASSERT_TRUE(resampleChannel(source.data(), 7, 5, dest.data(), 7, 5));
    EXPECT_EQ(dest, source);
}

TEST(ResampleChannel, UniformChannelSurvivesAReductionAndEnlargement)
{
    for (int value : {0, 128, 255}) {
        SCOPED_TRACE(value);
        const std::vector<uint8_t> source(40 * 30, uint8_t(value));
        std::vector<uint8_t> small(20 * 15);
        std::vector<uint8_t> back(40 * 30);
        ASSERT_TRUE(resampleChannel(source.data(), 40, 30, small.data(), 20, 15));
        ASSERT_TRUE(resampleChannel(small.data(), 20, 15, back.data(), 40, 30));
        // Rounding of the weights may land a level either side.
        for (uint8_t v : back)
            ASSERT_LE(std::abs(int(v) - value), 2);
    }
}

TEST(ResampleChannel, InvalidArgumentsLeaveTheDestinationUntouched)
{
    const std::vector<uint8_t> source(16, 200);
    struct Case {
        const char* name;
        const uint8_t* source;
        int32_t sw, sh;
        bool hasDest;
        int32_t dw, dh;
    };
    const Case cases[] = {
        {"zero source width", source.data(), 0, 4, true, 3, 3},
        {"negative source height", source.data(), 4, -1, true, 3, 3},
        {"zero dest height", source.data(), 4, 4, true, 3, 0},
        {"negative dest width", source.data(), 4, 4, true, -3, 3},
        {"missing source", nullptr, 4, 4, true, 3, 3},
        {"missing dest", source.data(), 4, 4, false, 3, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<uint8_t> dest(16, 7);
        EXPECT_FALSE(resampleChannel(c.source, c.sw, c.sh, c.hasDest ? dest.data() : nullptr,
                                     c.dw, c.dh));
        EXPECT_EQ(dest, std::vector<uint8_t>(16, 7));
    }
}

// The vectorised passes compute four rows or sixteen columns side by side; every byte must
// match the plain passes, including partial groups at the ends and the clamped extremes.
TEST(ResampleChannel, VectorisedPassesMatchThePlainOnes)
{
    if (measures::resampling::bestSimdLevel() == SimdLevel::Plain)
        GTEST_SKIP() << "no vector instructions on this processor";
    std::mt19937 random(42);
    struct Sizes {
        int32_t sw, sh, dw, dh;
    };
    const Sizes sizes[] = {{37, 23, 19, 11}, {19, 11, 37, 23}, {50, 50, 1, 1},  {1, 1, 50, 50},
                           {33, 7, 33, 21},  {64, 64, 63, 65}, {3, 90, 70, 2}, {17, 5, 170, 50}};
    for (const Sizes& s : sizes) {
        SCOPED_TRACE(testing::Message() << s.sw << "x" << s.sh << " -> " << s.dw << "x" << s.dh);
        std::vector<uint8_t> source(size_t(s.sw) * size_t(s.sh));
        for (uint8_t& v : source)
            v = (random() % 3 == 0) ? uint8_t(random() % 2 * 255) : uint8_t(random());
        std::vector<uint8_t> plain(size_t(s.dw) * size_t(s.dh), 1);
        std::vector<uint8_t> vector(plain.size(), 2);
        ASSERT_TRUE(measures::resampleChannelWith(source.data(), s.sw, s.sh, plain.data(), s.dw,
                                                  s.dh, SimdLevel::Plain));
        ASSERT_TRUE(measures::resampleChannelWith(source.data(), s.sw, s.sh, vector.data(), s.dw,
                                                  s.dh, SimdLevel::Avx2));
        EXPECT_EQ(plain, vector);
    }
}

// The round trips of the content-resolution measure keep row-pass results as doubles; they must
// be the very bytes the byte passes give, whichever instructions compute them.
TEST(ResamplePasses, DoubleRowsMatchByteRows)
{
    using namespace measures::resampling;
    std::mt19937 random(5);
    const SimdLevel levels[] = {SimdLevel::Plain, bestSimdLevel()};
    for (auto [sourceSize, destSize] : {std::pair{53, 29}, std::pair{29, 53}, std::pair{40, 40},
                                        std::pair{7, 100}, std::pair{300, 3}}) {
        SCOPED_TRACE(testing::Message() << sourceSize << " -> " << destSize);
        const ContributionTable table = buildContributions(sourceSize, destSize);
        std::vector<std::vector<uint8_t>> sources(8, std::vector<uint8_t>(size_t(sourceSize)));
        for (auto& row : sources)
            for (uint8_t& v : row)
                v = random() % 4 == 0 ? uint8_t(255 * (random() % 2)) : uint8_t(random());
        const uint8_t* in[8];
        for (int r = 0; r < 8; ++r)
            in[r] = sources[size_t(r)].data();
        std::vector<double> scratch(size_t(kMostRowsAtOnce) * size_t(sourceSize));

        for (int rows : {1, 3, 8}) {
            std::vector<std::vector<uint8_t>> bytes(8, std::vector<uint8_t>(size_t(destSize)));
            uint8_t* byteOut[8];
            for (int r = 0; r < 8; ++r)
                byteOut[r] = bytes[size_t(r)].data();
            horizontalRows(in, rows, 1, table, byteOut, scratch.data(), SimdLevel::Plain);
            for (SimdLevel level : levels) {
                SCOPED_TRACE(testing::Message() << rows << " rows, level " << int(level));
                std::vector<std::vector<double>> doubles(8,
                                                         std::vector<double>(size_t(destSize)));
                double* doubleOut[8];
                for (int r = 0; r < 8; ++r)
                    doubleOut[r] = doubles[size_t(r)].data();
                horizontalRowsToDoubles(in, rows, 1, table, doubleOut, scratch.data(), level);
                for (int r = 0; r < rows; ++r)
                    for (int32_t i = 0; i < destSize; ++i)
                        ASSERT_EQ(doubles[size_t(r)][size_t(i)], bytes[size_t(r)][size_t(i)]);
            }
        }

        // Vertical: destSize outputs over sourceSize rows of 53 columns, so that the vector
        // blocks of 32 and 16 columns and a plain rest all take part.
        std::vector<std::vector<uint8_t>> columns(size_t(sourceSize), std::vector<uint8_t>(53));
        std::vector<std::vector<double>> columnsAsDoubles(columns.size());
        for (size_t j = 0; j < columns.size(); ++j) {
            for (uint8_t& v : columns[j])
                v = uint8_t(random());
            columnsAsDoubles[j].assign(columns[j].begin(), columns[j].end());
        }
        for (int32_t i = 0; i < destSize; ++i) {
            std::vector<const uint8_t*> byteRows;
            std::vector<const double*> doubleRows;
            for (size_t k = table.start[size_t(i)]; k < table.start[size_t(i) + 1]; ++k) {
                byteRows.push_back(columns[size_t(table.index[k])].data());
                doubleRows.push_back(columnsAsDoubles[size_t(table.index[k])].data());
            }
            std::vector<uint8_t> expected(53);
            verticalRow(byteRows.data(), table, i, 0, 53, expected.data(), SimdLevel::Plain);
            for (SimdLevel level : levels) {
                std::vector<uint8_t> fromBytes(53);
                std::vector<uint8_t> fromDoubles(53);
                verticalRow(byteRows.data(), table, i, 0, 53, fromBytes.data(), level);
                verticalRowFromDoubles(doubleRows.data(), table, i, 0, 53, fromDoubles.data(),
                                       level);
                ASSERT_EQ(fromBytes, expected) << "output " << i;
                ASSERT_EQ(fromDoubles, expected) << "output " << i;
            }
        }
    }
}

} // namespace
