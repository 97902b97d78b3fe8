// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// Public interface of the shared library velkorstats: two random-number generators, a chi-square
// test of a generator's uniformity and rounding half away from zero. Exported by name.

#define VELKOR_STATS_API __attribute__((visibility("default")))

namespace velkor::stats {

/// Linear congruential generator with its own process-wide state, starting at 1:
/// state = state * 1103515245 + 12345 (mod 2^32), result bits 16 to 30 of the new state, 0 to
/// 32767. The first three values are 16838, 5758 and 10113. Safe to call from several threads
/// (each call advances the state once), though their values then interleave.
VELKOR_STATS_API int rand1();

/// The C library's generator (std::rand, seeded with std::srand) reduced to 0..32767 and scaled
/// to 0..n: trunc(v / 32767.0 * n). Yields n itself when v is 32767, so as a class index for
/// chiSquare it is one past the last class about once in 32768 draws.
VELKOR_STATS_API int rand2(const int& n);

/// Chi-square statistic of n draws from `generator` (called with r) over r equally likely classes
/// 0..r-1: (r * sum of squared counts) / n - n, in float. A draw outside 0..r-1 is counted in no
/// class (it still counts in n). The table of r counters lives for the call only; r <= 0 means
/// an empty table, n <= 0 no draws (the statistic is then NaN). Lets std::bad_alloc through.
VELKOR_STATS_API float chiSquare(int (*generator)(const int&), const int& r, const int& n);
/// The same for a generator without arguments.
VELKOR_STATS_API float chiSquare(int (*generator)(), const int& r, const int& n);

/// Rounds half away from zero: floor(x + 0.5) for x >= 0, else ceil(x - 0.5) (also for NaN).
VELKOR_STATS_API double round(const double& x);
/// Rounds half away from zero to `digits`: 1 and 0 whole units, 2 tens, 3 hundreds; -1 one
/// decimal place, -2 two. The power of ten comes from binary exponentiation in double.
VELKOR_STATS_API double round(const double& x, const int& digits);

} // namespace velkor::stats
