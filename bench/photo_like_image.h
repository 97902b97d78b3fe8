// SPDX-License-Identifier: GPL-3.0-or-later
// A seeded, photograph-like test picture for the benchmarks of brightness, exposure,
// resampling and content resolution: smooth gradients, hard-edged shapes, burnt-out and sunken
// patches and a little noise.
#pragma once

#include "imaging/bitmap.h"
#include "measures/content_resolution.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <random>
#include <string>

namespace bench {

constexpr int32_t kPhotoWidth = 4000;
constexpr int32_t kPhotoHeight = 3000;

inline imaging::PLBmp photoLikeImage(int32_t width = kPhotoWidth, int32_t height = kPhotoHeight,
                                     uint32_t seed = 2024)
{
    std::mt19937 random(seed);
    struct Shape {
        double cx, cy, radius;
        bool round;
        uint8_t r, g, b;
    };
    Shape shapes[40];
    for (Shape& s : shapes) {
        s.cx = random() % uint32_t(width);
        s.cy = random() % uint32_t(height);
        s.radius = 20 + random() % uint32_t(std::max(width / 10, 21));
        s.round = random() % 2;
        s.r = uint8_t(random());
        s.g = uint8_t(random());
        s.b = uint8_t(random());
    }
    shapes[0] = {width * 0.8, height * 0.2, width * 0.05, true, 255, 255, 255};
    shapes[1] = {width * 0.2, height * 0.8, width * 0.06, false, 0, 0, 0};

    imaging::PLBmp bmp;
    bmp.create(width, height, imaging::PixelFormat::X8R8G8B8);
    for (int32_t y = 0; y < height; ++y) {
        uint8_t* row = bmp.row(y);
        for (int32_t x = 0; x < width; ++x) {
            const double u = double(x) / width;
            const double v = double(y) / height;
            double r = 120 + 80 * std::sin(3.1 * u + 1.3 * v);
            double g = 110 + 70 * std::cos(2.3 * v - 0.7 * u);
            double b = 100 + 60 * std::sin(4.0 * u * v + 0.5);
            for (const Shape& s : shapes) {
                const double dx = x - s.cx;
                const double dy = y - s.cy;
                const bool inside = s.round ? dx * dx + dy * dy < s.radius * s.radius
                                            : std::fabs(dx) < s.radius && std::fabs(dy) < s.radius;
                if (inside) {
                    r = s.r;
                    g = s.g;
                    b = s.b;
                }
            }
            const int noise = int(random() % 7) - 3;
            auto clamp = [](double value) { return uint8_t(std::clamp(value, 0.0, 255.0)); };
            row[4 * x] = clamp(b + noise);
            row[4 * x + 1] = clamp(g + noise);
            row[4 * x + 2] = clamp(r + noise);
            row[4 * x + 3] = 255;
        }
    }
    return bmp;
}

/// The same kind of picture taken at a quarter of the size and enlarged: content with less
/// detail than its pixel count, so that most round trips of the content-resolution search must
/// be computed to the end.
inline imaging::PLBmp upscaledPhotoLikeImage()
{
    const imaging::PLBmp small = photoLikeImage(kPhotoWidth / 4, kPhotoHeight / 4, 7);
    return *measures::resizeBitmap(small, kPhotoWidth, kPhotoHeight, false);
}

/// Writes a binary PPM, for running other programs on the same picture.
inline bool writePpm(const imaging::PLBmp& bmp, const std::string& path)
{
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (!file)
        return false;
    std::fprintf(file, "P6\n%d %d\n255\n", bmp.width(), bmp.height());
    std::string row(size_t(bmp.width()) * 3, '\0');
    for (int32_t y = 0; y < bmp.height(); ++y) {
        const uint8_t* in = bmp.row(y);
        for (int32_t x = 0; x < bmp.width(); ++x) {
            row[3 * size_t(x)] = char(in[4 * x + 2]);
            row[3 * size_t(x) + 1] = char(in[4 * x + 1]);
            row[3 * size_t(x) + 2] = char(in[4 * x]);
        }
        std::fwrite(row.data(), 1, row.size(), file);
    }
    return std::fclose(file) == 0;
}

/// Reads a binary PPM as writePpm writes it; an empty bitmap when it cannot.
inline imaging::PLBmp readPpm(const std::string& path)
{
    imaging::PLBmp bmp;
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (!file)
        return bmp;
    int width = 0;
    int height = 0;
    int maxValue = 0;
    if (std::fscanf(file, "P6 %d %d %d", &width, &height, &maxValue) == 3 && maxValue == 255
        && std::fgetc(file) != EOF && width > 0 && height > 0) {
        bmp.create(width, height, imaging::PixelFormat::X8R8G8B8);
        std::string row(size_t(width) * 3, '\0');
        for (int32_t y = 0; y < height; ++y) {
            if (std::fread(row.data(), 1, row.size(), file) != row.size()) {
                bmp = imaging::PLBmp();
                break;
            }
            uint8_t* out = bmp.row(y);
            for (int32_t x = 0; x < width; ++x) {
                out[4 * x + 2] = uint8_t(row[3 * size_t(x)]);
                out[4 * x + 1] = uint8_t(row[3 * size_t(x) + 1]);
                out[4 * x] = uint8_t(row[3 * size_t(x) + 2]);
            }
        }
    }
    std::fclose(file);
    return bmp;
}

/// Seconds per megapixel of the picture, from the benchmark's time per iteration.
inline double megapixels(const imaging::PLBmp& bmp)
{
    return double(bmp.width()) * double(bmp.height()) / 1e6;
}

} // namespace bench
