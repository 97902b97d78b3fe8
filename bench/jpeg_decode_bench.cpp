// SPDX-License-Identifier: GPL-3.0-or-later
// Decoding a 12-megapixel photo-like JPEG: our decoder in accurate mode (floating-point DCT,
// fancy upsampling) against djpeg -dct float on the same file. The picture is generated here
// (smooth shading, texture noise and hard edges, like a photograph), encoded at quality 90 and
// written to a temporary file for djpeg.
//
//   jpeg_decode_bench [benchmark flags]        run both benchmarks
//   jpeg_decode_bench --write-sample FILE      only write the sample JPEG
#include "imaging/codecs/jpeg/jpeg_codec.h"
#include "imaging/codecs/jpeg/jpeg_encoder.h"
#include "imaging/mem_sink.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include <sys/resource.h>

namespace {

constexpr int kWidth = 4000;
constexpr int kHeight = 3000;

std::vector<uint8_t> makeSampleJpeg()
{
    imaging::PLBmp bmp;
    bmp.create(kWidth, kHeight, imaging::PixelFormat::X8R8G8B8, 300, 300);
    uint32_t seed = 12345;
    auto noise = [&seed] {
        seed = seed * 1664525u + 1013904223u;
        return int(seed >> 28) - 8;
    };
    for (int y = 0; y < kHeight; ++y) {
        uint8_t* row = bmp.row(y);
        for (int x = 0; x < kWidth; ++x) {
            const double sky = 0.5 + 0.5 * std::sin(x * 0.0021 + y * 0.0013);
            const bool object = (x - 2600) * (x - 2600) + (y - 1700) * (y - 1700) < 700 * 700;
            const bool horizon = y > 1900 + int(80 * std::sin(x * 0.004));
            int r = int(90 + 120 * sky), g = int(120 + 100 * sky), b = int(200 - 40 * sky);
            if (horizon) {
                r = 70 + (x * 7 + y * 3) % 40;
                g = 110 + (x * 3 + y * 5) % 50;
                b = 40 + (x + y) % 30;
            }
            if (object) {
                r = 200 - (y - 1000) / 10;
                g = 60 + (x - 1900) / 20;
                b = 50;
            }
            row[4 * x + 0] = uint8_t(std::clamp(b + noise(), 0, 255));
            row[4 * x + 1] = uint8_t(std::clamp(g + noise(), 0, 255));
            row[4 * x + 2] = uint8_t(std::clamp(r + noise(), 0, 255));
            row[4 * x + 3] = 255;
        }
    }
    imaging::PLMemSink sink;
    sink.open("sample", size_t(kWidth) * kHeight * 3);
    imaging::PLJPEGEncoder encoder;
    encoder.setQuality(90);
    encoder.makeFileFromBmp(bmp, sink);
    return std::vector<uint8_t>(sink.data(), sink.data() + sink.bytesWritten());
}

const std::vector<uint8_t>& sample()
{
    static const std::vector<uint8_t> bytes = makeSampleJpeg();
    return bytes;
}

void writeFile(const std::string& path, const std::vector<uint8_t>& bytes)
{
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

// A fresh bitmap per decode: includes obtaining and zeroing 48 MB of new memory.
void decodeAccurate(benchmark::State& state)
{
    const std::vector<uint8_t>& bytes = sample();
    double wall = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        imaging::PLBmp bmp;
        imaging::jpeg::decode(bytes, bmp, imaging::DecodeLimits::defaults());
        benchmark::DoNotOptimize(bmp.row(0));
        wall += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }
    state.counters["wall_ms"] = 1000 * wall / double(state.iterations());
}

// One bitmap for every decode, as the analysis run keeps it from file to file.
void decodeAccurateReusingBitmap(benchmark::State& state)
{
    const std::vector<uint8_t>& bytes = sample();
    imaging::PLBmp bmp;
    double wall = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        imaging::jpeg::decode(bytes, bmp, imaging::DecodeLimits::defaults());
        benchmark::DoNotOptimize(bmp.row(0));
        wall += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }
    state.counters["wall_ms"] = 1000 * wall / double(state.iterations());
}

double childCpuSeconds()
{
    rusage usage {};
    getrusage(RUSAGE_CHILDREN, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec)
           + double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// The whole djpeg process: start-up, decoding and writing the PPM to /dev/null. The time
// reported is the CPU time of the djpeg process (user + system), comparable with the CPU time
// of decodeAccurate when other work competes for the processors; wall time is in the counter.
void djpegFloat(benchmark::State& state)
{
    const std::string path = "/tmp/velkor_jpeg_decode_bench.jpg";
    writeFile(path, sample());
    const std::string command = "djpeg -dct float -pnm " + path + " > /dev/null";
    double wall = 0;
    for (auto _ : state) {
        const double cpuBefore = childCpuSeconds();
        const auto start = std::chrono::steady_clock::now();
        if (std::system(command.c_str()) != 0)
            state.SkipWithError("djpeg failed");
        wall += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        state.SetIterationTime(childCpuSeconds() - cpuBefore);
    }
    state.counters["wall_ms"] = 1000 * wall / double(state.iterations());
    std::remove(path.c_str());
}

BENCHMARK(decodeAccurate)->Unit(benchmark::kMillisecond)->MinTime(3.0);
BENCHMARK(decodeAccurateReusingBitmap)->Unit(benchmark::kMillisecond)->MinTime(3.0);
BENCHMARK(djpegFloat)->Unit(benchmark::kMillisecond)->UseManualTime()->MinTime(3.0);

} // namespace

int main(int argc, char** argv)
{
    if (argc == 3 && std::strcmp(argv[1], "--write-sample") == 0) {
        writeFile(argv[2], sample());
        return 0;
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
