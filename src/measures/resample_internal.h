// SPDX-License-Identifier: GPL-3.0-or-later
// resampleChannel with a chosen instruction level, so that tests can hold the plain and the
// vectorised forms against each other.
#pragma once

#include "measures/resample_passes.h"

#include <cstdint>

namespace measures {

bool resampleChannelWith(const uint8_t* source, int32_t sourceWidth, int32_t sourceHeight,
                         uint8_t* dest, int32_t destWidth, int32_t destHeight,
                         resampling::SimdLevel level);

} // namespace measures
