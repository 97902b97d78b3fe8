// SPDX-License-Identifier: GPL-3.0-or-later
#include "imaging/codecs/emf/emf_player.h"

#include "imaging/byte_reader.h"
#include "imaging/codecs/common/cairo_canvas.h"
#include "imaging/codecs/common/decoder_support.h"
#include "imaging/codecs/dib/dib_reader.h"
#include "imaging/codecs/gdi/gdi_context.h"
#include "imaging/codecs/gdi/gdi_text.h"
#include "imaging/pl_exception.h"

#include <cairo.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <optional>
#include <string>

namespace imaging::emf {

namespace {

using gdi::Point;
using gdi::Rect;

/// Records beyond this many mean a file built to keep us busy.
constexpr uint64_t kMaxRecords = 5'000'000;

struct Record {
    uint32_t type = 0;
    std::span<const uint8_t> bytes; ///< the whole record, header included
};

float floatFrom(uint32_t bits)
{
    return std::bit_cast<float>(bits);
}

/// Walks the records with every size checked: at least the record header, a multiple of four,
/// at most what remains of the file.
class RecordWalker {
public:
    explicit RecordWalker(std::span<const uint8_t> file) : m_file(file) { }

    bool next(Record& rec)
    {
        if (m_pos + kRecordHeaderSize > m_file.size()) {
            if (m_pos == m_file.size() || m_count > 1)
                return false; // a file that ends without EMR_EOF is drawn as far as it goes
            throw PLTextException(PLErrorCode::Truncated, "EMF ends inside a record header");
        }
        if (++m_count > kMaxRecords)
            throw PLTextException(PLErrorCode::TooLarge,
                                  "EMF has more than " + std::to_string(kMaxRecords) + " records");
        ByteReader in(m_file.subspan(m_pos));
        const uint32_t type = in.u32le();
        const uint32_t size = in.u32le();
        if (size < kRecordHeaderSize || size % 4 != 0 || size > m_file.size() - m_pos)
            throw PLTextException(PLErrorCode::Corrupt,
                                  "EMF record " + std::to_string(type) + " at offset "
                                      + std::to_string(m_pos) + " claims " + std::to_string(size)
                                      + " bytes, " + std::to_string(m_file.size() - m_pos)
                                      + " remain");
        rec.type = type;
        rec.bytes = m_file.subspan(m_pos, size);
        m_pos += size;
        return type != kEof;
    }

private:
    std::span<const uint8_t> m_file;
    size_t m_pos = 0;
    uint64_t m_count = 0;
};

} // namespace

EmfLayout readLayout(std::span<const uint8_t> head, const DecodeLimits& limits)
{
    ByteReader in(head);
    const uint32_t type = in.u32le();
    const uint32_t size = in.u32le();
    EmfLayout layout;
    Header& h = layout.header;
    h.boundsLeft = in.s32le();
    h.boundsTop = in.s32le();
    h.boundsRight = in.s32le();
    h.boundsBottom = in.s32le();
    h.frameLeft = in.s32le();
    h.frameTop = in.s32le();
    h.frameRight = in.s32le();
    h.frameBottom = in.s32le();
    const uint32_t signature = in.u32le();
    in.u32le(); // version
    h.bytes = in.u32le();
    h.records = in.u32le();
    h.handles = in.u16le();
    in.u16le();
    in.skip(12); // description and palette
    h.deviceWidth = in.s32le();
    h.deviceHeight = in.s32le();
    h.millimetresWidth = in.s32le();
    h.millimetresHeight = in.s32le();
    if (in.failed())
        throw PLTextException(PLErrorCode::Truncated, "EMF header is cut short");
    if (type != kHeader || signature != kSignature)
        throw PLTextException(PLErrorCode::NotThisFormat, "no EMF header record");
    if (size < kMinHeaderSize || size % 4 != 0)
        throw PLTextException(PLErrorCode::Corrupt, "EMF header size " + std::to_string(size));

    // An enhanced metafile is drawn as viewers show it: its frame, the picture's physical size
    // in 0.01 mm, at 96 dpi (as WMF is drawn), whatever device it was made for. Drawing at the
    // reference device's resolution made a 3 KB page for a 1200-dpi printer a canvas of
    // 14031 x 9921. The records count in device pixels, which the canvas scales. A header
    // without a usable device (none, or one of less than a pixel or more than 10,000 pixels per
    // millimetre) is taken as a 96-dpi screen.
    constexpr double kCanvasPixelsPerMm = kDrawingDpi / 25.4;
    auto usable = [](double pixelsPerMm) { return pixelsPerMm >= 1 && pixelsPerMm <= 10000; };
    const bool deviceKnown = h.deviceWidth > 0 && h.deviceHeight > 0 && h.millimetresWidth > 0
                             && h.millimetresHeight > 0
                             && usable(double(h.deviceWidth) / h.millimetresWidth)
                             && usable(double(h.deviceHeight) / h.millimetresHeight);
    layout.pixelsPerMmX =
        deviceKnown ? double(h.deviceWidth) / h.millimetresWidth : kCanvasPixelsPerMm;
    layout.pixelsPerMmY =
        deviceKnown ? double(h.deviceHeight) / h.millimetresHeight : kCanvasPixelsPerMm;
    // A device within a millionth of 96 dpi (480 pixels on 127 mm, say) draws unscaled.
    auto scaleFor = [&](double pixelsPerMm) {
        const double scale = kCanvasPixelsPerMm / pixelsPerMm;
        return std::fabs(scale - 1) < 1e-6 ? 1.0 : scale;
    };
    layout.scaleX = scaleFor(layout.pixelsPerMmX);
    layout.scaleY = scaleFor(layout.pixelsPerMmY);
    layout.resolution = kDrawingDpi;

    double width = (double(h.frameRight) - h.frameLeft) / 100.0 * kCanvasPixelsPerMm;
    double height = (double(h.frameBottom) - h.frameTop) / 100.0 * kCanvasPixelsPerMm;
    layout.originX = h.frameLeft / 100.0 * layout.pixelsPerMmX;
    layout.originY = h.frameTop / 100.0 * layout.pixelsPerMmY;
    if (!(width >= 0.5 && height >= 0.5)) {
        // Without a frame, the bounds: the inclusive rectangle of what was drawn, in device
        // pixels. Writers that do not track what they draw leave them empty or all zero.
        const int64_t boundsW = int64_t(h.boundsRight) - h.boundsLeft + 1;
        const int64_t boundsH = int64_t(h.boundsBottom) - h.boundsTop + 1;
        const bool boundsEmpty =
            boundsW <= 0 || boundsH <= 0
            || (h.boundsLeft == 0 && h.boundsTop == 0 && h.boundsRight == 0 && h.boundsBottom == 0);
        if (boundsEmpty)
            throw PLTextException(PLErrorCode::Corrupt, "EMF frame and bounds are both empty");
        width = double(boundsW) * layout.scaleX;
        height = double(boundsH) * layout.scaleY;
        layout.originX = h.boundsLeft;
        layout.originY = h.boundsTop;
    }
    if (!(width <= double(limits.maxSide) && height <= double(limits.maxSide)))
        throw PLTextException(PLErrorCode::TooLarge, "EMF picture exceeds the side limit");
    layout.width = std::max<int32_t>(1, int32_t(std::lround(width)));
    layout.height = std::max<int32_t>(1, int32_t(std::lround(height)));
    limits.checkDimensions(layout.width, layout.height, "EMF");
    limits.checkAlloc(uint64_t(layout.width) * uint64_t(layout.height) * 4, "EMF canvas");
    return layout;
}

namespace {

class EmfPlayer {
public:
    explicit EmfPlayer(gdi::GdiContext& gdi) : m_gdi(gdi) { }

    void run(std::span<const uint8_t> file, const EmfLayout& layout)
    {
        m_gdi.setObjectTableSize(size_t(layout.header.handles) + 1);
        RecordWalker walker(file);
        Record rec;
        bool first = true;
        while (walker.next(rec)) {
            if (first) {
                first = false;
                if (rec.type == kHeader)
                    continue;
            }
            m_rec = rec.bytes;
            ByteReader in(rec.bytes.subspan(kRecordHeaderSize));
            playRecord(rec.type, in);
        }
    }

private:
    static Point pointL(ByteReader& in)
    {
        const int32_t x = in.s32le();
        const int32_t y = in.s32le();
        return {double(x), double(y)};
    }
    static Point pointS(ByteReader& in)
    {
        const int16_t x = in.s16le();
        const int16_t y = in.s16le();
        return {double(x), double(y)};
    }
    static Rect rectL(ByteReader& in)
    {
        Rect r;
        r.left = in.s32le();
        r.top = in.s32le();
        r.right = in.s32le();
        r.bottom = in.s32le();
        return r;
    }

    /// A count of points followed by that many points; an empty list when the record cannot
    /// hold them.
    static std::vector<Point> points(ByteReader& in, uint32_t count, bool small)
    {
        std::vector<Point> pts;
        if (count > in.remaining() / (small ? 4 : 8))
            return pts;
        pts.reserve(count);
        for (uint32_t i = 0; i < count; ++i)
            pts.push_back(small ? pointS(in) : pointL(in));
        return pts;
    }

    void poly(uint32_t type, ByteReader& in, bool small)
    {
        rectL(in); // bounds
        const uint32_t count = in.u32le();
        const auto pts = points(in, count, small);
        if (pts.size() != count || in.failed())
            return;
        switch (type) {
        case kPolyBezier:
        case kPolyBezier16: m_gdi.polyBezier(pts); break;
        case kPolygon:
        case kPolygon16: m_gdi.polygon(pts); break;
        case kPolyline:
        case kPolyline16: m_gdi.polyline(pts); break;
        case kPolyBezierTo:
        case kPolyBezierTo16: m_gdi.polyBezierTo(pts); break;
        case kPolylineTo:
        case kPolylineTo16: m_gdi.polylineTo(pts); break;
        case kPolyDraw:
        case kPolyDraw16: {
            const auto types = in.bytes(count);
            if (types.size() == count)
                m_gdi.polyDraw(pts, types);
            break;
        }
        default: break;
        }
    }

    void polyPoly(uint32_t type, ByteReader& in, bool small)
    {
        rectL(in);
        const uint32_t polys = in.u32le();
        const uint32_t total = in.u32le();
        if (polys > in.remaining() / 4)
            return;
        std::vector<uint32_t> counts(polys);
        uint64_t sum = 0;
        for (auto& c : counts)
            sum += (c = in.u32le());
        if (sum != total)
            return;
        const auto pts = points(in, total, small);
        if (pts.size() != total || in.failed())
            return;
        if (type == kPolyPolygon || type == kPolyPolygon16)
            m_gdi.polyPolygon(pts, counts);
        else
            m_gdi.polyPolyline(pts, counts);
    }

    /// The bytes at an offset and length a record gives, measured from the record's start.
    std::span<const uint8_t> recordPart(uint32_t offset, uint32_t size) const
    {
        if (offset > m_rec.size() || size > m_rec.size() - offset)
            throw PLTextException(PLErrorCode::Corrupt,
                                  "EMF record part at " + std::to_string(offset) + " + "
                                      + std::to_string(size) + " lies outside its record");
        return m_rec.subspan(offset, size);
    }

    std::optional<DibImage> recordDib(uint32_t offBmi, uint32_t cbBmi, uint32_t offBits,
                                      uint32_t cbBits, uint32_t usage, bool keepAlpha = false,
                                      DibScans scans = {})
    {
        if (cbBmi == 0)
            return std::nullopt;
        const auto info = recordPart(offBmi, cbBmi);
        const auto bits = recordPart(offBits, cbBits);
        const auto& palette = m_gdi.state().palette;
        try {
            DibImage img = decodeDib(
                info, bits, m_gdi.limits(),
                usage == kDibPalColors ? DibColourUse::Palette : DibColourUse::Rgb,
                palette ? std::span<const uint32_t>(palette->entries) : std::span<const uint32_t>(),
                keepAlpha, scans);
            m_gdi.chargeBitmap(img.pixels.size());
            return img;
        } catch (const PLTextException& e) {
            // An embedded JPEG or PNG or an odd depth leaves its rectangle empty; a broken or
            // oversized bitmap fails the picture.
            if (e.code() == PLErrorCode::Unsupported)
                return std::nullopt;
            throw;
        }
    }

    /// The source rectangle of a DIB record, whose rows count from the bottom of a bottom-up
    /// bitmap.
    static Rect dibSource(const DibImage& img, double x, double y, double w, double h)
    {
        const double top = img.bottomUp ? img.height - y - h : y;
        return {x, top, x + w, top + h};
    }

    void blitRecord(uint32_t type, ByteReader& in)
    {
        rectL(in);
        const int32_t xDest = in.s32le(), yDest = in.s32le(), cxDest = in.s32le(),
                      cyDest = in.s32le();
        uint32_t rop = gdi::kSrcCopy;
        double constantAlpha = 1;
        bool keepAlpha = false;
        uint32_t transparent = 0;
        if (type == kAlphaBlend) {
            in.u8();
            in.u8();
            constantAlpha = in.u8() / 255.0;
            keepAlpha = (in.u8() & kAcSrcAlpha) != 0;
        } else if (type == kTransparentBlt) {
            transparent = in.u32le();
        } else {
            rop = in.u32le();
        }
        const int32_t xSrc = in.s32le(), ySrc = in.s32le();
        in.skip(24); // the source's world transform
        in.u32le();  // source background colour
        const uint32_t usage = in.u32le();
        const uint32_t offBmi = in.u32le(), cbBmi = in.u32le(), offBits = in.u32le(),
                       cbBits = in.u32le();
        int32_t cxSrc = cxDest, cySrc = cyDest;
        if (type == kStretchBlt || type == kAlphaBlend || type == kTransparentBlt) {
            cxSrc = in.s32le();
            cySrc = in.s32le();
        }
        if (in.failed())
            return;
        if (type == kMaskBlt)
            rop &= 0x00FFFFFF; // the mask is not applied: the foreground operation is drawn
        const Rect dest {double(xDest), double(yDest), double(xDest) + cxDest,
                         double(yDest) + cyDest};
        auto img = recordDib(offBmi, cbBmi, offBits, cbBits, usage, keepAlpha);
        if (!img) {
            if (cbBmi == 0 && type != kAlphaBlend && type != kTransparentBlt)
                m_gdi.blit(dest, nullptr, {}, rop);
            return;
        }
        if (type == kTransparentBlt) {
            const uint32_t key = 0xFF000000u | ((transparent & 0xFF) << 16) | (transparent & 0xFF00)
                                 | ((transparent >> 16) & 0xFF);
            for (uint32_t& p : img->pixels)
                if (p == key)
                    p = 0;
        }
        Rect src {double(xSrc), double(ySrc), double(xSrc) + cxSrc, double(ySrc) + cySrc};
        // A plain BitBlt copies the bitmap made for it; its size in pixels may differ from the
        // destination's logical size.
        if (type != kStretchBlt && type != kAlphaBlend && type != kTransparentBlt && xSrc == 0
            && ySrc == 0)
            src = {0, 0, double(img->width), double(img->height)};
        m_gdi.blit(dest, &*img, src, rop, constantAlpha);
    }

    void stretchDibits(ByteReader& in)
    {
        rectL(in);
        const int32_t xDest = in.s32le(), yDest = in.s32le();
        const int32_t xSrc = in.s32le(), ySrc = in.s32le(), cxSrc = in.s32le(), cySrc = in.s32le();
        const uint32_t offBmi = in.u32le(), cbBmi = in.u32le(), offBits = in.u32le(),
                       cbBits = in.u32le();
        const uint32_t usage = in.u32le();
        const uint32_t rop = in.u32le();
        const int32_t cxDest = in.s32le(), cyDest = in.s32le();
        if (in.failed())
            return;
        const Rect dest {double(xDest), double(yDest), double(xDest) + cxDest,
                         double(yDest) + cyDest};
        const auto img = recordDib(offBmi, cbBmi, offBits, cbBits, usage);
        if (!img) {
            m_gdi.blit(dest, nullptr, {}, rop);
            return;
        }
        m_gdi.blit(dest, &*img, dibSource(*img, xSrc, ySrc, cxSrc, cySrc), rop);
    }

    void setDibitsToDevice(ByteReader& in)
    {
        rectL(in);
        const int32_t xDest = in.s32le(), yDest = in.s32le();
        const int32_t xSrc = in.s32le(), ySrc = in.s32le(), cxSrc = in.s32le(), cySrc = in.s32le();
        const uint32_t offBmi = in.u32le(), cbBmi = in.u32le(), offBits = in.u32le(),
                       cbBits = in.u32le();
        const uint32_t usage = in.u32le();
        const uint32_t startScan = in.u32le(), scans = in.u32le();
        if (in.failed())
            return;
        const auto img =
            recordDib(offBmi, cbBmi, offBits, cbBits, usage, false, DibScans {startScan, scans});
        if (!img)
            return;
        const Rect dest {double(xDest), double(yDest), double(xDest) + cxSrc,
                         double(yDest) + cySrc};
        m_gdi.blit(dest, &*img, dibSource(*img, xSrc, ySrc, cxSrc, cySrc), gdi::kSrcCopy);
    }

    gdi::Region regionData(ByteReader& in, uint32_t size)
    {
        gdi::Region region;
        auto data = in.bytes(size);
        ByteReader r(data);
        r.u32le(); // header size
        r.u32le(); // type
        const uint32_t count = r.u32le();
        r.u32le();
        const Rect bounds = rectL(r);
        if (r.failed())
            return region;
        if (count > r.remaining() / 16)
            throw PLTextException(PLErrorCode::Corrupt,
                                  "EMF region holds fewer rectangles than it claims");
        region.rects.reserve(count);
        for (uint32_t i = 0; i < count; ++i)
            region.rects.push_back(rectL(r));
        (void)bounds;
        return region;
    }

    /// Characters of a text record in the encoding its type and the selected font imply.
    std::vector<std::string> textChars(std::span<const uint8_t> chars, bool wide) const
    {
        const bool symbol = gdi::isSymbolFont(m_gdi.state().font);
        if (!wide)
            return symbol ? gdi::charsFromSymbol(chars) : gdi::charsFromCp1252(chars);
        std::vector<uint16_t> units(chars.size() / 2);
        for (size_t i = 0; i < units.size(); ++i)
            units[i] = uint16_t(chars[2 * i] | (chars[2 * i + 1] << 8));
        if (!symbol)
            return gdi::charsFromUtf16(units);
        // Writers store Symbol text either as its bytes or in the private-use block
        // U+F020..U+F0FF that Windows maps the font to.
        std::vector<uint8_t> bytes;
        for (uint16_t unit : units)
            bytes.push_back(unit < 0x100 || (unit >= 0xF000 && unit <= 0xF0FF) ? uint8_t(unit) : 0);
        return gdi::charsFromSymbol(bytes);
    }

    /// One EMRTEXT: reference point, string and advances, the last two by offsets from the
    /// start of the record.
    void emrText(ByteReader& in, bool wide)
    {
        gdi::TextRun run;
        run.reference = pointL(in);
        const uint32_t count = in.u32le();
        const uint32_t offString = in.u32le();
        run.options = in.u32le();
        const Rect rect = rectL(in);
        const uint32_t offDx = in.u32le();
        if (in.failed())
            return;
        if (!(rect.left == 0 && rect.top == 0 && rect.right == 0 && rect.bottom == 0))
            run.rect = rect;
        if (count > m_rec.size())
            throw PLTextException(PLErrorCode::Corrupt, "EMF text longer than its record");
        run.chars = textChars(recordPart(offString, count * (wide ? 2 : 1)), wide);
        const uint32_t stride = (run.options & kEtoPdy) ? 8 : 4;
        if (offDx != 0 && offDx <= m_rec.size()
            && uint64_t(count) * stride <= m_rec.size() - offDx) {
            ByteReader dx(m_rec.subspan(offDx, size_t(count) * stride));
            for (uint32_t i = 0; i < count; ++i) {
                run.advances.push_back(dx.s32le());
                if (stride == 8)
                    dx.s32le();
            }
        }
        m_gdi.text(run);
    }

    void text(uint32_t type, ByteReader& in)
    {
        rectL(in);
        in.u32le(); // graphics mode: text follows the world transform either way here
        in.u32le();
        in.u32le(); // scales, used only by the compatible graphics mode for printers
        if (type == kPolyTextOutA || type == kPolyTextOutW) {
            const uint32_t strings = in.u32le();
            for (uint32_t i = 0; i < strings && in.remaining() >= kEmrTextSize && !in.failed(); ++i)
                emrText(in, type == kPolyTextOutW);
            return;
        }
        emrText(in, type == kExtTextOutW);
    }

    /// EMR_SMALLTEXTOUT: a reference point and a short string stored in the record itself.
    void smallText(ByteReader& in)
    {
        constexpr uint32_t kNoRect = 0x100, kSmallChars = 0x200;
        gdi::TextRun run;
        run.reference = pointL(in);
        const uint32_t count = in.u32le();
        run.options = in.u32le();
        in.u32le(); // graphics mode
        in.u32le();
        in.u32le(); // scales
        if (!(run.options & kNoRect))
            run.rect = rectL(in);
        const bool wide = !(run.options & kSmallChars);
        if (in.failed() || count > in.remaining() / (wide ? 2 : 1))
            return;
        run.options &= ~(kNoRect | kSmallChars);
        run.chars = textChars(in.bytes(size_t(count) * (wide ? 2 : 1)), wide);
        m_gdi.text(run);
    }

    gdi::Font logFont(ByteReader& in)
    {
        gdi::Font f;
        f.height = in.s32le();
        f.width = std::abs(in.s32le());
        f.escapement = in.s32le();
        in.s32le(); // orientation
        f.weight = in.s32le();
        f.italic = in.u8() != 0;
        f.underline = in.u8() != 0;
        f.strikeOut = in.u8() != 0;
        f.charset = in.u8();
        in.skip(4);
        std::vector<uint16_t> face;
        for (int i = 0; i < 32 && in.remaining() >= 2; ++i) {
            const uint16_t c = in.u16le();
            if (c == 0)
                break;
            face.push_back(c);
        }
        for (const auto& c : gdi::charsFromUtf16(face))
            f.face += c;
        if (f.height == INT32_MIN)
            f.height = 0;
        return f;
    }

    void selectObject(uint32_t index)
    {
        if (index & kStockObjectFlag)
            m_gdi.selectStockObject(index & ~kStockObjectFlag);
        else
            m_gdi.selectObject(index);
    }

    void patternBrush(ByteReader& in, bool mono)
    {
        const uint32_t index = in.u32le();
        const uint32_t usage = in.u32le();
        const uint32_t offBmi = in.u32le(), cbBmi = in.u32le(), offBits = in.u32le(),
                       cbBits = in.u32le();
        if (in.failed())
            return;
        gdi::Brush b;
        b.style = gdi::kBsDibPatternPt;
        b.colour = {128, 128, 128};
        auto img = recordDib(offBmi, cbBmi, offBits, cbBits, mono ? 0 : usage);
        if (img && mono) {
            // A monochrome brush paints its set bits in the background colour and the clear
            // ones in the text colour.
            const gdi::Colour fg = m_gdi.state().textColour, bg = m_gdi.state().bkColour;
            for (uint32_t& p : img->pixels) {
                const gdi::Colour c = (p & 0xFFFFFF) ? bg : fg;
                p = 0xFF000000u | (uint32_t(c.r) << 16) | (uint32_t(c.g) << 8) | c.b;
            }
        }
        if (img && m_gdi.admitPattern(*img))
            b.pattern = std::make_shared<const DibImage>(std::move(*img));
        m_gdi.setObject(index, b);
    }

    void gradient(ByteReader& in)
    {
        rectL(in);
        const uint32_t nVer = in.u32le(), nTri = in.u32le(), mode = in.u32le();
        if (in.failed() || nVer > in.remaining() / 16)
            return;
        std::vector<Point> pts(nVer);
        std::vector<gdi::Colour> colours(nVer);
        for (uint32_t i = 0; i < nVer; ++i) {
            pts[i] = pointL(in);
            const uint16_t r = in.u16le(), g = in.u16le(), b = in.u16le();
            in.u16le();
            colours[i] = {uint8_t(r >> 8), uint8_t(g >> 8), uint8_t(b >> 8)};
        }
        const uint32_t per = mode == kGradientFillTriangle ? 3 : 2;
        if (nTri > in.remaining() / (4 * per))
            return;
        for (uint32_t i = 0; i < nTri; ++i) {
            uint32_t v[3] = {0, 0, 0};
            for (uint32_t k = 0; k < per; ++k)
                v[k] = in.u32le();
            if (v[0] >= nVer || v[1] >= nVer || v[2] >= nVer)
                continue;
            if (mode == kGradientFillTriangle) {
                const Point p[3] = {pts[v[0]], pts[v[1]], pts[v[2]]};
                const gdi::Colour c[3] = {colours[v[0]], colours[v[1]], colours[v[2]]};
                m_gdi.gradientTriangle(p, c);
            } else if (mode == kGradientFillRectH || mode == kGradientFillRectV) {
                m_gdi.gradientRect({pts[v[0]].x, pts[v[0]].y, pts[v[1]].x, pts[v[1]].y},
                                   colours[v[0]], colours[v[1]], mode == kGradientFillRectV);
            }
        }
    }

    static bool readXform(ByteReader& in, double m[6])
    {
        for (int i = 0; i < 6; ++i)
            m[i] = floatFrom(in.u32le());
        return !in.failed();
    }

    void playRecord(uint32_t type, ByteReader& in)
    {
        gdi::DcState& s = m_gdi.state();
        switch (type) {
        case kPolyBezier:
        case kPolygon:
        case kPolyline:
        case kPolyBezierTo:
        case kPolylineTo:
        case kPolyDraw: poly(type, in, false); break;
        case kPolyBezier16:
        case kPolygon16:
        case kPolyline16:
        case kPolyBezierTo16:
        case kPolylineTo16:
        case kPolyDraw16:
            poly(
                type
                    - (type == kPolyDraw16 ? kPolyDraw16 - kPolyDraw : kPolyBezier16 - kPolyBezier),
                in, true);
            break;
        case kPolyPolyline:
        case kPolyPolygon: polyPoly(type, in, false); break;
        case kPolyPolyline16:
        case kPolyPolygon16: polyPoly(type, in, true); break;
        case kSetWindowExtEx: m_gdi.setWindowExt(pointL(in)); break;
        case kSetWindowOrgEx: m_gdi.setWindowOrg(pointL(in)); break;
        case kSetViewportExtEx: m_gdi.setViewportExt(pointL(in)); break;
        case kSetViewportOrgEx: m_gdi.setViewportOrg(pointL(in)); break;
        case kScaleViewportExtEx:
        case kScaleWindowExtEx: {
            const int32_t xNum = in.s32le(), xDen = in.s32le(), yNum = in.s32le(),
                          yDen = in.s32le();
            if (type == kScaleViewportExtEx)
                m_gdi.scaleViewportExt(xNum, xDen, yNum, yDen);
            else
                m_gdi.scaleWindowExt(xNum, xDen, yNum, yDen);
            break;
        }
        case kSetPixelV: {
            const Point p = pointL(in);
            m_gdi.setPixel(p, m_gdi.colourFromRef(in.u32le()));
            break;
        }
        case kSetMapMode: m_gdi.setMapMode(in.s32le()); break;
        case kSetBkMode: s.bkMode = in.s32le(); break;
        case kSetPolyFillMode: s.polyFillMode = in.s32le(); break;
        case kSetRop2: s.rop2 = in.s32le(); break;
        case kSetStretchBltMode: s.stretchMode = in.s32le(); break;
        case kSetTextAlign: s.textAlign = in.u32le(); break;
        case kSetTextColor: s.textColour = m_gdi.colourFromRef(in.u32le()); break;
        case kSetBkColor: s.bkColour = m_gdi.colourFromRef(in.u32le()); break;
        case kOffsetClipRgn: m_gdi.offsetClip(pointL(in)); break;
        case kMoveToEx: m_gdi.moveTo(pointL(in)); break;
        case kExcludeClipRect: m_gdi.excludeClipRect(rectL(in)); break;
        case kIntersectClipRect: m_gdi.intersectClipRect(rectL(in)); break;
        case kSaveDc: m_gdi.saveDc(); break;
        case kRestoreDc: m_gdi.restoreDc(in.s32le()); break;
        case kSetWorldTransform: {
            double m[6];
            if (readXform(in, m))
                m_gdi.setWorldTransform(m);
            break;
        }
        case kModifyWorldTransform: {
            double m[6];
            if (readXform(in, m))
                m_gdi.modifyWorldTransform(m, in.u32le());
            break;
        }
        case kSelectObject: selectObject(in.u32le()); break;
        case kSelectPalette: selectObject(in.u32le()); break;
        case kDeleteObject: m_gdi.deleteObject(in.u32le()); break;
        case kCreatePen: {
            const uint32_t index = in.u32le();
            gdi::Pen pen;
            pen.style = in.u32le();
            pen.width = std::abs(double(in.s32le()));
            in.s32le();
            pen.colour = m_gdi.colourFromRef(in.u32le());
            if (!in.failed())
                m_gdi.setObject(index, pen);
            break;
        }
        case kExtCreatePen: {
            const uint32_t index = in.u32le();
            in.skip(16); // the bitmap of a pattern pen, drawn with its colour instead
            gdi::Pen pen;
            pen.style = in.u32le();
            const uint32_t width = in.u32le();
            const uint32_t brushStyle = in.u32le();
            pen.colour = m_gdi.colourFromRef(in.u32le());
            in.u32le(); // hatch
            const uint32_t entries = in.u32le();
            if (in.failed())
                break;
            pen.width =
                (pen.style & gdi::kPsGeometric) ? double(std::min<uint32_t>(width, 1u << 24)) : 0;
            if (brushStyle == gdi::kBsNull)
                pen.style = (pen.style & ~gdi::kPenStyleMask) | gdi::kPsNull;
            if ((pen.style & gdi::kPenStyleMask) == gdi::kPsUserStyle
                && entries <= in.remaining() / 4 && entries <= 16) {
                for (uint32_t i = 0; i < entries; ++i)
                    pen.userDashes.push_back(in.u32le()
                                             * ((pen.style & gdi::kPsGeometric) ? 1.0 : 0.0));
            }
            m_gdi.setObject(index, pen);
            break;
        }
        case kCreateBrushIndirect: {
            const uint32_t index = in.u32le();
            gdi::Brush b;
            b.style = in.u32le();
            b.colour = m_gdi.colourFromRef(in.u32le());
            b.hatch = in.u32le();
            if (b.style != gdi::kBsNull && b.style != gdi::kBsHatched)
                b.style = gdi::kBsSolid;
            if (!in.failed())
                m_gdi.setObject(index, b);
            break;
        }
        case kCreateDibPatternBrushPt: patternBrush(in, false); break;
        case kCreateMonoBrush: patternBrush(in, true); break;
        case kExtCreateFontIndirectW: {
            const uint32_t index = in.u32le();
            gdi::Font f = logFont(in);
            if (!in.failed())
                m_gdi.setObject(index, f);
            break;
        }
        case kCreatePalette: {
            const uint32_t index = in.u32le();
            in.u16le();
            const uint16_t n = in.u16le();
            gdi::Palette palette;
            for (uint16_t i = 0; i < n && in.remaining() >= 4; ++i) {
                const uint8_t r = in.u8(), g = in.u8(), b = in.u8();
                in.u8();
                palette.entries.push_back(0xFF000000u | (uint32_t(r) << 16) | (uint32_t(g) << 8)
                                          | b);
            }
            m_gdi.setObject(index, palette);
            break;
        }
        case kAngleArc: {
            const Point c = pointL(in);
            const uint32_t radius = in.u32le();
            const float start = floatFrom(in.u32le()), sweep = floatFrom(in.u32le());
            if (!in.failed())
                m_gdi.angleArc(c, radius, start, sweep);
            break;
        }
        case kEllipse: m_gdi.ellipse(rectL(in)); break;
        case kRectangle: m_gdi.rectangle(rectL(in)); break;
        case kRoundRect: {
            const Rect r = rectL(in);
            const Point corner = pointL(in);
            m_gdi.roundRect(r, corner.x, corner.y);
            break;
        }
        case kArc:
        case kChord:
        case kPie:
        case kArcTo: {
            const Rect box = rectL(in);
            const Point start = pointL(in), end = pointL(in);
            if (in.failed())
                break;
            if (type == kArcTo)
                m_gdi.arcTo(box, start, end);
            else
                m_gdi.arc(box, start, end,
                          type == kArc   ? gdi::kArcOpen
                          : type == kPie ? gdi::kArcPie
                                         : gdi::kArcChord);
            break;
        }
        case kLineTo: m_gdi.lineTo(pointL(in)); break;
        case kSetArcDirection: s.clockwiseArcs = in.u32le() == 2; break;
        case kSetMiterLimit: s.miterLimit = in.u32le(); break;
        case kBeginPath: m_gdi.beginPath(); break;
        case kEndPath: m_gdi.endPath(); break;
        case kCloseFigure: m_gdi.closeFigure(); break;
        case kFillPath: m_gdi.fillPath(); break;
        case kStrokeAndFillPath: m_gdi.strokeAndFillPath(); break;
        case kStrokePath: m_gdi.strokePath(); break;
        case kSelectClipPath: m_gdi.selectClipPath(in.s32le()); break;
        case kAbortPath: m_gdi.abortPath(); break;
        case kFillRgn:
        case kFrameRgn:
        case kPaintRgn: {
            rectL(in);
            const uint32_t size = in.u32le();
            uint32_t brushIndex = 0;
            Point stroke {1, 1};
            if (type != kPaintRgn)
                brushIndex = in.u32le();
            if (type == kFrameRgn)
                stroke = pointL(in);
            const gdi::Region region = regionData(in, size);
            gdi::Brush brush = s.brush;
            if (type != kPaintRgn) {
                if (brushIndex & kStockObjectFlag) {
                    const gdi::Brush keep = s.brush;
                    m_gdi.selectStockObject(brushIndex & ~kStockObjectFlag);
                    brush = s.brush;
                    s.brush = keep;
                } else if (const auto* obj = m_gdi.object(brushIndex);
                           obj && std::get_if<gdi::Brush>(obj)) {
                    brush = *std::get_if<gdi::Brush>(obj);
                } else {
                    break;
                }
            }
            if (type == kFrameRgn)
                m_gdi.frameRegion(region, brush, stroke.x, stroke.y);
            else
                m_gdi.fillRegion(region, brush);
            break;
        }
        case kInvertRgn: {
            rectL(in);
            const uint32_t size = in.u32le();
            if (!in.failed())
                m_gdi.invertRegion(regionData(in, size));
            break;
        }
        case kExtSelectClipRgn: {
            const uint32_t size = in.u32le();
            const int32_t mode = in.s32le();
            if (in.failed())
                break;
            if (size < 32) {
                m_gdi.selectClipRegion(nullptr, mode, true);
                break;
            }
            const gdi::Region region = regionData(in, size);
            m_gdi.selectClipRegion(&region, mode, true);
            break;
        }
        case kBitBlt:
        case kStretchBlt:
        case kMaskBlt:
        case kAlphaBlend:
        case kTransparentBlt: blitRecord(type, in); break;
        case kStretchDiBits: stretchDibits(in); break;
        case kSetDiBitsToDevice: setDibitsToDevice(in); break;
        case kExtTextOutA:
        case kExtTextOutW:
        case kPolyTextOutA:
        case kPolyTextOutW: text(type, in); break;
        case kSmallTextOut: smallText(in); break;
        case kGradientFill: gradient(in); break;
        default:
            // Comments (EMF+ drawing, which carries this EMF drawing as its fallback), palette
            // realisation, colour management, OpenGL and escapes for printers, pixel formats,
            // layout, flood fills, path flattening and widening and plg blits
            // change nothing we draw or are skipped.
            break;
        }
    }

    gdi::GdiContext& m_gdi;
    std::span<const uint8_t> m_rec;
};

} // namespace

void play(std::span<const uint8_t> file, PLBmp& out, const DecodeLimits& limits)
{
    const EmfLayout layout = readLayout(file, limits);
    checkPlausibleCanvas(layout.width, layout.height, file.size(), "EMF");
    CairoCanvas canvas(out, layout.width, layout.height, layout.resolution, layout.resolution);
    // The player draws in device pixels; the surface's device scale maps them onto the canvas
    // beneath every transform the records set, text and bitmaps included. A context made after
    // the scale is set takes it over.
    cairo_surface_t* surface = cairo_get_target(canvas.context());
    cairo_surface_set_device_scale(surface, layout.scaleX, layout.scaleY);
    cairo_t* cr = cairo_create(surface);
    struct DestroyContext {
        cairo_t* cr;
        ~DestroyContext() { cairo_destroy(cr); }
    } destroyContext {cr};
    if (cairo_status(cr) != CAIRO_STATUS_SUCCESS)
        throw PLTextException(PLErrorCode::NoMemory, "EMF: cannot create a drawing context");
    {
        // The canvas in device pixels, for the player's clipping and work budget.
        auto deviceSide = [](int32_t canvasSide, double scale) {
            return int32_t(std::min(std::ceil(canvasSide / scale), double(INT32_MAX)));
        };
        const int32_t deviceWidth = deviceSide(layout.width, layout.scaleX);
        const int32_t deviceHeight = deviceSide(layout.height, layout.scaleY);
        gdi::GdiContext context(cr, deviceWidth, deviceHeight, limits);
        context.setDeviceOrigin({layout.originX, layout.originY});
        context.setPixelsPerMm(layout.pixelsPerMmX, layout.pixelsPerMmY);
        EmfPlayer player(context);
        player.run(file, layout);
        context.checkCairo();
    }
    canvas.finish();
}

} // namespace imaging::emf
