// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// Public interface of the shared library velkorstats: two random-number generators, a chi-square
// test of a generator's uniformity and rounding half away from zero.

#define VELKOR_STATS_API __attribute__((visibility("default")))

namespace velkor::stats {

/// Linear congruential generator with its own process-wide state, starting at 1: 0 to 32767.
VELKOR_STATS_API int rand1();
/// The C library's rand() scaled to 0..n (n itself when rand() yields 32767).
VELKOR_STATS_API int rand2(const int& n);

/// Chi-square statistic of n draws from `generator` over r equally likely classes 0..r-1.
VELKOR_STATS_API float chiSquare(int (*generator)(const int&), const int& r, const int& n);
VELKOR_STATS_API float chiSquare(int (*generator)(), const int& r, const int& n);

/// Rounds half away from zero.
VELKOR_STATS_API double round(const double& x);
/// Rounds half away from zero to `digits`: 1 and 0 whole units, 2 tens, -1 one decimal place.
VELKOR_STATS_API double round(const double& x, const int& digits);

} // namespace velkor::stats
