// SPDX-License-Identifier: GPL-3.0-or-later
#include "imaging/codecs/wmf/wmf_codec.h"

#include "imaging/byte_reader.h"
#include "imaging/codecs/wmf/wmf_format.h"
#include "imaging/codecs/wmf/wmf_player.h"
#include "imaging/pl_exception.h"

#include <algorithm>

namespace imaging::wmf {

bool sniff(std::span<const uint8_t> head)
{
    if (head.size() >= kPlaceableSize && head[0] == 0xD7 && head[1] == 0xCD && head[2] == 0xC6
        && head[3] == 0x9A)
        return true;
    // Plain header: type 1 (memory) or 2 (disk), header size 9 words, version 0x100 or 0x300.
    return head.size() >= kHeaderSize && (head[0] == 1 || head[0] == 2) && head[1] == 0
           && head[2] == 9 && head[3] == 0 && head[4] == 0 && (head[5] == 1 || head[5] == 3);
}

ImageInfo readHeader(ImageSource& source, const DecodeLimits& limits)
{
    std::vector<uint8_t> bytes = source.prefix(kPlaceableSize + kHeaderSize);
    ByteReader key(bytes);
    if (key.u32le() != kPlaceableKey) {
        // Only the records tell the size of a plain metafile.
        if (source.size() > uint64_t(limits.maxFileBytes))
            throw PLTextException(PLErrorCode::TooLarge, "WMF file exceeds the file size limit");
        bytes = source.range(0, size_t(source.size()));
    }
    const WmfLayout layout = readLayout(bytes, limits);
    return ImageInfo {layout.width, layout.height, layout.resolution, layout.resolution};
}

void decode(std::span<const uint8_t> file, PLBmp& out, const DecodeLimits& limits)
{
    play(file, out, limits);
}

} // namespace imaging::wmf
