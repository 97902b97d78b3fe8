// SPDX-License-Identifier: GPL-3.0-or-later
#include "measures/statistics/statistics.h"

#include <gtest/gtest.h>

#include <dlfcn.h>

#include <cmath>
#include <cstdlib>

namespace stats = velkor::stats;

namespace {

int g_cycle = 0;

int cycleThrough(const int& r)
{
    return g_cycle++ % r;
}

int cycleThroughFive()
{
    return g_cycle++ % 5;
}

int alwaysZero()
{
    return 0;
}

int pastTheTable(const int& r)
{
    return g_cycle++ % 2 ? r : -1;
}

} // namespace

// Each CTest case runs in a process of its own, so this sees the state from its start.
TEST(Statistics, Rand1StartsFromOne)
{
    EXPECT_EQ(stats::rand1(), 16838);
    EXPECT_EQ(stats::rand1(), 5758);
    EXPECT_EQ(stats::rand1(), 10113);
}

TEST(Statistics, Rand2ScalesToZeroThroughN)
{
    std::srand(12345);
    int lowest = 1000;
    int highest = -1;
    for (int i = 0; i < 400000; ++i) {
        const int v = stats::rand2(10);
        lowest = std::min(lowest, v);
        highest = std::max(highest, v);
    }
    EXPECT_EQ(lowest, 0);
    EXPECT_EQ(highest, 10); // reached only when the runtime generator yields 32767
    EXPECT_EQ(stats::rand2(0), 0);
}

TEST(Statistics, ChiSquareOfAPerfectlyEvenGenerator)
{
    g_cycle = 0;
    EXPECT_EQ(stats::chiSquare(cycleThrough, 7, 7 * 300), 0.0f);
    g_cycle = 0;
    EXPECT_EQ(stats::chiSquare(cycleThroughFive, 5, 5000), 0.0f);
}

// n draws in one class of r: (r * n^2) / n - n = (r - 1) n. The squared count passes 2^31.
TEST(Statistics, ChiSquareOfAConstantGenerator)
{
    EXPECT_EQ(stats::chiSquare(alwaysZero, 1, 100000), 0.0f);
    EXPECT_EQ(stats::chiSquare(alwaysZero, 4, 100000), 300000.0f);
}

// Draws outside 0..r-1 are counted in no class (and the table is never written past its end).
TEST(Statistics, ChiSquareSkipsDrawsOutsideTheTable)
{
    g_cycle = 0;
    EXPECT_EQ(stats::chiSquare(pastTheTable, 3, 1000), -1000.0f);
    EXPECT_EQ(stats::chiSquare(alwaysZero, 0, 10), -10.0f);
    std::srand(99);
    const float chi = stats::chiSquare(stats::rand2, 10, 200000);
    EXPECT_TRUE(std::isfinite(chi));
    EXPECT_LT(std::abs(chi), 60.0f); // 9 degrees of freedom
}

TEST(Statistics, RoundHalfAwayFromZero)
{
    const std::pair<double, double> cases[] = {{2.5, 3.0},       {-2.5, -3.0}, {0.49999, 0.0},
                                               {-0.49999, -0.0}, {1.5, 2.0},   {-7.0, -7.0}};
    for (const auto& [x, expected] : cases) {
        SCOPED_TRACE(x);
        EXPECT_EQ(stats::round(x), expected);
    }
    EXPECT_TRUE(std::isnan(stats::round(NAN)));
}

TEST(Statistics, RoundToDigits)
{
    const std::pair<int, double> cases[] = {{3, 1200.0},  {2, 1230.0},   {1, 1235.0}, {0, 1235.0},
                                            {-1, 1234.6}, {-2, 1234.57}, {5, 0.0}};
    for (const auto& [digits, expected] : cases) {
        SCOPED_TRACE(digits);
        EXPECT_DOUBLE_EQ(stats::round(1234.5678, digits), expected);
    }
    EXPECT_DOUBLE_EQ(stats::round(-1234.5678, 2), -1230.0);
    EXPECT_DOUBLE_EQ(stats::round(-0.125, -2), -0.13);
    EXPECT_TRUE(std::isnan(stats::round(1.0, -2147483647 - 1))); // 10^(2^31) overflows
}

// Other programs find the helpers by their (mangled) names in the shared library.
TEST(Statistics, ExportedByName)
{
    const char* names[] = {"_ZN6velkor5stats5rand1Ev",
                           "_ZN6velkor5stats5rand2ERKi",
                           "_ZN6velkor5stats5roundERKd",
                           "_ZN6velkor5stats5roundERKdRKi",
                           "_ZN6velkor5stats9chiSquareEPFivERKiS4_",
                           "_ZN6velkor5stats9chiSquareEPFiRKiES2_S2_"};
    for (const char* name : names) {
        SCOPED_TRACE(name);
        EXPECT_NE(dlsym(RTLD_DEFAULT, name), nullptr);
    }
}
