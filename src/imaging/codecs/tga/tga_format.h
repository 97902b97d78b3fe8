// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdint>

namespace imaging::tga {

inline constexpr size_t kHeaderSize = 18;

/// Values of the image type field.
enum ImageType : uint8_t {
    kNoImage = 0,
    kColourMapped = 1,
    kTrueColour = 2,
    kGrey = 3,
    kRleColourMapped = 9,
    kRleTrueColour = 10,
    kRleGrey = 11,
};

/// Bits of the image descriptor byte.
inline constexpr uint8_t kAttributeBitsMask = 0x0F; ///< alpha bits per pixel
inline constexpr uint8_t kRightToLeft = 0x10;       ///< columns stored from the right
inline constexpr uint8_t kTopToBottom = 0x20;       ///< rows stored from the top
inline constexpr uint8_t kInterleaveMask = 0xC0;    ///< interleaved rows (obsolete, unused)

/// A run-length packet header: top bit set = one pixel repeated, low seven bits = count - 1.
inline constexpr uint8_t kRunPacket = 0x80;
inline constexpr uint8_t kPacketCountMask = 0x7F;

/// The optional TGA 2.0 footer: extension offset, developer offset, signature.
inline constexpr size_t kFooterSize = 26;
inline constexpr char kFooterSignature[] = "TRUEVISION-XFILE."; ///< followed by a NUL byte
/// The extension area is 495 bytes; its last byte tells what the alpha bits mean.
inline constexpr size_t kExtensionSize = 495;
inline constexpr size_t kAttributesTypeOffset = 494;
/// Attribute types that mark the alpha bits as meaningful (3: alpha, 4: premultiplied alpha).
inline constexpr uint8_t kAttributesAlpha = 3;
inline constexpr uint8_t kAttributesPremultiplied = 4;

/// The 18-byte file header, fields in file order (16-bit fields little-endian).
struct Header {
    uint8_t idLength = 0;           ///< bytes of the image ID that follows the header
    uint8_t colourMapType = 0;      ///< 0 = none, 1 = a colour map follows the image ID
    uint8_t imageType = 0;          ///< see ImageType
    uint16_t colourMapFirst = 0;    ///< index of the first colour-map entry
    uint16_t colourMapLength = 0;   ///< number of colour-map entries
    uint8_t colourMapEntrySize = 0; ///< bits per colour-map entry: 15, 16, 24 or 32
    uint16_t xOrigin = 0;           ///< screen position, unused
    uint16_t yOrigin = 0;
    uint16_t width = 0;          ///< > 0
    uint16_t height = 0;         ///< > 0
    uint8_t pixelDepth = 0;      ///< bits per pixel: 8 or 16 (mapped, grey), 15, 16, 24, 32
    uint8_t imageDescriptor = 0; ///< alpha bits, origin and interleave, see the masks above
};

} // namespace imaging::tga
