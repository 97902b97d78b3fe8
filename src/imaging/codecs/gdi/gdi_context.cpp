// SPDX-License-Identifier: GPL-3.0-or-later
// The device context's bookkeeping: the work budget, the object table of pens, brushes, fonts,
// palettes and regions, and the mapping modes, SaveDC and the world transform.
#include "imaging/codecs/gdi/gdi_context.h"

#include "imaging/codecs/gdi/gdi_internal.h"

#include "imaging/pl_exception.h"

#include <cairo.h>

#include <algorithm>
#include <cmath>

namespace imaging::gdi {

namespace {

// Largest pattern tile admitted, in pixels; at four bytes a pixel that is a 16 MiB tile.
constexpr uint64_t kMaxPatternPixels = 4u << 20;

} // namespace

// The context owns neither cr nor limits, which it keeps by reference; refreshTransform runs last
// so m_transform matches the default state.
GdiContext::GdiContext(cairo_t* cr, int32_t width, int32_t height, const DecodeLimits& limits,
                       PlayLimits playLimits)
    : m_cr(cr), m_width(width), m_height(height), m_limits(limits), m_play(playLimits)
{
    // A zero cap becomes 64 coverings of the canvas plus 2^26 pixels: a 1000 x 1000 canvas allows
    // 64,000,000 + 67,108,864 = 131,108,864.
    if (m_play.maxPixelWork == 0)
        m_play.maxPixelWork = uint64_t(width) * uint64_t(height) * 64 + (uint64_t(1) << 26);
    cairo_set_antialias(m_cr, CAIRO_ANTIALIAS_NONE);
    cairo_set_tolerance(m_cr, 0.25);
    refreshTransform();
}

// cr belongs to the caller, so the picture's clip and any half-built path are cleared from it
// here.
GdiContext::~GdiContext()
{
    cairo_reset_clip(m_cr);
    cairo_new_path(m_cr);
}

void GdiContext::setPixelsPerMm(double x, double y)
{
    // Non-finite or non-positive resolutions are ignored; the metric modes see a new value only
    // once refreshTransform runs again.
    if (std::isfinite(x) && std::isfinite(y) && x > 0 && y > 0) {
        m_pxPerMmX = x;
        m_pxPerMmY = y;
    }
}

void GdiContext::countPoints(uint64_t n)
{
    m_points += n;
    // The count accumulates over the whole picture; the first call that takes it past maxPoints
    // throws.
    if (m_points > m_play.maxPoints)
        throw PLTextException(PLErrorCode::TooLarge, "metafile draws more than "
                                                         + std::to_string(m_play.maxPoints)
                                                         + " points");
}

void GdiContext::addWork(uint64_t points, double area)
{
    // The budgets are checked in turn, points, clip work, then pixels; with a clip of 200 elements
    // each call adds 600 path units before its area counts.
    countPoints(points);
    // Every drawing call is clipped by the whole clip, at about three units an element.
    addPathWork(3.0 * double(m_clipElements));
    m_pixelWork += area;
    if (m_pixelWork > double(m_play.maxPixelWork))
        throw PLTextException(PLErrorCode::TooLarge, "metafile covers the canvas more than "
                                                         + std::to_string(m_play.maxPixelWork)
                                                         + " pixels' worth");
}

void GdiContext::addPathWork(double units)
{
    m_pathWork += units;
    if (m_pathWork > m_play.maxPathWork)
        throw PLTextException(PLErrorCode::TooLarge,
                              "metafile paths are too complex to draw: more than "
                                  + std::to_string(uint64_t(m_play.maxPathWork))
                                  + " units of work on segments, crossings and clipping");
}

void GdiContext::chargeBitmap(uint64_t pixels)
{
    addWork(0, double(pixels));
}

void GdiContext::checkCairo() const
{
    const cairo_status_t status = cairo_status(m_cr);
    // An allocation failure is reported as NoMemory; any other sticky status as a corrupt picture
    // with cairo's own description.
    if (status == CAIRO_STATUS_NO_MEMORY)
        throw PLTextException(PLErrorCode::NoMemory, "out of memory while drawing the metafile");
    if (status != CAIRO_STATUS_SUCCESS)
        throw PLTextException(PLErrorCode::Corrupt, std::string("metafile drawing failed: ")
                                                        + cairo_status_to_string(status));
}

bool GdiContext::safeMatrix(const cairo_matrix_t& m) const
{
    // Cairo puts the whole context into a lasting error state for a matrix it cannot invert,
    // so every matrix is checked before it is handed over.
    for (double v : {m.xx, m.yx, m.xy, m.yy, m.x0, m.y0})
        if (!std::isfinite(v) || std::fabs(v) > 1e12)
            return false;
    cairo_matrix_t copy = m;
    return cairo_matrix_invert(&copy) == CAIRO_STATUS_SUCCESS;
}

// Object table.

void GdiContext::setObjectTableSize(size_t size)
{
    // Resizing empties every slot, caps the table at maxObjects and forgets the free-slot
    // bookkeeping, so earlier objects are dropped.
    m_objects.assign(std::min(size, m_play.maxObjects), GdiObject {});
    m_freedSlots = {};
    m_firstUnused = 0;
}

void GdiContext::addObject(GdiObject object)
{
    // The lowest free slot is the lowest freed one below the slots never used, if any; entries
    // that have been filled again since (by setObject) are dropped on the way.
    while (!m_freedSlots.empty()) {
        // Example: slots 0 to 4 filled and slot 2 deleted leaves 2 queued and the next object
        // lands there; had setObject refilled 2, the entry is popped and skipped.
        const size_t index = m_freedSlots.top();
        m_freedSlots.pop();
        if (index < m_objects.size() && std::holds_alternative<std::monostate>(m_objects[index])) {
            m_objects[index] = std::move(object);
            return;
        }
    }
    if (m_firstUnused < m_objects.size()) {
        m_objects[m_firstUnused++] = std::move(object);
        return;
    }
    // Writers that understate the table size in the header still expect their objects kept.
    if (m_objects.size() < m_play.maxObjects) {
        // Past maxObjects the object is dropped without notice; m_firstUnused follows the end so
        // the grown slot is never offered as unused.
        m_objects.push_back(std::move(object));
        m_firstUnused = m_objects.size();
    }
}

void GdiContext::setObject(uint32_t index, GdiObject object)
{
    // Indices at or past maxObjects are ignored; smaller ones grow the table with empty slots as
    // needed.
    if (index >= m_play.maxObjects)
        return;
    if (index >= m_objects.size())
        m_objects.resize(size_t(index) + 1);
    // The slots skipped below it become free ones below the unused slots; each slot is passed
    // over once per table.
    for (; m_firstUnused < index; ++m_firstUnused)
        m_freedSlots.push(m_firstUnused);
    // Example: with m_firstUnused at 2, setObject(5) queues 2, 3 and 4 and moves m_firstUnused to
    // 6; storing an empty object at 5 queues 5 too.
    m_firstUnused = std::max(m_firstUnused, size_t(index) + 1);
    const bool empty = std::holds_alternative<std::monostate>(object);
    m_objects[index] = std::move(object);
    if (empty)
        m_freedSlots.push(index);
}

const GdiObject* GdiContext::object(uint32_t index) const
{
    return index < m_objects.size() ? &m_objects[index] : nullptr;
}

void GdiContext::selectObject(uint32_t index)
{
    const GdiObject* obj = object(index);
    if (!obj)
        return;
    // Selection copies the object into the state, so deleting or replacing the slot later leaves
    // the selected object as it was; a palette goes into a new shared object that saved states
    // then share.
    if (auto* pen = std::get_if<Pen>(obj))
        m_state.pen = *pen;
    else if (auto* brush = std::get_if<Brush>(obj))
        m_state.brush = *brush;
    else if (auto* font = std::get_if<Font>(obj))
        m_state.font = *font;
    else if (auto* palette = std::get_if<Palette>(obj))
        m_state.palette = std::make_shared<Palette>(*palette);
    else if (auto* region = std::get_if<Region>(obj)) {
        // A selected region replaces the clip outright through RGN_COPY, its rectangles taken as
        // logical units rather than device pixels.
        const Region copy = *region;
        selectClipRegion(&copy, kRgnCopy, false);
    }
}

void GdiContext::selectStockObject(uint32_t stockId)
{
    auto greyBrush = [this](uint8_t v) {
        m_state.brush = Brush {kBsSolid, Colour {v, v, v}, 0, nullptr};
    };
    // Ids follow the graphics interface's stock numbering: 0 to 4 are brushes from white to black,
    // 5 the null brush, 6 to 8 white, black and null pens, 15 drops the palette, 18 and 19 a white
    // brush and black pen, the rest listed reset the font; other ids change nothing.
    switch (stockId) {
    case 0: greyBrush(255); break;
    case 1: greyBrush(192); break;
    case 2: greyBrush(128); break;
    case 3: greyBrush(64); break;
    case 4: greyBrush(0); break;
    case 5: m_state.brush = Brush {kBsNull, {}, 0, nullptr}; break;
    case 6: m_state.pen = Pen {kPsSolid, 0, Colour {255, 255, 255}, {}}; break;
    case 7: m_state.pen = Pen {kPsSolid, 0, Colour {0, 0, 0}, {}}; break;
    case 8: m_state.pen = Pen {kPsNull, 0, {}, {}}; break;
    case 10:
    case 11:
    case 12:
    case 13:
    case 14:
    case 16:
    case 17: m_state.font = Font {}; break;
    case 15: m_state.palette.reset(); break;
    case 18: greyBrush(255); break;
    case 19: m_state.pen = Pen {kPsSolid, 0, Colour {0, 0, 0}, {}}; break;
    default: break;
    }
}

void GdiContext::deleteObject(uint32_t index)
{
    // Deleting an empty or out-of-range slot does nothing; the copy already selected into the
    // state survives.
    if (index >= m_objects.size() || std::holds_alternative<std::monostate>(m_objects[index]))
        return;
    m_objects[index] = std::monostate {};
    if (index < m_firstUnused)
        m_freedSlots.push(index);
}

bool GdiContext::admitPattern(const DibImage& image)
{
    const uint64_t pixels = uint64_t(image.width) * uint64_t(image.height);
    // Example: a 256 x 256 tile is 65,536 pixels, 262,144 bytes; the running total is held against
    // maxAllocBytes and never given back.
    if (pixels > kMaxPatternPixels
        || m_patternBytes + pixels * 4 > uint64_t(m_limits.maxAllocBytes))
        return false;
    m_patternBytes += pixels * 4;
    return true;
}

Colour GdiContext::colourFromRef(uint32_t ref) const
{
    // A high byte of 1 marks a palette index from the low 16 bits, clamped to the last entry:
    // index 300 in a 256-entry palette reads entry 255.
    if ((ref >> 24) == 1 && m_state.palette && !m_state.palette->entries.empty()) {
        const uint32_t argb =
            m_state.palette
                ->entries[std::min<size_t>(ref & 0xFFFF, m_state.palette->entries.size() - 1)];
        return Colour {uint8_t(argb >> 16), uint8_t(argb >> 8), uint8_t(argb)};
    }
    // Red sits in the low byte, then green, then blue, so 0x0000FF is pure red; a high byte other
    // than 1 is ignored.
    return Colour {uint8_t(ref), uint8_t(ref >> 8), uint8_t(ref >> 16)};
}

// Device context.

void GdiContext::saveDc()
{
    if (m_saved.size() < m_play.maxSaveDepth)
        m_saved.push_back(m_state);
}

void GdiContext::restoreDc(int32_t which)
{
    int64_t index;
    // Negative counts back from the top, positive is a 1-based depth: with three saved states, -1
    // and 3 both restore the third and leave two, while 1 restores the first and empties the
    // stack.
    if (which < 0)
        index = int64_t(m_saved.size()) + which;
    else
        index = int64_t(which) - 1;
    if (index < 0 || index >= int64_t(m_saved.size()))
        return;
    m_state = m_saved[size_t(index)];
    m_saved.resize(size_t(index));
    // The clip layers in m_state live apart from cairo's clip, so applyClip reinstates them.
    applyClip();
}

void GdiContext::setMapMode(int32_t mode)
{
    // Modes outside 1 to 8 are ignored; the new mode reaches m_transform only when
    // refreshTransform runs.
    if (mode < kMmText || mode > kMmAnisotropic)
        return;
    m_state.mapMode = mode;
}

void GdiContext::setWindowExt(Point e)
{
    // The interface refuses a zero extent, which would divide by zero below.
    if (e.x != 0 && e.y != 0 && std::isfinite(e.x) && std::isfinite(e.y))
        m_state.windowExt = e;
}

void GdiContext::setViewportExt(Point e)
{
    if (e.x != 0 && e.y != 0 && std::isfinite(e.x) && std::isfinite(e.y))
        m_state.viewportExt = e;
}

void GdiContext::scaleWindowExt(double xNum, double xDen, double yNum, double yDen)
{
    // Zero denominators are ignored; the result still passes setWindowExt, so a zero numerator
    // leaves the extent unchanged.
    if (xDen != 0 && yDen != 0)
        setWindowExt({m_state.windowExt.x * xNum / xDen, m_state.windowExt.y * yNum / yDen});
}

void GdiContext::scaleViewportExt(double xNum, double xDen, double yNum, double yDen)
{
    if (xDen != 0 && yDen != 0)
        setViewportExt({m_state.viewportExt.x * xNum / xDen, m_state.viewportExt.y * yNum / yDen});
}

static bool usableTransform(const double m[6])
{
    for (int i = 0; i < 6; ++i)
        if (!std::isfinite(m[i]) || std::fabs(m[i]) > 1e9)
            return false;
    const double det = m[0] * m[3] - m[1] * m[2];
    return std::fabs(det) > 1e-12;
}

bool GdiContext::setWorldTransform(const double m[6])
{
    if (!usableTransform(m))
        return false;
    // Only the state changes here; m_transform is recomputed by refreshTransform.
    std::copy(m, m + 6, m_state.world);
    return true;
}

bool GdiContext::modifyWorldTransform(const double m[6], uint32_t mode)
{
    static const double kIdentity[6] = {1, 0, 0, 1, 0, 0};
    const double* w = m_state.world;
    double r[6];
    // Row-vector form, x' = x*eM11 + y*eM21 + eDx. With the world a shift of 10 in x and m a
    // doubling, mode 2 sends (1, 0) to 2*1 + 10 = 12, mode 3 to (1 + 10) * 2 = 22.
    auto multiply = [&r](const double* a, const double* b) { // a then b
        r[0] = a[0] * b[0] + a[1] * b[2];
        r[1] = a[0] * b[1] + a[1] * b[3];
        r[2] = a[2] * b[0] + a[3] * b[2];
        r[3] = a[2] * b[1] + a[3] * b[3];
        r[4] = a[4] * b[0] + a[5] * b[2] + b[4];
        r[5] = a[4] * b[1] + a[5] * b[3] + b[5];
    };
    switch (mode) {
    case 1: return setWorldTransform(kIdentity);
    case 2:
        if (!usableTransform(m))
            return false;
        multiply(m, w);
        return setWorldTransform(r);
    case 3:
        if (!usableTransform(m))
            return false;
        multiply(w, m);
        return setWorldTransform(r);
    case 4: return setWorldTransform(m);
    default: return false;
    }
}

void GdiContext::refreshTransform()
{
    const DcState& s = m_state;
    double sx = 1, sy = 1;
    // Fixed modes scale by the device resolution, y negated because their logical y grows upwards:
    // LoMetric at the default 96/25.4 pixels a millimetre gives about 0.378 pixels a unit.
    switch (s.mapMode) {
    case kMmLoMetric:
        sx = 0.1 * m_pxPerMmX;
        sy = -0.1 * m_pxPerMmY;
        break;
    case kMmHiMetric:
        sx = 0.01 * m_pxPerMmX;
        sy = -0.01 * m_pxPerMmY;
        break;
    case kMmLoEnglish:
        sx = 0.254 * m_pxPerMmX;
        sy = -0.254 * m_pxPerMmY;
        break;
    case kMmHiEnglish:
        sx = 0.0254 * m_pxPerMmX;
        sy = -0.0254 * m_pxPerMmY;
        break;
    case kMmTwips:
        sx = 25.4 / 1440 * m_pxPerMmX;
        sy = -25.4 / 1440 * m_pxPerMmY;
        break;
    case kMmIsotropic:
    case kMmAnisotropic:
        sx = s.viewportExt.x / s.windowExt.x;
        sy = s.viewportExt.y / s.windowExt.y;
        if (s.mapMode == kMmIsotropic) {
            const double m = std::min(std::fabs(sx), std::fabs(sy));
            sx = std::copysign(m, sx);
            sy = std::copysign(m, sy);
        }
        break;
    default: break;
    }
    const double* w = s.world;
    // The world transform applies first, then the window origin is subtracted, the mapping scale
    // applied, and the viewport and device origins shifted in.
    Matrix t;
    t.xx = w[0] * sx;
    t.xy = w[2] * sx;
    t.x0 = (w[4] - s.windowOrg.x) * sx + s.viewportOrg.x - m_deviceOrigin.x;
    t.yx = w[1] * sy;
    t.yy = w[3] * sy;
    t.y0 = (w[5] - s.windowOrg.y) * sy + s.viewportOrg.y - m_deviceOrigin.y;
    const double det = t.xx * t.yy - t.xy * t.yx;
    // A non-finite or near-singular result clears m_transformValid rather than throwing;
    // m_transform is stored either way.
    m_transformValid = std::isfinite(t.xx) && std::isfinite(t.xy) && std::isfinite(t.yx)
                       && std::isfinite(t.yy) && std::isfinite(t.x0) && std::isfinite(t.y0)
                       && std::isfinite(det) && std::fabs(det) > 1e-18;
    m_transform = t;
}

Point GdiContext::toCanvas(Point p) const
{
    const Matrix& t = m_transform;
    return {clampCoordinate(t.xx * p.x + t.xy * p.y + t.x0),
            clampCoordinate(t.yx * p.x + t.yy * p.y + t.y0)};
}

double GdiContext::deviceScale() const
{
    // The square root of the absolute determinant, the average factor by which lengths scale: sx =
    // 2 and sy = -0.5 give 1.
    return std::sqrt(std::fabs(m_transform.xx * m_transform.yy - m_transform.xy * m_transform.yx));
}

} // namespace imaging::gdi
