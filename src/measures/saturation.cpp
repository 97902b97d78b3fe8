// SPDX-License-Identifier: GPL-3.0-or-later
#include "measures/saturation.h"

#include <stdexcept>

namespace measures {

double measureSaturation(const imaging::BitmapView&)
{
    throw std::logic_error("saturation is not built yet");
}

} // namespace measures
