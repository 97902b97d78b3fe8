// SPDX-License-Identifier: GPL-3.0-or-later
// The fields of the DIB information header, read once for the BMP decoder and the metafiles'
// DIB reader. Each caller checks the header size and the values against its own rules first
// and after.
#pragma once

#include "imaging/byte_reader.h"
#include "imaging/codecs/dib/dib_format.h"

#include <cstdint>

namespace imaging::dib {

/// The information header's fields, whatever its variant.
struct InfoFields {
    int32_t width = 0;           ///< biWidth (OS/2 1.x: an unsigned 16-bit field)
    int32_t height = 0;          ///< biHeight: negative when rows are stored from the top
    uint16_t planes = 0;         ///< biPlanes
    uint16_t bitCount = 0;       ///< biBitCount
    uint32_t compression = kRgb; ///< biCompression, see Compression
    int32_t xPelsPerMeter = 0;   ///< 0 = unknown
    int32_t yPelsPerMeter = 0;
    uint32_t colorsUsed = 0;          ///< biClrUsed: palette entries, 0 = all the bit depth allows
    uint32_t masks[4] = {0, 0, 0, 0}; ///< red, green, blue, alpha, where the header holds them
};

/// True for the sizes of the Windows headers (40, 52, 56, 108, 124); the other sizes of 12 and
/// from 16 to 64 bytes are OS/2's.
constexpr bool isWindowsHeaderSize(uint32_t size)
{
    return size == kInfoHeaderSize || size == kV2HeaderSize || size == kV3HeaderSize
           || size == kV4HeaderSize || size == kV5HeaderSize;
}

/// Bytes of one RGB colour-table entry (blue, green, red, then a reserved byte, which the
/// OS/2 1.x core header leaves out).
constexpr uint32_t rgbEntryBytes(uint32_t headerSize)
{
    return headerSize == kCoreHeaderSize ? 3 : 4;
}

/// Which headers the masks are read from.
enum class MaskFields {
    /// The Windows headers of 52 bytes and more (V2: red, green, blue; V3 and later: alpha).
    WindowsHeaders,
    /// Every header of 52 bytes and more, the full OS/2 2.x header (64 bytes) included, whose
    /// fields at that place mean something else: the metafile reader has always read them so.
    AnyLongHeader,
};

/// Reads the fields that follow biSize (`size`, already read) from `r`. The OS/2 1.x core
/// header (12 bytes) holds 16-bit width and height and nothing after the bit count; longer
/// headers may end after any field (OS/2 2.x writers shorten theirs), the fields left out
/// reading as 0. A read past the reader's end sets r.failed(), which the caller checks.
InfoFields readInfoFields(ByteReader& r, uint32_t size, MaskFields masks);

} // namespace imaging::dib
