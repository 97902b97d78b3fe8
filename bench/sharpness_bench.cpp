// SPDX-License-Identifier: GPL-3.0-or-later
// Sharpness on a 12-megapixel picture against the bare real-to-complex transform of that size,
// which it cannot beat: the measure adds its work memory, the luminance and the shell scan.
#include "measures/fft.h"
#include "measures/sharpness.h"

#include "photo_like_image.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

namespace {

const imaging::PLBmp& picture()
{
    static const imaging::PLBmp bmp = bench::photoLikeImage();
    return bmp;
}

void setMegapixels(benchmark::State& state, const imaging::PLBmp& bmp)
{
    state.counters["ms/MP"] = benchmark::Counter(
        1e3 * double(state.iterations()) / (double(bmp.width()) * bmp.height() / 1e6),
        benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

// As a run measures picture after picture: memory and plan kept in the worker's workspace.
void sharpness(benchmark::State& state)
{
    const imaging::PLBmp& bmp = picture();
    measures::SharpnessWorkspace workspace;
    for (auto _ : state)
        benchmark::DoNotOptimize(measures::measureSharpness(bmp.view(), workspace));
    setMegapixels(state, bmp);
}

// A single call with fresh work memory and a fresh plan.
void sharpnessFreshMemory(benchmark::State& state)
{
    const imaging::PLBmp& bmp = picture();
    for (auto _ : state)
        benchmark::DoNotOptimize(measures::measureSharpness(bmp.view()));
    setMegapixels(state, bmp);
}

// The transform only: memory, plan and input are prepared untimed.
void bareTransform(benchmark::State& state)
{
    const imaging::PLBmp& bmp = picture();
    measures::fft::RealSpectrum2D spectrum(bmp.width(), bmp.height());
    std::vector<double> luminance(size_t(bmp.width()) * bmp.height());
    for (int32_t y = 0; y < bmp.height(); ++y) {
        for (int32_t x = 0; x < bmp.width(); ++x) {
            const uint8_t* p = bmp.row(y) + 4 * x;
            luminance[size_t(y) * bmp.width() + x] =
                (0.71516 * p[1] + 0.212671 * p[2]) + 0.072169 * p[0];
        }
    }
    spectrum.execute(); // plans once, as the workspace did before the timed calls
    for (auto _ : state) {
        state.PauseTiming();
        for (int32_t y = 0; y < bmp.height(); ++y)
            std::memcpy(spectrum.inputRow(y), &luminance[size_t(y) * bmp.width()],
                        sizeof(double) * size_t(bmp.width()));
        state.ResumeTiming();
        benchmark::DoNotOptimize(spectrum.execute());
    }
    setMegapixels(state, bmp);
}

} // namespace

BENCHMARK(sharpness)->Unit(benchmark::kMillisecond)->MinTime(3);
BENCHMARK(sharpnessFreshMemory)->Unit(benchmark::kMillisecond)->MinTime(3);
BENCHMARK(bareTransform)->Unit(benchmark::kMillisecond)->MinTime(3);

BENCHMARK_MAIN();
