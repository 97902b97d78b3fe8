// SPDX-License-Identifier: GPL-3.0-or-later
#include "measures/resampling/resampling_p.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <new>
#include <system_error>
#include <thread>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace measures {

namespace {

using resampling::ContributionTable;
using resampling::ScreenedTable;
using resampling::SimdLevel;

// Several rows at a time let the row pass share each weight and index over them.
constexpr int kRowsPerStep = resampling::kScreenedRowsAtOnce;
// How far above the row where the last round trip decided the next one starts.
constexpr int32_t kLookBackRows = 4 * kRowsPerStep;
// Fewer rows than this per thread do not repay starting the thread.
constexpr int32_t kMinRowsPerBand = 64;

// One direction of one resize: its table, and the same screened for single precision when the
// vector passes run.
struct Pass {
    ContributionTable exact;
    ScreenedTable screened;

    Pass(int32_t sourceSize, int32_t destSize, bool horizontal, SimdLevel level,
         const ContributionTable* sameScale)
        : exact(resampling::buildContributions(sourceSize, destSize, sameScale))
    {
        using resampling::PassDirection;
        if (level == SimdLevel::Avx2)
            screened = resampling::screenTable(exact, horizontal ? PassDirection::Horizontal
                                                                 : PassDirection::Vertical);
    }
    Pass(const Pass&) = delete;
    Pass& operator=(const Pass&) = delete;

    size_t bytes() const
    {
        return exact.start.size() * sizeof(size_t) + exact.index.size() * sizeof(int32_t)
               + exact.weight.size() * sizeof(double) + exact.weightSum.size() * sizeof(double)
               + exact.consecutive.size() + screened.weight.size() * sizeof(float)
               + screened.first.size() * sizeof(int32_t)
               + (screened.reciprocal.size() + screened.margin.size()) * sizeof(float);
    }
};

// The passes of recent round trips, shared by all threads. A folder of pictures of one size
// visits the same percentages again and again, and building a table costs two sines per weight:
// a tenth of a 12-megapixel search, a quarter of a 1-megapixel one. The passes never change
// once built, so they are handed out as shared, read-only objects.
class PassCache {
public:
    /// Throws std::bad_alloc when memory is exhausted.
    /// `sameScale` as for buildContributions.
    std::shared_ptr<const Pass> get(int32_t sourceSize, int32_t destSize, bool horizontal,
                                    SimdLevel level, const Pass* sameScale = nullptr)
    {
        const Key key {sourceSize, destSize, horizontal, level};
        {
            const std::lock_guard<std::mutex> lock(m_mutex);
            for (Entry& entry : m_entries)
                if (entry.key == key) {
                    entry.lastUse = ++m_clock;
                    return entry.pass;
                }
        }
        auto pass = std::make_shared<const Pass>(sourceSize, destSize, horizontal, level,
                                                 sameScale ? &sameScale->exact : nullptr);
        const size_t bytes = pass->bytes();
        const std::lock_guard<std::mutex> lock(m_mutex);
        for (const Entry& entry : m_entries)
            if (entry.key == key)
                return entry.pass; // built meanwhile by another thread
        while (!m_entries.empty()
               && (m_bytes + bytes > kBudget || m_entries.size() >= kMostEntries)) {
            const auto oldest = std::min_element(
                m_entries.begin(), m_entries.end(),
                [](const Entry& a, const Entry& b) { return a.lastUse < b.lastUse; });
            m_bytes -= oldest->bytes;
            m_entries.erase(oldest);
        }
        if (bytes <= kBudget) {
            m_entries.push_back({key, pass, bytes, ++m_clock});
            m_bytes += bytes;
        }
        return pass;
    }

private:
    // Enough for the passes of a few searches over 12-megapixel pictures; each search takes
    // four passes for each of its seven round trips.
    static constexpr size_t kBudget = size_t(32) << 20;
    static constexpr size_t kMostEntries = 64;

    struct Key {
        int32_t sourceSize;
        int32_t destSize;
        bool horizontal;
        SimdLevel level;
        bool operator==(const Key&) const = default;
    };
    struct Entry {
        Key key;
        std::shared_ptr<const Pass> pass;
        size_t bytes;
        uint64_t lastUse;
    };

    std::mutex m_mutex;
    std::vector<Entry> m_entries;
    size_t m_bytes = 0;
    uint64_t m_clock = 0;
};

PassCache& passCache()
{
    static PassCache cache;
    return cache;
}

struct Tables {
    std::shared_ptr<const Pass> reduceColumns;
    std::shared_ptr<const Pass> reduceRows;
    std::shared_ptr<const Pass> enlargeColumns;
    std::shared_ptr<const Pass> enlargeRows;
    SimdLevel level;
};

// One colour channel of the picture: a packed copy, or the byte at `offset` of each pixel of the
// bitmap itself.
struct ChannelSource {
    const uint8_t* packed = nullptr;
    size_t width = 0;
    imaging::BitmapView view;
    int offset = 0;

    bool inPlace() const { return packed == nullptr && view.bytesPerPixel != 1; }

    // Row y as packed bytes; a channel read in place is gathered into `buffer` (width bytes).
    const uint8_t* row(int32_t y, uint8_t* buffer) const
    {
        if (packed)
            return packed + size_t(y) * width;
        const uint8_t* pixels = view.row(y);
        if (view.bytesPerPixel == 1)
            return pixels;
        size_t x = 0;
#if defined(__SSE2__)
        // Sixteen pixels at a time: the channel's byte shifted to the bottom of each pixel,
        // then the pixels packed down to bytes.
        const __m128i low = _mm_set1_epi32(0xFF);
        const int shift = 8 * offset;
        for (; x + 16 <= width; x += 16) {
            __m128i quarter[4];
            for (int q = 0; q < 4; ++q)
                quarter[q] = _mm_and_si128(
                    _mm_srl_epi32(
                        _mm_loadu_si128(reinterpret_cast<const __m128i*>(pixels + 4 * x + 16 * q)),
                        _mm_cvtsi32_si128(shift)),
                    low);
            _mm_storeu_si128(reinterpret_cast<__m128i*>(buffer + x),
                             _mm_packus_epi16(_mm_packs_epi32(quarter[0], quarter[1]),
                                              _mm_packs_epi32(quarter[2], quarter[3])));
        }
#endif
        for (; x < width; ++x)
            buffer[x] = pixels[4 * x + size_t(offset)];
        return buffer;
    }
};

// Interior pixels of one row whose summed channel difference exceeds the threshold.
uint64_t countDiffering(const uint8_t* const* back, const uint8_t* const* source, size_t channels,
                        int weight, int32_t first, int32_t last, int32_t threshold)
{
    // Summed differences lie in 0..765 (times the weight), so thresholds outside that range
    // decide every pixel alike.
    if (threshold < 0)
        return uint64_t(last - first);
    if (threshold >= 765)
        return 0;
    uint64_t count = 0;
    int32_t x = first;
#if defined(__SSE2__)
    if (channels == 3 && weight == 1) {
        const __m128i zero = _mm_setzero_si128();
        const __m128i limit = _mm_set1_epi16(int16_t(threshold));
        for (; x + 16 <= last; x += 16) {
            __m128i low = zero;
            __m128i high = zero;
            for (size_t c = 0; c < 3; ++c) {
                const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(back[c] + x));
                const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(source[c] + x));
                const __m128i distance = _mm_or_si128(_mm_subs_epu8(a, b), _mm_subs_epu8(b, a));
                low = _mm_add_epi16(low, _mm_unpacklo_epi8(distance, zero));
                high = _mm_add_epi16(high, _mm_unpackhi_epi8(distance, zero));
            }
            const int above = _mm_movemask_epi8(
                _mm_packs_epi16(_mm_cmpgt_epi16(low, limit), _mm_cmpgt_epi16(high, limit)));
            // Almost always none: the portable build counts bits with a library call.
            if (above != 0)
                count += uint64_t(__builtin_popcount(unsigned(above)));
        }
    }
#endif
    for (; x < last; ++x) {
        int32_t difference = 0;
        for (size_t c = 0; c < channels; ++c)
            difference += std::abs(int32_t(back[c][x]) - int32_t(source[c][x]));
        count += difference * weight > threshold ? 1 : 0;
    }
    return count;
}

struct Progress {
    std::atomic<uint64_t> differing {0};
    std::atomic<bool> decided {false};
    std::atomic<int32_t> decidingRow {0};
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

// Rows of one stage kept in a ring: row r lives in slot r % capacity. Rows are computed from the
// top, each once; the capacity is chosen so that no row is overwritten while an output still
// to come reads it.
struct RowRing {
    int32_t first = 0; // first row the band needs
    int32_t last = -1; // last row the band needs
    int32_t next = 0;  // first row not computed yet
    int32_t capacity = 1;
    size_t rowLength = 0;
    std::unique_ptr<float[]> values;

    float* row(int32_t r) { return values.get() + size_t(r % capacity) * rowLength; }
};

// How many rows a ring must hold for outputs first..last of `table`, taken kRowsPerStep at a time
// from `first`: each group first asks for the rows up to its highest index, and rows are
// computed kRowsPerStep at a time.
int32_t ringCapacity(const ContributionTable& table, int32_t first, int32_t last, int32_t rowCount)
{
    int32_t capacity = kRowsPerStep;
    int32_t reached = -1;
    for (int32_t group = first; group <= last; group += kRowsPerStep) {
        int32_t lowest;
        int32_t highest;
        table.indexRange(group, std::min(last, group + kRowsPerStep - 1), lowest, highest);
        if (lowest > highest)
            continue;
        reached = std::max(reached, highest + kRowsPerStep - 1);
        capacity = std::max(capacity, reached - lowest + 1);
    }
    return std::max(1, std::min(capacity, rowCount));
}

void setUpRing(RowRing& ring, const ContributionTable& table, int32_t first, int32_t last,
               size_t rowLength)
{
    indexRange(table, first, last, ring.first, ring.last);
    ring.next = ring.first;
    ring.rowLength = rowLength;
    ring.capacity = ringCapacity(table, first, last, ring.last - ring.first + 1);
    ring.values = std::make_unique_for_overwrite<float[]>(size_t(ring.capacity) * rowLength);
}

// The rows of one channel that a band of enlarged rows reads: source rows reduced along the
// row, and rows of the small picture enlarged along the row.
struct ChannelRows {
    ChannelSource source;
    RowRing reduced;
    RowRing widened;
};

// Columns per block of the grouped vertical pass: the input rows' stretch of a block stays in
// the first-level cache while all rows of the group are computed.
constexpr int32_t kBlockColumns = 128;

class Band {
public:
    Band(const Tables& tables, const std::vector<ChannelSource>& sources, int32_t width,
         int32_t smallWidth, int32_t firstRow, int32_t endRow)
        : m_tables(tables), m_width(width), m_smallWidth(smallWidth), m_firstRow(firstRow),
          m_endRow(endRow)
    {
        for (const ChannelSource& source : sources) {
            ChannelRows rows;
            rows.source = source;
            setUpRing(rows.widened, tables.enlargeRows->exact, firstRow, endRow - 1, size_t(width));
            if (rows.widened.first <= rows.widened.last)
                setUpRing(rows.reduced, tables.reduceRows->exact, rows.widened.first,
                          rows.widened.last, size_t(smallWidth));
            m_channels.push_back(std::move(rows));
        }
        const int32_t padding =
            std::max(resampling::scratchPadding(tables.reduceColumns->screened),
                     resampling::scratchPadding(tables.enlargeColumns->screened));
        m_scratch.resize(size_t(kRowsPerStep) * size_t(std::max(width, smallWidth) + padding));
        m_smallRows.resize(size_t(kRowsPerStep) * size_t(smallWidth));
        const size_t taps =
            std::max(mostTaps(tables.reduceRows->exact), mostTaps(tables.enlargeRows->exact));
        m_pointers.resize(size_t(kRowsPerStep) * taps);
        m_back.resize(size_t(kRowsPerStep) * sources.size() * size_t(width));
        // A picture read in place has its rows gathered channel by channel: those the reduction
        // reads, and those compared with the enlarged rows.
        if (!sources.empty() && sources.front().inPlace()) {
            m_gathered.resize(size_t(kRowsPerStep) * size_t(width));
            m_compared.resize(size_t(kRowsPerStep) * sources.size() * size_t(width));
        }
    }

    // Compares the band's rows with the source until the verdict is known.
    void run(Progress& progress, int32_t threshold, int weight, uint64_t allowed)
    {
        const size_t width = size_t(m_width);
        const size_t channels = m_channels.size();
        for (int32_t y = m_firstRow; y < m_endRow; y += kRowsPerStep) {
            if (progress.decided.load(std::memory_order_relaxed))
                return;
            const int count = int(std::min<int32_t>(kRowsPerStep, m_endRow - y));
            for (size_t c = 0; c < channels; ++c) {
                uint8_t* out[kRowsPerStep];
                for (int r = 0; r < count; ++r)
                    out[r] = m_back.data() + (size_t(r) * channels + c) * width;
                enlargedRows(m_channels[c], y, count, out);
            }
            uint64_t differing = 0;
            for (int r = 0; r < count; ++r) {
                const uint8_t* back[3] = {};
                const uint8_t* source[3] = {};
                for (size_t c = 0; c < channels; ++c) {
                    back[c] = m_back.data() + (size_t(r) * channels + c) * width;
                    source[c] = m_channels[c].source.row(
                        y + r, m_compared.data() + (size_t(r) * channels + c) * width);
                }
                differing +=
                    countDiffering(back, source, channels, weight, 1, m_width - 1, threshold);
            }
            // Whether more pixels than allowed differ does not depend on the order in which
            // they are found, so the bands can count into one total.
            if (differing != 0
                && progress.differing.fetch_add(differing, std::memory_order_relaxed) + differing
                       > allowed) {
                progress.decidingRow.store(y, std::memory_order_relaxed);
                progress.decided.store(true, std::memory_order_relaxed);
                return;
            }
        }
    }

private:
    // Vertical pass for outputs i..i+count-1 of `pass` from the rows of `ring`, block by block
    // of columns; each output keeps its own order of additions.
    void verticalGroup(RowRing& ring, const Pass& pass, int32_t i, int count, int32_t first,
                       int32_t last, uint8_t* const* out)
    {
        const ContributionTable& table = pass.exact;
        const float* const* pointers[kRowsPerStep];
        size_t used = 0;
        for (int r = 0; r < count; ++r) {
            pointers[r] = m_pointers.data() + used;
            for (size_t k = table.start[size_t(i + r)]; k < table.start[size_t(i + r) + 1]; ++k)
                m_pointers[used++] = ring.row(table.index[k]);
        }
        const bool screened = m_tables.level == SimdLevel::Avx2;
        for (int32_t x = first; x < last; x += kBlockColumns) {
            const int32_t end = std::min(last, x + kBlockColumns);
            for (int r = 0; r < count; ++r) {
                if (screened)
                    resampling::verticalRowScreened(pointers[r], pass.screened, i + r, x, end,
                                                    out[r]);
                else
                    resampling::verticalRowFromFloats(pointers[r], table, i + r, x, end, out[r]);
            }
        }
    }

    // Horizontal pass over `count` rows of bytes into rows of values held as floats.
    void horizontalGroup(const uint8_t* const* in, int count, const Pass& pass, float* const* out)
    {
        if (m_tables.level == SimdLevel::Avx2) {
            resampling::horizontalRowsScreened(in, count, pass.screened, out, m_scratch.data());
            return;
        }
        for (int r = 0; r < count; ++r)
            resampling::horizontalRowToFloats(in[r], pass.exact, out[r]);
    }

    int32_t highestIndex(const ContributionTable& table, int32_t i, int count)
    {
        int32_t lowest;
        int32_t highest;
        table.indexRange(i, i + count - 1, lowest, highest);
        return highest;
    }

    void enlargedRows(ChannelRows& rows, int32_t y, int count, uint8_t* const* out)
    {
        const Pass& pass = *m_tables.enlargeRows;
        ensureWidened(rows, highestIndex(pass.exact, y, count));
        verticalGroup(rows.widened, pass, y, count, 1, m_width - 1, out);
    }

    // Computes the small picture's rows up to `upTo` and enlarges them along the row.
    void ensureWidened(ChannelRows& rows, int32_t upTo)
    {
        const Pass& pass = *m_tables.reduceRows;
        const size_t smallWidth = size_t(m_smallWidth);
        RowRing& ring = rows.widened;
        while (ring.next <= upTo) {
            const int count = int(std::min<int32_t>(kRowsPerStep, ring.last - ring.next + 1));
            ensureReduced(rows, highestIndex(pass.exact, ring.next, count));
            uint8_t* small[kRowsPerStep];
            float* widened[kRowsPerStep];
            for (int r = 0; r < count; ++r) {
                small[r] = m_smallRows.data() + size_t(r) * smallWidth;
                widened[r] = ring.row(ring.next + r);
            }
            verticalGroup(rows.reduced, pass, ring.next, count, 0, m_smallWidth, small);
            horizontalGroup(small, count, *m_tables.enlargeColumns, widened);
            ring.next += count;
        }
    }

    // Reduces source rows up to `upTo` along the row.
    void ensureReduced(ChannelRows& rows, int32_t upTo)
    {
        RowRing& ring = rows.reduced;
        while (ring.next <= upTo) {
            const int count = int(std::min<int32_t>(kRowsPerStep, ring.last - ring.next + 1));
            const uint8_t* source[kRowsPerStep];
            float* reduced[kRowsPerStep];
            for (int r = 0; r < count; ++r) {
                source[r] =
                    rows.source.row(ring.next + r, m_gathered.data() + size_t(r) * size_t(m_width));
                reduced[r] = ring.row(ring.next + r);
            }
            horizontalGroup(source, count, *m_tables.reduceColumns, reduced);
            ring.next += count;
        }
    }

    const Tables& m_tables;
    int32_t m_width;
    int32_t m_smallWidth;
    int32_t m_firstRow;
    int32_t m_endRow;
    std::vector<ChannelRows> m_channels;
    std::vector<float> m_scratch;
    std::vector<uint8_t> m_smallRows;
    std::vector<const float*> m_pointers;
    std::vector<uint8_t> m_back;
    std::vector<uint8_t> m_gathered; // source rows of one channel, when read in place
    std::vector<uint8_t> m_compared; // source rows of every channel, when read in place
};

} // namespace

RoundTripPicture::RoundTripPicture(const imaging::PLBmp& bmp, bool copyChannels)
    : width(bmp.width()), height(bmp.height()), view(bmp.view())
{
    // A grey picture resizes into three equal colour channels: one channel, its difference
    // counted three times.
    const bool grey = bmp.isSingleChannel();
    weight = grey ? 3 : 1;
    if (!copyChannels || grey)
        return;
    for (int16_t channel : {kRed, kGreen, kBlue}) {
        channels.push_back(extractChannel(view, channel, false));
        if (!channels.back())
            throw std::bad_alloc();
    }
}

RoundTripVerdict roundTrip(const RoundTripPicture& picture, int32_t width, int32_t height,
                           int32_t threshold, uint64_t allowed, unsigned threads,
                           resampling::SimdLevel level, int32_t& startRow)
{
    const int32_t fullWidth = picture.width;
    const int32_t fullHeight = picture.height;
    // Only interior pixels are compared; without any the pictures cannot differ.
    if (fullWidth < 3 || fullHeight < 3)
        return RoundTripVerdict::Same;

    std::vector<ChannelSource> sources;
    for (const ChannelArray& channel : picture.channels)
        sources.push_back({channel.get(), size_t(fullWidth), {}, 0});
    if (picture.channels.empty())
        for (int16_t channel : {kRed, kGreen, kBlue}) {
            sources.push_back({nullptr, size_t(fullWidth), picture.view, channel});
            if (picture.weight == 3)
                break;
        }
    const int weight = picture.weight;

    // The interior rows 1..H-2, taken in the order from a little above startRow to H-2, then
    // from 1, and shared out in equal stretches; a stretch that wraps round is two bands run one
    // after the other. The differences that decided the last round trip often sit a few rows
    // higher in the next, which would otherwise be found only after wrapping round.
    const int32_t interiorRows = fullHeight - 2;
    const int32_t start = std::clamp(startRow - kLookBackRows, 1, fullHeight - 2) - 1;
    const int32_t stretches = int32_t(
        std::clamp<int64_t>(std::min<int64_t>(threads, interiorRows / kMinRowsPerBand), 1, 64));
    Progress progress;
    std::unique_ptr<const Tables> tables;
    std::vector<std::vector<std::unique_ptr<Band>>> work;
    std::vector<std::thread> workers;
    std::vector<size_t> leftOver;
    try {
        // The rows usually share the columns' scale, and then most of their table.
        PassCache& cache = passCache();
        auto reduceColumns = cache.get(fullWidth, width, true, level);
        auto reduceRows = cache.get(fullHeight, height, false, level, reduceColumns.get());
        auto enlargeColumns = cache.get(width, fullWidth, true, level);
        auto enlargeRows = cache.get(height, fullHeight, false, level, enlargeColumns.get());
        tables.reset(new Tables {std::move(reduceColumns), std::move(reduceRows),
                                 std::move(enlargeColumns), std::move(enlargeRows), level});
        work.resize(size_t(stretches));
        for (int32_t t = 0; t < stretches; ++t) {
            const int32_t from = start + int32_t(int64_t(interiorRows) * t / stretches);
            const int32_t to = start + int32_t(int64_t(interiorRows) * (t + 1) / stretches);
            auto addBand = [&](int32_t first, int32_t end) {
                if (first < end)
                    work[size_t(t)].push_back(std::make_unique<Band>(*tables, sources, fullWidth,
                                                                     width, 1 + first, 1 + end));
            };
            if (to <= interiorRows) {
                addBand(from, to);
            } else if (from >= interiorRows) {
                addBand(from - interiorRows, to - interiorRows);
            } else {
                addBand(from, interiorRows);
                addBand(0, to - interiorRows);
            }
        }
        workers.reserve(size_t(stretches));
        leftOver.reserve(size_t(stretches));
    } catch (const std::bad_alloc&) {
        return RoundTripVerdict::NoMemory;
    }

    auto runStretch = [&](size_t t) {
        for (const std::unique_ptr<Band>& band : work[t])
            band->run(progress, threshold, weight, allowed);
    };
    for (size_t t = 1; t < work.size(); ++t) {
        try {
            workers.emplace_back(runStretch, t);
        } catch (const std::system_error&) {
            // No thread to be had: the stretch runs on this thread after its own.
            leftOver.push_back(t);
        } catch (const std::bad_alloc&) {
            leftOver.push_back(t);
        }
    }
    runStretch(0);
    for (size_t t : leftOver)
        runStretch(t);
    for (std::thread& worker : workers)
        worker.join();
    if (!progress.decided.load())
        return RoundTripVerdict::Same;
    startRow = progress.decidingRow.load();
    return RoundTripVerdict::Differs;
}

} // namespace measures
