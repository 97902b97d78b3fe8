// SPDX-License-Identifier: GPL-3.0-or-later
#include "measures/round_trip.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <memory>
#include <new>
#include <system_error>
#include <thread>
#include <vector>

namespace measures {

namespace {

using resampling::ContributionTable;
using resampling::SimdLevel;

// Four rows at a time lets the row passes share each weight over four source rows.
constexpr int kRowsPerStep = 4;
// Fewer rows than this per thread do not repay starting the thread.
constexpr int32_t kMinRowsPerBand = 64;

struct Tables {
    ContributionTable reduceColumns;
    ContributionTable reduceRows;
    ContributionTable enlargeColumns;
    ContributionTable enlargeRows;
};

// One colour channel read in place from the bitmap.
struct ChannelSource {
    const uint8_t* top;
    ptrdiff_t stride;
    ptrdiff_t step;

    const uint8_t* row(int32_t y) const { return top + y * stride; }
};

struct Progress {
    std::atomic<uint64_t> differing{0};
    std::atomic<bool> decided{false};
};

void indexRange(const ContributionTable& table, int32_t first, int32_t last, int32_t& lowest,
                int32_t& highest)
{
    table.indexRange(first, last, lowest, highest);
    if (lowest > highest) {
        lowest = 0;
        highest = -1;
    }
}

size_t mostTaps(const ContributionTable& table)
{
    size_t most = 0;
    for (int32_t i = 0; i < table.outputs(); ++i)
        most = std::max(most, table.count(i));
    return most;
}

// The rows of one channel that a band of enlarged rows reads: source rows reduced along the
// row, and reduced rows (the small picture) enlarged along the row. Both are filled from the
// top as far as the rows asked for so far reach; each is computed once.
struct ChannelRows {
    ChannelSource source;
    int32_t reducedFirst = 0;
    int32_t reducedLast = -1;
    int32_t reducedNext = 0;
    int32_t widenedFirst = 0;
    int32_t widenedLast = -1;
    int32_t widenedNext = 0;
    // Left uninitialised: a round trip that stops early touches only the rows it computed.
    std::unique_ptr<uint8_t[]> reduced; // source rows x small width
    std::unique_ptr<uint8_t[]> widened; // small rows x full width
};

class Band {
public:
    Band(const Tables& tables, const std::vector<ChannelSource>& sources, int32_t width,
         int32_t smallWidth, int32_t firstRow, int32_t endRow)
        : m_tables(tables), m_width(width), m_smallWidth(smallWidth), m_firstRow(firstRow),
          m_endRow(endRow)
    {
        int32_t smallFirst;
        int32_t smallLast;
        indexRange(tables.enlargeRows, firstRow, endRow - 1, smallFirst, smallLast);
        int32_t sourceFirst = 0;
        int32_t sourceLast = -1;
        if (smallFirst <= smallLast)
            indexRange(tables.reduceRows, smallFirst, smallLast, sourceFirst, sourceLast);
        for (const ChannelSource& source : sources) {
            ChannelRows rows;
            rows.source = source;
            rows.reducedFirst = rows.reducedNext = sourceFirst;
            rows.reducedLast = sourceLast;
            rows.widenedFirst = rows.widenedNext = smallFirst;
            rows.widenedLast = smallLast;
            rows.reduced = std::make_unique_for_overwrite<uint8_t[]>(
                size_t(sourceLast - sourceFirst + 1) * size_t(smallWidth));
            rows.widened = std::make_unique_for_overwrite<uint8_t[]>(
                size_t(smallLast - smallFirst + 1) * size_t(width));
            m_channels.push_back(std::move(rows));
        }
        m_scratch.resize(size_t(kRowsPerStep) * size_t(std::max(width, smallWidth)));
        m_smallRows.resize(size_t(kRowsPerStep) * size_t(smallWidth));
        m_reducedPointers.reserve(mostTaps(tables.reduceRows));
        m_widenedPointers.reserve(mostTaps(tables.enlargeRows));
        m_back.resize(sources.size() * size_t(width));
    }

    // Compares the band's rows with the source until the verdict is known.
    void run(Progress& progress, int32_t threshold, int weight, uint64_t allowed, SimdLevel level)
    {
        const size_t width = size_t(m_width);
        for (int32_t y = m_firstRow; y < m_endRow; ++y) {
            if (progress.decided.load(std::memory_order_relaxed))
                return;
            for (size_t c = 0; c < m_channels.size(); ++c)
                enlargedRow(m_channels[c], y, m_back.data() + c * width, level);
            for (int32_t x = 1; x + 1 < m_width; ++x) {
                int32_t difference = 0;
                for (size_t c = 0; c < m_channels.size(); ++c) {
                    const ChannelSource& source = m_channels[c].source;
                    difference += std::abs(int32_t(m_back[c * width + size_t(x)]) -
                                           int32_t(source.row(y)[x * source.step]));
                }
                if (difference * weight > threshold &&
                    progress.differing.fetch_add(1, std::memory_order_relaxed) + 1 > allowed) {
                    progress.decided.store(true, std::memory_order_relaxed);
                    return;
                }
            }
        }
    }

private:
    void enlargedRow(ChannelRows& rows, int32_t y, uint8_t* out, SimdLevel level)
    {
        const ContributionTable& table = m_tables.enlargeRows;
        const size_t begin = table.start[size_t(y)];
        const size_t end = table.start[size_t(y) + 1];
        for (size_t k = begin; k < end; ++k)
            ensureWidened(rows, table.index[k], level);
        m_widenedPointers.clear();
        for (size_t k = begin; k < end; ++k)
            m_widenedPointers.push_back(rows.widened.get() +
                                        size_t(table.index[k] - rows.widenedFirst) *
                                            size_t(m_width));
        resampling::verticalRow(m_widenedPointers.data(), table, y, 1, m_width - 1, out, level);
    }

    // Computes the small picture's rows up to `upTo` and enlarges them along the row.
    void ensureWidened(ChannelRows& rows, int32_t upTo, SimdLevel level)
    {
        const ContributionTable& table = m_tables.reduceRows;
        const size_t smallWidth = size_t(m_smallWidth);
        while (rows.widenedNext <= upTo) {
            const int count = int(std::min<int32_t>(kRowsPerStep,
                                                    rows.widenedLast - rows.widenedNext + 1));
            const uint8_t* small[kRowsPerStep];
            uint8_t* widened[kRowsPerStep];
            for (int r = 0; r < count; ++r) {
                const int32_t k = rows.widenedNext + r;
                const size_t begin = table.start[size_t(k)];
                const size_t end = table.start[size_t(k) + 1];
                for (size_t e = begin; e < end; ++e)
                    ensureReduced(rows, table.index[e], level);
                m_reducedPointers.clear();
                for (size_t e = begin; e < end; ++e)
                    m_reducedPointers.push_back(rows.reduced.get() +
                                                size_t(table.index[e] - rows.reducedFirst) *
                                                    smallWidth);
                uint8_t* smallRow = m_smallRows.data() + size_t(r) * smallWidth;
                resampling::verticalRow(m_reducedPointers.data(), table, k, 0, m_smallWidth,
                                        smallRow, level);
                small[r] = smallRow;
                widened[r] =
                    rows.widened.get() + size_t(k - rows.widenedFirst) * size_t(m_width);
            }
            resampling::horizontalRows(small, count, 1, m_tables.enlargeColumns, widened,
                                       m_scratch.data(), level);
            rows.widenedNext += count;
        }
    }

    // Reduces source rows up to `upTo` along the row.
    void ensureReduced(ChannelRows& rows, int32_t upTo, SimdLevel level)
    {
        const size_t smallWidth = size_t(m_smallWidth);
        while (rows.reducedNext <= upTo) {
            const int count = int(std::min<int32_t>(kRowsPerStep,
                                                    rows.reducedLast - rows.reducedNext + 1));
            const uint8_t* source[kRowsPerStep];
            uint8_t* reduced[kRowsPerStep];
            for (int r = 0; r < count; ++r) {
                const int32_t y = rows.reducedNext + r;
                source[r] = rows.source.row(y);
                reduced[r] = rows.reduced.get() + size_t(y - rows.reducedFirst) * smallWidth;
            }
            resampling::horizontalRows(source, count, rows.source.step,
                                       m_tables.reduceColumns, reduced, m_scratch.data(), level);
            rows.reducedNext += count;
        }
    }

    const Tables& m_tables;
    int32_t m_width;
    int32_t m_smallWidth;
    int32_t m_firstRow;
    int32_t m_endRow;
    std::vector<ChannelRows> m_channels;
    std::vector<double> m_scratch;
    std::vector<uint8_t> m_smallRows;
    std::vector<const uint8_t*> m_widenedPointers;
    std::vector<const uint8_t*> m_reducedPointers;
    std::vector<uint8_t> m_back;
};

} // namespace

RoundTripVerdict roundTrip(const imaging::PLBmp& bmp, int32_t width, int32_t height,
                           int32_t threshold, uint64_t allowed, unsigned threads,
                           resampling::SimdLevel level)
{
    const int32_t fullWidth = bmp.width();
    const int32_t fullHeight = bmp.height();
    // Only interior pixels are compared; without any the pictures cannot differ.
    if (fullWidth < 3 || fullHeight < 3)
        return RoundTripVerdict::Same;

    std::vector<ChannelSource> sources;
    const ptrdiff_t stride = ptrdiff_t(bmp.bytesPerLine());
    // A grey picture resizes into three equal colour channels: one channel, its difference
    // counted three times.
    int weight = 3;
    if (bmp.isSingleChannel()) {
        sources.push_back({bmp.row(0), stride, 1});
    } else {
        weight = 1;
        for (int offset : {2, 1, 0})
            sources.push_back({bmp.row(0) + offset, stride, 4});
    }

    const int32_t interiorRows = fullHeight - 2;
    const int32_t bandCount = int32_t(std::clamp<int64_t>(
        std::min<int64_t>(threads, interiorRows / kMinRowsPerBand), 1, 64));
    Progress progress;
    std::vector<std::unique_ptr<Band>> bands;
    Tables tables;
    std::vector<std::thread> workers;
    std::vector<Band*> leftOver;
    try {
        tables.reduceColumns = resampling::buildContributions(fullWidth, width);
        tables.reduceRows = resampling::buildContributions(fullHeight, height);
        tables.enlargeColumns = resampling::buildContributions(width, fullWidth);
        tables.enlargeRows = resampling::buildContributions(height, fullHeight);
        for (int32_t b = 0; b < bandCount; ++b) {
            const int32_t first = 1 + int32_t(int64_t(interiorRows) * b / bandCount);
            const int32_t end = 1 + int32_t(int64_t(interiorRows) * (b + 1) / bandCount);
            bands.push_back(std::make_unique<Band>(tables, sources, fullWidth, width, first, end));
        }
        workers.reserve(size_t(bandCount));
        leftOver.reserve(size_t(bandCount));
    } catch (const std::bad_alloc&) {
        return RoundTripVerdict::NoMemory;
    }

    auto runBand = [&](Band& band) { band.run(progress, threshold, weight, allowed, level); };
    for (int32_t b = 1; b < bandCount; ++b) {
        try {
            workers.emplace_back(runBand, std::ref(*bands[size_t(b)]));
        } catch (const std::system_error&) {
            // No thread to be had: the band runs on this thread after its own.
            leftOver.push_back(bands[size_t(b)].get());
        }
    }
    runBand(*bands[0]);
    for (Band* band : leftOver)
        runBand(*band);
    for (std::thread& worker : workers)
        worker.join();
    return progress.decided.load() ? RoundTripVerdict::Differs : RoundTripVerdict::Same;
}

} // namespace measures
