// SPDX-License-Identifier: GPL-3.0-or-later
// Values of the Windows graphics interface that WMF and EMF records carry.
#pragma once

#include <cstdint>

namespace imaging::gdi {

/// Graphics-interface constants shared by both metafile formats.
enum MapMode : int32_t {
    // Text maps one logical unit to one device pixel; refreshTransform keeps the scale at 1 for it
    // and for any mode it does not list.
    kMmText = 1,
    kMmLoMetric = 2,
    kMmHiMetric = 3,
    kMmLoEnglish = 4,
    kMmHiEnglish = 5,
    kMmTwips = 6,
    // The isotropic mode takes its scale from the extents like the anisotropic one, then
    // refreshTransform shrinks both axes to the smaller magnitude, keeping each sign.
    kMmIsotropic = 7,
    kMmAnisotropic = 8,
};
// The low four bits of a pen style pick a PenStyle; the end cap, join and geometric flags below
// sit in higher bits of the same word.
inline constexpr uint32_t kPenStyleMask = 0x0F;
enum PenStyle : uint32_t {
    kPsSolid = 0,
    kPsDash = 1,
    kPsDot = 2,
    kPsDashDot = 3,
    kPsDashDotDot = 4,
    kPsNull = 5,
    kPsInsideFrame = 6,
    kPsUserStyle = 7,
    kPsAlternate = 8,
};
inline constexpr uint32_t kPsEndCapMask = 0x0F00, kPsEndCapSquare = 0x0100, kPsEndCapFlat = 0x0200;
inline constexpr uint32_t kPsJoinMask = 0xF000, kPsJoinBevel = 0x1000, kPsJoinMiter = 0x2000;
inline constexpr uint32_t kPsGeometric = 0x00010000;
enum BrushStyle : uint32_t {
    kBsSolid = 0,
    kBsNull = 1,
    kBsHatched = 2,
    kBsPattern = 3,
    kBsDibPattern = 5,
    kBsDibPatternPt = 6,
};
enum HatchStyle : uint32_t {
    kHsHorizontal = 0,
    kHsVertical = 1,
    kHsFDiagonal = 2,
    kHsBDiagonal = 3,
    kHsCross = 4,
    kHsDiagCross = 5,
};
enum BackgroundMode : int32_t { kTransparent = 1, kOpaque = 2 };
enum PolyFillMode : int32_t { kAlternate = 1, kWinding = 2 };
enum RegionMode : int32_t { kRgnAnd = 1, kRgnOr = 2, kRgnXor = 3, kRgnDiff = 4, kRgnCopy = 5 };
enum TextAlign : uint32_t {
    kTaUpdateCp = 1,
    kTaRight = 2,
    kTaCenter = 6,
    // The masks overlap their own values: horizontal alignment is (align & kTaHorizontalMask)
    // compared with kTaRight or kTaCenter, 0 meaning left; vertically 0 is top and kTaBaseline
    // equals its mask.
    kTaHorizontalMask = 6,
    kTaBottom = 8,
    kTaBaseline = 24,
    kTaVerticalMask = 24,
};
enum TextOption : uint32_t { kEtoOpaque = 0x2, kEtoClipped = 0x4, kEtoGlyphIndex = 0x10 };
enum Rop2 : int32_t {
    kR2Black = 1,
    kR2NotCopyPen = 4,
    kR2Not = 6,
    kR2XorPen = 7,
    kR2MaskPen = 9,
    kR2Nop = 11,
    kR2CopyPen = 13,
    kR2MergePen = 15,
    kR2White = 16,
};
enum StretchMode : int32_t { kHalftone = 4 };
/// Ternary raster operations a picture uses.
enum RasterOp : uint32_t {
    kBlackness = 0x00000042,
    kNotSrcErase = 0x001100A6,
    kNotSrcCopy = 0x00330008,
    kSrcErase = 0x00440328,
    kDstInvert = 0x00550009,
    kPatInvert = 0x005A0049,
    kSrcInvert = 0x00660046,
    kSrcAnd = 0x008800C6,
    kMergePaint = 0x00BB0226,
    kMergeCopy = 0x00C000CA,
    kSrcCopy = 0x00CC0020,
    kSrcPaint = 0x00EE0086,
    kPatCopy = 0x00F00021,
    kPatPaint = 0x00FB0A09,
    kWhiteness = 0x00FF0062,
    kDstCopy = 0x00AA0029,
};
// Which figure an elliptic arc makes: the open curve, the curve closed by its chord, or a pie
// slice closed through the centre.
enum ArcKind { kArcOpen, kArcChord, kArcPie };

} // namespace imaging::gdi
