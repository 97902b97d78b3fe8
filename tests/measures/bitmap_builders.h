// SPDX-License-Identifier: GPL-3.0-or-later
// Small bitmaps built in the tests of the exposure, filter, resampling and content-resolution
// measures.
#pragma once

#include "imaging/bitmap.h"
#include "support/test_support.h"

#include <cstdint>
#include <functional>
#include <random>

namespace bitmaps {

struct Rgb {
    uint8_t r, g, b;
};

/// A 32-bit picture whose pixel (x, y) is colour(x, y); the fourth byte is `fourth`.
inline imaging::PLBmp colourPicture(int32_t width, int32_t height,
                                    const std::function<Rgb(int32_t, int32_t)>& colour,
                                    uint8_t fourth = 0)
{
    imaging::PLBmp bmp;
    bmp.create(width, height, imaging::PixelFormat::X8R8G8B8);
    for (int32_t y = 0; y < height; ++y) {
        uint8_t* row = bmp.row(y);
        for (int32_t x = 0; x < width; ++x) {
            const Rgb c = colour(x, y);
            row[4 * x] = c.b;
            row[4 * x + 1] = c.g;
            row[4 * x + 2] = c.r;
            row[4 * x + 3] = fourth;
        }
    }
    return bmp;
}

inline imaging::PLBmp uniformPicture(int32_t width, int32_t height, Rgb colour)
{
    return colourPicture(width, height, [&](int32_t, int32_t) { return colour; });
}

/// An L8 bitmap whose pixel (x, y) is grey(x, y).
inline imaging::PLBmp greyPicture(int32_t width, int32_t height,
                                  const std::function<uint8_t(int32_t, int32_t)>& grey)
{
    imaging::PLBmp bmp;
    bmp.create(width, height, imaging::PixelFormat::L8);
    for (int32_t y = 0; y < height; ++y)
        for (int32_t x = 0; x < width; ++x)
            bmp.row(y)[x] = grey(x, y);
    return bmp;
}

/// Seeded noise in every byte of a 32-bit picture.
inline imaging::PLBmp noisePicture(int32_t width, int32_t height, uint32_t seed)
{
    std::mt19937 random(seed);
    return colourPicture(width, height, [&](int32_t, int32_t) {
        return Rgb {uint8_t(random()), uint8_t(random()), uint8_t(random())};
    });
}

/// A 32-bit picture from an independent decoder's RGB or grey output.
inline imaging::PLBmp fromReference(const testsupport::RgbImage& image)
{
    return colourPicture(image.width, image.height, [&](int32_t x, int32_t y) {
        const size_t at = (size_t(y) * size_t(image.width) + size_t(x)) * size_t(image.channels);
        if (image.channels == 1)
            return Rgb {image.pixels[at], image.pixels[at], image.pixels[at]};
        return Rgb {image.pixels[at], image.pixels[at + 1], image.pixels[at + 2]};
    });
}

} // namespace bitmaps
