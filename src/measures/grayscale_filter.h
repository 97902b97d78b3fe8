// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "imaging/filter.h"

namespace measures {

/// Converts a 32-bit bitmap into an L8 bitmap of the same size and resolution; each grey byte is
/// the luminance (G·0.71516 + R·0.212671) + B·0.072169 truncated toward zero. A single-channel
/// source is copied unchanged.
class PLFilterGrayscale : public imaging::PLFilter {
public:
    void FilterInto(const imaging::PLBmp& src, imaging::PLBmp& dst) const override;
};

} // namespace measures
