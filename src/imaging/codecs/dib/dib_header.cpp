// SPDX-License-Identifier: GPL-3.0-or-later
#include "imaging/codecs/dib/dib_header.h"

namespace imaging::dib {

InfoFields readInfoFields(ByteReader& r, uint32_t size, MaskFields masks)
{
    InfoFields f;
    if (size == kCoreHeaderSize) {
        f.width = r.u16le();
        f.height = r.u16le();
        f.planes = r.u16le();
        f.bitCount = r.u16le();
        return f;
    }
    f.width = r.s32le();
    f.height = r.s32le();
    f.planes = r.u16le();
    f.bitCount = r.u16le();
    const auto field = [&](uint32_t end) { return size >= end ? r.u32le() : 0u; };
    f.compression = field(20);
    field(24); // image size: a hint, recomputed from the dimensions
    f.xPelsPerMeter = int32_t(field(28));
    f.yPelsPerMeter = int32_t(field(32));
    f.colorsUsed = field(36);
    field(40); // important colours
    const bool withMasks = masks == MaskFields::AnyLongHeader || isWindowsHeaderSize(size);
    if (withMasks && size >= kV2HeaderSize) {
        for (int i = 0; i < (size >= kV3HeaderSize ? 4 : 3); ++i)
            f.masks[i] = r.u32le();
    }
    return f;
}

} // namespace imaging::dib
