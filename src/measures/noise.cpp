// SPDX-License-Identifier: GPL-3.0-or-later
#include "measures/noise.h"

#include <stdexcept>

namespace measures {

double measureNoise(const imaging::BitmapView&, double)
{
    throw std::logic_error("noise is not built yet");
}

} // namespace measures
