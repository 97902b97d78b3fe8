// SPDX-License-Identifier: GPL-3.0-or-later
#include "measures/statistics/statistics.h"

#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <memory>

namespace velkor::stats {

namespace {

std::atomic<uint32_t> g_rand1State {1};

uint32_t nextRand1State(uint32_t state)
{
    return state * 1103515245u + 12345u;
}

// The C library's rand() in the 15-bit range the callers expect; glibc's reaches 2^31 - 1, and
// all its bits are equally random.
int runtimeRand15()
{
    return std::rand() & 0x7FFF;
}

template <typename Draw> float chiSquareOf(Draw draw, int r, int n)
{
    const size_t classes = r > 0 ? size_t(r) : 0;
    const auto counts = std::make_unique<int32_t[]>(classes);
    for (int i = 0; i < n; ++i) {
        const int c = draw();
        // Out-of-range draws (rand2(r) yields r now and then) would index past the table.
        if (c >= 0 && size_t(c) < classes)
            ++counts[size_t(c)];
    }
    // 64 bits: n draws into few classes square to more than 2^31 already for n near 50,000.
    int64_t sumOfSquares = 0;
    for (size_t i = 0; i < classes; ++i)
        sumOfSquares += int64_t(counts[i]) * counts[i];
    const float draws = float(n);
    return float(double(r) * double(sumOfSquares) / draws - draws);
}

} // namespace

int rand1()
{
    uint32_t state = g_rand1State.load(std::memory_order_relaxed);
    uint32_t next = nextRand1State(state);
    while (!g_rand1State.compare_exchange_weak(state, next, std::memory_order_relaxed))
        next = nextRand1State(state);
    return int((next >> 16) & 0x7FFF);
}

int rand2(const int& n)
{
    const int v = runtimeRand15();
    return int(v / 32767.0 * n);
}

float chiSquare(int (*generator)(const int&), const int& r, const int& n)
{
    return chiSquareOf([&] { return generator(r); }, r, n);
}

float chiSquare(int (*generator)(), const int& r, const int& n)
{
    return chiSquareOf([&] { return generator(); }, r, n);
}

double round(const double& x)
{
    return x >= 0 ? std::floor(x + 0.5) : std::ceil(x - 0.5);
}

double round(const double& x, const int& digits)
{
    const int a = digits > 0 ? digits - 1 : digits;
    // |a| as unsigned: -INT_MIN does not fit an int.
    uint32_t e = a < 0 ? 0u - uint32_t(a) : uint32_t(a);
    double p = 1.0;
    double b = 10.0;
    for (;;) {
        if (e & 1)
            p *= b;
        e >>= 1;
        if (e == 0)
            break;
        b *= b;
    }
    const double f = a < 0 ? 1 / p : p;
    const double q = x / f;
    return q >= 0 ? std::floor(q + 0.5) * f : std::ceil(q - 0.5) * f;
}

} // namespace velkor::stats
