// SPDX-License-Identifier: GPL-3.0-or-later
#include "imaging/codecs/jpeg/jpeg_codec.h"

#include "imaging/pl_exception.h"

#include <algorithm>

namespace imaging::jpeg {

bool sniff(std::span<const uint8_t> head)
{
    return head.size() >= 3 && head[0] == 0xFF && head[1] == 0xD8 && head[2] == 0xFF;
}

ImageInfo readHeader(ImageSource&, const DecodeLimits&)
{
    throw PLTextException(PLErrorCode::Unsupported, "JPEG files cannot be read yet");
}

void decode(std::span<const uint8_t>, PLBmp&, const DecodeLimits&)
{
    throw PLTextException(PLErrorCode::Unsupported, "JPEG files cannot be decoded yet");
}

void decode(std::span<const uint8_t>, PLBmp&, const DecodeLimits&, const DecodeOptions&)
{
    throw PLTextException(PLErrorCode::Unsupported, "JPEG files cannot be decoded yet");
}

} // namespace imaging::jpeg
