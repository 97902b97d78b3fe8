// SPDX-License-Identifier: GPL-3.0-or-later
// A 12-megapixel picture with what photographs have: smooth shading, hard edges between
// objects, and sensor-like noise; seeded, so every run measures the same pixels.
#pragma once

#include "imaging/bitmap.h"

#include <cmath>
#include <cstdint>

namespace bench {

inline imaging::PLBmp syntheticPhotograph(int32_t width = 4000, int32_t height = 3000,
                                          uint32_t seed = 2026)
{
    imaging::PLBmp bmp;
    bmp.create(width, height, imaging::PixelFormat::X8R8G8B8);
    uint32_t state = seed;
    const auto noise = [&state] {
        state = state * 1664525u + 1013904223u;
        return int(state >> 28) - 8; // -8 to 7
    };
    const auto clampByte = [](double v) { return uint8_t(v < 0 ? 0 : v > 255 ? 255 : v); };
    for (int32_t y = 0; y < height; ++y) {
        uint8_t* pixel = bmp.row(y);
        const double fy = double(y) / height;
        for (int32_t x = 0; x < width; ++x, pixel += 4) {
            const double fx = double(x) / width;
            // Sky-like gradient above a horizon, ground below.
            double r = fy < 0.45 ? 90 + 120 * fy : 110 + 60 * std::sin(9 * fx) * fy;
            double g = fy < 0.45 ? 140 + 150 * fy : 100 + 40 * std::cos(7 * fx + 3 * fy);
            double b = fy < 0.45 ? 230 - 60 * fy : 60 + 30 * fx;
            // A sunlit wall and a dark disc with hard edges.
            if (fx > 0.15 && fx < 0.4 && fy > 0.3 && fy < 0.8) {
                r = 200 - 80 * fy;
                g = 170 - 60 * fy;
                b = 120 - 40 * fy;
            }
            const double dx = fx - 0.7;
            const double dy = (fy - 0.6) * 0.75;
            if (dx * dx + dy * dy < 0.01) {
                r = 30 + 20 * fx;
                g = 35;
                b = 45 + 30 * fy;
            }
            pixel[0] = clampByte(b + noise());
            pixel[1] = clampByte(g + noise());
            pixel[2] = clampByte(r + noise());
            pixel[3] = 255;
        }
    }
    return bmp;
}

} // namespace bench
