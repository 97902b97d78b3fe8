// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "imaging/bitmap.h"

namespace imaging {

/// A bitmap filter, applied from a source into a destination or in place. Each form is supplied
/// in terms of the other, so a filter overrides one of them or both. Filters are immutable after
/// construction and may be applied any number of times.
class PLFilter {
public:
    virtual ~PLFilter() = default;

    /// Filters `bmp` in place; by default through FilterInto a temporary bitmap.
    virtual void FilterInPlace(PLBmp& bmp) const;
    /// Fills `dst` from `src`; by default a copy of `src` filtered in place.
    virtual void FilterInto(const PLBmp& src, PLBmp& dst) const;
};

} // namespace imaging
