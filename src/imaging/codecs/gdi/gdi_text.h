// SPDX-License-Identifier: GPL-3.0-or-later
// The code pages of metafile text, converted to one UTF-8 string per character so that the
// advances a record gives stay aligned with what is drawn.
#pragma once

#include "imaging/codecs/gdi/gdi_context.h"

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace imaging::gdi {

/// Converts text in Windows code page 1252 to one UTF-8 string per byte.
std::vector<std::string> charsFromCp1252(std::span<const uint8_t> bytes);
/// Converts bytes in the Symbol font's own encoding (Greek letters and mathematical signs in
/// place of Latin ones) to one UTF-8 string per byte.
std::vector<std::string> charsFromSymbol(std::span<const uint8_t> bytes);
/// True for the Symbol font, whose text is in that encoding.
bool isSymbolFont(const Font& font);
/// Converts UTF-16LE code units to one UTF-8 string per unit (a surrogate pair yields the
/// character and then an empty string, so advances stay aligned with code units).
std::vector<std::string> charsFromUtf16(std::span<const uint16_t> units);

} // namespace imaging::gdi
