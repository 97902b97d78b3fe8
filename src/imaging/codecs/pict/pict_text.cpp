// SPDX-License-Identifier: GPL-3.0-or-later
#include "imaging/codecs/pict/pict_player.h"

#include "imaging/pl_exception.h"

#include <cairo.h>

#include <algorithm>
#include <cctype>
#include <string>

namespace imaging::pict {

namespace {

/// Unicode code points of Mac OS Roman 0x80..0xFF, the text encoding of QuickDraw pictures.
constexpr uint16_t kMacRomanHigh[128] = {
    0x00C4, 0x00C5, 0x00C7, 0x00C9, 0x00D1, 0x00D6, 0x00DC, 0x00E1, 0x00E0, 0x00E2, 0x00E4, 0x00E3,
    0x00E5, 0x00E7, 0x00E9, 0x00E8, 0x00EA, 0x00EB, 0x00ED, 0x00EC, 0x00EE, 0x00EF, 0x00F1, 0x00F3,
    0x00F2, 0x00F4, 0x00F6, 0x00F5, 0x00FA, 0x00F9, 0x00FB, 0x00FC, 0x2020, 0x00B0, 0x00A2, 0x00A3,
    0x00A7, 0x2022, 0x00B6, 0x00DF, 0x00AE, 0x00A9, 0x2122, 0x00B4, 0x00A8, 0x2260, 0x00C6, 0x00D8,
    0x221E, 0x00B1, 0x2264, 0x2265, 0x00A5, 0x00B5, 0x2202, 0x2211, 0x220F, 0x03C0, 0x222B, 0x00AA,
    0x00BA, 0x03A9, 0x00E6, 0x00F8, 0x00BF, 0x00A1, 0x00AC, 0x221A, 0x0192, 0x2248, 0x2206, 0x00AB,
    0x00BB, 0x2026, 0x00A0, 0x00C0, 0x00C3, 0x00D5, 0x0152, 0x0153, 0x2013, 0x2014, 0x201C, 0x201D,
    0x2018, 0x2019, 0x00F7, 0x25CA, 0x00FF, 0x0178, 0x2044, 0x20AC, 0x2039, 0x203A, 0xFB01, 0xFB02,
    0x2021, 0x00B7, 0x201A, 0x201E, 0x2030, 0x00C2, 0x00CA, 0x00C1, 0x00CB, 0x00C8, 0x00CD, 0x00CE,
    0x00CF, 0x00CC, 0x00D3, 0x00D4, 0xF8FF, 0x00D2, 0x00DA, 0x00DB, 0x00D9, 0x0131, 0x02C6, 0x02DC,
    0x00AF, 0x02D8, 0x02D9, 0x02DA, 0x00B8, 0x02DD, 0x02DB, 0x02C7,
};

/// Size QuickDraw uses when a picture asks for size 0 (the system font size).
constexpr int kDefaultTextSize = 12;
/// Larger text is drawn at this size: cairo caches each glyph as a bitmap, and a hostile size
/// of 32767 pixels would make every glyph a gigabyte.
constexpr int kMaxTextSize = 1024;
/// FontName records beyond this many distinct font numbers are ignored.
constexpr size_t kMaxFontNames = 1024;

std::string utf8FromMacRoman(std::span<const uint8_t> text)
{
    std::string out;
    out.reserve(text.size() * 2);
    for (const uint8_t c : text) {
        if (c < 0x20 || c == 0x7F)
            continue; // control characters have no glyphs
        const uint32_t u = c < 0x80 ? c : kMacRomanHigh[c - 0x80];
        if (u < 0x80) {
            out += char(u);
        } else if (u < 0x800) {
            out += char(0xC0 | (u >> 6));
            out += char(0x80 | (u & 0x3F));
        } else {
            out += char(0xE0 | (u >> 12));
            out += char(0x80 | ((u >> 6) & 0x3F));
            out += char(0x80 | (u & 0x3F));
        }
    }
    return out;
}

/// Classic Mac font numbers of the fonts that came with the system.
const char* nameOfFontNumber(int id)
{
    switch (id) {
    case 2: return "New York";
    case 4: return "Monaco";
    case 14: return "Bookman";
    case 16: return "Palatino";
    case 20: return "Times";
    case 21: return "Helvetica";
    case 22: return "Courier";
    case 34: return "New Century Schoolbook";
    default: return "Geneva";
    }
}

/// The generic fontconfig family closest to a Mac font: the Mac fonts themselves are rarely
/// installed, and a generic family always resolves.
const char* genericFamily(std::string name)
{
    std::transform(name.begin(), name.end(), name.begin(),
                   [](unsigned char c) { return char(std::tolower(c)); });
    auto has = [&](const char* part) { return name.find(part) != std::string::npos; };
    if (has("sans") || has("helvetica") || has("geneva") || has("arial") || has("chicago"))
        return "sans-serif";
    if (has("courier") || has("monaco") || has("mono"))
        return "monospace";
    if (has("times") || has("new york") || has("palatino") || has("bookman") || has("schoolbook")
        || has("schlbk") || has("garamond") || has("georgia") || has("serif") || has("roman"))
        return "serif";
    return "sans-serif";
}

} // namespace

void PictPlayer::readFontName()
{
    const uint16_t length = m_in.u16be();
    ByteReader record(m_in.bytes(length));
    expectRecord("FontName");
    const int16_t id = record.s16be();
    const uint8_t nameLength = record.u8();
    const auto name = record.bytes(std::min<size_t>(nameLength, record.remaining()));
    if (m_fontNames.size() < kMaxFontNames || m_fontNames.count(id))
        m_fontNames[id] = std::string(name.begin(), name.end());
}

void PictPlayer::drawText(std::span<const uint8_t> macRoman)
{
    const std::string text = utf8FromMacRoman(macRoman);
    if (text.empty() || insideFallbackArea(m_textLoc.h, m_textLoc.v, m_textLoc.h, m_textLoc.v))
        return;
    cairo_t* cr = m_cr;
    const auto named = m_fontNames.find(m_fontId);
    const std::string fontName =
        named != m_fontNames.end() ? named->second : nameOfFontNumber(m_fontId);
    cairo_select_font_face(
        cr, genericFamily(fontName),
        (m_textFace & face::kItalic) ? CAIRO_FONT_SLANT_ITALIC : CAIRO_FONT_SLANT_NORMAL,
        (m_textFace & face::kBold) ? CAIRO_FONT_WEIGHT_BOLD : CAIRO_FONT_WEIGHT_NORMAL);
    const int size = m_textSize > 0 ? std::min(m_textSize, kMaxTextSize) : kDefaultTextSize;
    cairo_set_font_size(cr, size);
    cairo_text_extents_t extents;
    cairo_text_extents(cr, text.c_str(), &extents);
    const double x = m_textLoc.h;
    const double y = m_textLoc.v;
    charge(x + extents.x_bearing, y + extents.y_bearing, x + extents.x_bearing + extents.width,
           y + extents.y_bearing + extents.height);
    cairo_set_operator(cr, CAIRO_OPERATOR_OVER);
    cairo_set_source_rgb(cr, ((m_foreground >> 16) & 0xFF) / 255.0,
                         ((m_foreground >> 8) & 0xFF) / 255.0, (m_foreground & 0xFF) / 255.0);
    cairo_new_path(cr);
    cairo_move_to(cr, x, y);
    cairo_show_text(cr, text.c_str());
    if (m_textFace & face::kUnderline) {
        cairo_new_path(cr);
        cairo_rectangle(cr, x, y + 1, extents.x_advance, std::max(1, size / 12));
        cairo_fill(cr);
    }
    cairo_new_path(cr);
}

} // namespace imaging::pict
