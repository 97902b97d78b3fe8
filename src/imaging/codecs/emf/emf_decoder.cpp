// SPDX-License-Identifier: GPL-3.0-or-later
#include "imaging/codecs/emf/emf_codec.h"

#include "imaging/codecs/emf/emf_player.h"
#include "imaging/pl_exception.h"

namespace imaging::emf {

bool sniff(std::span<const uint8_t> head)
{
    // The first record is EMR_HEADER (type 1) and carries the signature " EMF" at offset 40.
    return head.size() >= kMinHeaderSize && head[0] == 1 && head[1] == 0 && head[2] == 0
           && head[3] == 0 && head[40] == ' ' && head[41] == 'E' && head[42] == 'M'
           && head[43] == 'F';
}

ImageInfo readHeader(ImageSource& source, const DecodeLimits& limits)
{
    const std::vector<uint8_t> head = source.prefix(kMinHeaderSize);
    const EmfLayout layout = readLayout(head, limits);
    return ImageInfo {layout.width, layout.height, layout.resolution, layout.resolution};
}

void decode(std::span<const uint8_t> file, PLBmp& out, const DecodeLimits& limits)
{
    play(file, out, limits);
}

} // namespace imaging::emf
