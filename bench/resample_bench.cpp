// SPDX-License-Identifier: GPL-3.0-or-later
#include "measures/channel.h"
#include "measures/resample.h"
#include "measures/resampling/resampling_p.h"

#include "photo_like_image.h"

#include <benchmark/benchmark.h>

#include <vector>

namespace {

using measures::resampling::SimdLevel;

const measures::ChannelArray& greenChannel()
{
    static const imaging::PLBmp bmp = bench::photoLikeImage();
    static const measures::ChannelArray channel =
        measures::extractChannel(bmp.view(), measures::kGreen, false);
    return channel;
}

// One channel of the 12-megapixel picture reduced to state.range(0) per cent and enlarged back.
void resampleRoundTrip(benchmark::State& state, SimdLevel level)
{
    const int32_t w = bench::kPhotoWidth;
    const int32_t h = bench::kPhotoHeight;
    const int32_t sw = int32_t(w / 100.0 * double(state.range(0)) + 0.5);
    const int32_t sh = int32_t(h / 100.0 * double(state.range(0)) + 0.5);
    std::vector<uint8_t> small(size_t(sw) * size_t(sh));
    std::vector<uint8_t> back(size_t(w) * size_t(h));
    for (auto _ : state) {
        measures::resampleChannelWith(greenChannel().get(), w, h, small.data(), sw, sh, level);
        measures::resampleChannelWith(small.data(), sw, sh, back.data(), w, h, level);
        benchmark::DoNotOptimize(back.data());
    }
    state.counters["s_per_MP"] =
        benchmark::Counter(double(w) * h / 1e6, benchmark::Counter::kIsIterationInvariantRate
                                                    | benchmark::Counter::kInvert);
}

void resamplePlain(benchmark::State& state)
{
    resampleRoundTrip(state, SimdLevel::Plain);
}
void resampleBest(benchmark::State& state)
{
    resampleRoundTrip(state, measures::resampling::bestSimdLevel());
}
BENCHMARK(resamplePlain)->Arg(50)->Arg(12)->Unit(benchmark::kMillisecond);
BENCHMARK(resampleBest)->Arg(50)->Arg(12)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
