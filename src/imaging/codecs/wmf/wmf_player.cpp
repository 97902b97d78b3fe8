// SPDX-License-Identifier: GPL-3.0-or-later
#include "imaging/codecs/wmf/wmf_player.h"

#include "imaging/byte_reader.h"
#include "imaging/codecs/common/cairo_canvas.h"
#include "imaging/codecs/common/decoder_support.h"
#include "imaging/codecs/dib/dib_reader.h"
#include "imaging/codecs/gdi/gdi_text.h"
#include "imaging/codecs/wmf/wmf_format.h"
#include "imaging/pl_exception.h"

#include <algorithm>
#include <cmath>
#include <optional>
#include <string>

namespace imaging::wmf {

namespace {

using gdi::Point;
using gdi::Rect;

/// A placeable metafile is drawn at 96 dots per inch, the resolution Windows shows pictures at
/// on screen, and that resolution is stored with the bitmap.
constexpr int32_t kScreenDpi = 96;
/// Records beyond this many mean a file that loops or was built to keep us busy.
constexpr uint64_t kMaxRecords = 5'000'000;

struct Record {
    uint16_t function = 0;
    std::span<const uint8_t> params;
};

/// Walks the records with every size checked against the file: at least the record header,
/// at most what remains.
class RecordWalker {
public:
    RecordWalker(std::span<const uint8_t> file, size_t start) : m_file(file), m_pos(start) { }

    /// The next record, or false at META_EOF or the end of the data. Throws for a size that
    /// cannot be right.
    bool next(Record& rec)
    {
        if (m_pos >= m_file.size())
            return false;
        if (++m_count > kMaxRecords)
            throw PLTextException(PLErrorCode::TooLarge,
                                  "WMF has more than " + std::to_string(kMaxRecords) + " records");
        ByteReader in(m_file.subspan(m_pos));
        const uint32_t words = in.u32le();
        const uint16_t function = in.u16le();
        if (in.failed())
            throw PLTextException(PLErrorCode::Truncated, "WMF record header is cut short");
        if (words < kRecordHeaderWords || uint64_t(words) * 2 > m_file.size() - m_pos) {
            // Writers commonly end the file right after the header of META_EOF.
            if (function == kEof && words >= kRecordHeaderWords)
                return false;
            throw PLTextException(PLErrorCode::Corrupt,
                                  "WMF record at offset " + std::to_string(m_pos) + " claims "
                                      + std::to_string(words) + " words, "
                                      + std::to_string((m_file.size() - m_pos) / 2) + " remain");
        }
        if (function == kEof)
            return false;
        rec.function = function;
        rec.params = m_file.subspan(m_pos + 6, size_t(words) * 2 - 6);
        m_pos += size_t(words) * 2;
        return true;
    }

private:
    std::span<const uint8_t> m_file;
    size_t m_pos;
    uint64_t m_count = 0;
};

MetaHeader readMetaHeader(ByteReader& in)
{
    MetaHeader h;
    h.type = in.u16le();
    h.headerSize = in.u16le();
    h.version = in.u16le();
    in.u32le(); // size in words: writers get it wrong, the records are walked instead
    h.numberOfObjects = in.u16le();
    in.u32le();
    in.u16le();
    if (in.failed())
        throw PLTextException(PLErrorCode::Truncated, "WMF header is cut short");
    if ((h.type != 1 && h.type != 2) || h.headerSize != 9)
        throw PLTextException(PLErrorCode::NotThisFormat, "WMF header type "
                                                              + std::to_string(h.type) + " size "
                                                              + std::to_string(h.headerSize));
    return h;
}

int32_t pixelsFor(double units, double inch)
{
    // Whole pixels that cover the bounding box, as other players size it.
    return int32_t(std::max(1.0, std::ceil(std::fabs(units) * kScreenDpi / inch - 1e-9)));
}

/// The box the coordinates of the common drawing records cover, at least 1 x 1, or nothing
/// when no record draws.
std::optional<Rect> drawingBox(std::span<const uint8_t> file, size_t start)
{
    double minX = 0, minY = 0, maxX = 0, maxY = 0;
    bool any = false;
    auto add = [&](double x, double y) {
        if (!any) {
            minX = maxX = x;
            minY = maxY = y;
            any = true;
        }
        minX = std::min(minX, x);
        maxX = std::max(maxX, x);
        minY = std::min(minY, y);
        maxY = std::max(maxY, y);
    };
    RecordWalker walker(file, start);
    Record rec;
    std::vector<Point> pts;
    while (walker.next(rec)) {
        ByteReader p(rec.params);
        pts.clear();
        auto s16 = [&p] { return double(p.s16le()); };
        switch (rec.function) {
        case kMoveTo:
        case kLineTo: {
            const double y = s16(), x = s16();
            pts.push_back({x, y});
            break;
        }
        case kRectangle:
        case kEllipse:
        case kArc:
        case kPie:
        case kChord:
        case kRoundRect: {
            // The box is the last four parameters: bottom, right, top, left.
            p.skip(rec.params.size() >= 8 ? rec.params.size() - 8 : 0);
            const double b = s16(), r = s16(), t = s16(), l = s16();
            pts.push_back({l, t});
            pts.push_back({r, b});
            break;
        }
        case kPolygon:
        case kPolyline: {
            const int16_t n = p.s16le();
            for (int16_t i = 0; i < n && p.remaining() >= 4; ++i) {
                const double x = s16(), y = s16();
                pts.push_back({x, y});
            }
            break;
        }
        case kTextOut: {
            const uint16_t length = p.u16le();
            p.skip((size_t(length) + 1) & ~size_t(1));
            const double y = s16(), x = s16();
            pts.push_back({x, y});
            break;
        }
        case kExtTextOut: {
            const double y = s16(), x = s16();
            pts.push_back({x, y});
            break;
        }
        default: break;
        }
        if (!p.failed())
            for (const Point& q : pts)
                add(q.x, q.y);
    }
    if (!any)
        return std::nullopt;
    return Rect {minX, minY, std::max(maxX, minX + 1), std::max(maxY, minY + 1)};
}

} // namespace

WmfLayout readLayout(std::span<const uint8_t> file, const DecodeLimits& limits)
{
    ByteReader in(file);
    WmfLayout layout;
    if (in.u32le() == kPlaceableKey) {
        layout.placeable = true;
        in.u16le();
        PlaceableHeader p;
        p.left = in.s16le();
        p.top = in.s16le();
        p.right = in.s16le();
        p.bottom = in.s16le();
        p.inch = in.u16le();
        in.skip(6);
        if (in.failed())
            throw PLTextException(PLErrorCode::Truncated, "WMF placeable header is cut short");
        if (p.inch == 0)
            throw PLTextException(PLErrorCode::Corrupt,
                                  "WMF placeable header gives 0 units per inch");
        if (p.left == p.right || p.top == p.bottom)
            throw PLTextException(PLErrorCode::Corrupt, "WMF bounding box is empty");
        layout.windowOrg = {double(p.left), double(p.top)};
        layout.windowExt = {double(p.right) - p.left, double(p.bottom) - p.top};
        layout.width = pixelsFor(layout.windowExt.x, p.inch);
        layout.height = pixelsFor(layout.windowExt.y, p.inch);
        layout.resolution = kScreenDpi;
    } else {
        in.seek(0);
    }
    const MetaHeader header = readMetaHeader(in);
    layout.numberOfObjects = header.numberOfObjects;
    layout.recordsStart = in.position();

    if (!layout.placeable) {
        // Without a placeable header only the records say how big the picture is: take the
        // first window origin and extent they set, in logical units, one per pixel. Such a
        // file gives no physical size, so no resolution is stored.
        RecordWalker walker(file, layout.recordsStart);
        Record rec;
        bool haveExt = false, haveOrg = false;
        while (!(haveExt && haveOrg) && walker.next(rec)) {
            if (rec.function != kSetWindowExt && rec.function != kSetWindowOrg)
                continue;
            ByteReader p(rec.params);
            const int16_t y = p.s16le(), x = p.s16le();
            if (p.failed())
                continue;
            if (rec.function == kSetWindowExt && !haveExt && x != 0 && y != 0) {
                layout.windowExt = {double(x), double(y)};
                haveExt = true;
            } else if (rec.function == kSetWindowOrg && !haveOrg) {
                layout.windowOrg = {double(x), double(y)};
                haveOrg = true;
            }
        }
        if (!haveExt) {
            // A picture recorded straight in device pixels sets no window: the canvas is
            // then the box its drawing covers.
            const auto box = drawingBox(file, layout.recordsStart);
            if (!box)
                throw PLTextException(
                    PLErrorCode::Unsupported,
                    "WMF without placeable header sets no window and draws nothing");
            layout.windowOrg = {box->left, box->top};
            layout.windowExt = {box->right - box->left, box->bottom - box->top};
        }
        layout.width = int32_t(std::fabs(layout.windowExt.x));
        layout.height = int32_t(std::fabs(layout.windowExt.y));
    }
    limits.checkDimensions(layout.width, layout.height, "WMF");
    limits.checkAlloc(uint64_t(layout.width) * uint64_t(layout.height) * 4, "WMF canvas");
    return layout;
}

namespace {

class WmfPlayer {
public:
    WmfPlayer(gdi::GdiContext& gdi, const WmfLayout& layout) : m_gdi(gdi), m_layout(layout) { }

    void run(std::span<const uint8_t> file)
    {
        m_gdi.setObjectTableSize(m_layout.numberOfObjects);
        // The player owns the viewport: the window the picture sets is mapped onto the canvas.
        gdi::DcState& s = m_gdi.state();
        s.mapMode = gdi::kMmAnisotropic;
        s.windowOrg = m_layout.windowOrg;
        s.windowExt = m_layout.windowExt;
        s.viewportOrg = {0, 0};
        s.viewportExt = {double(m_layout.width), double(m_layout.height)};
        RecordWalker walker(file, m_layout.recordsStart);
        Record rec;
        while (walker.next(rec)) {
            ByteReader in(rec.params);
            playRecord(rec.function, in);
        }
    }

private:
    static Point point(ByteReader& in) // stored y first
    {
        const int16_t y = in.s16le();
        const int16_t x = in.s16le();
        return {double(x), double(y)};
    }
    static Point pointXY(ByteReader& in)
    {
        const int16_t x = in.s16le();
        const int16_t y = in.s16le();
        return {double(x), double(y)};
    }
    static Rect rect(ByteReader& in) // stored bottom, right, top, left
    {
        Rect r;
        r.bottom = in.s16le();
        r.right = in.s16le();
        r.top = in.s16le();
        r.left = in.s16le();
        return r;
    }
    static Rect rectLTRB(ByteReader& in)
    {
        Rect r;
        r.left = in.s16le();
        r.top = in.s16le();
        r.right = in.s16le();
        r.bottom = in.s16le();
        return r;
    }
    static std::vector<Point> points(ByteReader& in, size_t count)
    {
        std::vector<Point> pts;
        if (count > in.remaining() / 4)
            return pts;
        pts.reserve(count);
        for (size_t i = 0; i < count; ++i)
            pts.push_back(pointXY(in));
        return pts;
    }

    std::span<const uint32_t> paletteEntries() const
    {
        const auto& palette = m_gdi.state().palette;
        return palette ? std::span<const uint32_t>(palette->entries) : std::span<const uint32_t>();
    }

    std::optional<DibImage> dib(std::span<const uint8_t> bytes, uint16_t colourUse,
                                DibScans scans = {})
    {
        try {
            DibImage img = decodePackedDib(bytes, m_gdi.limits(),
                                           colourUse == kDibPalColors ? DibColourUse::Palette
                                                                      : DibColourUse::Rgb,
                                           paletteEntries(), false, scans);
            m_gdi.chargeBitmap(img.pixels.size());
            return img;
        } catch (const PLTextException& e) {
            // An embedded picture this reader cannot show (a JPEG payload, an odd depth) leaves
            // its rectangle empty; a broken or oversized one fails the whole picture.
            if (e.code() == PLErrorCode::Unsupported)
                return std::nullopt;
            throw;
        }
    }

    /// The device-dependent bitmap of the Windows 1 records: monochrome or 24/32-bit rows.
    std::optional<DibImage> bitmap16(ByteReader& in, size_t gapBeforeBits = 0)
    {
        in.s16le(); // type
        const int16_t width = in.s16le(), height = in.s16le();
        const int16_t widthBytes = in.s16le();
        const uint8_t planes = in.u8(), bitsPixel = in.u8();
        if (in.failed() || width <= 0 || height <= 0 || planes != 1 || widthBytes <= 0)
            return std::nullopt;
        if (bitsPixel != 1 && bitsPixel != 24 && bitsPixel != 32)
            return std::nullopt;
        if (uint64_t(widthBytes) * 8 < uint64_t(width) * bitsPixel)
            return std::nullopt;
        in.skip(gapBeforeBits);
        const auto bits = in.rest();
        if (uint64_t(widthBytes) * uint64_t(height) > bits.size())
            throw PLTextException(PLErrorCode::Truncated, "WMF bitmap bits are cut short");
        m_gdi.limits().checkDimensions(width, height, "WMF bitmap");
        m_gdi.chargeBitmap(uint64_t(width) * uint64_t(height));
        DibImage img;
        img.width = width;
        img.height = height;
        img.bottomUp = false;
        img.pixels.resize(size_t(width) * size_t(height));
        for (int y = 0; y < height; ++y) {
            const uint8_t* row = bits.data() + size_t(y) * size_t(widthBytes);
            for (int x = 0; x < width; ++x) {
                uint32_t v;
                if (bitsPixel == 1) {
                    v = ((row[x / 8] >> (7 - x % 8)) & 1) ? 0xFFFFFFFFu : 0xFF000000u;
                } else {
                    const uint8_t* p = row + size_t(x) * (bitsPixel / 8);
                    v = 0xFF000000u | (uint32_t(p[2]) << 16) | (uint32_t(p[1]) << 8) | p[0];
                }
                img.pixels[size_t(y) * size_t(width) + size_t(x)] = v;
            }
        }
        return img;
    }

    void blitDib(const Rect& dest, const std::optional<DibImage>& img, double xSrc, double ySrc,
                 double srcW, double srcH, uint32_t rop, bool fromBottom)
    {
        if (!img) {
            m_gdi.blit(dest, nullptr, {}, rop);
            return;
        }
        // Source rows of a bottom-up DIB count from its bottom line.
        const double top = fromBottom && img->bottomUp ? img->height - ySrc - srcH : ySrc;
        m_gdi.blit(dest, &*img, Rect {xSrc, top, xSrc + srcW, top + srcH}, rop);
    }

    gdi::Pen readPen(ByteReader& in)
    {
        gdi::Pen pen;
        pen.style = in.u16le();
        pen.width = std::abs(in.s16le());
        in.s16le();
        pen.colour = m_gdi.colourFromRef(in.u32le());
        return pen;
    }

    gdi::Font readFont(ByteReader& in)
    {
        gdi::Font f;
        f.height = in.s16le();
        f.width = std::abs(in.s16le());
        f.escapement = in.s16le();
        in.s16le(); // orientation
        f.weight = in.s16le();
        f.italic = in.u8() != 0;
        f.underline = in.u8() != 0;
        f.strikeOut = in.u8() != 0;
        f.charset = in.u8();
        in.skip(4);
        std::string face;
        for (int i = 0; i < 32 && in.remaining() > 0; ++i) {
            const uint8_t c = in.u8();
            if (c == 0)
                break;
            face += char(c);
        }
        std::string utf8;
        for (const auto& ch :
             gdi::charsFromCp1252({reinterpret_cast<const uint8_t*>(face.data()), face.size()}))
            utf8 += ch;
        f.face = utf8;
        return f;
    }

    gdi::Region readRegion(ByteReader& in)
    {
        gdi::Region region;
        in.skip(2 + 2 + 4 + 2);
        const int16_t scanCount = in.s16le();
        in.s16le();
        const Rect bounds = rectLTRB(in);
        for (int16_t i = 0; i < scanCount && !in.failed(); ++i) {
            const uint16_t count = in.u16le();
            const int16_t top = in.s16le(), bottom = in.s16le();
            if (count / 2 > in.remaining() / 4)
                break;
            for (uint32_t k = 0; k + 1 < count; k += 2) {
                const int16_t left = in.s16le(), right = in.s16le();
                region.rects.push_back({double(left), double(top), double(right), double(bottom)});
            }
            in.u16le();
        }
        if (region.rects.empty() || in.failed())
            region.rects = {bounds};
        return region;
    }

    void text(ByteReader& in, bool extended)
    {
        gdi::TextRun run;
        std::span<const uint8_t> chars;
        if (!extended) {
            const uint16_t length = in.u16le();
            chars = in.bytes(length);
            if (length & 1)
                in.u8();
            run.reference = point(in);
        } else {
            run.reference = point(in);
            const int16_t length = in.s16le();
            run.options = in.u16le();
            if (run.options & (gdi::kEtoOpaque | gdi::kEtoClipped))
                run.rect = rectLTRB(in);
            if (length < 0)
                return;
            chars = in.bytes(size_t(length));
            if (length & 1)
                in.u8();
            if (in.remaining() >= size_t(length) * 2)
                for (int16_t i = 0; i < length; ++i)
                    run.advances.push_back(in.s16le());
        }
        if (in.failed())
            return;
        run.chars = gdi::isSymbolFont(m_gdi.state().font) ? gdi::charsFromSymbol(chars)
                                                          : gdi::charsFromCp1252(chars);
        m_gdi.text(run);
    }

    void playRecord(uint16_t function, ByteReader& in)
    {
        gdi::DcState& s = m_gdi.state();
        switch (function) {
        case kSaveDc: m_gdi.saveDc(); break;
        case kRestoreDc: m_gdi.restoreDc(in.s16le()); break;
        case kSetBkMode: s.bkMode = in.u16le(); break;
        case kSetMapMode:
            // The canvas is the picture's window whatever mapping mode it names, as in
            // the playback of a metafile into a picture frame.
            break;
        case kSetRop2: s.rop2 = in.u16le(); break;
        case kSetPolyFillMode: s.polyFillMode = in.u16le(); break;
        case kSetStretchBltMode: s.stretchMode = in.u16le(); break;
        case kSetTextAlign: s.textAlign = in.u16le(); break;
        case kSetBkColor: s.bkColour = m_gdi.colourFromRef(in.u32le()); break;
        case kSetTextColor: s.textColour = m_gdi.colourFromRef(in.u32le()); break;
        case kSetWindowOrg: m_gdi.setWindowOrg(point(in)); break;
        case kSetWindowExt: m_gdi.setWindowExt(point(in)); break;
        case kOffsetWindowOrg: {
            const Point d = point(in);
            m_gdi.setWindowOrg({s.windowOrg.x + d.x, s.windowOrg.y + d.y});
            break;
        }
        case kScaleWindowExt: {
            const int16_t yDen = in.s16le(), yNum = in.s16le(), xDen = in.s16le(),
                          xNum = in.s16le();
            m_gdi.scaleWindowExt(xNum, xDen, yNum, yDen);
            break;
        }
        case kSetViewportOrg:
        case kSetViewportExt:
        case kOffsetViewportOrg:
        case kScaleViewportExt: break; // the viewport is the canvas
        case kMoveTo: m_gdi.moveTo(point(in)); break;
        case kLineTo: m_gdi.lineTo(point(in)); break;
        case kRectangle: m_gdi.rectangle(rect(in)); break;
        case kEllipse: m_gdi.ellipse(rect(in)); break;
        case kRoundRect: {
            const int16_t h = in.s16le(), w = in.s16le();
            m_gdi.roundRect(rect(in), w, h);
            break;
        }
        case kArc:
        case kPie:
        case kChord: {
            const Point end = point(in), start = point(in);
            const Rect box = rect(in);
            m_gdi.arc(box, start, end,
                      function == kArc   ? gdi::kArcOpen
                      : function == kPie ? gdi::kArcPie
                                         : gdi::kArcChord);
            break;
        }
        case kPolygon:
        case kPolyline: {
            const int16_t n = in.s16le();
            if (n <= 0)
                break;
            const auto pts = points(in, size_t(n));
            if (function == kPolygon)
                m_gdi.polygon(pts);
            else
                m_gdi.polyline(pts);
            break;
        }
        case kPolyPolygon: {
            const uint16_t polys = in.u16le();
            if (polys > in.remaining() / 2)
                break;
            std::vector<uint32_t> counts(polys);
            size_t total = 0;
            for (auto& c : counts)
                total += (c = in.u16le());
            const auto pts = points(in, total);
            if (pts.size() == total)
                m_gdi.polyPolygon(pts, counts);
            break;
        }
        case kSetPixel: {
            const gdi::Colour c = m_gdi.colourFromRef(in.u32le());
            m_gdi.setPixel(point(in), c);
            break;
        }
        case kIntersectClipRect: m_gdi.intersectClipRect(rect(in)); break;
        case kExcludeClipRect: m_gdi.excludeClipRect(rect(in)); break;
        case kOffsetClipRgn: m_gdi.offsetClip(point(in)); break;
        case kSelectClipRegion: {
            const uint16_t index = in.u16le();
            const auto* region =
                m_gdi.object(index) ? std::get_if<gdi::Region>(m_gdi.object(index)) : nullptr;
            m_gdi.selectClipRegion(region, gdi::kRgnCopy, false);
            break;
        }
        case kFillRegion:
        case kInvertRegion:
        case kPaintRegion:
        case kFrameRegion: {
            const uint16_t regionIndex = in.u16le();
            const auto* regionObj = m_gdi.object(regionIndex);
            const auto* region = regionObj ? std::get_if<gdi::Region>(regionObj) : nullptr;
            if (!region)
                break;
            const gdi::Region copy = *region;
            if (function == kInvertRegion) {
                m_gdi.invertRegion(copy);
                break;
            }
            if (function == kPaintRegion) {
                m_gdi.fillRegion(copy, s.brush);
                break;
            }
            const auto* brushObj = m_gdi.object(in.u16le());
            const auto* brush = brushObj ? std::get_if<gdi::Brush>(brushObj) : nullptr;
            if (!brush)
                break;
            const gdi::Brush brushCopy = *brush;
            if (function == kFillRegion) {
                m_gdi.fillRegion(copy, brushCopy);
            } else {
                const int16_t h = in.s16le(), w = in.s16le();
                m_gdi.frameRegion(copy, brushCopy, w, h);
            }
            break;
        }
        case kTextOut: text(in, false); break;
        case kExtTextOut: text(in, true); break;
        case kSelectObject: m_gdi.selectObject(in.u16le()); break;
        case kDeleteObject: m_gdi.deleteObject(in.u16le()); break;
        case kSelectPalette: m_gdi.selectObject(in.u16le()); break;
        case kCreatePenIndirect: m_gdi.addObject(readPen(in)); break;
        case kCreateBrushIndirect: {
            gdi::Brush b;
            b.style = in.u16le();
            b.colour = m_gdi.colourFromRef(in.u32le());
            b.hatch = in.u16le();
            if (b.style != gdi::kBsSolid && b.style != gdi::kBsNull && b.style != gdi::kBsHatched)
                b.style = gdi::kBsSolid;
            m_gdi.addObject(b);
            break;
        }
        case kCreateFontIndirect: m_gdi.addObject(readFont(in)); break;
        case kCreatePalette: {
            gdi::Palette palette;
            in.u16le();
            const uint16_t n = in.u16le();
            for (uint16_t i = 0; i < n && in.remaining() >= 4; ++i) {
                const uint8_t r = in.u8(), g = in.u8(), b = in.u8();
                in.u8();
                palette.entries.push_back(0xFF000000u | (uint32_t(r) << 16) | (uint32_t(g) << 8)
                                          | b);
            }
            m_gdi.addObject(palette);
            break;
        }
        case kCreateRegion: m_gdi.addObject(readRegion(in)); break;
        case kDibCreatePatternBrush: {
            const uint16_t style = in.u16le(), colourUse = in.u16le();
            gdi::Brush b;
            b.style = gdi::kBsDibPatternPt;
            b.colour = {128, 128, 128};
            (void)style; // BS_PATTERN and BS_DIBPATTERNPT both carry a DIB here
            std::optional<DibImage> img = dib(in.rest(), colourUse);
            if (img && m_gdi.admitPattern(*img))
                b.pattern = std::make_shared<const DibImage>(std::move(*img));
            m_gdi.addObject(b);
            break;
        }
        case kCreatePatternBrush: {
            gdi::Brush b;
            b.style = gdi::kBsPattern;
            b.colour = {128, 128, 128};
            // A Bitmap16 header followed by 18 bytes of unused fields, then the bits.
            auto img = bitmap16(in, 18);
            if (img && m_gdi.admitPattern(*img))
                b.pattern = std::make_shared<const DibImage>(std::move(*img));
            m_gdi.addObject(b);
            break;
        }
        case kPatBlt: {
            const uint32_t rop = in.u32le();
            const int16_t h = in.s16le(), w = in.s16le();
            const Point p = point(in);
            m_gdi.blit({p.x, p.y, p.x + w, p.y + h}, nullptr, {}, rop);
            break;
        }
        case kDibBitBlt:
        case kBitBlt: {
            const bool withBitmap = in.size() != 2 * 9;
            const uint32_t rop = in.u32le();
            const Point src = point(in);
            if (!withBitmap)
                in.u16le();
            const int16_t h = in.s16le(), w = in.s16le();
            const Point dst = point(in);
            std::optional<DibImage> img;
            if (withBitmap)
                img = function == kDibBitBlt ? dib(in.rest(), 0) : bitmap16(in);
            blitDib({dst.x, dst.y, dst.x + w, dst.y + h}, img, src.x, src.y, w, h, rop, false);
            break;
        }
        case kDibStretchBlt:
        case kStretchBlt: {
            const bool withBitmap = in.size() != 2 * 11;
            const uint32_t rop = in.u32le();
            const int16_t srcH = in.s16le(), srcW = in.s16le();
            const Point src = point(in);
            if (!withBitmap)
                in.u16le();
            const int16_t h = in.s16le(), w = in.s16le();
            const Point dst = point(in);
            std::optional<DibImage> img;
            if (withBitmap)
                img = function == kDibStretchBlt ? dib(in.rest(), 0) : bitmap16(in);
            blitDib({dst.x, dst.y, dst.x + w, dst.y + h}, img, src.x, src.y, srcW, srcH, rop,
                    false);
            break;
        }
        case kStretchDib: {
            const uint32_t rop = in.u32le();
            const uint16_t colourUse = in.u16le();
            const int16_t srcH = in.s16le(), srcW = in.s16le();
            const Point src = point(in);
            const int16_t h = in.s16le(), w = in.s16le();
            const Point dst = point(in);
            if (in.failed())
                break;
            const auto img = dib(in.rest(), colourUse);
            blitDib({dst.x, dst.y, dst.x + w, dst.y + h}, img, src.x, src.y, srcW, srcH, rop, true);
            break;
        }
        case kSetDibToDev: {
            const uint16_t colourUse = in.u16le();
            const uint16_t scanCount = in.u16le();
            const uint16_t startScan = in.u16le();
            const Point src = point(in);
            const int16_t h = in.s16le(), w = in.s16le();
            const Point dst = point(in);
            if (in.failed())
                break;
            const auto img = dib(in.rest(), colourUse, DibScans {startScan, scanCount});
            blitDib({dst.x, dst.y, dst.x + w, dst.y + h}, img, src.x, src.y, w, h, gdi::kSrcCopy,
                    true);
            break;
        }
        default:
            // Palette animation, flood fills, escapes (printer data, embedded comments),
            // mapper flags, justification and layout change nothing we draw.
            break;
        }
    }

    gdi::GdiContext& m_gdi;
    const WmfLayout& m_layout;
};

} // namespace

void play(std::span<const uint8_t> file, PLBmp& out, const DecodeLimits& limits)
{
    const WmfLayout layout = readLayout(file, limits);
    checkPlausibleCanvas(layout.width, layout.height, file.size(), "WMF");
    CairoCanvas canvas(out, layout.width, layout.height, layout.resolution, layout.resolution);
    {
        gdi::GdiContext context(canvas.context(), layout.width, layout.height, limits);
        context.setPixelsPerMm(kScreenDpi / 25.4, kScreenDpi / 25.4);
        WmfPlayer player(context, layout);
        player.run(file);
        context.checkCairo();
    }
    canvas.finish();
}

} // namespace imaging::wmf
