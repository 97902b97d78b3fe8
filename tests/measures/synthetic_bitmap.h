// SPDX-License-Identifier: GPL-3.0-or-later
// Pictures built pixel by pixel for the measure tests, and photographs decoded by an independent
// decoder into the same 32-bit bitmap.
#pragma once

#include "imaging/bitmap.h"
#include "support/test_support.h"

#include <cstdint>
#include <string>

namespace testsupport {

struct Rgb {
    uint8_t r = 0;
    uint8_t g = 0;
    uint8_t b = 0;
    uint8_t fourth = 255;
};

inline Rgb grey(uint8_t level)
{
    return {level, level, level};
}

/// A 32-bit bitmap whose pixel (x, y) is colourAt(x, y), row 0 at the top.
template <typename ColourAt>
imaging::PLBmp makeBitmap(int32_t width, int32_t height, ColourAt colourAt)
{
    imaging::PLBmp bmp;
    bmp.create(width, height, imaging::PixelFormat::A8R8G8B8);
    for (int32_t y = 0; y < height; ++y) {
        uint8_t* pixel = bmp.row(y);
        for (int32_t x = 0; x < width; ++x, pixel += 4) {
            const Rgb c = colourAt(x, y);
            pixel[0] = c.b;
            pixel[1] = c.g;
            pixel[2] = c.r;
            pixel[3] = c.fourth;
        }
    }
    return bmp;
}

inline imaging::PLBmp uniformBitmap(int32_t width, int32_t height, Rgb colour)
{
    return makeBitmap(width, height, [colour](int32_t, int32_t) { return colour; });
}

/// A single-channel bitmap whose pixel (x, y) is levelAt(x, y).
template <typename LevelAt>
imaging::PLBmp makeGreyBitmap(int32_t width, int32_t height, LevelAt levelAt)
{
    imaging::PLBmp bmp;
    bmp.create(width, height, imaging::PixelFormat::L8);
    for (int32_t y = 0; y < height; ++y) {
        for (int32_t x = 0; x < width; ++x)
            bmp.row(y)[x] = levelAt(x, y);
    }
    return bmp;
}

/// A small deterministic generator for noise pictures (the same sequence on every platform).
class SeededNoise {
public:
    explicit SeededNoise(uint32_t seed) : m_state(seed) { }
    uint8_t next()
    {
        m_state = m_state * 1664525u + 1013904223u;
        return uint8_t(m_state >> 24);
    }

private:
    uint32_t m_state;
};

/// A photograph under tests/data decoded by djpeg (floating-point IDCT, as the JPEG decoder
/// does) or pngtopnm, as a 32-bit bitmap with an opaque fourth byte. The reference script under
/// tests/measures/reference decodes with the same commands.
inline imaging::PLBmp decodeWithReferenceDecoder(const std::string& relativePath)
{
    const std::string path = shellQuote(dataPath(relativePath));
    const bool png = relativePath.size() > 4 && relativePath.ends_with(".png");
    const RgbImage image =
        runPnmCommand(png ? "pngtopnm " + path : "djpeg -dct float -pnm " + path);
    return makeBitmap(image.width, image.height, [&image](int32_t x, int32_t y) {
        const uint8_t* p =
            &image.pixels[(size_t(y) * size_t(image.width) + size_t(x)) * size_t(image.channels)];
        return image.channels == 3 ? Rgb {p[0], p[1], p[2]} : grey(p[0]);
    });
}

} // namespace testsupport
