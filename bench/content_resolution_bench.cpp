// SPDX-License-Identifier: GPL-3.0-or-later
// Content resolution of a 12-megapixel photograph-like picture, and of the same kind of picture
// enlarged from a quarter of its size (most round trips then run to the end).
//
//   content_resolution_bench --write-ppm=DIR   writes DIR/photo.ppm and DIR/upscaled.ppm and
//                                             prints the percentages the search visits, for
//                                             content_resolution_vs_imagemagick.sh
//   content_resolution_bench --measure-ppm=FILE  measures FILE three times and prints the result
//                                             with the wall and processor seconds of the best run
#include "measures/content_resolution.h"

#include "photo_like_image.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <ctime>
#include <cstring>
#include <string>

namespace {

const imaging::PLBmp& photo()
{
    static const imaging::PLBmp bmp = bench::photoLikeImage();
    return bmp;
}

const imaging::PLBmp& upscaled()
{
    static const imaging::PLBmp bmp = bench::upscaledPhotoLikeImage();
    return bmp;
}

void run(benchmark::State& state, const imaging::PLBmp& bmp)
{
    uint32_t result = 0;
    for (auto _ : state)
        benchmark::DoNotOptimize(result = measures::measureContentResolution(bmp, 60, 0.0));
    state.counters["result"] = result;
    state.counters["s_per_MP"] =
        benchmark::Counter(bench::megapixels(bmp), benchmark::Counter::kIsIterationInvariantRate
                                                       | benchmark::Counter::kInvert);
}

void contentResolutionPhoto(benchmark::State& state)
{
    run(state, photo());
}
BENCHMARK(contentResolutionPhoto)->Unit(benchmark::kMillisecond)->UseRealTime();

void contentResolutionUpscaled(benchmark::State& state)
{
    run(state, upscaled());
}
BENCHMARK(contentResolutionUpscaled)->Unit(benchmark::kMillisecond)->UseRealTime();

// The percentages the search visits, found with the whole-picture resizes.
void printSearch(const char* name, const imaging::PLBmp& bmp)
{
    uint32_t result = 100;
    uint32_t low = 0;
    std::printf("%s", name);
    for (;;) {
        const uint32_t mid = (result + low) >> 1;
        const int32_t h = int32_t((bmp.height() / 100.0) * mid + 0.5);
        const int32_t w = int32_t((bmp.width() / 100.0) * mid + 0.5);
        const auto small = measures::resizeBitmap(bmp, w, h, false);
        const auto back = measures::resizeBitmap(*small, bmp.width(), bmp.height(), false);
        const bool differs = measures::imagesDiffer(bmp, *back, 60, 0.0);
        std::printf(" %dx%d", w, h);
        (differs ? low : result) = mid;
        if (result - low <= 1)
            break;
    }
    std::printf(" result=%u\n", result);
}

} // namespace

int main(int argc, char** argv)
{
    for (int i = 1; i < argc; ++i) {
        if (std::strncmp(argv[i], "--write-ppm=", 12) == 0) {
            const std::string dir = argv[i] + 12;
            if (!bench::writePpm(photo(), dir + "/photo.ppm")
                || !bench::writePpm(upscaled(), dir + "/upscaled.ppm"))
                return 1;
            printSearch("photo", photo());
            printSearch("upscaled", upscaled());
            return 0;
        }
    }
    for (int i = 1; i < argc; ++i) {
        if (std::strncmp(argv[i], "--measure-ppm=", 14) == 0) {
            const imaging::PLBmp bmp = bench::readPpm(argv[i] + 14);
            if (bmp.empty())
                return 1;
            double bestWall = 1e30;
            double bestCpu = 1e30;
            uint32_t result = 0;
            for (int run = 0; run < 3; ++run) {
                const auto wallStart = std::chrono::steady_clock::now();
                const std::clock_t cpuStart = std::clock();
                result = measures::measureContentResolution(bmp, 60, 0.0);
                const double cpu = double(std::clock() - cpuStart) / CLOCKS_PER_SEC;
                const double wall =
                    std::chrono::duration<double>(std::chrono::steady_clock::now() - wallStart)
                        .count();
                bestWall = std::min(bestWall, wall);
                bestCpu = std::min(bestCpu, cpu);
            }
            std::printf("result=%u wall=%.3f cpu=%.3f\n", result, bestWall, bestCpu);
            return 0;
        }
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
