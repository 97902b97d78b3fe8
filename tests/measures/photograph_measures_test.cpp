// SPDX-License-Identifier: GPL-3.0-or-later
// Every measure on real photographs against values computed independently by
// tests/measures/reference/photograph_measures_reference.py (see its README).
#include "measures/colour_balance.h"
#include "measures/colour_count.h"
#include "measures/contrast.h"
#include "measures/frame.h"
#include "measures/noise.h"
#include "measures/saturation.h"
#include "measures/sharpness.h"

#include "measures/synthetic_bitmap.h"

#include <gtest/gtest.h>

using namespace measures;
using namespace testsupport;

namespace {

struct PhotographCase {
    const char* file;
    double noise;
    double contrast;
    uint32_t minLuminance;
    uint32_t maxLuminance;
    int32_t colours;
    FrameWidths frame;
    double saturation;
    double colourBalance;
    double sharpness;
};

// The photograph inside a light grey border 6, 4, 9 and 3 pixels wide (left, top, right, bottom).
imaging::PLBmp framedBitmap(const imaging::PLBmp& photo)
{
    return makeBitmap(photo.width() + 15, photo.height() + 7, [&](int32_t x, int32_t y) {
        if (x < 6 || y < 4 || x >= photo.width() + 6 || y >= photo.height() + 4)
            return grey(250);
        const uint8_t* p = photo.row(y - 4) + 4 * (x - 6);
        return Rgb {p[2], p[1], p[0]};
    });
}

} // namespace

// Apart from sharpness, which goes through a different transform, the reference repeats every
// double operation in the same order: the values must agree exactly.
TEST(MeasuresOnPhotographs, AgreeWithTheReferenceScript)
{
    const PhotographCase cases[] = {
        {"cat.jpg",
         5.463541666666667,
         21.73003730486511,
         10,
         231,
         15684,
         {0, 0, 0, 0},
         18.30299235990865,
         24.17262081754363,
         0.06875},
        {"FujiFilm_DX-5.jpg",
         13.551330798479087,
         40.73597107847396,
         1,
         226,
         36393,
         {0, 0, 0, 0},
         22.27669440163909,
         48.81787172085441,
         0.27756653992395436},
        {"ps_testcard_rgb_maya.png",
         1.6490880484820232,
         66.79640079958294,
         0,
         255,
         534,
         {0, 0, 0, 0},
         36.72778189478008,
         27.385265776838253,
         0.4961832061068702},
        {"framed cat.jpg",
         5.07100126895885,
         30.440679406200434,
         10,
         250,
         15685,
         {6, 4, 9, 3},
         16.987972847192996,
         23.574886638748723,
         0.1761194029850746},
    };
    for (const PhotographCase& c : cases) {
        SCOPED_TRACE(c.file);
        const std::string file = c.file;
        const bool framed = file.starts_with("framed ");
        const imaging::PLBmp photo =
            decodeWithReferenceDecoder("photos/" + (framed ? file.substr(7) : file));
        const imaging::PLBmp bmp = framed ? framedBitmap(photo) : photo;
        const imaging::BitmapView view = bmp.view();

        EXPECT_EQ(measureNoise(view, 10.0), c.noise);
        const ContrastResult contrast = measureContrast(view, 0.01);
        EXPECT_EQ(contrast.contrast, c.contrast);
        EXPECT_EQ(contrast.minLuminance, c.minLuminance);
        EXPECT_EQ(contrast.maxLuminance, c.maxLuminance);
        EXPECT_EQ(countColours(view), c.colours);
        const FrameWidths frame = measureFrame(view);
        EXPECT_EQ(frame.left, c.frame.left);
        EXPECT_EQ(frame.top, c.frame.top);
        EXPECT_EQ(frame.right, c.frame.right);
        EXPECT_EQ(frame.bottom, c.frame.bottom);
        EXPECT_EQ(measureSaturation(view), c.saturation);
        EXPECT_EQ(measureColourBalance(view), c.colourBalance);
        EXPECT_EQ(measureSharpness(view), c.sharpness);
    }
}
