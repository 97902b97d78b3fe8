// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "imaging/filter.h"

namespace measures {

/// 3x3 minimum of an L8 bitmap, in place. With the zero-border flag the outermost rows and
/// columns become 0, so that only squares lying wholly inside the picture survive; without it
/// they take the minimum over the part of their neighbourhood inside the picture. A bitmap one
/// pixel high or wide is left unchanged. Bytes beyond the first width of a row are not touched.
/// Throws imaging::PLTextException(NoMemory) when the row buffers cannot be allocated.
class PLFilterErode : public imaging::PLFilter {
public:
    explicit PLFilterErode(const bool& zeroBorder) : m_zeroBorder(zeroBorder) { }

    void FilterInPlace(imaging::PLBmp& bmp) const override;

private:
    bool m_zeroBorder;
};

/// 3x3 maximum of an L8 bitmap, in place; border pixels take the maximum over the part of their
/// neighbourhood inside the picture. A bitmap one pixel high or wide is left unchanged.
/// Throws imaging::PLTextException(NoMemory) when the row buffers cannot be allocated.
class PLFilterDilate : public imaging::PLFilter {
public:
    void FilterInPlace(imaging::PLBmp& bmp) const override;
};

} // namespace measures
