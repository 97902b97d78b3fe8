// SPDX-License-Identifier: GPL-3.0-or-later
#include "imaging/codecs/tiff/tiff_codec.h"

#include "imaging/pl_exception.h"

#include <algorithm>

namespace imaging::tiff {

bool sniff(std::span<const uint8_t> head)
{
    if (head.size() < 4)
        return false;
    const bool little = head[0] == 'I' && head[1] == 'I' && (head[2] == 42 || head[2] == 43) && head[3] == 0;
    const bool big = head[0] == 'M' && head[1] == 'M' && head[2] == 0 && (head[3] == 42 || head[3] == 43);
    // DOS EPS binary header: C5 D0 D3 C6, then the TIFF preview's offset and length at 20 and 24.
    const bool eps = head.size() >= 30 && head[0] == 0xC5 && head[1] == 0xD0 && head[2] == 0xD3 &&
                     head[3] == 0xC6 && (head[20] | head[21] | head[22] | head[23]) != 0 &&
                     (head[24] | head[25] | head[26] | head[27]) != 0;
    return little || big || eps;
}

ImageInfo readHeader(ImageSource&, const DecodeLimits&)
{
    throw PLTextException(PLErrorCode::Unsupported, "TIFF files cannot be read yet");
}

void decode(std::span<const uint8_t>, PLBmp&, const DecodeLimits&)
{
    throw PLTextException(PLErrorCode::Unsupported, "TIFF files cannot be decoded yet");
}

} // namespace imaging::tiff
