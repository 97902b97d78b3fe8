// SPDX-License-Identifier: GPL-3.0-or-later
#include "imaging/codecs/emf/emf_codec.h"

#include "imaging/pl_exception.h"

#include <algorithm>

namespace imaging::emf {

bool sniff(std::span<const uint8_t> head)
{
    // The first record is EMR_HEADER (type 1) and carries the signature " EMF" at offset 40.
    return head.size() >= 88 && head[0] == 1 && head[1] == 0 && head[2] == 0 && head[3] == 0 &&
           head[40] == ' ' && head[41] == 'E' && head[42] == 'M' && head[43] == 'F';
}

ImageInfo readHeader(ImageSource&, const DecodeLimits&)
{
    throw PLTextException(PLErrorCode::Unsupported, "EMF files cannot be read yet");
}

void decode(std::span<const uint8_t>, PLBmp&, const DecodeLimits&)
{
    throw PLTextException(PLErrorCode::Unsupported, "EMF files cannot be decoded yet");
}

} // namespace imaging::emf
