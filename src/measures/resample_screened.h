// SPDX-License-Identifier: GPL-3.0-or-later
// The resampler's passes in single precision, twice as many values per instruction, screened so
// that they give the very bytes of the double passes: each output's single-precision value comes
// with a margin that bounds how far the double value can lie from it. Where no integer lies
// within the margin, both truncate alike; elsewhere (flat areas land exactly on integers, for
// instance) the output is computed again in double, in the fixed order.
// The passes need AVX2 (bestSimdLevel() == SimdLevel::Avx2).
#pragma once

#include "measures/resample_passes.h"

#include <cstdint>
#include <vector>

namespace measures::resampling {

enum class PassDirection { Horizontal, Vertical };

/// A contribution table in single precision, with each output's margin.
struct ScreenedTable {
    const ContributionTable* exact = nullptr;
    /// Vertical: the weights entry by entry as in `exact`. Horizontal: `taps` weights per output
    /// for the source positions first[i], first[i] + 1, ..., zero where `exact` has none, so
    /// that every output takes the same steps.
    std::vector<float> weight;
    std::vector<int32_t> first;
    int32_t taps = 0;
    std::vector<float> reciprocal; ///< of each output's weight sum
    std::vector<float> margin; ///< infinity where only the double computation will do
};

/// Screens `table` for the horizontal pass, whose sums start at 1, or the vertical pass, whose
/// sums start at 0. The table must outlive the result.
/// Throws std::bad_alloc when memory is exhausted.
ScreenedTable screenTable(const ContributionTable& table, PassDirection direction);

/// Source pixels the horizontal pass's scratch must hold beyond the source row.
int32_t scratchPadding(const ScreenedTable& table);

/// Most rows one screened horizontal pass takes.
constexpr int kScreenedRowsAtOnce = 16;

/// Horizontal pass over `rows` (1 to kScreenedRowsAtOnce) packed rows of bytes; output row r
/// (table.exact->outputs() values, each a truncated, clamped byte value) goes to outputs[r].
/// `scratch` must hold kScreenedRowsAtOnce floats per source pixel and per pixel of padding.
void horizontalRowsScreened(const uint8_t* const* sources, int rows, const ScreenedTable& table,
                            float* const* outputs, float* scratch);

/// Vertical pass for output row `i`, columns first to last - 1, over rows of byte values held
/// as floats: entry k of row i reads rows[k][x]. Writes out[x].
void verticalRowScreened(const float* const* rows, const ScreenedTable& table, int32_t i,
                         int32_t first, int32_t last, uint8_t* out);

} // namespace measures::resampling
