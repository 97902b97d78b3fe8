// SPDX-License-Identifier: GPL-3.0-or-later
// The thread budget that callers hand to the content-resolution measure: what a fixed budget
// allows, and that the measure asks it afresh before every round trip while its results stay
// those of a single thread.
#include "measures/content_resolution.h"
#include "measures/thread_budget.h"

#include "bitmap_builders.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>

namespace {

using measures::ThreadBudget;

/// Allows `threads` and counts how often it was asked.
class CountingBudget : public ThreadBudget {
public:
    explicit CountingBudget(unsigned threads) : m_threads(threads) { }
    unsigned asked() const { return m_asked.load(); }

protected:
    unsigned allowed() const override
    {
        ++m_asked;
        return m_threads;
    }

private:
    unsigned m_threads;
    mutable std::atomic<unsigned> m_asked {0};
};

TEST(ThreadBudget, FixedBudgetsStayWithinTheProcessors)
{
    const unsigned processors = measures::processorCount();
    ASSERT_GE(processors, 1u);
    const struct {
        unsigned requested;
        unsigned expected;
    } cases[] = {
        {0, processors},
        {1, 1},
        {processors, processors},
        {processors + 7, processors},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.requested);
        EXPECT_EQ(ThreadBudget(c.requested).threadsNow(), c.expected);
    }
}

TEST(ThreadBudget, ContentResolutionAsksBeforeEachRoundTrip)
{
    // A noisy picture keeps the search going to small percentages: every one of its round trips
    // runs, none is decided by the size alone.
    const imaging::PLBmp bmp = bitmaps::noisePicture(120, 90, 3);
    const uint32_t alone = measures::measureContentResolution(bmp, 60, 0.0, 1);
    for (unsigned threads : {1u, 2u, 4u}) {
        SCOPED_TRACE(threads);
        CountingBudget budget(threads);
        EXPECT_EQ(measures::measureContentResolution(bmp, 60, 0.0, budget), alone);
        // A binary search over 1..100 takes at most seven round trips.
        EXPECT_GE(budget.asked(), 2u);
        EXPECT_LE(budget.asked(), 7u);
    }
}

TEST(ThreadBudget, ResizeGivesTheSameBytesOnAnyBudget)
{
    const imaging::PLBmp source = bitmaps::noisePicture(37, 23, 4);
    const auto reference = measures::resizeBitmap(source, 20, 61, true, 1);
    ASSERT_TRUE(reference.has_value());
    for (unsigned threads : {2u, 3u, 4u, 0u}) {
        SCOPED_TRACE(threads);
        CountingBudget budget(threads);
        const auto resized = measures::resizeBitmap(source, 20, 61, true, budget);
        ASSERT_TRUE(resized.has_value());
        EXPECT_EQ(budget.asked(), 1u);
        const size_t rowBytes = size_t(reference->width()) * 4;
        for (int32_t y = 0; y < reference->height(); ++y)
            ASSERT_EQ(std::memcmp(resized->row(y), reference->row(y), rowBytes), 0) << "row " << y;
    }
}

} // namespace
