// SPDX-License-Identifier: GPL-3.0-or-later
#include "imaging/codecs/wmf/wmf_codec.h"

#include "imaging/pl_exception.h"

#include <algorithm>

namespace imaging::wmf {

bool sniff(std::span<const uint8_t> head)
{
    if (head.size() >= 22 && head[0] == 0xD7 && head[1] == 0xCD && head[2] == 0xC6 && head[3] == 0x9A)
        return true;
    // Plain header: type 1 (memory) or 2 (disk), header size 9 words, version 0x100 or 0x300.
    return head.size() >= 18 && (head[0] == 1 || head[0] == 2) && head[1] == 0 && head[2] == 9 &&
           head[3] == 0 && head[4] == 0 && (head[5] == 1 || head[5] == 3);
}

ImageInfo readHeader(ImageSource&, const DecodeLimits&)
{
    throw PLTextException(PLErrorCode::Unsupported, "WMF files cannot be read yet");
}

void decode(std::span<const uint8_t>, PLBmp&, const DecodeLimits&)
{
    throw PLTextException(PLErrorCode::Unsupported, "WMF files cannot be decoded yet");
}

} // namespace imaging::wmf
