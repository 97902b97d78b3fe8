// SPDX-License-Identifier: GPL-3.0-or-later
#include "measures/resample.h"
#include "measures/resampling/resampling_p.h"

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
        EXPECT_FALSE(
            resampleChannel(c.source, c.sw, c.sh, c.hasDest ? dest.data() : nullptr, c.dw, c.dh));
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
    const Sizes sizes[] = {{37, 23, 19, 11}, {19, 11, 37, 23}, {50, 50, 1, 1}, {1, 1, 50, 50},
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

// The rows of a picture resized by a percentage usually share the columns' scale and take over
// their table where neither edge cuts the windows; the result must be the table built alone.
TEST(ResamplePasses, TablesTakenOverFromAnEqualScaleMatchTheirOwn)
{
    using namespace measures::resampling;
    struct Case {
        int32_t donorSource, donorDest, source, dest;
    };
    const Case cases[] = {
        {4000, 3520, 3000, 2640}, {3520, 4000, 2640, 3000}, {1152, 956, 864, 717},
        {864, 717, 1152, 956},    {300, 150, 200, 100},     {150, 300, 100, 200},
        {40, 3, 80, 6},           {100, 50, 90, 44}, // the last: scales differ, nothing shared
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.source << " -> " << c.dest << " beside "
                                        << c.donorSource << " -> " << c.donorDest);
        const ContributionTable donor = buildContributions(c.donorSource, c.donorDest);
        const ContributionTable alone = buildContributions(c.source, c.dest);
        const ContributionTable shared = buildContributions(c.source, c.dest, &donor);
        EXPECT_EQ(shared.start, alone.start);
        EXPECT_EQ(shared.index, alone.index);
        EXPECT_EQ(shared.weight, alone.weight);
        EXPECT_EQ(shared.weightSum, alone.weightSum);
        EXPECT_EQ(shared.consecutive, alone.consecutive);
        EXPECT_EQ(shared.sourceSize, alone.sourceSize);
    }
}

// The round trips of the content-resolution measure compute in single precision and settle
// in double only what the margin leaves open; every byte must be the plain pass's. Flat runs
// land values exactly on integers and equal sizes give single weights of one, which only the
// double computation can settle; noise and the extremes 0 and 255 cover the rest.
TEST(ResamplePasses, ScreenedPassesMatchThePlainOnes)
{
    using namespace measures::resampling;
    if (bestSimdLevel() == SimdLevel::Plain)
        GTEST_SKIP() << "no vector instructions on this processor";
    std::mt19937 random(5);
    auto line = [&](size_t length, int kind) {
        std::vector<uint8_t> values(length);
        uint8_t run = uint8_t(random());
        for (size_t x = 0; x < length; ++x) {
            if (kind == 0)
                values[x] = random() % 4 == 0 ? uint8_t(255 * (random() % 2)) : uint8_t(random());
            else if (kind == 1)
                values[x] = run;
            else
                values[x] = x % 23 == 0 ? (run = uint8_t(random())) : run;
        }
        return values;
    };
    std::vector<std::pair<int32_t, int32_t>> sizes = {
        {53, 29},   {29, 53},   {40, 40},   {7, 100},   {300, 3},
        {500, 440}, {440, 500}, {1000, 10}, {10, 1000}, {1, 9}};
    for (int32_t dest = 1; dest <= 240; dest += 17)
        sizes.push_back({120, dest});

    for (auto [sourceSize, destSize] : sizes) {
        SCOPED_TRACE(testing::Message() << sourceSize << " -> " << destSize);
        const ContributionTable table = buildContributions(sourceSize, destSize);
        const ScreenedTable alongRows = screenTable(table, PassDirection::Horizontal);
        const ScreenedTable alongColumns = screenTable(table, PassDirection::Vertical);

        constexpr int kRows = kScreenedRowsAtOnce;
        std::vector<std::vector<uint8_t>> sources;
        for (int r = 0; r < kRows; ++r)
            sources.push_back(line(size_t(sourceSize), r % 3));
        const uint8_t* in[kRows];
        for (int r = 0; r < kRows; ++r)
            in[r] = sources[size_t(r)].data();
        std::vector<float> scratch(size_t(kRows) * size_t(sourceSize + scratchPadding(alongRows)));
        for (int rows : {1, 3, 8, 11, kRows}) {
            SCOPED_TRACE(testing::Message() << rows << " rows");
            std::vector<std::vector<float>> screened(kRows,
                                                     std::vector<float>(size_t(destSize), -1));
            float* out[kRows];
            for (int r = 0; r < kRows; ++r)
                out[r] = screened[size_t(r)].data();
            horizontalRowsScreened(in, rows, alongRows, out, scratch.data());
            for (int r = 0; r < rows; ++r) {
                std::vector<float> plain(static_cast<size_t>(destSize));
                horizontalRowToFloats(in[r], table, plain.data());
                ASSERT_EQ(screened[size_t(r)], plain) << "row " << r;
            }
        }

        // Vertical: destSize outputs over sourceSize rows of 203 columns, so that blocks of 64
        // and of 8 columns and a plain rest all take part; the first column is left out as in
        // the round trip.
        constexpr int32_t kColumns = 203;
        std::vector<std::vector<float>> columns;
        for (int32_t j = 0; j < sourceSize; ++j) {
            const std::vector<uint8_t> values = line(kColumns, j % 5 == 0 ? 0 : 1 + j % 2);
            columns.emplace_back(values.begin(), values.end());
        }
        for (int32_t i = 0; i < destSize; ++i) {
            std::vector<const float*> rows;
            for (size_t k = table.start[size_t(i)]; k < table.start[size_t(i) + 1]; ++k)
                rows.push_back(columns[size_t(table.index[k])].data());
            std::vector<uint8_t> expected(kColumns, 7);
            std::vector<uint8_t> screened(kColumns, 7);
            verticalRowFromFloats(rows.data(), table, i, 1, kColumns, expected.data());
            verticalRowScreened(rows.data(), alongColumns, i, 1, kColumns, screened.data());
            ASSERT_EQ(screened, expected) << "output " << i;
        }
    }
}

} // namespace
