// SPDX-License-Identifier: GPL-3.0-or-later
// Time per megapixel of the one-pass measures on a 12-megapixel picture, and colour count plus
// contrast against ImageMagick's identify computing the colour count, mean and deviation of the
// same picture (when identify is installed; it reads the picture from a PPM file, so its time
// includes process start and reading: the "identifyHeaderOnly" run shows that share).
#include "measures/colour_balance.h"
#include "measures/colour_count.h"
#include "measures/contrast.h"
#include "measures/frame.h"
#include "measures/noise.h"
#include "measures/saturation.h"

#include "photo_like_image.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

namespace {

const imaging::PLBmp& picture()
{
    static const imaging::PLBmp bmp = bench::photoLikeImage();
    return bmp;
}

void setMegapixels(benchmark::State& state)
{
    const imaging::PLBmp& bmp = picture();
    state.counters["ms/MP"] = benchmark::Counter(
        1e3 * double(state.iterations()) / (double(bmp.width()) * bmp.height() / 1e6),
        benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

template <typename Measure> void run(benchmark::State& state, Measure measure)
{
    const imaging::BitmapView view = picture().view();
    for (auto _ : state)
        benchmark::DoNotOptimize(measure(view));
    setMegapixels(state);
}

void noise(benchmark::State& s)
{
    run(s, [](const auto& v) { return measures::measureNoise(v, 10.0); });
}
void contrast(benchmark::State& s)
{
    run(s, [](const auto& v) { return measures::measureContrast(v, 0.01); });
}
void colourCount(benchmark::State& s)
{
    run(s, [](const auto& v) { return measures::countColours(v); });
}
void frame(benchmark::State& s)
{
    run(s, [](const auto& v) { return measures::measureFrame(v); });
}
void saturation(benchmark::State& s)
{
    run(s, [](const auto& v) { return measures::measureSaturation(v); });
}
void colourBalance(benchmark::State& s)
{
    run(s, [](const auto& v) { return measures::measureColourBalance(v); });
}

void colourCountAndContrast(benchmark::State& s)
{
    run(s, [](const auto& v) {
        return measures::countColours(v) + measures::measureContrast(v, 0.01).contrast;
    });
}

const std::string& ppmFile()
{
    static const std::string path = [] {
        const std::string p = "/tmp/velkor_bench_photograph.ppm";
        const imaging::PLBmp& bmp = picture();
        std::ofstream out(p, std::ios::binary);
        out << "P6\n" << bmp.width() << ' ' << bmp.height() << "\n255\n";
        for (int32_t y = 0; y < bmp.height(); ++y) {
            for (int32_t x = 0; x < bmp.width(); ++x) {
                const uint8_t* px = bmp.row(y) + 4 * x;
                const char rgb[3] = {char(px[2]), char(px[1]), char(px[0])};
                out.write(rgb, 3);
            }
        }
        return p;
    }();
    return path;
}

void runIdentify(benchmark::State& state, const std::string& format)
{
    if (std::system("command -v identify > /dev/null 2>&1") != 0) {
        state.SkipWithError("identify (ImageMagick) is not installed");
        return;
    }
    const std::string command = "identify -format '" + format + "' " + ppmFile() + " > /dev/null";
    for (auto _ : state) {
        if (std::system(command.c_str()) != 0) {
            state.SkipWithError("identify failed");
            return;
        }
    }
    setMegapixels(state);
}

void identifyColoursMeanDeviation(benchmark::State& s)
{
    runIdentify(s, "%k %[fx:mean] %[fx:standard_deviation]");
}

void identifyHeaderOnly(benchmark::State& s)
{
    runIdentify(s, "%w");
}

} // namespace

BENCHMARK(noise)->Unit(benchmark::kMillisecond);
BENCHMARK(contrast)->Unit(benchmark::kMillisecond);
BENCHMARK(colourCount)->Unit(benchmark::kMillisecond);
BENCHMARK(frame)->Unit(benchmark::kMicrosecond);
BENCHMARK(saturation)->Unit(benchmark::kMillisecond);
BENCHMARK(colourBalance)->Unit(benchmark::kMillisecond);
BENCHMARK(colourCountAndContrast)->Unit(benchmark::kMillisecond);
BENCHMARK(identifyColoursMeanDeviation)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(identifyHeaderOnly)->Unit(benchmark::kMillisecond)->Iterations(3);

BENCHMARK_MAIN();
