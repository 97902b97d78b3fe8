// SPDX-License-Identifier: GPL-3.0-or-later
#include "measures/content_resolution.h"

#include <stdexcept>

namespace measures {

uint32_t measureContentResolution(const imaging::PLBmp&, int32_t, double)
{
    throw std::logic_error("content_resolution is not built yet");
}

} // namespace measures
