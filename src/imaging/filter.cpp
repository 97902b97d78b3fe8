// SPDX-License-Identifier: GPL-3.0-or-later
#include "imaging/filter.h"

#include <utility>

namespace imaging {

void PLFilter::FilterInPlace(PLBmp& bmp) const
{
    PLBmp result;
    FilterInto(bmp, result);
    bmp = std::move(result);
}

void PLFilter::FilterInto(const PLBmp& src, PLBmp& dst) const
{
    if (&src != &dst)
        dst = src;
    FilterInPlace(dst);
}

} // namespace imaging
