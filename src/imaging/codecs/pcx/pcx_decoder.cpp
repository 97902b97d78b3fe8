// SPDX-License-Identifier: GPL-3.0-or-later
#include "imaging/codecs/pcx/pcx_codec.h"

#include "imaging/pl_exception.h"

#include <algorithm>

namespace imaging::pcx {

bool sniff(std::span<const uint8_t> head)
{
    return head.size() >= 128 && head[0] == 0x0A && head[1] <= 5 && head[1] != 1 &&
           head[2] <= 1 && (head[3] == 1 || head[3] == 2 || head[3] == 4 || head[3] == 8);
}

ImageInfo readHeader(ImageSource&, const DecodeLimits&)
{
    throw PLTextException(PLErrorCode::Unsupported, "PCX files cannot be read yet");
}

void decode(std::span<const uint8_t>, PLBmp&, const DecodeLimits&)
{
    throw PLTextException(PLErrorCode::Unsupported, "PCX files cannot be decoded yet");
}

} // namespace imaging::pcx
