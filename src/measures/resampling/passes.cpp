// SPDX-License-Identifier: GPL-3.0-or-later
#include "measures/resampling/resampling_p.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "measures/resampling/simd.h"

namespace measures::resampling {

namespace {

constexpr double kPi = 3.141592653589793;
constexpr double kRadius = 8.0;
constexpr int kMaxRows = kMostRowsAtOnce;

// A quotient whose truncation leaves the 32-bit range counts as negative, as the processor's
// truncating conversion yields the lowest integer for it (NaN included).
inline uint8_t clampedByte(double value)
{
    if (!(value > -2147483649.0 && value < 2147483648.0))
        return 0;
    const int32_t truncated = int32_t(value);
    return uint8_t(std::clamp(truncated, 0, 255));
}

template <class Out>
void horizontalPlain(const uint8_t* source, ptrdiff_t step, const ContributionTable& table,
                     Out* out)
{
    const int32_t outputs = table.outputs();
    for (int32_t i = 0; i < outputs; ++i) {
        const size_t begin = table.start[size_t(i)];
        const size_t end = table.start[size_t(i) + 1];
        const size_t ones = (end - begin) % 4;
        // Starting at one, not zero, lifts every value by 1 / weight sum; the measures are
        // calibrated on it.
        double acc = 1.0;
        size_t k = begin;
        for (; k < begin + ones; ++k)
            acc = acc + double(source[table.index[k] * step]) * table.weight[k];
        for (; k < end; k += 4) {
            const double group =
                ((double(source[table.index[k] * step]) * table.weight[k]
                  + double(source[table.index[k + 1] * step]) * table.weight[k + 1])
                 + double(source[table.index[k + 2] * step]) * table.weight[k + 2])
                + double(source[table.index[k + 3] * step]) * table.weight[k + 3];
            acc = acc + group;
        }
        out[i] = Out(clampedByte(acc / table.weightSum[size_t(i)]));
    }
}

template <class In>
void verticalPlain(const In* const* rows, const ContributionTable& table, int32_t i, int32_t first,
                   int32_t last, uint8_t* out)
{
    const size_t begin = table.start[size_t(i)];
    const size_t count = table.count(i);
    const double* weights = table.weight.data() + begin;
    const double sum = table.weightSum[size_t(i)];
    for (int32_t x = first; x < last; ++x) {
        double acc = 0.0;
        for (size_t k = 0; k < count; ++k)
            acc = acc + double(rows[k][x]) * weights[k];
        out[x] = clampedByte(acc / sum);
    }
}

#if VELKOR_HAVE_X86

// Four truncated quotients to bytes: the truncating conversion gives the lowest integer for
// anything out of range, and the saturating packs clamp to 0..255.
VELKOR_AVX2_INLINE __m128i packedBytes(__m256d quotient)
{
    const __m128i ints = _mm256_cvttpd_epi32(quotient);
    const __m128i words = _mm_packs_epi32(ints, ints);
    return _mm_packus_epi16(words, words);
}

// Rows of eight-lane results: lane r of each vector belongs to row r.
struct EightLanes {
    __m256d low;  // rows 0 to 3
    __m256d high; // rows 4 to 7
};

// The same for an output whose source positions follow one another from `p` on: the values of
// tap k lie k * kMaxRows doubles further, with no position to look up. Same additions in the
// same order.
VELKOR_AVX2_INLINE EightLanes horizontalOutputConsecutive(const double* p, const double* weight,
                                                          size_t count, double weightSum)
{
    const size_t ones = count % 4;
    __m256d low = _mm256_set1_pd(1.0);
    __m256d high = low;
    size_t k = 0;
    for (; k < ones; ++k, p += kMaxRows) {
        const __m256d w = _mm256_broadcast_sd(weight + k);
        low = _mm256_add_pd(low, _mm256_mul_pd(_mm256_loadu_pd(p), w));
        high = _mm256_add_pd(high, _mm256_mul_pd(_mm256_loadu_pd(p + 4), w));
    }
    for (; k < count; k += 4, p += 4 * kMaxRows) {
        const __m256d w0 = _mm256_broadcast_sd(weight + k);
        const __m256d w1 = _mm256_broadcast_sd(weight + k + 1);
        const __m256d w2 = _mm256_broadcast_sd(weight + k + 2);
        const __m256d w3 = _mm256_broadcast_sd(weight + k + 3);
        const __m256d groupLow = _mm256_add_pd(
            _mm256_add_pd(_mm256_add_pd(_mm256_mul_pd(_mm256_loadu_pd(p), w0),
                                        _mm256_mul_pd(_mm256_loadu_pd(p + kMaxRows), w1)),
                          _mm256_mul_pd(_mm256_loadu_pd(p + 2 * kMaxRows), w2)),
            _mm256_mul_pd(_mm256_loadu_pd(p + 3 * kMaxRows), w3));
        const __m256d groupHigh = _mm256_add_pd(
            _mm256_add_pd(_mm256_add_pd(_mm256_mul_pd(_mm256_loadu_pd(p + 4), w0),
                                        _mm256_mul_pd(_mm256_loadu_pd(p + kMaxRows + 4), w1)),
                          _mm256_mul_pd(_mm256_loadu_pd(p + 2 * kMaxRows + 4), w2)),
            _mm256_mul_pd(_mm256_loadu_pd(p + 3 * kMaxRows + 4), w3));
        low = _mm256_add_pd(low, groupLow);
        high = _mm256_add_pd(high, groupHigh);
    }
    const __m256d sum = _mm256_set1_pd(weightSum);
    return {_mm256_div_pd(low, sum), _mm256_div_pd(high, sum)};
}

// Output i for up to eight rows at once, lane r carrying source row r, from the spread-out
// source values in `scratch` (eight doubles per source pixel).
VELKOR_AVX2_INLINE EightLanes horizontalOutput(const ContributionTable& table,
                                               const double* scratch, int32_t i)
{
    const double* weight = table.weight.data();
    const size_t begin = table.start[size_t(i)];
    const size_t end = table.start[size_t(i) + 1];
    if (table.consecutive[size_t(i)] && end > begin)
        return horizontalOutputConsecutive(scratch + size_t(table.index[begin]) * kMaxRows,
                                           weight + begin, end - begin, table.weightSum[size_t(i)]);
    const int32_t* index = table.index.data();
    const size_t ones = (end - begin) % 4;
    __m256d low = _mm256_set1_pd(1.0);
    __m256d high = low;
    size_t k = begin;
    for (; k < begin + ones; ++k) {
        const double* p = scratch + size_t(index[k]) * kMaxRows;
        const __m256d w = _mm256_broadcast_sd(weight + k);
        low = _mm256_add_pd(low, _mm256_mul_pd(_mm256_loadu_pd(p), w));
        high = _mm256_add_pd(high, _mm256_mul_pd(_mm256_loadu_pd(p + 4), w));
    }
    for (; k < end; k += 4) {
        const double* p0 = scratch + size_t(index[k]) * kMaxRows;
        const double* p1 = scratch + size_t(index[k + 1]) * kMaxRows;
        const double* p2 = scratch + size_t(index[k + 2]) * kMaxRows;
        const double* p3 = scratch + size_t(index[k + 3]) * kMaxRows;
        const __m256d w0 = _mm256_broadcast_sd(weight + k);
        const __m256d w1 = _mm256_broadcast_sd(weight + k + 1);
        const __m256d w2 = _mm256_broadcast_sd(weight + k + 2);
        const __m256d w3 = _mm256_broadcast_sd(weight + k + 3);
        const __m256d groupLow =
            _mm256_add_pd(_mm256_add_pd(_mm256_add_pd(_mm256_mul_pd(_mm256_loadu_pd(p0), w0),
                                                      _mm256_mul_pd(_mm256_loadu_pd(p1), w1)),
                                        _mm256_mul_pd(_mm256_loadu_pd(p2), w2)),
                          _mm256_mul_pd(_mm256_loadu_pd(p3), w3));
        const __m256d groupHigh =
            _mm256_add_pd(_mm256_add_pd(_mm256_add_pd(_mm256_mul_pd(_mm256_loadu_pd(p0 + 4), w0),
                                                      _mm256_mul_pd(_mm256_loadu_pd(p1 + 4), w1)),
                                        _mm256_mul_pd(_mm256_loadu_pd(p2 + 4), w2)),
                          _mm256_mul_pd(_mm256_loadu_pd(p3 + 4), w3));
        low = _mm256_add_pd(low, groupLow);
        high = _mm256_add_pd(high, groupHigh);
    }
    const __m256d sum = _mm256_set1_pd(table.weightSum[size_t(i)]);
    return {_mm256_div_pd(low, sum), _mm256_div_pd(high, sum)};
}

// Four vectors of four doubles transposed: out[t] lane r = in[r] lane t.
VELKOR_AVX2_INLINE void transpose4(const __m256d* in, __m256d* out)
{
    const __m256d t0 = _mm256_unpacklo_pd(in[0], in[1]);
    const __m256d t1 = _mm256_unpackhi_pd(in[0], in[1]);
    const __m256d t2 = _mm256_unpacklo_pd(in[2], in[3]);
    const __m256d t3 = _mm256_unpackhi_pd(in[2], in[3]);
    out[0] = _mm256_permute2f128_pd(t0, t2, 0x20);
    out[1] = _mm256_permute2f128_pd(t1, t3, 0x20);
    out[2] = _mm256_permute2f128_pd(t0, t2, 0x31);
    out[3] = _mm256_permute2f128_pd(t1, t3, 0x31);
}

// Spreads up to eight source rows into eight doubles per pixel, lane r holding row r; lanes of
// missing rows repeat row 0 and are never stored.
VELKOR_AVX2 void spreadRows(const uint8_t* const* sources, int rows, ptrdiff_t step,
                            int32_t sourceWidth, double* scratch)
{
    const uint8_t* in[kMaxRows];
    for (int r = 0; r < kMaxRows; ++r)
        in[r] = sources[r < rows ? r : 0];
    int32_t j = 0;
    if (step == 1) {
        for (; j + 4 <= sourceWidth; j += 4) {
            __m256d pixels[kMaxRows];
            for (int r = 0; r < kMaxRows; ++r) {
                int32_t word;
                __builtin_memcpy(&word, in[r] + j, 4);
                pixels[r] = _mm256_cvtepi32_pd(_mm_cvtepu8_epi32(_mm_cvtsi32_si128(word)));
            }
            __m256d low[4];
            __m256d high[4];
            transpose4(pixels, low);
            transpose4(pixels + 4, high);
            for (int t = 0; t < 4; ++t) {
                _mm256_storeu_pd(scratch + size_t(j + t) * kMaxRows, low[t]);
                _mm256_storeu_pd(scratch + size_t(j + t) * kMaxRows + 4, high[t]);
            }
        }
    }
    for (; j < sourceWidth; ++j)
        for (int r = 0; r < kMaxRows; ++r)
            scratch[size_t(j) * kMaxRows + size_t(r)] = double(in[r][j * step]);
}

VELKOR_AVX2 void horizontalAvx2(const uint8_t* const* sources, int rows, ptrdiff_t step,
                                const ContributionTable& table, uint8_t* const* outputs,
                                double* scratch, int32_t sourceWidth)
{
    spreadRows(sources, rows, step, sourceWidth, scratch);
    const int32_t outputCount = table.outputs();
    for (int32_t i = 0; i < outputCount; ++i) {
        const EightLanes q = horizontalOutput(table, scratch, i);
        const uint32_t lowBytes = uint32_t(_mm_cvtsi128_si32(packedBytes(q.low)));
        const uint32_t highBytes = rows > 4 ? uint32_t(_mm_cvtsi128_si32(packedBytes(q.high))) : 0;
        const uint64_t bytes = uint64_t(lowBytes) | uint64_t(highBytes) << 32;
        for (int r = 0; r < rows; ++r)
            outputs[r][i] = uint8_t(bytes >> (8 * r));
    }
}

VELKOR_AVX2_INLINE __m256d fourBytes(const uint8_t* bytes)
{
    int32_t word;
    __builtin_memcpy(&word, bytes, 4);
    return _mm256_cvtepi32_pd(_mm_cvtepu8_epi32(_mm_cvtsi32_si128(word)));
}

// Sixteen neighbouring columns per step, each column its own chain of additions.
VELKOR_AVX2 void verticalAvx2(const uint8_t* const* rows, const ContributionTable& table, int32_t i,
                              int32_t first, int32_t last, uint8_t* out)
{
    const size_t begin = table.start[size_t(i)];
    const size_t count = table.count(i);
    const double* weights = table.weight.data() + begin;
    const __m256d sum = _mm256_set1_pd(table.weightSum[size_t(i)]);
    int32_t x = first;
    for (; x + 16 <= last; x += 16) {
        __m256d a0 = _mm256_setzero_pd();
        __m256d a1 = _mm256_setzero_pd();
        __m256d a2 = _mm256_setzero_pd();
        __m256d a3 = _mm256_setzero_pd();
        for (size_t k = 0; k < count; ++k) {
            const uint8_t* in = rows[k] + x;
            const __m256d w = _mm256_set1_pd(weights[k]);
            a0 = _mm256_add_pd(a0, _mm256_mul_pd(fourBytes(in), w));
            a1 = _mm256_add_pd(a1, _mm256_mul_pd(fourBytes(in + 4), w));
            a2 = _mm256_add_pd(a2, _mm256_mul_pd(fourBytes(in + 8), w));
            a3 = _mm256_add_pd(a3, _mm256_mul_pd(fourBytes(in + 12), w));
        }
        const __m128i i0 = _mm256_cvttpd_epi32(_mm256_div_pd(a0, sum));
        const __m128i i1 = _mm256_cvttpd_epi32(_mm256_div_pd(a1, sum));
        const __m128i i2 = _mm256_cvttpd_epi32(_mm256_div_pd(a2, sum));
        const __m128i i3 = _mm256_cvttpd_epi32(_mm256_div_pd(a3, sum));
        const __m128i bytes = _mm_packus_epi16(_mm_packs_epi32(i0, i1), _mm_packs_epi32(i2, i3));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + x), bytes);
    }
    if (x < last)
        verticalPlain(rows, table, i, x, last, out);
}

#endif

} // namespace

double lanczos8(double x)
{
    const double a = std::fabs(x);
    if (a >= kRadius)
        return 0.0;
    const double u = a == 0.0 ? 1.0 : std::sin(a * kPi) / (a * kPi);
    const double b = a * 0.125;
    if (b == 0.0)
        return u;
    return (std::sin(b * kPi) / (b * kPi)) * u;
}

void ContributionTable::indexRange(int32_t first, int32_t last, int32_t& lowest,
                                   int32_t& highest) const
{
    lowest = INT32_MAX;
    highest = -1;
    for (size_t k = start[size_t(first)]; k < start[size_t(last) + 1]; ++k) {
        lowest = std::min(lowest, index[k]);
        highest = std::max(highest, index[k]);
    }
}

ContributionTable buildContributions(int32_t sourceSize, int32_t destSize,
                                     const ContributionTable* sameScale)
{
    const double scale = double(destSize) / double(sourceSize);
    const double filterScale = scale > 1.0 ? 1.0 : scale;
    const double support = scale > 1.0 ? kRadius : kRadius / scale;
    if (sameScale && double(sameScale->outputs()) / double(sameScale->sourceSize) != scale)
        sameScale = nullptr;
    // Windows that end before this lie inside both sources; the other table's outputs there were
    // computed from the very same positions and weights.
    const int64_t sharedEnd = sameScale ? std::min<int64_t>(sourceSize, sameScale->sourceSize) : 0;

    ContributionTable table;
    table.sourceSize = sourceSize;
    table.start.reserve(size_t(destSize) + 1);
    table.weightSum.reserve(size_t(destSize));
    table.start.push_back(0);
    for (int32_t i = 0; i < destSize; ++i) {
        const double centre = double(i) / scale;
        // 64-bit: for an extreme reduction the window reaches far outside the 32-bit range.
        const int64_t left = int64_t(centre + 0.5 - support);
        const int64_t right = int64_t(double(left) + 2.0 * support);
        if (left >= 0 && right < sharedEnd && i < sameScale->outputs()) {
            const size_t from = sameScale->start[size_t(i)];
            const size_t to = sameScale->start[size_t(i) + 1];
            table.index.insert(table.index.end(), sameScale->index.begin() + ptrdiff_t(from),
                               sameScale->index.begin() + ptrdiff_t(to));
            table.weight.insert(table.weight.end(), sameScale->weight.begin() + ptrdiff_t(from),
                                sameScale->weight.begin() + ptrdiff_t(to));
            table.start.push_back(table.index.size());
            table.weightSum.push_back(sameScale->weightSum[size_t(i)]);
            table.consecutive.push_back(sameScale->consecutive[size_t(i)]);
            continue;
        }
        double sum = 0.0;
        bool consecutive = true;
        for (int64_t j = std::max<int64_t>(left, 0); j <= right && j < sourceSize; ++j) {
            const double w = lanczos8(filterScale * (centre - double(j)));
            if (w != 0.0) {
                // A weight of exactly zero leaves a gap in the positions.
                if (table.index.size() > table.start.back() && table.index.back() != j - 1)
                    consecutive = false;
                table.index.push_back(int32_t(j));
                table.weight.push_back(w);
                sum += w;
            }
        }
        table.start.push_back(table.index.size());
        table.weightSum.push_back(sum);
        table.consecutive.push_back(consecutive ? 1 : 0);
    }
    return table;
}

SimdLevel bestSimdLevel()
{
#if VELKOR_HAVE_X86
    static const bool avx2 = __builtin_cpu_supports("avx2");
    if (avx2)
        return SimdLevel::Avx2;
#endif
    return SimdLevel::Plain;
}

void horizontalRows(const uint8_t* const* sources, int rows, ptrdiff_t step,
                    const ContributionTable& table, uint8_t* const* outputs, double* scratch,
                    SimdLevel level)
{
#if VELKOR_HAVE_X86
    if (level == SimdLevel::Avx2 && rows > 1) {
        horizontalAvx2(sources, rows, step, table, outputs, scratch, table.sourceSize);
        return;
    }
#endif
    (void)scratch;
    (void)level;
    for (int r = 0; r < rows; ++r)
        horizontalPlain(sources[r], step, table, outputs[r]);
}

void horizontalRowToFloats(const uint8_t* source, const ContributionTable& table, float* out)
{
    horizontalPlain(source, 1, table, out);
}

void verticalRowFromFloats(const float* const* rows, const ContributionTable& table, int32_t i,
                           int32_t first, int32_t last, uint8_t* out)
{
    verticalPlain(rows, table, i, first, last, out);
}

void verticalRow(const uint8_t* const* rows, const ContributionTable& table, int32_t i,
                 int32_t first, int32_t last, uint8_t* out, SimdLevel level)
{
#if VELKOR_HAVE_X86
    if (level == SimdLevel::Avx2) {
        verticalAvx2(rows, table, i, first, last, out);
        return;
    }
#endif
    (void)level;
    verticalPlain(rows, table, i, first, last, out);
}

} // namespace measures::resampling
