// SPDX-License-Identifier: GPL-3.0-or-later
// Building blocks of the Lanczos channel resampler, shared by resampleChannel and the
// content-resolution round trip. Every output value follows one fixed order of double
// operations; the vectorised forms only compute several independent outputs side by side, so
// the plain and vectorised forms give identical bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace measures::resampling {

/// Lanczos window of radius 8: sinc(x)·sinc(x/8) for |x| < 8, else 0.
double lanczos8(double x);

/// The source positions and weights that make up each output position of one direction.
struct ContributionTable {
    std::vector<size_t> start;     ///< entries of output i are [start[i], start[i + 1])
    std::vector<int32_t> index;    ///< source position of each entry
    std::vector<double> weight;    ///< weight of each entry
    std::vector<double> weightSum; ///< sum of the weights of output i, added in entry order
    std::vector<uint8_t> consecutive; ///< 1 when output i's positions follow one another
    int32_t sourceSize = 0;

    int32_t outputs() const { return int32_t(weightSum.size()); }
    size_t count(int32_t i) const { return start[size_t(i) + 1] - start[size_t(i)]; }
    /// Smallest and largest source position used by outputs first to last; lowest > highest
    /// when none is.
    void indexRange(int32_t first, int32_t last, int32_t& lowest, int32_t& highest) const;
};

/// Builds the table for resampling `sourceSize` positions to `destSize` (both >= 1).
/// `sameScale`, when given, is a table whose destination / source quotient is the same double:
/// its outputs whose windows neither edge cuts are taken over instead of computed again (the
/// rows and the columns of a picture resized by a percentage usually share the scale).
/// Throws std::bad_alloc when memory is exhausted.
ContributionTable buildContributions(int32_t sourceSize, int32_t destSize,
                                     const ContributionTable* sameScale = nullptr);

/// Which instructions the passes may use.
enum class SimdLevel { Plain, Avx2 };

/// The best level this processor supports.
SimdLevel bestSimdLevel();

/// Most rows one horizontal pass call takes.
constexpr int kMostRowsAtOnce = 8;

/// Horizontal pass over `rows` source rows (1 to kMostRowsAtOnce) at once: row r starts at
/// sources[r], its pixels `step` bytes apart; output row r (table.outputs() bytes) goes to
/// outputs[r].
/// `scratch` must hold kMostRowsAtOnce doubles per source pixel (table.sourceSize).
void horizontalRows(const uint8_t* const* sources, int rows, ptrdiff_t step,
                    const ContributionTable& table, uint8_t* const* outputs, double* scratch,
                    SimdLevel level);

/// Plain horizontal pass over one row of bytes; each output value (already truncated and clamped
/// to 0..255) is stored as a float, so that a following vertical pass reads it without
/// converting.
void horizontalRowToFloats(const uint8_t* source, const ContributionTable& table, float* out);

/// Plain vertical pass as verticalRow, over rows of values held as floats.
void verticalRowFromFloats(const float* const* rows, const ContributionTable& table, int32_t i,
                           int32_t first, int32_t last, uint8_t* out);

/// Vertical pass for output row `i` of `table`, columns first to last - 1: entry k of row i reads
/// rows[k][x]. Writes out[x].
void verticalRow(const uint8_t* const* rows, const ContributionTable& table, int32_t i,
                 int32_t first, int32_t last, uint8_t* out, SimdLevel level);

} // namespace measures::resampling
