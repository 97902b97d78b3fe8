// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstddef>
#include <cstdint>

/// Enhanced metafile layout: records of (type, size in bytes, parameters), 32-bit aligned, the
/// first being EMR_HEADER and the last EMR_EOF.
namespace imaging::emf {

inline constexpr uint32_t kSignature = 0x464D4520; ///< " EMF"
inline constexpr size_t kMinHeaderSize = 88;
inline constexpr size_t kRecordHeaderSize = 8;
inline constexpr uint32_t kStockObjectFlag = 0x80000000;

/// EMR_HEADER fields the player uses.
struct Header {
    int32_t boundsLeft = 0, boundsTop = 0, boundsRight = 0,
            boundsBottom = 0; ///< device pixels, inclusive
    int32_t frameLeft = 0, frameTop = 0, frameRight = 0, frameBottom = 0; ///< 0.01 mm, inclusive
    uint32_t bytes = 0;                                  ///< file size the writer claims
    uint32_t records = 0;                                ///< record count the writer claims
    uint16_t handles = 0;                                ///< object table size, slot 0 included
    int32_t deviceWidth = 0, deviceHeight = 0;           ///< reference device, pixels
    int32_t millimetresWidth = 0, millimetresHeight = 0; ///< reference device, millimetres
};

enum RecordType : uint32_t {
    kHeader = 1,
    kPolyBezier = 2,
    kPolygon = 3,
    kPolyline = 4,
    kPolyBezierTo = 5,
    kPolylineTo = 6,
    kPolyPolyline = 7,
    kPolyPolygon = 8,
    kSetWindowExtEx = 9,
    kSetWindowOrgEx = 10,
    kSetViewportExtEx = 11,
    kSetViewportOrgEx = 12,
    kSetBrushOrgEx = 13,
    kEof = 14,
    kSetPixelV = 15,
    kSetMapperFlags = 16,
    kSetMapMode = 17,
    kSetBkMode = 18,
    kSetPolyFillMode = 19,
    kSetRop2 = 20,
    kSetStretchBltMode = 21,
    kSetTextAlign = 22,
    kSetColorAdjustment = 23,
    kSetTextColor = 24,
    kSetBkColor = 25,
    kOffsetClipRgn = 26,
    kMoveToEx = 27,
    kSetMetaRgn = 28,
    kExcludeClipRect = 29,
    kIntersectClipRect = 30,
    kScaleViewportExtEx = 31,
    kScaleWindowExtEx = 32,
    kSaveDc = 33,
    kRestoreDc = 34,
    kSetWorldTransform = 35,
    kModifyWorldTransform = 36,
    kSelectObject = 37,
    kCreatePen = 38,
    kCreateBrushIndirect = 39,
    kDeleteObject = 40,
    kAngleArc = 41,
    kEllipse = 42,
    kRectangle = 43,
    kRoundRect = 44,
    kArc = 45,
    kChord = 46,
    kPie = 47,
    kSelectPalette = 48,
    kCreatePalette = 49,
    kSetPaletteEntries = 50,
    kResizePalette = 51,
    kRealizePalette = 52,
    kExtFloodFill = 53,
    kLineTo = 54,
    kArcTo = 55,
    kPolyDraw = 56,
    kSetArcDirection = 57,
    kSetMiterLimit = 58,
    kBeginPath = 59,
    kEndPath = 60,
    kCloseFigure = 61,
    kFillPath = 62,
    kStrokeAndFillPath = 63,
    kStrokePath = 64,
    kFlattenPath = 65,
    kWidenPath = 66,
    kSelectClipPath = 67,
    kAbortPath = 68,
    kComment = 70,
    kFillRgn = 71,
    kFrameRgn = 72,
    kInvertRgn = 73,
    kPaintRgn = 74,
    kExtSelectClipRgn = 75,
    kBitBlt = 76,
    kStretchBlt = 77,
    kMaskBlt = 78,
    kPlgBlt = 79,
    kSetDiBitsToDevice = 80,
    kStretchDiBits = 81,
    kExtCreateFontIndirectW = 82,
    kExtTextOutA = 83,
    kExtTextOutW = 84,
    kPolyBezier16 = 85,
    kPolygon16 = 86,
    kPolyline16 = 87,
    kPolyBezierTo16 = 88,
    kPolylineTo16 = 89,
    kPolyPolyline16 = 90,
    kPolyPolygon16 = 91,
    kPolyDraw16 = 92,
    kCreateMonoBrush = 93,
    kCreateDibPatternBrushPt = 94,
    kExtCreatePen = 95,
    kPolyTextOutA = 96,
    kPolyTextOutW = 97,
    kSetIcmMode = 98,
    kCreateColorSpace = 99,
    kSetColorSpace = 100,
    kDeleteColorSpace = 101,
    kGlsRecord = 102,
    kGlsBoundedRecord = 103,
    kPixelFormat = 104,
    kDrawEscape = 105,
    kExtEscape = 106,
    kSmallTextOut = 108,
    kForceUfiMapping = 109,
    kNamedEscape = 110,
    kColorCorrectPalette = 111,
    kSetIcmProfileA = 112,
    kSetIcmProfileW = 113,
    kAlphaBlend = 114,
    kSetLayout = 115,
    kTransparentBlt = 116,
    kGradientFill = 118,
    kSetLinkedUfis = 119,
    kSetTextJustification = 120,
    kColorMatchToTargetW = 121,
    kCreateColorSpaceW = 122,
};

inline constexpr uint32_t kDibPalColors = 1; ///< colour-table use of a bitmap record
inline constexpr size_t kEmrTextSize = 40;   ///< EMRTEXT inside the text records
inline constexpr uint32_t kEtoPdy = 0x2000;  ///< text advances come as x, y pairs
inline constexpr uint8_t kAcSrcAlpha = 1;    ///< AlphaBlend uses per-pixel alpha
inline constexpr uint32_t kGradientFillRectH = 0, kGradientFillRectV = 1, kGradientFillTriangle = 2;

} // namespace imaging::emf
