// SPDX-License-Identifier: GPL-3.0-or-later
#include "imaging/codecs/bmp/bmp_codec.h"

#include "imaging/pl_exception.h"

#include <algorithm>

namespace imaging::bmp {

bool sniff(std::span<const uint8_t> head)
{
    if (head.size() < 18 || head[0] != 'B' || head[1] != 'M')
        return false;
    const uint32_t infoSize = uint32_t(head[14]) | uint32_t(head[15]) << 8 |
                              uint32_t(head[16]) << 16 | uint32_t(head[17]) << 24;
    return infoSize == 12 || infoSize == 16 || infoSize == 40 || infoSize == 52 ||
           infoSize == 56 || infoSize == 64 || infoSize == 108 || infoSize == 124;
}

ImageInfo readHeader(ImageSource&, const DecodeLimits&)
{
    throw PLTextException(PLErrorCode::Unsupported, "BMP files cannot be read yet");
}

void decode(std::span<const uint8_t>, PLBmp&, const DecodeLimits&)
{
    throw PLTextException(PLErrorCode::Unsupported, "BMP files cannot be decoded yet");
}

} // namespace imaging::bmp
