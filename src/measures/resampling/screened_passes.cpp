// SPDX-License-Identifier: GPL-3.0-or-later
#include "measures/resampling/resampling_p.h"

#include "measures/resampling/simd.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>

namespace measures::resampling {

namespace {

constexpr int kLanes = 8; // floats per vector: eight rows side by side
static_assert(kScreenedRowsAtOnce == 2 * kLanes);

constexpr float kExactOnly = std::numeric_limits<float>::infinity();
// Unit roundoff of single precision.
constexpr double kUnit = 0x1p-24;
// Values are screened only while they stay far inside the 32-bit range, where the truncating
// conversions of both precisions agree.
constexpr double kLargestScreened = 0x1p20;
// Weights below this are the rounding noise of the sine at whole multiples of pi.
constexpr double kNegligibleWeight = 1e-9;
// Weights this small would drop into subnormals, which are slow; they count into the margin
// instead.
constexpr double kSmallestWeight = 0x1p-100;

} // namespace

ScreenedTable screenTable(const ContributionTable& table, PassDirection direction)
{
    const bool horizontal = direction == PassDirection::Horizontal;
    const int32_t outputs = table.outputs();
    ScreenedTable screened;
    screened.exact = &table;
    if (horizontal) {
        screened.first.resize(size_t(outputs));
        for (int32_t i = 0; i < outputs; ++i) {
            int32_t lowest;
            int32_t highest;
            table.indexRange(i, i, lowest, highest);
            screened.first[size_t(i)] = lowest <= highest ? lowest : 0;
            screened.taps = std::max(screened.taps, highest - lowest + 1);
        }
        screened.weight.assign(size_t(outputs) * size_t(screened.taps), 0.0f);
    } else {
        screened.weight.resize(table.weight.size());
    }
    screened.reciprocal.resize(size_t(outputs));
    screened.margin.resize(size_t(outputs));
    for (int32_t i = 0; i < outputs; ++i) {
        // Bound on the sum of the magnitudes of everything added: the starting value and
        // byte values times weights.
        double magnitude = horizontal ? 1.0 : 0.0;
        double dropped = 0.0;
        int noticeable = 0;
        bool unitWeight = false;
        for (size_t k = table.start[size_t(i)]; k < table.start[size_t(i) + 1]; ++k) {
            const double weight = table.weight[k];
            magnitude += 255.0 * std::fabs(weight);
            noticeable += std::fabs(weight) >= kNegligibleWeight ? 1 : 0;
            unitWeight = unitWeight || weight == 1.0;
            float single = float(weight);
            if (std::fabs(weight) < kSmallestWeight) {
                single = 0.0f;
                dropped += 255.0 * std::fabs(weight);
            }
            if (horizontal)
                screened.weight[size_t(i) * size_t(screened.taps)
                                + size_t(table.index[k] - screened.first[size_t(i)])] = single;
            else
                screened.weight[k] = single;
        }
        const double sum = table.weightSum[size_t(i)];
        const double reciprocal = 1.0 / sum;
        screened.reciprocal[size_t(i)] = float(reciprocal);
        // Rounding the weights and the reciprocal, each product, each of the additions in
        // whatever order and the final product: fewer than taps + 5 roundings of at most one
        // unit of the magnitude each, in single precision; the double computation adds far
        // less.
        const double taps = double(horizontal ? screened.taps : int32_t(table.count(i)));
        const double bound = ((taps + 5.0) * kUnit * magnitude + dropped) / std::fabs(sum);
        // A quarter more for safety, and the rounding of the value ± margin in single
        // precision, a few units in the last place below 512.
        const double margin = 1.25 * bound + 0x1p-13;
        // An output that falls on a source pixel has the weight one there and next to nothing
        // elsewhere: its value lies within a hair of an integer, which only the double
        // computation can settle.
        const bool onPixel = noticeable == 1 && unitWeight;
        const bool screenable = !onPixel && std::isfinite(margin) && margin < 0.25
                                && magnitude / std::fabs(sum) < kLargestScreened
                                && std::fabs(reciprocal) < 0x1p100;
        screened.margin[size_t(i)] = screenable ? float(margin) : kExactOnly;
    }
    return screened;
}

int32_t scratchPadding(const ScreenedTable& table)
{
    return table.taps;
}

#if VELKOR_HAVE_X86

namespace {

// Eight float lanes truncated and clamped to byte values; anything out of range converts to
// the lowest integer and clamps to 0, as in the double passes.
VELKOR_AVX2_INLINE __m256i clampedInts(__m256 values)
{
    const __m256i ints = _mm256_cvttps_epi32(values);
    return _mm256_min_epi32(_mm256_max_epi32(ints, _mm256_setzero_si256()), _mm256_set1_epi32(255));
}

VELKOR_AVX2_INLINE __m256i clampedInts(__m256d low, __m256d high)
{
    const __m256i ints = _mm256_set_m128i(_mm256_cvttpd_epi32(high), _mm256_cvttpd_epi32(low));
    return _mm256_min_epi32(_mm256_max_epi32(ints, _mm256_setzero_si256()), _mm256_set1_epi32(255));
}

// The byte values of `value` when no integer lies within `margin` of it, in `decided`;
// false when the double computation must settle them.
VELKOR_AVX2_INLINE bool screened(__m256 value, __m256 margin, __m256i& decided)
{
    const __m256i low = clampedInts(_mm256_sub_ps(value, margin));
    const __m256i high = clampedInts(_mm256_add_ps(value, margin));
    decided = low;
    return _mm256_movemask_epi8(_mm256_cmpeq_epi32(low, high)) == -1;
}

VELKOR_AVX2_INLINE __m256d lowDoubles(const float* p)
{
    return _mm256_cvtps_pd(_mm_loadu_ps(p));
}

VELKOR_AVX2_INLINE __m256d highDoubles(const float* p)
{
    return _mm256_cvtps_pd(_mm_loadu_ps(p + 4));
}

// An 8 x 8 byte transpose of eight rows' pixels j to j + 7 into `out`, `stride` floats per
// pixel: pairs, then quads, then whole pixels of eight rows.
VELKOR_AVX2_INLINE void spreadEight(const uint8_t* const* in, int32_t j, float* out, size_t stride)
{
    __m128i row[kLanes];
    for (int r = 0; r < kLanes; ++r)
        row[r] = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(in[r] + j));
    const __m128i pair01 = _mm_unpacklo_epi8(row[0], row[1]);
    const __m128i pair23 = _mm_unpacklo_epi8(row[2], row[3]);
    const __m128i pair45 = _mm_unpacklo_epi8(row[4], row[5]);
    const __m128i pair67 = _mm_unpacklo_epi8(row[6], row[7]);
    const __m128i upperFirst = _mm_unpacklo_epi16(pair01, pair23); // pixels 0-3, rows 0-3
    const __m128i upperLast = _mm_unpackhi_epi16(pair01, pair23);  // pixels 4-7, rows 0-3
    const __m128i lowerFirst = _mm_unpacklo_epi16(pair45, pair67); // pixels 0-3, rows 4-7
    const __m128i lowerLast = _mm_unpackhi_epi16(pair45, pair67);  // pixels 4-7, rows 4-7
    const __m128i pixelPairs[4] = {
        _mm_unpacklo_epi32(upperFirst, lowerFirst), _mm_unpackhi_epi32(upperFirst, lowerFirst),
        _mm_unpacklo_epi32(upperLast, lowerLast), _mm_unpackhi_epi32(upperLast, lowerLast)};
    for (int t = 0; t < 4; ++t) {
        float* pixel = out + size_t(j + 2 * t) * stride;
        _mm256_storeu_ps(pixel, _mm256_cvtepi32_ps(_mm256_cvtepu8_epi32(pixelPairs[t])));
        _mm256_storeu_ps(pixel + stride, _mm256_cvtepi32_ps(_mm256_cvtepu8_epi32(
                                             _mm_unpackhi_epi64(pixelPairs[t], pixelPairs[t]))));
    }
}

// Up to 8 x Vectors rows of source bytes spread into as many floats per pixel, lane r holding
// row r; lanes of missing rows repeat row 0 and are never stored.
template <int Vectors>
VELKOR_AVX2_INLINE void spreadRows(const uint8_t* const* sources, int rows, int32_t width,
                                   int32_t padding, float* scratch)
{
    constexpr size_t kStride = size_t(kLanes) * Vectors;
    const uint8_t* in[kStride];
    for (size_t r = 0; r < kStride; ++r)
        in[r] = sources[int(r) < rows ? r : 0];
    int32_t j = 0;
    for (; j + 8 <= width; j += 8)
        for (int v = 0; v < Vectors; ++v)
            spreadEight(in + v * kLanes, j, scratch + v * kLanes, kStride);
    for (; j < width; ++j)
        for (size_t r = 0; r < kStride; ++r)
            scratch[size_t(j) * kStride + r] = float(in[r][j]);
    // Padding read with zero weights: any finite value adds nothing.
    std::fill_n(scratch + size_t(width) * kStride, size_t(padding) * kStride, 0.0f);
}

// acc + the eight values at p times weight.
VELKOR_AVX2_INLINE __m256 tap(__m256 acc, const float* p, __m256 weight)
{
    return _mm256_add_ps(acc, _mm256_mul_ps(_mm256_loadu_ps(p), weight));
}

// Output i of 8 x Vectors rows in single precision, into values[0..Vectors-1]; two partial sums
// per vector shorten the chains of additions (the margin holds for any order).
template <int Vectors>
VELKOR_AVX2_INLINE void horizontalValues(const ScreenedTable& table, const float* scratch,
                                         int32_t i, __m256* values)
{
    constexpr size_t kStride = size_t(kLanes) * Vectors;
    const size_t taps = size_t(table.taps);
    const float* weight = table.weight.data() + size_t(i) * taps;
    const float* p = scratch + size_t(table.first[size_t(i)]) * kStride;
    __m256 even[Vectors];
    __m256 odd[Vectors];
    for (int v = 0; v < Vectors; ++v) {
        even[v] = _mm256_set1_ps(1.0f);
        odd[v] = _mm256_setzero_ps();
    }
    size_t k = 0;
    for (; k + 2 <= taps; k += 2, p += 2 * kStride) {
        const __m256 first = _mm256_broadcast_ss(weight + k);
        const __m256 second = _mm256_broadcast_ss(weight + k + 1);
        for (int v = 0; v < Vectors; ++v) {
            even[v] = tap(even[v], p + v * kLanes, first);
            odd[v] = tap(odd[v], p + kStride + v * kLanes, second);
        }
    }
    if (k < taps)
        for (int v = 0; v < Vectors; ++v)
            even[v] = tap(even[v], p + v * kLanes, _mm256_broadcast_ss(weight + k));
    const __m256 reciprocal = _mm256_set1_ps(table.reciprocal[size_t(i)]);
    for (int v = 0; v < Vectors; ++v)
        values[v] = _mm256_mul_ps(_mm256_add_ps(even[v], odd[v]), reciprocal);
}

// Output i of the eight rows whose lanes start `lane` floats into each pixel of `stride`
// floats, in double, in the order of the plain pass: the sum starts at one, takes the first
// count mod 4 terms one at a time and the rest in groups of four.
VELKOR_AVX2_INLINE __m256i horizontalExact(const ContributionTable& table, const float* scratch,
                                           size_t stride, size_t lane, int32_t i)
{
    const size_t begin = table.start[size_t(i)];
    const size_t end = table.start[size_t(i) + 1];
    const size_t ones = (end - begin) % 4;
    const double* weight = table.weight.data();
    const int32_t* index = table.index.data();
    const float* lanes = scratch + lane;
    __m256d low = _mm256_set1_pd(1.0);
    __m256d high = low;
    size_t k = begin;
    for (; k < begin + ones; ++k) {
        const float* p = lanes + size_t(index[k]) * stride;
        const __m256d w = _mm256_broadcast_sd(weight + k);
        low = _mm256_add_pd(low, _mm256_mul_pd(lowDoubles(p), w));
        high = _mm256_add_pd(high, _mm256_mul_pd(highDoubles(p), w));
    }
    for (; k < end; k += 4) {
        __m256d groupLow = _mm256_setzero_pd();
        __m256d groupHigh = groupLow;
        for (size_t t = 0; t < 4; ++t) {
            const float* p = lanes + size_t(index[k + t]) * stride;
            const __m256d w = _mm256_broadcast_sd(weight + k + t);
            const __m256d termLow = _mm256_mul_pd(lowDoubles(p), w);
            const __m256d termHigh = _mm256_mul_pd(highDoubles(p), w);
            groupLow = t == 0 ? termLow : _mm256_add_pd(groupLow, termLow);
            groupHigh = t == 0 ? termHigh : _mm256_add_pd(groupHigh, termHigh);
        }
        low = _mm256_add_pd(low, groupLow);
        high = _mm256_add_pd(high, groupHigh);
    }
    const __m256d sum = _mm256_set1_pd(table.weightSum[size_t(i)]);
    return clampedInts(_mm256_div_pd(low, sum), _mm256_div_pd(high, sum));
}

// Outputs i to i + count - 1 (count up to 8) of 8 x Vectors rows: all values first, which keeps
// the processor busy with independent sums, then one screening, and the double computation
// only where the margin leaves a vector open. decided[t * Vectors + v] holds output i + t of
// rows 8v to 8v + 7.
template <int Vectors>
VELKOR_AVX2_INLINE void horizontalOutputs(const ScreenedTable& table, const float* scratch,
                                          int32_t i, int count, __m256i* decided)
{
    constexpr size_t kStride = size_t(kLanes) * Vectors;
    __m256 values[8 * Vectors];
    for (int t = 0; t < count; ++t)
        horizontalValues<Vectors>(table, scratch, i + t, values + t * Vectors);
    unsigned open = 0;
    for (int t = 0; t < count; ++t) {
        const float margin = table.margin[size_t(i + t)];
        const __m256 spread = _mm256_set1_ps(margin);
        for (int v = 0; v < Vectors; ++v) {
            const int slot = t * Vectors + v;
            const bool settled = screened(values[slot], spread, decided[slot]);
            open |= unsigned(!settled || margin == kExactOnly) << slot;
        }
    }
    for (; open != 0; open &= open - 1) {
        const int slot = __builtin_ctz(open);
        decided[slot] = horizontalExact(*table.exact, scratch, kStride,
                                        size_t(slot % Vectors) * kLanes, i + slot / Vectors);
    }
}

// Eight vectors of eight floats transposed: afterwards v[r] lane t holds what v[t] lane r held.
VELKOR_AVX2_INLINE void transpose8(__m256* v)
{
    const __m256 t0 = _mm256_unpacklo_ps(v[0], v[1]);
    const __m256 t1 = _mm256_unpackhi_ps(v[0], v[1]);
    const __m256 t2 = _mm256_unpacklo_ps(v[2], v[3]);
    const __m256 t3 = _mm256_unpackhi_ps(v[2], v[3]);
    const __m256 t4 = _mm256_unpacklo_ps(v[4], v[5]);
    const __m256 t5 = _mm256_unpackhi_ps(v[4], v[5]);
    const __m256 t6 = _mm256_unpacklo_ps(v[6], v[7]);
    const __m256 t7 = _mm256_unpackhi_ps(v[6], v[7]);
    const __m256 s0 = _mm256_shuffle_ps(t0, t2, _MM_SHUFFLE(1, 0, 1, 0));
    const __m256 s1 = _mm256_shuffle_ps(t0, t2, _MM_SHUFFLE(3, 2, 3, 2));
    const __m256 s2 = _mm256_shuffle_ps(t1, t3, _MM_SHUFFLE(1, 0, 1, 0));
    const __m256 s3 = _mm256_shuffle_ps(t1, t3, _MM_SHUFFLE(3, 2, 3, 2));
    const __m256 s4 = _mm256_shuffle_ps(t4, t6, _MM_SHUFFLE(1, 0, 1, 0));
    const __m256 s5 = _mm256_shuffle_ps(t4, t6, _MM_SHUFFLE(3, 2, 3, 2));
    const __m256 s6 = _mm256_shuffle_ps(t5, t7, _MM_SHUFFLE(1, 0, 1, 0));
    const __m256 s7 = _mm256_shuffle_ps(t5, t7, _MM_SHUFFLE(3, 2, 3, 2));
    v[0] = _mm256_permute2f128_ps(s0, s4, 0x20);
    v[1] = _mm256_permute2f128_ps(s1, s5, 0x20);
    v[2] = _mm256_permute2f128_ps(s2, s6, 0x20);
    v[3] = _mm256_permute2f128_ps(s3, s7, 0x20);
    v[4] = _mm256_permute2f128_ps(s0, s4, 0x31);
    v[5] = _mm256_permute2f128_ps(s1, s5, 0x31);
    v[6] = _mm256_permute2f128_ps(s2, s6, 0x31);
    v[7] = _mm256_permute2f128_ps(s3, s7, 0x31);
}

template <int Vectors>
VELKOR_AVX2_INLINE void horizontalRowsOf(const uint8_t* const* sources, int rows,
                                         const ScreenedTable& table, float* const* outputs,
                                         float* scratch)
{
    spreadRows<Vectors>(sources, rows, table.exact->sourceSize, scratchPadding(table), scratch);
    const int32_t outputCount = table.exact->outputs();
    int32_t i = 0;
    // Eight outputs at a time, turned into eight consecutive values per row.
    for (; i + 8 <= outputCount; i += 8) {
        __m256i decided[8 * Vectors];
        horizontalOutputs<Vectors>(table, scratch, i, 8, decided);
        for (int v = 0; v < Vectors; ++v) {
            __m256 values[8];
            for (int t = 0; t < 8; ++t)
                values[t] = _mm256_cvtepi32_ps(decided[t * Vectors + v]);
            transpose8(values);
            for (int r = 0; r < kLanes && v * kLanes + r < rows; ++r)
                _mm256_storeu_ps(outputs[v * kLanes + r] + i, values[r]);
        }
    }
    for (; i < outputCount; ++i) {
        __m256i decided[Vectors];
        horizontalOutputs<Vectors>(table, scratch, i, 1, decided);
        alignas(32) int32_t lanes[kLanes * Vectors];
        for (int v = 0; v < Vectors; ++v)
            _mm256_store_si256(reinterpret_cast<__m256i*>(lanes + v * kLanes), decided[v]);
        for (int r = 0; r < rows; ++r)
            outputs[r][i] = float(lanes[r]);
    }
}

VELKOR_AVX2 void horizontalAvx2(const uint8_t* const* sources, int rows, const ScreenedTable& table,
                                float* const* outputs, float* scratch)
{
    if (rows > kLanes)
        horizontalRowsOf<2>(sources, rows, table, outputs, scratch);
    else
        horizontalRowsOf<1>(sources, rows, table, outputs, scratch);
}

VELKOR_AVX2_INLINE void storeEightBytes(uint8_t* out, __m256i ints)
{
    const __m128i words =
        _mm_packs_epi32(_mm256_castsi256_si128(ints), _mm256_extracti128_si256(ints, 1));
    _mm_storel_epi64(reinterpret_cast<__m128i*>(out), _mm_packus_epi16(words, words));
}

// Eight columns from x on, in double, in the order of the plain pass.
VELKOR_AVX2_INLINE __m256i verticalExact(const float* const* rows, const ContributionTable& table,
                                         int32_t i, int32_t x)
{
    const size_t begin = table.start[size_t(i)];
    const size_t count = table.count(i);
    const double* weight = table.weight.data() + begin;
    __m256d low = _mm256_setzero_pd();
    __m256d high = low;
    for (size_t k = 0; k < count; ++k) {
        const __m256d w = _mm256_broadcast_sd(weight + k);
        low = _mm256_add_pd(low, _mm256_mul_pd(lowDoubles(rows[k] + x), w));
        high = _mm256_add_pd(high, _mm256_mul_pd(highDoubles(rows[k] + x), w));
    }
    const __m256d sum = _mm256_set1_pd(table.weightSum[size_t(i)]);
    return clampedInts(_mm256_div_pd(low, sum), _mm256_div_pd(high, sum));
}

// Thirty-two columns from x on, in double, in the order of the plain pass: the rows that fall
// on a source row need nothing else, and eight chains of additions cover the adder's latency.
VELKOR_AVX2_INLINE void verticalExactThirtyTwo(const float* const* rows,
                                               const ContributionTable& table, int32_t i, int32_t x,
                                               uint8_t* out)
{
    const size_t begin = table.start[size_t(i)];
    const size_t count = table.count(i);
    const double* weight = table.weight.data() + begin;
    __m256d acc[8];
    for (int v = 0; v < 8; ++v)
        acc[v] = _mm256_setzero_pd();
    for (size_t k = 0; k < count; ++k) {
        const __m256d w = _mm256_broadcast_sd(weight + k);
        const float* in = rows[k] + x;
#pragma GCC unroll 8
        for (int v = 0; v < 8; ++v)
            acc[v] = _mm256_add_pd(acc[v], _mm256_mul_pd(lowDoubles(in + 4 * v), w));
    }
    const __m256d sum = _mm256_set1_pd(table.weightSum[size_t(i)]);
#pragma GCC unroll 4
    for (int v = 0; v < 8; v += 2)
        storeEightBytes(out + x + 4 * v,
                        clampedInts(_mm256_div_pd(acc[v], sum), _mm256_div_pd(acc[v + 1], sum)));
}

// Stores the byte values of eight columns from x on, settling them in double where the margin
// leaves them open.
VELKOR_AVX2_INLINE void finishEight(const float* const* rows, const ScreenedTable& table, int32_t i,
                                    int32_t x, __m256 acc, __m256 reciprocal, __m256 margin,
                                    uint8_t* out)
{
    __m256i decided;
    if (!screened(_mm256_mul_ps(acc, reciprocal), margin, decided))
        decided = verticalExact(rows, *table.exact, i, x);
    storeEightBytes(out + x, decided);
}

// Sixty-four neighbouring columns, each column its own sum; eight vectors cover the adder's
// latency.
VELKOR_AVX2_INLINE void verticalSixtyFour(const float* const* rows, const ScreenedTable& table,
                                          int32_t i, int32_t x, uint8_t* out)
{
    const size_t begin = table.exact->start[size_t(i)];
    const size_t count = table.exact->count(i);
    const float* weight = table.weight.data() + begin;
    __m256 a0 = _mm256_setzero_ps(), a1 = a0, a2 = a0, a3 = a0, a4 = a0, a5 = a0, a6 = a0, a7 = a0;
    for (size_t k = 0; k < count; ++k) {
        const __m256 w = _mm256_broadcast_ss(weight + k);
        const float* in = rows[k] + x;
        a0 = tap(a0, in, w);
        a1 = tap(a1, in + 8, w);
        a2 = tap(a2, in + 16, w);
        a3 = tap(a3, in + 24, w);
        a4 = tap(a4, in + 32, w);
        a5 = tap(a5, in + 40, w);
        a6 = tap(a6, in + 48, w);
        a7 = tap(a7, in + 56, w);
    }
    const __m256 reciprocal = _mm256_set1_ps(table.reciprocal[size_t(i)]);
    const __m256 margin = _mm256_set1_ps(table.margin[size_t(i)]);
    finishEight(rows, table, i, x, a0, reciprocal, margin, out);
    finishEight(rows, table, i, x + 8, a1, reciprocal, margin, out);
    finishEight(rows, table, i, x + 16, a2, reciprocal, margin, out);
    finishEight(rows, table, i, x + 24, a3, reciprocal, margin, out);
    finishEight(rows, table, i, x + 32, a4, reciprocal, margin, out);
    finishEight(rows, table, i, x + 40, a5, reciprocal, margin, out);
    finishEight(rows, table, i, x + 48, a6, reciprocal, margin, out);
    finishEight(rows, table, i, x + 56, a7, reciprocal, margin, out);
}

VELKOR_AVX2_INLINE void verticalEight(const float* const* rows, const ScreenedTable& table,
                                      int32_t i, int32_t x, uint8_t* out)
{
    const size_t begin = table.exact->start[size_t(i)];
    const size_t count = table.exact->count(i);
    const float* weight = table.weight.data() + begin;
    __m256 acc = _mm256_setzero_ps();
    for (size_t k = 0; k < count; ++k)
        acc = tap(acc, rows[k] + x, _mm256_broadcast_ss(weight + k));
    finishEight(rows, table, i, x, acc, _mm256_set1_ps(table.reciprocal[size_t(i)]),
                _mm256_set1_ps(table.margin[size_t(i)]), out);
}

VELKOR_AVX2 void verticalAvx2(const float* const* rows, const ScreenedTable& table, int32_t i,
                              int32_t first, int32_t last, uint8_t* out)
{
    int32_t x = first;
    if (table.margin[size_t(i)] == kExactOnly) {
        for (; x + 32 <= last; x += 32)
            verticalExactThirtyTwo(rows, *table.exact, i, x, out);
        for (; x + 8 <= last; x += 8)
            storeEightBytes(out + x, verticalExact(rows, *table.exact, i, x));
    } else {
        for (; x + 64 <= last; x += 64)
            verticalSixtyFour(rows, table, i, x, out);
        for (; x + 8 <= last; x += 8)
            verticalEight(rows, table, i, x, out);
    }
    if (x < last)
        verticalRowFromFloats(rows, *table.exact, i, x, last, out);
}

} // namespace

void horizontalRowsScreened(const uint8_t* const* sources, int rows, const ScreenedTable& table,
                            float* const* outputs, float* scratch)
{
    horizontalAvx2(sources, rows, table, outputs, scratch);
}

void verticalRowScreened(const float* const* rows, const ScreenedTable& table, int32_t i,
                         int32_t first, int32_t last, uint8_t* out)
{
    verticalAvx2(rows, table, i, first, last, out);
}

#else

// Without AVX2 the callers use the plain passes; these serve only as their equals.
void horizontalRowsScreened(const uint8_t* const* sources, int rows, const ScreenedTable& table,
                            float* const* outputs, float*)
{
    for (int r = 0; r < rows; ++r)
        horizontalRowToFloats(sources[r], *table.exact, outputs[r]);
}

void verticalRowScreened(const float* const* rows, const ScreenedTable& table, int32_t i,
                         int32_t first, int32_t last, uint8_t* out)
{
    verticalRowFromFloats(rows, *table.exact, i, first, last, out);
}

#endif

} // namespace measures::resampling
