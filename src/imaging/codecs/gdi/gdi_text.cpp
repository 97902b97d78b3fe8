// SPDX-License-Identifier: GPL-3.0-or-later
// Text: the code-page converters the players use for the strings of their records, and the
// drawing of a text run with the selected font.
#include "imaging/codecs/gdi/gdi_text.h"

#include "imaging/codecs/gdi/gdi_internal.h"

#include "imaging/pl_exception.h"
#include "imaging/utf8.h"

#include <cairo.h>

#include <algorithm>
#include <cctype>
#include <cmath>

namespace imaging::gdi {

// Each byte yields exactly one string, so the result has as many entries as the input has bytes.
// Bytes 0x80..0x9F are looked up in kHigh at b - 0x80; for example, 0x85 reads kHigh[5]. Every
// other byte is taken as the same code point. Control codes below 0x20 become a space.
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

// Every byte from 0x20 to 0xFF indexes kSymbol at b - 0x20, which is 0..223, so no byte can read
// past the table. For example, 0x41 reads kSymbol[0x21]. Bytes below 0x20 become a space, and a
// table entry of 0 becomes U+FFFD.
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
    // The length is checked first so the loop never reads past face. Together with the loop, this
    // makes a case-insensitive exact match against the six letters.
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
        // A high surrogate followed by a low one is combined. For example, 0xD83D then 0xDE00
        // gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
        if (cp >= 0xD800 && cp < 0xDC00 && i + 1 < units.size() && units[i + 1] >= 0xDC00
            && units[i + 1] < 0xE000) {
            cp = 0x10000 + ((cp - 0xD800) << 10) + (units[i + 1] - 0xDC00);
            appendUtf8(s, cp);
            out.push_back(std::move(s));
            // An empty string stands for the low unit, so the output keeps one entry per code unit
            // and per-unit advances stay aligned. The ++i below skips that unit.
            out.emplace_back();
            ++i;
            continue;
        }
        // A surrogate that is not part of a valid pair becomes U+FFFD rather than being encoded on
        // its own.
        if (cp >= 0xD800 && cp < 0xE000)
            cp = 0xFFFD;
        appendUtf8(s, cp < 0x20 ? 0x20 : cp);
        out.push_back(std::move(s));
    }
    return out;
}

void GdiContext::text(const TextRun& run)
{
    refreshTransform();
    // With no valid transform, the whole run is dropped, including the opaque rectangle.
    if (!m_transformValid)
        return;
    // The run is charged as one point per character plus one before any drawing happens.
    countPoints(run.chars.size() + 1);
    const Font& font = m_state.font;
    const Matrix& t = m_transform;
    const double scale = deviceScale();
    const bool flipped = t.xx * t.yy - t.xy * t.yx < 0;

    // The opaque rectangle is filled before the glyphs, so they draw over it. This is skipped
    // while a path is being built, so the rectangle does not enter that path.
    if (run.rect && (run.options & kEtoOpaque) && !m_inPath) {
        cairo_new_path(m_cr);
        appendRect(*run.rect);
        addWork(0, pathArea());
        setSourceColour(m_cr, m_state.bkColour);
        cairo_fill(m_cr);
        resetOperator();
    }
    // Glyph-index runs and empty runs stop here, after the opaque rectangle has been drawn.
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
        // Each change of the face, slant or weight key is charged 4000 points. Repeating the same
        // font costs nothing extra.
        countPoints(4000);
        m_lastFontKey = fontKey;
    }
    cairo_select_font_face(m_cr, family.c_str(),
                           font.italic ? CAIRO_FONT_SLANT_ITALIC : CAIRO_FONT_SLANT_NORMAL,
                           font.weight >= 600 ? CAIRO_FONT_WEIGHT_BOLD : CAIRO_FONT_WEIGHT_NORMAL);
    cairo_font_extents_t unit;
    // At size 1, the extents are per em, so ascent + descent gives the cell height of one em.
    cairo_set_font_size(m_cr, 1);
    cairo_font_extents(m_cr, &unit);
    double em;
    // A negative height is the em size itself. A positive height is the cell height, divided by
    // the per-em cell (never below 0.5); for example, 20 / 1.25 gives em 16. A height of zero
    // gives 16 device pixels.
    if (font.height < 0)
        em = -double(font.height);
    else if (font.height > 0)
        em = font.height / std::max(0.5, unit.ascent + unit.descent);
    else
        em = 16 / scale;
    double emX = em;
    // For example, width 9 with em 16 gives 9 / 0.45 = 20, which lies within the clamp range of
    // 3.2..80.
    if (font.width > 0)
        emX = std::clamp(font.width / 0.45, em * 0.2, em * 5);
    // The em square on the device: a very anisotropic mapping can stretch one side far more
    // than the average scale shows.
    const double emDeviceX = std::fabs(t.xx * emX) + std::fabs(t.xy * em);
    const double emDeviceY = std::fabs(t.yx * emX) + std::fabs(t.yy * em);
    const double deviceEm = std::max(emDeviceX, emDeviceY);
    // Type too small to see or far larger than the canvas draws nothing a viewer would notice.
    const double limit = 16.0 * std::max(m_width, m_height);
    // NaN or infinite sizes fail the isfinite test and are dropped along with sizes below half a
    // pixel or above 16 times the larger canvas side.
    if (!std::isfinite(deviceEm) || deviceEm < 0.5 || deviceEm > limit)
        return;
    const Point refCanvas =
        toCanvas((m_state.textAlign & kTaUpdateCp) ? m_state.currentPos : run.reference);
    if (std::fabs(refCanvas.x) >= kCoordinateLimit || std::fabs(refCanvas.y) >= kCoordinateLimit)
        return;
    // The area charge is the character count times the device em squared, capped just above twice
    // the canvas area.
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
    // cairo_matrix_init takes its arguments in the order xx, yx, xy, yy, x0, y0.
    cairo_matrix_init(&cm, t.xx, t.yx, t.xy, t.yy, t.x0, t.y0);
    cairo_matrix_init_translate(&local, ref.x, ref.y);
    if (flipped)
        cairo_matrix_scale(&local, 1, -1);
    // Escapement is in tenths of a degree. For example, 900 becomes a rotation of -90 degrees
    // (-pi/2).
    cairo_matrix_rotate(&local, -font.escapement / 10.0 * kPi / 180);
    cairo_matrix_t full;
    // The product applies local first and then the transform, so text is placed, mirrored and
    // rotated in logical units before mapping to the device.
    cairo_matrix_multiply(&full, &local, &cm);
    cairo_matrix_t fm;
    cairo_matrix_init_scale(&fm, emX, em);
    // If safeMatrix rejects either matrix, the state is restored and nothing is drawn.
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
    // Advances are used only when there is exactly one per character string. Their sum is clamped
    // to the coordinate limit.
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
    // The start is shifted by the run's width. For example, with total 100, right alignment starts
    // at -100 and centre alignment at -50.
    switch (m_state.textAlign & kTaHorizontalMask) {
    case kTaRight: x = -total; break;
    case kTaCenter: x = -total / 2; break;
    default: break;
    }
    // Bottom alignment lifts the baseline by the descent. Any vertical value other than bottom or
    // baseline lowers it by the ascent, so the reference point is the top of the cell.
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
    // Text is drawn as outlines when a path is being built or when the em exceeds 256 device
    // pixels.
    const bool asPath = m_inPath || deviceEm > 256;
    if (!m_inPath)
        cairo_new_path(m_cr);
    // When applyRop2 returns false, no glyphs or lines are drawn, but the current position still
    // advances.
    if (applyRop2(m_state.textColour)) {
        if (spaced) {
            double pos = x;
            for (size_t i = 0; i < run.chars.size(); ++i) {
                // Empty entries, such as the second unit of a surrogate pair, draw nothing but
                // still add their advance.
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
        // Inside a path, the outlines are left in that path instead of being filled.
        if (asPath && !m_inPath)
            cairo_fill(m_cr);
        if (!m_inPath && (font.underline || font.strikeOut)) {
            // Lines are an em/16 thick, but never thinner than one device pixel.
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
    // With update-CP set, the current position moves along x by the run's total advance.
    if (m_state.textAlign & kTaUpdateCp)
        m_state.currentPos.x += total;
}

} // namespace imaging::gdi
