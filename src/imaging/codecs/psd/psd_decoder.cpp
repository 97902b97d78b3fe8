// SPDX-License-Identifier: GPL-3.0-or-later
#include "imaging/codecs/psd/psd_codec.h"

#include "imaging/pl_exception.h"

#include <algorithm>

namespace imaging::psd {

bool sniff(std::span<const uint8_t> head)
{
    return head.size() >= 26 && head[0] == '8' && head[1] == 'B' && head[2] == 'P' &&
           head[3] == 'S' && head[4] == 0 && (head[5] == 1 || head[5] == 2);
}

ImageInfo readHeader(ImageSource&, const DecodeLimits&)
{
    throw PLTextException(PLErrorCode::Unsupported, "PSD files cannot be read yet");
}

void decode(std::span<const uint8_t>, PLBmp&, const DecodeLimits&)
{
    throw PLTextException(PLErrorCode::Unsupported, "PSD files cannot be decoded yet");
}

} // namespace imaging::psd
