// SPDX-License-Identifier: GPL-3.0-or-later
#include "measures/colour_balance.h"

#include <stdexcept>

namespace measures {

double measureColourBalance(const imaging::BitmapView&)
{
    throw std::logic_error("colour_balance is not built yet");
}

} // namespace measures
