// SPDX-License-Identifier: GPL-3.0-or-later
#include "measures/noise.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace measures {

namespace {

constexpr int kMaxDistance = 3 * 255;

// Four pixels at a time. The compiler's generic vectors map onto SSE2 or NEON and need no
// intrinsics; every lane does exact integer work, so the count is the same as pixel by pixel.
using Bytes16 = uint8_t __attribute__((vector_size(16)));
using Lanes4 = int32_t __attribute__((vector_size(16)));

// A grey pixel stands for blue = green = red = its byte, as in its 32-bit copy.
int colourDistance(const uint8_t* p, const uint8_t* q, int bytesPerPixel)
{
    if (bytesPerPixel == 1)
        return 3 * std::abs(p[0] - q[0]);
    return std::abs(p[0] - q[0]) + std::abs(p[1] - q[1]) + std::abs(p[2] - q[2]);
}

// Distances are whole numbers, so "distance > threshold" in double becomes an integer compare
// against the smallest distance that passes; a NaN threshold lets none pass.
int smallestDistanceAbove(double threshold)
{
    int d = 0;
    while (d <= kMaxDistance && !(double(d) > threshold))
        ++d;
    return d;
}

// Any pixel at all, with its neighbours inside the picture: corners, edges, single rows and
// columns, and whatever the vector loop leaves over.
bool isolatedAt(const imaging::BitmapView& bmp, int32_t x, int32_t y, int minApart)
{
    const int bpp = bmp.bytesPerPixel;
    const uint8_t* p = bmp.row(y) + bpp * ptrdiff_t(x);
    for (int32_t ny = y - 1; ny <= y + 1; ++ny) {
        if (ny < 0 || ny >= bmp.height)
            continue;
        for (int32_t nx = x - 1; nx <= x + 1; ++nx) {
            if (nx < 0 || nx >= bmp.width || (nx == x && ny == y))
                continue;
            if (colourDistance(bmp.row(ny) + bpp * ptrdiff_t(nx), p, bpp) < minApart)
                return false;
        }
    }
    return true;
}

Bytes16 load(const uint8_t* p)
{
    Bytes16 v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

// Per lane: -1 where the colour distance of the two pixels is below minApart, else 0.
Lanes4 closeLanes(Bytes16 a, Bytes16 b, Lanes4 minApart)
{
    const Bytes16 below = reinterpret_cast<Bytes16>(a < b);
    const Bytes16 difference = ((a - b) ^ below) - below; // |a - b| per byte
    const Lanes4 d = reinterpret_cast<Lanes4>(difference);
    const Lanes4 distance = (d & 0xFF) + ((d >> 8) & 0xFF) + ((d >> 16) & 0xFF);
    return distance < minApart;
}

// Isolated pixels among x = first, first + 1, ... of an interior row, four at a time while all
// eight neighbours of the four lie inside the picture. Returns the first x not yet examined.
int32_t countInteriorRun(const imaging::BitmapView& bmp, int32_t y, int32_t first, int minApart,
                         uint32_t& isolated)
{
    const uint8_t* above = bmp.row(y - 1);
    const uint8_t* here = bmp.row(y);
    const uint8_t* below = bmp.row(y + 1);
    const Lanes4 limit = {minApart, minApart, minApart, minApart};
    Lanes4 counts = {0, 0, 0, 0};
    int32_t x = first;
    for (; x + 4 <= bmp.width - 1; x += 4) {
        const ptrdiff_t at = 4 * ptrdiff_t(x);
        const Bytes16 p = load(here + at);
        const Lanes4 close =
            closeLanes(load(here + at - 4), p, limit) | closeLanes(load(here + at + 4), p, limit)
            | closeLanes(load(above + at - 4), p, limit) | closeLanes(load(above + at), p, limit)
            | closeLanes(load(above + at + 4), p, limit)
            | closeLanes(load(below + at - 4), p, limit) | closeLanes(load(below + at), p, limit)
            | closeLanes(load(below + at + 4), p, limit);
        counts += close + 1; // 1 where no neighbour is close
    }
    isolated += uint32_t(counts[0] + counts[1] + counts[2] + counts[3]);
    return x;
}

} // namespace

double measureNoise(const imaging::BitmapView& bmp, double threshold)
{
    const int32_t width = bmp.width;
    const int32_t height = bmp.height;
    if (width <= 0 || height <= 0 || (width == 1 && height == 1))
        return 0.0;
    const int minApart = smallestDistanceAbove(threshold);

    uint32_t isolated = 0;
    for (int32_t y = 0; y < height; ++y) {
        int32_t x = 0;
        if (y > 0 && y + 1 < height && width > 2 && !bmp.isSingleChannel()) {
            isolated += isolatedAt(bmp, 0, y, minApart) ? 1 : 0;
            x = countInteriorRun(bmp, y, 1, minApart, isolated);
        }
        for (; x < width; ++x)
            isolated += isolatedAt(bmp, x, y, minApart) ? 1 : 0;
    }
    const uint32_t pixels = uint32_t(width) * uint32_t(height);
    return double(isolated) * 100.0 / double(pixels);
}

} // namespace measures
