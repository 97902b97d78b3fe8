// SPDX-License-Identifier: GPL-3.0-or-later
#include "imaging/codecs/pict/pict_codec.h"

#include "imaging/pl_exception.h"

#include <algorithm>

namespace imaging::pict {

bool sniff(std::span<const uint8_t> head)
{
    // Picture size (2 bytes) and frame (8 bytes), then the version opcode: 0x1101 for version 1,
    // 0x0011 0x02FF for version 2; with or without the 512-byte file preamble.
    for (size_t base : {size_t(512), size_t(0)}) {
        if (head.size() < base + 14)
            continue;
        const uint8_t* p = head.data() + base + 10;
        if (p[0] == 0x11 && p[1] == 0x01)
            return true;
        if (p[0] == 0x00 && p[1] == 0x11 && p[2] == 0x02 && p[3] == 0xFF)
            return true;
    }
    return false;
}

ImageInfo readHeader(ImageSource&, const DecodeLimits&)
{
    throw PLTextException(PLErrorCode::Unsupported, "PCT files cannot be read yet");
}

void decode(std::span<const uint8_t>, PLBmp&, const DecodeLimits&)
{
    throw PLTextException(PLErrorCode::Unsupported, "PCT files cannot be decoded yet");
}

} // namespace imaging::pict
