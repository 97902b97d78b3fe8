// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "imaging/codecs/dib/dib_reader.h"
#include "imaging/codecs/gdi/gdi_complexity.h"
#include "imaging/codecs/gdi/gdi_constants.h"
#include "imaging/decode_limits.h"

#include <cstdint>
#include <memory>
#include <functional>
#include <optional>
#include <queue>
#include <span>
#include <string>
#include <variant>
#include <vector>

typedef struct _cairo cairo_t;
typedef struct _cairo_surface cairo_surface_t;
typedef struct _cairo_pattern cairo_pattern_t;
typedef struct cairo_path cairo_path_t;
typedef struct _cairo_matrix cairo_matrix_t;

/// The drawing state both metafile players share: a device context with save and restore,
/// mapping modes, the world transform, an object table of pens, brushes, fonts, palettes and
/// regions, and the drawing operations of the Windows graphics interface carried out with cairo.
/// The players translate records into calls; every coordinate a call takes is logical.
namespace imaging::gdi {

struct Point {
    double x = 0;
    double y = 0;
};
struct Rect {
    double left = 0, top = 0, right = 0, bottom = 0;
};
/// 8-bit sRGB colour.
struct Colour {
    uint8_t r = 0, g = 0, b = 0;
    bool operator==(const Colour&) const = default;
};

struct Pen {
    uint32_t style = kPsSolid; ///< style, end cap, join and geometric flags
    double width = 0;          ///< logical units; 0 draws one device pixel
    Colour colour;
    std::vector<double> userDashes; ///< PS_USERSTYLE lengths, logical units
};
struct Brush {
    uint32_t style = kBsSolid;
    Colour colour {255, 255, 255};
    uint32_t hatch = 0;
    std::shared_ptr<const DibImage> pattern; ///< tile for the pattern styles
};
struct Font {
    int32_t height = 0;     ///< logical units: negative = character height, positive = cell height
    int32_t width = 0;      ///< average character width, 0 for the natural width
    int32_t escapement = 0; ///< tenths of a degree, counter-clockwise
    int32_t weight = 400;
    bool italic = false;
    bool underline = false;
    bool strikeOut = false;
    uint8_t charset = 0;
    std::string face; ///< UTF-8
};
struct Palette {
    std::vector<uint32_t> entries; ///< opaque 0xAARRGGBB
};
/// A region as the union of rectangles.
struct Region {
    std::vector<Rect> rects;
};
using GdiObject = std::variant<std::monostate, Pen, Brush, Font, Palette, Region>;

/// One intersected layer of the clip, in canvas coordinates.
struct ClipLayer {
    std::shared_ptr<cairo_path_t> path;
    bool evenOdd = false;
};

/// Everything SaveDC keeps.
struct DcState {
    int32_t mapMode = kMmText;
    Point windowOrg, viewportOrg;
    Point windowExt {1, 1}, viewportExt {1, 1};
    double world[6] = {1, 0, 0, 1, 0, 0}; ///< eM11, eM12, eM21, eM22, eDx, eDy
    Pen pen;
    Brush brush;
    Font font;
    std::shared_ptr<const Palette> palette;
    Colour textColour {0, 0, 0};
    Colour bkColour {255, 255, 255};
    int32_t bkMode = kOpaque;
    uint32_t textAlign = 0;
    int32_t polyFillMode = kAlternate;
    int32_t stretchMode = 1;
    int32_t rop2 = kR2CopyPen;
    bool clockwiseArcs = false;
    double miterLimit = 10;
    Point currentPos;
    std::vector<ClipLayer> clip; ///< empty: the whole canvas
};

/// Resource caps that keep a hostile picture bounded in memory and time.
struct PlayLimits {
    size_t maxObjects = 65536;       ///< object table slots
    size_t maxSaveDepth = 1024;      ///< nested SaveDC
    uint64_t maxPoints = 32'000'000; ///< points, glyphs and bitmap rows over the whole picture
    uint64_t maxPixelWork = 0; ///< canvas pixels touched in total; 0 derives it from the canvas
    /// Work on paths beyond their pixels, in units of about a nanosecond of cairo's time:
    /// segments after flattening, crossings of their edges, clip elements per drawing call.
    double maxPathWork = 4e9;
};

/// What a text call draws: one UTF-8 string per character, each with the advance (logical
/// units) the picture gives it, if any.
struct TextRun {
    Point reference;
    std::vector<std::string> chars;
    std::vector<double> advances; ///< empty or one per character
    uint32_t options = 0;
    std::optional<Rect> rect;
};

class GdiContext {
public:
    /// Draws on `cr`, whose canvas is width x height pixels. Device coordinates map onto the
    /// canvas by subtracting `deviceOrigin`; `pixelsPerMm` is the device's resolution, used by
    /// the metric mapping modes.
    GdiContext(cairo_t* cr, int32_t width, int32_t height, const DecodeLimits& limits,
               PlayLimits playLimits = {});
    ~GdiContext();
    GdiContext(const GdiContext&) = delete;
    GdiContext& operator=(const GdiContext&) = delete;

    void setDeviceOrigin(Point origin) { m_deviceOrigin = origin; }
    void setPixelsPerMm(double x, double y);
    const DecodeLimits& limits() const { return m_limits; }

    DcState& state() { return m_state; }
    const DcState& state() const { return m_state; }

    // Object table.
    void setObjectTableSize(size_t size);
    /// Puts the object into the lowest free slot (WMF numbering); ignored when the table is full.
    void addObject(GdiObject object);
    /// Puts the object into a given slot (EMF numbering); ignored outside the table.
    void setObject(uint32_t index, GdiObject object);
    void selectObject(uint32_t index);
    void selectStockObject(uint32_t stockId);
    void deleteObject(uint32_t index);
    const GdiObject* object(uint32_t index) const;
    /// Holds a pattern tile for a brush, counting its pixels against the limits; false when
    /// the tile would exceed them (the brush then falls back to a solid colour).
    bool admitPattern(const DibImage& image);
    Colour colourFromRef(uint32_t colourRef) const;
    /// Counts a decoded bitmap's pixels against the drawing budget; throws
    /// PLTextException(TooLarge) once the picture has done more work than any real one needs.
    void chargeBitmap(uint64_t pixels);
    /// Throws PLTextException when cairo has stopped drawing (a sticky error), so a picture
    /// never comes out silently blank.
    void checkCairo() const;

    // Device context.
    void saveDc();
    void restoreDc(int32_t which);
    void setMapMode(int32_t mode);
    void setWindowOrg(Point p) { m_state.windowOrg = p; }
    void setViewportOrg(Point p) { m_state.viewportOrg = p; }
    void setWindowExt(Point e);
    void setViewportExt(Point e);
    void scaleWindowExt(double xNum, double xDen, double yNum, double yDen);
    void scaleViewportExt(double xNum, double xDen, double yNum, double yDen);
    /// Returns false (and changes nothing) for a transform that is not finite or not invertible.
    bool setWorldTransform(const double m[6]);
    /// mode 1: identity, 2: left-multiply, 3: right-multiply, 4: set.
    bool modifyWorldTransform(const double m[6], uint32_t mode);

    // Drawing.
    void moveTo(Point p);
    void lineTo(Point p);
    void polyline(std::span<const Point> pts);
    void polylineTo(std::span<const Point> pts);
    void polygon(std::span<const Point> pts);
    void polyPolygon(std::span<const Point> pts, std::span<const uint32_t> counts);
    void polyPolyline(std::span<const Point> pts, std::span<const uint32_t> counts);
    void polyBezier(std::span<const Point> pts);
    void polyBezierTo(std::span<const Point> pts);
    void polyDraw(std::span<const Point> pts, std::span<const uint8_t> types);
    void rectangle(const Rect& r);
    void roundRect(const Rect& r, double cornerWidth, double cornerHeight);
    void ellipse(const Rect& r);
    void arc(const Rect& box, Point start, Point end, ArcKind kind);
    void arcTo(const Rect& box, Point start, Point end);
    void angleArc(Point centre, double radius, double startDeg, double sweepDeg);
    void setPixel(Point p, Colour c);

    // Paths.
    void beginPath();
    void endPath();
    void abortPath();
    void closeFigure();
    void fillPath();
    void strokePath();
    void strokeAndFillPath();
    void selectClipPath(int32_t mode);

    // Clipping and regions.
    void intersectClipRect(const Rect& r);
    void excludeClipRect(const Rect& r);
    /// Combines the clip with a region; `deviceUnits` when its rectangles are device pixels.
    /// A null region with RGN_COPY resets the clip.
    void selectClipRegion(const Region* region, int32_t mode, bool deviceUnits);
    void offsetClip(Point delta);
    void fillRegion(const Region& region, const Brush& brush);
    /// Inverts the colours under the region.
    void invertRegion(const Region& region);
    void frameRegion(const Region& region, const Brush& brush, double w, double h);

    // Text and bitmaps.
    void text(const TextRun& run);
    /// Shades the logical rectangle from colour `a` at its left (top when `vertical`) to `b`.
    void gradientRect(const Rect& r, Colour a, Colour b, bool vertical);
    /// Shades a triangle with a colour at each corner.
    void gradientTriangle(const Point p[3], const Colour c[3]);

    /// Draws `image` (or, without one, the brush alone) over the logical rectangle
    /// dest with the raster operation `rop`; src is in image pixels measured from the top.
    /// Premultiplied image alpha blends; `constantAlpha` (0..1) fades the whole image.
    void blit(const Rect& dest, const DibImage* image, const Rect& src, uint32_t rop,
              double constantAlpha = 1.0);

private:
    struct Matrix {
        double xx = 1, yx = 0, xy = 0, yy = 1, x0 = 0, y0 = 0;
    };
    Point toCanvas(Point p) const;
    void refreshTransform();
    void addWork(uint64_t points, double area);
    void addPathWork(double units);
    /// Charges the current path's segments and crossings for filling and/or stroking it; for a
    /// long stroke that is to be drawn in pieces, keeps its flattened segments in
    /// m_strokePieces.
    void chargePath(bool fill, bool stroke);
    /// Whether a stroke may be drawn in pieces with the same pixels: an opaque pen without
    /// dashes over the plain operator.
    bool piecewiseStroke() const;
    /// Strokes m_strokePieces piece by piece, consuming the current path.
    void strokePieces();
    void countPoints(uint64_t n);
    bool safeMatrix(const cairo_matrix_t& m) const;

    void beginShape();
    void moveToLogical(Point p);
    void lineToLogical(Point p);
    void curveToLogical(Point c1, Point c2, Point p);
    void appendPolyline(std::span<const Point> pts, bool close);
    void polyPoly(std::span<const Point> pts, std::span<const uint32_t> counts, bool closed);
    /// Polyline (open, stroked) or polygon (closed, filled and stroked).
    void polyShape(std::span<const Point> pts, bool closed);
    void appendEllipseArc(Point c, double rx, double ry, double t0, double sweep, bool connect);
    void appendRect(const Rect& r);
    /// An elliptic arc's centre, radii, start angle and sweep.
    struct ArcShape {
        Point centre;
        double rx, ry, t0, sweep;
    };
    /// Counts and begins the shape of Arc, Chord, Pie or ArcTo over `box`; nothing when the
    /// transform is unusable or the box is empty.
    std::optional<ArcShape> beginArc(const Rect& box, Point start, Point end);
    double arcAngle(Point c, double rx, double ry, Point p) const;
    double arcSweep(double t0, double t1) const;

    /// Ends the path bracket and fills and/or strokes the path it collected, as FillPath,
    /// StrokePath and StrokeAndFillPath do; the path is used up.
    void paintPath(bool fill, bool stroke);
    /// Fills and/or strokes the current cairo path unless a path bracket collects it.
    void finishShape(bool fill, bool stroke);
    void fillCurrent(const Brush& brush, bool preserve);
    void strokeCurrent(bool preserve);
    bool setBrushSource(const Brush& brush);
    bool applyRop2(Colour colour);
    void resetOperator();
    double deviceScale() const;
    void applyClip();
    /// Puts the region's rectangles into the current path for filling, counting the work;
    /// false when nothing is to be drawn (unusable transform, or inside a path bracket).
    bool regionPath(const Region& region);
    /// Combines the clip with a logical rectangle (IntersectClipRect, ExcludeClipRect).
    void combineClipRect(const Rect& r, int32_t mode);
    std::shared_ptr<cairo_path_t> currentPathCopy();
    double pathArea();

    cairo_t* m_cr;
    int32_t m_width, m_height;
    const DecodeLimits& m_limits;
    PlayLimits m_play;
    Point m_deviceOrigin;
    double m_pxPerMmX = 96 / 25.4, m_pxPerMmY = 96 / 25.4;
    DcState m_state;
    std::vector<DcState> m_saved;
    std::vector<GdiObject> m_objects;
    /// Emptied slots below m_firstUnused, lowest first; may hold slots filled again since.
    std::priority_queue<size_t, std::vector<size_t>, std::greater<size_t>> m_freedSlots;
    size_t m_firstUnused = 0; ///< this slot and all above it have never held an object
    bool m_inPath = false;
    std::shared_ptr<cairo_path_t> m_path; ///< the last closed path bracket, canvas coordinates
    Matrix m_transform;
    bool m_transformValid = true;
    uint64_t m_shapePoints = 0; ///< path elements of the shape being built
    uint64_t m_pathPoints = 0;  ///< path elements of m_path
    uint64_t m_points = 0;
    double m_pixelWork = 0;
    double m_pathWork = 0;
    uint64_t m_clipElements = 0;         ///< path elements of the clip every drawing call meets
    std::vector<Segment> m_strokePieces; ///< see chargePath
    uint64_t m_patternBytes = 0;
    std::string m_lastFontKey; ///< family, slant and weight of the face cairo last looked up
};

} // namespace imaging::gdi
