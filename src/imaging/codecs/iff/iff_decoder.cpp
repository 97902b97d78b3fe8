// SPDX-License-Identifier: GPL-3.0-or-later
#include "imaging/codecs/iff/iff_codec.h"

#include "imaging/pl_exception.h"

#include <algorithm>

namespace imaging::iff {

bool sniff(std::span<const uint8_t> head)
{
    return head.size() >= 12 && head[0] == 'F' && head[1] == 'O' && head[2] == 'R' &&
           head[3] == 'M' &&
           ((head[8] == 'I' && head[9] == 'L' && head[10] == 'B' && head[11] == 'M') ||
            (head[8] == 'P' && head[9] == 'B' && head[10] == 'M' && head[11] == ' '));
}

ImageInfo readHeader(ImageSource&, const DecodeLimits&)
{
    throw PLTextException(PLErrorCode::Unsupported, "IFF files cannot be read yet");
}

void decode(std::span<const uint8_t>, PLBmp&, const DecodeLimits&)
{
    throw PLTextException(PLErrorCode::Unsupported, "IFF files cannot be decoded yet");
}

} // namespace imaging::iff
