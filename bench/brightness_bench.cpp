// SPDX-License-Identifier: GPL-3.0-or-later
#include "measures/brightness.h"
#include "measures/exposure.h"

#include "photo_like_image.h"

#include <benchmark/benchmark.h>

namespace {

const imaging::PLBmp& photo()
{
    static const imaging::PLBmp bmp = bench::photoLikeImage();
    return bmp;
}

benchmark::Counter secondsPerMegapixel()
{
    return benchmark::Counter(bench::megapixels(photo()),
                              benchmark::Counter::kIsIterationInvariantRate
                                  | benchmark::Counter::kInvert);
}

void brightness(benchmark::State& state)
{
    const imaging::BitmapView view = photo().view();
    for (auto _ : state)
        benchmark::DoNotOptimize(measures::measureBrightness(view));
    state.counters["s_per_MP"] = secondsPerMegapixel();
}
BENCHMARK(brightness)->Unit(benchmark::kMillisecond);

void exposure(benchmark::State& state)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(measures::measureExposure(photo()));
    state.counters["s_per_MP"] = secondsPerMegapixel();
}
BENCHMARK(exposure)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
