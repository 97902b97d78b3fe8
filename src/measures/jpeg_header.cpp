// SPDX-License-Identifier: GPL-3.0-or-later
#include "measures/jpeg_header.h"

#include <stdexcept>

namespace measures {

JpegHeaderReader* openJpegReader()
{
    throw std::logic_error("the JPEG header reader is not built yet");
}

bool readJpegSize(JpegHeaderReader&, const std::string&, int32_t&, int32_t&)
{
    return false;
}

void closeJpegReader(JpegHeaderReader*) {}

} // namespace measures
