// SPDX-License-Identifier: GPL-3.0-or-later
#include "measures/exposure.h"

#include "measures/channel.h"
#include "measures/grayscale_filter.h"
#include "measures/morphology_filter.h"
#include "measures/threshold_filter.h"

namespace measures {

namespace {

// Share of the picture covered by 5x5 squares whose grey levels all lie in minimum..maximum:
// two erosions with a zero border keep the centres of such squares, two dilations grow them
// back to the squares.
double coveredShare(const imaging::PLBmp& grey, imaging::PLBmp& mask, int32_t minimum,
                    int32_t maximum)
{
    const bool zeroBorder = true;
    const PLFilterErode erode(zeroBorder);
    const PLFilterDilate dilate;
    PLFilterThresholdII(minimum, maximum, 0).FilterInto(grey, mask);
    erode.FilterInPlace(mask);
    erode.FilterInPlace(mask);
    dilate.FilterInPlace(mask);
    dilate.FilterInPlace(mask);
    double mean = 0;
    channelMeans(mask.view(), mean, mean, mean);
    return mean / 255.0;
}

} // namespace

Exposure measureExposure(const imaging::PLBmp& bmp)
{
    Exposure result;
    if (bmp.height() < 5 || bmp.width() < 5)
        return result;
    // The grey picture is made once and thresholded twice.
    imaging::PLBmp grey;
    PLFilterGrayscale().FilterInto(bmp, grey);
    imaging::PLBmp mask;
    result.highlights = coveredShare(grey, mask, 253, 255);
    result.shadows = coveredShare(grey, mask, 0, 3);
    return result;
}

} // namespace measures
