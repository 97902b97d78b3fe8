// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "imaging/byte_reader.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

/// Record layouts and opcode numbers of Macintosh QuickDraw pictures (PICT). All numbers in a
/// picture are big-endian; coordinates are signed 16-bit QuickDraw units.
namespace imaging::pict {

/// Bytes of application data some writers put before the picture in a PICT file.
inline constexpr size_t kFilePreambleBytes = 512;
/// picSize (2) and picFrame (8) precede the first opcode.
inline constexpr size_t kPictureHeadBytes = 10;
/// HeaderOp's payload of a version 2 picture.
inline constexpr size_t kHeaderOpBytes = 24;
/// Resolution a picture without a resolution header is drawn at: QuickDraw's unit is the
/// 1/72-inch screen pixel of the original Macintosh.
inline constexpr int32_t kDefaultResolution = 72;

/// A QuickDraw rectangle; covers the pixels left <= x < right, top <= y < bottom.
struct Rect {
    int16_t top = 0;
    int16_t left = 0;
    int16_t bottom = 0;
    int16_t right = 0;

    int32_t width() const { return int32_t(right) - left; }
    int32_t height() const { return int32_t(bottom) - top; }
    bool empty() const { return width() <= 0 || height() <= 0; }
    bool operator==(const Rect&) const = default;
};

/// Reads a rectangle in file order: top, left, bottom, right.
inline Rect readRect(ByteReader& in)
{
    Rect r;
    r.top = in.s16be();
    r.left = in.s16be();
    r.bottom = in.s16be();
    r.right = in.s16be();
    return r;
}

/// Where a picture starts and the coordinate space it draws in.
struct PictHeader {
    size_t pictureOffset = 0; ///< 0, or kFilePreambleBytes when the file has the preamble
    size_t firstOpcode = 0;   ///< file offset of the first opcode after the version (and header)
    int version = 1;          ///< 1: byte opcodes; 2: word-aligned 16-bit opcodes
    Rect picFrame;            ///< bounding rectangle at 72 dpi
    Rect srcRect;             ///< the space the opcodes draw in; picFrame unless the
                              ///< extended version 2 header gives its own
    int32_t xResolution = kDefaultResolution; ///< dots per inch of srcRect
    int32_t yResolution = kDefaultResolution;
};

/// Finds and parses the picture header, with or without the file preamble. Returns nothing
/// when neither position holds a version opcode. Throws PLTextException(Corrupt) for an empty
/// or inverted frame.
std::optional<PictHeader> parseHeader(std::span<const uint8_t> head);

/// Opcodes shared by version 1 (as bytes) and version 2 (as words).
namespace op {
inline constexpr uint16_t kNop = 0x0000;
inline constexpr uint16_t kClip = 0x0001;
inline constexpr uint16_t kBkPat = 0x0002;
inline constexpr uint16_t kTxFont = 0x0003;
inline constexpr uint16_t kTxFace = 0x0004;
inline constexpr uint16_t kTxMode = 0x0005;
inline constexpr uint16_t kSpExtra = 0x0006;
inline constexpr uint16_t kPnSize = 0x0007;
inline constexpr uint16_t kPnMode = 0x0008;
inline constexpr uint16_t kPnPat = 0x0009;
inline constexpr uint16_t kFillPat = 0x000A;
inline constexpr uint16_t kOvSize = 0x000B;
inline constexpr uint16_t kOrigin = 0x000C;
inline constexpr uint16_t kTxSize = 0x000D;
inline constexpr uint16_t kFgColor = 0x000E;
inline constexpr uint16_t kBkColor = 0x000F;
inline constexpr uint16_t kTxRatio = 0x0010;
inline constexpr uint16_t kVersionOp = 0x0011;
inline constexpr uint16_t kBkPixPat = 0x0012;
inline constexpr uint16_t kPnPixPat = 0x0013;
inline constexpr uint16_t kFillPixPat = 0x0014;
inline constexpr uint16_t kPnLocHFrac = 0x0015;
inline constexpr uint16_t kChExtra = 0x0016;
inline constexpr uint16_t kRgbFgCol = 0x001A;
inline constexpr uint16_t kRgbBkCol = 0x001B;
inline constexpr uint16_t kHiliteMode = 0x001C;
inline constexpr uint16_t kHiliteColor = 0x001D;
inline constexpr uint16_t kDefHilite = 0x001E;
inline constexpr uint16_t kOpColor = 0x001F;
inline constexpr uint16_t kLine = 0x0020;
inline constexpr uint16_t kLineFrom = 0x0021;
inline constexpr uint16_t kShortLine = 0x0022;
inline constexpr uint16_t kShortLineFrom = 0x0023;
inline constexpr uint16_t kLongText = 0x0028;
inline constexpr uint16_t kDhText = 0x0029;
inline constexpr uint16_t kDvText = 0x002A;
inline constexpr uint16_t kDhDvText = 0x002B;
inline constexpr uint16_t kFontName = 0x002C;
inline constexpr uint16_t kLineJustify = 0x002D;
inline constexpr uint16_t kGlyphState = 0x002E;
/// Shapes come in groups of eight: five verbs (frame, paint, erase, invert, fill) and three
/// reserved opcodes, then the same five for the "Same" shape plus three reserved.
inline constexpr uint16_t kFrameRect = 0x0030;
inline constexpr uint16_t kFrameSameRect = 0x0038;
inline constexpr uint16_t kFrameRRect = 0x0040;
inline constexpr uint16_t kFrameSameRRect = 0x0048;
inline constexpr uint16_t kFrameOval = 0x0050;
inline constexpr uint16_t kFrameSameOval = 0x0058;
inline constexpr uint16_t kFrameArc = 0x0060;
inline constexpr uint16_t kFrameSameArc = 0x0068;
inline constexpr uint16_t kFramePoly = 0x0070;
inline constexpr uint16_t kFrameSamePoly = 0x0078;
inline constexpr uint16_t kFrameRgn = 0x0080;
inline constexpr uint16_t kFrameSameRgn = 0x0088;
inline constexpr uint16_t kBitsRect = 0x0090;
inline constexpr uint16_t kBitsRgn = 0x0091;
inline constexpr uint16_t kPackBitsRect = 0x0098;
inline constexpr uint16_t kPackBitsRgn = 0x0099;
inline constexpr uint16_t kDirectBitsRect = 0x009A;
inline constexpr uint16_t kDirectBitsRgn = 0x009B;
inline constexpr uint16_t kShortComment = 0x00A0;
inline constexpr uint16_t kLongComment = 0x00A1;
inline constexpr uint16_t kOpEndPic = 0x00FF;
inline constexpr uint16_t kVersion2 = 0x02FF; ///< VersionOp's payload in a version 2 picture
inline constexpr uint16_t kHeaderOp = 0x0C00;
inline constexpr uint16_t kCompressedQuickTime = 0x8200;
inline constexpr uint16_t kUncompressedQuickTime = 0x8201;
} // namespace op

/// The five verbs of a shape group, in opcode order (opcode & 7).
enum class Verb { Frame = 0, Paint = 1, Erase = 2, Invert = 3, Fill = 4 };

/// Transfer modes: 0..7 copy bits (srcCopy, srcOr, srcXor, srcBic and their "not" forms),
/// 8..15 the same for patterns; bit 6 asks for dithering and changes nothing else.
namespace mode {
inline constexpr int kSrcCopy = 0;
inline constexpr int kSrcOr = 1;
inline constexpr int kSrcXor = 2;
inline constexpr int kSrcBic = 3;
inline constexpr int kNotFlag = 4;
inline constexpr int kPatCopy = 8;
inline constexpr int kDitherFlag = 64;
} // namespace mode

/// Text face bits (TxFace).
namespace face {
inline constexpr uint8_t kBold = 1;
inline constexpr uint8_t kItalic = 2;
inline constexpr uint8_t kUnderline = 4;
} // namespace face

/// PixMap: rowBytes carries flags in its top bits; bit 15 marks a PixMap (else a 1-bit BitMap).
inline constexpr uint16_t kPixMapFlag = 0x8000;
inline constexpr uint16_t kRowBytesMask = 0x3FFF;
/// Colour table flag: a device table whose entries are in index order (the value field is
/// then not an index).
inline constexpr uint16_t kDeviceColorTable = 0x8000;
/// Rows with fewer bytes than this are stored unpacked whatever the pack type.
inline constexpr uint16_t kMinPackedRowBytes = 8;
/// Rows with more bytes than this carry a 16-bit byte count, others an 8-bit one.
inline constexpr uint16_t kWordCountRowBytes = 250;

/// packType values of a PixMap.
namespace pack {
inline constexpr int kDefault = 0;    ///< PackBits for <= 8 bits, else the depth's default
inline constexpr int kNone = 1;       ///< rows stored as they are
inline constexpr int kDropPad = 2;    ///< 32-bit pixels stored as 24-bit R, G, B, unpacked
inline constexpr int kWordRuns = 3;   ///< 16-bit pixels, PackBits runs of 16-bit words
inline constexpr int kPlanarRuns = 4; ///< 32-bit pixels, one plane per component, PackBits
} // namespace pack

/// PixPat pattern types.
inline constexpr uint16_t kDitherPattern = 2;

/// Image description of a QuickTime-compressed image: fixed part (86 bytes).
inline constexpr size_t kImageDescriptionBytes = 86;

} // namespace imaging::pict
