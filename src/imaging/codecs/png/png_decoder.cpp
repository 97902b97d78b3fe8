// SPDX-License-Identifier: GPL-3.0-or-later
#include "imaging/codecs/png/png_codec.h"

#include "imaging/pl_exception.h"

#include <algorithm>

namespace imaging::png {

bool sniff(std::span<const uint8_t> head)
{
    static const uint8_t kMagic[8] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
    return head.size() >= 8 && std::equal(kMagic, kMagic + 8, head.begin());
}

ImageInfo readHeader(ImageSource&, const DecodeLimits&)
{
    throw PLTextException(PLErrorCode::Unsupported, "PNG files cannot be read yet");
}

void decode(std::span<const uint8_t>, PLBmp&, const DecodeLimits&)
{
    throw PLTextException(PLErrorCode::Unsupported, "PNG files cannot be decoded yet");
}

} // namespace imaging::png
