// SPDX-License-Identifier: GPL-3.0-or-later
// Whole-picture checks on real photographs against values computed independently, from the same
// reference decoders' pixels, by tests/measures/reference/photo_exposure_resolution_reference.py.
#include "measures/brightness.h"
#include "measures/content_resolution.h"
#include "measures/exposure.h"

#include "bitmap_builders.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <string>

namespace {

struct Photo {
    const char* file;
    const char* decoder;
    int width, height;
    double brightness, shadows, highlights;
    uint32_t contentResolution;
};

const Photo kPhotos[] = {
    {"photos/cat.jpg", "djpeg -dct float -pnm", 320, 240, 140.88907033464844, 0.0, 0.0, 88},
    {"photos/pil123p.png", "pngtopnm", 162, 150, 18.61260743, 0.7440329218106997, 0.0, 100},
};

TEST(PhotoMeasures, MatchTheIndependentReference)
{
    for (const Photo& p : kPhotos) {
        SCOPED_TRACE(p.file);
        const testsupport::RgbImage image = testsupport::runPnmCommand(
            std::string(p.decoder) + " " + testsupport::shellQuote(testsupport::dataPath(p.file))
            + " 2>/dev/null");
        const imaging::PLBmp bmp = bitmaps::fromReference(image);
        ASSERT_EQ(bmp.width(), p.width);
        ASSERT_EQ(bmp.height(), p.height);
        EXPECT_EQ(measures::measureBrightness(bmp.view()), p.brightness);
        const measures::Exposure exposure = measures::measureExposure(bmp);
        EXPECT_EQ(exposure.shadows, p.shadows);
        EXPECT_EQ(exposure.highlights, p.highlights);
        EXPECT_EQ(measures::measureContentResolution(bmp, 60, 0.0), p.contentResolution);
    }
}

} // namespace
