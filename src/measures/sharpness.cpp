// SPDX-License-Identifier: GPL-3.0-or-later
#include "measures/sharpness.h"

#include <stdexcept>

namespace measures {

double measureSharpness(const imaging::BitmapView&)
{
    throw std::logic_error("sharpness is not built yet");
}

} // namespace measures
