// SPDX-License-Identifier: GPL-3.0-or-later
#include "imaging/codecs/common/gdi_state.h"

#include "imaging/pl_exception.h"

#include <cairo.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <numbers>

namespace imaging::gdi {

namespace {

constexpr double kPi = std::numbers::pi;
// Cairo keeps coordinates as 24.8 fixed point; anything farther out would wrap around, and
// nothing that far off the canvas can show anyway.
constexpr double kCoordinateLimit = 4'000'000;
constexpr size_t kMaxClipLayers = 64;
constexpr uint64_t kMaxPatternPixels = 4u << 20;

double clampCoordinate(double v)
{
    if (!std::isfinite(v))
        return 0;
    return std::clamp(v, -kCoordinateLimit, kCoordinateLimit);
}

void setSourceColour(cairo_t* cr, Colour c)
{
    cairo_set_source_rgb(cr, c.r / 255.0, c.g / 255.0, c.b / 255.0);
}

std::shared_ptr<cairo_path_t> sharedPath(cairo_path_t* path)
{
    if (!path)
        return nullptr;
    if (path->status != CAIRO_STATUS_SUCCESS) {
        cairo_path_destroy(path);
        return nullptr;
    }
    return std::shared_ptr<cairo_path_t>(path, cairo_path_destroy);
}

/// A device-aligned 8 x 8 tile for one of the six hatch styles.
cairo_pattern_t* hatchPattern(uint32_t hatch, Colour line, std::optional<Colour> background)
{
    cairo_surface_t* tile = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 8, 8);
    cairo_surface_flush(tile);
    unsigned char* data = cairo_image_surface_get_data(tile);
    const int stride = cairo_image_surface_get_stride(tile);
    const uint32_t lineArgb =
        0xFF000000u | (uint32_t(line.r) << 16) | (uint32_t(line.g) << 8) | line.b;
    const uint32_t backArgb = background ? (0xFF000000u | (uint32_t(background->r) << 16) |
                                            (uint32_t(background->g) << 8) | background->b)
                                         : 0u;
    for (int y = 0; y < 8 && data; ++y) {
        auto* row = reinterpret_cast<uint32_t*>(data + y * stride);
        for (int x = 0; x < 8; ++x) {
            bool on = false;
            switch (hatch) {
            case kHsHorizontal: on = y == 7; break;
            case kHsVertical: on = x == 7; break;
            case kHsFDiagonal: on = x == y; break;
            case kHsBDiagonal: on = x == 7 - y; break;
            case kHsCross: on = x == 7 || y == 7; break;
            default: on = x == y || x == 7 - y; break;
            }
            row[x] = on ? lineArgb : backArgb;
        }
    }
    cairo_surface_mark_dirty(tile);
    cairo_pattern_t* pattern = cairo_pattern_create_for_surface(tile);
    cairo_surface_destroy(tile);
    cairo_pattern_set_extend(pattern, CAIRO_EXTEND_REPEAT);
    cairo_pattern_set_filter(pattern, CAIRO_FILTER_NEAREST);
    return pattern;
}

cairo_surface_t* surfaceOver(const DibImage& image)
{
    return cairo_image_surface_create_for_data(
        reinterpret_cast<unsigned char*>(const_cast<uint32_t*>(image.pixels.data())),
        CAIRO_FORMAT_ARGB32, image.width, image.height, image.width * 4);
}

void appendUtf8(std::string& out, uint32_t cp)
{
    if (cp < 0x80) {
        out += char(cp);
    } else if (cp < 0x800) {
        out += char(0xC0 | (cp >> 6));
        out += char(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += char(0xE0 | (cp >> 12));
        out += char(0x80 | ((cp >> 6) & 0x3F));
        out += char(0x80 | (cp & 0x3F));
    } else {
        out += char(0xF0 | (cp >> 18));
        out += char(0x80 | ((cp >> 12) & 0x3F));
        out += char(0x80 | ((cp >> 6) & 0x3F));
        out += char(0x80 | (cp & 0x3F));
    }
}

} // namespace

std::vector<std::string> charsFromCp1252(std::span<const uint8_t> bytes)
{
    // Code page 1252 differs from Latin-1 only in 0x80..0x9F; holes map to U+FFFD.
    static constexpr uint16_t kHigh[32] = {
        0x20AC, 0xFFFD, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
        0x2039, 0x0152, 0xFFFD, 0x017D, 0xFFFD, 0xFFFD, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
        0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0xFFFD, 0x017E, 0x0178};
    std::vector<std::string> out;
    out.reserve(bytes.size());
    for (uint8_t b : bytes) {
        std::string s;
        const uint32_t cp = (b >= 0x80 && b < 0xA0) ? kHigh[b - 0x80] : b;
        appendUtf8(s, cp < 0x20 ? 0x20 : cp);
        out.push_back(std::move(s));
    }
    return out;
}

std::vector<std::string> charsFromSymbol(std::span<const uint8_t> bytes)
{
    // Unicode for the Symbol encoding from 0x20; 0 marks codes the encoding leaves undefined.
    static constexpr uint16_t kSymbol[224] = {
        0x0020, 0x0021, 0x2200, 0x0023, 0x2203, 0x0025, 0x0026, 0x220B, 0x0028, 0x0029, 0x2217,
        0x002B, 0x002C, 0x2212, 0x002E, 0x002F, 0x0030, 0x0031, 0x0032, 0x0033, 0x0034, 0x0035,
        0x0036, 0x0037, 0x0038, 0x0039, 0x003A, 0x003B, 0x003C, 0x003D, 0x003E, 0x003F, 0x2245,
        0x0391, 0x0392, 0x03A7, 0x0394, 0x0395, 0x03A6, 0x0393, 0x0397, 0x0399, 0x03D1, 0x039A,
        0x039B, 0x039C, 0x039D, 0x039F, 0x03A0, 0x0398, 0x03A1, 0x03A3, 0x03A4, 0x03A5, 0x03C2,
        0x03A9, 0x039E, 0x03A8, 0x0396, 0x005B, 0x2234, 0x005D, 0x22A5, 0x005F, 0x203E, 0x03B1,
        0x03B2, 0x03C7, 0x03B4, 0x03B5, 0x03C6, 0x03B3, 0x03B7, 0x03B9, 0x03D5, 0x03BA, 0x03BB,
        0x03BC, 0x03BD, 0x03BF, 0x03C0, 0x03B8, 0x03C1, 0x03C3, 0x03C4, 0x03C5, 0x03D6, 0x03C9,
        0x03BE, 0x03C8, 0x03B6, 0x007B, 0x007C, 0x007D, 0x223C, 0,
        // 0x80..0x9F
        0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
        0,
        // 0xA0..0xFF
        0x20AC, 0x03D2, 0x2032, 0x2264, 0x2044, 0x221E, 0x0192, 0x2663, 0x2666, 0x2665, 0x2660,
        0x2194, 0x2190, 0x2191, 0x2192, 0x2193, 0x00B0, 0x00B1, 0x2033, 0x2265, 0x00D7, 0x221D,
        0x2202, 0x2022, 0x00F7, 0x2260, 0x2261, 0x2248, 0x2026, 0x23D0, 0x23AF, 0x21B5, 0x2135,
        0x2111, 0x211C, 0x2118, 0x2297, 0x2295, 0x2205, 0x2229, 0x222A, 0x2283, 0x2287, 0x2284,
        0x2282, 0x2286, 0x2208, 0x2209, 0x2220, 0x2207, 0x00AE, 0x00A9, 0x2122, 0x220F, 0x221A,
        0x22C5, 0x00AC, 0x2227, 0x2228, 0x21D4, 0x21D0, 0x21D1, 0x21D2, 0x21D3, 0x25CA, 0x2329,
        0x00AE, 0x00A9, 0x2122, 0x2211, 0x239B, 0x239C, 0x239D, 0x23A1, 0x23A2, 0x23A3, 0x23A7,
        0x23A8, 0x23A9, 0x23AA, 0, 0x232A, 0x222B, 0x2320, 0x23AE, 0x2321, 0x239E, 0x239F, 0x23A0,
        0x23A4, 0x23A5, 0x23A6, 0x23AB, 0x23AC, 0x23AD, 0};
    static_assert(sizeof(kSymbol) / sizeof(kSymbol[0]) == 224);
    std::vector<std::string> out;
    out.reserve(bytes.size());
    for (uint8_t b : bytes) {
        std::string s;
        const uint32_t cp = b < 0x20 ? 0x20 : kSymbol[b - 0x20];
        appendUtf8(s, cp == 0 ? 0xFFFD : cp);
        out.push_back(std::move(s));
    }
    return out;
}

bool isSymbolFont(const Font& font)
{
    if (font.face.size() != 6)
        return false;
    static constexpr char kName[] = "symbol";
    for (size_t i = 0; i < 6; ++i)
        if (char(std::tolower(static_cast<unsigned char>(font.face[i]))) != kName[i])
            return false;
    return true;
}

std::vector<std::string> charsFromUtf16(std::span<const uint16_t> units)
{
    std::vector<std::string> out;
    out.reserve(units.size());
    for (size_t i = 0; i < units.size(); ++i) {
        uint32_t cp = units[i];
        std::string s;
        if (cp >= 0xD800 && cp < 0xDC00 && i + 1 < units.size() && units[i + 1] >= 0xDC00 &&
            units[i + 1] < 0xE000) {
            cp = 0x10000 + ((cp - 0xD800) << 10) + (units[i + 1] - 0xDC00);
            appendUtf8(s, cp);
            out.push_back(std::move(s));
            out.emplace_back();
            ++i;
            continue;
        }
        if (cp >= 0xD800 && cp < 0xE000)
            cp = 0xFFFD;
        appendUtf8(s, cp < 0x20 ? 0x20 : cp);
        out.push_back(std::move(s));
    }
    return out;
}

GdiContext::GdiContext(cairo_t* cr, int32_t width, int32_t height, const DecodeLimits& limits,
                       PlayLimits playLimits)
    : m_cr(cr), m_width(width), m_height(height), m_limits(limits), m_play(playLimits)
{
    if (m_play.maxPixelWork == 0)
        m_play.maxPixelWork = uint64_t(width) * uint64_t(height) * 64 + (uint64_t(1) << 26);
    cairo_set_antialias(m_cr, CAIRO_ANTIALIAS_NONE);
    cairo_set_tolerance(m_cr, 0.25);
    refreshTransform();
}

GdiContext::~GdiContext()
{
    cairo_reset_clip(m_cr);
    cairo_new_path(m_cr);
}

void GdiContext::setPixelsPerMm(double x, double y)
{
    if (std::isfinite(x) && std::isfinite(y) && x > 0 && y > 0) {
        m_pxPerMmX = x;
        m_pxPerMmY = y;
    }
}

void GdiContext::countPoints(uint64_t n)
{
    m_points += n;
    if (m_points > m_play.maxPoints)
        throw PLTextException(PLErrorCode::TooLarge, "metafile draws more than " +
                                                         std::to_string(m_play.maxPoints) +
                                                         " points");
}

void GdiContext::addWork(uint64_t points, double area)
{
    countPoints(points);
    m_pixelWork += area;
    if (m_pixelWork > double(m_play.maxPixelWork))
        throw PLTextException(PLErrorCode::TooLarge, "metafile covers the canvas more than " +
                                                         std::to_string(m_play.maxPixelWork) +
                                                         " pixels' worth");
}

void GdiContext::chargeBitmap(uint64_t pixels)
{
    addWork(0, double(pixels));
}

void GdiContext::checkCairo() const
{
    const cairo_status_t status = cairo_status(m_cr);
    if (status == CAIRO_STATUS_NO_MEMORY)
        throw PLTextException(PLErrorCode::NoMemory, "out of memory while drawing the metafile");
    if (status != CAIRO_STATUS_SUCCESS)
        throw PLTextException(PLErrorCode::Corrupt, std::string("metafile drawing failed: ") +
                                                        cairo_status_to_string(status));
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

// ---- object table -------------------------------------------------------------------------

void GdiContext::setObjectTableSize(size_t size)
{
    m_objects.assign(std::min(size, m_play.maxObjects), GdiObject{});
}

void GdiContext::addObject(GdiObject object)
{
    for (auto& slot : m_objects) {
        if (std::holds_alternative<std::monostate>(slot)) {
            slot = std::move(object);
            return;
        }
    }
    // Writers that understate the table size in the header still expect their objects kept.
    if (m_objects.size() < m_play.maxObjects)
        m_objects.push_back(std::move(object));
}

void GdiContext::setObject(uint32_t index, GdiObject object)
{
    if (index >= m_play.maxObjects)
        return;
    if (index >= m_objects.size())
        m_objects.resize(size_t(index) + 1);
    m_objects[index] = std::move(object);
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
    if (auto* pen = std::get_if<Pen>(obj))
        m_state.pen = *pen;
    else if (auto* brush = std::get_if<Brush>(obj))
        m_state.brush = *brush;
    else if (auto* font = std::get_if<Font>(obj))
        m_state.font = *font;
    else if (auto* palette = std::get_if<Palette>(obj))
        m_state.palette = std::make_shared<Palette>(*palette);
    else if (auto* region = std::get_if<Region>(obj)) {
        const Region copy = *region;
        selectClipRegion(&copy, kRgnCopy, false);
    }
}

void GdiContext::selectStockObject(uint32_t stockId)
{
    auto greyBrush = [this](uint8_t v) {
        m_state.brush = Brush{kBsSolid, Colour{v, v, v}, 0, nullptr};
    };
    switch (stockId) {
    case 0: greyBrush(255); break;
    case 1: greyBrush(192); break;
    case 2: greyBrush(128); break;
    case 3: greyBrush(64); break;
    case 4: greyBrush(0); break;
    case 5: m_state.brush = Brush{kBsNull, {}, 0, nullptr}; break;
    case 6: m_state.pen = Pen{kPsSolid, 0, Colour{255, 255, 255}, {}}; break;
    case 7: m_state.pen = Pen{kPsSolid, 0, Colour{0, 0, 0}, {}}; break;
    case 8: m_state.pen = Pen{kPsNull, 0, {}, {}}; break;
    case 10:
    case 11:
    case 12:
    case 13:
    case 14:
    case 16:
    case 17: m_state.font = Font{}; break;
    case 15: m_state.palette.reset(); break;
    case 18: greyBrush(255); break;
    case 19: m_state.pen = Pen{kPsSolid, 0, Colour{0, 0, 0}, {}}; break;
    default: break;
    }
}

void GdiContext::deleteObject(uint32_t index)
{
    if (index < m_objects.size())
        m_objects[index] = std::monostate{};
}

bool GdiContext::admitPattern(const DibImage& image)
{
    const uint64_t pixels = uint64_t(image.width) * uint64_t(image.height);
    if (pixels > kMaxPatternPixels ||
        m_patternBytes + pixels * 4 > uint64_t(m_limits.maxAllocBytes))
        return false;
    m_patternBytes += pixels * 4;
    return true;
}

Colour GdiContext::colourFromRef(uint32_t ref) const
{
    if ((ref >> 24) == 1 && m_state.palette && !m_state.palette->entries.empty()) {
        const uint32_t argb =
            m_state.palette
                ->entries[std::min<size_t>(ref & 0xFFFF, m_state.palette->entries.size() - 1)];
        return Colour{uint8_t(argb >> 16), uint8_t(argb >> 8), uint8_t(argb)};
    }
    return Colour{uint8_t(ref), uint8_t(ref >> 8), uint8_t(ref >> 16)};
}

// ---- device context -----------------------------------------------------------------------

void GdiContext::saveDc()
{
    if (m_saved.size() < m_play.maxSaveDepth)
        m_saved.push_back(m_state);
}

void GdiContext::restoreDc(int32_t which)
{
    int64_t index;
    if (which < 0)
        index = int64_t(m_saved.size()) + which;
    else
        index = int64_t(which) - 1;
    if (index < 0 || index >= int64_t(m_saved.size()))
        return;
    m_state = m_saved[size_t(index)];
    m_saved.resize(size_t(index));
    applyClip();
}

void GdiContext::setMapMode(int32_t mode)
{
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
    std::copy(m, m + 6, m_state.world);
    return true;
}

bool GdiContext::modifyWorldTransform(const double m[6], uint32_t mode)
{
    static const double kIdentity[6] = {1, 0, 0, 1, 0, 0};
    const double* w = m_state.world;
    double r[6];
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
    Matrix t;
    t.xx = w[0] * sx;
    t.xy = w[2] * sx;
    t.x0 = (w[4] - s.windowOrg.x) * sx + s.viewportOrg.x - m_deviceOrigin.x;
    t.yx = w[1] * sy;
    t.yy = w[3] * sy;
    t.y0 = (w[5] - s.windowOrg.y) * sy + s.viewportOrg.y - m_deviceOrigin.y;
    const double det = t.xx * t.yy - t.xy * t.yx;
    m_transformValid = std::isfinite(t.xx) && std::isfinite(t.xy) && std::isfinite(t.yx) &&
                       std::isfinite(t.yy) && std::isfinite(t.x0) && std::isfinite(t.y0) &&
                       std::isfinite(det) && std::fabs(det) > 1e-18;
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
    return std::sqrt(std::fabs(m_transform.xx * m_transform.yy - m_transform.xy * m_transform.yx));
}

// ---- path building ------------------------------------------------------------------------

void GdiContext::beginShape()
{
    refreshTransform();
    if (!m_inPath) {
        cairo_new_path(m_cr);
        m_shapePoints = 0;
    }
}

void GdiContext::moveToLogical(Point p)
{
    ++m_shapePoints;
    const Point c = toCanvas(p);
    cairo_move_to(m_cr, c.x, c.y);
}

void GdiContext::lineToLogical(Point p)
{
    ++m_shapePoints;
    const Point c = toCanvas(p);
    cairo_line_to(m_cr, c.x, c.y);
}

void GdiContext::curveToLogical(Point c1, Point c2, Point p)
{
    m_shapePoints += 3;
    const Point a = toCanvas(c1), b = toCanvas(c2), c = toCanvas(p);
    cairo_curve_to(m_cr, a.x, a.y, b.x, b.y, c.x, c.y);
}

void GdiContext::appendPolyline(std::span<const Point> pts, bool close)
{
    if (pts.empty())
        return;
    moveToLogical(pts[0]);
    for (size_t i = 1; i < pts.size(); ++i)
        lineToLogical(pts[i]);
    if (close)
        cairo_close_path(m_cr);
}

void GdiContext::appendEllipseArc(Point c, double rx, double ry, double t0, double sweep,
                                  bool connect)
{
    auto at = [&](double t) { return Point{c.x + rx * std::cos(t), c.y + ry * std::sin(t)}; };
    auto slope = [&](double t) { return Point{-rx * std::sin(t), ry * std::cos(t)}; };
    const int segments = std::max(1, int(std::ceil(std::fabs(sweep) / (kPi / 2) - 1e-9)));
    const double step = sweep / segments;
    const double k = 4.0 / 3.0 * std::tan(step / 4);
    Point p = at(t0);
    if (connect)
        lineToLogical(p);
    else
        moveToLogical(p);
    for (int i = 0; i < segments; ++i) {
        const double a = t0 + step * i, b = a + step;
        const Point q = at(b), da = slope(a), db = slope(b);
        curveToLogical({p.x + k * da.x, p.y + k * da.y}, {q.x - k * db.x, q.y - k * db.y}, q);
        p = q;
    }
}

void GdiContext::appendRect(const Rect& r)
{
    moveToLogical({r.left, r.top});
    lineToLogical({r.right, r.top});
    lineToLogical({r.right, r.bottom});
    lineToLogical({r.left, r.bottom});
    cairo_close_path(m_cr);
}

double GdiContext::arcAngle(Point c, double rx, double ry, Point p) const
{
    return std::atan2((p.y - c.y) / ry, (p.x - c.x) / rx);
}

double GdiContext::arcSweep(double t0, double t1) const
{
    // Arcs run counter-clockwise as seen on the device unless SetArcDirection says otherwise;
    // in logical coordinates with y down that is the direction of falling angles.
    const Matrix& t = m_transform;
    const bool flipped = t.xx * t.yy - t.xy * t.yx < 0;
    const bool increasing = m_state.clockwiseArcs != flipped;
    double sweep = increasing ? t1 - t0 : t0 - t1;
    sweep = std::fmod(sweep, 2 * kPi);
    if (sweep <= 1e-12)
        sweep += 2 * kPi;
    return increasing ? sweep : -sweep;
}

// ---- filling and stroking -----------------------------------------------------------------

void GdiContext::resetOperator()
{
    cairo_set_operator(m_cr, CAIRO_OPERATOR_OVER);
    cairo_set_source_rgb(m_cr, 0, 0, 0);
}

bool GdiContext::applyRop2(Colour c)
{
    cairo_operator_t op = CAIRO_OPERATOR_OVER;
    switch (m_state.rop2) {
    case kR2Nop: return false;
    case kR2Black: c = {0, 0, 0}; break;
    case kR2White: c = {255, 255, 255}; break;
    case kR2NotCopyPen: c = {uint8_t(255 - c.r), uint8_t(255 - c.g), uint8_t(255 - c.b)}; break;
    // The operators below match the bitwise ones exactly for black and white, which is what
    // pictures use them for; other colours come out close.
    case kR2Not:
        c = {255, 255, 255};
        op = CAIRO_OPERATOR_DIFFERENCE;
        break;
    case kR2XorPen: op = CAIRO_OPERATOR_DIFFERENCE; break;
    case kR2MaskPen: op = CAIRO_OPERATOR_MULTIPLY; break;
    case kR2MergePen: op = CAIRO_OPERATOR_LIGHTEN; break;
    default: break;
    }
    cairo_set_operator(m_cr, op);
    setSourceColour(m_cr, c);
    return true;
}

bool GdiContext::setBrushSource(const Brush& brush)
{
    switch (brush.style) {
    case kBsNull: return false;
    case kBsHatched: {
        if (m_state.rop2 == kR2Nop)
            return false;
        const std::optional<Colour> back =
            m_state.bkMode == kOpaque ? std::optional<Colour>(m_state.bkColour) : std::nullopt;
        cairo_pattern_t* pattern = hatchPattern(brush.hatch, brush.colour, back);
        cairo_matrix_t m;
        cairo_matrix_init_translate(&m, m_deviceOrigin.x, m_deviceOrigin.y);
        cairo_pattern_set_matrix(pattern, &m);
        cairo_set_source(m_cr, pattern);
        cairo_pattern_destroy(pattern);
        return true;
    }
    case kBsPattern:
    case kBsDibPattern:
    case kBsDibPatternPt:
        if (brush.pattern && !brush.pattern->pixels.empty()) {
            if (m_state.rop2 == kR2Nop)
                return false;
            cairo_surface_t* tile = surfaceOver(*brush.pattern);
            cairo_pattern_t* pattern = cairo_pattern_create_for_surface(tile);
            cairo_surface_destroy(tile);
            cairo_pattern_set_extend(pattern, CAIRO_EXTEND_REPEAT);
            cairo_pattern_set_filter(pattern, CAIRO_FILTER_NEAREST);
            cairo_matrix_t m;
            cairo_matrix_init_translate(&m, m_deviceOrigin.x, m_deviceOrigin.y);
            cairo_pattern_set_matrix(pattern, &m);
            cairo_set_source(m_cr, pattern);
            cairo_pattern_destroy(pattern);
            return true;
        }
        return applyRop2(brush.colour);
    default: return applyRop2(brush.colour);
    }
}

double GdiContext::pathArea()
{
    double x1, y1, x2, y2;
    cairo_path_extents(m_cr, &x1, &y1, &x2, &y2);
    const double w = std::max(0.0, std::min(x2, double(m_width)) - std::max(x1, 0.0));
    const double h = std::max(0.0, std::min(y2, double(m_height)) - std::max(y1, 0.0));
    return w * h + 1;
}

void GdiContext::fillCurrent(const Brush& brush, bool preserve)
{
    cairo_set_fill_rule(m_cr, m_state.polyFillMode == kWinding ? CAIRO_FILL_RULE_WINDING
                                                               : CAIRO_FILL_RULE_EVEN_ODD);
    if (setBrushSource(brush)) {
        if (preserve)
            cairo_fill_preserve(m_cr);
        else
            cairo_fill(m_cr);
    } else if (!preserve) {
        cairo_new_path(m_cr);
    }
    resetOperator();
}

void GdiContext::strokeCurrent(bool preserve)
{
    const Pen& pen = m_state.pen;
    const uint32_t style = pen.style & kPenStyleMask;
    if (style == kPsNull || !applyRop2(pen.colour)) {
        if (!preserve)
            cairo_new_path(m_cr);
        resetOperator();
        return;
    }
    // A pen wider than the canvas covers it whatever it outlines.
    const double width =
        std::clamp(pen.width * deviceScale(), 1.0, 2.0 * std::max(m_width, m_height) + 2);
    const bool thin = width < 1.5;
    // Joins and caps of wide pens cost cairo work in proportion to the width.
    if (width > 8)
        countPoints(m_shapePoints * uint64_t(width / 8));
    cairo_set_line_width(m_cr, width);
    switch (pen.style & kPsEndCapMask) {
    case kPsEndCapSquare: cairo_set_line_cap(m_cr, CAIRO_LINE_CAP_SQUARE); break;
    case kPsEndCapFlat: cairo_set_line_cap(m_cr, CAIRO_LINE_CAP_BUTT); break;
    default: cairo_set_line_cap(m_cr, thin ? CAIRO_LINE_CAP_BUTT : CAIRO_LINE_CAP_ROUND); break;
    }
    switch (pen.style & kPsJoinMask) {
    case kPsJoinBevel: cairo_set_line_join(m_cr, CAIRO_LINE_JOIN_BEVEL); break;
    case kPsJoinMiter:
        cairo_set_line_join(m_cr, CAIRO_LINE_JOIN_MITER);
        cairo_set_miter_limit(m_cr, std::clamp(m_state.miterLimit, 1.0, 100.0));
        break;
    default: cairo_set_line_join(m_cr, CAIRO_LINE_JOIN_ROUND); break;
    }
    std::vector<double> dashes;
    switch (style) {
    case kPsDash: dashes = {18, 6}; break;
    case kPsDot:
    case kPsAlternate: dashes = {3, 3}; break;
    case kPsDashDot: dashes = {9, 6, 3, 6}; break;
    case kPsDashDotDot: dashes = {9, 3, 3, 3, 3, 3}; break;
    case kPsUserStyle:
        for (double d : pen.userDashes)
            dashes.push_back(std::clamp(d * deviceScale(), 0.0, 1e5));
        break;
    default: break;
    }
    if (style != kPsUserStyle)
        for (double& d : dashes)
            d *= thin ? 1.0 : width;
    double total = 0;
    for (double d : dashes)
        total += d;
    // A dash pattern of almost nothing, or one along lines reaching far beyond the canvas,
    // would make cairo emit countless dashes: those lines are drawn solid.
    bool dashed = total >= 2;
    if (dashed) {
        double length = 0;
        cairo_path_t* flat = cairo_copy_path_flat(m_cr);
        double lastX = 0, lastY = 0, startX = 0, startY = 0;
        for (int i = 0; flat && flat->status == CAIRO_STATUS_SUCCESS && i < flat->num_data;
             i += flat->data[i].header.length) {
            const cairo_path_data_t& d = flat->data[i];
            if (d.header.type == CAIRO_PATH_MOVE_TO) {
                lastX = startX = flat->data[i + 1].point.x;
                lastY = startY = flat->data[i + 1].point.y;
            } else if (d.header.type == CAIRO_PATH_LINE_TO ||
                       d.header.type == CAIRO_PATH_CLOSE_PATH) {
                const double x =
                    d.header.type == CAIRO_PATH_LINE_TO ? flat->data[i + 1].point.x : startX;
                const double y =
                    d.header.type == CAIRO_PATH_LINE_TO ? flat->data[i + 1].point.y : startY;
                length += std::hypot(x - lastX, y - lastY);
                lastX = x;
                lastY = y;
            }
        }
        cairo_path_destroy(flat);
        const double count = length / total;
        if (count > 4e6)
            dashed = false;
        else
            countPoints(uint64_t(count));
    }
    if (dashed)
        cairo_set_dash(m_cr, dashes.data(), int(dashes.size()), 0);
    else
        cairo_set_dash(m_cr, nullptr, 0, 0);
    if (preserve)
        cairo_stroke_preserve(m_cr);
    else
        cairo_stroke(m_cr);
    cairo_set_dash(m_cr, nullptr, 0, 0);
    resetOperator();
}

void GdiContext::finishShape(bool fill, bool stroke)
{
    if (m_inPath)
        return;
    addWork(0, pathArea() * ((fill ? 1 : 0) + (stroke ? 1 : 0)));
    if (fill)
        fillCurrent(m_state.brush, stroke);
    if (stroke)
        strokeCurrent(false);
    cairo_new_path(m_cr);
}

// ---- drawing ------------------------------------------------------------------------------

void GdiContext::moveTo(Point p)
{
    m_state.currentPos = p;
    if (m_inPath) {
        refreshTransform();
        moveToLogical(p);
    }
}

void GdiContext::lineTo(Point p)
{
    countPoints(2);
    beginShape();
    if (m_transformValid) {
        if (!m_inPath || !cairo_has_current_point(m_cr))
            moveToLogical(m_state.currentPos);
        lineToLogical(p);
        finishShape(false, true);
    }
    m_state.currentPos = p;
}

void GdiContext::polyline(std::span<const Point> pts)
{
    countPoints(pts.size());
    if (pts.size() < 2)
        return;
    beginShape();
    if (!m_transformValid)
        return;
    appendPolyline(pts, false);
    finishShape(false, true);
}

void GdiContext::polylineTo(std::span<const Point> pts)
{
    countPoints(pts.size());
    if (pts.empty())
        return;
    beginShape();
    if (m_transformValid) {
        if (!m_inPath || !cairo_has_current_point(m_cr))
            moveToLogical(m_state.currentPos);
        for (const Point& p : pts)
            lineToLogical(p);
        finishShape(false, true);
    }
    m_state.currentPos = pts.back();
}

void GdiContext::polygon(std::span<const Point> pts)
{
    countPoints(pts.size());
    if (pts.size() < 2)
        return;
    beginShape();
    if (!m_transformValid)
        return;
    appendPolyline(pts, true);
    finishShape(true, true);
}

void GdiContext::polyPolygon(std::span<const Point> pts, std::span<const uint32_t> counts)
{
    polyPoly(pts, counts, true);
}

void GdiContext::polyPolyline(std::span<const Point> pts, std::span<const uint32_t> counts)
{
    polyPoly(pts, counts, false);
}

// Several figures in one shape; a count beyond the points given ends the list.
void GdiContext::polyPoly(std::span<const Point> pts, std::span<const uint32_t> counts, bool closed)
{
    countPoints(pts.size() + counts.size());
    beginShape();
    if (!m_transformValid)
        return;
    size_t start = 0;
    for (uint32_t n : counts) {
        if (n > pts.size() - start)
            break;
        if (n >= 2)
            appendPolyline(pts.subspan(start, n), closed);
        start += n;
    }
    finishShape(closed, true);
}

void GdiContext::polyBezier(std::span<const Point> pts)
{
    countPoints(pts.size());
    if (pts.size() < 4)
        return;
    beginShape();
    if (!m_transformValid)
        return;
    moveToLogical(pts[0]);
    for (size_t i = 1; i + 2 < pts.size(); i += 3)
        curveToLogical(pts[i], pts[i + 1], pts[i + 2]);
    finishShape(false, true);
}

void GdiContext::polyBezierTo(std::span<const Point> pts)
{
    countPoints(pts.size());
    if (pts.size() < 3)
        return;
    beginShape();
    const size_t usable = pts.size() - pts.size() % 3;
    if (m_transformValid) {
        if (!m_inPath || !cairo_has_current_point(m_cr))
            moveToLogical(m_state.currentPos);
        for (size_t i = 0; i + 2 < usable; i += 3)
            curveToLogical(pts[i], pts[i + 1], pts[i + 2]);
        finishShape(false, true);
    }
    m_state.currentPos = pts[usable - 1];
}

void GdiContext::polyDraw(std::span<const Point> pts, std::span<const uint8_t> types)
{
    constexpr uint8_t kClose = 1, kLineTo = 2, kBezierTo = 4, kMoveTo = 6;
    const size_t n = std::min(pts.size(), types.size());
    countPoints(n);
    beginShape();
    if (!m_transformValid)
        return;
    Point cp = m_state.currentPos;
    moveToLogical(cp);
    for (size_t i = 0; i < n; ++i) {
        const uint8_t kind = types[i] & ~kClose;
        if (kind == kMoveTo) {
            moveToLogical(pts[i]);
        } else if (kind == kLineTo) {
            lineToLogical(pts[i]);
        } else if (kind == kBezierTo && i + 2 < n) {
            curveToLogical(pts[i], pts[i + 1], pts[i + 2]);
            i += 2;
        } else {
            break;
        }
        cp = pts[i];
        if (types[i] & kClose)
            cairo_close_path(m_cr);
    }
    m_state.currentPos = cp;
    finishShape(false, true);
}

void GdiContext::rectangle(const Rect& r)
{
    countPoints(4);
    beginShape();
    if (!m_transformValid)
        return;
    appendRect(r);
    finishShape(true, true);
}

void GdiContext::roundRect(const Rect& box, double cornerWidth, double cornerHeight)
{
    countPoints(16);
    beginShape();
    if (!m_transformValid)
        return;
    const double l = std::min(box.left, box.right), r = std::max(box.left, box.right);
    const double t = std::min(box.top, box.bottom), b = std::max(box.top, box.bottom);
    const double rx = std::min(std::fabs(cornerWidth) / 2, (r - l) / 2);
    const double ry = std::min(std::fabs(cornerHeight) / 2, (b - t) / 2);
    if (rx <= 0 || ry <= 0) {
        appendRect({l, t, r, b});
    } else {
        moveToLogical({l + rx, t});
        appendEllipseArc({r - rx, t + ry}, rx, ry, -kPi / 2, kPi / 2, true);
        appendEllipseArc({r - rx, b - ry}, rx, ry, 0, kPi / 2, true);
        appendEllipseArc({l + rx, b - ry}, rx, ry, kPi / 2, kPi / 2, true);
        appendEllipseArc({l + rx, t + ry}, rx, ry, kPi, kPi / 2, true);
        cairo_close_path(m_cr);
    }
    finishShape(true, true);
}

void GdiContext::ellipse(const Rect& box)
{
    countPoints(8);
    beginShape();
    if (!m_transformValid)
        return;
    const double rx = std::fabs(box.right - box.left) / 2, ry = std::fabs(box.bottom - box.top) / 2;
    if (rx <= 0 || ry <= 0)
        return;
    const Point c{(box.left + box.right) / 2, (box.top + box.bottom) / 2};
    appendEllipseArc(c, rx, ry, 0, 2 * kPi, false);
    cairo_close_path(m_cr);
    finishShape(true, true);
}

void GdiContext::arc(const Rect& box, Point start, Point end, ArcKind kind)
{
    countPoints(8);
    beginShape();
    if (!m_transformValid)
        return;
    const double rx = std::fabs(box.right - box.left) / 2, ry = std::fabs(box.bottom - box.top) / 2;
    if (rx <= 0 || ry <= 0)
        return;
    const Point c{(box.left + box.right) / 2, (box.top + box.bottom) / 2};
    const double t0 = arcAngle(c, rx, ry, start), t1 = arcAngle(c, rx, ry, end);
    const double sweep = arcSweep(t0, t1);
    if (kind == kArcPie) {
        moveToLogical(c);
        appendEllipseArc(c, rx, ry, t0, sweep, true);
        cairo_close_path(m_cr);
    } else {
        appendEllipseArc(c, rx, ry, t0, sweep, false);
        if (kind == kArcChord)
            cairo_close_path(m_cr);
    }
    finishShape(kind != kArcOpen, true);
}

void GdiContext::arcTo(const Rect& box, Point start, Point end)
{
    countPoints(8);
    beginShape();
    if (!m_transformValid)
        return;
    const double rx = std::fabs(box.right - box.left) / 2, ry = std::fabs(box.bottom - box.top) / 2;
    if (rx <= 0 || ry <= 0)
        return;
    const Point c{(box.left + box.right) / 2, (box.top + box.bottom) / 2};
    const double t0 = arcAngle(c, rx, ry, start), t1 = arcAngle(c, rx, ry, end);
    const double sweep = arcSweep(t0, t1);
    if (!m_inPath || !cairo_has_current_point(m_cr))
        moveToLogical(m_state.currentPos);
    appendEllipseArc(c, rx, ry, t0, sweep, true);
    m_state.currentPos = {c.x + rx * std::cos(t0 + sweep), c.y + ry * std::sin(t0 + sweep)};
    finishShape(false, true);
}

void GdiContext::angleArc(Point c, double radius, double startDeg, double sweepDeg)
{
    countPoints(8);
    if (!std::isfinite(startDeg) || !std::isfinite(sweepDeg) || !std::isfinite(radius))
        return;
    beginShape();
    if (!m_transformValid)
        return;
    const Matrix& t = m_transform;
    const double sign = t.xx * t.yy - t.xy * t.yx < 0 ? 1 : -1;
    const double t0 = sign * std::fmod(startDeg, 360) * kPi / 180;
    const double sweep = sign * std::clamp(sweepDeg, -360.0, 360.0) * kPi / 180;
    if (!m_inPath || !cairo_has_current_point(m_cr))
        moveToLogical(m_state.currentPos);
    appendEllipseArc(c, radius, radius, t0, sweep, true);
    m_state.currentPos = {c.x + radius * std::cos(t0 + sweep), c.y + radius * std::sin(t0 + sweep)};
    finishShape(false, true);
}

void GdiContext::setPixel(Point p, Colour colour)
{
    countPoints(1);
    refreshTransform();
    if (!m_transformValid || m_inPath)
        return;
    const Point c = toCanvas(p);
    cairo_new_path(m_cr);
    cairo_rectangle(m_cr, std::floor(c.x), std::floor(c.y), 1, 1);
    setSourceColour(m_cr, colour);
    cairo_fill(m_cr);
    resetOperator();
}

// ---- paths --------------------------------------------------------------------------------

std::shared_ptr<cairo_path_t> GdiContext::currentPathCopy()
{
    return sharedPath(cairo_copy_path(m_cr));
}

void GdiContext::beginPath()
{
    m_inPath = true;
    m_shapePoints = 0;
    m_path.reset();
    cairo_new_path(m_cr);
}

void GdiContext::endPath()
{
    if (!m_inPath)
        return;
    m_path = currentPathCopy();
    m_pathPoints = m_shapePoints;
    m_inPath = false;
    cairo_new_path(m_cr);
}

void GdiContext::abortPath()
{
    m_inPath = false;
    m_path.reset();
    cairo_new_path(m_cr);
}

void GdiContext::closeFigure()
{
    if (m_inPath && cairo_has_current_point(m_cr))
        cairo_close_path(m_cr);
}

void GdiContext::fillPath()
{
    endPath();
    if (!m_path)
        return;
    cairo_new_path(m_cr);
    cairo_append_path(m_cr, m_path.get());
    addWork(0, pathArea());
    fillCurrent(m_state.brush, false);
    m_path.reset();
}

void GdiContext::strokePath()
{
    endPath();
    if (!m_path)
        return;
    m_shapePoints = m_pathPoints;
    refreshTransform();
    cairo_new_path(m_cr);
    cairo_append_path(m_cr, m_path.get());
    addWork(0, pathArea());
    strokeCurrent(false);
    m_path.reset();
}

void GdiContext::strokeAndFillPath()
{
    endPath();
    if (!m_path)
        return;
    m_shapePoints = m_pathPoints;
    refreshTransform();
    cairo_new_path(m_cr);
    cairo_append_path(m_cr, m_path.get());
    addWork(0, 2 * pathArea());
    fillCurrent(m_state.brush, true);
    strokeCurrent(false);
    m_path.reset();
}

// ---- clipping -----------------------------------------------------------------------------

void GdiContext::applyClip()
{
    std::shared_ptr<cairo_path_t> pending;
    if (m_inPath)
        pending = currentPathCopy();
    // Every change re-applies the whole clip, so its size counts each time: a picture that
    // grows its clip record by record cannot make this quadratic without bound.
    uint64_t elements = 0;
    for (const ClipLayer& layer : m_state.clip)
        elements += uint64_t(layer.path->num_data);
    countPoints(elements);
    cairo_reset_clip(m_cr);
    for (const ClipLayer& layer : m_state.clip) {
        cairo_new_path(m_cr);
        cairo_append_path(m_cr, layer.path.get());
        cairo_set_fill_rule(m_cr,
                            layer.evenOdd ? CAIRO_FILL_RULE_EVEN_ODD : CAIRO_FILL_RULE_WINDING);
        cairo_clip(m_cr);
    }
    cairo_new_path(m_cr);
    if (pending)
        cairo_append_path(m_cr, pending.get());
}

static void combineClip(std::vector<ClipLayer>& clip, ClipLayer layer, int32_t mode, cairo_t* cr,
                        int32_t width, int32_t height)
{
    switch (mode) {
    case kRgnCopy:
        clip.clear();
        clip.push_back(std::move(layer));
        break;
    case kRgnAnd:
        // Past a few dozen layers a picture is clipping in a loop; further ones are dropped
        // rather than making every later drawing call slower.
        if (clip.size() < kMaxClipLayers)
            clip.push_back(std::move(layer));
        break;
    case kRgnDiff: {
        if (clip.size() >= kMaxClipLayers)
            break;
        cairo_new_path(cr);
        cairo_rectangle(cr, -1, -1, width + 2.0, height + 2.0);
        cairo_append_path(cr, layer.path.get());
        auto path = sharedPath(cairo_copy_path(cr));
        cairo_new_path(cr);
        if (path)
            clip.push_back({path, true});
        break;
    }
    default: // union and exclusive or: exact for a single plain layer, otherwise the wider clip
        if (clip.empty())
            break;
        if (clip.size() == 1 && !clip[0].evenOdd && !layer.evenOdd) {
            cairo_new_path(cr);
            cairo_append_path(cr, clip[0].path.get());
            cairo_append_path(cr, layer.path.get());
            auto path = sharedPath(cairo_copy_path(cr));
            cairo_new_path(cr);
            if (path)
                clip[0] = {path, false};
        } else {
            clip.clear();
        }
        break;
    }
}

void GdiContext::intersectClipRect(const Rect& r)
{
    refreshTransform();
    if (!m_transformValid || m_inPath)
        return;
    cairo_new_path(m_cr);
    appendRect(r);
    auto path = currentPathCopy();
    if (path)
        combineClip(m_state.clip, {path, false}, kRgnAnd, m_cr, m_width, m_height);
    applyClip();
}

void GdiContext::excludeClipRect(const Rect& r)
{
    refreshTransform();
    if (!m_transformValid || m_inPath)
        return;
    cairo_new_path(m_cr);
    appendRect(r);
    auto path = currentPathCopy();
    if (path)
        combineClip(m_state.clip, {path, false}, kRgnDiff, m_cr, m_width, m_height);
    applyClip();
}

void GdiContext::selectClipRegion(const Region* region, int32_t mode, bool deviceUnits)
{
    if (m_inPath)
        return;
    if (!region) {
        if (mode == kRgnCopy) {
            m_state.clip.clear();
            applyClip();
        }
        return;
    }
    refreshTransform();
    if (!m_transformValid)
        return;
    countPoints(region->rects.size() * 4);
    cairo_new_path(m_cr);
    for (const Rect& r : region->rects) {
        if (deviceUnits) {
            const double l = clampCoordinate(r.left - m_deviceOrigin.x);
            const double t = clampCoordinate(r.top - m_deviceOrigin.y);
            const double rr = clampCoordinate(r.right - m_deviceOrigin.x);
            const double b = clampCoordinate(r.bottom - m_deviceOrigin.y);
            cairo_rectangle(m_cr, l, t, rr - l, b - t);
        } else {
            appendRect(r);
        }
    }
    auto path = currentPathCopy();
    cairo_new_path(m_cr);
    if (path)
        combineClip(m_state.clip, {path, false}, mode, m_cr, m_width, m_height);
    applyClip();
}

void GdiContext::selectClipPath(int32_t mode)
{
    endPath();
    if (!m_path)
        return;
    combineClip(m_state.clip, {m_path, m_state.polyFillMode != kWinding}, mode, m_cr, m_width,
                m_height);
    m_path.reset();
    applyClip();
}

void GdiContext::offsetClip(Point delta)
{
    refreshTransform();
    if (!m_transformValid || m_inPath || m_state.clip.empty())
        return;
    const Matrix& t = m_transform;
    const double dx = clampCoordinate(t.xx * delta.x + t.xy * delta.y);
    const double dy = clampCoordinate(t.yx * delta.x + t.yy * delta.y);
    for (ClipLayer& layer : m_state.clip) {
        cairo_save(m_cr);
        cairo_translate(m_cr, dx, dy);
        cairo_new_path(m_cr);
        cairo_append_path(m_cr, layer.path.get());
        cairo_restore(m_cr);
        if (auto moved = currentPathCopy())
            layer.path = moved;
        cairo_new_path(m_cr);
    }
    applyClip();
}

void GdiContext::fillRegion(const Region& region, const Brush& brush)
{
    refreshTransform();
    if (!m_transformValid || m_inPath)
        return;
    countPoints(region.rects.size() * 4);
    cairo_new_path(m_cr);
    for (const Rect& r : region.rects)
        appendRect(r);
    addWork(0, pathArea());
    cairo_set_fill_rule(m_cr, CAIRO_FILL_RULE_WINDING);
    if (setBrushSource(brush))
        cairo_fill(m_cr);
    cairo_new_path(m_cr);
    resetOperator();
}

void GdiContext::invertRegion(const Region& region)
{
    refreshTransform();
    if (!m_transformValid || m_inPath)
        return;
    countPoints(region.rects.size() * 4);
    cairo_new_path(m_cr);
    for (const Rect& r : region.rects)
        appendRect(r);
    addWork(0, pathArea());
    cairo_set_fill_rule(m_cr, CAIRO_FILL_RULE_WINDING);
    cairo_set_operator(m_cr, CAIRO_OPERATOR_DIFFERENCE);
    setSourceColour(m_cr, {255, 255, 255});
    cairo_fill(m_cr);
    resetOperator();
}

void GdiContext::frameRegion(const Region& region, const Brush& brush, double w, double h)
{
    refreshTransform();
    if (!m_transformValid || m_inPath)
        return;
    countPoints(region.rects.size() * 4);
    const Matrix& t = m_transform;
    const double width = std::clamp(std::max(std::fabs(w * t.xx), std::fabs(h * t.yy)), 1.0, 1e4);
    cairo_new_path(m_cr);
    for (const Rect& r : region.rects)
        appendRect(r);
    addWork(0, pathArea());
    if (setBrushSource(brush)) {
        cairo_set_line_width(m_cr, width);
        cairo_stroke(m_cr);
    }
    cairo_new_path(m_cr);
    resetOperator();
}

// ---- text ---------------------------------------------------------------------------------

void GdiContext::text(const TextRun& run)
{
    refreshTransform();
    if (!m_transformValid)
        return;
    countPoints(run.chars.size() + 1);
    const Font& font = m_state.font;
    const Matrix& t = m_transform;
    const double scale = deviceScale();
    const bool flipped = t.xx * t.yy - t.xy * t.yx < 0;

    if (run.rect && (run.options & kEtoOpaque) && !m_inPath) {
        cairo_new_path(m_cr);
        appendRect(*run.rect);
        addWork(0, pathArea());
        setSourceColour(m_cr, m_state.bkColour);
        cairo_fill(m_cr);
        resetOperator();
    }
    if (run.chars.empty() || (run.options & kEtoGlyphIndex))
        return;

    // Symbol text arrives here already in Unicode; fonts installed under the name Symbol
    // often keep the symbol encoding in their character map, so a Unicode serif face draws it.
    const std::string family = font.face.empty()    ? std::string("sans-serif")
                               : isSymbolFont(font) ? std::string("serif")
                                                    : font.face;
    // Looking up a new face in fontconfig costs about as much as drawing thousands of points,
    // and a hostile picture could name a different face for every string.
    const std::string fontKey =
        family + (font.italic ? "/i" : "/r") + (font.weight >= 600 ? "b" : "n");
    if (fontKey != m_lastFontKey) {
        countPoints(4000);
        m_lastFontKey = fontKey;
    }
    cairo_select_font_face(m_cr, family.c_str(),
                           font.italic ? CAIRO_FONT_SLANT_ITALIC : CAIRO_FONT_SLANT_NORMAL,
                           font.weight >= 600 ? CAIRO_FONT_WEIGHT_BOLD : CAIRO_FONT_WEIGHT_NORMAL);
    cairo_font_extents_t unit;
    cairo_set_font_size(m_cr, 1);
    cairo_font_extents(m_cr, &unit);
    double em;
    if (font.height < 0)
        em = -double(font.height);
    else if (font.height > 0)
        em = font.height / std::max(0.5, unit.ascent + unit.descent);
    else
        em = 16 / scale;
    double emX = em;
    if (font.width > 0)
        emX = std::clamp(font.width / 0.45, em * 0.2, em * 5);
    // The em square on the device: a very anisotropic mapping can stretch one side far more
    // than the average scale shows.
    const double emDeviceX = std::fabs(t.xx * emX) + std::fabs(t.xy * em);
    const double emDeviceY = std::fabs(t.yx * emX) + std::fabs(t.yy * em);
    const double deviceEm = std::max(emDeviceX, emDeviceY);
    // Type too small to see or far larger than the canvas draws nothing a viewer would notice.
    const double limit = 16.0 * std::max(m_width, m_height);
    if (!std::isfinite(deviceEm) || deviceEm < 0.5 || deviceEm > limit)
        return;
    const Point refCanvas =
        toCanvas((m_state.textAlign & kTaUpdateCp) ? m_state.currentPos : run.reference);
    if (std::fabs(refCanvas.x) >= kCoordinateLimit || std::fabs(refCanvas.y) >= kCoordinateLimit)
        return;
    addWork(0, std::min(double(run.chars.size()) * deviceEm * deviceEm,
                        double(m_width) * m_height * 2 + 1));

    const Point ref = (m_state.textAlign & kTaUpdateCp) ? m_state.currentPos : run.reference;
    cairo_save(m_cr);
    if (run.rect && (run.options & kEtoClipped) && !m_inPath) {
        cairo_new_path(m_cr);
        appendRect(*run.rect);
        cairo_clip(m_cr);
    }
    cairo_matrix_t cm, local;
    cairo_matrix_init(&cm, t.xx, t.yx, t.xy, t.yy, t.x0, t.y0);
    cairo_matrix_init_translate(&local, ref.x, ref.y);
    if (flipped)
        cairo_matrix_scale(&local, 1, -1);
    cairo_matrix_rotate(&local, -font.escapement / 10.0 * kPi / 180);
    cairo_matrix_t full;
    cairo_matrix_multiply(&full, &local, &cm);
    cairo_matrix_t fm;
    cairo_matrix_init_scale(&fm, emX, em);
    if (!safeMatrix(full) || !safeMatrix(fm)) {
        cairo_restore(m_cr);
        return;
    }
    cairo_set_matrix(m_cr, &full);
    cairo_set_font_matrix(m_cr, &fm);
    cairo_font_extents_t fe;
    cairo_font_extents(m_cr, &fe);

    std::string joined;
    for (const auto& c : run.chars)
        joined += c;
    double total = 0;
    const bool spaced = run.advances.size() == run.chars.size();
    if (spaced) {
        for (double a : run.advances)
            total += a;
        total = std::clamp(total, -kCoordinateLimit, kCoordinateLimit);
    } else {
        cairo_text_extents_t te;
        cairo_text_extents(m_cr, joined.c_str(), &te);
        total = te.x_advance;
    }
    double x = 0, y = 0;
    switch (m_state.textAlign & kTaHorizontalMask) {
    case kTaRight: x = -total; break;
    case kTaCenter: x = -total / 2; break;
    default: break;
    }
    switch (m_state.textAlign & kTaVerticalMask) {
    case kTaBottom: y = -fe.descent; break;
    case kTaBaseline: break;
    default: y = fe.ascent; break;
    }
    if (!m_inPath && m_state.bkMode == kOpaque && !(run.rect && (run.options & kEtoOpaque))) {
        cairo_new_path(m_cr);
        cairo_rectangle(m_cr, x, y - fe.ascent, total, fe.ascent + fe.descent);
        setSourceColour(m_cr, m_state.bkColour);
        cairo_fill(m_cr);
    }
    const bool asPath = m_inPath || deviceEm > 256;
    if (!m_inPath)
        cairo_new_path(m_cr);
    if (applyRop2(m_state.textColour)) {
        if (spaced) {
            double pos = x;
            for (size_t i = 0; i < run.chars.size(); ++i) {
                if (!run.chars[i].empty() && std::isfinite(pos)) {
                    cairo_move_to(m_cr, pos, y);
                    if (asPath)
                        cairo_text_path(m_cr, run.chars[i].c_str());
                    else
                        cairo_show_text(m_cr, run.chars[i].c_str());
                }
                pos += run.advances[i];
            }
        } else {
            cairo_move_to(m_cr, x, y);
            if (asPath)
                cairo_text_path(m_cr, joined.c_str());
            else
                cairo_show_text(m_cr, joined.c_str());
        }
        if (asPath && !m_inPath)
            cairo_fill(m_cr);
        if (!m_inPath && (font.underline || font.strikeOut)) {
            const double thickness = std::max(em / 16, 1 / scale);
            cairo_new_path(m_cr);
            if (font.underline)
                cairo_rectangle(m_cr, x, y + fe.descent * 0.4, total, thickness);
            if (font.strikeOut)
                cairo_rectangle(m_cr, x, y - fe.ascent * 0.3, total, thickness);
            cairo_fill(m_cr);
        }
    }
    cairo_restore(m_cr);
    resetOperator();
    if (m_state.textAlign & kTaUpdateCp)
        m_state.currentPos.x += total;
}

// ---- gradients ----------------------------------------------------------------------------

void GdiContext::gradientRect(const Rect& r, Colour a, Colour b, bool vertical)
{
    refreshTransform();
    if (!m_transformValid || m_inPath)
        return;
    countPoints(4);
    cairo_new_path(m_cr);
    appendRect(r);
    addWork(0, pathArea());
    const Point from = toCanvas({r.left, r.top});
    const Point to = vertical ? toCanvas({r.left, r.bottom}) : toCanvas({r.right, r.top});
    cairo_pattern_t* pattern = cairo_pattern_create_linear(from.x, from.y, to.x, to.y);
    cairo_pattern_add_color_stop_rgb(pattern, 0, a.r / 255.0, a.g / 255.0, a.b / 255.0);
    cairo_pattern_add_color_stop_rgb(pattern, 1, b.r / 255.0, b.g / 255.0, b.b / 255.0);
    cairo_set_source(m_cr, pattern);
    cairo_pattern_destroy(pattern);
    cairo_fill(m_cr);
    resetOperator();
}

void GdiContext::gradientTriangle(const Point p[3], const Colour c[3])
{
    refreshTransform();
    if (!m_transformValid || m_inPath)
        return;
    countPoints(3);
    cairo_new_path(m_cr);
    appendPolyline({p, 3}, true);
    addWork(0, pathArea());
    cairo_new_path(m_cr);
    cairo_pattern_t* mesh = cairo_pattern_create_mesh();
    cairo_mesh_pattern_begin_patch(mesh);
    for (int i = 0; i < 3; ++i) {
        const Point q = toCanvas(p[i]);
        if (i == 0)
            cairo_mesh_pattern_move_to(mesh, q.x, q.y);
        else
            cairo_mesh_pattern_line_to(mesh, q.x, q.y);
    }
    for (int i = 0; i < 3; ++i)
        cairo_mesh_pattern_set_corner_color_rgb(mesh, unsigned(i), c[i].r / 255.0, c[i].g / 255.0,
                                                c[i].b / 255.0);
    cairo_mesh_pattern_end_patch(mesh);
    cairo_set_source(m_cr, mesh);
    cairo_pattern_destroy(mesh);
    cairo_paint(m_cr);
    resetOperator();
}

// ---- bitmaps ------------------------------------------------------------------------------

void GdiContext::blit(const Rect& dest, const DibImage* image, const Rect& src, uint32_t rop,
                      double constantAlpha)
{
    refreshTransform();
    if (!m_transformValid || m_inPath)
        return;
    countPoints(4);
    cairo_new_path(m_cr);
    appendRect(dest);
    const double area = pathArea();

    // Whether the operation reads the source, going by its truth table.
    const bool usesSource = ((rop >> 2) ^ rop) & 0x00330000;
    const bool usesPattern = ((rop >> 4) ^ rop) & 0x000F0000;
    if (!image || !usesSource) {
        addWork(0, area);
        bool draw = true;
        switch (rop) {
        case kBlackness: setSourceColour(m_cr, {0, 0, 0}); break;
        case kWhiteness: setSourceColour(m_cr, {255, 255, 255}); break;
        case kDstInvert:
            cairo_set_operator(m_cr, CAIRO_OPERATOR_DIFFERENCE);
            setSourceColour(m_cr, {255, 255, 255});
            break;
        case kPatInvert:
            cairo_set_operator(m_cr, CAIRO_OPERATOR_DIFFERENCE);
            setSourceColour(m_cr, m_state.brush.colour);
            break;
        default:
            if (usesPattern) {
                const int32_t rop2 = m_state.rop2;
                m_state.rop2 = kR2CopyPen;
                draw = setBrushSource(m_state.brush);
                m_state.rop2 = rop2;
            } else {
                draw = false;
            }
            break;
        }
        if (draw)
            cairo_fill(m_cr);
        cairo_new_path(m_cr);
        resetOperator();
        return;
    }

    const double srcW = src.right - src.left, srcH = src.bottom - src.top;
    const double dstW = dest.right - dest.left, dstH = dest.bottom - dest.top;
    if (srcW == 0 || srcH == 0 || dstW == 0 || dstH == 0 || image->pixels.empty()) {
        cairo_new_path(m_cr);
        return;
    }
    addWork(uint64_t(image->height), area);
    // Image pixels to logical units to the canvas, inverted for cairo's pattern matrix.
    cairo_matrix_t toLogical, toCanvasM, combined;
    cairo_matrix_init(&toLogical, dstW / srcW, 0, 0, dstH / srcH,
                      dest.left - src.left * dstW / srcW, dest.top - src.top * dstH / srcH);
    const Matrix& t = m_transform;
    cairo_matrix_init(&toCanvasM, t.xx, t.yx, t.xy, t.yy, t.x0, t.y0);
    cairo_matrix_multiply(&combined, &toLogical, &toCanvasM);
    if (!safeMatrix(combined) || cairo_matrix_invert(&combined) != CAIRO_STATUS_SUCCESS ||
        !safeMatrix(combined)) {
        cairo_new_path(m_cr);
        return;
    }

    const DibImage* drawn = image;
    DibImage invertedImage;
    if (rop == kNotSrcCopy || rop == kMergePaint) {
        invertedImage.width = image->width;
        invertedImage.height = image->height;
        invertedImage.pixels = image->pixels;
        for (uint32_t& p : invertedImage.pixels)
            p = (p & 0xFF000000u) | (~p & 0x00FFFFFFu);
        drawn = &invertedImage;
    }
    cairo_operator_t op = CAIRO_OPERATOR_OVER;
    switch (rop) {
    // Exact for black and white masks, which is what pictures combine this way.
    case kSrcAnd: op = CAIRO_OPERATOR_MULTIPLY; break;
    case kSrcPaint:
    case kMergePaint: op = CAIRO_OPERATOR_LIGHTEN; break;
    case kSrcInvert: op = CAIRO_OPERATOR_DIFFERENCE; break;
    default: break; // SRCCOPY and the rest that read the source draw it as it is
    }
    cairo_surface_t* surface = surfaceOver(*drawn);
    cairo_pattern_t* pattern = cairo_pattern_create_for_surface(surface);
    cairo_surface_destroy(surface);
    cairo_pattern_set_matrix(pattern, &combined);
    cairo_pattern_set_extend(pattern, CAIRO_EXTEND_PAD);
    cairo_pattern_set_filter(pattern, m_state.stretchMode == kHalftone ? CAIRO_FILTER_GOOD
                                                                       : CAIRO_FILTER_NEAREST);
    cairo_save(m_cr);
    cairo_clip(m_cr);
    cairo_set_operator(m_cr, op);
    cairo_set_source(m_cr, pattern);
    if (constantAlpha >= 1.0)
        cairo_paint(m_cr);
    else
        cairo_paint_with_alpha(m_cr, std::max(0.0, constantAlpha));
    cairo_restore(m_cr);
    cairo_pattern_destroy(pattern);
    cairo_new_path(m_cr);
    resetOperator();
}

} // namespace imaging::gdi
