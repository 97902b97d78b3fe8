// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "imaging/bitmap.h"

namespace measures {

struct Exposure {
    double shadows = 0;    ///< fraction (0 to 1) of the area covered by 5x5 squares of grey 0 to 3
    double highlights = 0; ///< fraction covered by 5x5 squares of grey 253 to 255
};

/// Highlights and shadows; both 0 for a picture narrower or lower than 5 pixels. Specks, thin
/// lines and squares smaller than 5x5 do not count. Throws std::bad_alloc or
/// imaging::PLTextException(NoMemory) when the grey mask cannot be allocated, so that the
/// analysis run marks the file as failed.
Exposure measureExposure(const imaging::PLBmp& bmp);

} // namespace measures
