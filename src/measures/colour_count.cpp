// SPDX-License-Identifier: GPL-3.0-or-later
#include "measures/colour_count.h"

#include <stdexcept>

namespace measures {

int32_t countColours(const imaging::BitmapView&)
{
    throw std::logic_error("colour_count is not built yet");
}

} // namespace measures
