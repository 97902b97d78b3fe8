// SPDX-License-Identifier: GPL-3.0-or-later
#include "imaging/codecs/gif/gif_codec.h"

#include "imaging/pl_exception.h"

#include <algorithm>

namespace imaging::gif {

bool sniff(std::span<const uint8_t> head)
{
    return head.size() >= 6 && head[0] == 'G' && head[1] == 'I' && head[2] == 'F' &&
           head[3] == '8' && (head[4] == '7' || head[4] == '9') && head[5] == 'a';
}

ImageInfo readHeader(ImageSource&, const DecodeLimits&)
{
    throw PLTextException(PLErrorCode::Unsupported, "GIF files cannot be read yet");
}

void decode(std::span<const uint8_t>, PLBmp&, const DecodeLimits&)
{
    throw PLTextException(PLErrorCode::Unsupported, "GIF files cannot be decoded yet");
}

} // namespace imaging::gif
