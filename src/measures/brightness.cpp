// SPDX-License-Identifier: GPL-3.0-or-later
#include "measures/brightness.h"

#include <stdexcept>

namespace measures {

double measureBrightness(const imaging::BitmapView&)
{
    throw std::logic_error("brightness is not built yet");
}

} // namespace measures
