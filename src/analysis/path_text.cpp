// SPDX-License-Identifier: GPL-3.0-or-later
#include "analysis/path_text.h"

#include <cstdint>

namespace analysis {

namespace {

struct Decoded {
    uint32_t codePoint; ///< kInvalid + byte for a byte outside any valid sequence
    size_t length;
};

constexpr uint32_t kInvalid = 0x110000; ///< above every code point, so broken names sort last

// Strict UTF-8: no overlong forms, no surrogates, nothing above U+10FFFF.
Decoded decodeAt(std::string_view text, size_t pos)
{
    const auto byte = [&](size_t i) { return uint8_t(text[pos + i]); };
    const uint8_t lead = byte(0);
    if (lead < 0x80)
        return {lead, 1};
    size_t length = 0;
    uint32_t cp = 0;
    uint32_t minimum = 0;
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
        cp = lead & 0x1F;
        minimum = 0x80;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        cp = lead & 0x0F;
        minimum = 0x800;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        cp = lead & 0x07;
        minimum = 0x10000;
    } else {
        return {kInvalid + lead, 1};
    }
    if (pos + length > text.size())
        return {kInvalid + lead, 1};
    for (size_t i = 1; i < length; ++i) {
        if ((byte(i) & 0xC0) != 0x80)
            return {kInvalid + lead, 1};
        cp = (cp << 6) | (byte(i) & 0x3F);
    }
    if (cp < minimum || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
        return {kInvalid + lead, 1};
    return {cp, length};
}

uint32_t foldCase(uint32_t c)
{
    if (c >= 'A' && c <= 'Z')
        return c + 32;
    if (c < 0xC0)
        return c;
    if (c <= 0xDE)
        return c == 0xD7 ? c : c + 32;
    if ((c >= 0x100 && c <= 0x137) || (c >= 0x14A && c <= 0x177))
        return c | 1;
    if ((c >= 0x139 && c <= 0x148) || (c >= 0x179 && c <= 0x17E))
        return (c & 1) ? c + 1 : c;
    if (c == 0x178)
        return 0xFF;
    if (c >= 0x391 && c <= 0x3A9 && c != 0x3A2)
        return c + 32;
    if (c >= 0x400 && c <= 0x40F)
        return c + 80;
    if (c >= 0x410 && c <= 0x42F)
        return c + 32;
    return c;
}

} // namespace

std::string displayPath(std::string_view raw)
{
    std::string out;
    out.reserve(raw.size());
    for (size_t pos = 0; pos < raw.size();) {
        const Decoded d = decodeAt(raw, pos);
        if (d.codePoint >= kInvalid)
            out += "\xEF\xBF\xBD";
        else
            out.append(raw.substr(pos, d.length));
        pos += d.length;
    }
    return out;
}

size_t characterCount(std::string_view utf8)
{
    size_t count = 0;
    for (size_t pos = 0; pos < utf8.size(); pos += decodeAt(utf8, pos).length)
        ++count;
    return count;
}

std::string_view lastCharacters(std::string_view utf8, size_t count)
{
    const size_t total = characterCount(utf8);
    if (total <= count)
        return utf8;
    size_t pos = 0;
    for (size_t skip = total - count; skip > 0; --skip)
        pos += decodeAt(utf8, pos).length;
    return utf8.substr(pos);
}

std::string nameEnding(std::string_view name)
{
    std::string ending(name.size() <= 4 ? name : name.substr(name.size() - 4));
    for (char& c : ending)
        if (c >= 'A' && c <= 'Z')
            c = char(c + 32);
    return ending;
}

int compareIgnoringCase(std::string_view a, std::string_view b)
{
    size_t i = 0;
    size_t j = 0;
    while (i < a.size() && j < b.size()) {
        const Decoded da = decodeAt(a, i);
        const Decoded db = decodeAt(b, j);
        const uint32_t ca = foldCase(da.codePoint);
        const uint32_t cb = foldCase(db.codePoint);
        if (ca != cb)
            return ca < cb ? -1 : 1;
        i += da.length;
        j += db.length;
    }
    if (i < a.size())
        return 1;
    if (j < b.size())
        return -1;
    return 0;
}

} // namespace analysis
