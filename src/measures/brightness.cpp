// SPDX-License-Identifier: GPL-3.0-or-later
#include "measures/brightness.h"

#include "measures/channel.h"

namespace measures {

double measureBrightness(const imaging::BitmapView& bmp)
{
    double red = 0;
    double green = 0;
    double blue = 0;
    channelMeans(bmp, red, green, blue);
    return (0.71516 * green + 0.212671 * red) + 0.072169 * blue;
}

} // namespace measures
