// SPDX-License-Identifier: GPL-3.0-or-later
#include "imaging/codecs/pict/pict_player.h"

#include "imaging/pl_exception.h"

#include <cairo.h>

#include <algorithm>
#include <string>

namespace imaging::pict {

namespace {

[[noreturn]] void fail(PLErrorCode code, const std::string& what)
{
    throw PLTextException(code, "PICT: " + what);
}

/// Classic QuickDraw's eight colour constants (FgColor, BkColor of version 1 pictures).
struct OldColor {
    uint32_t code;
    Argb color;
};
constexpr OldColor kOldColors[] = {
    {33, 0xFF000000u},  {30, 0xFFFFFFFFu},  {205, 0xFFFF0000u}, {341, 0xFF00FF00u},
    {409, 0xFF0000FFu}, {273, 0xFF00FFFFu}, {137, 0xFFFF00FFu}, {69, 0xFFFFFF00u},
};

} // namespace

PictPlayer::PictPlayer(cairo_t* cr, std::span<const uint8_t> file, const PictHeader& header,
                       const DecodeLimits& limits)
    : m_cr(cr), m_file(file), m_in(file), m_header(header), m_limits(limits),
      m_canvasWidth(header.srcRect.width()), m_canvasHeight(header.srcRect.height())
{
    // The budget scales with the canvas area; the int64_t cast keeps the product from overflowing
    // 32 bits. For a 100 x 100 canvas it is 64 * 10000 + 2^26 = 67,748,864 pixels of work.
    m_budget = kDrawBudgetPerPixel * int64_t(m_canvasWidth) * m_canvasHeight + kDrawBudgetSlack;
    // Pen and fill start with every bit set, so they paint the foreground colour. The background
    // starts with every bit clear.
    m_penPattern.bits.fill(0xFF);
    m_fillPattern.bits.fill(0xFF);
    m_backPattern.bits.fill(0x00);
}

void PictPlayer::play()
{
    // Starts at the header's first opcode. The even-offset alignment in nextOpcode is measured
    // from pictureOffset, not from this position.
    m_in.seek(m_header.firstOpcode);
    while (true) {
        const uint16_t opcode = nextOpcode();
        if (opcode == op::kOpEndPic)
            break;
        // Counted after the end check, so OpEndPic itself never counts. Opcode number kMaxOpcodes
        // + 1 fails before it is dispatched.
        if (++m_opcodes > kMaxOpcodes)
            fail(PLErrorCode::Corrupt, "more than " + std::to_string(kMaxOpcodes) + " opcodes");
        dispatch(opcode);
        // Checked once per opcode: handlers read without checking, and a read past the end
        // surfaces here as Truncated.
        if (m_in.failed())
            fail(PLErrorCode::Truncated, "opcode " + std::to_string(opcode) + " ends early");
        // A cairo error stays on the context, so one check after each opcode catches a failure
        // from any of its drawing calls.
        if (cairo_status(m_cr) != CAIRO_STATUS_SUCCESS)
            fail(PLErrorCode::Internal,
                 std::string("drawing failed: ") + cairo_status_to_string(cairo_status(m_cr)));
    }
}

uint16_t PictPlayer::nextOpcode()
{
    // Version 1 opcodes are single bytes, and an exhausted stream ends the picture.
    if (m_header.version == 1)
        return m_in.atEnd() ? op::kOpEndPic : m_in.u8();
    // Version 2 opcodes are words at even offsets from the start of the picture.
    if ((m_in.position() - m_header.pictureOffset) & 1)
        m_in.skip(1);
    // Many writers leave out OpEndPic; data ending at an opcode boundary ends the picture.
    return m_in.remaining() < 2 ? op::kOpEndPic : m_in.u16be();
}

void PictPlayer::expectRecord(const char* what)
{
    // Used before a record's values reach cairo, so a short record fails instead of drawing with
    // whatever the reader returned.
    if (m_in.failed())
        fail(PLErrorCode::Truncated, std::string(what) + " ends early");
}

PictPlayer::Point PictPlayer::readPoint()
{
    Point p;
    // Points are stored vertical first.
    p.v = m_in.s16be();
    p.h = m_in.s16be();
    return p;
}

void PictPlayer::readOldPattern(Pattern& pattern)
{
    for (uint8_t& row : pattern.bits)
        row = m_in.u8();
    // Clearing pixPat makes these 8x8 bits the active pattern again, replacing any earlier colour
    // pattern.
    pattern.pixPat.reset();
}

Argb PictPlayer::oldStyleColor(uint32_t color, Argb fallback) const
{
    for (const OldColor& c : kOldColors)
        if (c.code == color)
            return c.color;
    return fallback;
}

void PictPlayer::dispatch(uint16_t opcode)
{
    // The opcodes from FrameRect up to BitsRect are the shapes. Any shape ends the hiding of a
    // QuickTime placeholder.
    if (opcode >= op::kFrameRect && opcode < op::kBitsRect) {
        m_hideFallback = false;
        shapeOpcode(opcode);
        return;
    }
    switch (opcode) {
    case op::kNop:
    case op::kHiliteMode:
    case op::kDefHilite: return;
    case op::kClip: {
        const Region clip = readRegion(m_in);
        // Kept so that charge adds the clip's rectangle count to every later drawing call.
        m_clipRects = int64_t(clip.rects.size());
        chargeRegion(clip);
        // cairo_clip only intersects, so the old clip is reset first and a new Clip replaces it.
        cairo_reset_clip(m_cr);
        cairo_new_path(m_cr);
        addRegionPath(m_cr, clip);
        // An empty region adds no path. A zero-area rectangle gives the clip an explicit path, so
        // nothing drawn afterwards shows.
        if (clip.bbox.empty())
            cairo_rectangle(m_cr, 0, 0, 0, 0);
        cairo_clip(m_cr);
        return;
    }
    case op::kBkPat: readOldPattern(m_backPattern); return;
    case op::kPnPat: readOldPattern(m_penPattern); return;
    case op::kFillPat: readOldPattern(m_fillPattern); return;
    case op::kBkPixPat: readPixPattern(m_backPattern); return;
    case op::kPnPixPat: readPixPattern(m_penPattern); return;
    case op::kFillPixPat: readPixPattern(m_fillPattern); return;
    case op::kTxFont: m_fontId = m_in.s16be(); return;
    case op::kTxFace: m_textFace = m_in.u8(); return;
    case op::kTxSize: m_textSize = m_in.s16be(); return;
    case op::kTxMode:
    case op::kPnLocHFrac:
    case op::kChExtra: m_in.skip(2); return;
    case op::kSpExtra: m_in.skip(4); return;
    case op::kTxRatio: m_in.skip(8); return;
    // The VersionOp operand is one byte in version 1 and a word in version 2.
    case op::kVersionOp: m_in.skip(m_header.version == 1 ? 1 : 2); return;
    case op::kPnSize: m_penSize = readPoint(); return;
    case op::kPnMode: m_penMode = m_in.u16be(); return;
    case op::kOvSize: m_ovalSize = readPoint(); return;
    case op::kOrigin: {
        // The recorder moved its coordinate origin: later coordinates are that much larger.
        const int16_t dh = m_in.s16be();
        const int16_t dv = m_in.s16be();
        expectRecord("Origin");
        // Translations accumulate across Origin records. With dh = 10, a later point at h = 110
        // lands at canvas x = 100.
        cairo_translate(m_cr, -dh, -dv);
        return;
    }
    // Codes missing from kOldColors give black for the foreground and white for the background.
    case op::kFgColor: m_foreground = oldStyleColor(m_in.u32be(), 0xFF000000u); return;
    case op::kBkColor: m_background = oldStyleColor(m_in.u32be(), 0xFFFFFFFFu); return;
    case op::kRgbFgCol:
    case op::kRgbBkCol: {
        const uint16_t r = m_in.u16be();
        const uint16_t g = m_in.u16be();
        const uint16_t b = m_in.u16be();
        (opcode == op::kRgbFgCol ? m_foreground : m_background) = argbFromRgb16(r, g, b);
        return;
    }
    case op::kHiliteColor:
    case op::kOpColor: m_in.skip(6); return;
    case op::kLine: {
        const Point from = readPoint();
        const Point to = readPoint();
        expectRecord("Line");
        drawLine(from, to);
        return;
    }
    case op::kLineFrom: {
        const Point to = readPoint();
        expectRecord("LineFrom");
        drawLine(m_penLoc, to);
        return;
    }
    case op::kShortLine: {
        const Point from = readPoint();
        // The deltas are signed bytes, so the end point lies within -128..127 of the start on each
        // axis.
        const int8_t dh = int8_t(m_in.u8());
        const int8_t dv = int8_t(m_in.u8());
        expectRecord("ShortLine");
        drawLine(from, Point {from.h + dh, from.v + dv});
        return;
    }
    case op::kShortLineFrom: {
        const int8_t dh = int8_t(m_in.u8());
        const int8_t dv = int8_t(m_in.u8());
        expectRecord("ShortLineFrom");
        drawLine(m_penLoc, Point {m_penLoc.h + dh, m_penLoc.v + dv});
        return;
    }
    case op::kLongText:
    case op::kDhText:
    case op::kDvText:
    case op::kDhDvText: {
        if (opcode == op::kLongText) {
            // LongText sets an absolute location. DhText and DvText add an unsigned byte to one
            // axis of the previous location, and DhDvText adds one to each.
            m_textLoc = readPoint();
        } else {
            if (opcode != op::kDvText)
                m_textLoc.h += m_in.u8();
            if (opcode != op::kDhText)
                m_textLoc.v += m_in.u8();
        }
        // The length is one byte, so a record holds at most 255 bytes of text.
        const uint8_t count = m_in.u8();
        const auto text = m_in.bytes(count);
        expectRecord("text");
        drawText(text);
        return;
    }
    case op::kFontName: readFontName(); return;
    case op::kBitsRect:
    case op::kBitsRgn:
    case op::kPackBitsRect:
    case op::kPackBitsRgn:
    case op::kDirectBitsRect:
    case op::kDirectBitsRgn: bitsOpcode(opcode); return;
    case op::kShortComment: m_in.skip(2); return;
    case op::kLongComment: {
        m_in.skip(2); // kind
        const uint16_t size = m_in.u16be();
        // The comment's payload is skipped whole; only its word-sized size is used.
        m_in.skip(size);
        return;
    }
    case op::kCompressedQuickTime: quickTimeOpcode(); return;
    default: skipReserved(opcode); return;
    }
}

void PictPlayer::skipReserved(uint16_t opcode)
{
    // Opcodes above 0x80FF carry a 32-bit length before their data.
    if (opcode > 0x80FF) {
        // Reserved long records, UncompressedQuickTime among them: a 32-bit data length.
        m_in.skip(m_in.u32be());
    } else if (opcode >= 0x8000) {
        // Opcodes 0x8000 to 0x80FF carry no data.
        return;
    } else if (opcode >= 0x0100) {
        // Reserved word opcodes carry twice their high byte in data bytes (HeaderOp: 24).
        m_in.skip(size_t(opcode >> 8) * 2);
    } else if ((opcode >= 0x17 && opcode <= 0x19) || (opcode >= 0xB0 && opcode <= 0xCF)) {
        // These reserved opcodes carry no data.
        return;
    } else if ((opcode >= 0x24 && opcode <= 0x27) || (opcode >= 0x2D && opcode <= 0x2F)
               || (opcode >= 0x92 && opcode <= 0x97) || (opcode >= 0x9C && opcode <= 0x9F)
               || (opcode >= 0xA2 && opcode <= 0xAF)) {
        // These reserved ranges carry a 16-bit length before their data.
        m_in.skip(m_in.u16be());
    } else if (opcode >= 0xD0 && opcode <= 0xFE) {
        // These reserved ranges carry a 32-bit length before their data.
        m_in.skip(m_in.u32be());
    } else {
        // Any opcode no branch covers is rejected rather than skipped by a guessed length.
        fail(PLErrorCode::Unsupported, "opcode " + std::to_string(opcode));
    }
}

void PictPlayer::fillWithBudget()
{
    // The path's fill extents are charged before filling, so an over-budget fill throws before
    // cairo does the work.
    double x1, y1, x2, y2;
    cairo_fill_extents(m_cr, &x1, &y1, &x2, &y2);
    charge(x1, y1, x2, y2);
    cairo_fill(m_cr);
}

bool PictPlayer::insideFallbackArea(double x1, double y1, double x2, double y2) const
{
    // A pixel of slack: placeholders are rounded to whole QuickDraw units.
    constexpr double kSlack = 1;
    // Compared in device space, where m_fallbackArea is kept, so an Origin change between the
    // image and its placeholder does not matter.
    cairo_user_to_device(m_cr, &x1, &y1);
    cairo_user_to_device(m_cr, &x2, &y2);
    // While hiding is off, this returns false for any box.
    return m_hideFallback && std::min(x1, x2) >= m_fallbackArea[0] - kSlack
           && std::min(y1, y2) >= m_fallbackArea[1] - kSlack
           && std::max(x1, x2) <= m_fallbackArea[2] + kSlack
           && std::max(y1, y2) <= m_fallbackArea[3] + kSlack;
}

void PictPlayer::chargePolygon()
{
    // The cost is cached for m_lastPoly, so repeated "Same" polygon opcodes count its crossings
    // only once; -1 means not yet counted.
    if (m_lastPolyCost < 0) {
        // The cap is one more crossing than the remaining budget affords. With 1,048,576 left it
        // is 1025, and 1025 * 1024 already exceeds the budget.
        const size_t cap = size_t(std::max<int64_t>(m_budget, 0) / kCrossingCost) + 1;
        m_lastPolyCost = int64_t(countCrossings(m_lastPoly, cap)) * kCrossingCost;
    }
    m_budget -= m_lastPolyCost;
    if (m_budget < 0)
        fail(PLErrorCode::TooLarge, "polygon edges cross too often to fill");
}

void PictPlayer::chargeRegion(const Region& region, int passes)
{
    // For example, a 1000-rectangle region walked twice costs 1000 * 256 * 2 = 512,000.
    m_budget -= int64_t(region.rects.size()) * kRectCost * passes;
    if (m_budget < 0)
        fail(PLErrorCode::TooLarge, "regions with too many rectangles drawn too often");
}

void PictPlayer::charge(double x1, double y1, double x2, double y2)
{
    // Drawing calls cost a little even when they touch no pixel.
    constexpr int64_t kCallCost = 64;
    cairo_user_to_device(m_cr, &x1, &y1);
    cairo_user_to_device(m_cr, &x2, &y2);
    // The box is clamped to the canvas, so parts outside it cost nothing. Taking min and max
    // handles corners that swap under a flipping transform.
    const double w = std::clamp(std::max(x1, x2), 0.0, double(m_canvasWidth))
                     - std::clamp(std::min(x1, x2), 0.0, double(m_canvasWidth));
    const double h = std::clamp(std::max(y1, y2), 0.0, double(m_canvasHeight))
                     - std::clamp(std::min(y1, y2), 0.0, double(m_canvasHeight));
    // For example, a full fill of a 640 x 480 canvas under a 10-rectangle clip costs 64 + 307,200
    // + 2,560 = 309,824.
    m_budget -= kCallCost + int64_t(w * h) + m_clipRects * kRectCost;
    if (m_budget < 0)
        fail(PLErrorCode::TooLarge, "drawing work exceeds " + std::to_string(kDrawBudgetPerPixel)
                                        + " times the picture area");
}

} // namespace imaging::pict
