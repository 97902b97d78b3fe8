// SPDX-License-Identifier: GPL-3.0-or-later
#include "imaging/codecs/pnm/pnm_codec.h"

#include "imaging/pl_exception.h"

#include <algorithm>

namespace imaging::pnm {

bool sniff(std::span<const uint8_t> head)
{
    return head.size() >= 3 && head[0] == 'P' && head[1] >= '1' && head[1] <= '6' &&
           (head[2] == ' ' || head[2] == '\t' || head[2] == '\n' || head[2] == '\r' || head[2] == '#');
}

ImageInfo readHeader(ImageSource&, const DecodeLimits&)
{
    throw PLTextException(PLErrorCode::Unsupported, "PGM/PPM files cannot be read yet");
}

void decode(std::span<const uint8_t>, PLBmp&, const DecodeLimits&)
{
    throw PLTextException(PLErrorCode::Unsupported, "PGM/PPM files cannot be decoded yet");
}

} // namespace imaging::pnm
