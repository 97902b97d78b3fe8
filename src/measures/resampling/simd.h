// SPDX-License-Identifier: GPL-3.0-or-later
// Vector code is compiled for AVX2 alone, without fused multiply-add (which would change the
// rounding), and chosen at run time; its helpers must be inlined into it.
#pragma once

#if defined(__x86_64__) || defined(__i386__)
#define VELKOR_HAVE_X86 1
#include <immintrin.h>
#define VELKOR_AVX2 __attribute__((target("avx2")))
#define VELKOR_AVX2_INLINE __attribute__((target("avx2"), always_inline)) inline
#endif
