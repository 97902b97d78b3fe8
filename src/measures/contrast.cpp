// SPDX-License-Identifier: GPL-3.0-or-later
#include "measures/contrast.h"

#include <stdexcept>

namespace measures {

ContrastResult measureContrast(const imaging::BitmapView&, double)
{
    throw std::logic_error("contrast is not built yet");
}

} // namespace measures
