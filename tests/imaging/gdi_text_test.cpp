// SPDX-License-Identifier: GPL-3.0-or-later
// Text conversion of the metafile players: code page 1252, UTF-16 and the Symbol font's own
// encoding all become one UTF-8 string per stored character, so per-character advances stay
// aligned.
#include "imaging/codecs/gdi/gdi_text.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using Chars = std::vector<std::string>;
using namespace imaging::gdi;

TEST(GdiText, CodePage1252)
{
    const std::vector<uint8_t> bytes = {'A', 0x80, 0xE9, 0x81, 0x09, 0x9F};
    EXPECT_EQ(charsFromCp1252(bytes),
              (Chars {"A", "\xE2\x82\xAC", "\xC3\xA9", "\xEF\xBF\xBD", " ", "\xC5\xB8"}));
}

TEST(GdiText, Utf16WithSurrogates)
{
    const std::vector<uint16_t> units = {'a', 0x20AC, 0xD83D, 0xDE00, 0xDC00, 'z'};
    // The pair becomes the character and an empty string; a lone low surrogate is replaced.
    EXPECT_EQ(charsFromUtf16(units),
              (Chars {"a", "\xE2\x82\xAC", "\xF0\x9F\x98\x80", "", "\xEF\xBF\xBD", "z"}));
}

TEST(GdiText, SymbolFontEncoding)
{
    const std::vector<uint8_t> bytes = {'a', 'W', '=', 0xB9, 0x85};
    EXPECT_EQ(charsFromSymbol(bytes),
              (Chars {"\xCE\xB1", "\xCE\xA9", "=", "\xE2\x89\xA0", "\xEF\xBF\xBD"}));
    Font font;
    font.face = "SYMBOL";
    EXPECT_TRUE(isSymbolFont(font));
    font.face = "Symbols";
    EXPECT_FALSE(isSymbolFont(font));
}

} // namespace
