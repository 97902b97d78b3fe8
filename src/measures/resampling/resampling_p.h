// SPDX-License-Identifier: GPL-3.0-or-later
// The content-resolution engine's own declarations, shared by the files of this folder and by the
// tests that hold its parts against each other. Nothing outside src/measures/resampling includes
// it but the tests, the fuzz target and the benchmarks; the measure's public face is
// measures/content_resolution.h (see the map there) and measures/resample.h.
#pragma once

#include "imaging/bitmap.h"
#include "measures/channel.h"

#include <cstddef>
#include <cstdint>
#include <vector>

// Building blocks of the Lanczos channel resampler, shared by resampleChannel and the
// content-resolution round trip. Every output value follows one fixed order of double
// operations; the vectorised forms only compute several independent outputs side by side, so
// the plain and vectorised forms give identical bytes.
namespace measures::resampling {

/// Lanczos window of radius 8: sinc(x)·sinc(x/8) for |x| < 8, else 0.
double lanczos8(double x);

/// The source positions and weights that make up each output position of one direction.
struct ContributionTable {
    std::vector<size_t> start;        ///< entries of output i are [start[i], start[i + 1])
    std::vector<int32_t> index;       ///< source position of each entry
    std::vector<double> weight;       ///< weight of each entry
    std::vector<double> weightSum;    ///< sum of the weights of output i, added in entry order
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

// The resampler's passes in single precision, twice as many values per instruction, screened so
// that they give the very bytes of the double passes: each output's single-precision value comes
// with a margin that bounds how far the double value can lie from it. Where no integer lies
// within the margin, both truncate alike; elsewhere (flat areas land exactly on integers, for
// instance) the output is computed again in double, in the fixed order.
// The passes need AVX2 (bestSimdLevel() == SimdLevel::Avx2).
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
    std::vector<float> margin;     ///< infinity where only the double computation will do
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

// One reduce-and-enlarge round trip of the content-resolution measure, computed only as far as
// its verdict needs: the enlarged picture is produced row by row, each row from just the reduced
// rows it reads, and the work stops once enough interior pixels differ. The verdict is the one
// that resizing both ways with resampleChannel and comparing with imagesDiffer gives.
namespace measures {

enum class RoundTripVerdict { Same, Differs, NoMemory };

/// The colour channels of a picture as packed arrays, copied once for all round trips of a
/// search, or the picture itself, whose rows each round trip then gathers a band at a time
/// (slower, but without three bytes a pixel beside the bitmap). A grey picture has one channel
/// that stands for three equal ones: its bitmap rows, always read in place.
struct RoundTripPicture {
    int32_t width = 0;
    int32_t height = 0;
    std::vector<ChannelArray> channels; ///< red, green, blue; or the grey channel; or none
    imaging::BitmapView view;           ///< read when `channels` is empty; must stay valid
    int weight = 1;                     ///< how often each channel's difference counts

    /// Throws std::bad_alloc when a channel cannot be copied.
    explicit RoundTripPicture(const imaging::PLBmp& bmp, bool copyChannels = true);
};

/// Reduces the picture's channels to width x height (both >= 1), enlarges them back and
/// compares the interior as imagesDiffer does: Differs when more than `allowed` interior pixels
/// have a summed channel difference above `threshold`. Splits the rows over up to `threads`
/// threads (1: all on the calling thread).
/// The rows are examined from `startRow` on, wrapping round to the top; a differing round trip
/// sets `startRow` to the row where it decided. The verdict does not depend on the start, only
/// the time it takes: the next percentage of a search usually differs at the same edges.
RoundTripVerdict roundTrip(const RoundTripPicture& picture, int32_t width, int32_t height,
                           int32_t threshold, uint64_t allowed, unsigned threads,
                           resampling::SimdLevel level, int32_t& startRow);

} // namespace measures

// resampleChannel with a chosen instruction level, so that tests can hold the plain and the
// vectorised forms against each other.
namespace measures {

bool resampleChannelWith(const uint8_t* source, int32_t sourceWidth, int32_t sourceHeight,
                         uint8_t* dest, int32_t destWidth, int32_t destHeight,
                         resampling::SimdLevel level);

} // namespace measures
