// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "imaging/byte_reader.h"
#include "imaging/codecs/pict/pict_format.h"
#include "imaging/codecs/pict/pict_pixmap.h"
#include "imaging/codecs/pict/pict_region.h"
#include "imaging/decode_limits.h"

#include <array>
#include <cstdint>
#include <map>
#include <span>
#include <string>

typedef struct _cairo cairo_t;

namespace imaging::pict {

/// More opcodes than this and the picture is taken as hostile: real pictures stay far below.
inline constexpr uint64_t kMaxOpcodes = 1 << 22;
/// Drawing work allowed, in pixels touched: this many times the canvas area plus
/// kDrawBudgetSlack, so a small file cannot keep cairo busy for minutes by repeating
/// full-canvas operations.
inline constexpr int64_t kDrawBudgetPerPixel = 64;
inline constexpr int64_t kDrawBudgetSlack = int64_t(1) << 26;
/// What one crossing of polygon edges costs cairo's tessellator, in pixels of the budget
/// (measured: about a microsecond against a nanosecond per pixel).
inline constexpr int64_t kCrossingCost = 1024;
/// What one rectangle of a region costs, in pixels of the budget, each time a fill or a clip
/// walks it.
inline constexpr int64_t kRectCost = 256;

/// Walks the opcodes of one picture and draws them through cairo onto a canvas whose pixel
/// (0, 0) is the top-left corner of the header's srcRect. Every failure is a PLTextException.
///
/// Drawn: lines, rectangles, round rectangles, ovals, arcs, polygons and regions with their
/// five verbs and "Same" forms; BitMaps and PixMaps of 1 to 32 bits in every packing, with
/// mask regions; QuickTime images in JPEG, PNG, TIFF and raw form; text in the nearest generic
/// font. Kept as state: clip, origin, colours, pen, patterns (also colour PixPats), text font,
/// face and size. Read and ignored: TxMode, SpExtra, ChExtra, TxRatio, PnLocHFrac, highlight
/// and OpColor, LineJustify, GlyphState, comments, other QuickTime codecs, and every reserved
/// opcode (skipped by the length its range defines).
class PictPlayer {
public:
    PictPlayer(cairo_t* cr, std::span<const uint8_t> file, const PictHeader& header,
               const DecodeLimits& limits);

    /// Plays from the first opcode to OpEndPic (or the end of the data at an opcode boundary).
    void play();

private:
    /// A QuickDraw pattern: 8x8 bits (1 = foreground colour), or a colour pattern.
    struct Pattern {
        std::array<uint8_t, 8> bits {};
        PatternPtr pixPat; ///< set for PixPat patterns, used instead of the bits
    };
    struct Point {
        int32_t h = 0;
        int32_t v = 0;
    };

    // The opcode walk (pict_player.cpp).
    uint16_t nextOpcode();
    void dispatch(uint16_t opcode);
    void skipReserved(uint16_t opcode);
    void expectRecord(const char* what);
    Point readPoint();
    void readOldPattern(Pattern& pattern);
    void readPixPattern(Pattern& pattern);
    Argb oldStyleColor(uint32_t color, Argb fallback) const;

    // Shapes (pict_player.cpp).
    void shapeOpcode(uint16_t opcode);
    void drawShape(Verb verb, uint16_t group);
    void addShapePath(uint16_t group);
    bool addShapeFramePath(uint16_t group);
    void drawLine(Point from, Point to);
    void frameRegion(const Region& region);
    bool setSource(const Pattern& pattern, int mode);
    void fillWithBudget();
    void chargePolygon();
    void chargeRegion(const Region& region, int passes = 1);
    void charge(double x1, double y1, double x2, double y2);

    // Pixel opcodes (pict_player.cpp, decoding in pict_pixmap.cpp).
    void bitsOpcode(uint16_t opcode);
    void drawImage(cairo_surface_t* image, const Rect& bounds, const Rect& srcRect,
                   const Rect& dstRect, const Region* mask);

    // Text (pict_text.cpp).
    void drawText(std::span<const uint8_t> macRoman);
    void readFontName();

    // QuickTime images (pict_quicktime.cpp).
    void quickTimeOpcode();

    cairo_t* m_cr;
    std::span<const uint8_t> m_file;
    ByteReader m_in;
    const PictHeader& m_header;
    const DecodeLimits& m_limits;
    int32_t m_canvasWidth;
    int32_t m_canvasHeight;
    int64_t m_budget;
    uint64_t m_opcodes = 0;
    int64_t m_clipRects = 0; ///< rectangles of the clip region, which every drawing call walks

    Argb m_foreground = 0xFF000000u;
    Argb m_background = 0xFFFFFFFFu;
    Pattern m_penPattern;
    Pattern m_fillPattern;
    Pattern m_backPattern;
    Point m_penSize {1, 1};
    int m_penMode = mode::kPatCopy;
    Point m_penLoc;
    Point m_ovalSize;

    int m_fontId = 0;
    std::map<int, std::string> m_fontNames;
    uint8_t m_textFace = 0;
    int m_textSize = 0;
    Point m_textLoc;
    /// Writers of QuickTime-compressed pictures follow the image with a placeholder for
    /// systems without QuickTime: a bitmap or the text "QuickTime and a ... decompressor are
    /// needed to see this picture", drawn over the image. QuickTime itself does not show it.
    /// After a QuickTime image, text and pixel maps inside its area are taken as that
    /// placeholder until a shape or a pixel map elsewhere is drawn.
    bool m_hideFallback = false;
    double m_fallbackArea[4] = {}; ///< the image's device bounds: x1, y1, x2, y2
    bool insideFallbackArea(double x1, double y1, double x2, double y2) const;

    Rect m_lastRect;
    Rect m_lastRRect;
    Rect m_lastOval;
    Rect m_lastArc;
    int16_t m_arcStart = 0;
    int16_t m_arcAngle = 0;
    Polygon m_lastPoly;
    int64_t m_lastPolyCost = -1; ///< drawing cost of m_lastPoly's crossings, -1 until known
    Region m_lastRegion;
};

} // namespace imaging::pict
