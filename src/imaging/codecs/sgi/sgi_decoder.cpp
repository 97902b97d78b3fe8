// SPDX-License-Identifier: GPL-3.0-or-later
#include "imaging/codecs/sgi/sgi_codec.h"

#include "imaging/pl_exception.h"

#include <algorithm>

namespace imaging::sgi {

bool sniff(std::span<const uint8_t> head)
{
    return head.size() >= 512 && head[0] == 0x01 && head[1] == 0xDA && head[2] <= 1 &&
           (head[3] == 1 || head[3] == 2);
}

ImageInfo readHeader(ImageSource&, const DecodeLimits&)
{
    throw PLTextException(PLErrorCode::Unsupported, "SGI files cannot be read yet");
}

void decode(std::span<const uint8_t>, PLBmp&, const DecodeLimits&)
{
    throw PLTextException(PLErrorCode::Unsupported, "SGI files cannot be decoded yet");
}

} // namespace imaging::sgi
