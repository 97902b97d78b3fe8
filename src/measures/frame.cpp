// SPDX-License-Identifier: GPL-3.0-or-later
#include "measures/frame.h"

#include <stdexcept>

namespace measures {

FrameWidths measureFrame(const imaging::BitmapView&)
{
    throw std::logic_error("frame is not built yet");
}

} // namespace measures
