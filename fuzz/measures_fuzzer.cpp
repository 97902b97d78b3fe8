// SPDX-License-Identifier: GPL-3.0-or-later
// Feeds arbitrary small pictures to every measure. The first bytes choose the width, the height
// and whether the picture is grey or colour; the rest are its pixels, repeated to fill it. Any
// outcome other than a result (a crash, a sanitizer report, a hang) is a finding.
#include "imaging/bitmap.h"
#include "measures/brightness.h"
#include "measures/colour_balance.h"
#include "measures/colour_count.h"
#include "measures/content_resolution.h"
#include "measures/contrast.h"
#include "measures/exposure.h"
#include "measures/frame.h"
#include "measures/noise.h"
#include "measures/saturation.h"
#include "measures/sharpness.h"

#include <cstddef>
#include <cstdint>
#include <iostream>

namespace {

// Pictures up to 96 x 96: every edge case of the measures (single rows and columns, widths
// around the vector steps) without slowing the search down.
constexpr int32_t kMaxSide = 96;

imaging::PLBmp pictureFrom(const uint8_t* data, size_t size)
{
    imaging::PLBmp bmp;
    if (size < 4)
        return bmp;
    const int32_t width = 1 + data[0] % kMaxSide;
    const int32_t height = 1 + data[1] % kMaxSide;
    const bool grey = data[2] & 1;
    data += 3;
    size -= 3;
    bmp.create(width, height, grey ? imaging::PixelFormat::L8 : imaging::PixelFormat::X8R8G8B8);
    const int32_t rowBytes = grey ? width : 4 * width;
    size_t next = 0;
    for (int32_t y = 0; y < height; ++y) {
        uint8_t* row = bmp.row(y);
        for (int32_t i = 0; i < rowBytes; ++i) {
            row[i] = data[next];
            next = next + 1 == size ? 0 : next + 1;
        }
    }
    return bmp;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    // Sharpness announces every transform on standard output.
    std::cout.rdbuf(nullptr);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const imaging::PLBmp bmp = pictureFrom(data, size);
    if (bmp.empty())
        return 0;
    const imaging::BitmapView view = bmp.view();
    measures::measureContentResolution(bmp, 60, 0.0, 1);
    measures::measureSharpness(view);
    measures::measureNoise(view, 10.0);
    measures::measureContrast(view, 0.01);
    measures::measureBrightness(view);
    measures::measureExposure(bmp);
    measures::measureColourBalance(view);
    measures::measureSaturation(view);
    measures::countColours(view);
    measures::measureFrame(view);
    return 0;
}
