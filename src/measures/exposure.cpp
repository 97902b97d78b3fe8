// SPDX-License-Identifier: GPL-3.0-or-later
#include "measures/exposure.h"

#include <stdexcept>

namespace measures {

Exposure measureExposure(const imaging::PLBmp&)
{
    throw std::logic_error("exposure is not built yet");
}

} // namespace measures
