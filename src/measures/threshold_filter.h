// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "imaging/filter.h"

#include <cstdint>

namespace measures {

/// Band threshold into a 0/255 mask: a byte becomes 255 when minimum <= byte <= maximum, else 0.
/// The bounds are compared as bytes (their low 8 bits) and are both inclusive.
class PLFilterThresholdII : public imaging::PLFilter {
public:
    /// `channel` is the byte offset within the pixel that FilterInto reads.
    PLFilterThresholdII(int32_t minimum, int32_t maximum, int32_t channel);

    /// Thresholds the first width bytes of every row, which are the pixels of an L8 bitmap.
    void FilterInPlace(imaging::PLBmp& bmp) const override;
    /// Makes `dst` an L8 mask of the byte at offset `channel` of each source pixel.
    /// Throws std::invalid_argument when `channel` lies outside the source pixel.
    void FilterInto(const imaging::PLBmp& src, imaging::PLBmp& dst) const override;

private:
    uint8_t maskOf(uint8_t value) const
    {
        return value >= m_minimum && value <= m_maximum ? 255 : 0;
    }

    uint8_t m_minimum;
    uint8_t m_maximum;
    int32_t m_channel;
};

} // namespace measures
