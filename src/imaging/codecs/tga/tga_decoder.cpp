// SPDX-License-Identifier: GPL-3.0-or-later
#include "imaging/codecs/tga/tga_codec.h"

#include "imaging/pl_exception.h"

#include <algorithm>

namespace imaging::tga {

bool sniff(std::span<const uint8_t> head)
{
    // TGA has no signature: accept only a header whose every field holds an allowed value.
    if (head.size() < 18)
        return false;
    const uint8_t colourMapType = head[1], imageType = head[2], pixelDepth = head[16];
    const uint8_t mapEntryBits = head[7];
    const uint16_t width = uint16_t(head[12] | head[13] << 8), height = uint16_t(head[14] | head[15] << 8);
    if (colourMapType > 1 || width == 0 || height == 0 || (head[17] & 0xC0) != 0)
        return false;
    switch (imageType) {
    case 1: case 9:
        return colourMapType == 1 && (pixelDepth == 8 || pixelDepth == 16) &&
               (mapEntryBits == 15 || mapEntryBits == 16 || mapEntryBits == 24 || mapEntryBits == 32);
    case 2: case 10:
        return pixelDepth == 15 || pixelDepth == 16 || pixelDepth == 24 || pixelDepth == 32;
    case 3: case 11:
        return pixelDepth == 8 || pixelDepth == 16;
    default:
        return false;
    }
}

ImageInfo readHeader(ImageSource&, const DecodeLimits&)
{
    throw PLTextException(PLErrorCode::Unsupported, "TGA files cannot be read yet");
}

void decode(std::span<const uint8_t>, PLBmp&, const DecodeLimits&)
{
    throw PLTextException(PLErrorCode::Unsupported, "TGA files cannot be decoded yet");
}

} // namespace imaging::tga
